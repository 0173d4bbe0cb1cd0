#include "engine/core/text_screen.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/colour_sequence.h"
#include "engine/core/glyphs.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"

namespace engine {

UINTN gScreenColumns = kTextScreenMaxColumns;
UINTN gScreenRows = kTextScreenMaxRows;
UINTN gDirtyFirstRow = kNoDirtyRow;
UINTN gDirtyLastRow = kNoDirtyRow;

namespace {

constexpr CHAR16 kEsc = 0x1B;
constexpr CHAR16 kBlank = u' ';
constexpr UINT8 kDefaultAttribute = EFI_LIGHTGRAY;
// Runs and heads or tails up to this many cells are sent whole.
constexpr UINTN kShortRun = 10;

TextScreenBuffer* gDrawing;
TextScreenBuffer* gShadow;
// The buffers belong to the boot-service tables they were allocated from.

bool BuffersLive() { return gDrawing && gShadow; }

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConsoleOut() { return fw::gSystemTable ? fw::gSystemTable->ConOut : nullptr; }

UINTN Columns() { return TextScreenColumns(); }
UINTN Rows() { return TextScreenRows(); }
UINTN VisibleCells() { return Columns() * Rows(); }

UINTN CharColumns(CHAR16 c) {
  CHAR16 one[2] = {c, 0};
  return GetStringWidth(one) / 19;
}

UINTN TextColumns(const CHAR16* text) { return GetStringWidth(text) / 19; }

// UEFI colour of an ANSI colour code (base 30 for foregrounds, 40 for
// backgrounds); 0 (black) for a code outside the eight.
UINT8 AnsiToUefi(INT32 code, INT32 base) {
  static constexpr UINT8 kColours[8] = {EFI_BLACK, EFI_RED,     EFI_GREEN, EFI_BROWN,
                                        EFI_BLUE,  EFI_MAGENTA, EFI_CYAN,  EFI_LIGHTGRAY};
  return code >= base && code < base + 8 ? kColours[code - base] : EFI_BLACK;
}

UINT8 ApplyColour(UINT8 attribute, INT32 bright, INT32 foreground, INT32 background) {
  UINT32 a = attribute;
  if (bright != kColourNumberAbsent) a = (a & ~0x08u) | ((static_cast<UINT32>(bright) << 3) & 0x08u);
  if (foreground != kColourNumberAbsent) a = (a & ~0x07u) | AnsiToUefi(foreground, 30);
  if (background != kColourNumberAbsent) a = (a & ~0x70u) | (static_cast<UINT32>(AnsiToUefi(background, 40)) << 4);
  return static_cast<UINT8>(a);
}

bool RowEqualsShadow(UINTN start, UINTN count) {
  return fw::MemCompare(gDrawing->Attributes + start, gShadow->Attributes + start, count) == 0 &&
         fw::MemCompare(gDrawing->Cells + start, gShadow->Cells + start, count * sizeof(CHAR16)) == 0;
}

// One row's traffic during a flush.
struct RowSender {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out;
  CHAR16* line;  // room for a row and a terminator
  UINTN row;
  UINTN rowStart;       // cell index of column 0
  UINTN cursorColumn;   // where the console's cursor stands in this row
  INTN* lastAttribute;  // last attribute set in this flush, -1 none

  // Sends the glyphs of cells [first, end) (column offsets in the row).
  void Send(UINTN first, UINTN end, UINT8 attribute) {
    UINTN n = 0;
    for (UINTN c = first; c < end;) {
      CHAR16 ch = gDrawing->Cells[rowStart + c];
      line[n++] = ch;
      c += IsWideGlyph(ch) ? 2 : 1;
    }
    if (n == 0) return;
    line[n] = 0;
    if (*lastAttribute != attribute) {
      out->SetAttribute(out, attribute);
      *lastAttribute = attribute;
    }
    if (cursorColumn != first) out->SetCursorPosition(out, first, row);
    out->OutputString(out, line);
    cursorColumn = end;
  }
};

}  // namespace

UINTN TextScreenColumns() { return fw::Clamp<UINTN>(gScreenColumns, 1, kTextScreenMaxColumns); }
UINTN TextScreenRows() { return fw::Clamp<UINTN>(gScreenRows, 1, kTextScreenMaxRows); }

void SetTextScreenSize(UINTN columns, UINTN rows) {
  gScreenColumns = fw::Clamp<UINTN>(columns, 1, kTextScreenMaxColumns);
  gScreenRows = fw::Clamp<UINTN>(rows, 1, kTextScreenMaxRows);
}

EFI_STATUS QueryConsoleTextMode(UINTN* columns, UINTN* rows) {
  *columns = kTextScreenFallbackColumns;
  *rows = kTextScreenFallbackRows;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOut();
  if (!out || !out->Mode) return EFI_NOT_READY;
  UINTN c = 0, r = 0;
  EFI_STATUS status = out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &c, &r);
  if (EFI_ERROR(status)) return status;
  *columns = c;
  *rows = r;
  return EFI_SUCCESS;
}

TextScreenBuffer* TextScreen() { return BuffersLive() ? gDrawing : nullptr; }
TextScreenBuffer* ShadowScreen() { return BuffersLive() ? gShadow : nullptr; }

void FreeTextScreens() {
  if (BuffersLive()) {
    fw::PoolFree(gDrawing);
    fw::PoolFree(gShadow);
  }
  gDrawing = nullptr;
  gShadow = nullptr;
}

EFI_STATUS AllocateTextScreens() {
  FreeTextScreens();
  auto* drawing = static_cast<TextScreenBuffer*>(fw::PoolAlloc(sizeof(TextScreenBuffer)));
  auto* shadow = static_cast<TextScreenBuffer*>(fw::PoolAllocZero(sizeof(TextScreenBuffer)));
  if (!drawing || !shadow) {
    fw::PoolFree(drawing);
    fw::PoolFree(shadow);
    return EFI_OUT_OF_RESOURCES;
  }
  gDrawing = drawing;
  gShadow = shadow;
  ClearTextScreenBuffer();
  return EFI_SUCCESS;
}

void MarkRowsDirty(UINTN first, UINTN last) {
  if (first > last) fw::Swap(first, last);
  if (gDirtyFirstRow == kNoDirtyRow || first < gDirtyFirstRow) gDirtyFirstRow = first;
  if (gDirtyLastRow == kNoDirtyRow || last > gDirtyLastRow) gDirtyLastRow = last;
}

void ClearTextScreenBuffer() {
  if (!BuffersLive()) return;
  gDrawing->Signature = kTextScreenLive;
  fw::MemSet(gDrawing->Attributes, kDefaultAttribute, kTextScreenBufferCells);
  for (CHAR16& c : gDrawing->Cells) c = kBlank;
}

void ClearTextScreen() {
  ClearTextScreenBuffer();
  if (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOut()) {
    out->EnableCursor(out, FALSE);
    out->SetAttribute(out, kDefaultAttribute);
    out->ClearScreen(out);
  }
  MarkRowsDirty(0, Rows() - 1);
}

void NoteConsoleCleared() {
  if (!BuffersLive()) return;
  fw::MemSet(gShadow->Attributes, kDefaultAttribute, kTextScreenBufferCells);
  for (CHAR16& c : gShadow->Cells) c = kBlank;
}

TextScreenBuffer* SaveTextScreen() {
  if (!BuffersLive()) return nullptr;
  auto* copy = static_cast<TextScreenBuffer*>(fw::PoolAlloc(sizeof(TextScreenBuffer)));
  if (!copy) return nullptr;
  fw::MemCopy(copy, gDrawing, sizeof(TextScreenBuffer));
  copy->Signature = kTextScreenSaved;
  return copy;
}

void RestoreTextScreen(TextScreenBuffer* copy) {
  if (!copy || copy->Signature != kTextScreenSaved || !BuffersLive()) return;
  fw::MemZero(gShadow, sizeof(TextScreenBuffer));
  fw::MemCopy(gDrawing, copy, sizeof(TextScreenBuffer));
  gDrawing->Signature = kTextScreenLive;
  MarkRowsDirty(0, Rows() - 1);
  FlushTextScreen();
  fw::PoolFree(copy);
}

void FlushTextRowsByCell(UINTN firstRow, UINTN lastRow) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOut();
  if (!out || !BuffersLive()) return;
  UINTN columns = Columns();
  UINTN rows = Rows();
  if (firstRow > lastRow) fw::Swap(firstRow, lastRow);
  if (firstRow >= rows) return;
  lastRow = fw::Min(lastRow, rows - 1);
  // The console's bottom-right cell is never written.
  UINTN end = fw::Min((lastRow + 1) * columns, rows * columns - 1);
  out->SetCursorPosition(out, 0, firstRow);
  CHAR16 one[2] = {0, 0};
  INTN lastAttribute = -1;
  for (UINTN i = firstRow * columns; i < end;) {
    UINT8 attribute = gDrawing->Attributes[i];
    if (attribute != lastAttribute) {
      out->SetAttribute(out, attribute);
      lastAttribute = attribute;
    }
    one[0] = gDrawing->Cells[i];
    bool wide = IsWideGlyph(one[0]);
    // A double-width glyph covers the next cell, which is not sent; one
    // that would reach the bottom-right cell is not sent at all.
    if (wide && i + 2 > end) break;
    out->OutputString(out, one);
    i += wide ? 2 : 1;
  }
}

void FlushTextScreen() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOut();
  if (gDirtyFirstRow == kNoDirtyRow || gDirtyLastRow == kNoDirtyRow || !out || !BuffersLive()) return;
  UINTN columns = Columns();
  UINTN rows = Rows();
  if (gDirtyFirstRow >= rows) return;
  UINTN first = gDirtyFirstRow;
  UINTN last = gDirtyLastRow;
  if (first > last) fw::Swap(first, last);
  last = fw::Min(last, rows - 1);

  auto* line = static_cast<CHAR16*>(fw::PoolAlloc((columns + 1) * sizeof(CHAR16)));
  if (!line) {
    FlushTextRowsByCell(first, last);
    return;
  }

  INTN lastAttribute = -1;
  for (UINTN row = first; row <= last; ++row) {
    UINTN rowStart = row * columns;
    if (RowEqualsShadow(rowStart, columns)) continue;
    out->EnableCursor(out, FALSE);
    out->SetCursorPosition(out, 0, row);
    RowSender sender{out, line, row, rowStart, 0, &lastAttribute};
    // The last screen row ends one cell early: its last cell is never sent.
    UINTN rowEnd = row == rows - 1 ? columns - 1 : columns;

    UINTN c = 0;
    while (c < rowEnd) {
      UINT8 attribute = gDrawing->Attributes[rowStart + c];
      // The run: following glyphs of the same attribute up to the row's end.
      UINTN end = c;
      while (end < rowEnd && gDrawing->Attributes[rowStart + end] == attribute) {
        UINTN w = IsWideGlyph(gDrawing->Cells[rowStart + end]) ? 2 : 1;
        if (end + w > rowEnd) break;  // a double-width glyph that does not fit
        end += w;
      }
      if (end == c) {  // a lone double-width glyph at the row's end: not shown
        ++c;
        continue;
      }
      UINTN cells = end - c;
      bool sameAttributes =
          fw::MemCompare(gDrawing->Attributes + rowStart + c, gShadow->Attributes + rowStart + c, cells) == 0;
      if (cells <= kShortRun || !sameAttributes) {
        sender.Send(c, end, attribute);
        c = end;
        continue;
      }
      // Attributes unchanged: find the changed glyphs.
      UINTN firstChanged = end;
      UINTN lastChanged = end;  // start of the last changed glyph
      UINTN lastChangedEnd = end;
      for (UINTN g = c; g < end;) {
        CHAR16 ch = gDrawing->Cells[rowStart + g];
        UINTN w = IsWideGlyph(ch) ? 2 : 1;
        if (ch != gShadow->Cells[rowStart + g]) {
          if (firstChanged == end) firstChanged = g;
          lastChanged = g;
          lastChangedEnd = g + w;
        }
        g += w;
      }
      if (firstChanged == end) {  // a long unchanged run
        c = end;
        continue;
      }
      // A glyph that replaced part of an old double-width glyph also
      // rewrites the glyph after it, which the old one covered.
      {
        CHAR16 now = gDrawing->Cells[rowStart + lastChanged];
        bool wideNow = IsWideGlyph(now);
        bool overlapped = wideNow ? lastChanged + 1 < end && IsWideGlyph(gShadow->Cells[rowStart + lastChanged + 1])
                                  : IsWideGlyph(gShadow->Cells[rowStart + lastChanged]);
        if (overlapped && lastChangedEnd < end) {
          UINTN w = IsWideGlyph(gDrawing->Cells[rowStart + lastChangedEnd]) ? 2 : 1;
          if (lastChangedEnd + w <= end) lastChangedEnd += w;
        }
      }
      if (firstChanged - c > kShortRun) {
        c = firstChanged;  // skip the unchanged head; the rest is a new run
        continue;
      }
      if (end - lastChanged > kShortRun) {
        sender.Send(c, lastChangedEnd, attribute);  // the unchanged tail becomes a new run
        c = lastChangedEnd;
        continue;
      }
      sender.Send(c, end, attribute);
      c = end;
    }
  }

  UINTN start = first * columns;
  UINTN count = (last - first + 1) * columns;
  fw::MemCopy(gShadow->Attributes + start, gDrawing->Attributes + start, count);
  fw::MemCopy(gShadow->Cells + start, gDrawing->Cells + start, count * sizeof(CHAR16));
  gDirtyFirstRow = kNoDirtyRow;
  gDirtyLastRow = kNoDirtyRow;
  fw::PoolFree(line);
}

EFI_STATUS SetConsoleModeToScreen() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOut();
  if (!out) return EFI_NOT_READY;
  out->Reset(out, FALSE);
  INT32 maxMode = out->Mode ? out->Mode->MaxMode : 0;
  for (INT32 mode = 0; mode < maxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(mode), &columns, &rows))) continue;
    if (columns != gScreenColumns || rows != gScreenRows) continue;
    EFI_STATUS status = out->SetMode(out, static_cast<UINTN>(mode));
    if (!EFI_ERROR(status)) return status;
    break;
  }
  SetTextScreenSize(kTextScreenFallbackColumns, kTextScreenFallbackRows);
  return out->SetMode(out, 0);
}

void ClearGraphicsScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics) {
  if (!graphics || !graphics->Mode || !graphics->Mode->Info) return;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL black{0, 0, 0, 0};
  graphics->Blt(graphics, &black, EfiBltVideoFill, 0, 0, 0, 0, graphics->Mode->Info->HorizontalResolution,
                graphics->Mode->Info->VerticalResolution, 0);
}

// ---------------------------------------------------------------------------
// Drawing

UINTN CountCharsInWidthN(const CHAR16* text, UINTN length, UINTN width) {
  if (!text) return 0;
  UINTN used = 0;
  UINTN n = 0;
  for (; n < length && text[n]; ++n) {
    UINTN w = CharColumns(text[n]);
    if (used + w > width) break;
    used += w;
  }
  return n;
}

UINTN CountCharsInWidth(const CHAR16* text, UINTN width) {
  return CountCharsInWidthN(text, ~static_cast<UINTN>(0), width);
}

BOOLEAN IsWideGlyph(CHAR16 character) { return CharColumns(character) == 2; }

void DrawStringAt(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute) {
  if (!text || !*text || !BuffersLive()) return;
  UINTN columns = Columns();
  if (row >= Rows() || column >= columns) return;
  UINTN width = TextColumns(text);
  if (width == 0) return;
  UINTN limit = VisibleCells();
  UINTN index = row * columns + column;
  if (attribute != 0) {
    UINTN end = fw::Min(index + width, limit);
    for (UINTN i = index; i < end; ++i) gDrawing->Attributes[i] = attribute;
  }
  UINT8 current = attribute;
  for (const CHAR16* p = text; *p && index < limit;) {
    CHAR16 ch = *p;
    if (ch == 0xFFF0 || ch == 0xFFF1) {  // narrow and wide markers
      ++p;
      continue;
    }
    if (ch == kEsc) {
      INT32 bright, foreground, background;
      UINTN length = ParseColourSequence(p, &bright, &foreground, &background);
      if (length) {
        current = ApplyColour(attribute, bright, foreground, background);
        p += length + 1;
        continue;
      }
    }
    UINTN w = IsWideGlyph(ch) ? 2 : 1;
    if (index + w > limit) break;  // a double-width glyph past the screen's end
    gDrawing->Cells[index] = ch;
    if (current != 0) gDrawing->Attributes[index] = current;
    index += w;
    ++p;
  }
}

void PutCharAtCell(CHAR16 character, UINTN cellIndex) {
  if (!BuffersLive() || cellIndex >= VisibleCells()) return;
  gDrawing->Cells[cellIndex] = character;
  gDrawing->Attributes[cellIndex] = EFI_WHITE | EFI_BACKGROUND_BLACK;
}

void DrawAlignedString(UINTN left, UINTN right, UINTN row, UINTN alignment, const CHAR16* text, UINT8 attribute) {
  if (!text || !*text) return;
  UINTN width = TextColumns(text);
  if (width == 0) return;
  UINTN span = right > left ? right - left : 0;
  if (alignment == kAlignRight) {
    UINTN start = width < right && right - width >= left ? right - width : left;
    DrawStringAt(start, row, text, attribute);
  } else if (alignment == kAlignCentre) {
    if (width < span) {
      DrawStringAt(left + (span - width) / 2, row, text, attribute);
      return;
    }
    // Too wide: cut after `span` characters.
    UINTN length = EngineStrLen(text);
    if (length <= span) {
      DrawStringAt(left, row, text, attribute);
      return;
    }
    if (span == 0) return;
    auto* copy = static_cast<CHAR16*>(fw::PoolAlloc((span + 1) * sizeof(CHAR16)));
    if (!copy) return;
    fw::MemCopy(copy, text, span * sizeof(CHAR16));
    copy[span] = 0;
    DrawStringAt(left, row, copy, attribute);
    fw::PoolFree(copy);
  } else {
    DrawStringAt(left, row, text, attribute);
  }
}

namespace {

bool IsLineBreak(CHAR16 c) { return c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED; }

// The longest colour sequence DrawStringAt accepts: ESC '[' 8 parameter
// characters 'm'.
constexpr UINTN kMaxSequence = 11;

// Appends the characters of one output line to the wrap result.
struct WrapWriter {
  CHAR16* out;
  UINTN used = 0;
  UINTN lines = 0;
  CHAR16 remembered[kMaxSequence + 1] = {};
  UINTN rememberedLength = 0;

  void Line(const CHAR16* chars, UINTN length) {
    bool opensWithSequence = length >= 2 && chars[0] == kEsc && chars[1] == u'[';
    if (rememberedLength && !opensWithSequence) {
      fw::MemCopy(out + used, remembered, rememberedLength * sizeof(CHAR16));
      used += rememberedLength;
    }
    fw::MemCopy(out + used, chars, length * sizeof(CHAR16));
    used += length;
    out[used++] = CHAR_LINEFEED;
    ++lines;
    // The last colour sequence of the line is carried to the next lines.
    for (UINTN i = length; i-- > 0;) {
      if (chars[i] != kEsc) continue;
      // The sequence must lie wholly inside the line.
      CHAR16 probe[kMaxSequence + 1];
      UINTN n = fw::Min(length - i, kMaxSequence);
      fw::MemCopy(probe, chars + i, n * sizeof(CHAR16));
      probe[n] = 0;
      UINTN seq = ParseColourSequence(probe, nullptr, nullptr, nullptr);
      if (!seq) continue;
      fw::MemCopy(remembered, probe, (seq + 1) * sizeof(CHAR16));
      rememberedLength = seq + 1;
      break;
    }
  }
};

}  // namespace

CHAR16* WordWrapText(const CHAR16* text, UINTN width, UINT16* lineCount) {
  if (lineCount) *lineCount = 0;
  if (!text) return nullptr;
  UINTN length = EngineStrLen(text);
  // Every line takes at least one character or one line break, and adds
  // a LF and at most one carried colour sequence.
  UINTN perLine = kMaxSequence + 1;
  UINTN maxLines = length + 1;
  UINTN capacity;
  if (!fw::CheckedMul(maxLines, perLine, &capacity) || !fw::CheckedAdd(capacity, length + 1, &capacity) ||
      !fw::CheckedMul(capacity, static_cast<UINTN>(sizeof(CHAR16)), &capacity))
    return nullptr;
  auto* result = static_cast<CHAR16*>(fw::PoolAlloc(capacity));
  if (!result) return nullptr;
  WrapWriter writer{result};

  const CHAR16* p = text;
  const CHAR16* end = text + length;
  while (p < end) {
    // One paragraph: up to CR LF, a lone CR or a lone LF.
    const CHAR16* stop = p;
    while (stop < end && !IsLineBreak(*stop)) ++stop;
    const CHAR16* rest = p;
    UINTN remaining = static_cast<UINTN>(stop - p);
    do {
      UINTN fits = CountCharsInWidthN(rest, remaining, width);
      if (fits >= remaining) {
        writer.Line(rest, remaining);
        break;
      }
      // Break at the last blank strictly inside the part that fits.
      UINTN blank = 0;
      for (UINTN i = fits; i-- > 1;) {
        if (rest[i] == kBlank) {
          blank = i;
          break;
        }
      }
      if (blank) {
        writer.Line(rest, blank);
        rest += blank + 1;
        remaining -= blank + 1;
      } else {
        UINTN take = fits ? fits : 1;  // every line takes at least one character
        writer.Line(rest, take);
        rest += take;
        remaining -= take;
      }
    } while (remaining > 0);
    // Past the break: CR LF, a lone CR or a lone LF. A break at the very
    // end of the text starts no further line.
    p = stop;
    if (p < end && *p++ == CHAR_CARRIAGE_RETURN && p < end && *p == CHAR_LINEFEED) ++p;
  }
  result[writer.used] = 0;
  if (lineCount) *lineCount = static_cast<UINT16>(fw::Min<UINTN>(writer.lines, 0xFFFF));
  return result;
}

void DrawWrappedText(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16* text, UINT8 attribute) {
  UINT16 count = 0;
  CHAR16* wrapped = WordWrapText(text, width, &count);
  if (!wrapped) return;
  UINTN lines = fw::Min<UINTN>(count, maxLines);
  CHAR16* p = wrapped;
  for (UINTN i = 0; i < lines && *p; ++i) {
    CHAR16* start = p;
    while (*p && !IsLineBreak(*p)) ++p;
    CHAR16 terminator = *p;
    *p = 0;
    DrawStringAt(column, row + i, start, attribute);
    if (!terminator) break;
    ++p;
    // A CR LF (or LF CR) pair ends one line.
    if ((terminator == CHAR_CARRIAGE_RETURN && *p == CHAR_LINEFEED) ||
        (terminator == CHAR_LINEFEED && *p == CHAR_CARRIAGE_RETURN))
      ++p;
  }
  fw::PoolFree(wrapped);
}

void DrawBox(UINTN column, UINTN row, UINTN width, UINTN height) {
  if (width < 2 || height == 0 || !BuffersLive()) return;
  UINTN length = fw::Min(width, kTextScreenCells);
  auto* line = static_cast<CHAR16*>(fw::PoolAlloc((length + 1) * sizeof(CHAR16)));
  if (!line) return;
  for (UINTN i = 1; i + 1 < length; ++i) line[i] = BOXDRAW_HORIZONTAL;
  line[length] = 0;
  line[0] = BOXDRAW_DOWN_RIGHT;
  line[length - 1] = BOXDRAW_DOWN_LEFT;
  DrawStringAt(column, row, line, 0);
  line[0] = BOXDRAW_UP_RIGHT;
  line[length - 1] = BOXDRAW_UP_LEFT;
  DrawStringAt(column, row + height - 1, line, 0);
  const CHAR16 bar[2] = {BOXDRAW_VERTICAL, 0};
  for (UINTN r = row + 1; r + 1 < row + height; ++r) {
    DrawStringAt(column, r, bar, 0);
    DrawStringAt(column + width - 1, r, bar, 0);
  }
  fw::PoolFree(line);
}

void FillScreenArea(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute) {
  if (!BuffersLive()) return;
  UINTN columns = Columns();
  UINTN rows = Rows();
  // Never the last row or the last column of the screen.
  if (row >= rows - 1 || column >= columns - 1) return;
  UINTN endRow = height > rows ? rows - 1 : fw::Min(row + height, rows - 1);
  if (width >= columns - column) width = columns - column - 1;
  for (UINTN r = row; r < endRow; ++r) {
    UINTN start = r * columns + column;
    // A double-width glyph just left of the area loses its right half:
    // blank it so that the flush rewrites that cell.
    if (column != 0 && IsWideGlyph(gShadow->Cells[start - 1])) gDrawing->Cells[start - 1] = kBlank;
    for (UINTN i = 0; i < width; ++i) {
      gDrawing->Cells[start + i] = kBlank;
      gDrawing->Attributes[start + i] = attribute;
    }
  }
}

void DrawFilledBox(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN frame, BOOLEAN shadow) {
  if (shadow) FillScreenArea(column + 2, row + 1, width, height, 0);
  FillScreenArea(column, row, width, height, attribute);
  if (frame && width != 0) DrawBox(column, row, width, height);
}

}  // namespace engine
