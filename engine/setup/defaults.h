// The defaults of setup: the standard defaults ("Load Optimized Defaults")
// and the manufacturing defaults of the platform, built into
// gStdDefaultsCache and gMfgDefaultsCache (engine/core/variable_cache.h),
// and the user defaults the user saves and restores (variable 3).
//
// The platform defaults are the stored values, overlaid by each control's
// compiled default (manufacturing default id 1 and standard default id 0
// of the forms), then by the NVAR images "StdDefaults" and "MfgDefaults"
// when the firmware build wrote them; the orders come from
// "DefaultBootOrder", "DefaultDriverOrder" and "DefaultLegacyDevOrder"
// (standard only).
//
// Secrets: no defaults source ever supplies a password. The password
// record's password fields (entry 5 bytes 0-79) in both defaults caches
// are always those of the stored record (zeros when there is none), and
// the user-defaults blob never holds entry 5 or entry 6 (the HDD view with
// its password texts), neither when it is saved nor when it is restored.
#pragma once

#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "uefi/uefi.h"

namespace engine {

// Builds both defaults caches and runs AfterDefaultsBuiltHook. Also takes
// the stored language as the one Load Previous Values puts back.
// EFI_OUT_OF_RESOURCES when a cache cannot be allocated; problems of the
// NVAR images or default orders are not errors (what stands, stands).
EFI_STATUS LoadBuiltinDefaults();

// The first start: the setup tables built, FORM_OPEN callbacks, the
// defaults built, the working cache rebuilt with the standard defaults
// filling what storage lacks, RETRIEVE callbacks, and a new password
// record (no passwords) written when the stored one is too short.
EFI_STATUS LoadSetupDefaults();

// The user defaults: the working cache's values packed into variable 3
// and stored. Entries 3, 4, 7, 8, 11, 12 and the secret entries 5 and 6
// are left out. Returns the store's status.
EFI_STATUS SaveUserDefaults();
// Copies the blob's values into the working cache (never into a secret
// entry), runs AfterUserDefaultsHook and sets gValuesChanged. Nothing
// happens for an empty entry 3. EFI_COMPROMISED_DATA when the blob's
// records run past it (the records before the bad one are applied).
EFI_STATUS RestoreUserDefaults();

// The language value (entry 1) as stored when the defaults were built or
// at the last save; Load Previous Values writes it back. Null with size 0
// when none was taken.
const UINT8* SavedLanguageValue(UINTN* size);
// Takes the stored language again (after a save wrote entry 1).
void RefreshSavedLanguage();

// Puts the stored password fields over a defaults cache's entry 5 (zeros
// when nothing is stored): a defaults source can never supply passwords.
void KeepStoredPasswords(VariableCacheTable* cache);

}  // namespace engine
