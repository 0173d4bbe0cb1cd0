// The user profiles: a full-screen page over the setup that saves all
// setup values into a profile file ("NAME.CMO") on a USB drive, loads such
// a file back, and saves a readable list of the current settings
// ("NAME_setting.txt").
//
// A profile's bytes are made and applied by the ProfileHandler another
// firmware module passes to LaunchUserProfile (the setup service's member,
// uefi/fwsetup/setup_service.h): mode 1 makes a profile in a pool buffer
// the page frees, mode 0 checks and applies one. The page owns the files:
//   - a profile read from a drive is at most kMaxProfileBytes before the
//     handler sees it;
//   - a save asks the handler first and writes the new profile beside the
//     old one, which is replaced only once the new one is whole: a failed
//     save leaves the old profile as it was, and a replaced one keeps
//     nothing of its old content;
//   - a name the user types is a plain FAT name: no path separators, no
//     "..", no drive colon, no control or FAT-invalid characters (refused
//     with a message); an empty name saves nothing;
//   - the settings list names the board's settings with their current
//     values, never a password or drive-security field.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/uefi.h"

namespace gui {

extern UiNode* UserProfileRoot;

// The largest profile file the page reads (a profile is a few KiB).
inline constexpr UINT64 kMaxProfileBytes = 256u << 10;
// The longest name the user types.
inline constexpr UINTN kProfileNameChars = 20;

// Runs the page until the user leaves it: EFI_SUCCESS; EFI_LOAD_ERROR
// (after a box) without a USB drive; EFI_INVALID_PARAMETER without a
// handler.
EFI_STATUS LaunchUserProfile(ProfileHandler handler);
// Frees the page and its state (the GUI ends).
void ReleaseUserProfile();

// Whether a typed name makes a plain file name of this folder.
bool IsValidProfileName(const CHAR16* name);

// The settings list's text: U+FEFF, the time-stamp line, one "prompt
// [value]" line per setting, each ending in CR LF (no NUL). A new pool
// buffer with its length in characters; null when there is no setting.
CHAR16* CollectProfileSettings(const EFI_TIME& time, UINTN* characters);

}  // namespace gui
