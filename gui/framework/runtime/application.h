// CApplication: the GUI's application object and its two polling loops.
//
// One instance, made on first use and kept for the boot. It owns the input
// protocols (the key-code input service of the console-in handle, else
// Simple Text Input Ex), the pointer source the front end hands it, and
// fixed tables: 5 key listeners, 5 pointer listeners, 20 periodic
// callbacks and 10 application event handlers. RunMainLoop (setup) and
// RunModalLoop (dialogs) poll without waiting and create no UEFI event:
// each pass fires the requested application events (update, draw,
// animation), polls the keyboard and the pointer once, runs the periodic
// callbacks whose time has come (by the time-stamp counter's millisecond
// clock) and dispatches the deferred listener calls.
//
// The tables hold raw pointers to objects that outlive their slot: the
// singletons (routers, managers) for the boot, and the drag helpers from
// a press to its release; whoever fills a slot empties it before it goes
// (RemovePointerListener, RemovePeriodicCallback).
//
// Keys: every key the key-code service has is taken into a FIFO of 16 and
// one is delivered a pass, so fast typing loses nothing. A held button
// that ends for any reason gets its Up.
#pragma once

#include <stdint.h>

#include "engine/core/key_map.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/key_code_input.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/uefi.h"

namespace gui {

class CView;

// Application event types.
inline constexpr uint32_t kAppEventUpdate = 1;
inline constexpr uint32_t kAppEventDraw = 2;
inline constexpr uint32_t kAppEventAnimation = 3;

inline constexpr int kKeyListenerSlots = 5;
inline constexpr int kPointerListenerSlots = 5;
inline constexpr int kPeriodicCallbackSlots = 20;
inline constexpr int kEventHandlerSlots = 10;
inline constexpr int kKeyFifoSize = 16;
// At most this many periods of one periodic callback run in one pass; a
// longer stall drops the rest (a boot menu left open for ten minutes does
// not run a 100 ms tick 6000 times).
inline constexpr int32_t kMaxCatchUpPeriods = 32;
inline constexpr uint32_t kNoSlot = 0xFFFFFFFF;

// What the pointer source reads: position in screen pixels and buttons.
struct PointerStateRecord {
  uint32_t x;
  uint32_t y;
  uint8_t leftDown;
  uint8_t rightDown;
  uint8_t thirdDown;
  uint8_t wheelUp;
  uint8_t wheelDown;
};

// The front end's wrapper over its pointer device.
class CPointerSource {
 public:
  virtual ~CPointerSource() = default;
  // Fills the record; EFI_NOT_READY when position and buttons did not
  // change since the last read.
  virtual EFI_STATUS ReadPointerState(PointerStateRecord* state) = 0;
  // The device; the loop calls its Service member once a main-loop pass.
  GuiPointerProtocol* device = nullptr;
  // Asked with each position read, when set: true while the position lies
  // over a window whose outside owner takes the pointer (the on-screen
  // keyboard); the reading is then a plain move without buttons.
  bool (*overEmbeddedWindow)(INT32 x, INT32 y) = nullptr;
};

// Objects the loop calls with pointer events (x, y in screen pixels,
// flags 0). The pointer router is listener 0; drag helpers take further
// slots from a press to its release.
class PointerListener {
 public:
  virtual ~PointerListener() = default;
  virtual void Move(int32_t x, int32_t y, uint32_t flags) {}
  virtual void LeftDown(int32_t x, int32_t y, uint32_t flags) {}
  virtual void LeftUp(int32_t x, int32_t y, uint32_t flags) {}
  virtual void RightDown(int32_t x, int32_t y, uint32_t flags) {}
  virtual void RightUp(int32_t x, int32_t y, uint32_t flags) {}
  virtual void ThirdButton(int32_t x, int32_t y, uint32_t flags) {}
  // Ends a press without a click (CancelPointerPress).
  virtual void CancelPress() {}
  virtual void ResetHover() {}
};

// Objects the loop offers every key action, and the focus broadcasts (the
// key router, Part of the input family, is listener 0).
class KeyListener {
 public:
  virtual ~KeyListener() = default;
  virtual bool OnKey(engine::KeyAction action) = 0;
  virtual void AddFocusable(CView* view, bool enabled) = 0;
  virtual void FocusFirst() = 0;
  virtual void Clear() = 0;
  virtual void SetFocus(CView* view) = 0;
};

// Periodic callbacks and callback timers call Tick().
class TickTarget {
 public:
  virtual ~TickTarget() = default;
  virtual void Tick() = 0;
};

// Application event handlers.
class AppEventTarget {
 public:
  virtual ~AppEventTarget() = default;
  virtual void OnAppEvent(uint32_t type, uint32_t argument) = 0;
};

// What follows the pointer on the screen (the window manager's pointer
// view): moved after each pointer read that is not a wheel step.
class PointerCursor {
 public:
  virtual ~PointerCursor() = default;
  virtual void MoveCursorTo(int32_t x, int32_t y) = 0;
};

struct PeriodicCallback {
  TickTarget* object;  // null: empty slot
  int32_t period;      // ms, > 0
  int64_t last;        // ms of the last run (its low 32 bits count)
};

struct AppEventHandler {
  AppEventTarget* object;  // null: empty slot
  uint32_t type;
  uint32_t argument;
};

// The front end's page-show request: RunMainLoop calls show(page, focus)
// once and clears pending.
struct PageShowRequest {
  uint8_t pending;
  void* page;
  void* focusRecord;
  void (*show)(void* page, void* focusRecord);
};

class CApplication {
 public:
  void RunMainLoop();
  void RunModalLoop();

  // One step each of a pass. PollKeyboard and PollPointer give 0 when they
  // delivered something, -1 when nothing was read.
  int PollKeyboard();
  int PollPointer();
  void RunPeriodicCallbacks();
  void BroadcastKey();
  // The requested application events of one pass (update, draw, animation).
  void FireRequestedEvents();

  // Index of the slot filled, kNoSlot when the table is full.
  uint32_t AddEventHandler(AppEventTarget* object, uint32_t type, uint32_t argument);
  void FireEventHandlers(uint32_t type);
  uint32_t AddPeriodicCallback(TickTarget* object, int32_t period);
  void RemovePeriodicCallback(TickTarget* object);
  uint32_t AddKeyListener(KeyListener* listener);
  void RemoveKeyListener(KeyListener* listener);
  // The first empty slot, or the listener's own when it holds one already.
  uint32_t AddPointerListener(PointerListener* listener);
  void RemovePointerListener(PointerListener* listener);
  PointerListener* GetPointerListener(int slot) const { return pointerListeners_[slot]; }

  // Broadcasts to the key listeners.
  void RegisterFocusable(CView* view, bool enabled);
  void FocusFirst();
  void ClearFocusables();
  void SetFocus(CView* view);
  // Broadcasts to the pointer listeners.
  void ResetPointerHover();
  // Ends any pointer press without a click: listener 0 (the router) drops
  // its press, and the drag helpers in slots 1-4 end theirs and leave.
  void CancelPointerPress();

  // The button state machine of PollPointer, for a read state.
  void OnLeftButton();
  void OnRightButton();
  void OnThirdButton();
  void OnPointerMove();

  // Flags and fields the front end, the managers and the tests use.
  uint8_t quit;       // RunMainLoop returns after the pass that sets it
  uint8_t modalDone;  // RunModalLoop returns after the pass that sets it
  // Set around a dialog that must return after one pass (progress boxes).
  uint8_t modalSinglePass;
  uint8_t updateRequested;
  uint8_t drawRequested;
  uint8_t animationRequested;
  KeyRecord lastKey;  // the key of this pass (the wheel writes into it too)
  uint32_t pointerX;
  uint32_t pointerY;
  uint8_t leftHeld;
  uint8_t thirdHeld;
  uint8_t rightHeld;
  PointerStateRecord pointerState;
  CPointerSource* pointerSource;
  PointerCursor* cursor;
  PageShowRequest pageShow;
  // The forms engine's package-notification step (null: no queue yet).
  void (*applyPackageNotifications)();

  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* textInputEx() const { return textInputEx_; }
  KEY_CODE_INPUT_PROTOCOL* keyCodeInput() const { return keyCodeInput_; }

 private:
  friend CApplication* GetApplication();
  void Construct();
  void MainPass();
  // Reads every key waiting into the FIFO (partial keys dropped).
  void FillKeyFifo();
  template <class Call>
  void ToPointerListeners(Call call);

  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* textInputEx_;
  KEY_CODE_INPUT_PROTOCOL* keyCodeInput_;
  EFI_KEY_DATA keyData_;
  KeyRecord keyFifo_[kKeyFifoSize];
  uint32_t keyFifoHead_;
  uint32_t keyFifoCount_;
  KeyListener* keyListeners_[kKeyListenerSlots];
  PointerListener* pointerListeners_[kPointerListenerSlots];
  PeriodicCallback periodic_[kPeriodicCallbackSlots];
  AppEventHandler handlers_[kEventHandlerSlots];
};

// The application, made (zero-filled, input protocols located) on first
// call; null only when the pool is out of memory.
CApplication* GetApplication();
// The application when it exists, without making it.
CApplication* ApplicationIfMade();

}  // namespace gui
