// What the dialogs' fields store: the edited date and time field by field
// (the day follows the month, hours and minutes wrap to 0, the year stays
// within the platform clock's years), address octets (223 for a first
// octet, 255 for the others), and text fields bounded by their buffers.
#include <gtest/gtest.h>

#include <string>

#include "gui/setup/events/node_events.h"

namespace {

using gui::kCommandDateYear;

// Parts of the time left out are 0, and the zeroed structure keeps the members no row sets
// (nanoseconds, time zone, daylight) at 0 as well.
EFI_TIME Time(UINT16 y, UINT8 mo, UINT8 d, UINT8 h = 0, UINT8 mi = 0, UINT8 s = 0) {
  EFI_TIME t = {};
  t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s;
  return t;
}

// Each row edits one field of a fresh copy and then compares all six, so a change that spills into
// a neighbouring field fails too. Only the day may move along with another field: 29 February 2024
// with its year set to 2025 becomes 28 February.
TEST(FieldClamps, EditedDateAndTimeFields) {
  const struct {
    const char* what;
    EFI_TIME before;
    // Added to kCommandDateYear to form the command, so the six commands must stay consecutive in
    // this order: 3 with value 24 edits the hour.
    UINT32 field;  // 0 year ... 5 second
    UINT32 value;
    EFI_TIME after;
  } rows[] = {
      {"hour 24 is 0, the day stays", Time(2024, 5, 17, 10), 3, 24, Time(2024, 5, 17, 0)},
      {"hour 23 stays", Time(2024, 5, 17, 10), 3, 23, Time(2024, 5, 17, 23)},
      {"minute 60 is 0", Time(2024, 5, 17, 1, 2, 3), 4, 60, Time(2024, 5, 17, 1, 0, 3)},
      {"second 59 stays", Time(2024, 5, 17, 1, 2, 3), 5, 59, Time(2024, 5, 17, 1, 2, 59)},
      {"second 75 is 0", Time(2024, 5, 17, 1, 2, 3), 5, 75, Time(2024, 5, 17, 1, 2, 0)},
      {"day 31 in a month of 30 is 30", Time(2024, 4, 1), 2, 31, Time(2024, 4, 30)},
      {"day 0 is 1", Time(2024, 4, 9), 2, 0, Time(2024, 4, 1)},
      {"day 200 is the last", Time(2024, 1, 9), 2, 200, Time(2024, 1, 31)},
      {"February lowers 31 to 29 in a leap year", Time(2024, 1, 31), 1, 2, Time(2024, 2, 29)},
      {"February lowers 31 to 28 otherwise", Time(2023, 1, 31), 1, 2, Time(2023, 2, 28)},
      {"month 13 is 12", Time(2024, 1, 31), 1, 13, Time(2024, 12, 31)},
      {"month 0 is 1", Time(2024, 6, 30), 1, 0, Time(2024, 1, 30)},
      {"the year below the clock's first", Time(2024, 6, 3), 0, 1970, Time(1998, 6, 3)},
      {"the year past the clock's last", Time(2024, 6, 3), 0, 2100, Time(2097, 6, 3)},
      {"the last year stays", Time(2024, 6, 3), 0, 2097, Time(2097, 6, 3)},
      {"a year change lowers 29 February", Time(2024, 2, 29), 0, 2025, Time(2025, 2, 28)},
  };
  for (const auto& r : rows) {
    EFI_TIME t = r.before;
    gui::StoreEditedTimeField(&t, kCommandDateYear + r.field, r.value);
    EXPECT_EQ(t.Year, r.after.Year) << r.what;
    EXPECT_EQ(t.Month, r.after.Month) << r.what;
    EXPECT_EQ(t.Day, r.after.Day) << r.what;
    EXPECT_EQ(t.Hour, r.after.Hour) << r.what;
    EXPECT_EQ(t.Minute, r.after.Minute) << r.what;
    EXPECT_EQ(t.Second, r.after.Second) << r.what;
  }
  EFI_TIME t = Time(2024, 5, 17, 10);
  // Offset 6 is one past the seconds. The null call has no result to compare; it passes by
  // returning.
  gui::StoreEditedTimeField(&t, kCommandDateYear + 6, 7);  // not a field
  gui::StoreEditedTimeField(nullptr, kCommandDateYear, 2000);
  EXPECT_EQ(t.Day, 17);
  EXPECT_EQ(t.Hour, 10);
}

TEST(FieldClamps, AddressOctets) {
  const struct {
    UINT32 slot;
    // Wider than an octet so that large input reaches the clamp whole: 300 cut to 8 bits would be
    // 44, not 255.
    UINT32 value;
    UINT16 stored;
  } rows[] = {
      {0, 250, 223},  {0, 223, 223},    {0, 10, 10},    // the address's first octet
      {8, 224, 223},  {12, 65535, 223},                 // the gateway's and the DNS server's
      {1, 250, 250},  {3, 300, 255},    {4, 300, 255},  // the others, the mask among them
      {15, 256, 255}, {7, 0, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(gui::ClampOctet(gui::kCommandOctetFirst + r.slot, r.value), r.stored) << r.slot << " " << r.value;
}

TEST(FieldClamps, TextFieldsAreBoundedAndTerminated) {
  CHAR16 buffer[5];
  // The size counts CHAR16 units including the terminator, so 5 leaves room for four characters.
  gui::TextField field = {buffer, 5};
  const struct {
    const char16_t* text;
    std::u16string stored;
  } rows[] = {{u"abc", u"abc"}, {u"abcd", u"abcd"}, {u"abcdefgh", u"abcd"}, {u"", u""}, {nullptr, u""}};
  for (const auto& r : rows) {
    // Overwrites the previous row's terminator, so the copy has to write its own, even for empty
    // text.
    for (CHAR16& c : buffer) c = u'#';
    // Null text counts as empty and succeeds. A failed copy must stop here, because the next line
    // reads up to a terminator.
    ASSERT_TRUE(gui::CopyIntoTextField(&field, r.text));
    EXPECT_EQ(std::u16string(buffer), r.stored);
  }
  // Unlike null text, a missing buffer or field is refused.
  gui::TextField none = {nullptr, 5};
  EXPECT_FALSE(gui::CopyIntoTextField(&none, u"x"));
  EXPECT_FALSE(gui::CopyIntoTextField(nullptr, u"x"));
  EXPECT_EQ(gui::TextFieldOfCommand(gui::kCommandSearchText), gui::TextFieldOfCommand(0x1004B));
  EXPECT_EQ(gui::TextFieldOfCommand(0x10030), nullptr);
}

}  // namespace
