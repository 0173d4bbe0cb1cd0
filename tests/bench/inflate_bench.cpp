// The download's DEFLATE decoder against zlib's inflate on the same 8 MiB
// firmware-like image (deflated by zlib at level 9), and the ratio of
// their times in this run: zlib's time over ours, above 1 when ours is
// faster.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/firmware_like.h"
#include "update/net/puff.h"

namespace {

// Both benchmarks decode the same stream, and the image is the expected output, so their times can
// be compared directly.
struct Data {
  std::vector<uint8_t> image, stream;
};

const Data& TheData() {
  // Built once, on the first call; the benchmarks make that call before their loops, so
  // compression is not timed.
  static const Data d = [] {
    Data x;
    x.image = fwtest::FirmwareLikeImage(8u << 20);
    z_stream z{};
    // Window bits of -15 select raw DEFLATE with a 32 KiB window and no zlib header or checksum,
    // so the inflate side must pass -15 too.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single Z_FINISH call complete the stream; the vector is then
    // cut to the bytes written.
    x.stream.resize(deflateBound(&z, x.image.size()));
    z.next_in = x.image.data();
    z.avail_in = uInt(x.image.size());
    z.next_out = x.stream.data();
    z.avail_out = uInt(x.stream.size());
    deflate(&z, Z_FINISH);
    x.stream.resize(z.total_out);
    deflateEnd(&z);
    return x;
  }();
  return d;
}

void BM_Puff(benchmark::State& state) {
  const Data& d = TheData();
  std::vector<uint8_t> out(d.image.size());
  for (auto _ : state) {
    // Both sizes are passed by pointer, so every pass sets them afresh.
    UINTN produced = out.size(), consumed = d.stream.size();
    if (net::puff(out.data(), &produced, d.stream.data(), &consumed) != net::kPuffOk) state.SkipWithError("puff");
    benchmark::DoNotOptimize(out.data());
  }
  // Checked once after the loop, so the comparison costs no measured time.
  if (std::memcmp(out.data(), d.image.data(), out.size()) != 0) state.SkipWithError("puff's output differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.image.size()));
}
BENCHMARK(BM_Puff)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const Data& d = TheData();
  std::vector<uint8_t> out(d.image.size());
  for (auto _ : state) {
    // Setting up and freeing zlib's state is part of each timed pass.
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(d.stream.data());
    z.avail_in = uInt(d.stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.image.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// The console's lines, then the ratio of the two times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Time per iteration, kept until Finalize; a repeated run of the same name overwrites it.
      if (r.benchmark_name() == "BM_Puff") puff_ = r.GetAdjustedRealTime();
      if (r.benchmark_name() == "BM_ZlibInflate") zlib_ = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const Data& d = TheData();
    std::printf("image %zu bytes, stream %zu bytes\n", d.image.size(), d.stream.size());
    // A time stays 0 when its benchmark was filtered out, and no ratio is printed. For example, 30
    // ms for zlib and 20 ms for puff print 1.50.
    if (puff_ > 0 && zlib_ > 0) std::printf("zlib time / puff time: %.2f\n", zlib_ / puff_);
  }

 private:
  double puff_ = 0, zlib_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so whatever remains is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
