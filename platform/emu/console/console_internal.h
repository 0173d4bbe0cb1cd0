// The parts of the emulated consoles (see consoles.h). Each protocol
// interface sits at the start of a record that points back at its part,
// so the EFIAPI entry points find their part from `This`.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/console/consoles.h"
#include "platform/emu/events.h"
#include "uefi/protocols/edid.h"

namespace emu {

// Pairs an interface with the part that serves it. Interface pointers given to callers point into
// this record, so it must not move or be copied while they are in use.
template <class Protocol, class Part>
struct Bound {
  Protocol protocol;  // first: `This` is the record's address
  Part* part;
};
// Goes from an interface to its part by treating its address as the record's. The cast holds only
// for an interface inside a Bound of the same two types, which nothing checks. A null `This` gives
// null, so entry points have to test the result.
template <class Part, class Protocol>
Part* PartOf(Protocol* This) {
  return This ? reinterpret_cast<Bound<Protocol, Part>*>(This)->part : nullptr;
}

// The screen updates of the event log: the rectangles that Blt changes
// with no interrupt point between them (a GUI's frame: all its dirty
// rectangles, blitted back to back) make one `screen-update` line,
// written at the next interrupt point.
class ScreenUpdateLog : public TimeSource {
 public:
  explicit ScreenUpdateLog(Machine& machine) : machine_(machine) {}
  void Add(uint64_t x, uint64_t y, uint64_t w, uint64_t h);
  void Flush();
  // With no rectangles waiting there is nothing to wake for; otherwise the update is due at
  // since_, and Fire writes it out.
  uint64_t NextDue() const override { return rects_.empty() ? kNever : since_; }
  void Fire(uint64_t) override { Flush(); }

 private:
  struct Rect {
    uint64_t x, y, w, h;
  };
  Machine& machine_;
  std::vector<Rect> rects_;
  uint64_t pixels_ = 0;
  uint64_t since_ = 0;
};

class GraphicsDevice {
 public:
  GraphicsDevice(ConsoleSystem& owner, const ConsoleOptions& options);
  void Install();

  EFI_STATUS QueryMode(uint32_t mode, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
  EFI_STATUS SetMode(uint32_t mode);
  // Positions and sizes are in pixels, but `delta` is the length of a buffer row in bytes: a
  // buffer 100 pixels wide has a delta of 400.
  EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy,
                 UINTN dx, UINTN dy, UINTN w, UINTN h, UINTN delta);

  Framebuffer& fb() { return fb_; }
  EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol() { return &gop_.protocol; }
  EFI_HANDLE handle() const { return handle_; }
  const std::vector<uint8_t>& edid() const { return edid_; }
  ScreenUpdateLog& updates() { return updates_; }

 private:
  ConsoleSystem& owner_;
  ScreenUpdateLog updates_;
  std::vector<GraphicsMode> modes_;
  Bound<EFI_GRAPHICS_OUTPUT_PROTOCOL, GraphicsDevice> gop_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
  Framebuffer fb_;
  // The EDID protocols below hold a size and a pointer, not the bytes, so the block they point to
  // has to last as long as they are installed.
  std::vector<uint8_t> edid_;
  EFI_EDID_DISCOVERED_PROTOCOL discovered_{};
  EFI_EDID_ACTIVE_PROTOCOL active_{};
  // A device path protocol is the path's bytes themselves, so this vector must not be resized once
  // it is installed.
  std::vector<uint8_t> devicePath_;
  EFI_HANDLE handle_ = nullptr;
};

// The EDID block of the emulated monitor.
std::vector<uint8_t> BuildEdid();

class ConsoleControlDevice {
 public:
  explicit ConsoleControlDevice(ConsoleSystem& owner);
  EFI_CONSOLE_CONTROL_PROTOCOL* protocol() { return &control_.protocol; }
  bool textMode() const { return mode_ == EfiConsoleControlScreenText; }
  bool stdInLocked() const { return locked_; }

  EFI_STATUS GetMode(EFI_CONSOLE_CONTROL_SCREEN_MODE* mode, BOOLEAN* gop, BOOLEAN* locked);
  EFI_STATUS SetMode(EFI_CONSOLE_CONTROL_SCREEN_MODE mode);
  EFI_STATUS LockStdIn(const CHAR16* password);

 private:
  ConsoleSystem& owner_;
  Bound<EFI_CONSOLE_CONTROL_PROTOCOL, ConsoleControlDevice> control_{};
  // The console starts in text mode, so textMode() is true until SetMode changes it.
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode_ = EfiConsoleControlScreenText;
  bool locked_ = false;
  std::u16string password_;
};

class TextConsole {
 public:
  struct Cell {
    char16_t ch;
    // An EFI text attribute: the low nibble is the foreground and the bits above it the
    // background, so 0x1F is colour 15 on colour 1.
    uint8_t attr;
  };
  TextConsole(ConsoleSystem& owner, bool mirror);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol() { return &out_.protocol; }

  EFI_STATUS Reset();
  EFI_STATUS OutputString(const CHAR16* text);
  EFI_STATUS TestString(const CHAR16* text);
  EFI_STATUS QueryMode(UINTN mode, UINTN* columns, UINTN* rows);
  EFI_STATUS SetMode(UINTN mode);
  EFI_STATUS SetAttribute(UINTN attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN column, UINTN row);
  EFI_STATUS EnableCursor(BOOLEAN visible);

  // Draws the whole grid (console control went back to text mode).
  void Repaint();

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The grid is stored row by row: at 80 columns, column 5 of row 2 is cell 2 * 80 + 5 = 165.
  // There is no range check, so stay within columns() and rows(), and do not hold the reference
  // across a mode change.
  const Cell& cell(int column, int row) const { return cells_[size_t(row) * columns_ + column]; }
  ConsoleStats& stats() { return stats_; }

 private:
  bool ModeFits(UINTN mode) const;
  void Resize(int columns, int rows);
  void Clear();
  void Put(char16_t c);
  void NewLine();
  void Scroll();
  void DrawCell(int column, int row);
  void DrawCursor();
  void MoveCursor(int column, int row);
  bool Drawing() const;
  void Origin(uint32_t* x, uint32_t* y) const;

  ConsoleSystem& owner_;
  bool mirror_;
  Bound<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, TextConsole> out_{};
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  int columns_ = 80, rows_ = 25;
  std::vector<Cell> cells_;
  ConsoleStats stats_;
};

// The console text colours (EFI attribute nibble to 0x00RRGGBB).
uint32_t ConsoleColor(unsigned index);

// One keyboard behind three protocols. They share a single queue of strokes, so a key read through
// one of them is gone for the others.
class KeyboardDevice {
 public:
  // An event's notify function gets one context pointer, so this record carries both the keyboard
  // and which interface is waiting.
  struct Wait {  // context of a wait event
    KeyboardDevice* keyboard;
    bool forTextIn;
  };
  explicit KeyboardDevice(ConsoleSystem& owner);
  ~KeyboardDevice();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* textIn() { return &in_.protocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* textInEx() { return &ex_.protocol; }
  KEY_CODE_INPUT_PROTOCOL* keyCode() { return &keyCode_.protocol; }

  void Press(EFI_KEY key);
  void Release(EFI_KEY key);
  void Combo(const KeyCombo& combo);
  void Character(char16_t c);
  // Counts raw strokes, including records that Simple Text Input would drop, so a count above 0
  // does not mean that KeyReady(true) holds.
  size_t Waiting() const { return queue_.size(); }

  // The protocols' operations.
  EFI_STATUS Reset();
  // `forTextIn`: records Simple Text Input cannot express are dropped and
  // control with a letter gives a control character.
  EFI_STATUS Read(EFI_KEY_DATA* data, uint32_t* physical, bool forTextIn);
  bool KeyReady(bool forTextIn);
  EFI_STATUS SetState(const EFI_KEY_TOGGLE_STATE* state);
  EFI_STATUS RegisterNotify(const EFI_KEY_DATA* data, EFI_KEY_NOTIFY_FUNCTION fn, VOID** handle);
  EFI_STATUS UnregisterNotify(VOID* handle);
  void RunNotifications();

 private:
  struct Stroke {
    EFI_KEY_DATA data;
    uint32_t physical;
  };
  struct Notify {
    EFI_KEY_DATA key;
    EFI_KEY_NOTIFY_FUNCTION fn;
  };
  void Queue(const EFI_KEY_DATA& data, uint32_t physical);
  uint32_t ShiftState() const;
  uint8_t ToggleState() const;

  ConsoleSystem& owner_;
  Bound<EFI_SIMPLE_TEXT_INPUT_PROTOCOL, KeyboardDevice> in_{};
  Bound<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL, KeyboardDevice> ex_{};
  Bound<KEY_CODE_INPUT_PROTOCOL, KeyboardDevice> keyCode_{};
  std::deque<Stroke> queue_;
  std::vector<EFI_KEY> held_;
  uint32_t modifiers_ = 0;
  uint8_t toggles_ = 0;
  bool exposed_ = false;
  // Held by pointer so that a registration keeps its address while others are added or removed.
  std::vector<std::unique_ptr<Notify>> notifies_;
  // Holds copies of the function and the key, so a waiting call does not depend on its Notify
  // record still being there.
  std::deque<std::pair<EFI_KEY_NOTIFY_FUNCTION, EFI_KEY_DATA>> pendingNotify_;
  EFI_EVENT notifyEvent_ = nullptr;
  // Members rather than locals, because an event keeps the address of its context for as long as
  // it exists.
  Wait textInWait_{}, exWait_{};
};

// Serves one pointer as an absolute device, a relative one, or both. Each kind has its own queue
// and its own record of delivered buttons, so reading one takes nothing from the other.
class PointerDevices {
 public:
  PointerDevices(ConsoleSystem& owner, bool absolute, bool relative);
  ~PointerDevices();
  // Null when this kind of device was not asked for, so callers have to check before using it.
  EFI_ABSOLUTE_POINTER_PROTOCOL* absolute() { return absolute_ ? &abs_.protocol : nullptr; }
  EFI_SIMPLE_POINTER_PROTOCOL* relative() { return relative_ ? &rel_.protocol : nullptr; }

  void Move(int32_t x, int32_t y, uint32_t buttons);
  void Wheel(int32_t steps);
  uint32_t buttons() const { return buttons_; }

  EFI_STATUS ResetAbsolute();
  EFI_STATUS ResetRelative();
  EFI_STATUS AbsoluteState(EFI_ABSOLUTE_POINTER_STATE* state);
  EFI_STATUS RelativeState(EFI_SIMPLE_POINTER_STATE* state);
  bool AbsoluteReady() const { return !absQueue_.empty(); }
  bool RelativeReady() const { return !relQueue_.empty(); }

  static constexpr uint64_t kTabletMax = 32767;

 private:
  struct AbsState {
    uint64_t x, y;
    uint32_t buttons;
  };
  struct RelState {
    int32_t dx, dy, dz;
    uint32_t buttons;
  };
  ConsoleSystem& owner_;
  bool absolute_, relative_;
  Bound<EFI_ABSOLUTE_POINTER_PROTOCOL, PointerDevices> abs_{};
  Bound<EFI_SIMPLE_POINTER_PROTOCOL, PointerDevices> rel_{};
  EFI_ABSOLUTE_POINTER_MODE absMode_{};
  EFI_SIMPLE_POINTER_MODE relMode_{};
  std::deque<AbsState> absQueue_;
  std::deque<RelState> relQueue_;
  // Tells a real last position of (0, 0) from none at all: a relative step is a difference, such
  // as 130 - 100 = 30, and the first move has nothing to be measured from.
  bool havePosition_ = false;
  int32_t lastX_ = 0, lastY_ = 0;
  uint32_t buttons_ = 0;
  uint32_t absDelivered_ = 0, relDelivered_ = 0;  // buttons of the last state read
  std::vector<uint8_t> absPath_, relPath_;
  EFI_HANDLE absHandle_ = nullptr, relHandle_ = nullptr;
};

// Delivers the script's events at their times.
class ScriptSource : public TimeSource {
 public:
  ScriptSource(ConsoleSystem& owner, const std::vector<ScriptEvent>& events, SharedDisplay* shared);
  uint64_t NextDue() const override;
  void Fire(uint64_t now) override;

 private:
  uint32_t Next() const;
  void SetNext(uint32_t next);

  ConsoleSystem& owner_;
  // A reference, not a copy: the caller's vector must outlive this source.
  const std::vector<ScriptEvent>& events_;
  SharedDisplay* shared_;
  // Index of the next script event. Go through Next and SetNext rather than reading it directly,
  // since it is not the one in use when there is a shared display.
  uint32_t next_ = 0;  // without a shared display
};

// Reads the window's input from the pipe.
class HostInputSource : public TimeSource {
 public:
  HostInputSource(ConsoleSystem& owner, int fd);
  ~HostInputSource() override;
  uint64_t NextDue() const override;
  void Fire(uint64_t now) override;

 private:
  ConsoleSystem& owner_;
  int fd_;
  uint64_t lastCheck_ = 0;
  // A pipe read can end in the middle of a record, so the leftover bytes wait here for the rest.
  std::vector<uint8_t> partial_;
};

}  // namespace emu
