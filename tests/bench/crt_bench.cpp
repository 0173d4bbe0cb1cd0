// The EFI image's memcpy, memmove and memset, compiled by the image's
// compiler with the image's flags (for the host; their names prefixed
// fw_image_), against the host C library's, from a small copy to a
// 1920 x 1080 screen of 32-bit pixels.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "support/image_crt.h"

namespace {

struct Size {
  const char* name;
  size_t bytes;
};
constexpr Size kSizes[] = {
    {"16B", 16},
    {"100B", 100},
    {"256B", 256},
    {"4KiB", 4096},
    {"64KiB", 65536},
    {"1024x768px", 1024 * 768 * 4},
    {"1920x1080px", 1920 * 1080 * 4},
};

template <class Copy>
void Copying(benchmark::State& state, size_t bytes, Copy copy) {
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
  for (auto _ : state) {
    copy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

template <class Fill>
void Filling(benchmark::State& state, size_t bytes, Fill fill) {
  std::vector<uint8_t> dst(bytes);
  for (auto _ : state) {
    fill(dst.data(), 0x33, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// A move of rows one pixel up a picture: an overlapping move backwards.
template <class Move>
void MovingUp(benchmark::State& state, size_t bytes, Move move) {
  std::vector<uint8_t> buf(bytes + 4, 0x5A);
  for (auto _ : state) {
    move(buf.data() + 4, buf.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Calls through volatile pointers, so the compiler neither inlines the
// host's functions nor knows their sizes.
void* (*volatile hostMemcpy)(void*, const void*, size_t) = std::memcpy;
void* (*volatile hostMemmove)(void*, const void*, size_t) = std::memmove;
void* (*volatile hostMemset)(void*, int, size_t) = std::memset;
void* (*volatile imageMemcpy)(void*, const void*, size_t) = fw_image_memcpy;
void* (*volatile imageMemmove)(void*, const void*, size_t) = fw_image_memmove;
void* (*volatile imageMemset)(void*, int, size_t) = fw_image_memset;

const bool registered = [] {
  // Repetitions interleaved at random, so that both members of a pair meet
  // the same load of a shared machine.
  auto settle = [](fwbench::Registered r) {
    for (auto* b : {r.first, r.second}) b->MinTime(0.1)->Repetitions(5);
  };
  for (const Size& s : kSizes) {
    size_t n = s.bytes;
    settle(fwbench::RegisterPair(
        std::string("memcpy/") + s.name, "image", "host", [n](benchmark::State& st) { Copying(st, n, imageMemcpy); },
        [n](benchmark::State& st) { Copying(st, n, hostMemcpy); }));
    settle(fwbench::RegisterPair(
        std::string("memset/") + s.name, "image", "host", [n](benchmark::State& st) { Filling(st, n, imageMemset); },
        [n](benchmark::State& st) { Filling(st, n, hostMemset); }));
    settle(fwbench::RegisterPair(
        std::string("memmove-up/") + s.name, "image", "host",
        [n](benchmark::State& st) { MovingUp(st, n, imageMemmove); },
        [n](benchmark::State& st) { MovingUp(st, n, hostMemmove); }));
  }
  fwbench::InterleaveRepetitions();
  return true;
}();

}  // namespace
