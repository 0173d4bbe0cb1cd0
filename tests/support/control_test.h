// Helpers of the controls' tests: a screen (GuiTest), keys broadcast
// through the application to the key router as the main loop does, an
// activate callback that writes down what each control sends, and pool
// blocks for values and bindings.
#pragma once

#include <png.h>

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
  // A key: "key" and its KeyAction code (a password key: and its character).
  const bool key = (*event & gui::kEventKeyFlag) != 0;
  const uint32_t code = *event & ~gui::kEventKeyFlag;
  std::string line = key ? "key " + std::to_string(code) : std::to_string(*event);
  if (key) {
    if (code >= 10 && code <= 17 && value) {
      auto* c = static_cast<uint16_t*>(value);
      line += std::string(" ") + char(*c);
      if (gRefuseKey) *c = 0;
    }
  } else if (*event == gui::kEventActivate && value) {
    if (gEventValue == 'n') line += " " + std::to_string(int64_t(fw::LoadUnaligned<uint64_t>(value)));
    if (gEventValue == 'i') line += " " + std::to_string(*static_cast<uint32_t*>(value));
    if (gEventValue == 't') line += " " + Narrow(static_cast<const CHAR16*>(value));
  } else if (*event == gui::kEventEditing || *event == gui::kEventDismiss) {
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

// The colour (0xRRGGBB) of the picture ProvideIdImage gives for an id:
// ids up to 256 apart have their own, 16 apart in red or green.
inline uint32_t IdColour(uint32_t id) {
  return (((id % 16) * 16 + 8) << 16) | ((((id / 16) % 16) * 16 + 8) << 8) | 0x80;
}

// Colours within the few steps decoding and composing may move a channel.
inline bool NearColour(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -6 || d > 6) return false;
  }
  return true;
}

// A 16 x 16 PNG of one colour.
inline std::string SolidPng(uint32_t rgb) {
  std::vector<uint8_t> pixels(16 * 16 * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = uint8_t(rgb >> 16);
    pixels[i + 1] = uint8_t(rgb >> 8);
    pixels[i + 2] = uint8_t(rgb);
  }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 16;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// The board's image provider with a picture for every id of the GUI image
// set: the pointer's pictures, and IdColour(id) for the others.
inline EFI_STATUS EFIAPI ProvideIdImage(const EFI_GUID* resource, UINT32 id, VOID** data, UINTN* size) {
  if (ProvidePointerImage(resource, id, data, size) == EFI_SUCCESS) return EFI_SUCCESS;
  if (!resource || std::memcmp(resource, &kGuiImageResourceGuid, sizeof(EFI_GUID)) != 0 || id == 0)
    return EFI_NOT_FOUND;
  std::string png = SolidPng(IdColour(id));
  if (EFI_ERROR(fw::gBootServices->AllocatePool(EfiBootServicesData, png.size(), data))) return EFI_OUT_OF_RESOURCES;
  std::memcpy(*data, png.data(), png.size());
  *size = png.size();
  return EFI_SUCCESS;
}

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
