/*
 * Runs the registered benchmarks and prints how each pair's two times compare. Benchmark files
 * call RegisterPair from their static initialisers, so the pairs and the interleaving choice are
 * in place before main starts. The reporter then collects times by name as runs finish, and joins
 * them to the pairs in Finalize.
 */
#include "bench_main.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace fwbench {
namespace {

struct Pair {
  std::string name, ours, ref;
};

bool gInterleave = false;

// A function-local static is built on first use, so registration works whichever file's
// initialisers run first.
std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

// The console reporter, remembering each benchmark's real time in
// nanoseconds (the median when there are repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      double ns = run.GetAdjustedRealTime() * Nanoseconds(run.time_unit);
      // The registered name, without what settings append (min_time:...).
      std::string name = run.run_name.function_name;
      // With repetitions each single run overwrites the last one's time, while the median arrives
      // as a separate aggregate and is kept apart.
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = ns;
      } else {
        times_[name] = ns;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const Pair& p : Pairs()) {
      double ours = Time(p.name + "/" + p.ours), ref = Time(p.name + "/" + p.ref);
      // Time gives 0 for a benchmark that was filtered out or failed, so a pair with a missing
      // half prints no ratio.
      if (ours <= 0 || ref <= 0) continue;
      if (!header) {
        std::printf("\nRatios in this run (time ratio = ours / reference; speed ratio = its inverse)\n");
        header = true;
      }
      std::printf("%-40s %s %12.3f us  %s %12.3f us  time ratio %.3f  speed ratio %.3f\n", p.name.c_str(),
                  p.ours.c_str(), ours / 1e3, p.ref.c_str(), ref / 1e3, ours / ref, ref / ours);
    }
    std::fflush(stdout);
  }

 private:
  static double Nanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1;
  }
  double Time(const std::string& name) const {
    // The median wins over the single time, which with repetitions is just that of the last run
    // reported.
    auto m = medians_.find(name);
    if (m != medians_.end()) return m->second;
    auto t = times_.find(name);
    return t == times_.end() ? 0 : t->second;
  }

  std::map<std::string, double> times_, medians_;
};

}  // namespace

void InterleaveRepetitions() { gInterleave = true; }

Registered RegisterPair(const std::string& name, const std::string& ours, const std::string& ref, BenchmarkFn oursFn,
                        BenchmarkFn refFn) {
  Pairs().push_back({name, ours, ref});
  auto* a = benchmark::RegisterBenchmark((name + "/" + ours).c_str(), std::move(oursFn));
  auto* b = benchmark::RegisterBenchmark((name + "/" + ref).c_str(), std::move(refFn));
  return {a, b};
}

}  // namespace fwbench

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  // 38 is the length of the flag without its value, so "=false" on the command line also counts as
  // given.
  for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  if (fwbench::gInterleave && !given) args.insert(args.begin() + 1, interleave);
  argc = int(args.size());
  // Added after argc is taken, so the terminator is not counted. argv is set last because growing
  // the vector may move its storage.
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fwbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
