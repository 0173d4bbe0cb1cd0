// What the forms engine's tests and benchmarks share: the engine's own
// small setup data (its root page and variables, no built-in forms) and
// package lists of a FORMS package with English strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/hii/hii.h"
#include "support/setup_data_loader.h"

namespace formsupport {

using Bytes = std::vector<uint8_t>;

inline EFI_GUID Guid(uint8_t n) {
  return EFI_GUID{0x5A5A0000u + n, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, n}};
}

// The engine's own setup data for these tests: variables 0-18 with the
// engine's fixed meanings where the forms engine looks at them (0 the
// main setup variable, 5 the passwords, 6 the HDD view, 18 the dynamic
// page count), and only the root page.
inline const Bytes& TestSetupData() {
  static const Bytes data = [] {
    std::string d =
        "setup-data\n  engine-form-set A462370D-8EB9-4CEF-B369-7E8F40DA38FE\n"
        "variable 0 \"Setup\" EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 size=456 attributes=NV+BS+RT flags=efi-store "
        "varstore=1\n"
        "variable 1 \"PlatformLang\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C size=6 attributes=NV+BS+RT\n";
    for (int i = 2; i < 5; ++i)
      d += "variable " + std::to_string(i) + " \"Var" + std::to_string(i) +
           "\" 943BD82C-885F-4793-9447-4E45BFB43A58 size=2 attributes=BS\n";
    d += "variable 5 \"ORLQVSSetup\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size=81 attributes=NV+BS\n";
    d += "variable 6 \"IDESecDev\" 3DD0DE67-02D7-4129-914A-9F377CC34B0D size=146 attributes=BS\n";
    for (int i = 7; i < 18; ++i)
      d += "variable " + std::to_string(i) + " \"Var" + std::to_string(i) +
           "\" 943BD82C-885F-4793-9447-4E45BFB43A58 size=2 attributes=BS\n";
    d += "variable 18 \"DynamicPageCount\" B63BF800-F267-4F55-9217-E97FB3B69846 size=8 attributes=BS "
         "flags=efi-store,never-written\n";
    d += "form-set A462370D-8EB9-4CEF-B369-7E8F40DA38FE class=1\n";
    return sdtest::Compile(d);
  }();
  return data;
}

// A package list: the FORMS package and an English string package whose
// ids 1..n say "S1".."Sn" (or the texts given).
inline Bytes FormsList(const Bytes& forms, size_t strings = 40, const std::vector<std::u16string>& texts = {}) {
  emu::hii::StringPackageModel m;
  m.language = "en-US";
  for (size_t i = 0; i < strings; ++i) {
    std::u16string text = i < texts.size() ? texts[i] : u"S";
    if (i >= texts.size())
      for (char c : std::to_string(i + 1)) text += char16_t(c);
    m.strings.push_back(emu::hii::StringEntry{true, text, -1});
  }
  // Each list a GUID of its own (the database refuses a second list of one GUID).
  static uint32_t lists = 0;
  const EFI_GUID kListGuid = {0xC0FFEE00 + ++lists, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  std::vector<Bytes> packages = {forms};
  if (strings) packages.push_back(emu::hii::EncodeStringPackage(m));
  return emu::hii::MakePackageList(kListGuid, packages);
}

}  // namespace formsupport
