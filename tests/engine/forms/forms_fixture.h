// A test machine for the forms engine: a small setup data of the engine's
// own (its root page and variables, no built-in forms) loaded as the
// driver loads it, drivers that publish package lists on handles of
// their own, and the engine's forms state released after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/pool.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/ifr_parser.h"
#include "engine/forms/setup_tables.h"
#include "host/ifr/ifr_builder.h"
#include "platform/emu/hii/hii.h"
#include "support/setup_data_loader.h"

namespace formstest {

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

class FormsTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    loader.LoadSetupData(TestSetupData());
    hii = emu::hii::Find(*m);
    ASSERT_TRUE(hii);
  }
  void TearDown() override {
    engine::FreeSetupTables();
    fwtest::MachineTest::TearDown();
  }

 public:
  // A driver handle with a vendor device path of its own, publishing the
  // list; the HII handle.
  EFI_HII_HANDLE Publish(const Bytes& list) {
    auto path = std::make_unique<Bytes>(
        emu::DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, Guid(uint8_t(0x80 + paths.size()))).Build());
    EFI_HANDLE driver = nullptr;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                               path->data()),
              EFI_SUCCESS);
    paths.push_back(std::move(path));
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(hii->NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver, &handle),
              EFI_SUCCESS);
    return handle;
  }
  // Replaces the published FORMS package with other bytes (the emulated
  // database refuses malformed IFR when a list is added; other firmware
  // may not).
  void ReplaceForms(EFI_HII_HANDLE handle, const Bytes& forms) {
    emu::hii::PackageList* list = hii->Lookup(handle);
    ASSERT_TRUE(list);
    for (auto& p : list->packages)
      if (p->type() == EFI_HII_PACKAGE_FORMS) p->Replace(forms);
  }

  // The debug records the engine wrote that contain the fragment.
  std::vector<std::string> Debug(const std::string& fragment) {
    std::vector<std::string> out;
    for (const std::string& line : m->log().Lines())
      if (line.find("debug ") != std::string::npos && line.find(fragment) != std::string::npos) out.push_back(line);
    return out;
  }

  // A parse of one package on its own: an item over a copy of the bytes
  // with the given handle.
  EFI_STATUS ParseAlone(const Bytes& forms, EFI_HII_HANDLE handle, engine::FormSetItem* item) {
    *item = engine::FormSetItem{};
    item->Package = static_cast<UINT8*>(fw::PoolAlloc(forms.size()));
    std::memcpy(item->Package, forms.data(), forms.size());
    item->Size = forms.size();
    item->Handle = handle;
    return engine::ParseFormPackage(item);
  }

  // Pages and controls of the working tables.
  engine::PageInfo* Page(UINTN index) {
    engine::PageInfo* p = nullptr;
    return EFI_ERROR(engine::GetPageInfo(index, &p)) ? nullptr : p;
  }
  UINT32 PageCount() {
    return engine::EngineTables().pageList ? *reinterpret_cast<UINT32*>(engine::EngineTables().pageList) : 0;
  }
  engine::ControlInfo* Control(const engine::PageInfo* page, UINT32 k) {
    return engine::ControlAt(engine::PageControlOffsets(page)[k]);
  }
  // The live pages of a handle, in page order.
  std::vector<engine::PageInfo*> PagesOf(EFI_HII_HANDLE handle) {
    std::vector<engine::PageInfo*> out;
    for (UINT32 i = 1; i < PageCount(); ++i)
      if (Page(i) && Page(i)->HiiHandle == handle) out.push_back(Page(i));
    return out;
  }

  // The live page of a handle's form, and its controls.
  engine::PageInfo* PageOf(EFI_HII_HANDLE handle, UINT16 formId) {
    for (engine::PageInfo* p : PagesOf(handle))
      if (p->FormId == formId) return p;
    return nullptr;
  }
  std::vector<engine::ControlInfo*> ControlsOf(EFI_HII_HANDLE handle, UINT16 formId) {
    std::vector<engine::ControlInfo*> out;
    if (engine::PageInfo* p = PageOf(handle, formId))
      for (UINT32 k = 0; k < p->ControlCount; ++k) out.push_back(Control(p, k));
    return out;
  }
  // Publishes one form set (with English strings) and builds the tables.
  EFI_HII_HANDLE BuildWith(const Bytes& forms) {
    EFI_HII_HANDLE h = Publish(FormsList(forms));
    EXPECT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    return h;
  }
  // The variables whose HII handle is this one.
  std::vector<engine::VariableInfo*> VariablesOf(EFI_HII_HANDLE handle) {
    std::vector<engine::VariableInfo*> out;
    for (UINT32 i = 0; i < engine::VariableCount(); ++i)
      if (engine::VariableAt(i)->HiiHandle == handle) out.push_back(engine::VariableAt(i));
    return out;
  }
  static std::string Name(const engine::VariableInfo& v) {
    std::string s;
    for (const CHAR16* c = v.Name; *c; ++c) s += char(*c);
    return s;
  }
  static Bytes Defaults(const engine::ControlInfo* c) {
    const UINT8* d = engine::MfgDefault(c);
    return Bytes(d, d + engine::ControlRecordSize(*c) - 64);
  }

  sdtest::Loader loader{m};
  emu::hii::Hii* hii = nullptr;
  std::vector<std::unique_ptr<Bytes>> paths;
};

}  // namespace formstest
