// The text console: the grid, the last cell's scroll, attributes and
// their pixels, modes, traffic counters and console control.
#include "console_fixture.h"
#include "platform/emu/console/console_font.h"

namespace {

class TextConsoleTest : public fwtest::ConsoleTest {
 protected:
  void SetUp() override {
    Install();
    out = c->TextOut();
  }
  EFI_STATUS Print(const char16_t* s) { return out->OutputString(out, const_cast<CHAR16*>(s)); }
  std::u16string Row(int r) {
    std::u16string s = c->RowText(r);
    return s.substr(0, s.find_last_not_of(u' ') + 1);
  }
  // The text area's top-left pixel for an 80 x 25 grid on 1024 x 768.
  static constexpr uint32_t kLeft = (1024 - 80 * 8) / 2, kTop = (768 - 25 * 19) / 2;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = nullptr;
};

TEST_F(TextConsoleTest, WritingTheBottomRightCellScrollsTheScreen) {
  ASSERT_EQ(Print(u"top line\r\n"), EFI_SUCCESS);
  ASSERT_EQ(out->SetCursorPosition(out, 78, 24), EFI_SUCCESS);
  ASSERT_EQ(Print(u"Y"), EFI_SUCCESS);  // the last-but-one cell: no scroll
  EXPECT_EQ(c->stats().scrolls, 0u);
  EXPECT_EQ(out->Mode->CursorColumn, 79);
  EXPECT_EQ(out->Mode->CursorRow, 24);
  ASSERT_EQ(Print(u"Z"), EFI_SUCCESS);  // the last cell: the grid moves up one row
  EXPECT_EQ(c->stats().scrolls, 1u);
  EXPECT_EQ(Row(23), std::u16string(78, u' ') + u"YZ");
  EXPECT_EQ(Row(24), u"");
  EXPECT_EQ(Row(0), u"");  // "top line" went off the top
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 24);
  // A line feed on the last row scrolls too; a carriage return does not.
  ASSERT_EQ(Print(u"abc\r"), EFI_SUCCESS);
  EXPECT_EQ(c->stats().scrolls, 1u);
  ASSERT_EQ(Print(u"\n"), EFI_SUCCESS);
  EXPECT_EQ(c->stats().scrolls, 2u);
  EXPECT_EQ(Row(23), u"abc");
}

TEST_F(TextConsoleTest, ControlCharactersMoveTheCursor) {
  ASSERT_EQ(Print(u"abcd\b\bX\r\nnext"), EFI_SUCCESS);
  EXPECT_EQ(Row(0), u"abXd");
  EXPECT_EQ(Row(1), u"next");
  EXPECT_EQ(out->Mode->CursorColumn, 4);
  // A string that runs past the end of a row continues on the next.
  ASSERT_EQ(out->SetCursorPosition(out, 79, 5), EFI_SUCCESS);
  ASSERT_EQ(Print(u"AB"), EFI_SUCCESS);
  EXPECT_EQ(c->CellCharacter(79, 5), u'A');
  EXPECT_EQ(c->CellCharacter(0, 6), u'B');
  // Backspace stops at the first column; the narrow/wide markers take no cell.
  ASSERT_EQ(out->SetCursorPosition(out, 0, 7), EFI_SUCCESS);
  ASSERT_EQ(Print(u"\b\xFFF1Q\xFFF0R"), EFI_SUCCESS);
  EXPECT_EQ(Row(7), u"QR");
}

TEST_F(TextConsoleTest, AttributesColourTheCellsPixels) {
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Print(u"\x2588H"), EFI_SUCCESS);  // a full block, then H
  EXPECT_EQ(c->CellAttribute(0, 0), EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  emu::Framebuffer& fb = c->framebuffer();
  // The full block covers its whole cell in the foreground colour.
  EXPECT_EQ(fb.Pixel(kLeft, kTop), 0xFFFF00u);
  EXPECT_EQ(fb.Pixel(kLeft + 7, kTop + 18), 0xFFFF00u);
  // H: background at the cell's corner, foreground somewhere in the glyph,
  // both exactly as the font has them.
  const emu::ConsoleGlyph* h = emu::FindConsoleGlyph(u'H');
  ASSERT_NE(h, nullptr);
  int lit = 0;
  for (int r = 0; r < emu::kCellHeight; ++r)
    for (int x = 0; x < emu::kCellWidth; ++x) {
      bool on = h->rows[r] & (0x80 >> x);
      uint32_t p = fb.Pixel(kLeft + 8 + uint32_t(x), kTop + uint32_t(r));
      EXPECT_EQ(p, on ? 0xFFFF00u : 0x000098u) << x << "," << r;
      lit += on;
    }
  EXPECT_GT(lit, 10);
  // Outside the text area the screen stays black; attributes above 0x7F
  // are refused.
  EXPECT_EQ(fb.Pixel(kLeft - 1, kTop), 0u);
  EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(out->Mode->Attribute, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  // ClearScreen fills the whole screen with the background.
  ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
  EXPECT_EQ(fb.Pixel(0, 0), 0x000098u);
  EXPECT_EQ(fb.Pixel(1023, 767), 0x000098u);
  EXPECT_EQ(Row(0), u"");
}

TEST_F(TextConsoleTest, ModesFollowTheScreenSize) {
  UINTN cols = 0, rows = 0;
  EXPECT_EQ(out->Mode->MaxMode, 3);
  ASSERT_EQ(out->QueryMode(out, 0, &cols, &rows), EFI_SUCCESS);
  EXPECT_EQ(cols * 100 + rows, 80u * 100 + 25);
  EXPECT_EQ(out->QueryMode(out, 1, &cols, &rows), EFI_UNSUPPORTED);  // 80 x 50 is not offered
  ASSERT_EQ(out->QueryMode(out, 2, &cols, &rows), EFI_SUCCESS);
  EXPECT_EQ(cols * 100 + rows, 100u * 100 + 31);
  EXPECT_EQ(out->QueryMode(out, 3, &cols, &rows), EFI_UNSUPPORTED);
  ASSERT_EQ(Print(u"old"), EFI_SUCCESS);
  ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 2);
  EXPECT_EQ(c->TextColumns(), 100);
  EXPECT_EQ(c->TextRows(), 31);
  EXPECT_EQ(Row(0), u"");  // a new mode starts cleared
  EXPECT_EQ(out->SetCursorPosition(out, 99, 30), EFI_SUCCESS);
  EXPECT_EQ(out->SetCursorPosition(out, 100, 30), EFI_UNSUPPORTED);
  // 100 x 31 needs 800 x 589 pixels: not on a 640 x 480 screen.
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = c->Gop();
  ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);
  EXPECT_EQ(out->QueryMode(out, 2, &cols, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 0), EFI_SUCCESS);
}

TEST_F(TextConsoleTest, OutputCallsAndCharactersAreCounted) {
  const emu::ConsoleStats before = c->stats();
  Print(u"one");
  Print(u"two\r\n");
  out->SetCursorPosition(out, 3, 3);
  out->SetAttribute(out, EFI_WHITE);
  out->ClearScreen(out);
  EXPECT_EQ(c->stats().outputStringCalls - before.outputStringCalls, 2u);
  EXPECT_EQ(c->stats().outputCharacters - before.outputCharacters, 8u);
  EXPECT_EQ(c->stats().setCursorPositionCalls - before.setCursorPositionCalls, 1u);
  EXPECT_EQ(c->stats().setAttributeCalls - before.setAttributeCalls, 1u);
  EXPECT_EQ(c->stats().clearScreenCalls - before.clearScreenCalls, 1u);
}

TEST_F(TextConsoleTest, CharactersWithoutAGlyphWarnAndTestStringRefusesThem) {
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16*>(u"Caf\u00E9 \u2554\u2550\u2557")), EFI_SUCCESS);
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16*>(u"\u4E2D")), EFI_UNSUPPORTED);
  EXPECT_EQ(Print(u"a\u4E2Db"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Row(0), u"a\u4E2Db");  // kept in the grid, drawn as a replacement
  EXPECT_EQ(out->OutputString(out, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TextConsoleTest, GraphicsModeKeepsTextOffTheScreenUntilTextModeReturns) {
  EFI_CONSOLE_CONTROL_PROTOCOL* cc = c->ConsoleControl();
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN gopExists = FALSE, locked = TRUE;
  ASSERT_EQ(cc->GetMode(cc, &mode, &gopExists, &locked), EFI_SUCCESS);
  EXPECT_EQ(mode, EfiConsoleControlScreenText);
  EXPECT_TRUE(gopExists);
  EXPECT_FALSE(locked);
  ASSERT_EQ(cc->SetMode(cc, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  EXPECT_TRUE(m->log().Contains("console-mode graphics"));
  out->EnableCursor(out, FALSE);
  Print(u"\x2588");
  emu::Framebuffer& fb = c->framebuffer();
  EXPECT_EQ(fb.Pixel(kLeft, kTop), 0u) << "text drawn in graphics mode";
  EXPECT_EQ(c->CellCharacter(0, 0), u'\x2588');
  ASSERT_EQ(cc->SetMode(cc, EfiConsoleControlScreenText), EFI_SUCCESS);
  EXPECT_EQ(fb.Pixel(kLeft, kTop), 0x989898u) << "text mode repaints the grid";
  EXPECT_EQ(cc->SetMode(cc, EfiConsoleControlScreenMaxValue), EFI_INVALID_PARAMETER);
  EXPECT_EQ(cc->GetMode(cc, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TextConsoleTest, LockStdInTakesThePasswordItWasLockedWith) {
  EFI_CONSOLE_CONTROL_PROTOCOL* cc = c->ConsoleControl();
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN locked = FALSE;
  ASSERT_EQ(cc->LockStdIn(cc, const_cast<CHAR16*>(u"TarnKyFlash")), EFI_SUCCESS);
  cc->GetMode(cc, &mode, nullptr, &locked);
  EXPECT_TRUE(locked);
  EXPECT_EQ(cc->LockStdIn(cc, const_cast<CHAR16*>(u"wrong")), EFI_ACCESS_DENIED);
  ASSERT_EQ(cc->LockStdIn(cc, const_cast<CHAR16*>(u"TarnKyFlash")), EFI_SUCCESS);
  cc->GetMode(cc, &mode, nullptr, &locked);
  EXPECT_FALSE(locked);
  EXPECT_EQ(cc->LockStdIn(cc, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(m->log().Contains("console-lock"));
  EXPECT_TRUE(m->log().Contains("console-unlock"));
}

TEST_F(TextConsoleTest, TheConsoleHandleServesInputAndOutputForTheSystemTable) {
  EXPECT_EQ(m.st()->ConOut, out);
  EXPECT_EQ(m.st()->StdErr, out);
  EXPECT_EQ(m.st()->ConIn, c->TextIn());
  EXPECT_EQ(m.st()->ConsoleInHandle, c->ConsoleHandle());
  EXPECT_EQ(m.st()->ConsoleOutHandle, c->ConsoleHandle());
  EFI_GUID guids[] = {kEfiSimpleTextOutputProtocolGuid, kEfiSimpleTextInputProtocolGuid,
                      kEfiSimpleTextInputExProtocolGuid, kKeyCodeInputProtocolGuid, kEfiConsoleControlProtocolGuid};
  for (EFI_GUID& g : guids) {
    void* iface = nullptr;
    EXPECT_EQ(m.bs()->HandleProtocol(m.st()->ConsoleInHandle, &g, &iface), EFI_SUCCESS);
  }
}

}  // namespace
