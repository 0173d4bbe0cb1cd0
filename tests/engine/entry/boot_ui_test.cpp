// The boot-UI protocol as other modules call it: POST text and its cursor
// and attribute, the engine state, the quiet-boot text and leaving the
// logo, the progress bar, the dialog members handed to an outside UI
// override (and their answers without one), and the boot logo's
// invalidation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/boot/boot_options.h"
#include "engine/core/consoles.h"
#include "engine/core/strings.h"
#include "engine/post/bgrt.h"
#include "engine/post/progress_bar.h"
#include "support/engine_support.h"
#include "support/post_engine.h"
#include "uefi/fwsetup/boot_ui.h"

namespace {

using posttest::Bytes;
using posttest::EngineTest;

// The consoles are installed before the engine starts, and a failed start ends SetUp before ui is
// set.
class BootUi : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallConsoles();
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
    ui = engine::EngineBootUi();
  }
  BootUiProtocol* ui = nullptr;
};

TEST_F(BootUi, PostTextGoesIntoTheMessageWindow) {
  EXPECT_EQ(ui->PrintPostText(u"abc", 1), EFI_SUCCESS);
  EXPECT_EQ(ui->PrintPostText(u"def", 1), EFI_SUCCESS);
  EXPECT_EQ(ui->PrintPostText(u"xyz", 0), EFI_UNSUPPORTED) << "mode 0";
  UINTN column = 0, row = 0;
  ASSERT_EQ(ui->GetPostCursor(&column, &row), EFI_SUCCESS);
  // Neither text ends the line, so the second continues where the first stopped: 3 + 3 characters
  // leave the cursor at column 6 of the same row.
  EXPECT_EQ(column, 6u);
  EXPECT_EQ(Row(static_cast<int>(row)), u"abcdef");
  EXPECT_EQ(ui->GetPostCursor(nullptr, &row), EFI_INVALID_PARAMETER);

  engine::gPostMessagesEnabled = FALSE;
  EXPECT_EQ(ui->PrintPostLine(u"while setup runs"), EFI_UNSUPPORTED);
  engine::gPostMessagesEnabled = TRUE;
  // The console pointer is kept and put back, because the refusal under test depends only on
  // ConOut being null and the rows are read afterwards.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = m.st()->ConOut;
  m.st()->ConOut = nullptr;
  EXPECT_EQ(ui->PrintPostLine(u"no console"), EFI_NOT_READY);
  m.st()->ConOut = out;
  // Refused text must not reach the screen either, so every row is searched for the text sent with
  // mode 0.
  for (int r = 0; r < consoles->TextRows(); ++r) EXPECT_EQ(Row(r).find(u"xyz"), std::u16string::npos);
}

TEST_F(BootUi, APostLineSendsOnlyItsOwnRowToTheConsole) {
  ASSERT_EQ(ui->PrintPostLine(u"first"), EFI_SUCCESS);
  // The counters are running totals, so only differences count. The second line costs one
  // OutputString call of 11 characters, the length of "second line"; redrawing the whole window
  // would show up as more calls, more characters or a clear.
  emu::ConsoleStats before = consoles->stats();
  ASSERT_EQ(ui->PrintPostLine(u"second line"), EFI_SUCCESS);
  emu::ConsoleStats after = consoles->stats();
  EXPECT_EQ(after.outputStringCalls - before.outputStringCalls, 1u);
  EXPECT_EQ(after.outputCharacters - before.outputCharacters, 11u);
  EXPECT_EQ(after.clearScreenCalls, before.clearScreenCalls);
  EXPECT_EQ(after.scrolls, before.scrolls);
}

TEST_F(BootUi, TheCursorStaysOnTheScreen) {
  UINTN columns = engine::gScreenColumns, rows = engine::gScreenRows;
  EXPECT_EQ(ui->SetPostCursor(columns, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(ui->SetPostCursor(0, rows), EFI_UNSUPPORTED);
  // The last cell is accepted, while a column or row equal to the screen's size was refused above.
  // This position is also the one that falls outside once the screen shrinks.
  EXPECT_EQ(ui->SetPostCursor(columns - 1, rows - 1), EFI_SUCCESS);
  engine::gScreenColumns = 40;  // the screen shrank
  engine::gScreenRows = 10;
  UINTN column = 0, row = 0;
  ASSERT_EQ(ui->GetPostCursor(&column, &row), EFI_SUCCESS);
  // The stored cursor lies beyond the 40 by 10 screen, so reading it gives the last cell, column
  // 39 and row 9, rather than a position that SetPostCursor would refuse.
  EXPECT_EQ(column, 39u);
  EXPECT_EQ(row, 9u);
  engine::gScreenColumns = columns;
  engine::gScreenRows = rows;
  UINT8 attribute = 0;
  // Only the low byte of the attribute is kept: 0x11E is accepted and reads back as 0x1E.
  EXPECT_EQ(ui->SetPostAttribute(0x11E), EFI_SUCCESS);
  EXPECT_EQ(ui->GetPostAttribute(&attribute), EFI_SUCCESS);
  EXPECT_EQ(attribute, 0x1E);
  EXPECT_EQ(ui->GetPostAttribute(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(BootUi, TheEngineStateAndTheMembersThatWaitForTheBootFlow) {
  EXPECT_EQ(ui->GetEngineState(), 1u);
  // Bit 32 is set on top of the state to show that the protocol's answer is cut to 32 bits, which
  // leaves 7.
  engine::gEngineState = engine::kEngineBooting | 0x100000000ull;
  EXPECT_EQ(ui->GetEngineState(), 7u) << "the low 32 bits";
  engine::gEngineState = engine::kEngineTextPost;
  BootUiMenuItem item{};
  UINTN selection = 0;
  EXPECT_EQ(ui->ShowPostMenu(nullptr, 1, 2, &item, 1, &selection), EFI_NOT_READY) << "during POST";
  // Without an override the text dialogs run: an information box stays
  // on screen; a text entry needs a string package.
  UINT8 choice = 0;
  EXPECT_EQ(ui->ShowInfoBox(u"t", u"m", 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ui->ShowTextEntry(nullptr, 1, nullptr, 0, nullptr), EFI_UNSUPPORTED);
  // Without a console these dialogs can't be drawn and must say so instead of using the null
  // pointer. The pointer is put back at the end of the test.
  m.st()->ConOut = nullptr;
  EXPECT_EQ(ui->ShowMessageBox(u"t", u"m", 1, &choice), EFI_NOT_READY);
  EXPECT_EQ(ui->ShowMessageBoxEx(u"t", u"m", nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(ui->ShowProgressBox(1, u"t", u"m", nullptr, 0, nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(ui->DrawQuietBootText(u"x", 0, 0, 0, {}, {}), EFI_NOT_READY);
  m.st()->ConOut = consoles->TextOut();
}

TEST_F(BootUi, QuietBootTextNeedsTheLogo) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white = {0xFF, 0xFF, 0xFF, 0}, black = {};
  EXPECT_EQ(ui->DrawQuietBootText(u"hello", 0, 0, engine::kPlaceLeftTop, white, black), EFI_UNSUPPORTED);
  EXPECT_EQ(ui->LeaveQuietBoot(), EFI_UNSUPPORTED);
  engine::gQuietBootActive = 1;
  // With the logo up, an empty string is a success with nothing to draw, not an error.
  EXPECT_EQ(ui->DrawQuietBootText(u"", 0, 0, engine::kPlaceLeftTop, white, black), EFI_SUCCESS);
  enginetest::PoolWatch watch(*m);
  EXPECT_EQ(ui->DrawQuietBootText(u"hello", 10, 10, engine::kPlaceLeftTop, white, black), EFI_SUCCESS);
  EXPECT_EQ(watch.Leaked(), 0u);
  // Five narrow glyphs of 8 by 19 pixels starting at (10, 10) cover x 10 to 49 and y 10 to 28.
  // Counting white pixels there shows that text was drawn without tying the test to the font's
  // exact shapes.
  int lit = 0;
  for (int y = 10; y < 29; ++y)
    for (int x = 10; x < 50; ++x) lit += PixelAt(x, y) == 0xFFFFFFu;
  EXPECT_GT(lit, 20);
  EXPECT_EQ(ui->LeaveQuietBoot(), EFI_SUCCESS);
  EXPECT_EQ(engine::gQuietBootActive, 0);
  // The point lies inside the area where the text was drawn; black means that leaving the logo
  // cleared the screen.
  EXPECT_EQ(PixelAt(12, 15), 0u);
  EXPECT_EQ(engine::gEngineState, engine::kEngineTextPost);
}

TEST_F(BootUi, TheProgressBarDrawsOnlyWithTheLogo) {
  EXPECT_EQ(ui->InitProgressBar(10, 700, 100, 8, 0), EFI_INVALID_PARAMETER) << "0 steps";
  ASSERT_EQ(ui->InitProgressBar(10, 700, 100, 8, 3), EFI_SUCCESS);
  engine::ProgressBarState* bar = engine::EngineProgressBar();
  ASSERT_NE(bar, nullptr);
  // The width is rounded down to a whole number of steps: 100 / 3 gives 33 pixels a step, and 3 *
  // 33 = 99.
  EXPECT_EQ(bar->Width, 99u);
  EXPECT_EQ(bar->StepWidth, 33u);
  VOID* pixels = bar->FillPixel;
  enginetest::PoolWatch watch(*m);
  // A second setup must reuse the pixel buffer of the first. A new pointer or a leaked block would
  // mean that each setup allocates again.
  ASSERT_EQ(ui->InitProgressBar(10, 700, 100, 8, 3), EFI_SUCCESS) << "set up again";
  EXPECT_EQ(bar->FillPixel, pixels);
  EXPECT_EQ(watch.Leaked(), 0u);

  // The step counts even though nothing is drawn, which is why the fill is already two steps wide
  // when the logo appears.
  EXPECT_EQ(ui->AdvanceProgressBar(), EFI_SUCCESS);
  EXPECT_EQ(PixelAt(20, 704), 0u) << "not visible without the logo";
  engine::gQuietBootActive = 1;
  engine::ShowProgressBarWithLogo();  // the logo came: visible, and one step on
  // One hidden step and the one taken when the logo came make 2 * 33 = 66, so the fill covers x 10
  // to 75. That is why x 40 is filled and x 90 is not; the next step brings the fill to 99 and
  // reaches it.
  EXPECT_EQ(bar->CurrentFill, 66u);
  EXPECT_EQ(PixelAt(10, 700), 0xC0C0C0u) << "frame";
  EXPECT_EQ(PixelAt(40, 704), 0xC0C0C0u) << "filled";
  EXPECT_EQ(PixelAt(90, 704), 0u) << "not yet";
  // The frame follows the rounded width: 10 + 99 - 1 = 108.
  EXPECT_EQ(PixelAt(108, 704), 0xC0C0C0u) << "right edge of the frame";
  EXPECT_EQ(ui->AdvanceProgressBar(), EFI_SUCCESS);
  EXPECT_EQ(PixelAt(90, 704), 0xC0C0C0u);
  EXPECT_EQ(ui->AdvanceProgressBar(), EFI_SUCCESS) << "past the end: nothing drawn, no failure";
  bar->Active = 0;
  EXPECT_EQ(ui->AdvanceProgressBar(), EFI_UNSUPPORTED);
}

// An outside UI override: every dialog goes to it unchanged.
struct Item {
  UINTN id, set;
  VOID* first;
  VOID* second;
};
std::vector<Item> gItems;
std::vector<std::string> gCalls;
EFI_HANDLE gTakenImage;

EFI_STATUS EFIAPI OverrideSetItem(UINTN id, UINTN set, VOID* first, VOID* second) {
  gItems.push_back({id, set, first, second});
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OverrideTake(EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
  gTakenImage = image;
  return EFI_SUCCESS;
}
// The status and the selection are unusual on purpose: if both come back to the caller, they came
// from here and not from the engine's own dialog.
EFI_STATUS EFIAPI OverrideMessageBox(const CHAR16* title, const CHAR16*, UINT8 type, UINT8* selection) {
  gCalls.push_back("message " + enginetest::U8(title) + " " + std::to_string(type));
  *selection = 2;
  return EFI_ABORTED;
}
EFI_STATUS EFIAPI OverrideInitBar(UINTN, UINTN, UINTN width, UINTN, UINTN steps) {
  gCalls.push_back("bar " + std::to_string(width) + "/" + std::to_string(steps));
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OverrideMenu(EFI_HII_HANDLE, UINT16 title, UINT16, BootUiMenuItem*, UINTN count, UINTN*) {
  gCalls.push_back("menu " + std::to_string(title) + " " + std::to_string(count));
  return EFI_SUCCESS;
}

TEST_F(BootUi, AnOutsideOverrideTakesTheDialogsAndGetsTheEnginesData) {
  // Static, because the test leaves the protocol installed and its interface must outlive the test
  // body. The members not assigned here stay null.
  static UiOverrideProtocol override{};
  override.MessageBox = OverrideMessageBox;
  override.InitProgressBar = OverrideInitBar;
  override.Menu = OverrideMenu;
  override.SetDataItem = OverrideSetItem;
  override.TakeTables = OverrideTake;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kUiOverrideProtocolGuid), EFI_NATIVE_INTERFACE, &override),
            EFI_SUCCESS);
  // The recorders are globals, so they are emptied before use.
  gItems.clear();
  gCalls.clear();
  UINT8 selection = 0;
  EXPECT_EQ(ui->ShowMessageBox(u"Title", u"Text", 3, &selection), EFI_ABORTED) << "the override's answer";
  EXPECT_EQ(selection, 2);
  EXPECT_EQ(ui->InitProgressBar(0, 0, 100, 8, 0), EFI_SUCCESS) << "the override decides about 0 steps";
  // The POST menu is refused with EFI_NOT_READY in the text POST state, so the state has to move
  // on before the override can see the call.
  engine::gEngineState = engine::kEngineBootFlow;
  BootUiMenuItem items[2] = {};
  UINTN chosen = 0;
  EXPECT_EQ(ui->ShowPostMenu(nullptr, 7, 8, items, 2, &chosen), EFI_SUCCESS);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"message Title 3", "bar 100/0", "menu 7 2"}));

  // Every call hands over the data items, in order, and the tables.
  ASSERT_EQ(gItems.size(), 30u);
  std::vector<UINTN> ids;
  for (size_t i = 0; i < 10; ++i) ids.push_back(gItems[i].id);
  EXPECT_EQ(ids, (std::vector<UINTN>{0, 3, 4, 5, 6, 7, 8, 9, 12, 13}));
  // Addresses are compared here, not values: the override gets pointers to the engine's live
  // variables and so sees later changes.
  EXPECT_EQ(gItems[0].first, engine::EngineHiiHandleAddress());
  EXPECT_EQ(gItems[2].first, &engine::gEngineGraphicsOutput);
  EXPECT_EQ(gItems[3].second, &engine::gEngineState);
  EXPECT_EQ(gItems[4].second, &engine::gQuietBootActive);
  EXPECT_EQ(static_cast<UINT8*>(gItems[5].second)[2], engine::gEnginePostFlags.PostScreenShown);
  EXPECT_EQ(*static_cast<UINT16*>(gItems[6].second), 0xFFFF) << "no boot options registered: no marker";
  for (const Item& i : gItems) EXPECT_EQ(i.set, 1u);
  EXPECT_EQ(gTakenImage, fw::gImageHandle);

  // Once the boot options are read their markers are handed: an option
  // numbered 0xFFFF moves the boot list's marker down.
  const Bytes option = {1, 0, 0, 0, 4, 0, 'x', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
  // The option is attributes 1 (active), a device path length of 4, the name "x" with its
  // terminator, and an end node: 4 + 2 + 4 + 4 = 14 bytes. Its number takes 0xFFFF, so the marker
  // must move to a number no boot option uses, 0xFFFE.
  SetVariable(u"BootFFFF", kEfiGlobalVariableGuid, kNvBsRt, option);
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  // Emptied so that the indexes below refer to the round of this one call.
  gItems.clear();
  ui->ShowMessageBox(u"Title", u"Text", 3, &selection);
  ASSERT_EQ(gItems.size(), 10u);
  EXPECT_EQ(*static_cast<UINT16*>(gItems[6].second), 0xFFFE);
  EXPECT_EQ(*static_cast<UINT16*>(gItems[7].second), 0xFFFF) << "no driver option";
}

TEST_F(BootUi, InvalidateBootLogoClearsTheBgrtsDisplayedBit) {
  UINT8* table = engine::BuildBgrtTable(0, 0, 0, TRUE);
  engine::RecordInstalledBgrt(table, 0, nullptr);
  EXPECT_EQ(engine::EngineBootLogoInvalidate()->InvalidateBootLogo(), EFI_SUCCESS);
  // Byte 38 is the status field, after the 36-byte ACPI header and the 2-byte version. The table
  // was built with its displayed bit set.
  EXPECT_EQ(table[38], 0);
  uint8_t sum = 0;
  // An ACPI table's bytes must add up to 0 modulo 256. Clearing the bit changes the sum, so the
  // checksum has to be renewed with it, over all 56 bytes.
  for (int i = 0; i < 56; ++i) sum = uint8_t(sum + table[i]);
  EXPECT_EQ(sum, 0);
}

}  // namespace
