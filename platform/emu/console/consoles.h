// The emulated board's consoles: the display (Graphics Output with EDID,
// and a text console drawn on it with a bitmap font), the keyboard (Simple
// Text Input, Simple Text Input Ex and the firmware's key-code input
// service), console control, the pointing devices (a USB tablet with the
// Absolute Pointer protocol, a PS/2 mouse with the Simple Pointer
// protocol) and the GUI pointer protocol over them.
//
// Handles:
//  - the console handle (the system table's ConIn, ConOut and StdErr):
//    Simple Text Output, Simple Text Input, Simple Text Input Ex, the
//    key-code input service and console control, like the board
//    firmware's console splitter, which serves input and output on one
//    handle;
//  - the display handle: device path, Graphics Output, EDID Discovered and
//    EDID Active;
//  - the tablet and mouse handles: device path and their pointer protocol;
//  - the GUI pointer protocol on a handle of its own.
//
// Input comes from a script (exact emulated times), from the run's window
// (through a pipe from the parent process) or from tests calling the input
// methods below directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/console/display.h"
#include "platform/emu/console/keyboard_layout.h"
#include "platform/emu/console/script.h"
#include "platform/emu/machine.h"
#include "uefi/board/console_control.h"
#include "uefi/board/key_code_input.h"
#include "uefi/protocols/absolute_pointer.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_pointer.h"

namespace emu {

struct GraphicsMode {
  uint32_t width;
  uint32_t height;
  bool queryFails = false;  // a mode the display cannot show: QueryMode and SetMode fail
};
// 640x480, 800x600, 1024x768, 1280x1024, 1920x1080, 3840x2160, then one
// mode whose QueryMode fails.
std::vector<GraphicsMode> DefaultGraphicsModes();

struct ConsoleOptions {
  std::vector<GraphicsMode> modes = DefaultGraphicsModes();
  uint32_t initialMode = 2;  // 1024 x 768
  std::vector<ScriptEvent> script;
  std::string framesDir;  // where `frame` events write; empty: they are skipped
  bool absolutePointer = true;
  bool simplePointer = true;
  bool guiPointer = true;
  // From the run's host (null / -1 in tests): the shared frame buffer and
  // the read end of the window's input pipe.
  SharedDisplay* display = nullptr;
  int hostInputFd = -1;
};

// Calls to the text output, for tests of screen-flush traffic.
struct ConsoleStats {
  uint64_t outputStringCalls = 0;
  uint64_t outputCharacters = 0;  // characters passed to OutputString
  uint64_t clearScreenCalls = 0;
  uint64_t setCursorPositionCalls = 0;
  uint64_t setAttributeCalls = 0;
  uint64_t scrolls = 0;
  uint64_t bltCalls = 0;  // Graphics Output Blt
};

// One input event from the window to a boot (the pipe's record).
struct HostInputRecord {
  uint32_t kind;  // kHostKeyDown ...
  uint32_t key;   // EFI_KEY
  int32_t x, y;   // screen pixels
  uint32_t buttons;
  int32_t wheel;
};
enum : uint32_t { kHostKeyDown = 1, kHostKeyUp = 2, kHostPointer = 3, kHostWheel = 4 };

class GraphicsDevice;
class TextConsole;
class KeyboardDevice;
class PointerDevices;
class ConsoleControlDevice;
class ScriptSource;
class HostInputSource;

class ConsoleSystem : public Component {
 public:
  ConsoleSystem(Machine& machine, const ConsoleOptions& options);
  ~ConsoleSystem() override;

  Machine& machine() { return machine_; }
  const ConsoleOptions& options() const { return options_; }

  EFI_HANDLE ConsoleHandle() const { return consoleHandle_; }
  EFI_HANDLE DisplayHandle() const;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* Gop();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* TextOut();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* TextIn();
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* TextInEx();
  KEY_CODE_INPUT_PROTOCOL* KeyCodeInput();
  EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl();
  EFI_ABSOLUTE_POINTER_PROTOCOL* AbsolutePointer();  // null when the board has none
  EFI_SIMPLE_POINTER_PROTOCOL* SimplePointer();

  // The screen.
  Framebuffer& framebuffer();
  bool WriteFrame(const std::string& path, std::string* error);
  // The text console's grid.
  int TextColumns() const;
  int TextRows() const;
  char16_t CellCharacter(int column, int row) const;
  uint8_t CellAttribute(int column, int row) const;
  std::u16string RowText(int row) const;
  const ConsoleStats& stats() const;
  bool ShowsText() const;  // console control is in text mode

  // Input as a person gives it.
  void KeyDown(EFI_KEY key);
  void KeyUp(EFI_KEY key);
  void PressCombo(const KeyCombo& combo);
  void TypeCharacter(char16_t c);  // a keystroke that no key of the layout types
  void MovePointer(int32_t x, int32_t y, uint32_t buttons);
  void TurnWheel(int32_t steps);
  void Apply(const ScriptEvent& event);
  size_t KeysWaiting() const;

  // Internal parts (console_internal.h).
  GraphicsDevice& graphics() { return *graphics_; }
  TextConsole& text() { return *text_; }
  KeyboardDevice& keyboard() { return *keyboard_; }
  PointerDevices& pointers() { return *pointers_; }
  ConsoleControlDevice& control() { return *control_; }

 private:
  Machine& machine_;
  ConsoleOptions options_;
  EFI_HANDLE consoleHandle_ = nullptr;
  std::unique_ptr<GraphicsDevice> graphics_;
  std::unique_ptr<ConsoleControlDevice> control_;
  std::unique_ptr<TextConsole> text_;
  std::unique_ptr<KeyboardDevice> keyboard_;
  std::unique_ptr<PointerDevices> pointers_;
  std::unique_ptr<ScriptSource> script_;
  std::unique_ptr<HostInputSource> hostInput_;
};

// Adds the consoles to a machine and makes them the system table's
// consoles; the GUI pointer protocol comes from the platform stand-ins.
ConsoleSystem* InstallConsoles(Machine& machine, const ConsoleOptions& options);
// The board's setup step: the consoles with the run's options
// (MachineConfig::consoles, or the defaults).
void InstallBoardConsoles(Machine& machine);

}  // namespace emu
