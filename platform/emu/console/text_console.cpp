// The text console: Simple Text Output on a grid of character cells,
// drawn on the display with the console font and mirrored to the host's
// terminal in headless runs; and console control, which decides whether
// the grid is drawn.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/emu/console/console_font.h"
#include "platform/emu/console/console_internal.h"
#include "platform/emu/device_path_text.h"

namespace emu {

// Lower-bound search, which relies on kConsoleGlyphs being sorted by ascending code; an entry out
// of order can hide glyphs from it. lo ends on the first entry whose code is not below c. That may
// be one past the table, so the bounds test comes before the final compare.
const ConsoleGlyph* FindConsoleGlyph(char16_t c) {
  size_t lo = 0, hi = kConsoleGlyphCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kConsoleGlyphs[mid].code < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < kConsoleGlyphCount && kConsoleGlyphs[lo].code == c ? &kConsoleGlyphs[lo] : nullptr;
}

// Bits 0, 1 and 2 of the index switch on the low, middle and high colour byte, and bit 3 picks the
// bright half: 6 gives 0x989800 and 14 gives 0xFFFF00. The mask wraps larger indexes instead of
// reading past the table.
uint32_t ConsoleColor(unsigned index) {
  static const uint32_t kColors[16] = {0x000000, 0x000098, 0x009800, 0x009898, 0x980000, 0x980098, 0x989800, 0x989898,
                                       0x505050, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  return kColors[index & 15];
}

namespace {

struct TextMode {
  int columns, rows;
  // A mode that is not offered keeps its row, so the modes after it keep their numbers; ModeFits
  // refuses it.
  bool offered;
};
// Mode 0 is 80 x 25 and mode 1 would be 80 x 50, which this console does
// not offer; mode 2 is 100 x 31 where the screen holds it.
constexpr TextMode kTextModes[] = {{80, 25, true}, {80, 50, false}, {100, 31, true}};
// Counts the refused mode as well, so MaxMode is 3 and callers must be ready for EFI_UNSUPPORTED
// from a number below it.
constexpr UINTN kTextModeCount = sizeof kTextModes / sizeof kTextModes[0];

// The two width markers take no cell: Put drops them, and neither the glyph checks nor the mirror
// sees them.
constexpr char16_t kNarrowMarker = 0xFFF0;
constexpr char16_t kWideMarker = 0xFFF1;
constexpr char16_t kReplacement = 0xFFFD;

// The firmware-style callbacks receive just the protocol pointer; this finds the console behind
// it. A null result becomes EFI_INVALID_PARAMETER in the callbacks below instead of a call through
// null.
TextConsole* Out(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) { return PartOf<TextConsole>(This); }

EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN) {
  TextConsole* t = Out(This);
  return t ? t->Reset() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* s) {
  TextConsole* t = Out(This);
  return t ? t->OutputString(s) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* s) {
  TextConsole* t = Out(This);
  return t ? t->TestString(s) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN mode, UINTN* columns, UINTN* rows) {
  TextConsole* t = Out(This);
  return t ? t->QueryMode(mode, columns, rows) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN mode) {
  TextConsole* t = Out(This);
  return t ? t->SetMode(mode) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN attribute) {
  TextConsole* t = Out(This);
  return t ? t->SetAttribute(attribute) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  TextConsole* t = Out(This);
  return t ? t->ClearScreen() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN column, UINTN row) {
  TextConsole* t = Out(This);
  return t ? t->SetCursorPosition(column, row) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN visible) {
  TextConsole* t = Out(This);
  return t ? t->EnableCursor(visible) : EFI_INVALID_PARAMETER;
}

// A space passes without a table lookup because DrawCell paints it as bare background.
bool Renderable(char16_t c) { return c == u' ' || FindConsoleGlyph(c) != nullptr; }

ConsoleControlDevice* Control(EFI_CONSOLE_CONTROL_PROTOCOL* This) { return PartOf<ConsoleControlDevice>(This); }
EFI_STATUS EFIAPI ControlGetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode,
                                 BOOLEAN* gop, BOOLEAN* locked) {
  ConsoleControlDevice* c = Control(This);
  return c ? c->GetMode(mode, gop, locked) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ControlSetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  ConsoleControlDevice* c = Control(This);
  return c ? c->SetMode(mode) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ControlLockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL* This, CHAR16* password) {
  ConsoleControlDevice* c = Control(This);
  return c ? c->LockStdIn(password) : EFI_INVALID_PARAMETER;
}

}  // namespace

// ---------------------------------------------------------------------------
// Console control

ConsoleControlDevice::ConsoleControlDevice(ConsoleSystem& owner) : owner_(owner) {
  // The protocol holds plain function pointers in its declared order, and part stores this
  // object's address, so the device must stay where it was built while the protocol is in use.
  control_.protocol = {ControlGetMode, ControlSetMode, ControlLockStdIn};
  control_.part = this;
}

EFI_STATUS ConsoleControlDevice::GetMode(EFI_CONSOLE_CONTROL_SCREEN_MODE* mode, BOOLEAN* gop, BOOLEAN* locked) {
  if (!mode) return EFI_INVALID_PARAMETER;
  *mode = mode_;
  // The last two results are optional; a null pointer skips them without failing the call.
  if (gop) *gop = TRUE;
  if (locked) *locked = locked_;
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleControlDevice::SetMode(EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  // The unsigned cast turns a negative value into a huge one, so one comparison rejects both ends
  // of the range.
  if (uint32_t(mode) >= uint32_t(EfiConsoleControlScreenMaxValue)) return EFI_INVALID_PARAMETER;
  // Asking for the current mode ends here, so repeated calls neither fill the log nor repaint over
  // what is on the screen.
  if (mode == mode_) return EFI_SUCCESS;
  mode_ = mode;
  owner_.machine().log().Write(std::string("console-mode ") +
                               (mode == EfiConsoleControlScreenText ? "text" : "graphics"));
  // Text written in graphics mode reached the cells but not the pixels, so the whole grid is drawn
  // from them now. mode_ is set first because DrawCell draws nothing unless the control reports
  // text mode.
  if (mode == EfiConsoleControlScreenText) owner_.text().Repaint();
  return EFI_SUCCESS;
}

// Standard input stays usable while locked: a lock that only a typed
// password lifts would leave the board without a keyboard after a flash
// that failed before its caller unlocked. The lock is recorded and logged.
EFI_STATUS ConsoleControlDevice::LockStdIn(const CHAR16* password) {
  if (!password) return EFI_INVALID_PARAMETER;
  std::u16string p;
  for (size_t i = 0; password[i]; ++i) {
    // Up to 64 characters are accepted. A 65th ends the call before the lock or the stored
    // password has changed.
    if (i >= 64) return EFI_INVALID_PARAMETER;
    p += password[i];
  }
  // The same call locks and unlocks: the first one stores its password, and the next must repeat
  // it exactly. An empty password also locks, and then an empty one unlocks.
  if (!locked_) {
    locked_ = true;
    password_ = p;
    owner_.machine().log().Write("console-lock");
    return EFI_SUCCESS;
  }
  if (p != password_) return EFI_ACCESS_DENIED;
  locked_ = false;
  password_.assign(password_.size(), u'\0');
  password_.clear();
  owner_.machine().log().Write("console-unlock");
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Text console

TextConsole::TextConsole(ConsoleSystem& owner, bool mirror) : owner_(owner), mirror_(mirror) {
  // Callers can read the mode, attribute and cursor straight from &mode_, so the methods must keep
  // that structure current rather than work on a private copy.
  out_.protocol = {OutReset,        OutString,      OutTestString,        OutQueryMode,    OutSetMode,
                   OutSetAttribute, OutClearScreen, OutSetCursorPosition, OutEnableCursor, &mode_};
  out_.part = this;
  mode_.MaxMode = INT32(kTextModeCount);
  mode_.Mode = 0;
  mode_.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mode_.CursorVisible = TRUE;
  // Resize fills the cells with mode_.Attribute, so it comes after the attribute is set. It draws
  // nothing, which keeps construction independent of the display.
  Resize(80, 25);
}

// Gates pixels, not text: in graphics mode the cells and cursor still change, and a later Repaint
// shows the result.
bool TextConsole::Drawing() const { return owner_.control().textMode(); }

bool TextConsole::ModeFits(UINTN mode) const {
  // The range test must stay first, as it protects the table access beside it.
  if (mode >= kTextModeCount || !kTextModes[mode].offered) return false;
  Framebuffer& fb = owner_.graphics().fb();
  return uint32_t(kTextModes[mode].columns * kCellWidth) <= fb.width() &&
         uint32_t(kTextModes[mode].rows * kCellHeight) <= fb.height();
}

void TextConsole::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // Cells lie row by row, so a cell's index is row * columns + column. Assigning drops the old
  // text, and with it any layout based on the previous width.
  cells_.assign(size_t(columns) * rows, Cell{u' ', uint8_t(mode_.Attribute)});
  mode_.CursorColumn = mode_.CursorRow = 0;
}

// Centres the grid. A 640-pixel grid on an 800-pixel screen starts at x = 80; a grid as large as
// the screen or larger starts at 0, since the unsigned subtraction would otherwise wrap.
void TextConsole::Origin(uint32_t* x, uint32_t* y) const {
  Framebuffer& fb = owner_.graphics().fb();
  uint32_t w = uint32_t(columns_ * kCellWidth), h = uint32_t(rows_ * kCellHeight);
  *x = fb.width() > w ? (fb.width() - w) / 2 : 0;
  *y = fb.height() > h ? (fb.height() - h) / 2 : 0;
}

void TextConsole::DrawCell(int column, int row) {
  if (!Drawing()) return;
  Framebuffer& fb = owner_.graphics().fb();
  uint32_t ox, oy;
  Origin(&ox, &oy);
  const Cell& c = cell(column, row);
  // The low four attribute bits choose the foreground and the next three the background: 0x1F is
  // colour 15 on colour 1.
  uint32_t fg = ConsoleColor(c.attr & 0x0F), bg = ConsoleColor((c.attr >> 4) & 0x07);
  const ConsoleGlyph* g = c.ch == u' ' ? nullptr : FindConsoleGlyph(c.ch);
  // A character without a glyph shows the replacement glyph. If the font lacks that too, g stays
  // null and the cell is painted as background.
  if (!g && c.ch != u' ') g = FindConsoleGlyph(kReplacement);
  uint32_t x0 = ox + uint32_t(column * kCellWidth), y0 = oy + uint32_t(row * kCellHeight);
  // The cursor is part of the cell's picture rather than an overlay, so moving or hiding it means
  // redrawing the cell it leaves.
  bool cursorHere = mode_.CursorVisible && column == mode_.CursorColumn && row == mode_.CursorRow;
  for (int r = 0; r < kCellHeight; ++r) {
    uint32_t y = y0 + uint32_t(r);
    // Clips a grid that is larger than the screen; without this the write would run past the
    // framebuffer.
    if (y >= fb.height()) break;
    uint8_t bits = g ? g->rows[r] : 0;
    if (cursorHere && r >= kCellHeight - 3 && r < kCellHeight - 1) bits = 0xFF;  // underline
    uint32_t* line = fb.pixels() + size_t(y) * fb.width();
    for (int i = 0; i < kCellWidth; ++i) {
      uint32_t x = x0 + uint32_t(i);
      if (x >= fb.width()) break;
      // Bit 7 is the leftmost pixel. Background pixels are written too, so a redraw wipes out the
      // former glyph and underline.
      line[x] = (bits & (0x80 >> i)) ? fg : bg;
    }
  }
}

void TextConsole::DrawCursor() {
  if (mode_.CursorColumn < columns_ && mode_.CursorRow < rows_) DrawCell(mode_.CursorColumn, mode_.CursorRow);
}

void TextConsole::MoveCursor(int column, int row) {
  int oldColumn = mode_.CursorColumn, oldRow = mode_.CursorRow;
  mode_.CursorColumn = column;
  mode_.CursorRow = row;
  // A hidden cursor changes no pixel (the cells may lie under a picture).
  if (!mode_.CursorVisible) return;
  // The new position is already in mode_, so redrawing the old cell leaves out the underline. When
  // the position is unchanged, DrawCursor below is enough.
  if (oldColumn < columns_ && oldRow < rows_ && (oldColumn != column || oldRow != row)) DrawCell(oldColumn, oldRow);
  DrawCursor();
}

void TextConsole::Repaint() {
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < columns_; ++c) DrawCell(c, r);
  // DrawCell does not report its pixels, so a caller reports once after its whole batch of cells.
  owner_.graphics().fb().Changed();
}

void TextConsole::Scroll() {
  ++stats_.scrolls;
  // Source and target overlap, hence memmove. In 80 x 25, 24 rows (1920 cells) move up and the top
  // row is lost.
  std::memmove(cells_.data(), cells_.data() + columns_, (cells_.size() - size_t(columns_)) * sizeof(Cell));
  for (int c = 0; c < columns_; ++c) cells_[size_t(rows_ - 1) * columns_ + c] = Cell{u' ', uint8_t(mode_.Attribute)};
  if (!Drawing()) return;
  // Move the pixels of the text area up one row, as a console's
  // screen-to-screen copy does, and clear the new bottom row.
  Framebuffer& fb = owner_.graphics().fb();
  uint32_t ox, oy;
  Origin(&ox, &oy);
  // The inner min keeps the subtraction from wrapping when the origin lies beyond the screen
  // width.
  uint32_t width = std::min<uint32_t>(uint32_t(columns_ * kCellWidth), fb.width() - std::min(ox, fb.width()));
  uint32_t bottom = std::min<uint32_t>(oy + uint32_t(rows_ * kCellHeight), fb.height());
  // Runs from the top down, so a pixel line is read from one cell height below before the loop
  // overwrites it; the other direction would copy lines that had already been replaced.
  for (uint32_t y = oy; y + kCellHeight < bottom; ++y)
    std::memmove(fb.pixels() + size_t(y) * fb.width() + ox, fb.pixels() + size_t(y + kCellHeight) * fb.width() + ox,
                 size_t(width) * 4);
  for (int c = 0; c < columns_; ++c) DrawCell(c, rows_ - 1);
}

void TextConsole::NewLine() {
  // The column is left alone, so a line feed without a carriage return continues in the same
  // column. On the bottom row the text moves instead of the cursor.
  if (mode_.CursorRow + 1 < rows_) {
    ++mode_.CursorRow;
  } else {
    Scroll();
  }
}

void TextConsole::Put(char16_t c) {
  switch (c) {
    case kNarrowMarker:
    case kWideMarker:
    case CHAR_NULL: return;
    case CHAR_CARRIAGE_RETURN: mode_.CursorColumn = 0; return;
    case CHAR_LINEFEED: NewLine(); return;
    case CHAR_BACKSPACE:
      // Backspace moves without erasing, and stops at column 0 rather than going back to the
      // previous row.
      if (mode_.CursorColumn > 0) --mode_.CursorColumn;
      return;
    default: break;
  }
  // The index needs no check because the cursor is kept inside the grid: the wrap below runs as
  // soon as the column reaches columns_.
  cells_[size_t(mode_.CursorRow) * columns_ + mode_.CursorColumn] = Cell{c, uint8_t(mode_.Attribute)};
  // The cursor is drawn again at the end of the string.
  bool visible = mode_.CursorVisible;
  mode_.CursorVisible = FALSE;
  DrawCell(mode_.CursorColumn, mode_.CursorRow);
  mode_.CursorVisible = visible;
  // Writing the last cell of a row moves to the next row; on the bottom
  // row that scrolls the screen, as real consoles do.
  if (++mode_.CursorColumn >= columns_) {
    mode_.CursorColumn = 0;
    NewLine();
  }
}

EFI_STATUS TextConsole::OutputString(const CHAR16* text) {
  if (!text) return EFI_INVALID_PARAMETER;
  ++stats_.outputStringCalls;
  // Take the cursor off the screen while writing.
  int column = mode_.CursorColumn, row = mode_.CursorRow;
  bool visible = mode_.CursorVisible;
  mode_.CursorVisible = FALSE;
  // Redraws the starting cell without its underline, which would otherwise stay behind when the
  // text moves on.
  if (column < columns_ && row < rows_) DrawCell(column, row);
  mode_.CursorVisible = visible;
  bool unknown = false;
  std::u16string mirrored;
  for (size_t i = 0; text[i]; ++i) {
    char16_t c = text[i];
    ++stats_.outputCharacters;
    // A missing glyph does not stop the output: the whole string is written and the result is a
    // warning. Control codes below 0x20 do not raise it.
    if (c >= 0x20 && c != kNarrowMarker && c != kWideMarker && !Renderable(c)) unknown = true;
    Put(c);
    // The mirror keeps carriage returns and line feeds, so the terminal follows the line
    // structure. It does not depend on the screen mode, so text also reaches the terminal while
    // graphics are shown.
    if (mirror_ && c != kNarrowMarker && c != kWideMarker) mirrored += c;
  }
  DrawCursor();
  owner_.graphics().fb().Changed();
  if (mirror_ && !mirrored.empty()) {
    // Converted as one string, so that both halves of a surrogate pair are seen together.
    std::string utf8 = Utf16ToUtf8(mirrored);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }
  return unknown ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

EFI_STATUS TextConsole::TestString(const CHAR16* text) {
  if (!text) return EFI_INVALID_PARAMETER;
  for (size_t i = 0; text[i]; ++i) {
    char16_t c = text[i];
    // Skips the same characters that OutputString leaves out of its glyph warning, so the two
    // agree on what can be shown.
    if (c < 0x20 || c == kNarrowMarker || c == kWideMarker) continue;
    if (!Renderable(c)) return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::QueryMode(UINTN mode, UINTN* columns, UINTN* rows) {
  if (!columns || !rows) return EFI_INVALID_PARAMETER;
  if (!ModeFits(mode)) return EFI_UNSUPPORTED;
  *columns = UINTN(kTextModes[mode].columns);
  *rows = UINTN(kTextModes[mode].rows);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetMode(UINTN mode) {
  // Refused before anything changes, so the former grid and its text survive a failed call.
  if (!ModeFits(mode)) return EFI_UNSUPPORTED;
  mode_.Mode = INT32(mode);
  Resize(kTextModes[mode].columns, kTextModes[mode].rows);
  // Resize changed the cells but no pixels. Clear fills the whole screen, which also removes the
  // remains of a larger grid. Selecting the current mode again clears it too.
  Clear();
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetAttribute(UINTN attribute) {
  ++stats_.setAttributeCalls;
  // 0x7F is the largest value that fits four foreground and three background bits. A new attribute
  // affects later writes; existing cells keep theirs.
  if (attribute > 0x7F) return EFI_UNSUPPORTED;
  mode_.Attribute = INT32(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::ClearScreen() {
  ++stats_.clearScreenCalls;
  Clear();
  return EFI_SUCCESS;
}

void TextConsole::Clear() {
  for (Cell& c : cells_) c = Cell{u' ', uint8_t(mode_.Attribute)};
  mode_.CursorColumn = mode_.CursorRow = 0;
  // In graphics mode the cells and cursor are reset and the picture on the screen is left
  // untouched.
  if (Drawing()) {
    Framebuffer& fb = owner_.graphics().fb();
    // Fills the margins around the centred grid as well, so they match its background.
    fb.Fill(0, 0, fb.width(), fb.height(), ConsoleColor((mode_.Attribute >> 4) & 0x07));
    DrawCursor();
    fb.Changed();
  }
}

EFI_STATUS TextConsole::SetCursorPosition(UINTN column, UINTN row) {
  ++stats_.setCursorPositionCalls;
  // Compared at full width before the casts to int, so a huge value cannot be cut down to a valid
  // position.
  if (column >= UINTN(columns_) || row >= UINTN(rows_)) return EFI_UNSUPPORTED;
  MoveCursor(int(column), int(row));
  owner_.graphics().fb().Changed();
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::EnableCursor(BOOLEAN visible) {
  BOOLEAN was = mode_.CursorVisible;
  mode_.CursorVisible = visible ? TRUE : FALSE;
  // As a real console: only a change of visibility draws the cursor cell.
  if (was != mode_.CursorVisible) DrawCursor();
  owner_.graphics().fb().Changed();
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::Reset() {
  // Set before Clear, which fills the cells and the screen with this attribute. The mode number
  // and grid size stay as they are.
  mode_.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mode_.CursorVisible = TRUE;
  Clear();
  return EFI_SUCCESS;
}

}  // namespace emu
