// The emulated display adapter: Graphics Output over the shared frame
// buffer, and the monitor's EDID.
#include <cstring>

#include "platform/emu/console/console_internal.h"
#include "platform/emu/device_path_text.h"

namespace emu {

namespace {

// Finds the device through the part pointer the constructor stores beside the protocol table. The
// wrappers below turn a null result into EFI_INVALID_PARAMETER, so the methods run only on a real
// device.
GraphicsDevice* Self(EFI_GRAPHICS_OUTPUT_PROTOCOL* This) { return PartOf<GraphicsDevice>(This); }

EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode, UINTN* size,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  GraphicsDevice* d = Self(This);
  return d ? d->QueryMode(mode, size, info) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode) {
  GraphicsDevice* d = Self(This);
  return d ? d->SetMode(mode) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w, UINTN h,
                         UINTN delta) {
  GraphicsDevice* d = Self(This);
  return d ? d->Blt(buffer, op, sx, sy, dx, dy, w, h, delta) : EFI_INVALID_PARAMETER;
}

// A rectangle [x, x + w) x [y, y + h) inside width x height, without
// overflow.
bool Inside(UINTN x, UINTN y, UINTN w, UINTN h, uint64_t width, uint64_t height) {
  // Each size is compared with the room left after its start, because x + w could wrap around.
  // With width 1920, x = 1900 and w = 30 fails since only 20 columns remain.
  return x <= width && w <= width - x && y <= height && h <= height - y;
}

// Packs one 18-byte timing descriptor: low eight bits in one byte, high bits shared with a
// neighbour. hActive 1920 (0x780) and hBlank 280 (0x118) give d[2] = 0x80, d[3] = 0x18 and d[4] =
// 0x71. Nothing checks the ranges: active and blank values must stay below 4096, hFront and hSync
// below 1024, vFront and vSync below 64, and the clock must fit 16 bits.
void DetailedTiming(uint8_t* d, uint32_t pixelClock10kHz, uint32_t hActive, uint32_t hBlank, uint32_t hFront,
                    uint32_t hSync, uint32_t vActive, uint32_t vBlank, uint32_t vFront, uint32_t vSync,
                    uint32_t widthMm, uint32_t heightMm) {
  d[0] = uint8_t(pixelClock10kHz);
  d[1] = uint8_t(pixelClock10kHz >> 8);
  d[2] = uint8_t(hActive);
  d[3] = uint8_t(hBlank);
  d[4] = uint8_t(((hActive >> 8) << 4) | (hBlank >> 8));
  d[5] = uint8_t(vActive);
  d[6] = uint8_t(vBlank);
  d[7] = uint8_t(((vActive >> 8) << 4) | (vBlank >> 8));
  d[8] = uint8_t(hFront);
  d[9] = uint8_t(hSync);
  // The vertical porch and sync share a byte, four low bits each: 4 and 5 give 0x45. Their upper
  // two bits go into d[11].
  d[10] = uint8_t(((vFront & 0xF) << 4) | (vSync & 0xF));
  d[11] = uint8_t(((hFront >> 8) << 6) | ((hSync >> 8) << 4) | ((vFront >> 4) << 2) | (vSync >> 4));
  d[12] = uint8_t(widthMm);
  d[13] = uint8_t(heightMm);
  d[14] = uint8_t(((widthMm >> 8) << 4) | (heightMm >> 8));
  d[15] = 0;
  d[16] = 0;
  d[17] = 0x1E;  // digital separate sync, both polarities positive
}

// Bytes 5 to 17 hold up to 13 characters. Shorter text is ended by a newline and padded with
// spaces, text of exactly 13 has no newline, and longer text is cut. "FWSETUP EMU" has 11, so
// d[16] is the newline and d[17] a space.
void TextDescriptor(uint8_t* d, uint8_t tag, const char* text) {
  std::memset(d, 0, 18);
  d[3] = tag;
  size_t n = std::strlen(text);
  for (size_t i = 0; i < 13; ++i) d[5 + i] = i < n ? uint8_t(text[i]) : i == n ? 0x0A : 0x20;
}

}  // namespace

// A mode's number is its position in the list, so with these modes 4 means 1920x1080. Inserting an
// entry in the middle renumbers those after it.
std::vector<GraphicsMode> DefaultGraphicsModes() {
  return {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}, {3840, 2160}, {2560, 1440, true}};
}

// Fills the 128-byte base block. Four 18-byte descriptors start at 54, 72, 90 and 108, and the
// checksum in the last byte must be computed after everything else.
std::vector<uint8_t> BuildEdid() {
  std::vector<uint8_t> e(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(e.data(), header, 8);
  // Three letters of five bits each, with A as 1: F = 6, W = 23 and S = 19 give 0x1AF3. It is
  // stored high byte first, unlike the product number below.
  uint16_t maker = uint16_t((('F' - '@') << 10) | (('W' - '@') << 5) | ('S' - '@'));
  e[8] = uint8_t(maker >> 8);
  e[9] = uint8_t(maker);
  e[10] = 0x10;  // product 0x0310
  e[11] = 0x03;
  e[12] = 0x01;  // serial 1
  e[16] = 45;    // week 45 of
  e[17] = 2019 - 1990;
  e[18] = 1;  // EDID 1.4
  e[19] = 4;
  e[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
  e[21] = 60;    // 60 x 34 cm
  e[22] = 34;
  e[23] = 120;   // gamma 2.2
  e[24] = 0x06;  // RGB 4:4:4, sRGB, preferred timing is native
  // sRGB chromaticity (10-bit fractions).
  const uint16_t rx = 655, ry = 338, gx = 307, gy = 614, bx = 154, by = 61, wx = 320, wy = 337;
  // The two low bits of each fraction are packed four to a byte, and the loop below stores the
  // upper eight. Red x is 655 / 1024, about 0.640: its low bits are 3 and its high byte is 0xA3.
  e[25] = uint8_t(((rx & 3) << 6) | ((ry & 3) << 4) | ((gx & 3) << 2) | (gy & 3));
  e[26] = uint8_t(((bx & 3) << 6) | ((by & 3) << 4) | ((wx & 3) << 2) | (wy & 3));
  const uint16_t hi[8] = {rx, ry, gx, gy, bx, by, wx, wy};
  for (int i = 0; i < 8; ++i) e[27 + i] = uint8_t(hi[i] >> 2);
  e[35] = 0x21;  // 640x480@60, 800x600@60
  e[36] = 0x08;  // 1024x768@60
  // Standard timings: 1280x1024@60 (5:4), 1920x1080@60 (16:9), unused.
  e[38] = 1280 / 8 - 31;
  // The top two bits select the aspect ratio and the low six hold the refresh rate minus 60, so
  // zero there means 60 Hz.
  e[39] = 0x80;
  // Widths are stored as width / 8 - 31, so 1920 becomes 209.
  e[40] = 1920 / 8 - 31;
  e[41] = 0xC0;
  // The six remaining two-byte slots are filled with 0x01 0x01, the mark for an unused standard
  // timing.
  for (int i = 42; i < 54; ++i) e[i] = 0x01;
  // 148.5 MHz over 2200 x 1125 total pixels gives 60 Hz. The preferred timing has to be the first
  // descriptor.
  DetailedTiming(&e[54], 14850, 1920, 280, 88, 44, 1080, 45, 4, 5, 600, 340);  // preferred
  // 594 MHz over 4400 x 2250 total pixels is again 60 Hz.
  DetailedTiming(&e[72], 59400, 3840, 560, 176, 88, 2160, 90, 8, 10, 600, 340);
  TextDescriptor(&e[90], 0xFC, "FWSETUP EMU");
  // Range limits: 24-76 Hz, 30-140 kHz, 600 MHz.
  std::memset(&e[108], 0, 18);
  // The zero bytes before the tag tell a reader that this is not a timing, whose first two bytes
  // would be a nonzero pixel clock.
  e[111] = 0xFD;
  e[113] = 24;
  e[114] = 76;
  e[115] = 30;
  e[116] = 140;
  e[117] = 60;
  // Counted in 10 MHz steps; it must stay above the 594 MHz of the second timing.
  e[118] = 0x01;  // range limits only
  e[119] = 0x0A;
  for (int i = 120; i < 126; ++i) e[i] = 0x20;
  e[126] = 0;  // no extension blocks
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = uint8_t(sum + e[i]);
  // Makes the sum of the 128 bytes zero modulo 256. A sum of 0xF0 gives 0x10, and a sum of 0 gives
  // 0x100, which the cast cuts to 0.
  e[127] = uint8_t(0x100 - sum);
  return e;
}

// The first rectangle after a Flush sets the start time of the run; later ones leave it alone.
// Overlapping rectangles are counted in full, so pixels_ is the amount drawn and not the area
// covered.
void ScreenUpdateLog::Add(uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  if (rects_.empty()) since_ = machine_.clock().Now();
  rects_.push_back({x, y, w, h});
  pixels_ += w * h;
}

// Writes the whole run as one line: count, pixel total, then the rectangles. Areas of 10x10 at 0,0
// and 20x10 at 5,5 give "screen-update 2 300 0,0,10x10 5,5,20x10". An empty run writes nothing.
void ScreenUpdateLog::Flush() {
  if (rects_.empty()) return;
  // The first rectangles of the run, as many as a GUI frame has at most.
  constexpr size_t kListed = 40;
  std::string line = "screen-update " + std::to_string(rects_.size()) + " " + std::to_string(pixels_);
  for (size_t i = 0; i < rects_.size() && i < kListed; ++i) {
    const Rect& r = rects_[i];
    line +=
        " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "x" + std::to_string(r.h);
  }
  // Only the listing is cut; the count and the pixel total still cover the full run.
  if (rects_.size() > kListed) line += " ...";
  rects_.clear();
  pixels_ = 0;
  machine_.log().Write(line);
}

// The protocol points at mode_ and mode_ at info_, both members of this object, so the device must
// keep its address while a driver can use it.
GraphicsDevice::GraphicsDevice(ConsoleSystem& owner, const ConsoleOptions& options)
    : owner_(owner), updates_(owner.machine()), modes_(options.modes), fb_(options.display) {
  gop_.protocol = {GopQueryMode, GopSetMode, GopBlt, &mode_};
  gop_.part = this;
  mode_.MaxMode = uint32_t(modes_.size());
  mode_.Info = &info_;
  mode_.SizeOfInfo = sizeof info_;
  edid_ = BuildEdid();
  // Both EDID protocols point into edid_'s storage, so edid_ must not be resized or replaced
  // afterwards.
  discovered_ = {uint32_t(edid_.size()), edid_.data()};
  active_ = discovered_;
  // Start in the options' mode, or the first mode the display can show.
  uint32_t start = options.initialMode;
  // A start mode outside the list, or one whose query fails, is replaced by the first mode that
  // can be queried.
  if (start >= modes_.size() || modes_[start].queryFails) {
    start = 0;
    while (start < modes_.size() && modes_[start].queryFails) ++start;
  }
  if (start < modes_.size()) {
    SetMode(start);
  } else {
    // With no usable mode the frame buffer still gets a size, which Blt needs for its bounds.
    mode_.Mode = 0;
    fb_.SetResolution(640, 480);
  }
}

// Puts the device path, the output protocol and both EDID protocols on the same handle_, so a
// driver that finds one can reach the others.
void GraphicsDevice::Install() {
  Machine& m = owner_.machine();
  devicePath_ = DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x01, 0).Build();
  m.handles().Install(&handle_, kEfiDevicePathProtocolGuid, devicePath_.data());
  m.handles().Install(&handle_, kEfiGraphicsOutputProtocolGuid, &gop_.protocol);
  m.handles().Install(&handle_, kEfiEdidDiscoveredProtocolGuid, &discovered_);
  m.handles().Install(&handle_, kEfiEdidActiveProtocolGuid, &active_);
}

EFI_STATUS GraphicsDevice::QueryMode(uint32_t mode, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  if (!sizeOfInfo || !info || mode >= modes_.size()) return EFI_INVALID_PARAMETER;
  // A mode inside the list may still fail, with a status different from that of a number past its
  // end.
  if (modes_[mode].queryFails) return EFI_DEVICE_ERROR;
  // The caller owns this pool buffer and frees it. It is a fresh copy, so changing it does not
  // touch info_.
  auto* out = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(
      owner_.machine().pool().Allocate(EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  *out = {};
  out->Version = 0;
  out->HorizontalResolution = modes_[mode].width;
  out->VerticalResolution = modes_[mode].height;
  out->PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  out->PixelsPerScanLine = modes_[mode].width;
  *sizeOfInfo = sizeof *out;
  *info = out;
  return EFI_SUCCESS;
}

// The checks come before any change, so a refused mode leaves the current resolution, picture and
// mode information as they were.
EFI_STATUS GraphicsDevice::SetMode(uint32_t mode) {
  if (mode >= modes_.size() || modes_[mode].queryFails) return EFI_UNSUPPORTED;
  const GraphicsMode& g = modes_[mode];
  if (g.width > kMaxDisplayWidth || g.height > kMaxDisplayHeight) return EFI_UNSUPPORTED;
  fb_.SetResolution(g.width, g.height);  // cleared to black
  mode_.Mode = mode;
  info_ = {};
  info_.HorizontalResolution = g.width;
  info_.VerticalResolution = g.height;
  info_.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  info_.PixelsPerScanLine = g.width;
  // Read only after SetResolution, so that the address and size belong to the new resolution.
  mode_.FrameBufferBase = reinterpret_cast<uintptr_t>(fb_.pixels());
  mode_.FrameBufferSize = fb_.SizeInBytes();
  if (Machine::Exists())
    owner_.machine().log().Write("gop-mode " + std::to_string(mode) + " " + std::to_string(g.width) + "x" +
                                 std::to_string(g.height));
  return EFI_SUCCESS;
}

// Each case checks its rectangles before touching a pixel. The cases that draw record their
// rectangle and break to the shared fb_.Changed(), while reading the screen returns early. Refused
// calls are counted in bltCalls too.
EFI_STATUS GraphicsDevice::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx,
                               UINTN sy, UINTN dx, UINTN dy, UINTN w, UINTN h, UINTN delta) {
  ++owner_.text().stats().bltCalls;
  if (uint32_t(op) >= uint32_t(EfiGraphicsOutputBltOperationMax) || w == 0 || h == 0) return EFI_INVALID_PARAMETER;
  const uint64_t W = fb_.width(), H = fb_.height();
  uint32_t* screen = fb_.pixels();
  // Buffer rows are Delta bytes (0: Width pixels, the whole buffer is the
  // rectangle). A row must hold the rectangle's columns: a rectangle that
  // would run into the next row is refused.
  auto bufferRowPixels = [&](UINTN) -> uint64_t {
    // Delta 7680 means 1920 pixels a row. A delta that is not a multiple of 4 becomes pitch 0,
    // which the callers refuse. With delta 0 the pitch is w, so a nonzero buffer column is refused
    // as well.
    if (delta == 0) return w;
    if (delta % 4 != 0) return 0;
    return delta / 4;
  };
  switch (op) {
    case EfiBltVideoFill: {
      if (!buffer || !Inside(dx, dy, w, h, W, H)) return EFI_INVALID_PARAMETER;
      uint32_t color;
      // Fill takes a single pixel from the buffer. The mask drops its reserved byte, so the stored
      // value is 0x00RRGGBB.
      std::memcpy(&color, buffer, 4);
      fb_.Fill(uint32_t(dx), uint32_t(dy), uint32_t(w), uint32_t(h), color & 0x00FFFFFF);
      updates_.Add(dx, dy, w, h);
      break;
    }
    case EfiBltVideoToBltBuffer: {
      uint64_t pitch = bufferRowPixels(dx);
      // Only the columns can be checked, because Blt is not told the buffer's size. The caller
      // must provide dy + h rows.
      if (!buffer || !Inside(sx, sy, w, h, W, H) || pitch == 0 || dx > pitch || w > pitch - dx)
        return EFI_INVALID_PARAMETER;
      for (UINTN row = 0; row < h; ++row)
        std::memcpy(buffer + (dy + row) * pitch + dx, screen + (sy + row) * W + sx, w * 4);
      return EFI_SUCCESS;  // the screen did not change
    }
    case EfiBltBufferToVideo: {
      uint64_t pitch = bufferRowPixels(sx);
      if (!buffer || !Inside(dx, dy, w, h, W, H) || pitch == 0 || sx > pitch || w > pitch - sx)
        return EFI_INVALID_PARAMETER;
      for (UINTN row = 0; row < h; ++row) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* src = buffer + (sy + row) * pitch + sx;
        uint32_t* dst = screen + (dy + row) * W + dx;
        // Rebuilding the pixel leaves the reserved byte zero: red 0x11, green 0x22 and blue 0x33
        // become 0x00112233.
        for (UINTN i = 0; i < w; ++i) dst[i] = uint32_t(src[i].Red) << 16 | uint32_t(src[i].Green) << 8 | src[i].Blue;
      }
      updates_.Add(dx, dy, w, h);
      break;
    }
    case EfiBltVideoToVideo: {
      if (!Inside(sx, sy, w, h, W, H) || !Inside(dx, dy, w, h, W, H)) return EFI_INVALID_PARAMETER;
      // Overlapping rectangles: copy rows in the direction that keeps the
      // source intact.
      if (dy > sy) {
        // Moving down copies the bottom row first. From row 0 to row 1 with h = 3, row 2 goes to
        // 3, 1 to 2, then 0 to 1; top first would overwrite row 1 before it was read. Testing
        // row-- > 0 ends the unsigned count after row 0.
        for (UINTN row = h; row-- > 0;) std::memmove(screen + (dy + row) * W + dx, screen + (sy + row) * W + sx, w * 4);
      } else {
        // This also covers dy == sy, where source and target share rows and memmove handles the
        // sideways overlap.
        for (UINTN row = 0; row < h; ++row)
          std::memmove(screen + (dy + row) * W + dx, screen + (sy + row) * W + sx, w * 4);
      }
      updates_.Add(dx, dy, w, h);
      break;
    }
    default: return EFI_INVALID_PARAMETER;
  }
  fb_.Changed();
  return EFI_SUCCESS;
}

}  // namespace emu
