#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"

namespace gui {

// FIXME: the password dialog's answers to its clear and retry boxes come
// with the password dialog; until then both lead back to CurrentFrame.
void OnClearPasswordAnswer(bool) { ShowCurrentFrame(); }
void OnRetryPasswordAnswer(bool) { ShowCurrentFrame(); }

}  // namespace gui
