// A plain text console on the host terminal: Simple Text Output writes
// UTF-8 to standard output, Simple Text Input has no keys. It stands in
// until the board installs its own consoles.
#include <cstdio>
#include <cstring>

#include "platform/emu/device_path_text.h"
#include "platform/emu/machine.h"

namespace emu {

namespace {

// Machine::Add hands back the one instance that owns this state. The protocol tables, the mode
// block and the path bytes are registered by address, so they must stay put for as long as the
// consoles are in use.
struct TerminalConsole : Component {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL out{};
  SIMPLE_TEXT_OUTPUT_MODE mode{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL in{};
  EFI_HANDLE handle = nullptr;
  // Installed by its data pointer, so resizing or reassigning it after installation would leave
  // the handle with a dangling path.
  std::vector<uint8_t> devicePath;
  std::string pending;
};

TerminalConsole* Self() { return Machine::Current().Get<TerminalConsole>(); }

const EFI_GUID kTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
const EFI_GUID kTextInGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
const EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kTerminalVendor = {0x8A6C4B6E, 0x3F0A, 0x4B7D, {0x9E, 0x21, 0x5C, 0x1D, 0x2E, 0x74, 0x90, 0x11}};

EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN) {
  self->Mode->CursorColumn = self->Mode->CursorRow = 0;
  self->Mode->Attribute = EFI_LIGHTGRAY;
  return EFI_SUCCESS;
}

// Tracks the cursor in UTF-16 units and sends the text to the host in one write. "Hi\r\n" moves
// the column to 2, then back to 0, steps the row and writes "Hi\n".
EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* text) {
  if (!text) return EFI_INVALID_PARAMETER;
  std::u16string s;
  for (size_t i = 0; text[i]; ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      // A carriage return only resets the tracked column; it is left out of the text sent to the
      // host.
      self->Mode->CursorColumn = 0;
      continue;
    }
    if (c == u'\n') {
      ++self->Mode->CursorRow;
    } else {
      ++self->Mode->CursorColumn;
    }
    s += c;
  }
  std::string utf8 = Utf16ToUtf8(s);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  // Flushed on each call so that text without a newline shows at once.
  std::fflush(stdout);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16*) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode, UINTN* cols, UINTN* rows) {
  if (!cols || !rows) return EFI_INVALID_PARAMETER;
  // Mode 0, at 80 by 25, is the only mode, in agreement with MaxMode being 1.
  if (mode != 0) return EFI_UNSUPPORTED;
  *cols = 80;
  *rows = 25;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode) {
  if (mode != 0) return EFI_UNSUPPORTED;
  self->Mode->Mode = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  // An attribute has four foreground bits and three background bits, so 0x7F is the largest value.
  if (attribute > 0x7F) return EFI_UNSUPPORTED;
  self->Mode->Attribute = INT32(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  self->Mode->CursorColumn = self->Mode->CursorRow = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN col, UINTN row) {
  // The limits repeat the size QueryMode reports; change both together.
  if (col >= 80 || row >= 25) return EFI_UNSUPPORTED;
  self->Mode->CursorColumn = INT32(col);
  self->Mode->CursorRow = INT32(row);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
  self->Mode->CursorVisible = visible;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI ReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* key) {
  if (!key) return EFI_INVALID_PARAMETER;
  // Callers often spin on this function, so pending events get a turn before the answer that no
  // key is ready.
  Machine::Current().events().Poll(true);
  return EFI_NOT_READY;
}
// Left empty because no key ever arrives: it never signals the event, so waiting on it does not
// end through this notification.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT, VOID*) {}

}  // namespace

void InstallTerminalConsole(Machine& m) {
  auto* c = m.Add<TerminalConsole>();
  c->mode.MaxMode = 1;
  c->mode.Attribute = EFI_LIGHTGRAY;
  c->mode.CursorVisible = TRUE;
  // The initialiser follows the protocol's member order and ends with the mode pointer that the
  // output functions write through.
  c->out = {Reset, OutputString, TestString, QueryMode, SetMode, SetAttribute,
            ClearScreen, SetCursorPosition, EnableCursor, &c->mode};
  c->in.Reset = InReset;
  c->in.ReadKeyStroke = ReadKey;
  m.events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, nullptr,
                    &c->in.WaitForKey);
  c->devicePath = DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, kTerminalVendor).Build();
  // The handle starts out null, and the three calls share it so that the path and both protocols
  // belong to one console.
  m.handles().Install(&c->handle, kDevicePathGuid, c->devicePath.data());
  m.handles().Install(&c->handle, kTextOutGuid, &c->out);
  m.handles().Install(&c->handle, kTextInGuid, &c->in);
  m.SetConsoleOut(c->handle, &c->out);
  m.SetStandardError(c->handle, &c->out);
  m.SetConsoleIn(c->handle, &c->in);
  (void)Self;
}

}  // namespace emu
