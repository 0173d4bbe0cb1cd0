/*
 * Runs a modal page that saves setup values to a profile file on a USB drive, loads them from one,
 * or writes them out as a text list. LaunchUserProfile scans the volumes, keeps the caller's
 * handler in gProfile, builds the page and loops until the leave flag is set; then it restores the
 * former frame and releases the page. Key and list events enter through the functions in screens
 * and work on the folder path in gProfile. The handler makes and applies the profile data, while
 * the code here moves the bytes and reports the outcome.
 */
#include "gui/setup/profiles/user_profiles.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/question_storage.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/dialogs/change_review.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/dialogs/text_input.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/files/usb_volumes.h"
#include "gui/setup/files/volume_files.h"
#include "gui/setup/flash/file_rows.h"
#include "gui/setup/flash/flash_utility.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/user_profile.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/simple_file_system.h"

namespace gui {

UiNode* UserProfileRoot;

namespace {

namespace str = fw::str;

constexpr UINT32 kDriveListNode = 700431;
constexpr UINT32 kFileListNode = 700432;
constexpr UINT32 kLogoNode = 700419;
constexpr UINT32 kPathNode = 700426;
// The profile list's forms: the board's setup form set, without these.
constexpr UINT16 kSkippedForms[] = {0x2762, 0x2715, 0x2761, 0x2736, 0x2729, 0x2726, 0x2727,
                                    0x2728, 0x2812, 0x2822, 0x272A, 0x272B, 0x2904};
constexpr UINT16 kPageHiddenFlag = 0x20;
// A settings line holds at most this many characters.
constexpr UINTN kSettingLineChars = 100;

// The state of one launch, cleared as a whole by ReleaseUserProfile.
struct ProfileState {
  // Called with 1 to make a profile and with 0 to apply one. ReleaseUserProfile takes a non-null
  // handler as the sign that the volume list has to be freed.
  ProfileHandler handler;
  // Begins with a volume's name. PathOf appends file names directly, without adding a separator.
  CHAR16 folder[kFlashPathChars];
  // The listing behind the rows on screen: a row number from an event indexes its names.
  DirectoryListing* shown;
  FileListRows files;
  FileListRows drives;
  bool leave;
};
ProfileState gProfile;
// This id and gSavedText are kept between calls, because SetProgramString takes them by address.
UINT16 gPathString = str::kStrProfileFilePath;
UINT16 gSavedText;

UINT32 CommandOfNode(UINT32 id) {
  switch (id) {
    case 700416: return kCommandFlashDialogItemB;
    case kDriveListNode:
    case kFileListNode: return 0x10029;
    default: return kCommandText;
  }
}

bool SameText(const CHAR16* a, const CHAR16* b) { return a && b && engine::EngineStrCmp(a, b) == 0; }

void Tell(UINT16 title, UINT16 message) { ShowMessageBoxIds(title, message, kMessageBoxOk, nullptr); }

// Zero means yes, and callers go on only for zero. The answer starts at 1, so a box that sets
// nothing counts as no.
UINT8 AskYesNo(UINT16 title, UINT16 message) {
  UINT8 answer = 1;
  ShowMessageBoxIds(title, message, kMessageBoxYesNo, &answer);
  return answer;
}

// The text is set first, because the node must get the id as that call leaves it.
void SetText(UINT32 nodeId, UINT16* string, const CHAR16* text) {
  SetProgramString(string, text);
  SetNodeStringId(FindNodeById(UserProfileRoot, nodeId), *string);
}

DirectoryListing* ListFolder() {
  static const CHAR16* const kExtensions[2] = {u".cmo", u".CMO"};
  return ListDirectory(&gUsbVolumes, gProfile.folder, kExtensions);
}

void ShowPathLabel() {
  // Sixteen characters beyond the folder's own limit are left for the label.
  CHAR16 text[kFlashPathChars + 16];
  CHAR16* label = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrProfileFilePathLabel);
  engine::EngineSPrint(text, sizeof text / sizeof text[0], u"%s%s", label ? label : u"", gProfile.folder);
  fw::PoolFree(label);
  SetText(kPathNode, &gPathString, text);
}

// Frees the old listing before making the new one, so no name taken from the earlier listing may
// be used after this call. It also shows the page again with the focus on the file list.
void ListProfileFiles() {
  if (!UserProfileRoot) return;
  FreeDirectoryListing(gProfile.shown);
  gProfile.shown = ListFolder();
  FormatListingRows(gProfile.shown, &gProfile.files);
  FillFileListBox(UserProfileRoot, kFileListNode, gProfile.files);
  ShowPathLabel();
  UiNode* list = FindNodeById(UserProfileRoot, kFileListNode);
  ShowPage(UserProfileRoot, list ? list->Action : nullptr);
}

void FillDrives() {
  FreeFileListRows(&gProfile.drives);
  // Each drive under its number among all volumes.
  gProfile.drives.text = CopyVolumeNames(gUsbVolumes, VolumeNames::kUsbPlain, kMaxFileListRows, &gProfile.drives.count);
  if (!gProfile.drives.count) return;
  FillFileListBox(UserProfileRoot, kDriveListNode, gProfile.drives);
}

void ShowFirmwareInfo() {
  RunningFirmwareLines lines;
  DescribeRunningFirmware(&lines);
  // A local copy is enough here, since each line starts from its own fixed id every time.
  UINT16 id = str::kStrProfileModel;
  SetText(700423, &id, lines.model);
  id = str::kStrProfileVersion;
  SetText(700424, &id, lines.version);
  id = str::kStrProfileDate;
  SetText(700425, &id, lines.date);
}

// A new pool path: the folder, the name and a suffix.
CHAR16* PathOf(const CHAR16* name, const CHAR16* suffix) {
  // Room for the longest folder, both parts and the terminator, so the path is not cut. The caller
  // owns the result.
  UINTN capacity = kFlashPathChars + engine::EngineStrLen(name) + engine::EngineStrLen(suffix) + 1;
  auto* path = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
  if (path) engine::EngineSPrint(path, capacity, u"%s%s%s", gProfile.folder, name, suffix);
  return path;
}

void LoadProfile(const CHAR16* name) {
  fw::PoolPtr<CHAR16> path(PathOf(name, u""));
  if (!path || AskYesNo(str::kStrProfileBoxTitle, str::kStrProfileLoadQuestion) != 0) return;
  EFI_FILE_PROTOCOL* file = OpenVolumeFile(&gUsbVolumes, path.Get(), EFI_FILE_MODE_READ);
  if (!file) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileReadFailed);
    return;
  }
  void* data = nullptr;
  UINT64 size = 0;
  UINT64 read = ReadWholeFile(file, &data, &size, 0, kMaxProfileBytes);
  // Closed before the handler runs, which works on the bytes in memory alone.
  file->Close(file);
  // An empty file counts as a failed read too, so the handler is not called without data.
  if (!read) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileReadFailed);
    return;
  }
  INT64 result = gProfile.handler(0, &size, &data);
  // Frees whatever pointer is in data now, because the handler was given its address and may have
  // exchanged the buffer.
  fw::PoolFree(data);
  // Stays the message for a result outside 0 to -4.
  UINT16 message = str::kStrProfileLoadFailed;
  switch (result) {
    case 0: message = str::kStrProfileLoaded; break;
    case -1: message = str::kStrProfileDamaged; break;
    case -2: message = str::kStrProfileOtherPlatform; break;
    case -3: message = str::kStrProfileOtherCpu; break;
    case -4: message = str::kStrProfileOtherControlVersion; break;
    default: break;
  }
  // The values changed under the pages: their texts are made again.
  if (result == 0) PageTextsStale = 1;
  Tell(str::kStrProfileBoxTitle, message);
}

// Asks for a name: false for Cancel or an empty name (nothing is saved),
// and after the message for a name that is no plain file name.
bool AskName(UINT16 prompt, CHAR16 name[kProfileNameChars + 1]) {
  name[0] = 0;
  ShowTextInputPage(engine::OwnStrings(), str::kStrProfileBoxTitle, prompt, name, kProfileNameChars);
  // Trimmed before the empty test, so a name made of spaces ends quietly like Cancel and not with
  // the bad-name box.
  TrimChar(name, u' ');
  if (!name[0]) return false;
  if (!IsValidProfileName(name)) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileBadName);
    return false;
  }
  return true;
}

EFI_FILE_PROTOCOL* CreateFile(const CHAR16* path) {
  return OpenVolumeFile(&gUsbVolumes, path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
}

// Writes the whole buffer into a new file of that path (one there before
// is cut to the new length). EFI_SUCCESS, or why not (the file is deleted
// then).
EFI_STATUS WriteNewFile(const CHAR16* path, void* data, UINT64 size) {
  EFI_FILE_PROTOCOL* file = CreateFile(path);
  // Both callers report this status as a volume that is not supported, apart from failures later
  // in the write.
  if (!file) return EFI_NOT_FOUND;
  UINT64 written = 0;
  EFI_STATUS status = WriteFileBytes(file, &data, &written, size);
  // A short write that reported no error becomes one: 3000 of 4096 bytes written ends as
  // EFI_VOLUME_FULL, and the file is deleted.
  if (!EFI_ERROR(status) && written != size) status = EFI_VOLUME_FULL;
  if (!EFI_ERROR(status)) status = file->Flush(file);
  if (EFI_ERROR(status)) {
    // Delete also closes the handle, even when the deletion fails, so no Close follows on this
    // path.
    file->Delete(file);
    return status;
  }
  return file->Close(file);
}

// Gives the file at `from` the leaf name of `to` (same folder), replacing
// a file of that name.
EFI_STATUS ReplaceWith(const CHAR16* from, const CHAR16* to, const CHAR16* leaf) {
  if (EFI_FILE_PROTOCOL* old = OpenVolumeFile(&gUsbVolumes, to, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE)) {
    // Delete reports a failure as a warning, which EFI_ERROR would let pass; hence the comparison
    // with EFI_SUCCESS. The handle is closed in both cases.
    if (old->Delete(old) != EFI_SUCCESS) return EFI_ACCESS_DENIED;
  }
  EFI_FILE_PROTOCOL* file = OpenVolumeFile(&gUsbVolumes, from, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (!file) return EFI_NOT_FOUND;
  UINTN size = 0;
  // With no buffer this call only asks for the record's size. An answer other than
  // EFI_BUFFER_TOO_SMALL skips the rename and is returned.
  EFI_STATUS status = file->GetInfo(file, fw::GuidPtr(kEfiFileInfoGuid), &size, nullptr);
  fw::PoolPtr<UINT8> info;
  if (status == EFI_BUFFER_TOO_SMALL) {
    UINTN leafBytes = (engine::EngineStrLen(leaf) + 1) * sizeof(CHAR16);
    // The old record plus the new name, since the new name may be longer than the one it replaces.
    UINTN room = size + leafBytes;
    info.Reset(static_cast<UINT8*>(fw::PoolAllocZero(room)));
    status = info ? file->GetInfo(file, fw::GuidPtr(kEfiFileInfoGuid), &size, info.Get()) : EFI_OUT_OF_RESOURCES;
    if (!EFI_ERROR(status)) {
      auto* record = reinterpret_cast<EFI_FILE_INFO*>(info.Get());
      // SetInfo renames a file when FileName differs; the other fields go back as GetInfo gave
      // them.
      fw::MemCopy(record->FileName, leaf, leafBytes);
      // The size must fit the new name: "A.CMO" takes 12 bytes with its terminator, so the record
      // is 80 + 12 = 92 bytes.
      record->Size = SIZE_OF_EFI_FILE_INFO + leafBytes;
      status = file->SetInfo(file, fw::GuidPtr(kEfiFileInfoGuid), UINTN(record->Size), record);
    }
  }
  file->Close(file);
  return status;
}

// The box that names the file just written.
void TellSaved(const CHAR16* path) {
  CHAR16* format = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrProfileSavedText);
  CHAR16 text[kFlashPathChars + 64];
  // The stored text serves as the format and needs one %s for the path; the English one stands in
  // when the lookup gives nothing.
  engine::EngineSPrint(text, sizeof text / sizeof text[0], format ? format : u"BIOS settings saved: %s", path);
  fw::PoolFree(format);
  // The message box takes string ids, so the finished text is first put into a program string.
  SetProgramString(&gSavedText, text);
  Tell(str::kStrProfileSavedTitle, gSavedText);
}

void SaveProfile() {
  CHAR16 name[kProfileNameChars + 1];
  if (!AskName(str::kStrProfileSaveQuestion, name)) return;
  // The new profile first: a handler that fails changes no file.
  void* data = nullptr;
  UINT64 size = 0;
  INT64 result = gProfile.handler(1, &size, &data);
  // Success without data, or with a size of 0 or above the limit, is treated as a failure.
  // LoadProfile reads with the same limit, so what is saved here can be read back whole.
  if (result != 0 || !data || !size || size > kMaxProfileBytes) {
    fw::PoolFree(data);
    Tell(str::kStrProfileBoxTitle, str::kStrProfileSaveFailed);
    return;
  }
  // The name is at most kProfileNameChars long; ".CMO" and the terminator need five of the eight
  // extra characters.
  CHAR16 leaf[kProfileNameChars + 8];
  engine::EngineSPrint(leaf, sizeof leaf / sizeof leaf[0], u"%s.CMO", name);
  fw::PoolPtr<CHAR16> path(PathOf(name, u".CMO"));
  fw::PoolPtr<CHAR16> temporary(PathOf(name, u".CMO.new"));
  EFI_STATUS status = path && temporary ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(status)) {
    // Beside the old profile; it goes only once the new one is whole.
    if (EFI_FILE_PROTOCOL* stale =
            OpenVolumeFile(&gUsbVolumes, temporary.Get(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))
      stale->Delete(stale);
    status = WriteNewFile(temporary.Get(), data, size);
    // This path returns before the common release below, so it frees the data itself.
    if (status == EFI_NOT_FOUND) {
      fw::PoolFree(data);
      Tell(str::kStrProfileBoxTitle, str::kStrProfileNotSupportedVolume);
      return;
    }
  }
  fw::PoolFree(data);
  // Reached with success only after the temporary file was written, flushed and closed, so a
  // failed write leaves the old profile in place.
  if (!EFI_ERROR(status)) status = ReplaceWith(temporary.Get(), path.Get(), leaf);
  if (EFI_ERROR(status)) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileSaveFailed);
    return;
  }
  TellSaved(path.Get());
}

void SaveSettingsList() {
  CHAR16 name[kProfileNameChars + 1];
  if (!AskName(str::kStrProfileSaveSettingsQuestion, name)) return;
  EFI_TIME now = {};
  // Without runtime services the time stays zero, and the list's heading shows zeros.
  if (fw::gRuntimeServices) fw::gRuntimeServices->GetTime(&now, nullptr);
  UINTN characters = 0;
  CHAR16* text = CollectProfileSettings(now, &characters);
  if (!text) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileNoSettings);
    return;
  }
  fw::PoolPtr<CHAR16> path(PathOf(name, u"_setting.txt"));
  // The character count leaves out the terminator, so the file ends with the last line's break. It
  // is doubled because the file holds UTF-16.
  EFI_STATUS status = path ? WriteNewFile(path.Get(), text, characters * sizeof(CHAR16)) : EFI_OUT_OF_RESOURCES;
  fw::PoolFree(text);
  if (status == EFI_NOT_FOUND) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileNotSupportedVolume);
    return;
  }
  if (EFI_ERROR(status)) {
    Tell(str::kStrProfileBoxTitle, str::kStrProfileSettingsWriteFailed);
    return;
  }
  TellSaved(path.Get());
}

void LeaveUserProfile() {
  if (AskYesNo(str::kStrProfileLeaveQuestion, str::kStrProfileEmptyText) != 0) return;
  // Set before the dialog ends, because LaunchUserProfile tests the flag when RunModalPage returns
  // and would otherwise run the page again.
  gProfile.leave = true;
  EndModalDialog();
}

void OnFileRow(UINT32 row) {
  DirectoryListing* shown = gProfile.shown;
  // The row is checked against the listing and also against the number of rows the list box can
  // hold.
  if (!shown || row >= shown->count || row >= kMaxFileListRows) return;
  const CHAR16* name = shown->names[row];
  // The directory flag is tested along with the name, so only a folder entry leads upwards.
  if (shown->isDirectory[row] && SameText(name, u"..")) {
    CutLastFolderFromPath(gProfile.folder);
    ListProfileFiles();
  } else if (shown->isDirectory[row]) {
    if (!AppendFolderToPath(gProfile.folder, kFlashPathChars, name)) {
      Tell(str::kStrProfileBoxTitle, str::kStrFlashPathTooLong);
      return;
    }
    ListProfileFiles();
  } else {
    CHAR16 chosen[256];
    // The name points into the listing, which ListProfileFiles frees; the copy does not depend on
    // it while the boxes are open.
    engine::EngineStrCpyS(chosen, 256, name);
    LoadProfile(chosen);
  }
}

bool BuildUserProfilePage(bool hideLogo) {
  ReleaseNodeTree(UserProfileRoot);
  UserProfileRoot = BuildNodeTree(screens::kUserProfileScreen, &CommandOfNode);
  if (!UserProfileRoot) return false;
  // The logo leaves the node tree before BuildScreenTree runs, so the screen is built without it.
  if (hideLogo)
    if (UiNode* logo = FindNodeById(UserProfileRoot, kLogoNode)) ReleaseNodeTree(logo);
  BuildScreenTree(UserProfileRoot);
  return true;
}

bool IsListedPage(const engine::PageInfo* page) {
  if (!page || !page->HiiHandle || !page->FormId || (page->Flags & kPageHiddenFlag)) return false;
  const engine::FormSetInfo* set = engine::FormSetAt(page->FormSetIndex);
  // Form ids are unique only within a form set, so the set is compared before the list of skipped
  // ids means anything.
  if (!set || fw::MemCompare(&set->Guid, &kSetupFormSetGuid, sizeof set->Guid) != 0) return false;
  for (UINT16 id : kSkippedForms)
    if (page->FormId == id) return false;
  return true;
}

// Takes over the text it is given: the argument is freed and a new one returned, so it can wrap a
// call that allocates. Null passes through.
CHAR16* Plain(CHAR16* text) {
  if (!text) return nullptr;
  CHAR16* plain = engine::StripColorSequences(text);
  fw::PoolFree(text);
  return plain;
}

// Reads the bytes as little-endian: 34 12 with a width of 2 gives 0x1234. Bytes after the eighth
// are ignored.
UINT64 Widened(const UINT8* bytes, UINTN width) {
  UINT64 v = 0;
  for (UINTN i = 0; i < width && i < 8; ++i) v |= UINT64(bytes[i]) << (8 * i);
  return v;
}

// The control's current value as text (a new pool text), or null.
CHAR16* ValueText(const engine::ControlInfo* c) {
  UINTN width = engine::QuestionStorageWidth(c);
  if (!width) return nullptr;
  UINT16 kind = engine::KindOf(*c);
  // A string gets its whole characters plus one zero character, so a width of 6 takes 8 bytes and
  // the text is terminated even when it fills its storage. Other kinds get at least 8 bytes.
  UINTN room = kind == engine::kControlString ? width / 2 * 2 + 2 : (width > 8 ? width : 8);
  fw::PoolPtr<UINT8> now(static_cast<UINT8*>(fw::PoolAllocZero(room)));
  if (!now ||
      EFI_ERROR(engine::ReadVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), width, now.Get(), FALSE)))
    return nullptr;
  if (kind == engine::kControlOneOf || kind == engine::kControlCheckbox) {
    EFI_HII_HANDLE handle = nullptr;
    UINT16* strings = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    CHAR16* text = nullptr;
    // When the options cannot be read or there are none, the text stays null and the list shows
    // empty brackets.
    if (!EFI_ERROR(engine::GetControlOptions(c, &handle, &strings, &values, &count, nullptr, nullptr)) && count) {
      UINT32 index = FindOptionIndex(now.Get(), width, values, count);
      text = engine::GetEngineHiiString(handle, strings[index]);
    }
    fw::PoolFree(strings);
    fw::PoolFree(values);
    return text;
  }
  if (kind == engine::kControlNumeric) {
    // Byte 13 of a numeric question holds its flags; the display bits read 0x20 for hexadecimal,
    // and the other settings print in base 10.
    UINT32 base = (engine::IfrU8(c->Question, 13) & 0x30) == 0x20 ? 16 : 10;
    return FormatNumberText(base, Widened(now.Get(), width));
  }
  return engine::EngineStrDup(reinterpret_cast<const CHAR16*>(now.Get()));
}

// A text that grows as lines are added. The used count leaves out the terminator, while the
// capacity includes it.
struct TextBuffer {
  CHAR16* text;
  UINTN used;
  UINTN capacity;
  bool failed;
};

void Append(TextBuffer* b, const CHAR16* text) {
  UINTN n = engine::EngineStrLen(text);
  if (b->failed) return;
  if (b->used + n + 1 > b->capacity) {
    // Starts at 1024 characters and doubles until the text fits: with 1000 used, a line of 100
    // needs 1101, so the capacity becomes 2048.
    UINTN capacity = b->capacity ? b->capacity : 1024;
    while (capacity < b->used + n + 1) capacity *= 2;
    auto* grown =
        static_cast<CHAR16*>(fw::PoolRealloc(b->text, b->capacity * sizeof(CHAR16), capacity * sizeof(CHAR16)));
    if (!grown) {
      // The flag stays set, so later lines are ignored and the collector returns null rather than
      // a list with a gap.
      b->failed = true;
      return;
    }
    b->text = grown;
    b->capacity = capacity;
  }
  fw::MemCopy(b->text + b->used, text, n * sizeof(CHAR16));
  b->used += n;
  b->text[b->used] = 0;
}

}  // namespace

// The name is joined to the folder as it stands, so a separator in it would lead to another place.
// "a.b" passes; "a..b", ".a" and "a." do not.
bool IsValidProfileName(const CHAR16* name) {
  if (!name || !name[0] || engine::EngineStrLen(name) > kProfileNameChars) return false;
  if (engine::EngineStrStr(name, u"..")) return false;
  bool visible = false;
  for (const CHAR16* c = name; *c; ++c) {
    if (*c < 0x20 || *c == 0x7F) return false;
    switch (*c) {
      case u'\\':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|': return false;
      default: break;
    }
    if (*c != u' ' && *c != u'.') visible = true;
  }
  // A name of dots and spaces is no name; FAT drops a trailing dot.
  UINTN n = engine::EngineStrLen(name);
  return visible && name[n - 1] != u'.' && name[0] != u'.';
}

// Goes through the pages and their controls in table order, one line per setting below a dated
// heading. The caller owns the returned text; null means that memory ran out or that no control
// qualified.
CHAR16* CollectProfileSettings(const EFI_TIME& time, UINTN* characters) {
  if (characters) *characters = 0;
  engine::SetupTables& t = engine::EngineTables();
  if (!t.pageList) return nullptr;
  TextBuffer b = {};
  // A line cut at the print limit has 99 characters; with CR, LF and the terminator that makes
  // 102, which fits in 103.
  CHAR16 line[kSettingLineChars + 3];
  // The leading FEFF is the byte order mark by which text editors recognise UTF-16.
  engine::EngineSPrint(line, kSettingLineChars, u"\xFEFF[%02d/%02d/%02d %02d:%02d:%02d]\r\n", time.Year, time.Month,
                       time.Day, time.Hour, time.Minute, time.Second);
  Append(&b, line);
  UINT32 settings = 0;
  UINT32 pages = fw::LoadUnaligned<UINT32>(t.pageList);
  for (UINT32 p = 0; p < pages; ++p) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(p, &page)) || !IsListedPage(page)) continue;
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const engine::ControlInfo* c = engine::ControlAt(offsets[k]);
      // One-of, checkbox, numeric and string controls that are shown or
      // greyed out; never a password or a drive's security view.
      if (!IsReviewedControl(c)) continue;
      CHAR16* value = Plain(ValueText(c));
      CHAR16* prompt = Plain(engine::GetEngineHiiString(c->HiiHandle, engine::GetQuestionPromptId(c->Question)));
      if (prompt) StripLeadingSpaces(prompt, engine::EngineStrLen(prompt));
      engine::EngineSPrint(line, kSettingLineChars, u"%s [%s]", prompt ? prompt : u"", value ? value : u"");
      fw::PoolFree(prompt);
      fw::PoolFree(value);
      // Added after the cut, so a setting that was too long still ends its line.
      engine::EngineStrCatS(line, kSettingLineChars + 3, u"\r\n");
      Append(&b, line);
      ++settings;
    }
  }
  // A heading alone is not worth a file: without any setting the caller shows its own message.
  if (b.failed || !settings) {
    fw::PoolFree(b.text);
    return nullptr;
  }
  if (characters) *characters = b.used;
  return b.text;
}

EFI_STATUS LaunchUserProfile(ProfileHandler handler) {
  if (!handler) return EFI_INVALID_PARAMETER;
  FreeUsbVolumes();
  if (EFI_ERROR(RefreshUsbVolumes()) || !gUsbVolumes.usbCount) {
    FreeUsbVolumes();
    CHAR16* title = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrProfileUnableToLaunch);
    CHAR16* text = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrProfileNoUsbDrive);
    GuiShowMessageBox(title ? title : u"", text ? text : u"", kMessageBoxOk, nullptr);
    fw::PoolFree(title);
    fw::PoolFree(text);
    return EFI_LOAD_ERROR;
  }
  const bool hideLogo = BoardItemControl(9) != 0;
  gProfile.handler = handler;
  // The page opens on the first USB drive; an empty path stands in when that drive has no name.
  engine::EngineStrCpyS(gProfile.folder, kFlashPathChars, gUsbVolumes.usbNames[0] ? gUsbVolumes.usbNames[0] : u"");
  if (!BuildUserProfilePage(hideLogo)) {
    FreeUsbVolumes();
    return EFI_OUT_OF_RESOURCES;
  }
  // Kept before the page is shown, since showing it changes what is current, and put back after
  // the loop.
  UiNode* frame = CurrentFrame;
  ActionRecord* focus = FrameFocusAction;
  ShowFirmwareInfo();
  FillDrives();
  ListProfileFiles();
  // Only LeaveUserProfile sets this flag, once the user has confirmed; a modal run that ends for
  // another reason starts again.
  gProfile.leave = false;
  UiNode* list = FindNodeById(UserProfileRoot, kFileListNode);
  while (!gProfile.leave) RunModalPage(UserProfileRoot, list);
  CurrentFrame = frame;
  FrameFocusAction = focus;
  // The former frame is shown before the release, so the profile's tree is no longer the current
  // page when it goes.
  if (CurrentFrame) ShowPage(CurrentFrame, FrameFocusAction);
  ReleaseUserProfile();
  return EFI_SUCCESS;
}

void ReleaseUserProfile() {
  ReleaseScreenTree(&UserProfileRoot);
  FreeDirectoryListing(gProfile.shown);
  FreeFileListRows(&gProfile.files);
  FreeFileListRows(&gProfile.drives);
  // Must come before the state is cleared, as the handler is what it tests. Clearing then makes a
  // second call skip this step.
  if (gProfile.handler) FreeUsbVolumes();
  gProfile = {};
}

namespace screens {

void OnProfilePageKey() {
  CApplication* app = GetApplication();
  if (!app || !UserProfileRoot) return;
  const KeyRecord& key = app->lastKey;
  // Bit 31 says that the shift state is valid, and 0x0C covers the right and left Control keys.
  bool ctrl = (key.KeyShiftState & 0x80000000u) && (key.KeyShiftState & 0x0Cu);
  if (key.ScanCode == SCAN_ESC) {
    LeaveUserProfile();
    return;
  }
  if (key.ScanCode != SCAN_F2) return;
  if (ctrl)
    SaveSettingsList();
  else
    SaveProfile();
  // Listed again after either kind of save, even a cancelled one, so a new file appears and the
  // page returns after the boxes.
  ListProfileFiles();
}

void LeaveUserProfileCommand() { LeaveUserProfile(); }

void FillProfileDriveList() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) {
    LeaveUserProfile();
    return;
  }
  if (e.event != kEventActivate || !e.value) return;
  UINT32 row = *static_cast<const UINT32*>(e.value);
  // The row is checked before it indexes the names, and a drive without a name is ignored.
  if (row >= gUsbVolumes.usbCount || !gUsbVolumes.usbNames[row]) return;
  // The whole path is replaced, so changing the drive starts at its top folder.
  engine::EngineStrCpyS(gProfile.folder, kFlashPathChars, gUsbVolumes.usbNames[row]);
  ListProfileFiles();
}

void OnProfileFileEvent() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) {
    LeaveUserProfile();
    return;
  }
  if (e.event != kEventActivate || !e.value) return;
  // The row goes on unchecked here, because OnFileRow tests it against the listing.
  OnFileRow(*static_cast<const UINT32*>(e.value));
}

}  // namespace screens

}  // namespace gui
