// The demo board's setup as its user changes values: the graphical setup
// runs in-process and a scripted user at the keyboard and the pointer (one
// action per few passes of the main loop) changes a one-of, a checkbox
// (on/off switch), a numeric, a string, a date and an ordered list, each
// by keys and by pointer. Each change is seen in the working cache and on
// the screen (the control's text, the frames); a save through
// SaveChangesNoPrompt then finds the values in the NVRAM store, and the
// next boot's setup (a new machine over that store) shows them again.
// Conditions: enabling the RTC alarm shows the wake-up rows (suppress);
// the add-in card given with --hii shows its forms as a dynamic page under
// Advanced, its checkboxes show a row (suppress) and enable others
// (gray-out), and it takes a change.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/engine_state.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/page_access.h"
#include "engine/forms/question_storage.h"
#include "engine/setup/save.h"
#include "gui/framework/containers/picker_control.h"
#include "gui/framework/controls/combo_control.h"
#include "gui/framework/controls/list_box_control.h"
#include "gui/framework/controls/list_item_control.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/keyboard_layout.h"
#include "support/boot_board.h"
#include "support/pointer_session.h"
#include "support/sample_forms.h"
#include "uefi/fwsetup/variables.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using gui::UiNode;
using Bytes = std::vector<uint8_t>;

std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

// ---------------------------------------------------------------------------
// The user: actions run one at a time from the main loop's passes, a few
// passes apart and only once the keys given before are read. An action
// returns true when it is done (false: call it again later).

using Action = pointertest::Step;
using pointertest::Centre;
using pointertest::gConsoles;
using pointertest::Point;
using pointertest::PromptOf;
using pointertest::ViewOf;
EFI_STATUS RunSession(Board& board, std::deque<Action> actions) {
  return pointertest::RunSession(board, std::move(actions), 4);
}
void Key(const std::string& name) { pointertest::PressKey(name); }
void Type(const std::u16string& text) {
  for (char16_t c : text) gConsoles->TypeCharacter(c);
}

// A click: the pointer moves there, presses and lets go (three actions);
// `across` is where in the view's width (a switch's "On" is its left half).
void Click(std::deque<Action>& q, std::function<gui::CView*()> target, float across = 0.5f) {
  auto at = std::make_shared<Point>();
  q.push_back([=] {
    gui::CView* v = target();
    EXPECT_TRUE(v) << "nothing to click";
    if (!v) return true;
    *at = {v->GetAbsX() + int32_t(float(v->GetWidth()) * across), v->GetAbsY() + v->GetHeight() / 2};
    gConsoles->MovePointer(at->x, at->y, 0);
    return true;
  });
  q.push_back([=] {
    gConsoles->MovePointer(at->x, at->y, 1);
    return true;
  });
  q.push_back([=] {
    gConsoles->MovePointer(at->x, at->y, 0);
    return true;
  });
}

// ---------------------------------------------------------------------------
// What the screen holds.

// The row frame of the page shown whose control's prompt is `prompt`.
UiNode* Row(const std::u16string& prompt) {
  UiNode* list = gui::CurrentTabPage ? gui::FindVisibleRowList(gui::CurrentTabPage) : nullptr;
  for (UiNode* r = list ? list->FirstChild : nullptr; r; r = r->NextSibling)
    if (r->Action && r->Action->Command == gui::kCommandEngineRow && r->Action->Parameter &&
        PromptOf(static_cast<engine::ControlInfo*>(r->Action->Parameter)) == prompt)
      return r;
  return nullptr;
}
UiNode* ValueOf(UiNode* row) {
  for (UiNode* n = row ? row->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandEngineValue) return n;
  return nullptr;
}
const engine::ControlInfo* ControlOf(UiNode* row) {
  return row ? static_cast<const engine::ControlInfo*>(row->Action->Parameter) : nullptr;
}

// The control's bytes in the working cache (its storage width).
Bytes Cached(const engine::ControlInfo* c) {
  EXPECT_TRUE(c);
  if (!c) return {};
  UINTN width = engine::QuestionStorageWidth(c);
  Bytes b(width);
  EXPECT_EQ(engine::ReadVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), width, b.data(), FALSE),
            EFI_SUCCESS);
  return b;
}

// The row is on screen: its view visible and inside the visible part of
// the page's row list.
bool InView(UiNode* row) {
  gui::CView* v = ViewOf(row);
  gui::CView* lv = ViewOf(gui::CurrentTabPage);  // the page's window onto its rows
  if (!v || !lv || !v->IsVisible()) return false;
  return v->GetAbsY() >= lv->GetAbsY() && v->GetAbsY() + v->GetHeight() <= lv->GetAbsY() + lv->GetHeight();
}

gui::CView* Focused() { return gui::GetKeyRouter() ? gui::GetKeyRouter()->FocusedView() : nullptr; }

bool FocusIn(UiNode* row) {
  gui::CView* v = ViewOf(row);
  gui::CView* f = Focused();
  return v && f && (f == v || v->Contains(f));
}

// The focus on the page's first stop (where a click into the page puts
// it; the switch leaves it on the tab).
void FocusPage() {
  gui::CView* page = ViewOf(gui::CurrentTabPage);
  gui::CView* first = page ? page->FindFirstFocusable(page) : nullptr;
  if (first) gui::GetApplication()->SetFocus(first);
}

// Shows a page of the board (the tabs and REF rows are tested elsewhere).
Action ShowForm(UINT16 formId) {
  return [=] {
    const engine::PageInfo* p = gui::FindEngineForm(formId);
    EXPECT_TRUE(p) << formId;
    if (p) gui::ShowPageByIndex(p->PageIndex);
    FocusPage();
    return true;
  };
}
Action ShowPage(std::function<UINT16()> pageIndex) {
  return [=] {
    UINT16 p = pageIndex();
    EXPECT_NE(p, 0);
    if (p) gui::ShowPageByIndex(p);
    FocusPage();
    return true;
  };
}

// Down until the focus is in the row (as a user moves there by keys).
Action FocusByKeys(std::u16string prompt) {
  auto presses = std::make_shared<int>(0);
  auto settle = std::make_shared<int>(0);
  return [=] {
    UiNode* row = Row(prompt);
    if (FocusIn(row)) {
      // The list scrolls it into view (an animation of a few passes).
      if (!InView(row) && ++*settle < 15) return false;
      EXPECT_TRUE(InView(row)) << "the focused row is scrolled into view";
      return true;
    }
    if (++*presses > 60) {
      ADD_FAILURE() << "no focus reached the row";
      return true;
    }
    // Up when the row lies above the focus, else down.
    UiNode* list = gui::FindVisibleRowList(gui::CurrentTabPage);
    int k = 0, target = -1, focus = -1;
    for (UiNode* r = list ? list->FirstChild : nullptr; r; r = r->NextSibling, ++k) {
      if (r == row) target = k;
      if (FocusIn(r)) focus = k;
    }
    Key(focus > target ? "UP" : "DOWN");
    return false;
  };
}

void WriteFrame(const std::string& name) {
  std::string error;
  EXPECT_TRUE(gConsoles->WriteFrame(Artifacts() + "/" + name + ".png", &error)) << error;
}

// ---------------------------------------------------------------------------
// The changes.

struct Change {
  const char* name;
  UINT16 formId;
  std::u16string prompt;
  // The user's steps on the focused row (keys) or by pointer alone.
  std::function<void(std::deque<Action>&, std::u16string)> steps;
  Bytes expected;  // the working cache afterwards, from the board's defaults
};

gui::CView* ValueView(const std::u16string& prompt) { return ViewOf(ValueOf(Row(prompt))); }

// The line of an open drop-down.
gui::CView* ComboLine(const std::u16string& prompt, int line) {
  auto* combo = static_cast<gui::CComboControl*>(gui::NodeControl(ValueOf(Row(prompt))));
  gui::CListItemControl* item = combo && combo->listBox ? combo->listBox->Line(line) : nullptr;
  return item ? item->GetView() : nullptr;
}

gui::CView* PickerButton(const std::u16string& prompt, bool up, int field) {
  auto* picker = static_cast<gui::CPickerControl*>(gui::NodeControl(ValueOf(Row(prompt))));
  gui::CButtonControl* b = !picker     ? nullptr
                           : field < 0 ? picker->setButton
                           : up        ? picker->upButtons[field]
                                       : picker->downButtons[field];
  return b ? b->GetView() : nullptr;
}

gui::CView* OrderedItem(const std::u16string& prompt, int index) {
  UiNode* n = ValueOf(Row(prompt));
  for (n = n ? n->FirstChild : nullptr; n && index > 0; n = n->NextSibling) --index;
  return ViewOf(n);
}

// Drags an ordered list's first item below its second.
void DragFirstBelowSecond(std::deque<Action>& q, const std::u16string& prompt) {
  auto from = std::make_shared<Point>();
  auto dy = std::make_shared<int32_t>();
  q.push_back([=] {
    gui::CView* a = OrderedItem(prompt, 0);
    gui::CView* b = OrderedItem(prompt, 1);
    EXPECT_TRUE(a && b);
    if (!a || !b) return true;
    *from = Centre(a);
    *dy = b->GetAbsY() - a->GetAbsY();
    gConsoles->MovePointer(from->x, from->y, 0);
    return true;
  });
  q.push_back([=] {
    gConsoles->MovePointer(from->x, from->y, 1);
    return true;
  });
  for (int step = 1; step <= 4; ++step)
    q.push_back([=] {
      gConsoles->MovePointer(from->x, from->y + *dy * step / 4 + 2, 1);
      return true;
    });
  q.push_back([=] {
    gConsoles->MovePointer(from->x, from->y + *dy + 2, 0);
    return true;
  });
}

// Backspace over the field's old text (at most its 16 characters).
void ClearText(std::deque<Action>& q) {
  for (int i = 0; i < 17; ++i) q.push_back([] { return Key("BACKSPACE"), true; });
}
// Types a text, a key per action (as fast as a person types).
void TypeText(std::deque<Action>& q, std::u16string text) {
  for (char16_t c : text) q.push_back([c] { return Type(std::u16string(1, c)), true; });
}

const std::u16string kTuning = u"System Tuning Mode", kPcieWake = u"PCIE Devices Power On",
                     kWakeDelay = u"Power-on Delay", kAssetTag = u"Asset Tag", kWakeDate = u"Wake-up Date",
                     kRtcAlarm = u"RTC Alarm Power On", kUsb = u"USB Device Priorities";

Bytes Text16(const std::u16string& s, size_t bytes) {
  Bytes b(bytes);
  for (size_t i = 0; i < s.size() && 2 * i + 1 < bytes; ++i) {
    b[2 * i] = uint8_t(s[i]);
    b[2 * i + 1] = uint8_t(s[i] >> 8);
  }
  return b;
}

std::vector<Change> KeyChanges() {
  return {
      {"one-of",
       10004,
       kTuning,
       [](auto& q, auto) {
         q.push_back([] { return Key("ENTER"), true; });
         q.push_back([] { return Key("DOWN"), true; });
         q.push_back([] { return Key("ENTER"), true; });
       },
       {2}},
      {"checkbox", 10056, kPcieWake, [](auto& q, auto) { q.push_back([] { return Key("ENTER"), true; }); }, {1}},
      {"numeric",
       10056,
       kWakeDelay,
       [](auto& q, auto) {
         TypeText(q, u"25");
         q.push_back([] { return Key("ENTER"), true; });
       },
       {25, 0}},
      {"string",
       10004,
       kAssetTag,
       [](auto& q, auto) {
         ClearText(q);
         TypeText(q, u"RACK7");
         q.push_back([] { return Key("ENTER"), true; });
       },
       {}},
      {"date",
       10056,
       kWakeDate,
       [](auto& q, auto) {
         // Open, into the first field (the month), up one, set: 2020-02-01
         // (the default 2020-01-01).
         q.push_back([] { return Key("ENTER"), true; });
         q.push_back([] { return Key("TAB"), true; });
         q.push_back([] { return Key("UP"), true; });
         q.push_back([] { return Key("ENTER"), true; });
       },
       {0xE4, 0x07, 2, 1}},
      {"ordered list", 10015, kUsb, [](auto& q, auto) { q.push_back([] { return Key("-"), true; }); }, {2, 1, 3, 4}},
  };
}

std::vector<Change> PointerChanges() {
  return {
      {"one-of",
       10004,
       kTuning,
       [](auto& q, std::u16string p) {
         Click(q, [p] { return ValueView(p); });
         Click(q, [p] { return ComboLine(p, 0); });
       },
       {0}},
      {"checkbox",
       10056,
       kPcieWake,
       [](auto& q, std::u16string p) {
         Click(
             q, [p] { return ValueView(p); }, 0.2f);
       },
       {1}},
      {"numeric",
       10056,
       kWakeDelay,
       [](auto& q, std::u16string p) {
         Click(q, [p] { return ValueView(p); });
         TypeText(q, u"40");
         q.push_back([] { return Key("ENTER"), true; });
       },
       {40, 0}},
      {"string",
       10004,
       kAssetTag,
       [](auto& q, std::u16string p) {
         Click(q, [p] { return ValueView(p); });
         ClearText(q);
         TypeText(q, u"DESK2");
         q.push_back([] { return Key("ENTER"), true; });
       },
       {}},
      {"date",
       10056,
       kWakeDate,
       [](auto& q, std::u16string p) {
         // The panel opens on Enter alone (a click on the date does not);
         // the day's up arrow and Set are clicked.
         q.push_back([] { return Key("ENTER"), true; });
         Click(q, [p] { return PickerButton(p, true, 0); });
         Click(q, [p] { return PickerButton(p, false, -1); });
       },
       {0xE4, 0x07, 1, 2}},
      {"ordered list", 10015, kUsb, [](auto& q, std::u16string p) { DragFirstBelowSecond(q, p); }, {2, 1, 3, 4}},
  };
}

// Enables the RTC alarm (the wake-up rows appear: a suppress condition).
void EnableRtcAlarm(std::deque<Action>& q) {
  q.push_back(ShowForm(10056));
  q.push_back([] {
    EXPECT_EQ(ViewOf(Row(kWakeDate)) && ViewOf(Row(kWakeDate))->IsVisible(), false) << "suppressed at first";
    return true;
  });
  q.push_back(FocusByKeys(kRtcAlarm));
  q.push_back([] { return Key("ENTER"), true; });
  q.push_back([] { return Key("UP"), true; });  // from "By OS" to "Enabled"
  q.push_back([] { return Key("ENTER"), true; });
  q.push_back([] {
    UiNode* row = Row(kWakeDate);
    EXPECT_TRUE(row && ViewOf(row) && ViewOf(row)->IsVisible()) << "the wake-up date shows";
    EXPECT_EQ(Cached(ControlOf(Row(kRtcAlarm))), Bytes{1});
    return true;
  });
}

BoardSettings Settings(const std::function<void(emu::Nvram&)>& nvram = {}) {
  BoardSettings s;
  s.bootUi = false;
  s.deadline = 120 * emu::kUnitsPerSecond;
  s.nvram = nvram;
  s.options.hiiFiles = {fwtest::GeneratedHii("nic.hii")};
  return s;
}

// "Setup" byte 454 set: pages switch without the slide.
void NoPageAnimation(emu::Nvram& nv) {
  const emu::Variable* v = nv.Find(u"Setup", kSetupVariableGuid);
  ASSERT_TRUE(v && v->data.size() > 454);
  Bytes data = v->data;
  data[454] = 1;
  nv.Put(u"Setup", kSetupVariableGuid, v->attributes, data);
}

void RunChanges(const char* way, const std::vector<Change>& changes) {
  auto first = std::make_unique<Board>(Settings(NoPageAnimation));
  Board& board = *first;
  board.SetUpWithDrivers();
  std::deque<Action> q;
  EnableRtcAlarm(q);
  std::vector<Bytes> seen(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    q.push_back(ShowForm(c.formId));
    // The row reached by keys (the list scrolls it into view); the change
    // itself by keys or by pointer.
    q.push_back(FocusByKeys(c.prompt));
    c.steps(q, c.prompt);
    q.push_back([&, i, way] {
      SCOPED_TRACE(std::string(way) + ": " + changes[i].name);
      UiNode* row = Row(changes[i].prompt);
      EXPECT_TRUE(row);
      if (!row) return true;
      seen[i] = Cached(ControlOf(row));
      Bytes expected = changes[i].expected;
      if (expected.empty())  // a text: what was typed, in the field's width
        expected = Text16(std::string(way) == "keys" ? u"RACK7" : u"DESK2", seen[i].size());
      EXPECT_EQ(seen[i], expected) << "in the working cache";
      EXPECT_TRUE(InView(row)) << "the row stays in view";
      // On screen: the value's control was given the cached value.
      UiNode* value = ValueOf(row);
      EXPECT_TRUE(value && value->Action->ValueText) << "the value shown";
      if (changes[i].prompt == kTuning) {
        auto* combo = static_cast<gui::CComboControl*>(gui::NodeControl(value));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(combo->DisplayText())),
                  expected[0] == 2 ? u"TARN Optimal" : u"Power Saving");
        EXPECT_TRUE(FocusIn(row)) << "the one-of keeps the focus after its choice";
      }
      if (changes[i].prompt == kUsb) {
        // The items stand in the new order, top to bottom.
        EXPECT_LT(OrderedItem(kUsb, 0)->GetAbsY(), OrderedItem(kUsb, 1)->GetAbsY());
      }
      WriteFrame(std::string("setup-values-") + way + "-" + std::to_string(i));
      return true;
    });
  }
  // The driver's callback ran for the interactive one-of.
  q.push_back([&] {
    EXPECT_TRUE(board->log().Contains("hii-callback board CHANGING")) << board.Log();
    EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
    return true;
  });
  ASSERT_EQ(RunSession(board, std::move(q)), EFI_SUCCESS);
  // The store holds what was saved (the bytes of "Setup" directly).
  const emu::Variable* setup = board->nvram().Find(u"Setup", kSetupVariableGuid);
  ASSERT_TRUE(setup);
  for (size_t i = 0; i < changes.size(); ++i)
    if (changes[i].prompt == kTuning) {
      EXPECT_EQ(setup->data[453], changes[i].expected[0]);
    }
  EXPECT_EQ(Bytes(setup->data.begin() + 300, setup->data.begin() + 304), (Bytes{2, 1, 3, 4})) << "the USB order";
  EXPECT_EQ(setup->data[151], 1) << "PCIe wake";
  EXPECT_EQ(setup->data[143], 1) << "RTC alarm";
  board.ExpectNoFaults();

  // The next boot over the same store: its setup shows every value again.
  std::vector<emu::Variable> stored = board->nvram().All();
  int64_t rtc = board->nvram().rtcOffsetSeconds;
  first.reset();  // one machine at a time
  Board next(Settings([&](emu::Nvram& nv) {
    for (const emu::Variable& v : stored) nv.Put(v.name, v.guid, v.attributes, v.data);
    nv.rtcOffsetSeconds = rtc;
  }));
  next.SetUpWithDrivers();
  std::deque<Action> again;
  for (size_t i = 0; i < changes.size(); ++i) {
    again.push_back(ShowForm(changes[i].formId));
    again.push_back([&, i, way] {
      SCOPED_TRACE(std::string(way) + ", next boot: " + changes[i].name);
      UiNode* row = Row(changes[i].prompt);
      EXPECT_TRUE(row);
      if (row) {
        EXPECT_EQ(Cached(ControlOf(row)), seen[i]);
      }
      return true;
    });
  }
  EXPECT_EQ(RunSession(next, std::move(again)), EFI_SUCCESS);
  next.ExpectNoFaults();
}

TEST(SetupValuesRun, EachKindChangedByKeysIsCachedShownSavedAndKeptForTheNextBoot) { RunChanges("keys", KeyChanges()); }

TEST(SetupValuesRun, EachKindChangedByPointerIsCachedShownSavedAndKeptForTheNextBoot) {
  RunChanges("pointer", PointerChanges());
}

// The add-in card given with --hii: its top form is a link row on the
// Advanced page, a click opens it; its VLAN switch shows the VLAN ID row
// (suppress), the iSCSI switch enables the initiator's row (gray-out); the
// change is saved to the card's store.
TEST(SetupValuesRun, TheHiiDriversFormsAreADynamicPageThatTakesAChange) {
  Board board(Settings(NoPageAnimation));
  board.SetUpWithDrivers();
  auto nicPage = [](UINT16 form) {
    UINT16 index = 0;
    return EFI_ERROR(engine::FindPageByFormSetAndForm(fwtest::samples::kNicFormSet, form, &index)) ? UINT16(0) : index;
  };
  auto state = [](const std::u16string& prompt) {
    UiNode* row = Row(prompt);
    return row && row->Action ? int(row->Action->State) : -1;
  };
  std::deque<Action> q;
  q.push_back(ShowForm(10010));
  q.push_back(FocusByKeys(u"Example 10GbE Adapter"));  // the last row: scrolled into view
  Click(q, [] {
    UiNode* row = Row(u"Example 10GbE Adapter");
    EXPECT_TRUE(row) << "the card's link row on Advanced";
    return ViewOf(row);
  });
  q.push_back([&] {
    EXPECT_EQ(gui::CurrentEnginePageId, nicPage(1)) << "the click opened the card's page";
    EXPECT_EQ(state(u"VLAN ID"), 2) << "suppressed while VLAN is off";
    WriteFrame("setup-values-dynamic-page");
    return true;
  });
  q.push_back(FocusByKeys(u"VLAN Mode"));
  q.push_back([] { return Key("ENTER"), true; });
  q.push_back([&] {
    EXPECT_EQ(Cached(ControlOf(Row(u"VLAN Mode"))), Bytes{1});
    EXPECT_EQ(state(u"VLAN ID"), 0) << "shown once VLAN is on";
    return true;
  });
  q.push_back(ShowPage([&] { return nicPage(2); }));
  q.push_back([&] {
    EXPECT_EQ(state(u"Initiator Name"), 1) << "grayed out while iSCSI is off";
    return true;
  });
  Click(
      q, [] { return ValueView(u"iSCSI Boot"); }, 0.2f);  // the switch's "On"
  q.push_back([&] {
    EXPECT_EQ(state(u"Initiator Name"), 0) << "enabled with iSCSI";
    WriteFrame("setup-values-dynamic-iscsi");
    EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
    return true;
  });
  ASSERT_EQ(RunSession(board, std::move(q)), EFI_SUCCESS);
  const emu::Variable* nic = board->nvram().Find(u"NicConfig", fwtest::samples::kNicFormSet);
  ASSERT_TRUE(nic && nic->data.size() >= 7);
  EXPECT_EQ(nic->data[3], 1) << "VLAN";
  EXPECT_EQ(nic->data[6], 1) << "iSCSI";
  board.ExpectNoFaults();
}

}  // namespace
