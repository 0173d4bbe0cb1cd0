// The emulated processor: CPUID leaves and MSRs of a named model, so that
// processor checks in product code see the board's CPU and never the
// host's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace emu {

struct CpuidLeaf {
  uint32_t eax, ebx, ecx, edx;
};

struct CpuModel {
  std::string name;
  std::string brand;                                          // the 48-byte brand string
  std::map<std::pair<uint32_t, uint32_t>, CpuidLeaf> leaves;  // (leaf, subleaf)
  std::map<uint32_t, uint64_t> msrs;                          // readable MSRs and their values
  uint64_t tscHz = 3'600'000'000ULL;
};

// Models by name: "amd-zen2" (family 17h model 71h, AM4: the board's CPU),
// "amd-zen1" (17h model 08h), "amd-raven" (17h model 18h), "intel-core"
// (family 6). Null for an unknown name.
const CpuModel* FindCpuModel(const std::string& name);
std::vector<std::string> CpuModelNames();

// Family, model and package type fields, as they are encoded in leaves 1
// and 0x80000001 of an AMD processor.
CpuModel MakeAmdModel(const std::string& name, uint32_t family, uint32_t model, uint32_t stepping, uint32_t packageType,
                      const std::string& brand);

}  // namespace emu
