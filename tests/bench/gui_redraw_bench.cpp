// The GUI's redraw on a setup-like page at 1024x768: a tree of 200 views
// (the page, its header, 40 rows of a background, a label, a value and an
// icon, and a side panel of 37 pictures) with TrueType text. A full
// redraw renders every view's content, composes the screen and blits it;
// a row change renders one value and blits what it covers. The blit goes
// to a host frame buffer through a Graphics Output protocol of the
// benchmark's own, which counts the pixels. The aims are 4 ms and 0.5 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/services.h"
#include "gfx/canvas/canvas.h"
#include "gfx/font/typeface.h"
#include "gfx/stream/stream.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "platform/hw.h"
#include "uefi/protocols/graphics_output.h"

// The hardware seam of a process without an emulated machine: the clock
// runs on the host's counter (the redraw does not read it).
namespace hw {
uint64_t ReadTsc() { return __builtin_ia32_rdtsc(); }
uint64_t TscFrequency() { return 3'000'000'000ull; }
}  // namespace hw

namespace {

constexpr int kW = 1024, kH = 768;
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Boot services over the host's allocator, and one Graphics Output
// protocol in front of a host frame buffer.
struct Platform {
  EFI_BOOT_SERVICES bs{};
  EFI_SYSTEM_TABLE st{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL gop{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  std::vector<uint32_t> screen = std::vector<uint32_t>(kW * kH);
  long long blitted = 0;  // pixels
  int blits = 0;
};
Platform* gPlatform;

EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL*, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w, UINTN h,
                      UINTN delta) {
  if (op != EfiBltBufferToVideo) return EFI_UNSUPPORTED;
  const auto* src = reinterpret_cast<const uint32_t*>(buffer);
  for (UINTN row = 0; row < h; ++row)
    std::memcpy(&gPlatform->screen[(dy + row) * kW + dx], src + (sy + row) * (delta / 4) + sx, w * 4);
  gPlatform->blitted += static_cast<long long>(w * h);
  ++gPlatform->blits;
  return EFI_SUCCESS;
}

void SetUpPlatform() {
  static Platform p;
  gPlatform = &p;
  p.bs.AllocatePool = [](EFI_MEMORY_TYPE, UINTN size, VOID** out) -> EFI_STATUS EFIAPI {
    *out = std::malloc(size ? size : 1);
    return *out ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  };
  p.bs.FreePool = [](VOID* b) -> EFI_STATUS EFIAPI {
    std::free(b);
    return EFI_SUCCESS;
  };
  p.bs.LocateProtocol = [](EFI_GUID* guid, VOID*, VOID** out) -> EFI_STATUS EFIAPI {
    if (std::memcmp(guid, &kEfiGraphicsOutputProtocolGuid, sizeof *guid) != 0) return EFI_NOT_FOUND;
    *out = &gPlatform->gop;
    return EFI_SUCCESS;
  };
  p.bs.HandleProtocol = [](EFI_HANDLE, EFI_GUID*, VOID**) -> EFI_STATUS EFIAPI { return EFI_UNSUPPORTED; };
  p.info.HorizontalResolution = kW;
  p.info.VerticalResolution = kH;
  p.info.PixelsPerScanLine = kW;
  p.mode.Info = &p.info;
  p.gop.Mode = &p.mode;
  p.gop.Blt = Blt;
  p.st.BootServices = &p.bs;
  fw::BaseInitialize(nullptr, &p.st);
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A view's text: drawn with the kit into the view's surface.
class Text : public gui::CElement {
 public:
  Text(gui::CView* parent, int x, int y, int w, int h, const char* text, gfx::Typeface* face, uint32_t colour)
      : text_(text), face_(face) {
    auto* v = new gui::CView(parent);
    v->SetOwner(this);
    v->SetX(x), v->SetY(y), v->SetWidth(w), v->SetHeight(h);
    v->SetHasContent(true);
    colour_ = colour;
    Release();
  }
  void Draw(gfx::Canvas* canvas) override {
    gfx::Paint p;
    p.SetAntiAlias(true);
    p.SetTypeface(face_);
    p.SetTextSize(15);
    p.SetColor(colour_);
    canvas->DrawText(text_.data(), text_.size(), 4, 19, p);
  }
  void SetText(const std::string& t) {
    text_ = t;
    GetView()->Invalidate();
  }

 private:
  std::string text_;
  gfx::Typeface* face_;
  uint32_t colour_;
};

gui::CView* Box(gui::CView* parent, int x, int y, int w, int h, uint32_t colour) {
  auto* v = new gui::CView(parent);
  v->SetX(x), v->SetY(y), v->SetWidth(w), v->SetHeight(h);
  v->SetBackgroundColor(colour);
  return v;
}

const char* kLabels[] = {"SVM Mode",    "Memory Frequency", "CPU Fan Speed",           "Boot Option #1",
                         "Secure Boot", "Fast Boot",        "PCIe Slot Configuration", "SATA Mode"};
const char* kValues[] = {"[Enabled]",  "[DDR4-3200]", "1250 RPM", "[UEFI: USB Disk]",
                         "[Disabled]", "[Auto]",      "[x16/x0]", "[AHCI]"};

struct Page {
  std::string font = ReadFile(kFontPath);
  gfx::Typeface* face = nullptr;
  gfx::Bitmap icon;
  std::vector<Text*> values;
  int views = 0;

  Page() {
    SetUpPlatform();
    gfx::Stream* s = gfx::MemoryStream::Copy(font.data(), font.size());
    face = gfx::Typeface::CreateFromStream(s, gfx::kStyleNormal, false);
    s->Release();
    icon.SetConfig(gfx::Bitmap::Config::kARGB8888, 32, 32);
    icon.AllocPixels();
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
        icon.Row(y)[x] = d < 196 ? gfx::Premultiply(gfx::PackARGB(255, 40 + x * 6, 120, 255 - y * 6)) : 0;
      }
    gui::BuildScreen(kW, kH, nullptr);
    gui::GetWindowManager()->PointerView()->SetVisible(false);
    gui::CView* content = gui::GetScreenRoot()->ContentRoot();
    gui::CView* page = Box(content, 0, 0, kW, kH, 0xFF10141C);
    page->SetOpaque(true);
    Box(page, 20, 16, 984, 44, 0xFF1C6CAE);
    views = 2;
    for (int i = 0; i < 40; ++i) {
      const int x = 30 + (i / 20) * 330, y = 80 + (i % 20) * 33;
      gui::CView* row = Box(page, x, y, 320, 30, i % 2 ? 0xFF202838 : 0xFF283040);
      new Text(row, 40, 0, 170, 30, kLabels[i % 8], face, 0xFFE0E0E0);
      values.push_back(new Text(row, 200, 0, 120, 30, kValues[i % 8], face, 0xFFFFC040));
      gui::CView* picture = Box(row, 4, 1, 28, 28, 0);
      uint8_t key[16] = {};
      key[0] = uint8_t(i);
      picture->SetImagePixels(icon.Pixels(), 32 * 32 * 4, key);
      picture->SetShowImage(true);
      views += 4;
    }
    for (int i = 0; views < 200; ++i, ++views) {
      gui::CView* picture = Box(page, 700 + (i % 6) * 50, 80 + (i / 6) * 50, 32, 32, 0);
      uint8_t key[16] = {0xEE, uint8_t(i)};
      picture->SetImagePixels(icon.Pixels(), 32 * 32 * 4, key);
      picture->SetShowImage(true);
    }
    Frame();
  }
  // The loop's update and draw events.
  void Frame() { gui::GetApplication()->FireRequestedEvents(); }
  void InvalidateAll(gui::CView* v) {
    v->Invalidate();
    for (gui::CView* c = v->GetFirstChild(); c; c = c->GetNextSibling()) InvalidateAll(c);
  }
};

Page& ThePage() {
  static Page* p = new Page;
  return *p;
}

void BM_FullRedraw200Views(benchmark::State& state) {
  Page& p = ThePage();
  gui::CView* top = gui::GetScreenRoot()->TopView();
  long long pixels = 0;
  for (auto _ : state) {
    p.InvalidateAll(top);
    gui::GetWindowManager()->AddDirtyArea({0, 0, kW, kH});
    gPlatform->blitted = 0;
    p.Frame();
    pixels = gPlatform->blitted;
  }
  state.counters["views"] = p.views;
  state.counters["blitted_px"] = double(pixels);
}
BENCHMARK(BM_FullRedraw200Views)->Unit(benchmark::kMillisecond);

void BM_RowValueChange(benchmark::State& state) {
  Page& p = ThePage();
  long long pixels = 0;
  int blits = 0, i = 0;
  for (auto _ : state) {
    Text* value = p.values[i++ % p.values.size()];
    value->SetText(i % 2 ? "[Disabled]" : "[Enabled]");
    gPlatform->blitted = 0, gPlatform->blits = 0;
    p.Frame();
    pixels = gPlatform->blitted, blits = gPlatform->blits;
  }
  state.counters["blitted_px"] = double(pixels);
  state.counters["rects"] = blits;
}
BENCHMARK(BM_RowValueChange)->Unit(benchmark::kMicrosecond);

}  // namespace
