// A firmware-like file for the DEFLATE tests and benchmark: what a board's
// flash image is made of, in proportions like a real one, from a fixed
// seed: erased flash (0xFF) between volumes, headers and tables of
// repeating records, machine code (instruction patterns with varying
// operands), UTF-16 strings, and already-compressed sections (random
// bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fwtest {

inline std::vector<uint8_t> FirmwareLikeImage(size_t size, uint32_t seed = 2006) {
  uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  auto next = [&]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const uint8_t kCode[][6] = {
      {0x48, 0x89, 0x5C, 0x24, 0x08, 0},  // mov [rsp+8], rbx
      {0x48, 0x83, 0xEC, 0x20, 0, 0},     // sub rsp, 20h
      {0x48, 0x8B, 0x05, 0, 0, 0},        // mov rax, [rip+disp]
      {0xE8, 0, 0, 0, 0, 0},              // call rel32
      {0x48, 0x85, 0xC0, 0, 0, 0},        // test rax, rax
      {0x74, 0, 0, 0, 0, 0},              // je rel8
      {0x33, 0xC0, 0, 0, 0, 0},           // xor eax, eax
      {0xC3, 0xCC, 0xCC, 0xCC, 0, 0},     // ret; int3 padding
      {0x4C, 0x8D, 0x44, 0x24, 0x30, 0},  // lea r8, [rsp+30h]
      {0x0F, 0xB6, 0x4C, 0x24, 0, 0},     // movzx ecx, byte [rsp+...]
  };
  static const uint8_t kCodeLength[] = {5, 4, 3, 1, 3, 1, 2, 4, 5, 4};
  static const char* kWords[] = {"Boot",    "Setup", "Device", "Enabled", "Disabled", "Memory",  "Frequency",
                                 "Voltage", "Fan",   "Speed",  "USB",     "Network",  "Storage", "Configuration"};
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const size_t left = size - out.size();
    size_t n = 4096 + next() % 65536;
    if (n > left) n = left;
    switch (next() % 10) {
      case 0:
      case 1:  // erased flash
        out.insert(out.end(), n, 0xFF);
        break;
      case 2:  // records: a header with a counter, then a fixed body
        for (size_t i = 0; i < n; ++i) {
          size_t at = i % 32;
          out.push_back(at < 4 ? uint8_t((i / 32) >> (8 * at)) : at < 20 ? uint8_t(0x10 + at) : 0);
        }
        break;
      case 3:
      case 4:
      case 5:  // machine code
        for (size_t i = 0; i < n;) {
          uint64_t r = next();
          size_t k = r % 10;
          for (size_t j = 0; j < kCodeLength[k] && i < n; ++j, ++i) out.push_back(kCode[k][j]);
          for (size_t j = 0; j < (k == 3 ? 4u : k == 2 ? 4u : k == 5 ? 1u : 0u) && i < n; ++j, ++i)
            out.push_back(uint8_t(r >> (8 + 8 * j)) & (j ? 0x0F : 0xFF));
        }
        break;
      case 6:
      case 7:  // UTF-16 strings
        for (size_t i = 0; i < n;) {
          const char* w = kWords[next() % (sizeof kWords / sizeof kWords[0])];
          for (size_t j = 0; w[j] && i < n; ++j, i += 2) {
            out.push_back(uint8_t(w[j]));
            if (i + 1 < n) out.push_back(0);
          }
          if (i < n) out.push_back(' '), ++i;
          if (i < n) out.push_back(0), ++i;
        }
        break;
      default:  // a compressed section
        for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(next() >> 24));
        break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace fwtest
