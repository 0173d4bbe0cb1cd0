// The key source of the console-in handle: the key-code input service, or
// Simple Text Input Ex (which does not tell the physical key). The POST
// key poll and the engine's dialogs read keys through it.
#pragma once

#include "base/guid.h"
#include "base/services.h"
#include "uefi/board/key_code_input.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/uefi.h"

namespace engine {

struct ConsoleKeySource {
  KEY_CODE_INPUT_PROTOCOL* keyCode = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* textEx = nullptr;

  // False when the console-in handle has neither.
  bool Open() {
    EFI_SYSTEM_TABLE* st = fw::gSystemTable;
    if (!st || !st->ConsoleInHandle || !fw::gBootServices) return false;
    VOID* p = nullptr;
    if (!EFI_ERROR(
            fw::gBootServices->HandleProtocol(st->ConsoleInHandle, fw::GuidPtr(kKeyCodeInputProtocolGuid), &p)) &&
        p) {
      keyCode = static_cast<KEY_CODE_INPUT_PROTOCOL*>(p);
      return true;
    }
    if (!EFI_ERROR(fw::gBootServices->HandleProtocol(st->ConsoleInHandle,
                                                     fw::GuidPtr(kEfiSimpleTextInputExProtocolGuid), &p)) &&
        p) {
      textEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(p);
      return true;
    }
    return false;
  }
  EFI_EVENT WaitEvent() const { return keyCode ? keyCode->WaitForKey : textEx->WaitForKeyEx; }
  EFI_STATUS Read(KeyRecord* key) {
    *key = KeyRecord{};
    if (keyCode) return keyCode->ReadKey(keyCode, key);
    EFI_KEY_DATA data{};
    EFI_STATUS status = textEx->ReadKeyStrokeEx(textEx, &data);
    if (!EFI_ERROR(status)) {
      key->ScanCode = data.Key.ScanCode;
      key->UnicodeChar = data.Key.UnicodeChar;
      key->KeyShiftState = data.KeyState.KeyShiftState;
      key->KeyToggleState = data.KeyState.KeyToggleState;
    }
    return status;
  }
};

}  // namespace engine
