// The controls of the engine's text-mode form browser: one class per kind
// of control record (label, text, submenu, menu bar, subtitle, action,
// reset button, numeric, date, time, string, password, one-of and
// checkbox, ordered list), made by a text frame through the control class
// table, drawn into the text screen buffer and driven by the input actions
// of the application.
//
// Every class derives from UiControl: a copy of the control record's
// 64-byte head, its place and size on the screen (text cells), its colours,
// and the focused and editing flags. A control that changes a value
// reports it to its frame's callback as a ControlMessage; the application
// writes it into the working variable cache (nothing reaches NVRAM before
// a save).
//
// The browser runs over the engine's live tables (the pages, controls and
// variable cache the graphical setup uses); nothing in the product starts
// it.
#pragma once

#include "base/pool.h"
#include "engine/core/key_map.h"
#include "engine/forms/conditions.h"
#include "engine/forms/setup_tables.h"
#include "engine/textui/input_action.h"
#include "uefi/uefi.h"

namespace engine {

class UiControl;
class UiListPopup;

// What a control passes to its callback. The record's size is the size
// of its code's form: 12 for the page codes, 32 for a value or password.
enum ControlMessageCode : UINT32 {
  kMessageGoToPage = 1,
  kMessageValueChanged = 2,
  kMessageChosen = 3,
  kMessagePasswordChanged = 7,
  kMessageMenuBarPage = 8,
};
struct ControlMessage {
  UINT32 Code;
  UINT32 Size;
  // Codes 1 and 8: the page index is the first 16 bits of VariableIndex.
  UINT32 VariableIndex;
  UINT32 Offset;
  UINT32 DataSize;
  UINT32 Reserved;
  const VOID* Data;
  UINT16 PageIndex() const { return static_cast<UINT16>(VariableIndex); }
};
static_assert(sizeof(ControlMessage) == 32, "ControlMessage");

// (container, the control that calls, its message or null).
using ControlCallback = EFI_STATUS (*)(VOID* container, UiControl* control, ControlMessage* message);

// One row of a frame layout table (text cells).
struct TextFrameLayout {
  UINT32 Type;  // FrameType
  UINT8 Visible;
  UINT8 Boxed;
  UINT8 Width, Height, Top, Left;
  UINT8 Foreground, Background;
};

enum FrameType : UINT32 {
  kFrameMain = 0,
  kFrameTitle = 1,
  kFrameItemHelp = 2,
  kFrameKeyHelp = 3,
  kFrameMenuBar = 4,
  kFrameBottom = 5,
};

// The layout constants of the active screen size: the column at which a
// control's value starts (from the control's own column), the margin the
// frame keeps left of its controls, and the scroll bar's width.
UINTN TextValueColumn();
inline constexpr UINTN kTextScrollBarWidth = 2;
inline constexpr UINTN kTextValueMargin = 2;
void SetTextValueColumn(UINTN columns);

// The colour scheme's outputs 1-15 (built-in values when no member of
// the colour hook answers).
UINT8 SchemeColor(UINTN output);

class UiControl : public fw::PoolObject {
 public:
  virtual ~UiControl() = default;
  // Copies the record's head; EFI_UNSUPPORTED for a record without question
  // IFR or usable flag.
  virtual EFI_STATUS Initialize(const ControlInfo* record);
  // 0 drawn, 3 drawn greyed out, EFI_UNSUPPORTED not shown.
  virtual EFI_STATUS Draw() { return EFI_SUCCESS; }
  virtual EFI_STATUS HandleAction(InputAction& action) { return EFI_UNSUPPORTED; }
  void SetCallback(VOID* container, ControlCallback callback, const ControlMessage* messageTemplate);
  // Refuses focus (EFI_UNSUPPORTED) unless the condition is none.
  virtual EFI_STATUS SetFocus(BOOLEAN focus);
  virtual void SetPosition(UINTN column, UINTN row);
  virtual void SetDimensions(UINTN width, UINTN height);
  // 0 keeps the attribute.
  void SetAttributes(UINT8 foreground, UINT8 background);
  // The rows the control needs in a frame (at least 1); EFI_UNSUPPORTED
  // for controls that do not say.
  virtual EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines);

  ControlCondition Condition() const { return CheckControlCondition(&info); }
  UINT16 Kind() const { return KindOf(info); }
  const ControlInfo& Info() const { return info; }
  UINTN Column() const { return column; }
  UINTN Row() const { return row; }
  UINTN Width() const { return width; }
  UINTN Height() const { return height; }
  BOOLEAN Focused() const { return focused; }
  BOOLEAN Editing() const { return editing; }
  // A control with a popup or a typed text of its own open.
  UINT32 frameType = 0;

 protected:
  // Counts a timer tick down; TRUE (and reloaded) when the control's
  // refresh interval ran out. FALSE for a control without one.
  BOOLEAN RefreshDue();
  // Sends the template (filled by the caller) to the callback.
  EFI_STATUS Callback(ControlMessage* message);
  EFI_STATUS SendValue(const VOID* data, UINTN size);
  BOOLEAN PointerInside(const InputAction& action) const;
  // The key's action (keys) or the pointer's inside the control (else
  // None).
  KeyAction ActionOf(const InputAction& action) const;
  UINT16 PromptId() const;
  // The help id the item-help frame shows.
  EFI_HII_HANDLE Strings() const { return info.HiiHandle; }
  // Draws a prompt cut to `columns` (one row) or wrapped over the height.
  void DrawPrompt(const CHAR16* text, UINTN columns, UINT8 attribute) const;
  void CountWrapped(const CHAR16* text, UINTN columns, UINTN* lines) const;

  ControlInfo info{};
  const ControlInfo* record = nullptr;  // the full record (defaults)
  UINTN column = 0, row = 0, width = 0, height = 1;
  UINT8 foreground = 0x01, background = 0x70;
  BOOLEAN focused = FALSE;
  BOOLEAN editing = FALSE;
  UINT8 refreshCountdown = 0;
  VOID* container_ = nullptr;
  ControlCallback callback_ = nullptr;
  ControlMessage* template_ = nullptr;

  friend class UiFrame;
};

// The help string the item-help frame shows for a control (0 none).
UINT16 ControlHelpId(const UiControl& control);

// The control class table: a new control object for a record's kind,
// and its callback and message template (null: none). EFI_UNSUPPORTED
// for kinds without a class.
EFI_STATUS CreateControlForKind(UINT16 kind, UiControl** control, ControlCallback* callback,
                                const ControlMessage** messageTemplate);

// A subtitle (the frames' titles and the SUBTITLE statements): its text
// wrapped and aligned (0 centre, 1 left, 2 right).
class UiSubtitleControl : public UiControl {
 public:
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS SetFocus(BOOLEAN focus) override { return EFI_UNSUPPORTED; }
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;
  EFI_STATUS SetAlignment(UINTN alignment);
  // Replaces the text shown by one of the engine's or a package's strings.
  void SetText(EFI_HII_HANDLE handle, UINT16 id);

 private:
  UINTN alignment_ = 1;
  UINTN firstLine_ = 0;
  UINT16 textId_ = 0;
};

// The menu bar: the top pages as tabs; Left and Right choose a tab.
class UiMenuBarControl : public UiControl {
 public:
  ~UiMenuBarControl() override;
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS SetFocus(BOOLEAN focus) override {
    focused = focus;
    return EFI_SUCCESS;
  }
  void SetDimensions(UINTN width, UINTN height) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout*, UINTN*) override { return EFI_UNSUPPORTED; }
  // Builds the tabs for the page the bar stands on.
  EFI_STATUS BuildTabs(UINT16 ownPage);
  UINTN TabCount() const { return tabCount_; }
  UINTN CurrentTab() const { return current_; }

 private:
  struct Tab {
    EFI_HII_HANDLE Handle;
    UINT16 PageIndex;
    UINT16 TitleId;
  };
  Tab* tabs_ = nullptr;
  UINTN tabCount_ = 0;
  UINTN current_ = 0;
  BOOLEAN subPage_ = FALSE;
  UINTN strip_ = 0;
};

// The popup options of a one-of or ordered list (the list popup's option
// form): every option selectable, PageUp and PageDown by a window.
EFI_STATUS OpenOptionPopup(const ControlInfo& control, const UINT16* ids, UINTN count, EFI_HII_HANDLE handle,
                           UINTN selected, UiListPopup** popup);
// PageUp/PageDown of the option form; other actions go to the popup.
EFI_STATUS OptionPopupAction(UiListPopup* popup, InputAction& action);

// The browser's engine-string message boxes.
void ShowInvalidInputRange();
void ShowInvalidPassword();

// TRUE while a control of the page of the application's current page is
// editing (its popup or typed text open).
BOOLEAN CurrentPageEditing();
// The control object of the current page's main frame with that kind,
// handle and question id (callbacks may rebuild a page); null when none.
UiControl* FindPageControlObject(UINT16 kind, EFI_HII_HANDLE handle, UINT16 questionId);

}  // namespace engine
