// What the controls need of the front end, given to them rather than
// called: the framework includes nothing of the setup screens. The front
// end fills the tables once when the GUI starts; an empty entry is a step
// that is skipped (the tests and the gallery run without a front end).
#pragma once

#include <stdint.h>

namespace gui {

class CEditControl;

// The edit box's on-screen keyboard and its error message.
struct EditControlHooks {
  // A click on a box: open the keyboard with a layout (1 decimal digits,
  // 2 hexadecimal digits, 3 text; 0 none) and show it, or hide it when it
  // is shown.
  void (*toggleKeyboard)(uint32_t layout);
  void (*closeKeyboard)();
  // True while the pointer is pressed on the keyboard's window (a press
  // there does not close it).
  bool (*pointerOnKeyboard)();
  // An Enter whose number is out of range or unparsable: the front end
  // shows "Invalid Input Range" and shows its page again with the box
  // focused (the box's user data names it).
  void (*invalidInput)(CEditControl* box, uint64_t userData);
};
extern EditControlHooks gEditControlHooks;

// The list box as a modal pop-up's list: when set and it answers true, the
// pop-up took the chosen line (and ends its modal loop) and the list box
// sends no event 9.
struct ListBoxHooks {
  bool (*popupLineChosen)(uint32_t index);
};
extern ListBoxHooks gListBoxHooks;

// 1 while live values may refresh: 0 while a drop-down list is open (and
// while a page slides).
extern uint8_t GuiRefreshAllowed;

}  // namespace gui
