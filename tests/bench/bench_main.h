// The benchmarks' main: Google Benchmark's console output, then for every
// registered pair the ratio of the two times in the same run (our code
// against its reference: the host C library, libjpeg-turbo, a boot
// without the driver).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>

namespace fwbench {

using BenchmarkFn = std::function<void(benchmark::State&)>;
using Registered = std::pair<benchmark::internal::Benchmark*, benchmark::internal::Benchmark*>;

// Registers NAME/OURS and NAME/REF. At the end of the run the two times
// are reported as "NAME: OURS x.xx ms, REF y.yy ms, time ratio r, speed
// ratio 1/r" (with repetitions, the medians). Returns both benchmarks for
// their settings (unit, minimum time, real time); the pair is matched by
// the registered names, so neither may take arguments.
Registered RegisterPair(const std::string& name, const std::string& ours, const std::string& ref, BenchmarkFn oursFn,
                        BenchmarkFn refFn);

// Runs the repetitions of all benchmarks interleaved at random (Google
// Benchmark's --benchmark_enable_random_interleaving) unless the command
// line says otherwise: members of a pair then meet the same machine load.
void InterleaveRepetitions();

}  // namespace fwbench
