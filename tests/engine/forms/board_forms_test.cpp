// The board's own forms on the demo board: the built-in pages of the
// setup data bound to the package the board's configuration driver
// publishes, every REF resolved, the sample driver's form set as dynamic
// pages, the root links, and the built-in records equal to what the
// parser makes of the same package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_parser.h"
#include "engine/forms/question_storage.h"
#include "engine/forms/setup_tables.h"
#include "engine/setup/defaults.h"
#include "engine/setup/save.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/sample_driver.h"
#include "support/sample_forms.h"
#include "support/setup_data_loader.h"
#include "uefi/fwsetup/forms.h"

namespace {

using fwtest::samples::kNicFormSet;

using engine::ControlInfo;
using engine::PageInfo;

class BoardForms : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) {
      emu::board::BoardOptions o;
      o.disks = disks.path();
      o.hiiFiles = {fwtest::GeneratedHii("nic.hii")};
      emu::board::Configure(c, o);
    });
    ASSERT_EQ((*m)->Boot(), emu::EndReason::OsBooted);
    board = (*m)->Get<emu::board::ConfigDriverState>();
    ASSERT_TRUE(board && board->hiiHandle);
  }
  void TearDown() override {
    engine::FreeSetupTables();
    for (auto& f : (*m)->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }
  UINT32 PageCount() { return *reinterpret_cast<UINT32*>(engine::EngineTables().pageList); }
  PageInfo* Page(UINTN i) {
    PageInfo* p = nullptr;
    return EFI_ERROR(engine::GetPageInfo(i, &p)) ? nullptr : p;
  }
  ControlInfo* Control(const PageInfo* p, UINT32 k) { return engine::ControlAt(engine::PageControlOffsets(p)[k]); }
  bool Logged(const std::string& fragment) { return (*m)->log().Contains(fragment); }
  // Pool blocks allocated since `serial` and still live, but for the
  // variable caches' (they outlive the tables: the build grows them and
  // refreshes the dynamic page count).
  size_t Left(uint64_t serial) {
    std::set<const void*> caches;
    for (engine::VariableCacheTable* t : {&engine::gVariableCache, &engine::gVariableSnapshot,
                                          &engine::gMfgDefaultsCache, &engine::gStdDefaultsCache}) {
      caches.insert(t->entries);
      for (UINTN i = 0; t->entries && i < t->count; ++i) caches.insert(t->entries[i].Data);
    }
    size_t left = 0;
    for (auto& [p, block] : (*m)->pool().LiveSince(serial))
      if (!caches.count(p)) ++left;
    return left;
  }

  fwtest::TempDir disks;
  std::unique_ptr<fwtest::TestMachine> m;
  emu::board::ConfigDriverState* board = nullptr;
};

TEST_F(BoardForms, TheBuiltInPagesAreBoundToThePublishedPackage) {
  uint64_t before = (*m)->pool().Serial();
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  std::string log;
  for (auto& l : (*m)->log().Lines())
    if (l.find("forms:") != std::string::npos) log += l + "\n";
  EXPECT_TRUE(
      Logged("form set 7b59104a-c00d-4158-87ff-f04d6396a915 class 1 subclass 0: bound to the built-in pages, "
             "34 pages"))
      << log;
  EXPECT_TRUE(Logged("form set 4d2a6f3e-19b7-4c05-8e61-2f7ac05d931b class 0 subclass 0: parsed, 2 pages")) << log;
  // The card given with --hii: its two forms as dynamic pages.
  EXPECT_TRUE(Logged("hii-file \"" + fwtest::GeneratedHii("nic.hii") + "\"")) << log;
  EXPECT_TRUE(Logged("form set 3f8c5a12-7b4e-4d21-9e06-5ac1d2b7e940 class 0 subclass 0: parsed, 2 pages, 13 controls"))
      << log;
  std::vector<PageInfo*> nic;
  for (UINT32 i = 1; i < PageCount(); ++i)
    if (const engine::FormSetInfo* fs = engine::FormSetAt(Page(i)->FormSetIndex))
      if (GuidEqual(fs->Guid, kNicFormSet)) nic.push_back(Page(i));
  ASSERT_EQ(nic.size(), 2u);
  EXPECT_EQ(nic[1]->ParentPageIndex, nic[0]->PageIndex);
  EXPECT_EQ(Control(nic[0], 9)->DestinationPage, nic[1]->PageIndex) << "the REF to the iSCSI form";

  // Every page of the board's form set is live, with the form ids the
  // graphical setup names.
  std::map<UINT16, PageInfo*> forms;
  for (UINT32 i = 1; i < PageCount(); ++i)
    if (Page(i)->HiiHandle == board->hiiHandle) forms[Page(i)->FormId] = Page(i);
  for (UINT16 id : {10001, 10003, 10004, 10005, 10009, 10010, 10013, 10015, 10017, 10018, 10022, 10037, 10082})
    EXPECT_TRUE(forms.count(id)) << id;
  EXPECT_EQ(forms[10001]->ParentPageIndex, 0);
  EXPECT_EQ(forms[10009]->ParentPageIndex, forms[10001]->PageIndex);
  EXPECT_EQ(forms[10022]->ParentPageIndex, forms[10009]->PageIndex);

  // Every REF leads to a page of this form set (REF5 to its default's),
  // but the exit commands (the exit page's, the Tool page's Instant
  // Flash), which link to no page (form 0).
  for (auto& [id, page] : forms)
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      ControlInfo* c = Control(page, k);
      if (engine::KindOf(*c) != engine::kControlSubmenu) continue;
      if ((id == 10018 || id == 10005) && engine::GetSpecialControlValue(c, nullptr) != engine::kNotSpecial) {
        EXPECT_EQ(c->DestinationPage, 0) << "an exit command leads nowhere";
        continue;
      }
      ASSERT_NE(c->DestinationPage, engine::kNoPage) << "form " << id;
      PageInfo* target = Page(c->DestinationPage);
      ASSERT_TRUE(target);
      EXPECT_EQ(target->HiiHandle, board->hiiHandle) << "form " << id;
    }

  // The root page: the eight links, each after a separator (two for the
  // seventh), after the one built-in top page (10001); the sample
  // driver's form set and the card's add their own.
  EXPECT_EQ(engine::TableState().rootLinkCount, 1u + 8u + 2u);
  PageInfo* root = Page(0);
  ASSERT_TRUE(root);
  std::vector<UINT16> linked;
  for (UINT32 k = 0; k < root->ControlCount; ++k) {
    ControlInfo* c = Control(root, k);
    if (engine::PageControlOffsets(root)[k] == 0) continue;
    if (c->Question) linked.push_back(Page(c->DestinationPage)->FormId);
  }
  EXPECT_EQ(linked, (std::vector<UINT16>{10003, 10004, 10009, 10010, 10013, 10017, 10015, 10018}));

  EXPECT_EQ(engine::FreeSetupTables(), EFI_SUCCESS);
  EXPECT_EQ(Left(before), 0u);
}

}  // namespace

namespace {

// A control as both ways of building it must agree on it: pointers as
// offsets into the package, pages as form ids, variables by GUID and name.
struct Record {
  std::string text;
};

std::string Describe(const engine::FormSetItem& item, const ControlInfo& c, const std::map<UINT16, UINT16>& formOf) {
  auto off = [&](const UINT8* p) { return p ? std::to_string(p - item.Package) : std::string("-"); };
  std::string var = "-";
  if (const engine::VariableInfo* v = c.Question ? engine::VariableAt(c.VariableIndex) : nullptr) {
    var = std::to_string(v->Guid.Data1) + ":";
    for (const CHAR16* n = v->Name; *n; ++n) var += char(*n);
  }
  auto form = [&](UINT16 page) {
    auto it = formOf.find(page);
    return page == engine::kNoPage ? std::string("none")
           : it == formOf.end()    ? "page" + std::to_string(page)
                                   : std::to_string(it->second);
  };
  std::string defaults;
  const UINT8* d = engine::MfgDefault(&c);
  for (UINT32 i = 0; i < engine::ControlRecordSize(c) - 64; ++i) defaults += std::to_string(d[i]) + ",";
  return "kind " + std::to_string(c.Kind) + " q " + std::to_string(c.QuestionId) + " var " + var + " dp " +
         std::to_string(c.DevicePathStringId) + " n " + std::to_string(c.ExtraDefaultCount) + " target " +
         std::to_string(c.TargetQuestionId) + " page " + form(c.PageIndex) + " dest " + form(c.DestinationPage) +
         " flags " + std::to_string(c.Flags) + " help " + std::to_string(c.HelpStringId) + " keys " +
         std::to_string(c.PositionKey) + "/" + std::to_string(c.SecondKey) + " scope " +
         std::to_string(c.ScopeCounter) + " at " + off(c.Question) + " cond " + off(c.Condition) + " w " +
         std::to_string(c.DefaultWidth) + " prompt " + std::to_string(c.PromptStringId) + " defaults " + defaults;
}

}  // namespace

TEST_F(BoardForms, TheBuiltInRecordsAreWhatTheParserMakesOfThePackage) {
  auto capture = [&](bool topPageDiffers) {
    std::vector<std::string> out;
    const engine::SetupTableState& s = engine::TableState();
    const engine::FormSetItem* item = nullptr;
    for (UINT32 i = 0; i + 1 < s.itemCount; ++i)
      if (s.items[i].Handle == board->hiiHandle) item = &s.items[i];
    EXPECT_TRUE(item);
    if (!item) return out;
    std::map<UINT16, UINT16> formOf;
    for (UINT32 i = 1; i < PageCount(); ++i)
      if (Page(i)->HiiHandle == board->hiiHandle) formOf[Page(i)->PageIndex] = Page(i)->FormId;
    for (UINT32 i = 1; i < PageCount(); ++i) {
      PageInfo* p = Page(i);
      if (p->HiiHandle != board->hiiHandle) continue;
      bool top = p->FormId == 10001;
      std::string head = "form " + std::to_string(p->FormId);
      if (!(top && topPageDiffers))
        head += " title " + std::to_string(p->TitleStringId) + " flags " + std::to_string(p->Flags) + " parent " +
                (p->ParentPageIndex ? std::to_string(formOf[p->ParentPageIndex]) : "0");
      out.push_back(head);
      for (UINT32 k = 0; k < p->ControlCount; ++k) out.push_back("  " + Describe(*item, *Control(p, k), formOf));
    }
    return out;
  };
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  std::vector<std::string> bound = capture(true);
  engine::FreeSetupTables();
  // A package the setup data was not compiled from (here: a recorded
  // CRC-32 that no longer matches) is parsed instead.
  UINT8* crc = engine::EngineTables().formSetLengths + 4;
  *crc ^= 1;
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  EXPECT_TRUE(Logged("form set 7b59104a-c00d-4158-87ff-f04d6396a915 class 1 subclass 0: parsed, 34 pages"));
  std::vector<std::string> parsed = capture(true);
  *crc ^= 1;
  ASSERT_EQ(bound.size(), parsed.size());
  for (size_t i = 0; i < bound.size(); ++i) EXPECT_EQ(bound[i], parsed[i]) << "line " << i;
}

// The board's questions as a fresh board starts them and as Load Optimized
// Defaults sets them: each inside what its question allows (a numeric
// within its minimum and maximum, a one-of on one of its options, a
// checkbox 0 or 1). SOC Voltage's default is an expression (DRAM
// Voltage's default x 3 / 4): the new store holds it, and so do the
// loaded defaults.
TEST_F(BoardForms, EveryQuestionStartsAndLoadsItsDefaultsInsideItsRange) {
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  auto prompt = [](const ControlInfo* c) {
    CHAR16* t = engine::GetEngineHiiString(c->HiiHandle, engine::GetQuestionPromptId(c->Question));
    std::string s;
    for (const CHAR16* p = t; p && *p; ++p) s += char(*p);
    fw::PoolFree(t);
    return s;
  };
  // The questions outside their range, and SOC Voltage's value.
  auto survey = [&](uint64_t* soc) {
    std::vector<std::string> outside;
    size_t checked = 0;
    for (UINT32 i = 1; i < PageCount(); ++i) {
      PageInfo* p = Page(i);
      if (p->HiiHandle != board->hiiHandle) continue;
      for (UINT32 k = 0; k < p->ControlCount; ++k) {
        const ControlInfo* c = Control(p, k);
        UINT16 kind = engine::KindOf(*c);
        if (!c->Question ||
            (kind != engine::kControlNumeric && kind != engine::kControlOneOf && kind != engine::kControlCheckbox))
          continue;
        uint64_t value = 0;
        UINTN width = engine::QuestionStorageWidth(c);
        if (width > 8 || engine::ReadQuestionBytes(c, &value, sizeof value) != EFI_SUCCESS) continue;
        ++checked;
        bool inside = false;
        std::string allowed;
        if (kind == engine::kControlNumeric) {
          uint64_t lo = engine::GetQuestionMinimum(c->Question), hi = engine::GetQuestionMaximum(c->Question);
          inside = lo <= value && value <= hi;
          allowed = std::to_string(lo) + ".." + std::to_string(hi);
        } else if (kind == engine::kControlCheckbox) {
          inside = value <= 1;
          allowed = "0 or 1";
        } else {
          EFI_HII_HANDLE handle = nullptr;
          UINT16* strings = nullptr;
          UINT64* values = nullptr;
          UINTN count = 0;
          EXPECT_EQ(engine::GetControlOptions(c, &handle, &strings, &values, &count, nullptr, nullptr), EFI_SUCCESS);
          for (UINTN o = 0; o < count; ++o) {
            inside = inside || values[o] == value;
            allowed += (o ? "," : "") + std::to_string(values[o]);
          }
          fw::PoolFree(strings);
          fw::PoolFree(values);
        }
        std::string name = prompt(c);
        if (name == "SOC Voltage") *soc = value;
        if (!inside) outside.push_back(name + " = " + std::to_string(value) + " (allowed " + allowed + ")");
      }
    }
    EXPECT_GT(checked, 30u) << "the board's questions were read";
    return outside;
  };
  uint64_t soc = 0;
  EXPECT_EQ(survey(&soc), std::vector<std::string>{}) << "on a fresh board";
  EXPECT_EQ(soc, 1350u * 3 / 4) << "a fresh board's SOC Voltage";

  // The user's values away from the defaults, then Load Optimized Defaults.
  for (UINT32 i = 1; i < PageCount(); ++i)
    for (UINT32 k = 0; Page(i)->HiiHandle == board->hiiHandle && k < Page(i)->ControlCount; ++k) {
      const ControlInfo* c = Control(Page(i), k);
      if (!c->Question || engine::KindOf(*c) != engine::kControlNumeric) continue;
      uint64_t top = engine::GetQuestionMaximum(c->Question);
      engine::WriteQuestionBytes(c, &top, sizeof top);
    }
  ASSERT_EQ(engine::LoadBuiltinDefaults(), EFI_SUCCESS);
  ASSERT_EQ(engine::LoadDefaultValues(&engine::gStdDefaultsCache, nullptr), EFI_SUCCESS);
  soc = 0;
  EXPECT_EQ(survey(&soc), std::vector<std::string>{}) << "after Load Optimized Defaults";
  EXPECT_EQ(soc, 1350u * 3 / 4) << "the loaded SOC Voltage";
}
