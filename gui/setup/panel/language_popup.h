// The top bar's language list: a popup under the language button that
// lists the setup languages by their own names (the engine's language
// list, in its order) with the current one selected. Choosing one writes
// the language variable at once (the engine turns the index into the
// language code and stores it for the next boot; a discard of this run's
// changes puts the entry language back) and every text on the screen
// comes out in the new language.
//
// The popup's nodes are rebuilt on each opening (the previous ones are
// released first); the item texts live until the next fill.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

inline constexpr UINT32 kCommandLanguagePopup = 0x10100;
inline constexpr UINT32 kCommandLanguageList = 0x1002A;
inline constexpr UINT32 kLanguagePopupRootId = 1;
inline constexpr UINT32 kLanguageListNodeId = 2;

// The list's items as the last fill made them.
struct LanguageListItems {
  CHAR16** Texts;  // owned, Count entries
  UINT16 Count;
  UINT16 Selected;
};
extern LanguageListItems LanguageList;
// The popup's root while it exists (null otherwise).
extern UiNode* LanguagePopupRoot;

// Shows the popup (rebuilt) as the current page.
void OpenLanguagePopup();
UiNode* BuildLanguagePopup();
// The list's handler: -1 fills LanguageList; another value is the chosen
// index (an index outside the list changes nothing).
void OnLanguageList(ActionRecord* action, INT32 value);
// Releases the popup and the items (the end of a GUI run).
void ReleaseLanguagePopup();
// Attaches the list's text and binding providers (once per GUI run).
void InstallLanguageListProviders();

// The language code of a working-cache value made the engine's: at most
// the engine block's size less its terminator, printable ASCII only;
// false (nothing changes) for anything else.
bool AdoptLanguageCode(const UINT8* value, UINTN size);

}  // namespace gui
