// The event log: the time-stamp line, the bounded parse of a stored log
// (which any runtime caller may have written), and a batch written whole
// in place of the stored one, exactly as the last review made it.
#include "gui/setup/dialogs/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_support.h"
#include "support/test_machine.h"
#include "uefi/fwsetup/variables.h"

namespace {

// Drives the event log from formatting to storage: one test formats times into a guarded buffer,
// one feeds raw bytes to the parser, and one takes a batch through begin, append, write and read
// back against the emulated NVRAM. Expected logs are built as UTF-16 bytes, so stored data is
// compared byte for byte. The pending batch lives behind the gui calls, not in a handle, so the
// order of calls in the last test matters: its first check needs that no batch has been begun.
EFI_TIME Time(UINT16 year, UINT8 month, UINT8 day, UINT8 hour, UINT8 minute, UINT8 second) {
  EFI_TIME t = {};
  t.Year = year;
  t.Month = month;
  t.Day = day;
  t.Hour = hour;
  t.Minute = minute;
  t.Second = second;
  return t;
}

using Bytes = std::vector<uint8_t>;

// Puts the low byte first, as the log is stored: u'A' becomes 41 00. NULs inside the string are
// kept and none is added at the end, so each caller decides whether the last line is terminated.
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

// Line callback for ParseEventLog; context is the vector to fill. The text is copied by its
// length, so it needs no NUL behind it.
void Collect(void* context, const CHAR16* text, UINTN length) {
  auto* out = static_cast<std::vector<std::u16string>*>(context);
  out->push_back(std::u16string(reinterpret_cast<const char16_t*>(text), length));
}

TEST(EventLog, TheTimeStampLineHasTheYearInFull) {
  struct Case {
    const char* what;
    EFI_TIME time;
    const char16_t* line;
  } cases[] = {
      {"a plain date", Time(2019, 11, 13, 10, 5, 7), u"[2019/11/13 10:05:07]"},
      {"midnight on new year", Time(2026, 1, 1, 0, 0, 0), u"[2026/01/01 00:00:00]"},
      {"a clock out of range is cut to the line", Time(65535, 255, 255, 255, 255, 255), u"[65535/255/255 255:25"},
  };
  for (const Case& c : cases) {
    // Four extra characters behind the allowed room hold the 0xAAAA pattern, so a write past
    // kTimeStampChars changes one of them. The out-of-range time would need 27 characters in full
    // and is cut to 21, the length of a normal stamp.
    CHAR16 buffer[gui::kTimeStampChars + 4];
    for (auto& ch : buffer) ch = 0xAAAA;
    UINTN n = gui::FormatTimeStampLine(c.time, buffer);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), n), c.line) << c.what;
    for (size_t i = gui::kTimeStampChars; i < sizeof buffer / sizeof buffer[0]; ++i)
      EXPECT_EQ(buffer[i], 0xAAAA) << c.what << ": nothing past the line's room";
  }
}

TEST(EventLog, AStoredLogIsParsedWithinItsSize) {
  // The explicit length keeps the embedded NULs, where a plain literal would stop at the first: 21
  // + 1 for the stamp and 10 + 1 for the change make 33.
  Bytes normal = Utf16(std::u16string(u"[2019/11/13 10:05:07]\0A [x]->[y]\0", 33));
  Bytes noFinal = Utf16(u"one");
  Bytes odd = Utf16(std::u16string(u"ab\0", 3));
  // Three characters give 6 bytes and this one makes 7, leaving half a character after the last
  // NUL.
  odd.push_back('c');
  Bytes blank = Utf16(std::u16string(u"\0\0", 2));
  struct Case {
    const char* what;
    Bytes data;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"lines each with its NUL", normal, {u"[2019/11/13 10:05:07]", u"A [x]->[y]"}},
      {"no final NUL: the last line ends at the size", noFinal, {u"one"}},
      {"an odd byte count: the last byte is no character", odd, {u"ab"}},
      {"empty lines stay lines", blank, {u"", u""}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    // A copy of exactly the size: a read past it shows under the sanitizer.
    std::vector<uint8_t> exact(c.data.begin(), c.data.end());
    std::vector<std::u16string> got;
    UINT32 n = gui::ParseEventLog(exact.empty() ? nullptr : exact.data(), exact.size(), &Collect, &got);
    EXPECT_EQ(got, c.lines) << c.what;
    EXPECT_EQ(n, c.lines.size()) << c.what;
  }
}

class EventLogStore : public fwtest::MachineTest {
 protected:
  const emu::Variable* Stored() { return m->nvram().Find(u"BiosEventLog", kBoardSetupVariableGuid); }
};

TEST_F(EventLogStore, TheBatchReplacesTheStoredLogAndReadsBackLineByLine) {
  ASSERT_EQ(gui::WritePendingEventLog(), EFI_NOT_READY) << "no batch: nothing written";
  EXPECT_EQ(Stored(), nullptr);
  // An earlier run's log, and two reviews of this run: only the last
  // review's batch is written.
  Bytes earlier = Utf16(std::u16string(u"[2018/01/01 00:00:00]\0Old [a]->[b]\0", 35));
  m->nvram().Set(u"BiosEventLog", &kBoardSetupVariableGuid, gui::kEventLogAttributes, earlier.size(), earlier.data());
  EFI_TIME first = Time(2026, 12, 28, 4, 50, 0);
  ASSERT_EQ(gui::BeginPendingEventLog(&first), EFI_SUCCESS);
  ASSERT_EQ(gui::AppendPendingEventLine(u"Review one [x]->[y]"), EFI_SUCCESS);
  EFI_TIME second = Time(2026, 12, 28, 4, 51, 30);
  // Beginning again without a write drops the first batch, so "Review one" must not appear in the
  // stored bytes.
  ASSERT_EQ(gui::BeginPendingEventLog(&second), EFI_SUCCESS);
  ASSERT_EQ(gui::AppendPendingEventLine(u"SATA Hot Plug [Disabled]->[Enabled]"), EFI_SUCCESS);
  ASSERT_EQ(gui::AppendPendingEventLine(u"Serial Port [Enabled]->[Disabled]"), EFI_SUCCESS);
  ASSERT_EQ(gui::WritePendingEventLog(), EFI_SUCCESS);
  EXPECT_EQ(gui::PendingEventLog(nullptr), nullptr) << "written and dropped";

  const emu::Variable* v = Stored();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->attributes, gui::kEventLogAttributes);
  // 22 + 36 + 34 characters, each line counted with its NUL, make 92.
  Bytes expected = Utf16(std::u16string(
      u"[2026/12/28 04:51:30]\0SATA Hot Plug [Disabled]->[Enabled]\0Serial Port [Enabled]->[Disabled]\0", 92));
  EXPECT_EQ(v->data, expected);

  gui::EventLogLines lines = gui::ReadEventLogLines();
  ASSERT_EQ(lines.Count, 3u);
  EXPECT_EQ(enginetest::Text(lines.Lines[0]), u"[2026/12/28 04:51:30]");
  EXPECT_EQ(enginetest::Text(lines.Lines[2]), u"Serial Port [Enabled]->[Disabled]");
  gui::FreeEventLogLines(&lines);
  EXPECT_EQ(lines.Lines, nullptr);

  // Absent or empty: no lines.
  m->nvram().Set(u"BiosEventLog", &kBoardSetupVariableGuid, gui::kEventLogAttributes, 0, nullptr);
  lines = gui::ReadEventLogLines();
  EXPECT_EQ(lines.Count, 0u);
  gui::FreeEventLogLines(&lines);
}

}  // namespace
