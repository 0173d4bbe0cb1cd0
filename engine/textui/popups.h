// The engine's text-mode popups, drawn into the text screen buffer: the
// popup frame (UiPopup), the message box with buttons or a progress bar
// (UiMessageBox), the one-line text or password entry (UiEntryPopup), and
// the modal loop that runs a message box.
//
// Each class is a method table (its virtual table, first in every object)
// whose derived tables repeat the base's slots in order. Objects come from
// the pool; a popup saves the text screen when it is initialised and puts
// it back when destroyed, so a dialog leaves the screen as it found it.
//
// Every popup is held inside the screen: both its width and its height
// are clamped to the screen less a margin, its content is cut (lines that
// do not fit are not drawn, a long entry text scrolls), and every write
// goes through the text screen's clipping primitives.
#pragma once

#include "base/pool.h"
#include "engine/core/text_screen.h"
#include "engine/textui/input_action.h"
#include "uefi/uefi.h"

namespace engine {

// The popups' colours: the colour scheme's outputs 14 (its foreground
// nibble) and 15 (its background nibble), white on blue by default.
UINT8 PopupAttribute();

class UiPopup : public fw::PoolObject {
 public:
  virtual ~UiPopup();
  virtual EFI_STATUS Draw();
  // EFI_UNSUPPORTED: the action was not handled.
  virtual EFI_STATUS HandleAction(InputAction& action) { return EFI_UNSUPPORTED; }

  // Sets the owned title (null: none). EFI_OUT_OF_RESOURCES.
  EFI_STATUS SetTitle(const CHAR16* title);
  // Column and row of the box once Draw placed it (centred).
  UINTN Column() const { return column_; }
  UINTN Row() const { return row_; }
  UINTN Width() const { return width_; }
  UINTN Height() const { return height_; }
  // The largest width and height a popup may take on the current screen.
  static UINTN MaxWidth();
  static UINTN MaxHeight();

 protected:
  void SaveScreen();
  // Centres the box and clamps it to the screen.
  void Place();
  // The title, cut with "..." to the box, on the top row.
  void DrawTitle();

  UINTN column_ = 0, row_ = 0, width_ = 0, height_ = 0;
  UINT8 attribute_ = 0x1F;
  BOOLEAN framed_ = TRUE;
  CHAR16* title_ = nullptr;
  TextScreenBuffer* saved_ = nullptr;
};

// Button sets of the low nibble of a message type.
enum MessageType : UINT8 {
  kMessageNoButtons = 0,
  kMessageOk = 1,
  kMessageOkCancel = 2,
  kMessageYesNo = 3,
  kMessageCustom = 4,
  kMessageProgress = 5,
  kMessageLeftAligned = 0x10,  // high nibble 1: the message left-aligned
};

inline constexpr UINT8 kNoChoice = 0xFF;

class UiMessageBox : public UiPopup {
 public:
  ~UiMessageBox() override;
  // title (null: none), message (CR LF separated lines), colour style
  // (1 0x71, 3 0x2F, 4-5 0x4F, 6-7 0x7F, else 0x1F).
  EFI_STATUS Initialize(const CHAR16* title, const CHAR16* message, UINT8 style);
  void SetMessageType(UINT8 type);
  // Custom buttons (type 4): the engine string ids, at most 4.
  EFI_STATUS SetCustomButtons(const UINT16* ids, UINTN count);
  EFI_STATUS SetBottomText(const CHAR16* text);
  // Replaces the message text (progress updates).
  EFI_STATUS SetMessage(const CHAR16* message);
  void SetPercent(UINT64 percent) { percent_ = percent > 100 ? 100 : percent; }
  EFI_STATUS Draw() override;
  // Keys: Left and Right move the selection, Enter chooses it, Escape
  // chooses the second button (1). Other input: EFI_UNSUPPORTED.
  EFI_STATUS HandleAction(InputAction& action) override;

  UINT8 chosen = kNoChoice;
  UINT8 selected = 0;
  UINT64 Percent() const { return percent_; }
  const CHAR16* Message() const { return message_; }

 private:
  UINTN ButtonCount() const;
  void Layout();
  void DrawButtons(UINTN buttonRow);

  CHAR16* message_ = nullptr;  // owned
  CHAR16* wrapped_ = nullptr;  // owned: the message wrapped, LF separated
  UINT16 lines_ = 0;
  UINT8 type_ = 0;
  CHAR16* bottom_ = nullptr;  // owned
  UINT16 custom_[4] = {};
  UINTN customCount_ = 0;
  UINT64 percent_ = 0;
};

// A line of text entry in a box: the title on top, the text (or one '*'
// per character) below. Enter accepts, Escape restores the text as it was
// and aborts.
class UiEntryPopup : public UiPopup {
 public:
  // Wipes the text and its previous copy before freeing them.
  ~UiEntryPopup() override;
  EFI_STATUS Initialize(const CHAR16* title, UINTN maxChars, BOOLEAN masked);
  EFI_STATUS SetText(const CHAR16* text);
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  const CHAR16* Text() const { return text_; }

  enum class Result { Running, Accepted, Aborted };
  Result result = Result::Running;

 private:
  UINTN max_ = 0;
  BOOLEAN masked_ = FALSE;
  CHAR16* text_ = nullptr;      // max_ + 1 characters
  CHAR16* previous_ = nullptr;  // max_ + 1 characters
  BOOLEAN edited_ = FALSE;
};

// The engine's shared input record for its dialogs: created on first use
// by the dialog that needs it (null when it cannot be made).
InputAction* EngineInputAction();
void ReleaseEngineInputAction();

// Runs a message box until a button is chosen: draw, flush, take an
// action, hand it over. Returns the chosen button.
UINT8 RunMessageBox(UiMessageBox* box);
// A message box of the given type (1 OK, 3 Yes/No, 0x11 OK left-aligned)
// with these texts, run and destroyed: the chosen button, 0xFF when the
// box could not be made.
UINT8 ShowEngineMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type);
// The same with engine strings.
UINT8 ShowEngineMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type);

}  // namespace engine
