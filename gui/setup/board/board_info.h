// The board's live information for the graphical setup: clocks, voltages,
// temperatures, fan speeds, DIMMs, the processor name, the firmware
// version line and the tuning mode kept in the Setup variable.
//
// Sources are the board's firmware services (uefi/board/: the board
// clock, the hardware monitor, the DRAM rail, DIMM information, the CPU
// name, memory profiles), each optional: a missing service or a failing
// member gives 0, "N/A" or " " in the text, never an error to the page.
// Setup variables are reached through the setup service's FindVariable
// (the live working copies); a variable shorter than the byte read is
// treated as missing.
//
// Pages never call these by name but through gBoardInfoHooks, so that a
// board can swap a provider without touching the pages.
//
// Texts handed out belong to the caller, who frees them (pool).
#pragma once

#include "uefi/board/memory_profile.h"
#include "uefi/uefi.h"

namespace gui {

// The colour sequences of the GUI's text objects: ESC and six characters.
inline constexpr CHAR16 kColourLabel[] = u"\x1b[;37;m";    // labels, a stopped fan's "N/A"
inline constexpr CHAR16 kColourValue[] = u"\x1b[;45;m";    // the value half of DIMM and drive texts
inline constexpr CHAR16 kColourWarning[] = u"\x1b[;42;m";  // a value outside its normal range

// Every text is a buffer of this many UTF-16 characters (terminator
// included); longer texts are cut.
inline constexpr UINTN kBoardTextChars = 81;

// Board value numbers of ReadBoardValue.
enum BoardValue : UINT32 {
  kValueCpuMhz = 0,
  kValueApuTenthsMhz = 1,
  kValueCpuRatioMilli = 2,
  kValueCpuCoreMv = 3,
  kValueCpuTemperature = 4,
  kValueBoardTemperature = 5,
  kValueDramMhz = 7,
  kValueDramMv = 8,
  kValueMemoryMb = 10,
  kValue12VMv = 11,
  kValue5VMv = 12,
  kValue3V3Mv = 13,
  kValueCpuFanRpm = 14,
  kValueChassisFan1Rpm = 15,
  kValueLastFanRpm = 19,  // 16-19: the further fans
};

// Board text numbers of GetBoardInfoText.
enum BoardText : UINT32 {
  kTextBoardAndVersion = 0,
  kTextCpuName = 1,
  kTextCpuMhz = 2,
  kTextApuMhz = 3,
  kTextCpuRatio = 4,
  kTextCpuCoreVoltage = 5,
  kTextCpuTemperature = 6,
  kTextBoardTemperature = 7,
  kTextMemory = 8,
  kTextDramMhz = 9,
  kTextDramVoltage = 10,
  kTextZeroVoltage = 11,
  kTextMemorySize = 12,
  kText3V3 = 13,
  kText5V = 14,
  kText12V = 15,
  kTextCpuFan = 16,
  kTextChassisFan1 = 17,
  kTextLastFan = 21,  // 18-20 and 22 up: no text
};

// Tuning modes (byte 453 of "Setup").
enum TuningMode : UINT8 { kTuningPowerSaving = 0, kTuningNormal = 1, kTuningOptimal = 2, kTuningCustomized = 3 };
inline constexpr UINT8 kTuningModeCount = 4;

// The raw value of a board value number (signed values sign-extended),
// 0 when its source is missing. Always EFI_SUCCESS (null out: invalid).
EFI_STATUS ReadBoardValue(UINT32 number, UINT64* out);

// A text by board text number in a new buffer of kBoardTextChars; raw
// (may be null) receives the raw value of the fan texts. The caller's
// previous text is freed first and its variable set to the new one (null
// for the numbers without a text). When "Setup" or "VFan" cannot be
// found the caller's text is left as it was, still valid. EFI_SUCCESS.
EFI_STATUS GetBoardInfoText(UINT32 number, CHAR16** text, UINT64* raw);

// The text of DIMM slot 0 ("DIMM_A1") or 1 ("DIMM_B1"): label, the part,
// size and speed, or "N/A" for an empty slot or without the DIMM
// service. A text the variable already holds is kept (EFI_SUCCESS);
// EFI_INVALID_PARAMETER for another slot, EFI_OUT_OF_RESOURCES.
EFI_STATUS GetDimmInfoText(UINT8 slot, CHAR16** text);

// The tuning mode and the count of modes (4). The setup service's or
// FindVariable's error is returned with the outputs unchanged.
EFI_STATUS GetTuningMode(UINT8* mode, UINT8* count);
// Stores a different mode in the live Setup variable, applies it to the
// overclocking settings and sets the engine's ValuesChanged; an equal
// mode changes nothing.
void SetTuningMode(UINT8 mode);
// The tuning snapshot (the mode and the two overclocking bytes it
// governs): taken, checked against the settings (a changed byte makes the
// mode Customized), and written from the mode. All return quietly without
// the setup service.
void SnapshotTuningSettings();
void CheckTuningModeCustomized();
void ApplyTuningModeToOcSettings();

// Runs once when the graphical setup starts: takes the setup service and
// the memory-profile service, starts a new tuning snapshot, loads the fan
// control records, builds the drive texts and lets a reload of the values
// without saving reprogram the fans.
void InitBoardInformation();
// The memory-profile service InitBoardInformation found, or null.
MemoryProfileProtocol* BoardMemoryProfile();

// True when byte 454 of "Setup" is 0 (false when it cannot be read).
bool SetupByte454IsZero();
// A byte of the board's "SIBoardItemControl" (35 bytes: 1 allows the boot
// menu popup, 9 leaves the maker's logo out, 24 offers the online
// update); 0 when the variable is missing, unreadable or shorter.
UINT8 BoardItemControl(UINTN byte);
// The processor is family 17h model 08h (CPUID 0x80000001).
bool IsFamily17hModel08h();

// The providers, swappable by a board (storage texts: storage_info.h,
// live values: live_values.h).
struct BoardInfoHooks {
  EFI_STATUS (*boardValue)(UINT32 number, UINT64* out);
  EFI_STATUS (*dimmText)(UINT8 slot, CHAR16** text);
  EFI_STATUS (*boardText)(UINT32 number, CHAR16** text, UINT64* raw);
  EFI_STATUS (*getTuningMode)(UINT8* mode, UINT8* count);
  void (*setTuningMode)(UINT8 mode);
  EFI_STATUS (*storageText)(UINT8 slot, CHAR16** text);
  bool (*liveValueKind)(UINT16 key, UINT8* kind);
  void (*liveValueText)(UINT16 key, UINT8 type, CHAR16** text);
};
extern BoardInfoHooks gBoardInfoHooks;

}  // namespace gui
