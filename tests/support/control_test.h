// Helpers of the controls' tests: a screen (GuiTest), keys broadcast
// through the application to the key router as the main loop does, an
// activate callback that writes down what each control sends, and pool
// blocks for values and bindings.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "support/gui_screen.h"
#include "uefi/protocols/simple_text.h"

namespace guitest {

// What the controls sent: "EVENT" or "EVENT VALUE" lines.
inline std::vector<std::string> gEvents;
// How the callback reads the value of event 9: 'n' a UINT64 number, 'i' a
// UINT32, 't' a text, 0 nothing.
inline char gEventValue = 0;
// The answer the callback gives a password key (0: refuse; else keep).
inline bool gRefuseKey = false;

inline std::string Narrow(const CHAR16* t) {
  std::string s;
  for (; t && *t; ++t) s += char(*t);
  return s;
}

inline void RecordEvent(uint64_t, uint32_t* event, void* value) {
  std::string line = std::to_string(*event);
  if (*event == gui::kEventActivate && value) {
    if (gEventValue == 'n') line += " " + std::to_string(int64_t(fw::LoadUnaligned<uint64_t>(value)));
    if (gEventValue == 'i') line += " " + std::to_string(*static_cast<uint32_t*>(value));
    if (gEventValue == 't') line += " " + Narrow(static_cast<const CHAR16*>(value));
  } else if (*event == gui::kEventEditing || *event == gui::kEventDismiss) {
  } else if (*event >= 10 && *event <= 17 && value) {  // a password key: the character
    auto* c = static_cast<uint16_t*>(value);
    line += std::string(" ") + char(*c);
    if (gRefuseKey) *c = 0;
  } else if (value) {
    line += " " + std::to_string(*static_cast<uint32_t*>(value));
  }
  gEvents.push_back(line);
}

// A pool copy of a block.
inline void* Block(const void* data, size_t size) {
  void* p = fw::PoolAllocZero(size < 8 ? 8 : size);
  std::memcpy(p, data, size);
  return p;
}
inline void* TextBlock(const std::u16string& t) { return Block(t.c_str(), (t.size() + 1) * 2); }
inline void* NumberBlock(int64_t v) { return Block(&v, 8); }

class ControlTest : public GuiTest {
 protected:
  // The board's scripted keys and pointer for the whole test.
  virtual std::string Script() { return ""; }
  void SetUp() override {
    gEvents.clear();
    gEventValue = 0;
    gRefuseKey = false;
    Start(Script());
    Screen();
  }
  // A control placed on the content root, with the recording callback.
  template <class T>
  T* Place(T* control, int x, int y, int w, int h, uint64_t userData = 0x1000) {
    gui::CView* v = control->GetView();
    v->SetX(x);
    v->SetY(y);
    v->SetWidth(w);
    v->SetHeight(h);
    control->SetUserData(userData);
    control->SetActivateCallback(RecordEvent);
    control->Release();  // the content root keeps it
    return control;
  }
  void Focus(gui::CControlBase* control) {
    gui::CView* v = control->GetView();
    v->SetFocusable(true);
    v->SetEnabled(control->GetState() == gui::kControlNormal);
    App()->RegisterFocusable(v, control->GetState() == gui::kControlNormal);
    App()->SetFocus(v);
  }
  // One key through the application and the key router, as a main-loop
  // pass delivers it.
  void Key(uint16_t scan, char16_t ch) {
    App()->lastKey = {};
    App()->lastKey.ScanCode = scan;
    App()->lastKey.UnicodeChar = ch;
    m.Run([&] { App()->BroadcastKey(); });
  }
  // Characters; \r is Enter, \b Backspace, \x1b Escape, and U, D, L, R,
  // H, E, P, N the arrows Up, Down, Left, Right, Home, End, PageUp,
  // PageDown (upper case only in `Keys`).
  void Type(const std::u16string& s) {
    for (char16_t ch : s) {
      if (ch == u'\r' || ch == u'\b')
        Key(SCAN_NULL, ch == u'\r' ? CHAR_CARRIAGE_RETURN : CHAR_BACKSPACE);
      else
        Key(SCAN_NULL, ch);
    }
  }
  void Keys(const std::string& s) {
    for (char ch : s) {
      switch (ch) {
        case 'U': Key(SCAN_UP, 0); break;
        case 'D': Key(SCAN_DOWN, 0); break;
        case 'L': Key(SCAN_LEFT, 0); break;
        case 'R': Key(SCAN_RIGHT, 0); break;
        case 'H': Key(SCAN_HOME, 0); break;
        case 'E': Key(SCAN_END, 0); break;
        case 'P': Key(SCAN_PAGE_UP, 0); break;
        case 'N': Key(SCAN_PAGE_DOWN, 0); break;
        case 'X': Key(SCAN_ESC, 0); break;
        case '\r': Key(SCAN_NULL, CHAR_CARRIAGE_RETURN); break;
        default: Key(SCAN_NULL, char16_t(ch)); break;
      }
    }
  }
};

}  // namespace guitest
