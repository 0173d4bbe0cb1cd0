// A small Simple Text Output for the text-screen tests: a grid of cells
// that OutputString fills as a UEFI console does (the cursor wraps at the
// row's end, and writing the bottom-right cell scrolls the screen), with
// counters of every call.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/text_screen.h"
#include "uefi/uefi.h"

namespace enginetest {

// Each protocol call finds its object through the Wrapper around the protocol, then changes the
// grid, the cursor or the mode record and counts itself. OutputString sends its characters one by
// one through Put, which alone writes text into the cells; SetMode and ClearScreen refill them
// with blanks. Tests read the result through CharAt, AttrAt and Row. The mode list must not be
// empty, since the constructor enters mode 0.
class FakeTextOutput {
 public:
  // Modes: (columns, rows) each; mode 0 is current.
  explicit FakeTextOutput(std::vector<std::pair<UINTN, UINTN>> modes = {{80, 25}}) : modes_(std::move(modes)) {
    protocol_.p = {&Reset,        &OutputString, &TestString,        &QueryMode,    &SetMode,
                   &SetAttribute, &ClearScreen,  &SetCursorPosition, &EnableCursor, &mode_};
    protocol_.self = this;
    mode_.MaxMode = static_cast<INT32>(modes_.size());
    // Set before SetModeNow, which fills every cell's attribute from it.
    mode_.Attribute = EFI_LIGHTGRAY;
    SetModeNow(0);
  }
  // A copy's protocol would still point to the first object's self and mode record.
  FakeTextOutput(const FakeTextOutput&) = delete;
  FakeTextOutput& operator=(const FakeTextOutput&) = delete;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol() { return &protocol_.p; }
  // Makes it the system table's console output.
  void Install(EFI_SYSTEM_TABLE* st) { st->ConOut = protocol(); }

  UINTN columns() const { return columns_; }
  UINTN rows() const { return rows_; }
  char16_t CharAt(UINTN column, UINTN row) const { return cells_[row * columns_ + column]; }
  uint8_t AttrAt(UINTN column, UINTN row) const { return attrs_[row * columns_ + column]; }
  // The characters of a row, trailing blanks removed.
  std::u16string Row(UINTN row) const {
    // The row must be below rows(); a blank row gives an empty string.
    std::u16string s(cells_.begin() + row * columns_, cells_.begin() + (row + 1) * columns_);
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
  }
  // Leaves the screen, the cursor, failingModes and the scrolled flag as they are.
  void ResetCounters() {
    outputCalls = setCursorCalls = setAttributeCalls = clearCalls = setModeCalls = resetCalls = 0;
    outputCharacters = 0;
    texts.clear();
  }

  int outputCalls = 0;
  // Counts control characters too: "AB\r\n" adds 4 though it fills two cells.
  size_t outputCharacters = 0;
  int setCursorCalls = 0;
  int setAttributeCalls = 0;
  int clearCalls = 0;
  int setModeCalls = 0;
  int resetCalls = 0;
  bool scrolled = false;
  bool cursorVisible = true;
  std::vector<std::u16string> texts;  // every OutputString, in order
  // SetMode fails for these modes.
  std::vector<UINTN> failingModes;

 private:
  // The protocol must stay the first member: Self casts the protocol pointer a caller passes back
  // to the Wrapper that holds it.
  struct Wrapper {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL p;
    FakeTextOutput* self;
  };
  static FakeTextOutput& Self(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p) { return *reinterpret_cast<Wrapper*>(p)->self; }

  void SetModeNow(UINTN mode) {
    columns_ = modes_[mode].first;
    rows_ = modes_[mode].second;
    mode_.Mode = static_cast<INT32>(mode);
    cells_.assign(columns_ * rows_, u' ');
    attrs_.assign(columns_ * rows_, static_cast<uint8_t>(mode_.Attribute));
    x_ = y_ = 0;
  }
  // Drops the top row and adds a blank one in the current attribute, so the grid keeps its size
  // and the cursor stays on the last row.
  void Scroll() {
    scrolled = true;
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.insert(cells_.end(), columns_, u' ');
    attrs_.erase(attrs_.begin(), attrs_.begin() + columns_);
    attrs_.insert(attrs_.end(), columns_, static_cast<uint8_t>(mode_.Attribute));
    y_ = rows_ - 1;
  }
  void Put(char16_t c) {
    if (c == u'\r') {
      x_ = 0;
      return;
    }
    // A line feed keeps the column; only a carriage return goes back to column 0.
    if (c == u'\n') {
      if (++y_ >= rows_) Scroll();
      return;
    }
    UINTN w = engine::IsWideGlyph(c) ? 2 : 1;
    // A wide glyph is never split: at column 79 of 80, 79 + 2 exceeds 80, so it starts the next
    // row.
    if (x_ + w > columns_) {
      x_ = 0;
      if (++y_ >= rows_) Scroll();
    }
    cells_[y_ * columns_ + x_] = c;
    attrs_[y_ * columns_ + x_] = static_cast<uint8_t>(mode_.Attribute);
    // A wide glyph's character is held in its left cell alone; the right cell takes just the
    // attribute.
    if (w == 2) attrs_[y_ * columns_ + x_ + 1] = static_cast<uint8_t>(mode_.Attribute);
    x_ += w;
    // Wraps as soon as the row is full, not at the next character. On 80 x 25, a narrow character
    // at column 79, row 24 makes x 80 and y 25, which scrolls and leaves the cursor at column 0,
    // row 24.
    if (x_ >= columns_) {
      x_ = 0;
      if (++y_ >= rows_) Scroll();
    }
    mode_.CursorColumn = static_cast<INT32>(x_);
    mode_.CursorRow = static_cast<INT32>(y_);
  }

  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, BOOLEAN) {
    // Only counted; the screen, mode and attribute stay.
    ++Self(p).resetCalls;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, CHAR16* s) {
    FakeTextOutput& f = Self(p);
    ++f.outputCalls;
    std::u16string text;
    for (; *s; ++s) {
      text += *s;
      f.Put(*s);
    }
    f.outputCharacters += text.size();
    f.texts.push_back(text);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16*) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, UINTN mode, UINTN* c, UINTN* r) {
    FakeTextOutput& f = Self(p);
    if (mode >= f.modes_.size()) return EFI_UNSUPPORTED;
    *c = f.modes_[mode].first;
    *r = f.modes_[mode].second;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, UINTN mode) {
    FakeTextOutput& f = Self(p);
    // Counted before the checks, so refused calls show in the counter too; a refusal leaves the
    // screen and mode untouched.
    ++f.setModeCalls;
    if (mode >= f.modes_.size()) return EFI_UNSUPPORTED;
    for (UINTN m : f.failingModes)
      if (m == mode) return EFI_DEVICE_ERROR;
    f.SetModeNow(mode);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, UINTN a) {
    FakeTextOutput& f = Self(p);
    ++f.setAttributeCalls;
    // Affects later writes, clears and scrolled-in rows; cells already written keep their
    // attribute.
    f.mode_.Attribute = static_cast<INT32>(a);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p) {
    FakeTextOutput& f = Self(p);
    ++f.clearCalls;
    f.cells_.assign(f.columns_ * f.rows_, u' ');
    f.attrs_.assign(f.columns_ * f.rows_, static_cast<uint8_t>(f.mode_.Attribute));
    f.x_ = f.y_ = 0;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, UINTN c, UINTN r) {
    FakeTextOutput& f = Self(p);
    ++f.setCursorCalls;
    // A position outside the grid leaves the cursor where it was, which keeps Put's index in
    // range.
    if (c >= f.columns_ || r >= f.rows_) return EFI_UNSUPPORTED;
    f.x_ = c;
    f.y_ = r;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* p, BOOLEAN visible) {
    Self(p).cursorVisible = visible;
    return EFI_SUCCESS;
  }

  std::vector<std::pair<UINTN, UINTN>> modes_;
  Wrapper protocol_{};
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  UINTN columns_ = 0, rows_ = 0, x_ = 0, y_ = 0;
  // Row by row: on 80 columns, column 5 of row 2 is at 2 * 80 + 5 = 165. attrs_ uses the same
  // index.
  std::vector<char16_t> cells_;
  std::vector<uint8_t> attrs_;
};

}  // namespace enginetest
