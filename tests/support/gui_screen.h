// Helpers of the GUI framework's tests: a test machine with the board's
// consoles (scripted keys and pointer, the GUI pointer protocol), an image
// provider with the mouse pointer's pictures, the screen built on the
// emulated display, the main loop run up to an emulated time, the event
// log's screen updates, PNG frames, and Probe, an element that writes down
// every event it gets.
//
// Frames go to $FWSETUP_GUI_FRAMES when it is set (kept), else to a
// temporary folder removed with the test.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/core/key_map.h"
#include "gui/framework/elements/pointer_element.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/clock.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/runtime/gui_pointer_source.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "platform/emu/console/consoles.h"
#include "support/test_machine.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/image_provider.h"

namespace guitest {

// Set while the fixture takes the screen down: the logs the probes write
// to belong to test bodies that have ended.
inline bool gProbesSilent = false;

// An element with a view of its own that records its events as lines
// "NAME event x,y" (coordinates relative to the view that got the event
// first) and handles the keys it is told to.
class Probe : public gui::CElement {
 public:
  Probe(std::string name, std::vector<std::string>* log, gui::CView* parent, int x, int y, int w, int h,
        uint32_t colour = 0)
      : name_(std::move(name)), log_(log) {
    auto* v = new gui::CView(parent);
    v->SetOwner(this);
    v->SetX(x);
    v->SetY(y);
    v->SetWidth(w);
    v->SetHeight(h);
    v->SetAcceptsPointer(true);
    if (colour) v->SetBackgroundColor(colour);
    Release();  // the view keeps it
  }
  ~Probe() override { Write("gone"); }

  void OnPointerDown(int32_t x, int32_t y, uint32_t f, gui::CView* v) override {
    Write("down", x, y);
    if (bubble) CElement::OnPointerDown(x, y, f, v);
  }
  void OnPointerUp(int32_t x, int32_t y, uint32_t f, gui::CView* v) override {
    Write("up", x, y);
    if (bubble) CElement::OnPointerUp(x, y, f, v);
    if (onUp) onUp();
  }
  void OnClick(int32_t x, int32_t y, uint32_t f, gui::CView* v) override {
    Write("click", x, y);
    if (bubble) CElement::OnClick(x, y, f, v);
  }
  void OnClickElsewhere(int32_t x, int32_t y, uint32_t, gui::CView*) override { Write("elsewhere", x, y); }
  void OnDrag(int32_t x, int32_t y, uint32_t, gui::CView*) override { Write("drag", x, y); }
  void OnPointerEnter(int32_t x, int32_t y, uint32_t, gui::CView*) override { Write("enter", x, y); }
  void OnPointerLeave(int32_t x, int32_t y, uint32_t, gui::CView*) override { Write("leave", x, y); }
  void OnPointerButton3(int32_t x, int32_t y, uint32_t, gui::CView*) override { Write("third", x, y); }
  bool OnKey(engine::KeyAction action) override {
    Write("key " + std::to_string(uint32_t(action)));
    if (onKey) return onKey(action);
    return keys.count(action) != 0;
  }
  void OnSetFocus() override { Write("focus"); }
  void OnKillFocus() override { Write("blur"); }
  void OnTimer(uint32_t id) override {
    Write("timer " + std::to_string(id) + " at " + std::to_string(gui::NowMilliseconds()));
    if (onTimer) onTimer(id);
  }

  std::set<engine::KeyAction> keys;  // handled
  std::function<bool(engine::KeyAction)> onKey;
  std::function<void()> onUp;
  std::function<void(uint32_t)> onTimer;
  bool bubble = false;  // pointer events also go on to the parent

 private:
  void Write(const std::string& what) {
    if (log_ && !gProbesSilent) log_->push_back(name_ + " " + what);
  }
  void Write(const std::string& what, int32_t x, int32_t y) {
    Write(what + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::string name_;
  std::vector<std::string>* log_;
};

// A plain view of a colour under a parent.
inline gui::CView* Box(gui::CView* parent, int x, int y, int w, int h, uint32_t colour) {
  auto* v = new gui::CView(parent);
  v->SetX(x);
  v->SetY(y);
  v->SetWidth(w);
  v->SetHeight(h);
  if (colour) v->SetBackgroundColor(colour);
  return v;
}

// A PNG of the arrow (2560) or the hand (2561): a dark outline around a
// white triangle, transparent elsewhere.
inline std::string PointerPng(bool hand) {
  std::vector<uint8_t> rgba(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      bool inside = hand ? (x >= 8 && x < 20 && y < 28 && (y > 8 || x < 12)) : (x <= y / 2 + 1 && y < 24);
      bool edge = hand ? (x == 8 || x == 19 || y == 27) : (x == 0 || x == y / 2 + 1 || y == 23);
      if (!inside) continue;
      uint8_t* p = &rgba[(y * 32 + x) * 4];
      uint8_t c = edge ? 0x10 : 0xF8;
      p[0] = p[1] = p[2] = c;
      p[3] = 0xFF;
    }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 32;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// The board's image provider, with the two pointer pictures.
inline EFI_STATUS EFIAPI ProvidePointerImage(const EFI_GUID* resource, UINT32 id, VOID** data, UINTN* size) {
  if (!resource || std::memcmp(resource, &kGuiImageResourceGuid, sizeof(EFI_GUID)) != 0 ||
      (id != gui::kPointerArrowImage && id != gui::kPointerHandImage))
    return EFI_NOT_FOUND;
  std::string png = PointerPng(id == gui::kPointerHandImage);
  if (EFI_ERROR(fw::gBootServices->AllocatePool(EfiBootServicesData, png.size(), data))) return EFI_OUT_OF_RESOURCES;
  std::memcpy(*data, png.data(), png.size());
  *size = png.size();
  return EFI_SUCCESS;
}

// Sets the application's quit flag once the clock reaches a time; a pace
// above 0 stalls that many microseconds each millisecond, so that a long
// run takes few passes (and little host time).
class Quitter : public gui::TickTarget {
 public:
  Quitter(uint64_t at, uint64_t pace) : at_(at), pace_(pace) {}
  void Tick() override {
    if (gui::NowMilliseconds() >= at_)
      gui::GetApplication()->quit = 1;
    else if (pace_)
      fw::gBootServices->Stall(pace_);
  }

 private:
  uint64_t at_;
  uint64_t pace_;
};

class GuiTest : public ::testing::Test {
 protected:
  // The consoles (with the script) and the image provider.
  void Start(const std::string& script = "") {
    if (!script.empty()) {
      std::string error;
      ASSERT_TRUE(emu::ParseScript(script, "test", &options.script, &error)) << error;
    }
    ASSERT_EQ(engine::AttachMappingHookDefaults(), EFI_SUCCESS);  // as the engine's entry does
    const char* keep = std::getenv("FWSETUP_GUI_FRAMES");
    options.framesDir = keep ? keep : frames.path();
    c = emu::InstallConsoles(*m, options);
    provider.GetImage = ProvidePointerImage;
    EFI_HANDLE h = nullptr;
    m->handles().Install(&h, kImageProviderProtocolGuid, &provider);
  }
  // The screen on the display, with the pointer source over the GUI pointer.
  void Screen(uint32_t width = 1024, uint32_t height = 768) {
    ASSERT_TRUE(gui::BuildScreen(width, height, nullptr));
    void* p = nullptr;
    ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kGuiPointerProtocolGuid), nullptr, &p), EFI_SUCCESS);
    source = std::make_unique<gui::GuiPointerSource>(static_cast<GuiPointerProtocol*>(p));
    gui::GetApplication()->pointerSource = source.get();
  }
  gui::CView* Content() { return gui::GetScreenRoot()->ContentRoot(); }
  gui::CApplication* App() { return gui::GetApplication(); }
  uint64_t Now() { return gui::NowMilliseconds(); }

  // The main loop until the clock reaches `ms` (from the run's start),
  // paced (Quitter) when asked.
  void RunUntil(uint64_t ms, uint64_t paceUs = 0) {
    Quitter q(ms, paceUs);
    gui::CApplication* app = App();
    ASSERT_NE(app->AddPeriodicCallback(&q, 1), gui::kNoSlot);
    EXPECT_EQ(m.Run([&] { app->RunMainLoop(); }), emu::EndReason::None);
    app->RemovePeriodicCallback(&q);
  }
  // One pass of the modal loop's steps: events, keyboard, pointer,
  // periodic callbacks, deferred listener calls.
  void Pass() {
    gui::CApplication* app = App();
    EXPECT_EQ(m.Run([&] {
      app->FireRequestedEvents();
      app->PollKeyboard();
      app->PollPointer();
      app->RunPeriodicCallbacks();
      gui::GetEventPump()->DispatchPending();
    }),
              emu::EndReason::None);
  }

  // The requested update and draw passes.
  void Draw() { App()->FireRequestedEvents(); }

  // The event log's screen updates since the last call: (rectangles,
  // pixels) each.
  std::vector<std::pair<int, long long>> Updates() {
    m->events().Poll();  // an interrupt point: the last run of blits is logged
    std::vector<std::pair<int, long long>> out;
    const auto& lines = m->log().Lines();
    for (; seenLines < lines.size(); ++seenLines) {
      const std::string& l = lines[seenLines];
      size_t at = l.find("screen-update ");
      if (at == std::string::npos) continue;
      std::istringstream in(l.substr(at + 14));
      int rects = 0;
      long long pixels = 0;
      in >> rects >> pixels;
      out.push_back({rects, pixels});
    }
    return out;
  }
  // The screen's pixel (0xRRGGBB).
  uint32_t Pixel(int x, int y) {
    return c->framebuffer().pixels()[size_t(y) * c->framebuffer().width() + x] & 0xFFFFFF;
  }
  // Writes the screen to NAME.png in the frames folder.
  std::string Frame(const std::string& name) {
    std::string path = options.framesDir + "/" + name + ".png", error;
    EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
    return path;
  }
  void TearDown() override {
    // The screen's views and elements go as on a rebuild (the tests'
    // elements hold host memory of their own).
    gProbesSilent = true;
    m.Run([] { gui::ReleaseScreen(); });
    gProbesSilent = false;
    for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }

  // A loop that never ends runs into the deadline (a failure, not a hang).
  fwtest::TestMachine m{[](emu::MachineConfig& config) { config.deadline = 30 * emu::kUnitsPerSecond; }};
  fwtest::TempDir frames;
  emu::ConsoleOptions options;
  emu::ConsoleSystem* c = nullptr;
  ImageProviderProtocol provider{};
  std::unique_ptr<gui::GuiPointerSource> source;
  size_t seenLines = 0;
};

}  // namespace guitest
