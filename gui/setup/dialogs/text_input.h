// The text input: a modal page with a title, a prompt and a one-line edit
// box, for the setup service's text input and the GUI's own questions.
//
// The caller's buffer holds the initial text and receives the edited one
// on Ok (or Enter in the box): at most `maxLength` characters, then the
// NUL, so the buffer must hold maxLength + 1 characters. Cancel and
// Escape leave it unchanged. The page's own copy of the text is zeroed
// before it is freed.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace gui {

struct TextInputState {
  CHAR16* Text;      // the caller's buffer
  UINT64 MaxLength;  // characters, without the NUL
};
extern TextInputState TextInput;

// Title and prompt: ids of `hiiHandle`'s strings; with a null handle the
// program's "Edit Box" and "Please input.............." whatever the ids.
// Always EFI_SUCCESS (EFI_INVALID_PARAMETER for a null text); the outcome
// is the buffer.
EFI_STATUS ShowTextInputPage(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16* text, UINT64 maxLength);

// Copies an edited text into the caller's buffer: at most MaxLength
// characters and the NUL. Nothing without a text input running.
void CommitTextInput(const CHAR16* edited);

}  // namespace gui
