#include "engine/core/hot_keys.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/key_map.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_names.h"
#include "uefi/system_table.h"

namespace engine {

namespace {

constexpr UINT32 kHotKeysSupported = 0x01;  // BootOptionSupport bit 0
constexpr UINTN kListGrowth = 10;
// A key option: key data (u32), the boot option's CRC-32 (u32), the boot
// option number (u16), then InputKeyCount keys (scan code, character).
constexpr UINTN kKeyOptionHeader = 10;
constexpr UINTN kKeySize = 4;

HotKeyInfo* gHotKeys;
UINTN gHotKeyCount;
UINTN gHotKeyCapacity;

bool Append(const HotKeyInfo& key) {
  if (gHotKeyCount == gHotKeyCapacity) {
    UINTN capacity = gHotKeyCapacity + kListGrowth;
    void* grown = fw::PoolRealloc(gHotKeys, gHotKeyCapacity * sizeof(HotKeyInfo), capacity * sizeof(HotKeyInfo));
    if (!grown) return false;
    gHotKeys = static_cast<HotKeyInfo*>(grown);
    gHotKeyCapacity = capacity;
  }
  gHotKeys[gHotKeyCount++] = key;
  return true;
}

UINT16 HexValue(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return static_cast<UINT16>(c - u'0');
  return static_cast<UINT16>((c | 0x20) - u'a' + 10);
}

bool IsHexDigit(CHAR16 c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// "Key" and four hex digits, any case.
bool IsKeyOptionName(EFI_UNICODE_COLLATION_PROTOCOL* collation, CHAR16* name) {
  if (collation)
    return collation->MetaiMatch(collation, name, const_cast<CHAR16*>(u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")) != FALSE;
  auto lower = [](CHAR16 c) { return c >= u'A' && c <= u'Z' ? static_cast<CHAR16>(c + 32) : c; };
  if (lower(name[0]) != u'k' || lower(name[1]) != u'e' || lower(name[2]) != u'y') return false;
  for (UINTN i = 3; i < 7; ++i)
    if (!IsHexDigit(name[i])) return false;
  return name[7] == 0;
}

// The shift-state pattern of a key option's key data.
UINT32 PatternOf(UINT32 keyData) {
  static constexpr struct {
    UINT32 bit;
    UINT32 state;
  } kModifiers[] = {
      {1u << 8, EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED},
      {1u << 9, EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED},
      {1u << 10, EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED},
      {1u << 11, EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED},
      {1u << 12, EFI_MENU_KEY_PRESSED},
      {1u << 13, EFI_SYS_REQ_PRESSED},
  };
  UINT32 pattern = EFI_SHIFT_STATE_VALID;
  for (auto& m : kModifiers)
    if (keyData & m.bit) pattern |= m.state;
  return pattern;
}

// Reads one Key#### variable and adds its hot key when it is well formed
// and its boot option exists with the CRC the key option names.
void AddHotKey(const CHAR16* name) {
  UINTN size = 0;
  auto* option = static_cast<UINT8*>(GetVariableAlloc(name, fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
  if (!option) return;
  HotKeyInfo key{};
  bool valid = size >= kKeyOptionHeader;
  UINT32 keyData = 0;
  UINTN keysAt = 0;
  if (valid) {
    keyData = fw::LoadUnaligned<UINT32>(option);
    key.KeyCount = static_cast<UINT8>(keyData >> 30);
    key.BootOptionCrc = fw::LoadUnaligned<UINT32>(option + 4);
    key.BootOption = fw::LoadUnaligned<UINT16>(option + 8);
    // The keys follow the header packed (byte 10, as the UEFI definition
    // lays the record out) or aligned to 4 bytes (byte 12); the size tells
    // which, and must hold exactly the keys the record names.
    UINTN keysSize = key.KeyCount * kKeySize;
    if (size == kKeyOptionHeader + keysSize)
      keysAt = kKeyOptionHeader;
    else if (size == kKeyOptionHeader + 2 + keysSize)
      keysAt = kKeyOptionHeader + 2;
    else
      valid = false;
  }
  if (valid) {
    CHAR16 bootName[9];
    EngineSPrint(bootName, 9, u"Boot%04X", key.BootOption);
    UINTN bootSize = 0;
    void* boot = GetVariableAlloc(bootName, fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &bootSize);
    UINT32 crc = 0;
    if (!boot || EFI_ERROR(fw::gBootServices->CalculateCrc32(boot, bootSize, &crc)) || crc == 0 ||
        crc != key.BootOptionCrc)
      valid = false;
    fw::PoolFree(boot);
  }
  if (valid) {
    key.ShiftPattern = PatternOf(keyData);
    for (UINTN i = 0; i < key.KeyCount; ++i) {
      key.Keys[i].ScanCode = fw::LoadUnaligned<UINT16>(option + keysAt + i * kKeySize);
      key.Keys[i].UnicodeChar = fw::LoadUnaligned<CHAR16>(option + keysAt + i * kKeySize + 2);
    }
    if (key.KeyCount) {
      key.ScanCode = key.Keys[0].ScanCode;
      key.UnicodeChar = key.Keys[0].UnicodeChar;
    }
    Append(key);
  }
  fw::PoolFree(option);
}

void MarkHotKeysSupported() {
  UINT32 support = 0;
  UINT32 attributes = 0;
  UINTN size = sizeof support;
  EFI_STATUS status = fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"BootOptionSupport"),
                                                        const_cast<EFI_GUID*>(fw::GuidPtr(kEfiGlobalVariableGuid)),
                                                        &attributes, &size, &support);
  if (EFI_ERROR(status) || size != sizeof support) {
    support = 0;
    attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }
  support |= kHotKeysSupported;
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootOptionSupport"),
                                    const_cast<EFI_GUID*>(fw::GuidPtr(kEfiGlobalVariableGuid)), attributes,
                                    sizeof support, &support);
}

}  // namespace

void FreeHotKeyList() {
  fw::PoolFree(gHotKeys);
  gHotKeys = nullptr;
  gHotKeyCount = gHotKeyCapacity = 0;
}

const HotKeyInfo* HotKeys(UINTN* count) {
  if (count) *count = gHotKeyCount;
  return gHotKeyCount ? gHotKeys : nullptr;
}

void BuildHotKeyList() {
  FreeHotKeyList();
  if (!fw::gRuntimeServices || !fw::gBootServices) return;
  MarkHotKeysSupported();

  EFI_UNICODE_COLLATION_PROTOCOL* collation = nullptr;
  LocateUnicodeCollation(&collation);
  // Key#### numbers read already: a store whose names come round again
  // hands them out more than once.
  auto* seen = static_cast<UINT8*>(fw::PoolAllocZero(0x10000 / 8));
  if (!seen) return;
  VariableNameWalk walk("Hot keys");
  while (walk.Next()) {
    // Exactly seven characters.
    if (walk.Length() != 7 || walk.Guid() != kEfiGlobalVariableGuid ||
        !IsKeyOptionName(collation, const_cast<CHAR16*>(walk.Name())))
      continue;
    UINT16 number = 0;
    for (UINTN i = 3; i < 7; ++i) number = static_cast<UINT16>(number << 4 | HexValue(walk.Name()[i]));
    if (seen[number / 8] & (1u << (number % 8))) continue;
    seen[number / 8] = static_cast<UINT8>(seen[number / 8] | (1u << (number % 8)));
    AddHotKey(walk.Name());
  }
  fw::PoolFree(seen);

  // Shrink the list to its count.
  if (gHotKeyCount && gHotKeyCount < gHotKeyCapacity) {
    void* shrunk = fw::PoolRealloc(gHotKeys, gHotKeyCount * sizeof(HotKeyInfo), gHotKeyCount * sizeof(HotKeyInfo));
    if (shrunk) {
      gHotKeys = static_cast<HotKeyInfo*>(shrunk);
      gHotKeyCapacity = gHotKeyCount;
    }
  }
}

}  // namespace engine
