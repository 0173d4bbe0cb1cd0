/*
 * Builds a fixed set of processor models, as CPUID leaves and MSR values, and finds them by name.
 * The builders pack vendor, brand and signature into register words, then add feature words and
 * MSRs. The set is made on first use and not changed afterwards, so a pointer from a lookup stays
 * valid while the program runs.
 */
#include "platform/emu/cpu.h"

#include <cstring>

namespace emu {

namespace {
void PutVendor(CpuModel& m, const char* vendor, uint32_t maxLeaf) {
  uint32_t r[3];
  std::memcpy(r, vendor, 12);
  // "GenuineIntel" splits into "Genu", "ineI" and "ntel" for EBX, EDX and ECX. CpuidLeaf stores
  // ECX before EDX, hence the swapped indexes.
  m.leaves[{0, 0}] = {maxLeaf, r[0], r[2], r[1]};  // EBX, EDX, ECX order
}

void PutBrand(CpuModel& m) {
  char text[48] = {};
  // Copies at most 47 bytes, so the text keeps a final zero and a longer brand is cut. Each of the
  // three leaves takes 16 bytes.
  std::strncpy(text, m.brand.c_str(), 47);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t r[4];
    std::memcpy(r, text + 16 * i, 16);
    m.leaves[{0x80000002 + i, 0}] = {r[0], r[1], r[2], r[3]};
  }
}

// Families above 0xF put the excess in the extended field. Family 0x17, model 0x71, stepping 0
// gives base 0xF, extension 8 and model halves 7 and 1: 0x00870F10.
uint32_t Signature(uint32_t family, uint32_t model, uint32_t stepping) {
  uint32_t baseFamily = family > 0xF ? 0xF : family;
  uint32_t extFamily = family > 0xF ? family - 0xF : 0;
  return (extFamily << 20) | ((model >> 4) << 16) | (baseFamily << 8) | ((model & 0xF) << 4) | (stepping & 0xF);
}

// Fixed-range MTRRs and the AMD system configuration register.
void PutCommonMsrs(CpuModel& m) {
  m.msrs[0x1B] = 0xFEE00900;  // APIC base, BSP, enabled
  m.msrs[0xFE] = 0x508;       // MTRR capabilities: fixed ranges, 8 variable
  m.msrs[0x2FF] = 0xC00;      // MTRR default type: enabled, fixed enabled
  m.msrs[0x250] = 0x0606060606060606ULL;
  m.msrs[0x258] = 0x0606060606060606ULL;
  m.msrs[0x259] = 0x0000000000000000ULL;
  for (uint32_t i = 0x268; i <= 0x26F; ++i) m.msrs[i] = 0x0505050505050505ULL;
}
}  // namespace

CpuModel MakeAmdModel(const std::string& name, uint32_t family, uint32_t model, uint32_t stepping, uint32_t packageType,
                      const std::string& brand) {
  CpuModel m;
  m.name = name;
  m.brand = brand;
  PutVendor(m, "AuthenticAMD", 0x10);
  uint32_t sig = Signature(family, model, stepping);
  m.leaves[{1, 0}] = {sig, 0x00100800, 0x7ED8320B, 0x178BFBFF};
  m.leaves[{0x80000000, 0}] = {0x80000020, 0x68747541, 0x444D4163, 0x69746E65};
  // The package type sits in the top four bits of EBX, so type 2 becomes 0x20000000.
  m.leaves[{0x80000001, 0}] = {sig, (packageType & 0xF) << 28, 0x75C237FF, 0x2FD3FBFF};
  PutBrand(m);
  PutCommonMsrs(m);
  m.msrs[0xC0010010] = 0x00740000;             // SYSCFG: MtrrFixDramEn/ModEn, TOM2, MtrrVarDramEn
  m.msrs[0xC001001A] = 0x80000000;             // TOP_MEM
  m.msrs[0xC001001D] = 0x0000000420000000ULL;  // TOM2
  return m;
}

namespace {
CpuModel MakeIntel() {
  CpuModel m;
  m.name = "intel-core";
  m.brand = "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz";
  PutVendor(m, "GenuineIntel", 0x16);
  m.leaves[{1, 0}] = {0x000906EC, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF};
  m.leaves[{0x80000000, 0}] = {0x80000008, 0, 0, 0};
  m.leaves[{0x80000001, 0}] = {0, 0, 0x121, 0x2C100800};
  m.leaves[{0x15, 0}] = {2, 300, 24000000, 0};
  PutBrand(m);
  PutCommonMsrs(m);
  return m;
}

const std::vector<CpuModel>& Models() {
  static const std::vector<CpuModel> models = {
      MakeAmdModel("amd-zen2", 0x17, 0x71, 0, 2, "AMD Ryzen 7 3700X 8-Core Processor"),
      MakeAmdModel("amd-zen1", 0x17, 0x08, 2, 2, "AMD Ryzen 7 2700X Eight-Core Processor"),
      MakeAmdModel("amd-raven", 0x17, 0x18, 1, 2, "AMD Ryzen 5 3400G with Radeon Vega Graphics"),
      MakeIntel(),
  };
  return models;
}
}  // namespace

const CpuModel* FindCpuModel(const std::string& name) {
  for (auto& m : Models())
    if (m.name == name) return &m;
  return nullptr;
}

std::vector<std::string> CpuModelNames() {
  std::vector<std::string> out;
  for (auto& m : Models()) out.push_back(m.name);
  return out;
}

}  // namespace emu
