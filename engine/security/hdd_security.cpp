/*
 * Keeps one record per security-capable drive, asks for the passwords of locked drives during
 * POST, serves the setup pages that show and change those passwords, and freezes the drives before
 * boot. A notification collects the handles the drive service announces; they are processed at
 * once, or by the boot flow when a prompt is needed. Processing goes in a fixed order: enumerate,
 * prompt, connect the drives, wipe the kept passwords, then announce the end. The record array is
 * shared by all of this and is replaced when the set of drive handles changes, so pointers into it
 * are short-lived.
 */
#include "engine/security/hdd_security.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/languages.h"
#include "engine/core/prompt_screen.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/ifr_access.h"
#include "engine/security/passwords.h"
#include "engine/textui/input_action.h"
#include "resources/strings/string_ids.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/status_code.h"

namespace engine {

// Set by FillHddSecurityRecord when a drive's page is filled; changing and verifying passwords
// then act on this drive.
UINTN gSelectedHddIndex;

namespace {

constexpr EFI_STATUS_CODE_VALUE kHddLockedCode = 0x03051004;
constexpr UINT8 kBoxAttribute = 0x1F;
constexpr UINTN kMinLineWidth = 32;
// Wrong user passwords allowed before the prompt moves on to the master password. They also count
// towards kAllAttempts, so three of them leave two tries for the master password.
constexpr UINT32 kUserAttempts = 3;
constexpr UINT32 kAllAttempts = 5;  // what the drive itself counts
constexpr UINTN kNameChars = 40;
constexpr UINTN kBoardItemControlSize = 35;
constexpr UINTN kBoardMasterCopyByte = 21;

// The drives: the records shared with the service, one frozen flag per
// record, and the handles the array was built from.
UINT16 gDriveCount;
HddDriveRecord* gDrives;
// Runs parallel to gDrives: index i in both means the same drive, and the two arrays are set and
// released together.
UINT8* gFrozen;
// Holds every handle found by the last rebuild, including those that got no record, so
// gKnownHandleCount can be larger than gDriveCount.
EFI_HANDLE* gKnownHandles;
UINTN gKnownHandleCount;

// Once set, it also keeps RunHddSecurityOnce from processing pending handles, and it ends a prompt
// loop before its next drive.
BOOLEAN gDrivesFrozen;  // a freeze succeeded: no more POST prompts
EFI_EVENT gReadyEvent;
VOID* gReadyRegistration;
BOOLEAN gFirstRun;
EFI_HANDLE gEndHandle;
// Handles of the service's driver whose processing waits for the boot flow.
EFI_HANDLE* gPending;
// Counts handles waiting in gPending; ProcessPending sets it back to 0 after announcing each of
// them.
UINTN gPendingCount;
BOOLEAN gPendingPrompts;

EFI_BOOT_SERVICES* Bs() { return fw::gBootServices; }

UINTN Columns(UINT16 id) {
  CHAR16* text = GetEngineHiiString(OwnStrings(), id);
  UINTN c = text ? GetStringWidth(text) / 19 : 0;
  fw::PoolFree(text);
  return c;
}

// The 33-byte form the drive takes: the low bytes of the text, 'a'-'z'
// upper-cased, NUL-padded.
void ToDrivePassword(const CHAR16* text, UINT8 out[kHddPasswordChars + 1]) {
  // Setting, unlocking and removing all convert through here, so "abc" and "ABC" give the same
  // bytes. Clearing the whole buffer first pads short passwords and keeps the last byte NUL when
  // the text is cut at kHddPasswordChars; null text gives all zeros.
  fw::MemZero(out, kHddPasswordChars + 1);
  for (UINTN i = 0; text && i < kHddPasswordChars && text[i]; ++i) {
    CHAR16 c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<CHAR16>(c - u'a' + u'A');
    out[i] = static_cast<UINT8>(c);
  }
}

void WipeKeptPasswords() {
  // Clears only the passwords; the records themselves stay in use. Does nothing while there is no
  // array.
  for (UINTN i = 0; gDrives && i < gDriveCount; ++i) fw::SecureZero(gDrives[i].Password, sizeof gDrives[i].Password);
}

UINT16 DriveStatus(const HddDriveRecord& drive) {
  // A missing or failing GetStatus gives 0, which callers read as no flag set: not supported, not
  // locked, not frozen.
  UINT16 status = 0;
  if (!drive.Security || !drive.Security->GetStatus || EFI_ERROR(drive.Security->GetStatus(drive.Security, &status)))
    return 0;
  return status;
}

bool HasPciNode(EFI_HANDLE handle) {
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  if (EFI_ERROR(
          Bs()->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path))) ||
      !path)
    return false;
  // The limit of 64 nodes and the length check below end the walk on a malformed path; a node of
  // length 0 would otherwise lead back to itself for ever.
  for (UINTN guard = 0; guard < 64 && !IsDevicePathEnd(path); ++guard) {
    if (path->Type == HARDWARE_DEVICE_PATH && path->SubType == HW_PCI_DP) return true;
    if (DevicePathNodeLength(path) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return false;
    path = NextDevicePathNode(path);
  }
  return false;
}

// The drive's name from the bus driver's record, copied (at most 40
// characters) with its trailing blanks cut from the copy; the bus
// driver's own text is only read.
void CopyDriveName(const HddSecurityProtocol* security, CHAR16 name[kNameChars + 1]) {
  // Ended first, so every early return leaves a valid empty name. The records are read with
  // unaligned loads because the offsets into them promise no alignment.
  name[0] = 0;
  const UINT8* record = static_cast<const UINT8*>(security->DriveRecord);
  if (!record) return;
  const UINT8* tableSlot = nullptr;
  switch (security->BusType) {
    case kHddBusIde: tableSlot = record + kIdeNameTableOffset; break;
    case kHddBusAhci: tableSlot = record + kAhciNameTableOffset; break;
    case kHddBusNvme: {
      // NVMe needs one pointer more than the other buses: the record leads to the controller, and
      // the name table's slot lies in that.
      auto* controller = fw::LoadUnaligned<const UINT8*>(record + kNvmeControllerOffset);
      if (controller) tableSlot = controller + kNvmeNameTableOffset;
      break;
    }
    default: return;
  }
  const UINT8* table = tableSlot ? fw::LoadUnaligned<const UINT8*>(tableSlot) : nullptr;
  const CHAR16* text = table ? fw::LoadUnaligned<const CHAR16*>(table + kNameTableEntryNameOffset) : nullptr;
  if (!text) return;
  UINTN n = 0;
  // The copy stops at kNameChars, which leaves room for the final NUL. Blanks are then cut from
  // the end only, so "AB CD  " becomes "AB CD".
  while (n < kNameChars && text[n]) {
    name[n] = text[n];
    ++n;
  }
  while (n > 0 && name[n - 1] == u' ') --n;
  name[n] = 0;
}

// The AHCI port of the drive (through its Disk Info), or FALSE.
BOOLEAN ReadAhciPort(EFI_HANDLE handle, UINT32* port) {
  EFI_DISK_INFO_PROTOCOL* info = nullptr;
  if (EFI_ERROR(Bs()->HandleProtocol(handle, fw::GuidPtr(kEfiDiskInfoProtocolGuid), reinterpret_cast<VOID**>(&info))) ||
      !info || !info->WhichIde)
    return FALSE;
  // WhichIde reports a second number beside the port; it is needed for the call but not used in
  // the label.
  UINT32 multiplier = 0;
  return !EFI_ERROR(info->WhichIde(info, port, &multiplier));
}

UINT16 AddEngineString(const CHAR16* text) { return AddStringAllLanguages(OwnStrings(), text); }

// A new record for a handle not seen before; FALSE when it does not count.
BOOLEAN MakeRecord(EFI_HANDLE handle, UINTN number, HddDriveRecord* out) {
  HddSecurityProtocol* security = nullptr;
  if (EFI_ERROR(
          Bs()->HandleProtocol(handle, fw::GuidPtr(kHddSecurityProtocolGuid), reinterpret_cast<VOID**>(&security))) ||
      !security || !HasPciNode(handle))
    return FALSE;
  UINT32 port = 0;
  BOOLEAN havePort = security->BusType == kHddBusAhci && ReadAhciPort(handle, &port);
  CHAR16 name[kNameChars + 1];
  CopyDriveName(security, name);
  CHAR16 label[kNameChars + 32];
  // The label depends on the bus: NVMe shows the bare name, AHCI with a known port 2 shows
  // "P2:NAME", and any other drive shows the HDD text with its number, such as "HDD0:NAME". An
  // AHCI drive whose port can't be read falls into the last case.
  if (security->BusType == kHddBusNvme) {
    EngineSPrint(label, sizeof label / sizeof label[0], u"%s", name);
  } else if (havePort) {
    EngineSPrint(label, sizeof label / sizeof label[0], u"%s%d:%s", u"P", static_cast<UINTN>(port), name);
  } else {
    CHAR16* hdd = GetEngineHiiString(OwnStrings(), fw::str::kStrHddLabel);
    EngineSPrint(label, sizeof label / sizeof label[0], u"%s%d:%s", hdd ? hdd : u"HDD", number, name);
    fw::PoolFree(hdd);
  }
  // Cleared before the fields are set, so a new record starts unprompted and without a password.
  // Security must be filled in before DriveStatus is called on the record below.
  fw::MemZero(out, sizeof *out);
  out->Security = security;
  out->HiiHandle = EngineHiiHandle();
  out->NameId = AddEngineString(name);
  out->LabelId = AddEngineString(label);
  out->Locked = (DriveStatus(*out) & kHddSecurityLocked) ? 1 : 0;
  out->Device = handle;
  return TRUE;
}

void ReleaseDrives() {
  // The records can still hold passwords, so their memory is wiped as it is freed. The size comes
  // from gDriveCount, which must therefore be reset only afterwards.
  if (gDrives) fw::PoolFreeSecure(gDrives, gDriveCount * sizeof(HddDriveRecord));
  fw::PoolFree(gFrozen);
  gDrives = nullptr;
  gFrozen = nullptr;
  gDriveCount = 0;
}

// "IDESecDev" (boot-service access; 146 bytes, of which only the state
// fields are ever stored).
void WriteViewVariable(UINT8 view[kHddViewSize]) {
  if (!fw::gRuntimeServices) return;
  // Wipes the text fields in the caller's own buffer, so no password text reaches the variable
  // whatever the caller had in it.
  fw::SecureZero(view + kHddViewUserText, kHddViewTextBytes);
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"IDESecDev"), fw::GuidPtr(kIdeSecDevGuid),
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS, kHddViewSize, view);
}

void WriteDriveCountView() {
  // Every field but the drive count is written as 0; the state of a single drive is filled in
  // later by RefreshHddSecurityVariable.
  UINT8 view[kHddViewSize] = {};
  fw::StoreUnaligned<UINT16>(view + kHddViewDriveCount, gDriveCount);
  WriteViewVariable(view);
}

// ---------------------------------------------------------------------------
// The prompt

struct PromptBox {
  UINTN left, top, width;  // the text lines' column and width
};

// A framed box with a title (the drive's label) and three lines under it:
// a caption, the input field and a hint.
PromptBox DrawDriveBox(UINT16 titleId, UINTN width) {
  SetConsoleModeToScreen();
  UINTN columns = TextScreenColumns(), rows = TextScreenRows();
  CHAR16* title = GetEngineHiiString(OwnStrings(), titleId);
  UINTN titleColumns = title ? GetStringWidth(title) / 19 : 0;
  // The box is as wide as the wider of the text lines and the title, but is held to the screen.
  // With 80 columns, 25 rows and an inner width of 32, the box is 36 wide and starts at column 22,
  // row 9; on 30 columns the inner width is cut to 24.
  UINTN inner = fw::Max(width, titleColumns);
  if (inner + 6 > columns) inner = columns > 6 ? columns - 6 : 1;
  UINTN boxWidth = inner + 4, height = 6;
  UINTN left = columns > boxWidth ? (columns - boxWidth) / 2 : 0;
  UINTN top = rows > height ? (rows - height) / 2 : 0;
  DrawFilledBox(left, top, boxWidth, height, kBoxAttribute, TRUE, FALSE);
  if (title) DrawAlignedString(left + 2, left + 2 + inner, top + 1, kAlignCentre, title, kBoxAttribute);
  fw::PoolFree(title);
  MarkRowsDirty(top, top + height);
  FlushTextScreen();
  // The returned top is the title's row, not the frame's, so the caption, input and hint rows are
  // one, two and three below it.
  return {left + 2, top + 1, inner};
}

UINTN CaptionRow(const PromptBox& b) { return b.top + 1; }
UINTN InputRow(const PromptBox& b) { return b.top + 2; }
UINTN HintRow(const PromptBox& b) { return b.top + 3; }

void ShowLine(const PromptBox& b, UINTN row, UINT16 id, BOOLEAN wait) {
  ShowPromptLine(b.width, id, b.left, row, wait);
}

// A box with one message waiting for Enter.
void ShowMessageAndWait(UINT16 titleId, UINT16 messageId, UINTN width) {
  PromptBox b = DrawDriveBox(titleId, width);
  // The message goes on the input row, the middle one of the three lines under the title.
  ShowLine(b, InputRow(b), messageId, TRUE);
}

BOOLEAN CountExpired(const HddDriveRecord& drive) { return (DriveStatus(drive) & kHddSecurityCountExpired) != 0; }

enum class Attempt { Unlocked, Wrong, Escape, NoInput };

// Reads one password and tries it on the drive. Escape and a failed read are told apart from a
// wrong password, because only a wrong one counts as an attempt in UnlockDrivePrompt.
Attempt TryPassword(const PromptBox& b, HddDriveRecord* drive, BOOLEAN user, CHAR16* buffer) {
  EFI_STATUS status = ReadPasswordText(buffer, kHddPasswordChars, b.left, InputRow(b));
  if (status == EFI_ABORTED) return Attempt::Escape;
  if (EFI_ERROR(status)) return Attempt::NoInput;
  EFI_STATUS unlock = UnlockHddDrive(buffer, drive, user);
  // Wiped after each try, whatever the drive answered, since the same buffer takes the next input.
  fw::SecureZero(buffer, (kHddPasswordChars + 1) * sizeof(CHAR16));
  return EFI_ERROR(unlock) ? Attempt::Wrong : Attempt::Unlocked;
}

// Runs the whole dialog for one drive: up to three tries with the user password, then the master
// password if the drive allows it, and finally a message if the drive is still locked. The before
// and after signals are sent on every path, so listeners see them in pairs.
void UnlockDrivePrompt(UINT16 labelId, HddDriveRecord* drive) {
  // The key poll runs before the reset, because resetting the input device empties its queue and a
  // key already pressed would be lost to the hook.
  RunHookWithData(HookId::PostKeyPollHook, nullptr, 0);
  if (fw::gSystemTable && fw::gSystemTable->ConIn) fw::gSystemTable->ConIn->Reset(fw::gSystemTable->ConIn, FALSE);
  const UINTN u = fw::Max(kMinLineWidth, Columns(fw::str::kStrHddEnterUserPassword));
  const UINTN p = Columns(fw::str::kStrHddPowerCycleToUnlock);
  const UINTN e = Columns(fw::str::kStrHddEscForMasterPassword);
  const UINTN m = fw::Max(kMinLineWidth, Columns(fw::str::kStrHddEnterMasterPassword));
  SignalProtocolEvent(&kHddPromptBeforeGuid);

  CHAR16* buffer = static_cast<CHAR16*>(fw::PoolAllocZero((kHddPasswordChars + 1) * sizeof(CHAR16)));
  // Shared by both loops, so the limit holds for the drive as a whole: three wrong user passwords
  // leave two master tries, while Escape at the first prompt leaves all five.
  UINT32 used = 0;
  // Starts as Wrong so that a failed buffer allocation, which skips both loops, still ends with
  // the locked message and the status code.
  Attempt last = Attempt::Wrong;
  BOOLEAN expired = FALSE;
  if (buffer) {
    PromptBox b = DrawDriveBox(labelId, fw::Max(fw::Max(u, e), kMinLineWidth));
    for (UINT32 n = 0; n < kUserAttempts; ++n) {
      // Asked before each try: once the drive reports its count as expired, no further password is
      // requested and the power-cycle message follows.
      if ((expired = CountExpired(*drive))) break;
      ShowLine(b, CaptionRow(b), fw::str::kStrHddEnterUserPassword, FALSE);
      ShowLine(b, HintRow(b), fw::str::kStrHddEscForMasterPassword, FALSE);
      last = TryPassword(b, drive, TRUE, buffer);
      // Escape leaves without raising the count and leads on to the master password. A failed read
      // ends the dialog, because the condition for the master loop excludes it.
      if (last == Attempt::Escape || last == Attempt::NoInput || last == Attempt::Unlocked) break;
      ++used;
      ShowLine(b, InputRow(b), fw::str::kStrInvalidPassword, TRUE);
    }
    UINT32 flags = 0;
    if (!expired && last != Attempt::Unlocked && last != Attempt::NoInput && drive->Security->GetPasswordFlags &&
        !EFI_ERROR(drive->Security->GetPasswordFlags(drive->Security, &flags)) && (flags & kHddMasterPasswordUsable) &&
        used < kAllAttempts) {
      // The next box can be narrower than the last one, so the screen is cleared first; otherwise
      // the old frame would stay visible at the sides.
      ClearTextScreen();
      b = DrawDriveBox(labelId, m);
      while (used < kAllAttempts) {
        if ((expired = CountExpired(*drive))) break;
        ShowLine(b, CaptionRow(b), fw::str::kStrHddEnterMasterPassword, FALSE);
        last = TryPassword(b, drive, FALSE, buffer);
        if (last != Attempt::Wrong) break;
        ++used;
        // After the last allowed try the invalid-password message is left out, as the locked
        // message follows directly and waits for Enter itself.
        if (used < kAllAttempts) ShowLine(b, InputRow(b), fw::str::kStrInvalidPassword, TRUE);
      }
    }
    fw::PoolFreeSecure(buffer, (kHddPasswordChars + 1) * sizeof(CHAR16));
  }

  if (expired) {
    ClearTextScreen();
    ShowMessageAndWait(labelId, fw::str::kStrHddPowerCycleToUnlock, p);
  } else if (last != Attempt::Unlocked) {
    ClearTextScreen();
    ShowMessageAndWait(labelId, fw::str::kStrHddLocked, kMinLineWidth);
    EngineReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, kHddLockedCode);
  }
  SignalProtocolEvent(&kHddPromptAfterGuid);
  // This writes to the console directly and not through the text buffer, so NoteConsoleCleared has
  // to follow the clear.
  if (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw::gSystemTable ? fw::gSystemTable->ConOut : nullptr) {
    out->EnableCursor(out, FALSE);
    out->SetAttribute(out, 0x0F);
    out->ClearScreen(out);
    NoteConsoleCleared();
  }
}

// Prompted is never reset here, so a drive left locked at its prompt is not asked about again
// while its record lives.
bool NeedsPrompt(const HddDriveRecord& drive) { return drive.Locked && !drive.Prompted; }

bool AnyDriveToPrompt() {
  // After a freeze the answer is no even for drives that are still locked, so handles that arrive
  // later are processed without a prompt.
  if (gDrivesFrozen) return false;
  for (UINTN i = 0; gDrives && i < gDriveCount; ++i)
    if (NeedsPrompt(gDrives[i])) return true;
  return false;
}

void PromptLockedDrives() {
  // Over the quiet-boot logo the prompts need the text console; the logo
  // comes back afterwards.
  PromptScreen* logo = BeginTextPrompt();
  TextScreenBuffer* saved = SaveTextScreen();
  for (UINTN i = 0; gDrives && i < gDriveCount && !gDrivesFrozen; ++i) {
    if (!NeedsPrompt(gDrives[i])) continue;
    // Set before the dialog starts, so any check for drives to prompt that runs while it is open
    // leaves this drive out.
    gDrives[i].Prompted = 1;
    UnlockDrivePrompt(gDrives[i].LabelId, &gDrives[i]);
  }
  WriteDriveCountView();
  EndTextPrompt(logo);
  RestoreTextScreen(saved);
  FlushTextScreen();
}

// ---------------------------------------------------------------------------
// The processing of the service's handles

void AddPending(EFI_HANDLE handle) {
  // The same handle can come from both searches in HddSecurityNotify; keeping it once means it is
  // announced as done only once.
  for (UINTN i = 0; i < gPendingCount; ++i)
    if (gPending[i] == handle) return;
  auto* grown = static_cast<EFI_HANDLE*>(
      fw::PoolRealloc(gPending, gPendingCount * sizeof(EFI_HANDLE), (gPendingCount + 1) * sizeof(EFI_HANDLE)));
  // When memory runs out the old list stays valid and only the new handle is dropped.
  if (!grown) return;
  gPending = grown;
  gPending[gPendingCount++] = handle;
}

// Does the actual work for the announced handles. The drives are connected only after the prompts,
// so that a drive unlocked there is already accessible when its drivers start.
void ProcessPending() {
  gPendingPrompts = FALSE;
  UINTN size = 0;
  // A size of 0 makes this a pure test for existence: a variable with contents answers that the
  // buffer is too small, and only a missing one gives EFI_NOT_FOUND. A zeroed view is then
  // created, even if no handle is pending.
  if (fw::gRuntimeServices &&
      fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"IDESecDev"), fw::GuidPtr(kIdeSecDevGuid), nullptr, &size,
                                        nullptr) == EFI_NOT_FOUND) {
    UINT8 view[kHddViewSize] = {};
    WriteViewVariable(view);
  }
  // With nothing pending the end is not announced either, so its listeners aren't signalled for an
  // empty run.
  if (gPendingCount == 0) return;
  EnumerateHddSecurityDevices();
  if (AnyDriveToPrompt())
    PromptLockedDrives();
  else
    WriteDriveCountView();
  for (UINTN i = 0; gDrives && i < gDriveCount; ++i)
    if (gDrives[i].Device) Bs()->ConnectController(gDrives[i].Device, nullptr, nullptr, TRUE);
  // The drives are connected: what unlocked them is not needed any more.
  WipeKeptPasswords();
  for (UINTN i = 0; i < gPendingCount; ++i) {
    // Installing takes the address of a handle, so a copy is passed and the list entry itself
    // stays untouched.
    EFI_HANDLE h = gPending[i];
    Bs()->InstallProtocolInterface(&h, fw::GuidPtr(kHddPasswordDoneProtocolGuid), EFI_NATIVE_INTERFACE, nullptr);
  }
  // The first run creates the handle that carries the end protocol. Later runs reinstall the
  // protocol on it, which signals registered listeners again without adding a second handle.
  if (!gEndHandle)
    Bs()->InstallProtocolInterface(&gEndHandle, fw::GuidPtr(kHddSecurityEndProtocolGuid), EFI_NATIVE_INTERFACE,
                                   nullptr);
  else
    Bs()->ReinstallProtocolInterface(gEndHandle, fw::GuidPtr(kHddSecurityEndProtocolGuid), nullptr, nullptr);
  fw::PoolFree(gPending);
  gPending = nullptr;
  gPendingCount = 0;
}

// Gathers newly announced handles and decides where they are processed. The list is filled
// completely before the drives are enumerated, so one run covers all handles announced up to then.
VOID EFIAPI HddSecurityNotify(EFI_EVENT, VOID*) {
  // Handles registered since the last signal (each is reported once).
  for (;;) {
    // The buffer has room for one handle, so each pass fetches one and the loop goes on until the
    // search reports no more.
    EFI_HANDLE handle = nullptr;
    UINTN size = sizeof handle;
    if (!gReadyRegistration ||
        EFI_ERROR(Bs()->LocateHandle(ByRegisterNotify, nullptr, gReadyRegistration, &size, &handle)) || !handle)
      break;
    AddPending(handle);
  }
  // The first run also searches by protocol, which picks up handles that had the protocol before
  // the registration. AddPending drops those found both ways.
  if (gFirstRun) {
    gFirstRun = FALSE;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (!EFI_ERROR(Bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kHddSecurityReadyProtocolGuid), nullptr, &count,
                                            &handles))) {
      for (UINTN i = 0; i < count; ++i) AddPending(handles[i]);
      fw::PoolFree(handles);
    }
  }
  // A prompt waits for keys, which a notification cannot do: the boot flow
  // runs it (before it reads the boot options).
  if (gPendingCount) EnumerateHddSecurityDevices();
  // Only a needed prompt at raised priority postpones the work. If no drive needs one, the handles
  // are processed right here, in the notification.
  if (gPendingCount && AnyDriveToPrompt() && CurrentTaskPriority() > TPL_APPLICATION) {
    gPendingPrompts = TRUE;
    return;
  }
  ProcessPending();
}

}  // namespace

// ---------------------------------------------------------------------------
// Enumeration

UINT16 HddDriveCount() { return gDriveCount; }

// Brings the records in line with the drive handles now present and returns their number. An
// unchanged set keeps the array; otherwise a new one is built, with known drives carried over and
// new ones added by MakeRecord.
UINT16 EnumerateHddSecurityDevices() {
  if (!Bs()) return 0;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  // A failed search counts as no drives, so existing records are released below.
  if (EFI_ERROR(Bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kHddSecurityProtocolGuid), nullptr, &count, &handles)))
    count = 0;
  if (gDrives) {
    bool missing = false;
    for (UINTN i = 0; i < gKnownHandleCount && !missing; ++i) {
      bool found = false;
      for (UINTN k = 0; k < count && !found; ++k) found = handles[k] == gKnownHandles[i];
      missing = !found;
    }
    // Equal counts together with every known handle found mean the same set, in whatever order the
    // search returned it. The array then stays where it is, and pointers to its records remain
    // valid.
    if (!missing && gKnownHandleCount == count) {
      fw::PoolFree(handles);
      return gDriveCount;
    }
  }
  auto* records = count ? static_cast<HddDriveRecord*>(fw::PoolAllocZero(count * sizeof(HddDriveRecord))) : nullptr;
  auto* frozen = count ? static_cast<UINT8*>(fw::PoolAllocZero(count)) : nullptr;
  UINT16 counted = 0;
  // If either allocation failed the loop is skipped; with nothing counted the old records go too,
  // and the next call builds them again.
  for (UINTN i = 0; records && frozen && i < count; ++i) {
    HddDriveRecord* old = nullptr;
    UINTN oldIndex = 0;
    for (UINTN k = 0; gDrives && k < gDriveCount && !old; ++k)
      if (gDrives[k].Device == handles[i]) {
        old = &gDrives[k];
        oldIndex = k;
      }
    if (old) {
      // The whole record is copied, so its strings, the Prompted flag and a kept password survive
      // the rebuild. The label stays as well: a drive labelled with number 1 keeps that number
      // even if it moves to index 0.
      records[counted] = *old;
      frozen[counted] = gFrozen ? gFrozen[oldIndex] : 0;
      ++counted;
    } else if (MakeRecord(handles[i], counted, &records[counted])) {
      ++counted;
    }
  }
  // Must come after the loop, which still reads the old records and frozen flags.
  ReleaseDrives();
  fw::PoolFree(gKnownHandles);
  // The handle buffer is kept for the next comparison, so it is not freed here.
  gKnownHandles = handles;
  gKnownHandleCount = count;
  if (counted == 0) {
    fw::PoolFree(records);
    fw::PoolFree(frozen);
    return 0;
  }
  gDrives = records;
  gFrozen = frozen;
  gDriveCount = counted;
  for (UINTN i = 0; i < gDriveCount; ++i) {
    // The array has moved, so each drive's protocol gets the new addresses; the old ones point to
    // memory freed above.
    gDrives[i].Security->EngineDriveCount = &gDriveCount;
    gDrives[i].Security->EngineDriveRecords = gDrives;
  }
  return gDriveCount;
}

// Builds the list on first use. The returned pointer goes into gDrives and is valid only until a
// rebuild, so fetch it again after an enumeration. An index past the end gives null.
HddDriveRecord* GetHddSecurityDevice(UINTN index) {
  if (gDriveCount == 0 || !gDrives) EnumerateHddSecurityDevices();
  return gDrives && index < gDriveCount ? &gDrives[index] : nullptr;
}

// ---------------------------------------------------------------------------
// The setup view

void FillHddSecurityRecord(UINT8 view[kHddViewSize], UINTN index) {
  // Remembered even if no such drive exists; the functions that use it look the drive up again and
  // handle a null result.
  gSelectedHddIndex = index;
  HddDriveRecord* drive = GetHddSecurityDevice(index);
  if (!drive) return;
  UINT16 status = DriveStatus(*drive);
  fw::StoreUnaligned<UINT16>(view + kHddViewSupported, (status & kHddSecuritySupported) ? 1 : 0);
  fw::StoreUnaligned<UINT16>(view + kHddViewEnabled, (status & kHddSecurityEnabled) ? 1 : 0);
  fw::StoreUnaligned<UINT16>(view + kHddViewLocked, (status & kHddSecurityLocked) ? 1 : 0);
  fw::StoreUnaligned<UINT16>(view + kHddViewFrozen, (status & kHddSecurityFrozen) ? 1 : 0);
  // Without password flags the function stops here, and the password fields below keep what the
  // caller's view already held.
  UINT32 flags = 0;
  if (!drive->Security->GetPasswordFlags || EFI_ERROR(drive->Security->GetPasswordFlags(drive->Security, &flags)))
    return;
  const UINT16 userSet = (flags & kHddUserPasswordSet) ? 1 : 0;
  const UINT16 masterUsable = (flags & kHddMasterPasswordUsable) ? 1 : 0;
  fw::StoreUnaligned<UINT16>(view + kHddViewUserSet, userSet);
  fw::StoreUnaligned<UINT16>(view + kHddViewMasterUsable, masterUsable);
  // The master password is offered if the drive is locked, was unlocked with the master password,
  // or has no user password. An unlocked drive with a user password, opened with that one, gives
  // 0.
  fw::StoreUnaligned<UINT16>(view + kHddViewOfferMaster,
                             ((status & kHddSecurityLocked) || drive->UnlockedWithMaster || !userSet) ? 1 : 0);
  // A variable larger than this buffer fails the read, and one too short for the tested byte fails
  // the size check; the view's field is left as it was in both cases.
  UINT8 control[kBoardItemControlSize];
  UINTN size = sizeof control;
  if (fw::gRuntimeServices &&
      !EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"SIBoardItemControl"),
                                                   fw::GuidPtr(kBoardItemControlGuid), nullptr, &size, control)) &&
      size > kBoardMasterCopyByte && control[kBoardMasterCopyByte] == 1)
    fw::StoreUnaligned<UINT16>(view + kHddViewMasterCopy, masterUsable);
}

// Refreshes the selected drive's state in the setup variable cache. Only the part before the texts
// is taken over from the current entry, so the entry is written back with empty password fields.
void StoreHddSecurityRecord() {
  UINT8 view[kHddViewSize] = {};
  UINTN size = 0;
  if (UINT8* current = GetVariableByIndex(kHddViewIndex, &size)) {
    if (size >= kHddViewUserText) fw::MemCopy(view, current, kHddViewUserText);
    fw::PoolFreeSecure(current, size);
  }
  FillHddSecurityRecord(view, gSelectedHddIndex);
  WriteVariableValue(kHddViewIndex, 0, kHddViewSize, view);
}

// Works on the stored variable, unlike StoreHddSecurityRecord, which goes through the variable
// index. The old contents are read first so that fields not filled here, such as the drive count,
// are kept. Returns the drive's label string, or 0 without a drive.
UINT16 RefreshHddSecurityVariable(UINTN index) {
  UINT8 view[kHddViewSize] = {};
  UINTN size = sizeof view;
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"IDESecDev"), fw::GuidPtr(kIdeSecDevGuid), nullptr, &size,
                                      view);
  FillHddSecurityRecord(view, index);
  WriteViewVariable(view);
  HddDriveRecord* drive = GetHddSecurityDevice(index);
  return drive ? drive->LabelId : 0;
}

// ---------------------------------------------------------------------------
// Passwords

EFI_STATUS UnlockHddDrive(const CHAR16* text, HddDriveRecord* drive, BOOLEAN user) {
  if (!drive || !drive->Security || !drive->Security->Unlock) return EFI_INVALID_PARAMETER;
  UINT8 ascii[kHddPasswordChars + 1];
  ToDrivePassword(text, ascii);
  EFI_STATUS status = drive->Security->Unlock(drive->Security, user ? kHddUserPassword : kHddMasterPassword, ascii);
  if (!EFI_ERROR(status)) {
    // Kept for the service until the drive is connected.
    fw::MemCopy(drive->Password, ascii, sizeof ascii);
    // The record is updated with the drive's answer, so NeedsPrompt no longer selects it;
    // UnlockedWithMaster later makes the setup view offer the master password.
    drive->Locked = 0;
    if (!user) drive->UnlockedWithMaster = 1;
  }
  fw::SecureZero(ascii, sizeof ascii);
  // Every failure of the drive is reported as EFI_ACCESS_DENIED, so callers can't tell a wrong
  // password from a device error.
  return EFI_ERROR(status) ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

// Sets the password if text is given and removes it if text is null or empty. With no drive at the
// index, the user gets a message box, if the boot UI is present, and the caller EFI_NOT_FOUND.
EFI_STATUS SetOrClearHddPasswordStatus(UINTN index, const CHAR16* text, BOOLEAN user, const CHAR16* current) {
  HddDriveRecord* drive = GetHddSecurityDevice(index);
  if (!drive) {
    BootUiProtocol* ui = nullptr;
    CHAR16* message = GetEngineHiiString(OwnStrings(), fw::str::kStrHddPasswordNotSupported);
    UINT8 selection = 0;
    if (message && !EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) && ui->ShowMessageBox)
      ui->ShowMessageBox(nullptr, message, 0, &selection);
    fw::PoolFree(message);
    return EFI_NOT_FOUND;
  }
  // A locked drive takes no password change, so it is turned away before any command is sent.
  if (DriveStatus(*drive) & kHddSecurityLocked) return EFI_ACCESS_DENIED;
  const UINT16 control = user ? kHddUserPassword : kHddMasterPassword;
  UINT8 ascii[kHddPasswordChars + 1];
  EFI_STATUS status;
  if (!text || !text[0]) {
    // Removing a password takes the current one: nothing that unlocked
    // the drive is kept.
    if (!current || !current[0] || !drive->Security->RemovePassword) return EFI_ACCESS_DENIED;
    ToDrivePassword(current, ascii);
    status = drive->Security->RemovePassword(drive->Security, control, ascii);
    // Both answers can mean that the current password was refused, so callers get one status for
    // them; other errors pass through unchanged.
    if (status == EFI_SECURITY_VIOLATION || status == EFI_DEVICE_ERROR) status = EFI_ACCESS_DENIED;
  } else {
    if (!drive->Security->SetPassword) return EFI_UNSUPPORTED;
    ToDrivePassword(text, ascii);
    status = drive->Security->SetPassword(drive->Security, control, ascii, 0);
  }
  fw::SecureZero(ascii, sizeof ascii);
  return status;
}

BOOLEAN SetOrClearHddPassword(UINTN index, const CHAR16* text, BOOLEAN user, const CHAR16* current) {
  return !EFI_ERROR(SetOrClearHddPasswordStatus(index, text, user, current));
}

namespace {

// The control's place in the view decides: the one at the user text's offset means the user
// password, any other the master password.
BOOLEAN IsUserPasswordControl(const ControlInfo* control) { return GetQuestionVarOffset(control) == kHddViewUserText; }

// The working view of the selected drive (entry 6), or FALSE.
BOOLEAN ReadWorkingView(UINT8 view[kHddViewSize]) {
  UINTN size = 0;
  UINT8* data = GetVariableByIndex(kHddViewIndex, &size);
  // An entry that ends before the text fields is accepted only if it holds the whole state part.
  // The texts are never copied, so the view has zeros there.
  BOOLEAN ok = data && size >= kHddViewUserText;
  fw::MemZero(view, kHddViewSize);
  if (ok) fw::MemCopy(view, data, kHddViewUserText);
  if (data) fw::PoolFreeSecure(data, size);
  return ok;
}

// The password texts a setup control left in working entry 6 go once the
// drive has them.
void BlankWorkingViewTexts() {
  // The cache may not be loaded or may have too few entries. Only the bytes from the user text on
  // are wiped, so the state fields before them remain.
  if (!gVariableCache.entries || gVariableCache.count <= kHddViewIndex) return;
  VariableCacheEntry& e = gVariableCache.entries[kHddViewIndex];
  if (e.Data && e.Size > kHddViewUserText) fw::SecureZero(e.Data + kHddViewUserText, e.Size - kHddViewUserText);
}

}  // namespace

EFI_STATUS ChangeHddPassword(const ControlInfo* control, const CHAR16* text, const CHAR16* current) {
  if (!control || control->VariableIndex != kHddViewIndex) return EFI_UNSUPPORTED;
  EFI_STATUS status = SetOrClearHddPasswordStatus(gSelectedHddIndex, text, IsUserPasswordControl(control), current);
  // Done for a refused password too, so the typed text does not stay in the cache after a failed
  // change.
  BlankWorkingViewTexts();
  return status;
}

// Has two uses: with unlock other than 1 it only tells from the working view whether this kind of
// password is available, and with 1 it puts the password to the drive.
EFI_STATUS VerifyHddPassword(const ControlInfo* control, const CHAR16* text, UINT8 unlock) {
  UINT8 view[kHddViewSize];
  if (!control || !ReadWorkingView(view)) return EFI_NOT_FOUND;
  const BOOLEAN user = IsUserPasswordControl(control);
  if (!fw::LoadUnaligned<UINT16>(view + kHddViewSupported)) return EFI_UNSUPPORTED;
  // The master password has this extra condition; for a user password, support by the drive is
  // enough.
  if (!user && !fw::LoadUnaligned<UINT16>(view + kHddViewMasterUsable)) return EFI_UNSUPPORTED;
  if (unlock != 1) return EFI_SUCCESS;  // a capability check only
  HddDriveRecord* drive = GetHddSecurityDevice(gSelectedHddIndex);
  if (!drive || !drive->Security->Unlock || !text) return EFI_NOT_FOUND;
  // The drive checks the password: unlocking an unlocked drive succeeds
  // only with the right one.
  UINT8 ascii[kHddPasswordChars + 1];
  ToDrivePassword(text, ascii);
  // Calls the drive directly and not through UnlockHddDrive, so a check keeps no password and
  // leaves the record's Locked and UnlockedWithMaster fields alone.
  EFI_STATUS status = drive->Security->Unlock(drive->Security, user ? kHddUserPassword : kHddMasterPassword, ascii);
  fw::SecureZero(ascii, sizeof ascii);
  BlankWorkingViewTexts();
  return EFI_ERROR(status) ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// POST and boot

UINT8 RegisterHddSecurityNotify() {
  // A second call finds the event and does nothing. The result is 0 on every path, so it tells
  // nothing about success.
  if (!Bs() || gReadyEvent) return 0;
  if (EFI_ERROR(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HddSecurityNotify, nullptr, &gReadyEvent))) return 0;
  // The registration and gFirstRun must be in place before the event is signalled, because the
  // notification reads both and may run as soon as SignalEvent is called.
  Bs()->RegisterProtocolNotify(fw::GuidPtr(kHddSecurityReadyProtocolGuid), gReadyEvent, &gReadyRegistration);
  gFirstRun = TRUE;
  Bs()->SignalEvent(gReadyEvent);
  return 0;
}

void RunPendingHddSecurity() {
  // The caller must run at a priority where waiting for keys is possible, since this may open the
  // prompts the notification put off.
  if (gPendingPrompts || gPendingCount) ProcessPending();
}

EFI_STATUS EFIAPI RunHddSecurityOnce() {
  if (!Bs()) return EFI_NOT_READY;
  // Drives still waiting for their prompt get it before anything boots.
  if (!gDrivesFrozen) RunPendingHddSecurity();
  // Enumerated again because a drive may have come or gone since the last run; carried-over frozen
  // flags keep finished drives from being frozen twice.
  EnumerateHddSecurityDevices();
  EFI_STATUS result = EFI_SUCCESS;
  for (UINTN i = 0; gDrives && i < gDriveCount; ++i) {
    if (gFrozen[i]) continue;
    HddDriveRecord& drive = gDrives[i];
    const UINT16 status = DriveStatus(drive);
    if (status & kHddSecurityFrozen) {
      // Frozen already by something else: the flag is noted so later runs skip the drive, but
      // gDrivesFrozen is left as it is.
      gFrozen[i] = 1;
      continue;
    }
    // A locked drive takes no password command (nor a freeze) until it is
    // unlocked; it is tried again before the next boot.
    if (status & kHddSecurityLocked) continue;
    // A drive that lacks FreezeLock or refuses it makes the result EFI_DEVICE_ERROR, but the loop
    // goes on to the others. Its flag stays 0, so the next call tries it again.
    if (drive.Security->FreezeLock && !EFI_ERROR(drive.Security->FreezeLock(drive.Security))) {
      gFrozen[i] = 1;
      gDrivesFrozen = TRUE;
    } else {
      result = EFI_DEVICE_ERROR;
    }
  }
  // Wiped even after a failed freeze, so no password kept from an unlock remains in the records
  // when this returns.
  WipeKeptPasswords();
  return result;
}

// Makes the registration reachable through the hook table; until the hook runs, no event exists
// and no handles are collected.
void AttachHddSecurityHookMembers() {
  AttachHookFunction(HookFunction::RegisterHddSecurityNotify, &RegisterHddSecurityNotify);
}

}  // namespace engine
