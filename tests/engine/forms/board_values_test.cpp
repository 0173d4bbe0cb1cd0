// Values, conditions and callbacks on the demo board, booted with a
// driver's form set given with --hii (resources/forms/samples/values.forms):
// values of every kind and width round-trip through each kind of store;
// a change shows in the conditions of the rows that depend on it; the HII
// sample driver sees CHANGING then CHANGED with the old and the new value,
// refuses, corrects and discards changes and answers with every action
// request; passwords reach drivers only for the call; live values refresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/languages.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/conditions.h"
#include "engine/forms/control_values.h"
#include "engine/forms/expressions.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/forms/setup_tables.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "platform/emu/hii/sample_driver.h"
#include "support/engine_support.h"
#include "support/sample_forms.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"

namespace {

using fwtest::samples::kValBuffer;
using fwtest::samples::kValEfi;
using fwtest::samples::kValNames;
using fwtest::samples::kValuesFormSet;

using Bytes = std::vector<uint8_t>;
using engine::ControlInfo;
using engine::PageInfo;
namespace sample = emu::hii::sample;

// Records the browser action requests drivers return.
std::vector<EFI_BROWSER_ACTION_REQUEST> gRequests;
EFI_STATUS RecordRequest(EFI_BROWSER_ACTION_REQUEST request) {
  gRequests.push_back(request);
  if (request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD) engine::gCallbackValueDiscarded = 1;
  return EFI_SUCCESS;
}

class BoardValues : public ::testing::Test {
 protected:
  void SetUp() override {
    gRequests.clear();
    m = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) {
      emu::board::BoardOptions o;
      o.disks = disks.path();
      o.hiiFiles = {fwtest::GeneratedHii("values.hii")};
      emu::board::Configure(c, o);
    });
    ASSERT_EQ((*m)->Boot(), emu::EndReason::OsBooted);
    sampleState = (*m)->Get<emu::hii::SampleDriverState>();
    ASSERT_TRUE(sampleState);
    hii = emu::hii::Find(**m);
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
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
  std::vector<ControlInfo*> Controls(const PageInfo* p) {
    std::vector<ControlInfo*> out;
    for (UINT32 k = 0; k < p->ControlCount; ++k) out.push_back(engine::ControlAt(engine::PageControlOffsets(p)[k]));
    return out;
  }
  // The page of a handle's form, and the control of a question on it.
  PageInfo* PageOf(EFI_HII_HANDLE h, UINT16 form) {
    for (UINT32 i = 1; i < PageCount(); ++i)
      if (Page(i) && Page(i)->HiiHandle == h && Page(i)->FormId == form) return Page(i);
    return nullptr;
  }
  ControlInfo* Question(EFI_HII_HANDLE h, UINT16 id) {
    for (UINT32 i = 1; i < PageCount(); ++i) {
      PageInfo* p = Page(i);
      if (!p || p->HiiHandle != h) continue;
      for (ControlInfo* c : Controls(p))
        if (c && c->Question && c->QuestionId == id) return c;
    }
    return nullptr;
  }
  Bytes Value(const ControlInfo* c) {
    Bytes out(engine::QuestionStorageWidth(c));
    EXPECT_EQ(engine::ReadQuestionBytes(c, out.data(), out.size()), EFI_SUCCESS);
    return out;
  }
  Bytes Nv(const std::u16string& name, const EFI_GUID& guid) {
    const emu::Variable* v = (*m)->nvram().Find(name, guid);
    return v ? v->data : Bytes();
  }
  // Saves every variable of a handle from the working cache to its storage.
  void Save(EFI_HII_HANDLE h) {
    for (UINT32 i = 0; i < engine::VariableCount(); ++i) {
      const engine::VariableInfo* v = engine::VariableAt(i);
      const engine::VariableCacheEntry& e = engine::gVariableCache.entries[i];
      if (v->HiiHandle != h || !e.Data || !e.Size) continue;
      EXPECT_EQ(engine::SetVariableByIndex(i, e.Data, e.Size), EFI_SUCCESS) << i;
    }
  }

  fwtest::TempDir disks;
  std::unique_ptr<fwtest::TestMachine> m;
  emu::hii::SampleDriverState* sampleState = nullptr;
  emu::hii::Hii* hii = nullptr;
};

Bytes Le(UINT64 v, size_t width) {
  Bytes out(width);
  for (size_t i = 0; i < width; ++i) out[i] = uint8_t(v >> (8 * i));
  return out;
}
Bytes Text(const std::u16string& s, size_t width) {
  Bytes out(width, 0);
  std::memcpy(out.data(), s.data(), std::min(width, s.size() * 2));
  return out;
}

// Every question of the three forms (a buffer store, an EFI store, a
// name/value store) gets a value of its own, is saved, read back from
// storage into a new cache, and refreshes as unchanged.
TEST_F(BoardValues, EveryKindAndWidthRoundTripsThroughEachStore) {
  UINT16 first = 0;
  ASSERT_EQ(engine::FindPageByFormSet(kValuesFormSet, &first), EFI_SUCCESS);
  EFI_HII_HANDLE h = Page(first)->HiiHandle;
  struct Wanted {
    const char* what;
    Bytes value;
  } const wanted[] = {
      {"u8", Le(0xA5, 1)},
      {"u16", Le(0xBEEF, 2)},
      {"u32", Le(0xDEADBEEF, 4)},
      {"u64", Le(0x0123456789ABCDEFull, 8)},
      {"signed", Le(UINT16(-2), 2)},
      {"one-of", Le(0x300, 2)},
      {"checkbox", {1}},
      {"string", Text(u"Hi there", 16)},
      {"password", Text(u"pw12", 8)},
      {"date", {0xE8, 0x07, 2, 29}},
      {"time", {23, 59, 58}},
      {"ordered list", {3, 0, 1, 0, 2, 0}},
  };
  std::vector<ControlInfo*> questions;
  for (UINT16 form = 1; form <= 3; ++form) {
    PageInfo* page = PageOf(h, form);
    ASSERT_TRUE(page) << form;
    size_t k = 0;
    for (ControlInfo* c : Controls(page)) {
      if (!c->Question || engine::KindOf(*c) == engine::kControlSubmenu) continue;
      ASSERT_LT(k, std::size(wanted));
      SCOPED_TRACE(std::string(wanted[k].what) + " in form " + std::to_string(form));
      ASSERT_EQ(engine::GetControlValueWidth(c), wanted[k].value.size());
      if (engine::KindOf(*c) == engine::kControlDate || engine::KindOf(*c) == engine::kControlTime) {
        EFI_TIME t{};
        t.Year = 2024, t.Month = 2, t.Day = 29, t.Hour = 23, t.Minute = 59, t.Second = 58;
        EXPECT_EQ(engine::WriteDateTimeValue(c, t), EFI_SUCCESS);
      } else if (engine::KindOf(*c) == engine::kControlPassword) {
        // A password control stores the text it accepted.
        EXPECT_EQ(engine::WriteQuestionBytes(c, wanted[k].value.data(), wanted[k].value.size()), EFI_SUCCESS);
      } else {
        EXPECT_EQ(engine::ChangeControlValue(c, wanted[k].value.data(), wanted[k].value.size()), EFI_SUCCESS);
      }
      questions.push_back(c);
      ++k;
    }
    EXPECT_EQ(k, std::size(wanted));
  }
  Save(h);
  // In storage: the two block stores hold the values at their offsets, the
  // name/value store one variable a name.
  Bytes buffer = Nv(u"ValBuffer", kValBuffer), efi = Nv(u"ValEfi", kValEfi);
  ASSERT_EQ(buffer.size(), 64u);
  EXPECT_EQ(efi, buffer);
  EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.begin() + 8), Le(0xDEADBEEF, 4));
  EXPECT_EQ(Bytes(buffer.begin() + 54, buffer.begin() + 60), (Bytes{3, 0, 1, 0, 2, 0}));
  EXPECT_EQ(Nv(u"Qword", kValNames), Le(0x0123456789ABCDEFull, 8));
  EXPECT_EQ(Nv(u"Text", kValNames), Text(u"Hi there", 16));
  EXPECT_EQ(Nv(u"Day", kValNames), (Bytes{0xE8, 0x07, 2, 29}));

  // A new cache from storage: every value is back, and refreshing finds
  // nothing changed.
  engine::FreeVariableCache(&engine::gVariableCache);
  engine::FreeVariableSnapshot();
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  engine::gSetupValueWritten = 0;
  for (size_t i = 0; i < questions.size(); ++i) {
    SCOPED_TRACE(std::string(wanted[i % std::size(wanted)].what) + " #" + std::to_string(i));
    EXPECT_EQ(Value(questions[i]), wanted[i % std::size(wanted)].value);
    EXPECT_EQ(engine::RefreshControlValue(questions[i]), EFI_SUCCESS);
    EXPECT_EQ(Value(questions[i]), wanted[i % std::size(wanted)].value);
  }
  EXPECT_EQ(engine::gSetupValueWritten, 0);
  EFI_TIME t{};
  ControlInfo* date = questions[9];
  ASSERT_EQ(engine::ReadDateTimeValue(date, &t), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2024);
  EXPECT_EQ(t.Day, 29);
}

// A change shows in the rows that depend on it: the sample's Advanced
// unsuppresses Tuning and ungreys Boost; the board's CSM hides its
// parameters' submenu on its page and greys Secure Boot in or out on
// another.
TEST_F(BoardValues, AChangeShowsInTheConditionsOfTheRowsThatDependOnIt) {
  EFI_HII_HANDLE s = sampleState->hiiHandle;
  ControlInfo *advanced = Question(s, sample::kQAdvanced), *tuning = Question(s, sample::kQTuning),
              *boost = Question(s, sample::kQBoost);
  ASSERT_TRUE(advanced && tuning && boost);
  EXPECT_EQ(engine::CheckControlCondition(tuning), engine::kConditionSuppress);
  EXPECT_EQ(engine::CheckControlCondition(boost), engine::kConditionGrayOut);
  PageInfo* page = PageOf(s, 2);
  std::vector<UINT8> shown(page->ControlCount, 0);
  UINTN changed = 0;
  ASSERT_EQ(engine::RefreshPageConditions(page->PageIndex, shown.data(), shown.size(), &changed), EFI_SUCCESS);
  UINT8 on = 1;
  ASSERT_EQ(engine::ChangeControlValue(advanced, &on, 1), EFI_SUCCESS);
  ASSERT_EQ(engine::RefreshPageConditions(page->PageIndex, shown.data(), shown.size(), &changed), EFI_SUCCESS);
  EXPECT_EQ(changed, 2u);
  EXPECT_EQ(engine::CheckControlCondition(tuning), engine::kConditionNone);
  EXPECT_EQ(engine::CheckControlCondition(boost), engine::kConditionNone);

  // The board: CSM (Setup byte 438) 2 is disabled.
  EFI_HII_HANDLE b = (*m)->Get<emu::board::ConfigDriverState>()->hiiHandle;
  PageInfo* boot = PageOf(b, 10015);
  PageInfo* secure = PageOf(b, 10081);
  ASSERT_TRUE(boot && secure);
  ControlInfo *csm = nullptr, *csmParameters = nullptr, *secureBoot = nullptr;
  for (ControlInfo* c : Controls(boot)) {
    if (c->Question && c->Question[0] == EFI_IFR_ONE_OF_OP && engine::GetQuestionVarOffset(c) == 438) csm = c;
    if (engine::KindOf(*c) == engine::kControlSubmenu && c->Condition) csmParameters = c;
  }
  for (ControlInfo* c : Controls(secure))
    if (c->Question && c->Question[0] == EFI_IFR_CHECKBOX_OP) secureBoot = c;
  ASSERT_TRUE(csm && csmParameters && secureBoot);
  for (UINT8 value : {UINT8(1), UINT8(2), UINT8(0)}) {
    SCOPED_TRACE(int(value));
    ASSERT_EQ(engine::ChangeControlValue(csm, &value, 1), EFI_SUCCESS);
    EXPECT_EQ(engine::CheckControlCondition(csmParameters), value == 2 ? engine::kConditionSuppress : 0);
    EXPECT_EQ(engine::CheckControlCondition(secureBoot), value == 2 ? 0 : engine::kConditionGrayOut);
  }
  EXPECT_TRUE((*m)->log().Contains("hii-callback board CHANGING 0x"));
}

// The sample driver's callbacks: CHANGING sees the old value in the cache
// and the new one in the call, then CHANGED follows; refusals leave the
// old value, corrections are taken, EFI_NOT_FOUND accepts without CHANGED.
TEST_F(BoardValues, CallbacksSeeTheOldAndTheNewValue) {
  EFI_HII_HANDLE s = sampleState->hiiHandle;
  ControlInfo *policy = Question(s, sample::kQPolicy), *limit = Question(s, sample::kQLimit),
              *label = Question(s, sample::kQLabel);
  ASSERT_TRUE(policy && limit && label);
  // What the cache held while the driver was asked.
  std::vector<Bytes> seen;
  auto inner = sampleState->access->callback;
  sampleState->access->callback = [&](EFI_BROWSER_ACTION a, EFI_QUESTION_ID q, UINT8 t, EFI_IFR_TYPE_VALUE* v,
                                      EFI_BROWSER_ACTION_REQUEST* r) {
    if (ControlInfo* c = Question(s, q)) seen.push_back(Value(c));
    return inner(a, q, t, v, r);
  };
  struct Case {
    const char* what;
    ControlInfo* control;
    Bytes value;
    EFI_STATUS status;
    Bytes after;           // the working value afterwards
    size_t calls;          // CHANGING, and CHANGED when accepted
    Bytes seenInChanging;  // the working value the driver saw
  } cases[] = {
      {"accepted", policy, {1}, EFI_SUCCESS, {1}, 2, {0}},
      {"refused", policy, {2}, EFI_INVALID_PARAMETER, {1}, 1, {1}},
      {"corrected by the driver", limit, Le(500, 2), EFI_SUCCESS, Le(100, 2), 2, Le(10, 2)},
      {"EFI_NOT_FOUND accepts without CHANGED", label, Text(u"AB", 8), EFI_NOT_FOUND, Text(u"AB", 8), 1, Text(u"", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sampleState->callbacks.clear();
    seen.clear();
    EXPECT_EQ(engine::ChangeControlValue(c.control, c.value.data(), c.value.size()), c.status);
    EXPECT_EQ(Value(c.control), c.after);
    ASSERT_EQ(sampleState->callbacks.size(), c.calls);
    EXPECT_EQ(sampleState->callbacks[0].action, EFI_BROWSER_ACTION_CHANGING);
    EXPECT_EQ(seen[0], c.seenInChanging);
    if (c.calls == 2) {
      EXPECT_EQ(sampleState->callbacks[1].action, EFI_BROWSER_ACTION_CHANGED);
      // CHANGED carries the value as the driver left it in CHANGING.
      EXPECT_EQ(std::memcmp(&sampleState->callbacks[1].value, c.after.data(), c.after.size()), 0);
      EXPECT_EQ(seen[1], c.after);
    }
  }
  // A text reaches the driver as a string of its own package.
  EXPECT_EQ(sampleState->callbacks[0].type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(sampleState->callbacks[0].text, u"AB");
  // An unknown kind calls nothing.
  sampleState->callbacks.clear();
  EXPECT_EQ(engine::InvokeControlCallback(policy, sample::kQPolicy, 5), EFI_UNSUPPORTED);
  EXPECT_TRUE(sampleState->callbacks.empty());
  // NotifyQuestionChanged: CHANGED with a 64-bit number.
  EXPECT_EQ(engine::NotifyQuestionChanged(s, sample::kQPolicy, 7), EFI_SUCCESS);
  ASSERT_EQ(sampleState->callbacks.size(), 1u);
  EXPECT_EQ(sampleState->callbacks[0].type, EFI_IFR_TYPE_NUM_SIZE_64);
  UINT64 notified = sampleState->callbacks[0].value.u64;
  EXPECT_EQ(notified, 7u);
  EXPECT_TRUE((*m)->log().Contains("hii-callback sample CHANGING 0x300"));
}

// A password's text reaches the driver for the call only: the string that
// carried it is empty in every language afterwards, and a password of the
// engine's own record is never written back in the clear.
TEST_F(BoardValues, PasswordsReachDriversOnlyForTheCall) {
  EFI_HII_HANDLE s = sampleState->hiiHandle;
  ControlInfo* secret = Question(s, sample::kQSecret);
  ASSERT_TRUE(secret);
  struct Case {
    const char16_t* text;
    EFI_STATUS status;
    Bytes stored;
  } cases[] = {{u"open", EFI_SUCCESS, Text(u"open", 8)}, {u"shut", EFI_ACCESS_DENIED, Text(u"open", 8)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(enginetest::U8(c.text));
    sampleState->callbacks.clear();
    engine::SavePasswordTextForCallback(secret, reinterpret_cast<const CHAR16*>(c.text));
    EXPECT_EQ(engine::InvokeControlCallback(secret, sample::kQSecret, engine::kCallbackChanging), c.status);
    ASSERT_FALSE(sampleState->callbacks.empty());
    EXPECT_EQ(sampleState->callbacks[0].text, c.text);
    EFI_STRING_ID carrier = sampleState->callbacks[0].value.string;
    for (const char* language : {"en-US", "fr-FR", "de-DE", "ja-JP"}) {
      std::u16string left;
      if (hii->HostGetString(s, language, carrier, &left)) {
        EXPECT_EQ(left, u"") << language;
      }
    }
    EXPECT_EQ(Value(secret), c.stored);
  }
  // The board's supervisor password lives in the engine's password record:
  // the driver is asked, and nothing is written in the clear.
  EFI_HII_HANDLE b = (*m)->Get<emu::board::ConfigDriverState>()->hiiHandle;
  ControlInfo* supervisor = nullptr;
  for (ControlInfo* c : Controls(PageOf(b, 10017)))
    if (c->Question && c->Question[0] == EFI_IFR_PASSWORD_OP && !supervisor) supervisor = c;
  ASSERT_TRUE(supervisor);
  ASSERT_TRUE(engine::IsEncodedPassword(supervisor));
  Bytes before = Value(supervisor);
  engine::SavePasswordTextForCallback(supervisor, u"letmein");
  EXPECT_EQ(engine::InvokeControlCallback(supervisor, supervisor->QuestionId, engine::kCallbackChanging), EFI_SUCCESS);
  EXPECT_EQ(Value(supervisor), before);
  // With the password code's encoder the accepted text is stored encoded.
  engine::SetPasswordEncoder([](const ControlInfo*, const CHAR16* text, UINT8* out, UINTN width) -> EFI_STATUS {
    for (UINTN i = 0; i < width; ++i) out[i] = UINT8(0xA5 ^ i);
    out[0] = UINT8(text[0]);
    return EFI_SUCCESS;
  });
  engine::SavePasswordTextForCallback(supervisor, u"letmein");
  EXPECT_EQ(engine::InvokeControlCallback(supervisor, supervisor->QuestionId, engine::kCallbackChanging), EFI_SUCCESS);
  Bytes encoded = Value(supervisor);
  ASSERT_EQ(encoded.size(), 40u);
  EXPECT_EQ(encoded[0], 'l');
  EXPECT_EQ(encoded[39], 0xA5 ^ 39);
}

// Every action request value a driver can answer reaches the handler; a
// discard request keeps the driver's value out of the cache.
TEST_F(BoardValues, ActionRequestsReachTheHandlerAndDiscardsWriteNothing) {
  EFI_HII_HANDLE s = sampleState->hiiHandle;
  engine::SetBrowserActionHandler(RecordRequest);
  for (UINT16 n = 0; n < 8; ++n) {
    ControlInfo* action = Question(s, UINT16(sample::kQRequest0 + n));
    ASSERT_TRUE(action);
    EXPECT_EQ(engine::InvokeControlCallback(action, action->QuestionId, engine::kCallbackChanging), EFI_SUCCESS);
    EXPECT_EQ(engine::InvokeActionCallback(action, action->QuestionId), EFI_SUCCESS);
  }
  std::vector<EFI_BROWSER_ACTION_REQUEST> expected;
  for (UINT16 n = 1; n < 8; ++n) expected.insert(expected.end(), {n, n});
  EXPECT_EQ(gRequests, expected);
  EXPECT_EQ(sampleState->callbacks.back().type, EFI_IFR_TYPE_ACTION);
  EFI_STRING_ID prompt = sampleState->callbacks.back().value.string;
  EXPECT_EQ(prompt, sample::kStrRequest);

  // A driver that answers a change with "form discard": the old value stays.
  ControlInfo* policy = Question(s, sample::kQPolicy);
  auto inner = sampleState->access->callback;
  sampleState->access->callback = [&](EFI_BROWSER_ACTION a, EFI_QUESTION_ID q, UINT8 t, EFI_IFR_TYPE_VALUE* v,
                                      EFI_BROWSER_ACTION_REQUEST* r) {
    EFI_STATUS status = inner(a, q, t, v, r);
    if (a == EFI_BROWSER_ACTION_CHANGING && r) *r = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD;
    return status;
  };
  UINT8 one = 1;
  EXPECT_EQ(engine::ChangeControlValue(policy, &one, 1), EFI_SUCCESS);
  EXPECT_EQ(Value(policy), Bytes{0});
  EXPECT_EQ(gRequests.back(), EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD);
  // Without a handler the engine honours a discard itself.
  engine::SetBrowserActionHandler(nullptr);
  EXPECT_EQ(engine::ChangeControlValue(policy, &one, 1), EFI_SUCCESS);
  EXPECT_EQ(Value(policy), Bytes{0});
}

// Setup entry's FORM_OPEN and RETRIEVE for every interactive control of
// every driver: the drivers hear of it, and no value is marked changed.
TEST_F(BoardValues, EntryCallbacksChangeNothing) {
  engine::gSetupValueWritten = 0;
  Bytes before = Value(Question(sampleState->hiiHandle, sample::kQLimit));
  engine::InvokeAllControlCallbacks(engine::kCallbackFormOpen);
  engine::InvokeAllControlCallbacks(engine::kCallbackRetrieve);
  size_t opens = 0, retrieves = 0;
  for (const emu::hii::SampleCallback& c : sampleState->callbacks) {
    opens += c.action == EFI_BROWSER_ACTION_FORM_OPEN && c.type == EFI_IFR_TYPE_UNDEFINED;
    retrieves += c.action == EFI_BROWSER_ACTION_RETRIEVE;
  }
  EXPECT_EQ(opens, 15u);  // the second form's interactive questions
  EXPECT_EQ(retrieves, 15u);
  EXPECT_EQ(engine::gSetupValueWritten, 0);
  EXPECT_EQ(engine::gCallbackSequenceActive, 0);
  EXPECT_EQ(Value(Question(sampleState->hiiHandle, sample::kQLimit)), before);
  EXPECT_TRUE((*m)->log().Contains("hii-callback board FORM_OPEN 0x"));
}

// Live values: what storage holds now replaces the working value; an
// interactive control whose value did not change gets RETRIEVE instead.
TEST_F(BoardValues, LiveValuesRefreshFromStorage) {
  EFI_HII_HANDLE b = (*m)->Get<emu::board::ConfigDriverState>()->hiiHandle;
  // The CPU temperature, refreshed every second (5 ticks of 200 ms).
  ControlInfo* cpuTemp = nullptr;
  for (UINT32 i = 1; i < PageCount() && !cpuTemp; ++i)
    if (Page(i) && Page(i)->HiiHandle == b)
      for (ControlInfo* c : Controls(Page(i)))
        if (c->Question && c->Question[0] == EFI_IFR_NUMERIC_OP && engine::ControlRefreshTicks(*c) == 5 && !cpuTemp)
          cpuTemp = c;
  ASSERT_TRUE(cpuTemp);
  Bytes readings = emu::board::setup::HwMonitorValues();
  readings[0] = 91, readings[1] = 0;
  (*m)->nvram().Put(u"HwMonitor", emu::board::setup::kHwMonitorGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, readings);
  EXPECT_EQ(engine::RefreshControlValue(cpuTemp), EFI_SUCCESS);
  EXPECT_EQ(Value(cpuTemp), (Bytes{91, 0}));
  // The sample's Limit, unchanged in storage: its driver is asked again.
  ControlInfo* limit = Question(sampleState->hiiHandle, sample::kQLimit);
  sampleState->callbacks.clear();
  EXPECT_EQ(engine::RefreshControlValue(limit), EFI_SUCCESS);
  ASSERT_EQ(sampleState->callbacks.size(), 1u);
  EXPECT_EQ(sampleState->callbacks[0].action, EFI_BROWSER_ACTION_RETRIEVE);
  // Statements have no value to refresh.
  for (ControlInfo* c : Controls(PageOf(sampleState->hiiHandle, 1)))
    if (engine::KindOf(*c) == engine::kControlSubtitle) {
      EXPECT_EQ(engine::RefreshControlValue(c), EFI_UNSUPPORTED);
    }
}

}  // namespace
