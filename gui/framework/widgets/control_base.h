// CControlBase: the base of every control and container built from the
// screen tables. On top of CWidget it holds
//  - a state (0 normal, 1 disabled, 2 hidden) and the hovered, focused and
//    active flags, from which the five visual states derive;
//  - the owner's user data and activate callback, through which the
//    control reports events (the owner writes values back with SetValue;
//    a control never changes its own value on input);
//  - a value block and a binding record (value_kinds.h), both owned: the
//    control frees them when they are replaced and when it goes (a
//    password value is zeroed first);
//  - its appearance: text, background, frame and fill colours and
//    pictures per visual state, the font, and layout values, set by
//    ApplyProperties from a property list. All property copies are the
//    control's own fixed buffers (GUIDs are copied at most 16 bytes), so
//    applying a list again replaces them without leaving anyone a freed
//    pointer;
//  - key navigation (arrows, page keys, Tab, Home, End become
//    notifications up the view tree), focus registration, and an
//    animated scroll of a content view (ScrollChildIntoView).
//
// The base draws, handles the pointer and focus as CWidget and sends no
// events itself; the classes derived from it do (their headers list the
// events they send and when).
#pragma once

#include <stdint.h>

#include "base/guid.h"
#include "engine/core/key_map.h"
#include "gui/framework/runtime/animation.h"
#include "gui/framework/views/view_watcher.h"
#include "gui/framework/widgets/property_list.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/framework/widgets/widget.h"
#include "uefi/board/image_provider.h"
#include "uefi/board/key_code_input.h"
#include "uefi/types.h"

namespace gui {

// Control states.
enum : uint32_t { kControlNormal = 0, kControlDisabled = 1, kControlHidden = 2 };

// Visual states: the index of the colour and picture tables.
enum VisualState : uint32_t {
  kVisualNormal = 0,
  kVisualFocused = 1,
  kVisualDisabled = 2,
  kVisualHovered = 3,
  kVisualHoveredFocused = 4,
};
inline constexpr int kVisualStates = 5;

// Image slots: 0-4 background pictures of the visual states, 5-9 icons of
// normal, focused, hovered, hovered-and-focused, disabled.
inline constexpr int kImageSlots = 10;
inline constexpr int kIconSlotNormal = 5;
inline constexpr int kIconSlotFocused = 6;
inline constexpr int kIconSlotHovered = 7;
inline constexpr int kIconSlotHoveredFocused = 8;
inline constexpr int kIconSlotDisabled = 9;
inline constexpr int kLayoutValues = 8;

// Event codes sent through the activate callback.
enum ControlEvent : uint32_t {
  kEventFrameFocus = 3,
  kEventActivate = 9,
  kEventDismiss = 13,
  kEventTimer = 23,
  kEventFocusGained = 26,
  kEventFocusLost = 27,
  kEventPointerEntered = 28,
  kEventPointerLeft = 29,
  kEventNestedFocus = 30,
  kEventEditing = 31,
  kEventLabelClick = 32,
};
// A key a control did not use (page containers) or a password key (edit
// boxes) travels as this flag with its KeyAction code, so that no key code
// reads as one of the events above.
inline constexpr uint32_t kEventKeyFlag = 0x80000000u;
inline uint32_t KeyEventCode(engine::KeyAction action) { return kEventKeyFlag | static_cast<uint32_t>(action); }

// Notifications that travel up the view tree.
enum ControlNotification : uint32_t {
  kNotifyLayoutChanged = 3,
  kNotifyLeft = 0x9006,
  kNotifyRight = 0x9007,
  kNotifyUp = 0x9008,
  kNotifyDown = 0x9009,
  kNotifyShowFocused = 0x900C,
  kNotifyTabOut = 0x900D,
  kNotifyCollapseAll = 0x900E,
  kNotifyExpandAll = 0x900F,
  kNotifyPageUp = 0x9010,
  kNotifyPageDown = 0x9011,
  kNotifyHome = 0x9012,
  kNotifyEnd = 0x9013,
  kNotifyFocusEntered = 0x10001,
  kNotifyFocusLeft = 0x10002,
  kNotifyPointerEntered = 0x10003,
  kNotifyPointerLeft = 0x10004,
};

// The owner's handler: (user data, the event code, an event-specific
// value: null, a UINT32, or the control's value).
using ActivateCallback = void (*)(uint64_t userData, uint32_t* event, void* value);

// User data 0 and all ones mean the control has no owner data.
inline bool IsValidUserData(uint64_t userData) { return userData != 0 && userData != ~0ull; }

struct ImageSlot {
  uint16_t id;    // 0: none
  EFI_GUID guid;  // the image set; preset to the GUI image resource
};

// The client id of the scroll animation (classes with animations of their
// own give theirs other ids and pass this one to the base's Step).
inline constexpr uint32_t kScrollAnimationId = 0x5C0;

class CControlBase : public CWidget, public CAnimationClient {
 public:
  explicit CControlBase(CView* parent);
  ~CControlBase() override;

  // CElement / CWidget operations the base changes.
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnNotify(uint32_t code) override;
  void UpdateActiveFlag() override;

  // The operations CControlBase adds.
  // The control's action as if clicked (empty in the base).
  virtual void Activate() {}
  virtual void ApplyProperties(const PropertyListEntry* list);
  virtual void SetUserData(uint64_t data) { userData = data; }
  virtual uint64_t GetUserData() const { return userData; }
  virtual void SetValueKind(uint32_t kind) { valueKind = kind; }
  virtual void SetBindingKind(uint32_t kind) { bindingKind = kind; }
  virtual void SetActivateCallback(ActivateCallback callback) { activateCallback = callback; }
  // Releases the current block (zeroed first for a password) and keeps
  // `block` (a pool block, or null), which the control now owns.
  virtual void SetValue(void* block);
  // 2 hides the view; the view is enabled only in state 0.
  virtual void SetState(uint32_t state);
  virtual uint32_t GetState() const { return state; }
  // Releases the current record (FreeBinding with the current kind) and
  // keeps `record`, which the control now owns.
  virtual void SetBinding(void* record);
  virtual void SetFocusable(bool focusable);
  // Registers a focusable view with the key listeners (enabled in state 0).
  virtual void RegisterFocusable();
  // The view children and content go into (null in the base).
  virtual CView* GetContentView() { return nullptr; }
  virtual uint16_t GetLastKeyChar() const;
  virtual uint16_t GetLastKeyScan() const;
  // The registered focusable view in a direction (kFocusPrevious..., see
  // key_router.h), or null.
  virtual CView* QueryFocus(uint8_t direction);
  virtual void ReorderFocusables(CView* const* views, uint32_t n);
  virtual void InsertFocusablesAfter(CView* view, CView* const* views, uint32_t n);
  virtual void RemoveFocusableRange(CView* view, CView* const* views, uint32_t n);
  // The application's last key record; null when the shift state is asked
  // for and there is no key-code input service.
  virtual const KeyRecord* GetKeyRecord(bool wantShiftState) const;
  // Frame and fill colours of the visual state.
  virtual void UpdateAppearance();

  // Animated scroll of `content` so that `item` lines up with `viewport`
  // (axis 0 vertical, 1 horizontal; alignment 1 leading, 2 trailing),
  // `margin` pixels inside; 100 ms, ease-in cubic.
  void ScrollChildIntoView(CView* content, CView* item, CView* viewport, int32_t margin, int32_t axis,
                           int32_t alignment);
  // The vertical case at once.
  void ScrollChildIntoViewNow(CView* content, CView* item, CView* viewport, int32_t margin, int32_t axis,
                              int32_t alignment);

  // Background pictures: id non-zero: the GUID (at most 16 bytes of
  // `size`) and id into slot 0, 1 or 3; id 0: the GUID as the state's
  // image file.
  void SetNormalImage(uint32_t size, const void* guid, uint16_t id);
  void SetFocusedImage(uint32_t size, const void* guid, uint16_t id);
  void SetHoveredImage(uint32_t size, const void* guid, uint16_t id);
  void SetFontFile(uint32_t size, const void* guid);

  // The visual state from state, hovered and focused.
  VisualState GetVisualState() const;
  // A callback is set and the user data is valid.
  bool HasOwner() const { return activateCallback != nullptr && IsValidUserData(userData); }
  // Calls the callback (when set) with the code and value.
  void SendEvent(uint32_t code, void* value);
  // SendEvent with a pointer to a UINT32 holding `value`.
  void SendEventValue(uint32_t code, uint32_t value);
  // The image file of a visual state, or null.
  const EFI_GUID* ImageFile(uint32_t visual) const { return hasImageFile[visual] ? &imageFile[visual] : nullptr; }
  const EFI_GUID* FontFile() const { return hasFontFile ? &fontFile : nullptr; }
  // Shows the slot's picture on a view when the slot has an id.
  bool ShowImageSlot(CView* view, int slot) const;

  // CAnimationClient: the scroll animation's step.
  void Step(uint32_t id, double eased) override;

  uint32_t state = kControlNormal;
  uint32_t hovered = 0;
  bool hasFocusedImage = false;
  bool hasDisabledImage = false;
  bool hasHoveredImage = false;
  bool hasHoveredFocusedImage = false;
  bool focused = false;
  bool active = false;
  bool disabledLook = false;
  uint64_t userData = 0;
  uint32_t valueKind = 0;
  uint32_t bindingKind = 0;
  ActivateCallback activateCallback = nullptr;
  void* value = nullptr;                            // owned pool block
  void* binding = nullptr;                          // owned binding record
  const PropertyListEntry* propertyList = nullptr;  // last applied, not owned
  uint32_t textColors[kVisualStates] = {0xFF404040, 0, 0, 0, 0};
  uint32_t backgroundColors[kVisualStates] = {};
  uint32_t frameColors[kVisualStates] = {0xFFFFFFFF, 0xFFF2B700, 0, 0xFFF2B700, 0};
  uint32_t fillColors[kVisualStates] = {0x33FFFFFF, 0x33FFFFFF, 0x0CFFFFFF, 0x33FFFFFF, 0};
  uint32_t activeTextColor = 0;
  EFI_GUID imageFile[kVisualStates] = {};
  bool hasImageFile[kVisualStates] = {};
  ImageSlot imageSlots[kImageSlots];
  uint8_t* extraData = nullptr;  // owned copy of property 308
  uint16_t extraDataSize = 0;
  EFI_GUID fontFile = {};
  bool hasFontFile = false;
  uint32_t fontSize = 0;
  uint32_t textAlignment = 0;
  int32_t layoutValues[kLayoutValues] = {-1, 0, 0, 0, 0, 0, 0, 0};
  CAnimation scrollAnimation;
  int32_t scrollStartX = 0, scrollStartY = 0, scrollTargetX = 0, scrollTargetY = 0;
  CView* scrolledView = nullptr;

 private:
  // Forgets the scrolled view when it goes (the animation then stops).
  struct ScrollWatch : ViewWatcher {
    CControlBase* owner = nullptr;
    void OnViewGone(CView* view) override;
  };
  ScrollWatch scrollWatch_;
  void ReleasePropertyCopies();
  void ApplyCommonProperty(const PropertyListEntry* e);
  void NotifyOwnerAncestorOf(uint32_t code);
  void SetImageFile(uint32_t visual, const void* guid, uint32_t size);
};

}  // namespace gui
