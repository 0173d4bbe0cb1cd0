// The engine rows' machine: the GUI's consoles and screen, the board's
// setup data and NVRAM variables, and two published form sets - the
// board's own forms and the sample form set with one question of every
// kind - built into the engine's tables with a working cache, as the
// setup pages see them at entry. Helpers find pages by form and controls
// by prompt text, and build one page's rows under a page area node.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/setup_tables.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/ui_node.h"
#include "gui/setup/tree/page_state.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "platform/standins/image_provider.h"
#include "support/gui_screen.h"
#include "support/sample_forms.h"
#include "support/setup_data_loader.h"
#include "uefi/board/image_provider.h"
#include "uefi/fwsetup/forms.h"

namespace rowstest {

using engine::ControlInfo;
using engine::PageInfo;
using gui::UiNode;

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::u16string Text(const CHAR16* t) { return t ? std::u16string(reinterpret_cast<const char16_t*>(t)) : u""; }

class RowsTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    if (!imageSet.empty()) {
      ASSERT_EQ(m.Run([&] {
        EXPECT_EQ(InstallImageProviderStandIn(m.st(), &kGuiImageResourceGuid, imageSet.data(), imageSet.size()),
                  EFI_SUCCESS);
      }),
                emu::EndReason::None);
    }
    if (displayMode) options.initialMode = displayMode;
    Start();
    ASSERT_EQ(m.Run([&] {
      emu::board::PutSetupVariables(m->nvram());
      loader.LoadSetupData(sdtest::BoardSetupData());
      hii = emu::hii::Find(*m);
      ASSERT_TRUE(hii);
      boardForms = Publish(fwtest::GeneratedHii("k310p.hii"), 0x91);
      valueForms = Publish(fwtest::GeneratedHii("values.hii"), 0x92);
      ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
      ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
      gui::InstallEngineRowProviders();
      area = NewArea();
      gui::EnginePageArea = area;
    }),
              emu::EndReason::None);
  }
  void TearDown() override {
    m.Run([&] {
      gui::ReleaseNodeTree(root ? root : area);
      engine::FreeSetupTables();
    });
    guitest::GuiTest::TearDown();
  }

  EFI_HII_HANDLE Publish(const std::string& path, uint8_t n) {
    lists.push_back(std::make_unique<std::vector<uint8_t>>(ReadAll(path)));
    EXPECT_FALSE(lists.back()->empty()) << path;
    auto dp = std::make_unique<std::vector<uint8_t>>(
        emu::DevicePathBuilder()
            .Vendor(HARDWARE_DEVICE_PATH, EFI_GUID{0x5A5A0000u + n, 0x1234, 0x4321, {0x80, 0x11, 0, 0, 0, 0, 0, n}})
            .Build());
    EFI_HANDLE driver = nullptr;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                               dp->data()),
              EFI_SUCCESS);
    paths.push_back(std::move(dp));
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(hii->NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(lists.back()->data()), driver,
                                  &handle),
              EFI_SUCCESS);
    return handle;
  }

  // A page container standing for the advanced frame's page area.
  static UiNode* NewArea() {
    auto* n = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
    auto* a = static_cast<gui::ActionRecord*>(fw::PoolAllocZero(sizeof(gui::ActionRecord)));
    a->Kind = gui::kActionGuiItem;
    a->Parameter = fw::PoolAllocZero(sizeof(gui::GuiItemParameter));
    n->Action = a;
    n->NodeType = gui::kNodePageContainer;
    n->PendingWork = gui::kWorkFullUpdate;
    return n;
  }

  UINT32 PageCount() { return *reinterpret_cast<UINT32*>(engine::EngineTables().pageList); }
  PageInfo* Page(UINTN i) {
    PageInfo* p = nullptr;
    return EFI_ERROR(engine::GetPageInfo(i, &p)) ? nullptr : p;
  }
  // The page of a form of one package list.
  UINT32 PageOf(EFI_HII_HANDLE handle, UINT16 formId) {
    for (UINT32 i = 1; i < PageCount(); ++i)
      if (Page(i) && Page(i)->HiiHandle == handle && Page(i)->FormId == formId) return i;
    return 0;
  }
  std::vector<ControlInfo*> Controls(UINT32 page) {
    std::vector<ControlInfo*> out;
    PageInfo* p = Page(page);
    for (UINT32 k = 0; p && k < p->ControlCount; ++k)
      out.push_back(engine::ControlAt(engine::PageControlOffsets(p)[k]));
    return out;
  }
  std::u16string PromptOf(const ControlInfo* ctl) {
    UINT16 id = ctl->PromptStringId ? ctl->PromptStringId : engine::GetQuestionPromptId(ctl->Question);
    CHAR16* t = engine::GetEngineHiiString(ctl->HiiHandle, id);
    std::u16string s = Text(t);
    fw::PoolFree(t);
    return s;
  }
  // The n-th control of the page with that kind.
  ControlInfo* ControlOfKind(UINT32 page, UINT16 kind, int n = 0) {
    for (ControlInfo* ctl : Controls(page))
      if (engine::KindOf(*ctl) == kind && n-- == 0) return ctl;
    return nullptr;
  }
  // Builds one page's node under the area; the page node.
  UiNode* Build(UINT32 page) {
    UiNode* node = nullptr;
    m.Run([&] { node = gui::BuildPageRows(page, page + 1); });
    return node;
  }
  static UiNode* RowList(UiNode* page) { return gui::FindNodeById(page, gui::kRowListNodeId); }
  static std::vector<UiNode*> Children(UiNode* n) {
    std::vector<UiNode*> out;
    for (UiNode* ctl = n ? n->FirstChild : nullptr; ctl; ctl = ctl->NextSibling) out.push_back(ctl);
    return out;
  }
  // A node's value text as the providers give it.
  static std::u16string NodeText(const UiNode* n) {
    UINT32 length = 0;
    CHAR16* t = gui::GetNodeValueText(n, &length);
    std::u16string s = t ? std::u16string(reinterpret_cast<const char16_t*>(t), length) : u"";
    fw::PoolFree(t);
    return s;
  }

  // Set by a gallery before SetUp: the display's mode and the build's
  // image set behind the image provider.
  uint32_t displayMode = 0;
  std::vector<uint8_t> imageSet;
  sdtest::Loader loader{m};
  emu::hii::Hii* hii = nullptr;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> lists, paths;
  EFI_HII_HANDLE boardForms = nullptr, valueForms = nullptr;
  UiNode* area = nullptr;
  UiNode* root = nullptr;  // a gallery's root holding the area (released instead)
};

}  // namespace rowstest
