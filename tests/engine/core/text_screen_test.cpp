// The text screen: drawing into the buffer (attributes, colour sequences,
// double-width glyphs, wrapping, alignment, boxes and fills and their
// guards), and the flush to the console: only what changed is sent, and
// the console's bottom-right cell is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/text_screen.h"
#include "engine/core/util_pool.h"
#include "support/engine_support.h"
#include "support/fake_text_output.h"

namespace {

using enginetest::FakeTextOutput;
using enginetest::PoolInterposer;
using enginetest::PoolWatch;
using enginetest::U8;

constexpr char16_t kWide = u'\u4E2D';  // a CJK ideograph: a double-width glyph

class TextScreen : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    console.Install(m.st());
    engine::gScreenColumns = 80;
    engine::gScreenRows = 25;
    engine::gDirtyFirstRow = engine::gDirtyLastRow = engine::kNoDirtyRow;
    ASSERT_EQ(engine::AllocateTextScreens(), EFI_SUCCESS);
    engine::IsWideGlyph(u'a');  // the glyph-width table is made once, here
  }
  void TearDown() override {
    engine::FreeTextScreens();
    MachineTest::TearDown();
  }
  static engine::TextScreenBuffer& Buffer() { return *engine::TextScreen(); }
  static UINTN Cell(UINTN column, UINTN row) { return row * engine::gScreenColumns + column; }
  static std::u16string BufferText(UINTN column, UINTN row, UINTN count) {
    return std::u16string(Buffer().Cells + Cell(column, row), Buffer().Cells + Cell(column, row) + count);
  }
  static void Flush(UINTN first, UINTN last) {
    engine::MarkRowsDirty(first, last);
    engine::FlushTextScreen();
  }
  // Draws, flushes everything and forgets the traffic so far.
  void Settle() {
    Flush(0, engine::gScreenRows - 1);
    console.ResetCounters();
  }
  FakeTextOutput console;
};

TEST_F(TextScreen, DrawingRunsOnAcrossRowsAndStopsAtTheScreensEnd) {
  engine::DrawStringAt(79, 0, u"AB", 0x1F);
  EXPECT_EQ(Buffer().Cells[Cell(79, 0)], u'A');
  EXPECT_EQ(Buffer().Cells[Cell(0, 1)], u'B') << "a text longer than the row goes on at the next row";
  EXPECT_EQ(Buffer().Attributes[Cell(0, 1)], 0x1F);

  // A long text on the last row stops at the last cell of the screen: the
  // spare row below the screen is not written.
  std::u16string longText(200, u'x');
  engine::DrawStringAt(70, 24, longText.c_str(), 0x2F);
  UINTN last = 80 * 25;
  EXPECT_EQ(Buffer().Cells[last - 1], u'x');
  for (UINTN i = last; i < engine::kTextScreenBufferCells; ++i) {
    ASSERT_EQ(Buffer().Cells[i], u' ') << "cell " << i;
    ASSERT_EQ(Buffer().Attributes[i], 0x07) << "cell " << i;
  }

  // Rows and columns off the screen draw nothing.
  engine::TextScreenBuffer before = Buffer();
  engine::DrawStringAt(0, 25, u"row 25", 0x1F);
  engine::DrawStringAt(80, 3, u"column 80", 0x1F);
  engine::DrawStringAt(0, 3, u"", 0x1F);
  engine::DrawStringAt(0, 3, nullptr, 0x1F);
  EXPECT_EQ(std::memcmp(&before, &Buffer(), sizeof before), 0);
}

TEST_F(TextScreen, AttributesAndColourSequences) {
  engine::DrawStringAt(0, 2, u"x\x1b[1;37;44my", 0x07);
  EXPECT_EQ(BufferText(0, 2, 2), u"xy") << "the sequence takes no cell";
  EXPECT_EQ(Buffer().Attributes[Cell(0, 2)], 0x07);
  EXPECT_EQ(Buffer().Attributes[Cell(1, 2)], 0x1F);

  struct {
    const char16_t* text;
    uint8_t attribute;
    uint8_t expected;  // of the character after the sequence
  } cases[] = {
      {u"\x1b[0;31;40mz", 0x1F, 0x04},  // dim red on black
      {u"\x1b[1;32;47mz", 0x00, 0x7A},  // bright green on grey, from attribute 0
      {u"\x1b[;;41mz", 0x1E, 0x4E},     // only the background
      {u"\x1b[1;;mz", 0x01, 0x09},      // only the bright bit
      {u"\x1b[1;99;49mz", 0x7F, 0x08},  // unknown codes give black (bright black)
      {u"\x1b[mz", 0x2E, 0x2E},         // an empty sequence changes nothing
  };
  for (auto& c : cases) {
    engine::ClearTextScreenBuffer();
    engine::DrawStringAt(0, 0, c.text, c.attribute);
    EXPECT_EQ(Buffer().Cells[0], u'z') << U8(c.text);
    EXPECT_EQ(Buffer().Attributes[0], c.expected) << U8(c.text);
  }

  // Each sequence starts again from the call's attribute: no accumulation.
  engine::ClearTextScreenBuffer();
  engine::DrawStringAt(0, 0, u"\x1b[1;;ma\x1b[;;44mb", 0x02);
  EXPECT_EQ(Buffer().Attributes[0], 0x0A);
  EXPECT_EQ(Buffer().Attributes[1], 0x12);

  // Attribute 0 keeps the cells' own attributes; a broken sequence is text.
  engine::ClearTextScreenBuffer();
  Buffer().Attributes[0] = 0x5E;
  engine::DrawStringAt(0, 0, u"q\x1b[12", 0);
  EXPECT_EQ(Buffer().Attributes[0], 0x5E);
  EXPECT_EQ(BufferText(0, 0, 5), u"q\x1b[12");

  // The UEFI narrow and wide markers take no cell.
  engine::ClearTextScreenBuffer();
  engine::DrawStringAt(0, 0,
                       u"\xFFF1"
                       u"a\xFFF0"
                       u"b",
                       0x07);
  EXPECT_EQ(BufferText(0, 0, 3), u"ab ");
}

TEST_F(TextScreen, DoubleWidthGlyphsTakeTwoCellsAndAreSentOnce) {
  const char16_t text[] = {kWide, u'x', 0};
  engine::DrawStringAt(5, 0, text, 0x1F);
  EXPECT_TRUE(engine::IsWideGlyph(kWide));
  EXPECT_FALSE(engine::IsWideGlyph(u'x'));
  EXPECT_EQ(Buffer().Cells[Cell(5, 0)], kWide);
  EXPECT_EQ(Buffer().Cells[Cell(6, 0)], u' ') << "the right half is not written";
  EXPECT_EQ(Buffer().Attributes[Cell(6, 0)], 0x1F) << "but takes the attribute";
  EXPECT_EQ(Buffer().Cells[Cell(7, 0)], u'x');

  Flush(0, 0);
  EXPECT_EQ(console.CharAt(5, 0), kWide);
  EXPECT_EQ(console.CharAt(7, 0), u'x');
  size_t wideSent = 0;
  for (auto& t : console.texts) wideSent += std::count(t.begin(), t.end(), kWide);
  EXPECT_EQ(wideSent, 1u);
  EXPECT_FALSE(console.scrolled);
}

TEST_F(TextScreen, FlushSendsOnlyTheChangedRunsOfChangedRows) {
  std::u16string row(80, u'-');
  for (UINTN r = 0; r < 25; ++r) engine::DrawStringAt(0, r, row.c_str(), 0x1F);
  Flush(0, 24);
  EXPECT_EQ(console.Row(3), std::u16string(80, u'-'));
  EXPECT_EQ(console.Row(24), std::u16string(79, u'-')) << "the bottom-right cell is never written";
  EXPECT_FALSE(console.scrolled);
  EXPECT_EQ(engine::gDirtyFirstRow, engine::kNoDirtyRow);
  EXPECT_EQ(engine::gDirtyLastRow, engine::kNoDirtyRow);

  // Nothing changed: unchanged rows cost no console call at all.
  console.ResetCounters();
  Flush(0, 24);
  EXPECT_EQ(console.outputCalls, 0);
  EXPECT_EQ(console.setCursorCalls, 0);

  // One character in the middle of an unchanged 80-cell row: the head and
  // the tail (more than 10 cells each) are not resent.
  Buffer().Cells[Cell(40, 7)] = u'X';
  Flush(0, 24);
  ASSERT_EQ(console.texts, std::vector<std::u16string>{u"X"});
  EXPECT_EQ(console.CharAt(40, 7), u'X');

  // A change near the row's start: the short head goes with it, the long
  // tail does not.
  console.ResetCounters();
  Buffer().Cells[Cell(3, 8)] = u'Y';
  Flush(8, 8);
  EXPECT_EQ(console.texts, std::vector<std::u16string>{u"---Y"});

  // Two changes far apart in one run: sent from the first to the last.
  console.ResetCounters();
  Buffer().Cells[Cell(30, 9)] = u'a';
  Buffer().Cells[Cell(35, 9)] = u'b';
  Flush(9, 9);
  EXPECT_EQ(console.texts, std::vector<std::u16string>{u"a----b"});

  // A changed attribute sends the whole run of that attribute.
  console.ResetCounters();
  engine::DrawStringAt(10, 10, u"abc", 0x4F);
  Flush(10, 10);
  // The short run before it goes whole too; the long unchanged one after
  // it is skipped.
  EXPECT_EQ(console.texts, (std::vector<std::u16string>{u"----------", u"abc"}));
  EXPECT_EQ(console.AttrAt(11, 10), 0x4F);
  EXPECT_EQ(console.AttrAt(9, 10), 0x1F);
  EXPECT_EQ(console.AttrAt(13, 10), 0x1F);
  EXPECT_EQ(console.setAttributeCalls, 2) << "SetAttribute only when the attribute changes";
  EXPECT_EQ(console.setCursorCalls, 1) << "the runs continue where the last ended";
  EXPECT_EQ(console.Row(10), u"----------abc-------------------------------------------------------------------");
}

TEST_F(TextScreen, TheBottomRightCellIsNeverWrittenAlsoByTheFallback) {
  std::u16string row(80, u'Z');
  engine::DrawStringAt(0, 24, row.c_str(), 0x2F);
  Flush(24, 24);
  EXPECT_EQ(console.Row(24), std::u16string(79, u'Z'));
  EXPECT_FALSE(console.scrolled);

  // Without memory for its line buffer the flush writes cell by cell.
  engine::DrawStringAt(0, 23, row.c_str(), 0x3F);
  engine::DrawStringAt(0, 24, std::u16string(80, u'W').c_str(), 0x3F);
  {
    PoolInterposer failing(m.bs());
    failing.allowedAllocations = 0;
    console.ResetCounters();
    Flush(23, 24);
    EXPECT_GT(failing.failedAllocations, 0);
  }
  EXPECT_EQ(console.Row(23), std::u16string(80, u'Z'));
  EXPECT_EQ(console.Row(24), std::u16string(79, u'W'));
  EXPECT_FALSE(console.scrolled);
  EXPECT_EQ(console.outputCharacters, 159u);
  EXPECT_EQ(engine::gDirtyFirstRow, 23u) << "the fallback keeps the dirty range";

  // The fallback skips the right halves of double-width glyphs too.
  engine::ClearTextScreenBuffer();
  const char16_t text[] = {u'a', kWide, u'b', 0};
  engine::DrawStringAt(0, 0, text, 0x07);
  console.ResetCounters();
  engine::FlushTextRowsByCell(0, 0);
  EXPECT_EQ(console.CharAt(1, 0), kWide);
  EXPECT_EQ(console.CharAt(3, 0), u'b');
}

TEST_F(TextScreen, FlushNeedsAConsoleAndADirtyRange) {
  engine::DrawStringAt(0, 0, u"hello", 0x07);
  engine::FlushTextScreen();
  EXPECT_EQ(console.outputCalls, 0) << "no dirty rows";

  m.st()->ConOut = nullptr;
  engine::MarkRowsDirty(0, 0);
  engine::FlushTextScreen();
  EXPECT_EQ(engine::gDirtyFirstRow, 0u) << "without a console the range is kept";
  console.Install(m.st());

  // A first row past the screen: nothing.
  engine::gDirtyFirstRow = 30;
  engine::gDirtyLastRow = 0;
  engine::FlushTextScreen();
  EXPECT_EQ(console.outputCalls, 0);
  // Reversed bounds, and a last row past the screen.
  engine::gDirtyFirstRow = 5;
  engine::gDirtyLastRow = 0;
  engine::FlushTextScreen();
  EXPECT_EQ(console.Row(0), u"hello");
  engine::DrawStringAt(0, 24, u"bottom", 0x07);
  engine::gDirtyFirstRow = 24;
  engine::gDirtyLastRow = 40;
  engine::FlushTextScreen();
  EXPECT_EQ(console.Row(24), u"bottom");
  EXPECT_FALSE(console.scrolled);
}

TEST_F(TextScreen, SaveAndRestoreRepaintTheWholeScreen) {
  PoolWatch watch(*m);
  engine::DrawStringAt(0, 0, u"saved", 0x1F);
  Settle();
  engine::TextScreenBuffer* saved = engine::SaveTextScreen();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Signature, engine::kTextScreenSaved);

  engine::DrawFilledBox(0, 0, 30, 5, 0x4F, TRUE, FALSE);
  Settle();
  engine::RestoreTextScreen(saved);
  EXPECT_EQ(console.Row(0), u"saved");
  EXPECT_EQ(console.AttrAt(0, 0), 0x1F);
  EXPECT_EQ(console.Row(1), u"");
  EXPECT_EQ(Buffer().Signature, engine::kTextScreenLive);
  EXPECT_EQ(watch.Leaked(), 0u) << "the copy is freed";

  // A record that is not a saved copy is ignored and not freed.
  auto* live = static_cast<engine::TextScreenBuffer*>(engine::EngineAllocatePool(sizeof(engine::TextScreenBuffer)));
  ASSERT_NE(live, nullptr);
  *live = Buffer();
  live->Cells[0] = u'!';
  console.ResetCounters();
  engine::RestoreTextScreen(live);
  EXPECT_EQ(console.outputCalls, 0);
  EXPECT_EQ(Buffer().Cells[0], u's');
  EXPECT_TRUE(m->pool().IsLive(live));
  engine::FreePoolAndNull(&live);
  engine::RestoreTextScreen(nullptr);
}

TEST_F(TextScreen, ClearingTheScreen) {
  engine::DrawStringAt(0, 0, u"text", 0x1F);
  engine::ClearTextScreen();
  EXPECT_EQ(console.clearCalls, 1);
  EXPECT_FALSE(console.cursorVisible);
  EXPECT_EQ(BufferText(0, 0, 4), u"    ");
  EXPECT_EQ(Buffer().Attributes[0], 0x07);
  EXPECT_EQ(engine::gDirtyFirstRow, 0u);
  EXPECT_EQ(engine::gDirtyLastRow, 24u);

  // Without a console only the buffer is cleared.
  m.st()->ConOut = nullptr;
  engine::ClearTextScreen();
  console.Install(m.st());
  EXPECT_EQ(console.clearCalls, 1);
}

TEST_F(TextScreen, WordWrapping) {
  struct {
    const char16_t* text;
    UINTN width;
    std::u16string expected;
    UINT16 lines;
  } cases[] = {
      {u"aaaa bbbb cccc", 9, u"aaaa\nbbbb cccc\n", 2},  // the last blank strictly inside the part that fits
      {u"abcdefghij", 4, u"abcd\nefgh\nij\n", 3},       // a word too long is split
      {u"short", 80, u"short\n", 1},
      {u"", 10, u"", 0},
      {u"one\r\ntwo\rthree\nfour", 20, u"one\ntwo\nthree\nfour\n", 4},
      {u"a\n\nb", 5, u"a\n\nb\n", 3},  // an empty line stays
      {u"end\r\n", 5, u"end\n", 1},    // a break at the end starts no line
      {u"ab", 0, u"a\nb\n", 2},        // width 0: still one character a line
      {u"\x1b[0;31;40mred text here", 20, u"\x1b[0;31;40mred text\n\x1b[0;31;40mhere\n", 2},
  };
  for (auto& c : cases) {
    UINT16 lines = 99;
    CHAR16* wrapped = engine::WordWrapText(c.text, c.width, &lines);
    ASSERT_NE(wrapped, nullptr) << U8(c.text);
    EXPECT_EQ(std::u16string(wrapped), c.expected) << U8(c.text) << " / " << c.width;
    EXPECT_EQ(lines, c.lines) << U8(c.text);
    engine::FreePoolAndNull(&wrapped);
  }
  // A double-width glyph wider than the width does not stop the wrap.
  const char16_t wide[] = {kWide, kWide, 0};
  CHAR16* wrapped = engine::WordWrapText(wide, 1, nullptr);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(std::u16string(wrapped), (std::u16string{kWide, u'\n', kWide, u'\n'}));
  engine::FreePoolAndNull(&wrapped);

  EXPECT_EQ(engine::WordWrapText(nullptr, 5, nullptr), nullptr);
  PoolInterposer failing(m.bs());
  failing.allowedAllocations = 0;
  EXPECT_EQ(engine::WordWrapText(u"abc", 5, nullptr), nullptr);
}

TEST_F(TextScreen, WrappedAndAlignedDrawing) {
  engine::DrawWrappedText(2, 3, 9, 10, u"aaaa bbbb cccc dddd", 0x1E);
  EXPECT_EQ(BufferText(2, 3, 9), u"aaaa     ");
  EXPECT_EQ(BufferText(2, 4, 9), u"bbbb     ");
  EXPECT_EQ(BufferText(2, 5, 9), u"cccc dddd");
  EXPECT_EQ(Buffer().Attributes[Cell(2, 4)], 0x1E);

  engine::ClearTextScreenBuffer();
  engine::DrawWrappedText(0, 0, 4, 2, u"abcdefghijkl", 0x07);
  EXPECT_EQ(BufferText(0, 2, 4), u"    ") << "at most the given number of lines";

  struct {
    UINTN left, right, alignment;
    const char16_t* text;
    UINTN column;  // where the text starts
    std::u16string drawn;
  } cases[] = {
      {10, 20, engine::kAlignCentre, u"abcd", 13, u"abcd"},
      {10, 20, engine::kAlignLeft, u"abcd", 10, u"abcd"},
      {10, 20, engine::kAlignRight, u"abcd", 16, u"abcd"},
      {10, 14, engine::kAlignCentre, u"abcdef", 10, u"abcd"},   // too wide: cut at the span
      {10, 13, engine::kAlignRight, u"abcdef", 10, u"abcdef"},  // wider than right - left: from left
  };
  for (auto& c : cases) {
    engine::ClearTextScreenBuffer();
    engine::DrawAlignedString(c.left, c.right, 0, c.alignment, c.text, 0x07);
    EXPECT_EQ(BufferText(c.column, 0, c.drawn.size()), c.drawn) << U8(c.text) << " alignment " << c.alignment;
    EXPECT_EQ(Buffer().Cells[Cell(c.column + c.drawn.size(), 0)], u' ') << U8(c.text);
    if (c.column > 0) {
      EXPECT_EQ(Buffer().Cells[Cell(c.column - 1, 0)], u' ') << U8(c.text);
    }
  }
  EXPECT_EQ(engine::CountCharsInWidth(u"abcdef", 4), 4u);
  const char16_t mixed[] = {u'a', kWide, u'b', 0};
  EXPECT_EQ(engine::CountCharsInWidth(mixed, 2), 1u);
  EXPECT_EQ(engine::CountCharsInWidth(mixed, 3), 2u);
}

TEST_F(TextScreen, BoxesAndFillsStayInsideTheScreen) {
  engine::FillScreenArea(0, 0, 4, 3, 0x30);
  engine::DrawBox(0, 0, 4, 3);
  EXPECT_EQ(BufferText(0, 0, 4), u"\u250C\u2500\u2500\u2510");
  EXPECT_EQ(BufferText(0, 1, 4), u"\u2502  \u2502");
  EXPECT_EQ(BufferText(0, 2, 4), u"\u2514\u2500\u2500\u2518");
  EXPECT_EQ(Buffer().Attributes[Cell(0, 0)], 0x30) << "the frame takes the cells' attributes";

  engine::TextScreenBuffer before = Buffer();
  engine::DrawBox(10, 10, 1, 5);  // a width below 2
  engine::DrawBox(10, 10, 0, 5);
  engine::DrawBox(10, 10, 5, 0);               // no height
  engine::FillScreenArea(79, 0, 5, 5, 0x40);   // the last column
  engine::FillScreenArea(200, 0, 5, 5, 0x40);  // past the right edge: no negative width
  engine::FillScreenArea(0, 24, 5, 5, 0x40);   // the last row
  engine::FillScreenArea(0, 40, 5, 5, 0x40);
  EXPECT_EQ(std::memcmp(&before, &Buffer(), sizeof before), 0);

  // A fill of the whole screen leaves the last row and the last column.
  engine::FillScreenArea(0, 0, 80, 25, 0x50);
  EXPECT_EQ(Buffer().Attributes[Cell(78, 23)], 0x50);
  EXPECT_EQ(Buffer().Attributes[Cell(79, 23)], 0x07);
  EXPECT_EQ(Buffer().Attributes[Cell(0, 24)], 0x07);

  // A filled box with frame and shadow.
  engine::ClearTextScreenBuffer();
  engine::DrawFilledBox(5, 5, 6, 4, 0x1F, TRUE, TRUE);
  EXPECT_EQ(Buffer().Cells[Cell(5, 5)], u'\u250C');
  EXPECT_EQ(Buffer().Attributes[Cell(6, 6)], 0x1F);
  EXPECT_EQ(Buffer().Attributes[Cell(12, 9)], 0x00) << "the shadow";
  EXPECT_EQ(Buffer().Attributes[Cell(11, 5)], 0x07);

  // A fill that covers the right half of a double-width glyph on screen
  // makes the flush rewrite the glyph's cell.
  engine::ClearTextScreenBuffer();
  const char16_t wide[] = {kWide, 0};
  engine::DrawStringAt(9, 15, wide, 0x07);
  Settle();
  engine::FillScreenArea(10, 15, 3, 1, 0x07);
  EXPECT_EQ(Buffer().Cells[Cell(9, 15)], u' ');
  Flush(15, 15);
  EXPECT_EQ(console.CharAt(9, 15), u' ');

  engine::PutCharAtCell(u'*', Cell(3, 3));
  EXPECT_EQ(Buffer().Cells[Cell(3, 3)], u'*');
  EXPECT_EQ(Buffer().Attributes[Cell(3, 3)], 0x0F);
  engine::PutCharAtCell(u'*', 80 * 25);  // past the screen: nothing
  EXPECT_EQ(Buffer().Cells[80 * 25], u' ');
}

TEST_F(TextScreen, ConsoleModeMatchingTheScreen) {
  FakeTextOutput modes({{80, 25}, {80, 50}, {100, 31}});
  modes.Install(m.st());
  engine::gScreenColumns = 100;
  engine::gScreenRows = 31;
  EXPECT_EQ(engine::SetConsoleModeToScreen(), EFI_SUCCESS);
  EXPECT_EQ(modes.columns(), 100u);
  EXPECT_EQ(modes.resetCalls, 1);
  EXPECT_EQ(engine::gScreenColumns, 100u);

  // No mode of that size: 80 x 24 and mode 0.
  engine::gScreenColumns = 90;
  engine::gScreenRows = 30;
  EXPECT_EQ(engine::SetConsoleModeToScreen(), EFI_SUCCESS);
  EXPECT_EQ(engine::gScreenColumns, 80u);
  EXPECT_EQ(engine::gScreenRows, 24u);
  EXPECT_EQ(modes.columns(), 80u);
  EXPECT_EQ(modes.rows(), 25u);

  // The matching mode fails: the same fallback.
  modes.failingModes = {2};
  engine::gScreenColumns = 100;
  engine::gScreenRows = 31;
  EXPECT_EQ(engine::SetConsoleModeToScreen(), EFI_SUCCESS);
  EXPECT_EQ(engine::gScreenColumns, 80u);

  m.st()->ConOut = nullptr;
  EXPECT_EQ(engine::SetConsoleModeToScreen(), EFI_NOT_READY);
  console.Install(m.st());
}

TEST_F(TextScreen, NothingIsDrawnWithoutBuffers) {
  engine::FreeTextScreens();
  EXPECT_EQ(engine::TextScreen(), nullptr);
  engine::DrawStringAt(0, 0, u"x", 0x07);
  engine::FillScreenArea(0, 0, 5, 5, 0x07);
  engine::DrawBox(0, 0, 5, 5);
  engine::MarkRowsDirty(0, 5);
  engine::FlushTextScreen();
  EXPECT_EQ(engine::SaveTextScreen(), nullptr);
  EXPECT_EQ(console.outputCalls, 0);

  PoolInterposer failing(m.bs());
  failing.allowedAllocations = 1;
  PoolWatch watch(*m);
  EXPECT_EQ(engine::AllocateTextScreens(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(watch.Leaked(), 0u);
  EXPECT_EQ(engine::TextScreen(), nullptr);
}

}  // namespace
