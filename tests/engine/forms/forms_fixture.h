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
#include "support/forms_support.h"
#include "support/setup_data_loader.h"

namespace formstest {

using formsupport::Bytes;
using formsupport::FormsList;
using formsupport::Guid;
using formsupport::TestSetupData;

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
