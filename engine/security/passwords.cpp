/*
 * Asks for a setup password, checks it against the password record and publishes the level it
 * grants. The POST and setup checks return early when a level is already set; otherwise they go
 * through AskPassword, which uses the board override's prompt or PromptPassword, and halt the
 * machine when no level comes back. PromptPassword draws the box first, because DrawPromptBox
 * supplies the column and row at which ReadPasswordText and ShowPromptLine draw. The level lives
 * in gPasswordAccessLevel, written by SetSystemAccess, and the record comes through
 * ReadPasswordRecord from the working cache or the stored variable.
 */
#include "engine/security/passwords.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/prompt_screen.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/security/password_hash.h"
#include "engine/textui/input_action.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/ui_override.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/status_code.h"

namespace engine {

namespace {

constexpr EFI_STATUS_CODE_VALUE kPromptOpenCode = 0x03051006;
constexpr EFI_STATUS_CODE_VALUE kAllAttemptsFailedCode = 0x03051001;
constexpr UINT8 kBoxAttribute = 0x1F;
constexpr UINT8 kFieldAttribute = 0x71;
// Equal to kPasswordMaxChars, so a password of full length has one cell per character.
constexpr UINTN kMinPromptWidth = 20;

// The division drops the remainder, so a measured width of 195 gives 10 columns. A null text
// counts as 0, which lets DrawPromptBox size a box that has no title.
UINTN Columns(const CHAR16* text) { return text ? GetStringWidth(text) / 19 : 0; }

UINTN StringColumns(UINT16 id) {
  CHAR16* text = GetEngineHiiString(OwnStrings(), id);
  UINTN c = Columns(text);
  fw::PoolFree(text);
  return c;
}

// The outside UI override, when the board has one: its password slots
// replace the engine's prompt.
UiOverrideProtocol* Override() {
  // Looked up afresh on each call. Callers also test the slot they need, so an override that
  // leaves a slot null gets the engine's own routine for that step.
  UiOverrideProtocol* ui = nullptr;
  return EFI_ERROR(LocateProtocolAs(kUiOverrideProtocolGuid, &ui)) ? nullptr : ui;
}

void ResetConsoleInput() {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (st && st->ConIn) st->ConIn->Reset(st->ConIn, FALSE);
}

void BlankLine(UINTN width, UINTN column, UINTN row, UINT8 attribute) {
  CHAR16 line[kTextScreenMaxColumns + 1];
  // The limit leaves room for the terminator in line. Nothing reaches the screen here: the caller
  // has to flush.
  UINTN n = fw::Min(width, static_cast<UINTN>(kTextScreenMaxColumns));
  for (UINTN i = 0; i < n; ++i) line[i] = u' ';
  line[n] = 0;
  DrawStringAt(column, row, line, attribute);
  MarkRowsDirty(row, row);
}

// Rewrites the record with the fields in the hashed form, once a password
// in the older form was given.
void UpgradeField(UINT8 record[kPasswordRecordSize], UINTN offset, const CHAR16* text) {
  // A failed store leaves the field empty. Returning before the write keeps the password stored in
  // its older form instead of erasing it.
  if (EFI_ERROR(StorePasswordInField(text, record + offset))) return;
  SetVariableByIndex(kVarPasswords, record, kPasswordRecordSize);
}

}  // namespace

BOOLEAN ReadPasswordRecord(UINT8 record[kPasswordRecordSize]) {
  // Zeroed first, so that after FALSE the caller holds fields that classify as empty rather than
  // stack contents.
  fw::MemZero(record, kPasswordRecordSize);
  if (gVariableCache.entries && gVariableCache.count > kVarPasswords) {
    const VariableCacheEntry& e = gVariableCache.entries[kVarPasswords];
    if (e.Data && e.Size == kPasswordRecordSize) {
      fw::MemCopy(record, e.Data, kPasswordRecordSize);
      return TRUE;
    }
  }
  UINTN size = 0;
  UINT8* stored = GetVariableByIndex(kVarPasswords, &size);
  BOOLEAN ok = stored && size == kPasswordRecordSize;
  if (ok) fw::MemCopy(record, stored, kPasswordRecordSize);
  fw::PoolFree(stored);
  return ok;
}

UINT32 GetInstalledPasswords() {
  UINT8 record[kPasswordRecordSize];
  if (!ReadPasswordRecord(record)) return 0;
  UINT32 bits = 0;
  // A field in the older scrambled form counts as installed too, since only an empty one is left
  // out.
  if (ClassifyPasswordField(record + kUserFieldOffset) != PasswordFieldForm::Empty) bits |= kUserPasswordBit;
  if (ClassifyPasswordField(record + kAdminFieldOffset) != PasswordFieldForm::Empty) bits |= kAdminPasswordBit;
  return bits;
}

UINT32 PasswordAccessLevel() { return gPasswordAccessLevel; }

void SetSystemAccess(UINT32 level) {
  gPasswordAccessLevel = static_cast<UINT8>(level);
  // Level 0 only resets the engine's own level and leaves the variable untouched. Otherwise the
  // variable holds 1 for a user (level 1) and 0 for an administrator (level 2), so its value is
  // not the level itself.
  if (level == 0 || !fw::gRuntimeServices) return;
  UINT8 value = level == 1 ? 1 : 0;
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"SystemAccess"), fw::GuidPtr(kSystemAccessGuid),
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof value, &value);
}

void DrawPromptBox(UINT16 titleId, UINTN width, UINTN* column, UINTN* row) {
  if (UiOverrideProtocol* ui = Override(); ui && ui->DrawPromptBox) {
    ui->DrawPromptBox(titleId, width, column, row);
    return;
  }
  SetConsoleModeToScreen();
  CHAR16* title = titleId != 0xFFFF ? GetEngineHiiString(OwnStrings(), titleId) : nullptr;
  UINTN columns = TextScreenColumns(), rows = TextScreenRows();
  // The box takes the wider of the input line plus 4 and the title plus 6. An input width of 20
  // with a title of 30 columns gives 24 against 36, so 36.
  UINTN boxWidth = width + 4;
  if (Columns(title) + 6 > boxWidth) boxWidth = Columns(title) + 6;
  UINTN lines = 1;
  if (boxWidth + 2 >= columns) {
    boxWidth = columns - 2;
    lines = (Columns(title) + boxWidth - 1) / boxWidth;
    if (lines == 0) lines = 1;
  }
  UINTN height = lines + 4;
  UINTN top = rows > 5 ? (rows - 5) / 2 : 0;
  UINTN left = columns > boxWidth + 2 ? (columns - boxWidth - 2) / 2 : 0;
  // The frame lies outside the box's width: the input line, centred on the
  // screen, then sits inside it with room on both sides.
  DrawFilledBox(left, top, boxWidth + 2, height, kBoxAttribute, TRUE, FALSE);
  if (title) DrawWrappedText(left + 2, top + 1, boxWidth - 4, lines, title, kBoxAttribute);
  fw::PoolFree(title);
  MarkRowsDirty(top, top + height);
  FlushTextScreen();
  // With 80 columns, 25 rows, an input width of 20 and a short title, the frame covers columns 27
  // to 52 and starts at row 10. The input line then starts at column 31 and row 12, just below the
  // title on row 11.
  if (column) *column = columns > width ? (columns - width) / 2 + 1 : 1;
  if (row) *row = top + lines + 1;
}

void ShowPromptLine(UINTN width, UINT16 stringId, UINTN column, UINTN row, BOOLEAN wait) {
  // Blanked first so that a shorter message leaves nothing of the previous text behind it.
  BlankLine(width, column, row, kBoxAttribute);
  if (CHAR16* text = GetEngineHiiString(OwnStrings(), stringId)) {
    CHAR16 line[kTextScreenMaxColumns + 1];
    UINTN n = fw::Min(CountCharsInWidth(text, width), static_cast<UINTN>(kTextScreenMaxColumns));
    fw::MemCopy(line, text, n * sizeof(CHAR16));
    line[n] = 0;
    DrawStringAt(column, row, line, kBoxAttribute);
    fw::PoolFree(text);
  }
  MarkRowsDirty(row, row);
  FlushTextScreen();
  if (!wait) return;
  for (;;) {
    KeyRecord key;
    // A failed key read ends the wait as Enter does, so a console without key input cannot hang
    // here.
    if (EFI_ERROR(WaitForKeyRecord(&key)) || key.UnicodeChar == u'\r') break;
  }
  BlankLine(width, column, row, kBoxAttribute);
  FlushTextScreen();
}

EFI_STATUS ReadPasswordText(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row) {
  if (UiOverrideProtocol* ui = Override(); ui && ui->ReadPassword)
    return ui->ReadPassword(buffer, maximum, column, row);
  // The buffer holds maximum + 1 characters and is zeroed whole. Typing never reaches the last one
  // and Backspace writes a zero back, so the text is terminated at every moment.
  fw::SecureZero(buffer, (maximum + 1) * sizeof(CHAR16));
  UINTN length = 0;
  for (;;) {
    CHAR16 field[kTextScreenMaxColumns + 1];
    UINTN cells = fw::Min(maximum, static_cast<UINTN>(kTextScreenMaxColumns));
    // The whole field is redrawn for each key, which also wipes the star of a deleted character.
    // With a maximum of 20 and 3 characters typed it shows 3 stars and 17 blanks.
    for (UINTN i = 0; i < cells; ++i) field[i] = i < length ? u'*' : u' ';
    field[cells] = 0;
    DrawStringAt(column, row, field, kFieldAttribute);
    MarkRowsDirty(row, row);
    FlushTextScreen();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw::gSystemTable ? fw::gSystemTable->ConOut : nullptr;
    if (out) {
      // In a full field the cursor stays on the last cell: with 20 cells and 20 characters it
      // stands at offset 19, not 20.
      out->SetCursorPosition(out, column + fw::Min(length, cells ? cells - 1 : 0), row);
      out->EnableCursor(out, TRUE);
    }
    KeyRecord key;
    EFI_STATUS status = WaitForKeyRecord(&key);
    if (EFI_ERROR(status)) return EFI_NOT_READY;
    if (key.ScanCode == 0x17) {
      fw::SecureZero(buffer, (maximum + 1) * sizeof(CHAR16));
      return EFI_ABORTED;
    }
    if (key.UnicodeChar == u'\r') {
      ResetConsoleInput();
      if (out) out->EnableCursor(out, FALSE);
      return EFI_SUCCESS;
    }
    if (key.UnicodeChar == 8) {
      if (length) buffer[--length] = 0;
    } else if (key.UnicodeChar >= 0x20 && key.UnicodeChar <= 0x7E) {
      // Characters beyond the maximum are dropped without a signal, and the text typed so far
      // stays.
      if (length < maximum) buffer[length++] = key.UnicodeChar;
    } else if (key.UnicodeChar == 0 && key.ScanCode == 0) {
      RunHook(HookId::InvalidKeyHook);
    }
    fw::SecureZero(&key, sizeof key);
  }
}

[[noreturn]] void HaltUntilReset() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  for (;;) {
    // WaitForEvent may only be called at TPL_APPLICATION. At a higher level, or without a console
    // input, the loop stalls one second at a time instead.
    if (st && st->ConIn && st->ConIn->WaitForKey && CurrentTaskPriority() == TPL_APPLICATION) {
      UINTN index = 0;
      bs->WaitForEvent(1, &st->ConIn->WaitForKey, &index);
      EFI_INPUT_KEY key;
      // Empties the key queue so that the next WaitForEvent blocks again instead of returning at
      // once.
      while (!EFI_ERROR(st->ConIn->ReadKeyStroke(st->ConIn, &key))) {
      }
    } else {
      bs->Stall(1000000);
    }
  }
}

UINT32 PromptPassword(UINT32* attempts) {
  SignalProtocolEvent(&kPasswordPromptOpenGuid);
  EngineReportStatusCode(EFI_PROGRESS_CODE, kPromptOpenCode);
  RunHookWithData(HookId::PostKeyPollHook, nullptr, 0);
  ResetConsoleInput();
  // Over the quiet-boot logo the prompt needs the text console.
  PromptScreen* logo = BeginTextPrompt();
  TextScreenBuffer* saved = SaveTextScreen();

  // The failure message is shown in the same line as the input, so the line must be wide enough
  // for both.
  UINTN width = fw::Max(kMinPromptWidth, StringColumns(fw::str::kStrInvalidPassword));
  UINTN column = 0, row = 0;
  DrawPromptBox(fw::str::kStrEnterPassword, width, &column, &row);
  UINT32 installed = GetInstalledPasswords();
  UINT32 level = 0;
  CHAR16 entry[kPasswordMaxChars + 1];
  while (attempts && *attempts > 0 && level == 0) {
    EFI_STATUS status = ReadPasswordText(entry, kPasswordMaxChars, column, row);
    if (status == EFI_ABORTED) continue;  // Escape uses no attempt
    if (status == EFI_SUCCESS) {
      UINT8 record[kPasswordRecordSize];
      if (ReadPasswordRecord(record)) {
        // The administrator field is tried first, so a text that matches both fields grants level
        // 2.
        if ((installed & kAdminPasswordBit) && VerifyPassword(entry, record + kAdminFieldOffset)) {
          level = 2;
          if (ClassifyPasswordField(record + kAdminFieldOffset) == PasswordFieldForm::Scrambled)
            UpgradeField(record, kAdminFieldOffset, entry);
        } else if ((installed & kUserPasswordBit) && VerifyPassword(entry, record + kUserFieldOffset)) {
          level = 1;
          if (ClassifyPasswordField(record + kUserFieldOffset) == PasswordFieldForm::Scrambled)
            UpgradeField(record, kUserFieldOffset, entry);
        }
      }
      fw::SecureZero(record, sizeof record);
    }
    // A read without key input counts as a failed attempt: nobody can
    // answer, and the prompt must end.
    if (level) break;
    // The count belongs to the caller and is lowered in place, so it holds the tries left on
    // return.
    --*attempts;
    // Waits for Enter only when another try follows and the keyboard answered. After the last
    // failure the message stays without a wait.
    ShowPromptLine(width, fw::str::kStrInvalidPassword, column, row, *attempts > 0 && status == EFI_SUCCESS);
  }
  fw::SecureZero(entry, sizeof entry);

  if (level) {
    ClearTextScreen();
    FlushTextScreen();
    // With no administrator password installed, the user password opens setup with full rights: a
    // matched level 1 becomes 2 before it is published.
    if (!(installed & kAdminPasswordBit)) level = 2;
    // Set before the event is signalled, so a listener already finds the new level.
    SetSystemAccess(level);
    SignalProtocolEvent(level == 2 ? &kAdminLevelGrantedGuid : &kUserLevelGrantedGuid);
  } else {
    SignalProtocolEvent(&kPasswordAttemptsFailedGuid);
    EngineReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, kAllAttemptsFailedCode);
    ShowPromptLine(width, fw::str::kStrInvalidPassword, column, row, FALSE);
  }
  SignalProtocolEvent(&kPasswordPromptCloseGuid);
  if (level)
    EndTextPrompt(logo);
  else
    KeepTextPrompt(logo);  // the machine halts with the message on screen
  if (level) {
    fw::PoolFree(saved);
  } else {
    RestoreTextScreen(saved);
    FlushTextScreen();
  }
  return level;
}

namespace {

// The whole prompt: the override's, else the engine's. The level granted.
UINT32 AskPassword(UINTN context) {
  UINT32 attempts = kPasswordAttempts;
  if (UiOverrideProtocol* ui = Override(); ui && ui->PasswordPrompt) {
    UINT32 level = ui->PasswordPrompt(context, &attempts, 0);
    // An answer above 2 is no known level and counts as a refusal. A granted level is published
    // here, because PromptPassword does that itself but the override's prompt only returns it.
    if (level > 2) level = 0;
    if (level) SetSystemAccess(level);
    return level;
  }
  return PromptPassword(&attempts);
}

}  // namespace

UINT8 PostPasswordCheck() {
  // An administrator password alone does not stop the boot: only the user bit leads to the prompt
  // here. The result 0 means that nothing was asked.
  if (PasswordAccessLevel() != 0 || !(GetInstalledPasswords() & kUserPasswordBit)) return 0;
  if (AskPassword(0)) return 1;
  HaltUntilReset();
}

void SetupPasswordCheck() {
  // A level granted at POST, user or administrator, enters setup without a second prompt.
  if (PasswordAccessLevel() != 0) return;
  UINT32 installed = GetInstalledPasswords();
  // Without any password setup is open; a user password alone (the POST
  // check skipped by the platform's gate) is still asked for.
  if (installed == 0) {
    SetSystemAccess(2);
    return;
  }
  if (AskPassword(1)) return;
  HaltUntilReset();
}

void AttachPasswordHookMembers() {
  AttachPasswordHashHook();
  AttachHookFunction(HookFunction::PostPasswordCheck, &PostPasswordCheck);
  AttachHookFunction(HookFunction::SetupPasswordCheck, &SetupPasswordCheck);
}

}  // namespace engine
