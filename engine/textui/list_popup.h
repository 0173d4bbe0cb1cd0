// The engine's selection-list popup in its item-list form: a centred box
// of menu lines (the boot-UI protocol's menu records) with separators,
// lines shown but not selectable, and hidden lines chosen only by their
// hot keys; a highlight moved with the arrow keys (wrapping, stepping
// over what cannot be selected), a scroll bar when the list is longer
// than the screen allows, a title and a help text below the list.
//
// The list popup's option form (the options of a one-of control) belongs
// to the text-mode form browser, which this system never starts.
#pragma once

#include "engine/textui/popups.h"
#include "uefi/fwsetup/boot_ui.h"

namespace engine {

class UiListPopup : public UiPopup {
 public:
  ~UiListPopup() override;
  // Copies the items; `hidden` trailing items are never shown (clamped to
  // the count). Title and help are engine-package texts (null: none).
  EFI_STATUS SetItemList(const CHAR16* title, const CHAR16* help, const BootUiMenuItem* items, UINTN count,
                         UINTN hidden, EFI_HII_HANDLE hii);
  EFI_STATUS Draw() override;
  // Keys only: Up and Down (wrapping), Enter, Escape and item hot keys.
  EFI_STATUS HandleAction(InputAction& action) override;

  // Visible items (count - hidden).
  UINTN Shown() const { return count_ - hidden_; }
  const BootUiMenuItem* Items() const { return items_; }
  UINTN Count() const { return count_; }
  // Moves the highlight to the first selectable item at or after `from`
  // (none: unchanged). FALSE when none is selectable.
  BOOLEAN SelectFirstSelectableFrom(UINTN from);

  UINTN selected = 0;
  // Set by HandleAction: the chosen item's index, or escaped.
  enum class Outcome { None, Chosen, Escaped };
  Outcome outcome = Outcome::None;
  UINTN chosenIndex = 0;

 private:
  static BOOLEAN Selectable(const BootUiMenuItem& item) { return item.TextStringId != 0 && item.Kind == 0; }
  void Geometry();
  CHAR16* ItemText(UINTN index) const;

  BootUiMenuItem* items_ = nullptr;
  UINTN count_ = 0;
  UINTN hidden_ = 0;
  UINTN first_ = 0;
  UINTN listRows_ = 0;
  CHAR16* help_ = nullptr;
  UINT16 helpLines_ = 0;
  EFI_HII_HANDLE hii_ = nullptr;
  BOOLEAN scrollBar_ = FALSE;
};

}  // namespace engine
