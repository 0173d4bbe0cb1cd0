// Control values on a parsed form set: dates and times written with
// fields out of range, the storage rule of the variable list, and an
// action question's configuration routed.
#include "engine/forms/control_values.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/variable_cache.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/question_storage.h"
#include "forms_fixture.h"
#include "support/engine_support.h"

namespace {

using namespace formstest;
using engine::ControlInfo;

constexpr char16_t kActionConfig[] = u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=01";
// String IDs follow the order in which SetUp adds the texts: 1 to 20 are fillers, 21 is the
// configuration string and 22 the empty one. kStrCount equals the last ID, so a new string needs a
// change here and in SetUp.
enum : uint16_t { kStrConfig = 21, kStrEmpty, kStrCount = kStrEmpty };

std::u16string gRouted;
UINT8 gInsideSeen;
// Keeps the string and does not act on it. If gRouted is still empty after a call, nothing was
// routed.
EFI_STATUS EFIAPI RecordRoute(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING config, EFI_STRING* progress) {
  gRouted = reinterpret_cast<const char16_t*>(config);
  gInsideSeen = engine::gInsideDriverCall;
  *progress = config;
  return EFI_SUCCESS;
}

// Buffer store 1 (16 bytes): a date at 0, a time at 4; actions with a
// configuration string, with an empty one, without one (short form).
class ControlValues : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    std::vector<std::u16string> texts;
    for (int i = 1; i <= 20; ++i) texts.push_back(u"S" + std::u16string(1, char16_t('A' + i)));
    texts.push_back(kActionConfig);
    texts.push_back(u"");
    ifr::Builder b;
    b.FormSet(Guid(60), 1, 2).VarStore(1, Guid(61), "Clock", 16).Form(1, 3);
    // A date takes four bytes, two for the year and one each for month and day, so the time at
    // offset 4 starts right behind it.
    b.Date({4, 5, 0x10, 1, 0, 0});
    b.Time({4, 5, 0x11, 1, 4, 0});
    b.Action({4, 5, 0x12, 0, 0, 0}, kStrConfig);
    b.Action({4, 5, 0x13, 0, 0, 0}, kStrEmpty);
    b.Action({4, 5, 0x14, 0, 0, 0});
    b.End().End();
    // The order matters: the form set is published before the tables are built from it, the
    // controls are looked up in the finished tables, and the cache is loaded once the tables know
    // the form set's variable.
    handle = Publish(FormsList(b.Package(), kStrCount, texts));
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    controls = ControlsOf(handle, 1);
    // The tests pick controls by position: 0 is the date, 1 the time and 2 to 4 the actions, in
    // the order they were added to the form.
    ASSERT_EQ(controls.size(), 5u);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    gRouted.clear();
    saved = hii->routingProtocol.RouteConfig;
    hii->routingProtocol.RouteConfig = RecordRoute;
  }
  void TearDown() override {
    hii->routingProtocol.RouteConfig = saved;
    FormsTest::TearDown();
  }
  EFI_HII_HANDLE handle = nullptr;
  // Pointers to the engine's own control records, which are not freed here.
  std::vector<ControlInfo*> controls;
  EFI_HII_ROUTE_CONFIG saved = nullptr;
};

EFI_TIME At(UINT16 year, UINT8 month, UINT8 day, UINT8 hour, UINT8 minute, UINT8 second) {
  EFI_TIME t{};
  t.Year = year, t.Month = month, t.Day = day, t.Hour = hour, t.Minute = minute, t.Second = second;
  return t;
}

// A field out of range keeps the stored one when that is valid, else the
// field's first value.
TEST_F(ControlValues, DatesAndTimesKeepTheStoredFieldsForOnesOutOfRange) {
  ControlInfo *date = controls[0], *time = controls[1];
  // Each field is judged alone. 2031 is valid and is stored as EF 07 (0x07EF) although month 13
  // and day 40 are not. Those two keep the stored 2 and 3, or become 1 when the stored 99 is no
  // better. For a time the first value is 0.
  struct Case {
    const char* what;
    ControlInfo* control;
    std::vector<uint8_t> stored;
    EFI_TIME written;
    std::vector<uint8_t> after;
  } const cases[] = {
      {"a time of 25:61:61 over 10:20:30", time, {10, 20, 30}, At(0, 0, 0, 25, 61, 61), {10, 20, 30}},
      {"a time of 25:61:61 over 99:99:99", time, {99, 99, 99}, At(0, 0, 0, 25, 61, 61), {0, 0, 0}},
      {"a valid time", time, {10, 20, 30}, At(0, 0, 0, 23, 59, 0), {23, 59, 0}},
      {"month 13, day 40 over 2020-02-03", date, {0xE4, 0x07, 2, 3}, At(2031, 13, 40, 0, 0, 0), {0xEF, 0x07, 2, 3}},
      {"month 13, day 40 over 0-99-99", date, {0, 0, 99, 99}, At(2031, 13, 40, 0, 0, 0), {0xEF, 0x07, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stored as raw bytes, because writing 99:99:99 as a time would not leave those values behind.
    ASSERT_EQ(engine::StoreQuestionBytes(c.control, c.stored.data(), c.stored.size()), EFI_SUCCESS);
    // Success is expected even where a field was replaced: an out-of-range field is not an error.
    EXPECT_EQ(engine::WriteDateTimeValue(c.control, c.written), EFI_SUCCESS);
    std::vector<uint8_t> after(c.after.size());
    ASSERT_EQ(engine::ReadQuestionBytes(c.control, after.data(), after.size()), EFI_SUCCESS);
    EXPECT_EQ(after, c.after);
  }
  // Reads what the last case left, 2031-01-01, so a case added after it changes the values
  // expected here.
  EFI_TIME t{};
  ASSERT_EQ(engine::ReadDateTimeValue(date, &t), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2031);
  EXPECT_EQ(t.Month, 1);
}

TEST_F(ControlValues, AnActionsConfigurationIsRoutedWhenItHasOne) {
  struct Case {
    const char* what;
    const ControlInfo* control;
    EFI_STATUS status;
    std::u16string routed;
  } const cases[] = {
      {"a configuration string", controls[2], EFI_SUCCESS, kActionConfig},
      {"an empty one", controls[3], EFI_SUCCESS, u""},
      {"the short form", controls[4], EFI_SUCCESS, u""},
      {"no control", nullptr, EFI_UNSUPPORTED, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both records are cleared for each case; otherwise the first action's string would still be
    // there when the empty one is checked.
    gRouted.clear();
    gInsideSeen = 0;
    EXPECT_EQ(engine::RouteActionConfig(c.control), c.status);
    EXPECT_EQ(enginetest::U8(gRouted), enginetest::U8(c.routed));
    // The flag is recorded inside the route call, so it says something only when a call took
    // place.
    if (!c.routed.empty()) {
      EXPECT_EQ(gInsideSeen, 1) << "the driver is called as the browser's";
    }
  }
  EXPECT_EQ(engine::gInsideDriverCall, 0);
}

// NVRAM or routing: the flag of the variable list, and the engine's own
// indices whatever their flags.
TEST_F(ControlValues, TheStorageRuleOfTheVariableList) {
  // Without the flag the index decides, and the cases sit on both sides of the edges: 15 and 16,
  // 25 and 26, 54 and 55. With the flag, index 16 changes from routed to NVRAM.
  engine::VariableInfo plain{}, flagged{};
  flagged.Flags = 0x1000;
  struct Case {
    UINTN index;
    const engine::VariableInfo& info;
    bool nvram;
  } const cases[] = {{1, plain, true},   {15, plain, true},   {16, plain, false}, {22, plain, true},
                     {25, plain, true},  {26, plain, false},  {47, plain, true},  {54, plain, true},
                     {55, plain, false}, {60, flagged, true}, {16, flagged, true}};
  // The index is printed on failure because the cases have no text of their own.
  for (const Case& c : cases) EXPECT_EQ(engine::IsNvramVariable(c.index, c.info), c.nvram) << c.index;
}

}  // namespace
