// Engine control rows over the engine's real tables (the board's forms and
// the sample form set of every kind): each kind's row and value node, the
// numeric descriptors by display and width, the repair of a one-of value
// that matches no option (with the whole storage width), the page path
// with and without favourites mode and over a parent loop, the RTC's year
// range and the month lengths of the date fields, and the refresh of a row
// whose suppress condition changes with its question.
#include "gui/setup/rows/engine_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/widgets/value_kinds.h"
#include "rows_fixture.h"

namespace {

using gui::UiNode;
using rowstest::RowsTest;

class EngineRowsTest : public RowsTest {
 protected:
  // A row of the control under a scratch node.
  UiNode* Row(const engine::ControlInfo* ctl) {
    UiNode* frame = nullptr;
    m.Run([&] { frame = gui::BuildEngineRow(area, ctl); });
    return frame;
  }
  static UiNode* Child(UiNode* frame, UINT32 command) {
    for (UiNode* n = frame ? frame->FirstChild : nullptr; n; n = n->NextSibling)
      if (n->Action && n->Action->Command == command) return n;
    return nullptr;
  }
};

TEST_F(EngineRowsTest, EachKindGetsItsRowAndValueNode) {
  UINT32 page = PageOf(valueForms, 2);  // the NVRAM store's questions
  ASSERT_NE(page, 0u);
  struct Case {
    UINT16 kind;
    int nth;
    UINT32 valueKind, binding, type, style, promptStyle;
    bool handler;
  } cases[] = {
      {engine::kControlNumeric, 0, gui::kValueU8, gui::kBindingU8, gui::kNodeEdit, 0x10012, 0x10001, true},
      {engine::kControlNumeric, 1, gui::kValueU16, gui::kBindingU16, gui::kNodeEdit, 0x10012, 0x10001, true},
      {engine::kControlNumeric, 3, gui::kValueU64, gui::kBindingU64, gui::kNodeEdit, 0x10012, 0x10001, true},
      {engine::kControlNumeric, 4, gui::kValueS16, gui::kBindingS16, gui::kNodeEdit, 0x10012, 0x10001, true},
      {engine::kControlOneOf, 0, gui::kValueOption, gui::kBindingOptionList, gui::kNodeCombo, 0x1000A, 0x1000B, true},
      {engine::kControlCheckbox, 0, gui::kValueBoolean, 0, gui::kNodeSwitch, 0x10004, 0x10009, true},
      {engine::kControlString, 0, gui::kValueString, gui::kBindingPlain, gui::kNodeEdit, 0x10012, 0x10001, true},
      {engine::kControlPassword, 0, gui::kValuePassword, gui::kBindingPlain, gui::kNodeEdit, 0x1000C, 0x10001, true},
      {engine::kControlDate, 0, gui::kValueDate, gui::kBindingPlain, gui::kNodeDatePicker, 0x1000F, 0x10001, true},
      {engine::kControlTime, 0, gui::kValueTime, gui::kBindingPlain, gui::kNodeTimePicker, 0x10010, 0x10001, true},
      {engine::kControlOrderedList, 0, gui::kValueOption, gui::kBindingOptionList, gui::kNodeDragList, 0x10023, 0x10001,
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " #" << k.nth);
    engine::ControlInfo* ctl = ControlOfKind(page, k.kind, k.nth);
    ASSERT_NE(ctl, nullptr);
    UiNode* frame = Row(ctl);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->NodeType, UINT32(gui::kNodeFrame));
    EXPECT_EQ(frame->PropertySetId, 0x10000u);
    EXPECT_EQ(frame->Action->Command, gui::kCommandEngineRow);
    UiNode* prompt = Child(frame, gui::kCommandEnginePrompt);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->PropertySetId, k.promptStyle);
    EXPECT_EQ(NodeText(prompt), PromptOf(ctl));
    UiNode* value = Child(frame, gui::kCommandEngineValue);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ValueKind, k.valueKind);
    EXPECT_EQ(value->BindingKind, k.binding);
    EXPECT_EQ(value->NodeType, k.type);
    EXPECT_EQ(value->PropertySetId, k.style);
    EXPECT_EQ(bool(value->HasHandler), k.handler);
    EXPECT_EQ(value->PendingWork, gui::kWorkFullUpdate);
  }
  // The same control as a GUI item (a tree-map item) shows the string its
  // record names (the prompt).
  engine::ControlInfo* one = ControlOfKind(page, engine::kControlOneOf);
  UINT16 promptId = one->PromptStringId ? one->PromptStringId : engine::GetQuestionPromptId(one->Question);
  gui::EngineControlItem record{promptId, one, nullptr, 0};
  gui::ActionRecord item{};
  item.Kind = gui::kActionGuiItem;
  item.Command = gui::kCommandGuiEngineControl;
  item.Parameter = &record;
  m.Run([&] {
    UINT32 bytes = 0;
    auto* t = static_cast<CHAR16*>(gui::GetNodeValueData(&item, &bytes));
    EXPECT_EQ(rowstest::Text(t), PromptOf(one));
    EXPECT_EQ(bytes, (PromptOf(one).size() + 1) * 2);
    fw::PoolFree(t);
  });
  // A REF has a button prompt and no value node.
  UiNode* ref = Row(ControlOfKind(PageOf(valueForms, 1), engine::kControlSubmenu));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(Child(ref, gui::kCommandEnginePrompt)->NodeType, UINT32(gui::kNodeButton));
  EXPECT_EQ(Child(ref, gui::kCommandEngineValue), nullptr);
}

// An ordered list (three u16 entries over options 1, 2, 3): one item per
// option; the stored entries give the order (an entry twice or of no
// option counts once or not at all, the options left out follow); an
// order is stored only when each index names one option once.
TEST_F(EngineRowsTest, AnOrderedListFollowsItsStoredEntriesAndStoresOnlyWholeOrders) {
  engine::ControlInfo* ctl = ControlOfKind(PageOf(valueForms, 2), engine::kControlOrderedList);
  ASSERT_NE(ctl, nullptr);
  UiNode* value = Child(Row(ctl), gui::kCommandEngineValue);
  ASSERT_NE(value, nullptr);
  int itemCount = 0;
  for (UiNode* n = value->FirstChild; n; n = n->NextSibling) ++itemCount;
  EXPECT_EQ(itemCount, 3);
  struct Case {
    std::vector<uint16_t> stored;
    std::vector<UINT16> order;
  } cases[] = {
      {{3, 1, 2}, {2, 0, 1}},
      {{2, 2, 9}, {1, 0, 2}},  // 2 twice, 9 of no option
      {{0, 0, 0}, {0, 1, 2}},  // nothing stored yet
  };
  for (const Case& k : cases) {
    m.Run([&] {
      ASSERT_EQ(engine::StoreVariableValue(ctl->VariableIndex, engine::GetQuestionVarOffset(ctl), 6, k.stored.data()),
                EFI_SUCCESS);
      UINT16 order[8] = {};
      UINT32 n = gui::OrderedListOrder(ctl, order, 8);
      EXPECT_EQ(std::vector<UINT16>(order, order + n), k.order);
      gui::SyncOrderedItems(value);
      UINT16 items[8] = {};
      UINT32 placed = gui::OrderedItemsOrder(value, items, 8);
      EXPECT_EQ(std::vector<UINT16>(items, items + placed), k.order) << "the items stand in that order";
    });
  }
  struct Bytes {
    std::vector<UINT16> order;
    std::vector<uint8_t> stored;  // empty: refused
  } writes[] = {
      {{2, 0, 1}, {3, 0, 1, 0, 2, 0}},
      {{1}, {2, 0, 0, 0, 0, 0}},
      {{0, 0, 1}, {}},  // an option twice
      {{0, 3}, {}},     // no option 3
  };
  for (const Bytes& w : writes) {
    m.Run([&] {
      UINTN size = 0;
      UINT8* b = gui::OrderedListBytes(ctl, w.order.data(), UINT32(w.order.size()), &size);
      EXPECT_EQ(b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(), w.stored);
      fw::PoolFree(b);
    });
  }
}

TEST_F(EngineRowsTest, NumericDescriptorsFollowWidthAndDisplay) {
  UINT32 page = PageOf(valueForms, 2);
  engine::ControlInfo* word = ControlOfKind(page, engine::kControlNumeric, 1);
  engine::ControlInfo* signedWord = ControlOfKind(page, engine::kControlNumeric, 4);
  ASSERT_TRUE(word && signedWord);
  // The question's display flags (byte 13): hexadecimal.
  auto* op = const_cast<UINT8*>(word->Question);
  op[13] = UINT8((op[13] & ~0x30) | 0x20);
  m.Run([&] {
    UiNode* hex = Child(Row(word), gui::kCommandEngineValue);
    auto* d = static_cast<gui::U16Binding*>(gui::BuildBindingDescriptor(hex));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, UINT32(gui::kBindingU16));
    EXPECT_EQ(d->format, 0x20);
    EXPECT_EQ(d->maximum, 65535);
    EXPECT_EQ(d->step, 1);
    gui::FreeBinding(d, d->kind);
    UiNode* s = Child(Row(signedWord), gui::kCommandEngineValue);
    auto* sd = static_cast<gui::S16Binding*>(gui::BuildBindingDescriptor(s));
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(sd->kind, UINT32(gui::kBindingS16));
    EXPECT_EQ(sd->format, 0x00);
    gui::FreeBinding(sd, sd->kind);
    // A string's limits are its sizes.
    UiNode* str = Child(Row(ControlOfKind(page, engine::kControlString)), gui::kCommandEngineValue);
    auto* pd = static_cast<gui::PlainBinding*>(gui::BuildBindingDescriptor(str));
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->minLength, 0);
    EXPECT_EQ(pd->maxLength, 8);
    gui::FreeBinding(pd, pd->kind);
  });
}

TEST_F(EngineRowsTest, AOneOfThatMatchesNoOptionIsRepairedWithItsWholeWidth) {
  engine::ControlInfo* ctl = ControlOfKind(PageOf(valueForms, 2), engine::kControlOneOf);
  ASSERT_NE(ctl, nullptr);
  UINTN offset = engine::GetQuestionVarOffset(ctl);
  auto cached = [&](UINTN i) { return engine::gVariableCache.entries[ctl->VariableIndex].Data[offset + i]; };
  auto put = [&](uint32_t v) { ASSERT_EQ(engine::StoreVariableValue(ctl->VariableIndex, offset, 4, &v), EFI_SUCCESS); };
  auto index = [&](UiNode* value) {
    UINT32 bytes = 0;
    auto* data = static_cast<UINT8*>(gui::GetNodeValueData(value->Action, &bytes));
    EXPECT_EQ(bytes, 8u);
    uint64_t i = 0;
    if (data) std::memcpy(&i, data, 8);
    fw::PoolFree(data);
    return i;
  };
  UiNode* value = Child(Row(ctl), gui::kCommandEngineValue);
  ASSERT_NE(value, nullptr);
  m.Run([&] {
    // Options 0x100, 0x200, 0x300; the default 0x100. A stored default
    // that an option has is taken.
    put(0x999);
    engine::StdDefault(ctl)[0] = 0x00;
    engine::StdDefault(ctl)[1] = 0x03;
    EXPECT_EQ(index(value), 2u);
    EXPECT_EQ(cached(0), 0x00);
    EXPECT_EQ(cached(1), 0x03);
    // Without a default: the option with the smallest value.
    UINT16 width = ctl->DefaultWidth;
    ctl->DefaultWidth = 0;
    put(0x999);
    EXPECT_EQ(index(value), 0u);
    EXPECT_EQ(cached(1), 0x01);
    ctl->DefaultWidth = width;
    // A one-of of 4 bytes gets all of them written: no half-old value.
    auto* op = const_cast<UINT8*>(ctl->Question);
    op[13] = UINT8((op[13] & ~3) | 2);
    ctl->DefaultWidth = 0;
    put(0xABCD1234);
    EXPECT_EQ(index(value), 0u);
    EXPECT_EQ(cached(0), 0x00);
    EXPECT_EQ(cached(1), 0x01);
    EXPECT_EQ(cached(2), 0x00);
    EXPECT_EQ(cached(3), 0x00);
    ctl->DefaultWidth = width;
    // A matching value is left as it is.
    put(0x200);
    EXPECT_EQ(index(value), 1u);
    EXPECT_EQ(cached(1), 0x02);
  });
}

TEST_F(EngineRowsTest, ABootOrderOneOfThatMatchesNoOptionShowsTheFirstAndWritesNothing) {
  engine::ControlInfo* board = ControlOfKind(PageOf(boardForms, 10015), engine::kControlOneOf);
  ASSERT_NE(board, nullptr);
  // The board's slot, as a slot of the engine's BootOrder setup copy.
  engine::ControlInfo slot = *board;
  slot.VariableIndex = engine::kVarBootOrder;
  UiNode* value = Child(Row(&slot), gui::kCommandEngineValue);
  ASSERT_NE(value, nullptr);
  m.Run([&] {
    engine::VariableCacheEntry& e = engine::gVariableCache.entries[engine::kVarBootOrder];
    fw::PoolFree(e.Data);
    e.Size = 4;
    e.Data = static_cast<UINT8*>(fw::PoolAllocZero(4));
    e.Data[0] = 0x34;  // option 0x1234: no choice has it
    e.Data[1] = 0x12;
    UINT32 bytes = 0;
    auto* data = static_cast<UINT8*>(gui::GetNodeValueData(value->Action, &bytes));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(data[0], 0);
    fw::PoolFree(data);
    EXPECT_EQ(e.Size, 4u);
    EXPECT_EQ(e.Data[0], 0x34);
    EXPECT_EQ(e.Data[1], 0x12);
  });
}

TEST_F(EngineRowsTest, PagePathJoinsTitlesAndEndsOnAParentLoop) {
  UINT32 cpu = PageOf(boardForms, 10038), advanced = PageOf(boardForms, 10010), main = PageOf(boardForms, 10001);
  UINT32 fav = PageOf(boardForms, 10003);
  ASSERT_TRUE(cpu && advanced && main && fav);
  ASSERT_TRUE(Page(advanced)->ParentPageIndex == main || Page(advanced)->ParentPageIndex <= 1);
  ASSERT_EQ(Page(cpu)->ParentPageIndex, advanced);
  auto title = [&](UINT32 p) {
    CHAR16* t = engine::GetEngineHiiString(Page(p)->HiiHandle, Page(p)->TitleStringId);
    std::u16string s = rowstest::Text(t);
    fw::PoolFree(t);
    return s;
  };
  auto path = [&](UINT32 p) {
    std::u16string s;
    m.Run([&] {
      CHAR16* t = gui::PagePathText(p);
      s = rowstest::Text(t);
      fw::PoolFree(t);
    });
    return s;
  };
  // The main form is the tab bar, not a level of the path.
  EXPECT_EQ(path(cpu), title(advanced) + u"\\" + title(cpu));
  gui::PathFavouritesMode = 1;
  gui::PathFavouritesDepth = 1;
  EXPECT_EQ(path(cpu), title(fav) + u"\\" + title(cpu));
  // The top page is replaced by the favourites page.
  gui::PathFavouritesDepth = 2;
  EXPECT_EQ(path(cpu), title(fav) + u"\\" + title(cpu));
  gui::PathFavouritesMode = 0;
  m.Run([&] { EXPECT_EQ(gui::PagePathText(0), nullptr); });
  // A driver's pages that name each other as parents: the path stops.
  UINT16 parent = Page(advanced)->ParentPageIndex;
  Page(advanced)->ParentPageIndex = UINT16(cpu);
  std::u16string looped = path(cpu);
  Page(advanced)->ParentPageIndex = parent;
  EXPECT_FALSE(looped.empty());
  EXPECT_LE(looped.size(), size_t(PageCount() + 1) * (title(cpu).size() + title(advanced).size() + 2));
}

TEST_F(EngineRowsTest, DateFieldsKeepTheClockYearsAndTheMonthLengths) {
  struct Case {
    UINT32 command;
    UINT16 year;
    UINT8 month;
    INT16 min, max;
  } cases[] = {
      {0x10020, 2024, 1, gui::kRtcFirstYear, gui::kRtcLastYear},
      {0x10021, 2024, 1, 1, 12},
      {0x10022, 2024, 2, 1, 29},
      {0x10022, 2100, 2, 1, 28},
      {0x10022, 2000, 2, 1, 29},
      {0x10022, 2023, 4, 1, 30},
      {0x10023, 2023, 4, 0, 23},
      {0x10025, 2023, 4, 0, 59},
  };
  EXPECT_EQ(gui::kRtcFirstYear, 1998);
  EXPECT_EQ(gui::kRtcLastYear, 2097);
  m.Run([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << k.command << std::dec << " " << k.year << "-" << int(k.month));
      auto* d = static_cast<gui::S16Binding*>(gui::BuildDateFieldDescriptor(k.command, k.year, k.month));
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->kind, UINT32(gui::kBindingS16));
      EXPECT_EQ(d->minimum, k.min);
      EXPECT_EQ(d->maximum, k.max);
      EXPECT_EQ(d->step, 1);
      gui::FreeBinding(d, d->kind);
    }
  });
}

TEST_F(EngineRowsTest, ARowFollowsItsSuppressCondition) {
  UINT32 boot = PageOf(boardForms, 10015);
  ASSERT_NE(boot, 0u);
  engine::ControlInfo* fastBoot = nullptr;
  engine::ControlInfo* mode = nullptr;
  for (engine::ControlInfo* ctl : Controls(boot)) {
    if (PromptOf(ctl) == u"Fast Boot") fastBoot = ctl;
    if (PromptOf(ctl) == u"Fast Boot Mode") mode = ctl;
  }
  ASSERT_TRUE(fastBoot && mode);
  UiNode* frame = Row(mode);
  ASSERT_NE(frame, nullptr);
  m.Run([&] {
    UINTN at = engine::GetQuestionVarOffset(fastBoot);
    UINT8 off = 0, on = 1;
    ASSERT_EQ(engine::WriteVariableValue(fastBoot->VariableIndex, at, 1, &off), EFI_SUCCESS);
    for (UiNode* n = frame; n; n = gui::NextNodeInTree(frame, n)) n->PendingWork = 0;
    gui::RefreshRow(frame, true);
    EXPECT_EQ(frame->Action->State, 2);  // hidden
    EXPECT_GE(frame->PendingWork, gui::kWorkState);
    ASSERT_EQ(engine::WriteVariableValue(fastBoot->VariableIndex, at, 1, &on), EFI_SUCCESS);
    for (UiNode* n = frame; n; n = gui::NextNodeInTree(frame, n)) n->PendingWork = 0;
    gui::RefreshRow(frame, true);
    EXPECT_EQ(frame->Action->State, 0);
    for (UiNode* ch = frame->FirstChild; ch; ch = ch->NextSibling) {
      EXPECT_EQ(ch->Action->State, 0);
      EXPECT_GE(ch->PendingWork, gui::kWorkState);
    }
    // A node that is not a row frame is left alone.
    UiNode* prompt = frame->FirstChild;
    prompt->PendingWork = 0;
    gui::RefreshRow(prompt, true);
    EXPECT_EQ(prompt->PendingWork, 0);
  });
}

}  // namespace
