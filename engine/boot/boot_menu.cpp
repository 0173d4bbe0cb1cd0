/*
 * Turns the boot-menu items into a list of texts, lets the user pick one in either of two
 * text-mode menus, and boots the pick and then the other items. BuildBootNowList fills
 * gBootNowItems; the menus call it only when no list exists, so a list already present is shown as
 * it stands. Apart from running the default-order hook, a menu starts nothing itself: it leaves
 * its result in gBootMenuChoice or gEnterSetupRequest, which BootMenuChoiceThenOthers reads
 * afterwards.
 */
#include "engine/boot/boot_menu.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_options.h"
#include "engine/core/boot_requests.h"
#include "engine/core/hooks.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/textui/input_action.h"
#include "resources/strings/string_ids.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"

namespace engine {

BootNowItem* gBootNowItems;
UINT16 gBootNowItemCount;
UINT16 gBootMenuChoice;

namespace {

constexpr UINTN kMaxMenuStrings = 64;
constexpr UINTN kBbsWindowLines = 8;
constexpr UINTN kBbsTextMax = 28;

// The engine strings the menu's item texts live in: made once, then
// overwritten (a menu opened again adds no strings).
UINT16 gMenuStringIds[kMaxMenuStrings];

UINT16 MenuString(UINTN slot, const CHAR16* text) {
  // A slot past the 64 kept ids gets 0xFFFF instead of a string. An id of 0 or 0xFFFF in the table
  // counts as not made yet, so such a slot is added anew on its next use.
  if (slot >= kMaxMenuStrings) return 0xFFFF;
  if (!gMenuStringIds[slot] || gMenuStringIds[slot] == 0xFFFF) {
    gMenuStringIds[slot] = AddStringAllLanguages(OwnStrings(), text);
    return gMenuStringIds[slot];
  }
  UINTN count = 0;
  const LanguageInfo* languages = EngineLanguages(&count);
  // Every language receives the same text, so the row reads the same whichever language the menu
  // is shown in.
  for (UINTN i = 0; languages && i < count; ++i)
    SetHiiStringForLanguage(OwnStrings(), gMenuStringIds[slot], languages[i].Code, text);
  return gMenuStringIds[slot];
}

}  // namespace

void FreeBootNowList() {
  // The texts go before the array, since the array holds the only pointers to them.
  for (UINTN i = 0; gBootNowItems && i < gBootNowItemCount; ++i) fw::PoolFree(gBootNowItems[i].Text);
  fw::PoolFreeAndNull(gBootNowItems);
  gBootNowItemCount = 0;
}

EFI_STATUS BuildBootNowList() {
  UINTN count = CountBootMenuItems();
  UINT16 stored = static_cast<UINT16>(count);
  // Without the non-volatile attribute this count lasts only until the next reset.
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootNowCount"), fw::GuidPtr(kBootNowCountGuid),
                                      EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof stored, &stored);
  SetTextScreenSize(kTextScreenMaxColumns, kTextScreenMaxRows);
  FreeBootNowList();
  // With no items the array stays null, so a menu opened later tries to build the list again.
  if (count == 0) return EFI_SUCCESS;
  gBootNowItems = static_cast<BootNowItem*>(fw::PoolAllocZero(count * sizeof(BootNowItem)));
  if (!gBootNowItems) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < count; ++i) {
    CHAR16* text = GetBootMenuItemText(i, FALSE);
    // A missing text is replaced by a pool copy of an empty one, so that FreeBootNowList can free
    // each entry in the same way.
    gBootNowItems[gBootNowItemCount].Text = text ? text : EngineStrDup(u"");
    gBootNowItems[gBootNowItemCount].Index = static_cast<UINT32>(i);
    ++gBootNowItemCount;
  }
  return EFI_SUCCESS;
}

void BootMenuChoiceThenOthers() {
  if (gEnterSetupRequest) return;
  LaunchBootMenuItem(gBootMenuChoice);
  for (UINTN i = 0; i < gBootNowItemCount; ++i) {
    // The choice was already tried above, whether disabled or not; only the remaining items are
    // filtered by their disabled state.
    if (i == gBootMenuChoice || IsBootMenuItemDisabled(i, FALSE, FALSE)) continue;
    LaunchBootMenuItem(i);
  }
}

void ShowBootMenuViaBootUi() {
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui) return;
  if (!gBootNowItems) BuildBootNowList();
  ClearTextScreen();
  SetConsoleModeToScreen();
  // One entry more than the list, for setup: with 3 boot items count is 4 and setup is entry 3.
  UINTN count = gBootNowItemCount + 1u;
  auto* items = static_cast<BootUiMenuItem*>(fw::PoolAllocZero(count * sizeof(BootUiMenuItem)));
  if (!items) return;
  for (UINTN i = 0; i < gBootNowItemCount; ++i) {
    items[i].TextStringId = MenuString(i, gBootNowItems[i].Text);
    items[i].Kind = IsBootMenuItemDisabled(i, FALSE, FALSE) ? 1 : 0;
  }
  items[count - 1].TextStringId = fw::str::kStrEnterSetup;
  UINTN selection = 0;
  EFI_STATUS status =
      ui->ShowPostMenu(nullptr, fw::str::kStrSelectBootDevice, fw::str::kStrBootMenuHelp, items, count, &selection);
  fw::PoolFree(items);
  // Reset before the result is looked at, so Esc, setup and an error from the menu all leave item
  // 0 as the choice.
  gBootMenuChoice = 0;
  if (status == EFI_ABORTED) {
    RunHook(HookId::BootDefaultOrderHook);
  } else if (!EFI_ERROR(status)) {
    if (selection == count - 1)
      gEnterSetupRequest = 1;
    else
      gBootMenuChoice = static_cast<UINT16>(selection);
  }
  gBootFlowRequest = 0;
  UINT32 flow = 0;
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootFlow"), fw::GuidPtr(kBootFlowVariableGuid),
                                      EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof flow, &flow);
}

void ShowTextBbsPopup() {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!st || !st->ConOut) return;
  if (!gBootNowItems) BuildBootNowList();
  SetConsoleModeToScreen();
  ClearTextScreen();
  UINTN count = gBootNowItemCount;
  // The window shows at most eight rows. The key handling below moves top so that selected stays
  // from top to top + shown - 1.
  UINTN shown = fw::Min(count, kBbsWindowLines);
  UINTN selected = 0, top = 0;
  DiscardPendingKeys();
  for (;;) {
    DrawFilledBox(17, 7, 35, 3, 0x07, TRUE, FALSE);
    DrawStringAt(30, 8, u"BBS MENU", 0x0F);
    DrawFilledBox(17, 9, 35, shown + 2, 0x07, TRUE, FALSE);
    // These pieces join the two boxes on row 9, the last row of the title box (7 + 3 - 1) and the
    // first of the list box; column 51 is the right edge, 17 + 35 - 1.
    PutCharAtCell(0x251C, 9 * TextScreenColumns() + 17);
    PutCharAtCell(0x2524, 9 * TextScreenColumns() + 51);
    for (UINTN l = 0; l < shown; ++l) {
      // The shared option texts are cut in a copy.
      CHAR16 line[kBbsTextMax + 1];
      const CHAR16* text = gBootNowItems[top + l].Text;
      UINTN length = EngineStrLen(text);
      // A text of 40 characters keeps 25 and gains three dots, 28 in all; one of exactly 28 stays
      // whole.
      UINTN keep = length > kBbsTextMax ? 25 : length;
      fw::MemCopy(line, text, keep * sizeof(CHAR16));
      line[keep] = 0;
      if (length > kBbsTextMax) EngineStrCatS(line, kBbsTextMax + 1, u"...");
      CHAR16 padded[32];
      UINTN n = 0;
      // Padding to 30 cells wipes what a longer text left on the row before scrolling. It covers
      // columns 20 to 49, which leaves column 50 to the arrows.
      for (; line[n] && n < 30; ++n) padded[n] = line[n];
      while (n < 30) padded[n++] = u' ';
      padded[n] = 0;
      DrawStringAt(20, 10 + l, padded, top + l == selected ? 0x0F : 0x07);
    }
    if (top + shown < count) PutCharAtCell(0x25BC, (10 + shown - 1) * TextScreenColumns() + 50);
    if (top > 0) PutCharAtCell(0x25B2, 10 * TextScreenColumns() + 50);
    MarkRowsDirty(7, 10 + shown + 1);
    FlushTextScreen();
    KeyRecord key;
    // When waiting for a key fails, the popup ends with gBootMenuChoice as it was before.
    if (EFI_ERROR(WaitForKeyRecord(&key))) return;
    if (key.ScanCode == 0x01 && selected > 0) {
      --selected;
      if (selected < top) top = selected;
    } else if (key.ScanCode == 0x02 && selected + 1 < count) {
      ++selected;
      // With 12 items in 8 rows, going down from item 7 makes selected 8 and top 8 + 1 - 8 = 1, so
      // the new item sits on the last row.
      if (selected >= top + shown) top = selected + 1 - shown;
    } else if (key.UnicodeChar == u'\r') {
      gBootMenuChoice = static_cast<UINT16>(selected);
      return;
    } else if (key.ScanCode == 0x17) {
      gBootMenuChoice = 0;
      RunHook(HookId::BootDefaultOrderHook);
      return;
    }
  }
}

void AttachBootMenuHookMembers() {
  AttachHookFunction(HookFunction::BootMenuChoiceThenOthers, &BootMenuChoiceThenOthers);
  AttachHookFunction(HookFunction::ShowBootMenuViaBootUi, &ShowBootMenuViaBootUi);
  AttachHookFunction(HookFunction::ShowTextBbsPopup, &ShowTextBbsPopup);
}

}  // namespace engine
