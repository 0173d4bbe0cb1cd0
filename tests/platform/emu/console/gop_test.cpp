// The emulated display: modes, Blt and its refusals, EDID.
#include <cstring>
#include <vector>

#include "console_fixture.h"
#include "platform/emu/device_path_text.h"
#include "uefi/protocols/edid.h"

namespace {

class GopTest : public fwtest::ConsoleTest {
 protected:
  // Install runs with the default options, and gop is valid only after it because c is null until
  // then.
  void SetUp() override {
    Install();
    gop = c->Gop();
  }
  // Copies the whole screen, so a later comparison sees any pixel that changed, not just those
  // near a rectangle. The rows lie one after another without padding, which makes width times
  // height the full size.
  std::vector<uint32_t> Snapshot() {
    emu::Framebuffer& fb = c->framebuffer();
    return {fb.pixels(), fb.pixels() + size_t(fb.width()) * fb.height()};
  }
  uint32_t At(uint32_t x, uint32_t y) { return c->framebuffer().Pixel(x, y); }
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
};

// Takes 0xRRGGBB, the form At returns, and puts the lowest byte first: Px(0xFF0000) gives blue 0,
// green 0, red 0xFF.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Px(uint32_t rgb) { return {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0}; }

TEST_F(GopTest, ModesAreQueriedAndSetAndOneModeCannotBeShown) {
  // Seven modes are numbered 0 to 6; the loop below covers the six that can be shown, and mode 6
  // is the one that cannot.
  EXPECT_EQ(gop->Mode->MaxMode, 7u);
  EXPECT_EQ(gop->Mode->Mode, 2u);  // 1024 x 768 at power-on
  const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}, {3840, 2160}};
  for (uint32_t mode = 0; mode < 6; ++mode) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    ASSERT_EQ(gop->QueryMode(gop, mode, &size, &info), EFI_SUCCESS) << mode;
    EXPECT_EQ(size, sizeof *info);
    EXPECT_EQ(info->HorizontalResolution, sizes[mode][0]);
    EXPECT_EQ(info->VerticalResolution, sizes[mode][1]);
    EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    EXPECT_EQ(info->PixelsPerScanLine, sizes[mode][0]);
    EXPECT_EQ(m.bs()->FreePool(info), EFI_SUCCESS);  // pool memory, the caller's to free
  }
  UINTN size;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  // Mode 6 is within MaxMode, so the query fails as a device error, while 7 is out of range and an
  // invalid parameter. SetMode answers both with the same status.
  EXPECT_EQ(gop->QueryMode(gop, 6, &size, &info), EFI_DEVICE_ERROR);
  EXPECT_EQ(gop->SetMode(gop, 6), EFI_UNSUPPORTED);
  EXPECT_EQ(gop->QueryMode(gop, 7, &size, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->SetMode(gop, 7), EFI_UNSUPPORTED);
  // The refused SetMode calls must leave the current mode as it was.
  EXPECT_EQ(gop->Mode->Mode, 2u);

  // Setting a mode changes the mode record and clears the screen.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white = Px(0xFFFFFF);
  // The screen is painted white first, as the check for black after SetMode would otherwise pass
  // on a screen that was never cleared.
  ASSERT_EQ(gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 0, 0, 1024, 768, 0), EFI_SUCCESS);
  ASSERT_EQ(gop->SetMode(gop, 4), EFI_SUCCESS);
  EXPECT_EQ(gop->Mode->Mode, 4u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 1920u);
  EXPECT_EQ(gop->Mode->Info->VerticalResolution, 1080u);
  EXPECT_EQ(gop->Mode->FrameBufferSize, 1920u * 1080 * 4);
  // Checked after the mode change, since the published address must be that of the pixels now in
  // use.
  EXPECT_EQ(gop->Mode->FrameBufferBase, reinterpret_cast<uintptr_t>(c->framebuffer().pixels()));
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(At(1919, 1079), 0u);
  EXPECT_TRUE(m->log().Contains("gop-mode 4 1920x1080"));
}

TEST_F(GopTest, BltMovesPixelsBetweenScreenAndBuffers) {
  // Fill, then read back a rectangle that straddles the fill's edge.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = Px(0xFF0000);
  // The fill covers x 10 to 39 and y 20 to 59; the far edges, 40 and 60, are exclusive.
  ASSERT_EQ(gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 10, 20, 30, 40, 0), EFI_SUCCESS);
  EXPECT_EQ(At(10, 20), 0xFF0000u);
  EXPECT_EQ(At(39, 59), 0xFF0000u);
  EXPECT_EQ(At(40, 59), 0u);
  EXPECT_EQ(At(39, 60), 0u);

  // Video to buffer into a sub-rectangle of a wider buffer (Delta).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buf(8 * 4, Px(0x123456));
  // For a read, the first pair of coordinates is on the screen and the second in the buffer. Delta
  // is the length of a buffer row in bytes: 8 pixels of 4 bytes are 32, though only 4 pixels a row
  // are copied.
  ASSERT_EQ(gop->Blt(gop, buf.data(), EfiBltVideoToBltBuffer, 38, 58, 2, 1, 4, 3, 8 * 4), EFI_SUCCESS);
  auto pixel = [&](int x, int y) {
    const auto& p = buf[size_t(y) * 8 + x];
    return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
  };
  EXPECT_EQ(pixel(2, 1), 0xFF0000u);  // (38, 58)
  EXPECT_EQ(pixel(3, 2), 0xFF0000u);  // (39, 59)
  EXPECT_EQ(pixel(4, 1), 0u);         // (40, 58)
  EXPECT_EQ(pixel(2, 3), 0u);         // (38, 60)
  EXPECT_EQ(pixel(1, 1), 0x123456u);  // outside the rectangle: untouched
  EXPECT_EQ(pixel(2, 0), 0x123456u);

  // Buffer to video from a sub-rectangle; the reserved byte is not stored.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> src(4 * 4);
  for (int i = 0; i < 16; ++i) src[size_t(i)] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0xAA};
  ASSERT_EQ(gop->Blt(gop, src.data(), EfiBltBufferToVideo, 1, 1, 500, 400, 2, 2, 4 * 4), EFI_SUCCESS);
  // Buffer position (1, 1) in rows of 4 is element 1 * 4 + 1 = 5. The whole 32-bit value is
  // compared, so a stored 0xAA would show in the top byte.
  EXPECT_EQ(At(500, 400), uint32_t(3 * 5) << 16 | uint32_t(2 * 5) << 8 | 5u);
  EXPECT_EQ(At(501, 401), uint32_t(3 * 10) << 16 | uint32_t(2 * 10) << 8 | 10u);

  // Video to video with overlapping rectangles, both directions.
  for (uint32_t x = 0; x < 8; ++x) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = Px(x + 1);
    // Columns 100 to 107 get the values 1 to 8, so each column shows where it was copied from.
    ASSERT_EQ(gop->Blt(gop, &p, EfiBltVideoFill, 0, 0, 100 + x, 300, 1, 8, 0), EFI_SUCCESS);
  }
  // The target lies right of and below the source and overlaps it. A plain copy from the top left
  // would overwrite pixels before reading them.
  ASSERT_EQ(gop->Blt(gop, nullptr, EfiBltVideoToVideo, 100, 300, 102, 301, 6, 6, 0), EFI_SUCCESS);
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(At(102 + x, 303), x + 1) << x;
  // The way back needs the opposite order. Before it, row 302 reads 1, 2, 1, 2, 3, 4 from column
  // 100 on; after it, 1 to 6.
  ASSERT_EQ(gop->Blt(gop, nullptr, EfiBltVideoToVideo, 102, 301, 100, 300, 6, 6, 0), EFI_SUCCESS);
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(At(100 + x, 302), x + 1) << x;
  // The calls above add up to 13: one fill, one read, one write, eight columns and two copies.
  EXPECT_GE(c->stats().bltCalls, 13u);
}

TEST_F(GopTest, BltRefusesRectanglesOutsideTheScreenAndDrawsNothing) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = Px(0x00FF00);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(64 * 64, Px(0x0000FF));
  // Three below the wrap to zero: 10 + big comes out as 7, which would pass a bounds check that
  // simply adds and compares.
  const UINTN big = ~UINTN(0) - 2;
  struct Case {
    const char* what;
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION op;
    bool withBuffer;
    // These follow the order of Blt's arguments, with delta in bytes.
    UINTN sx, sy, dx, dy, w, h, delta;
  };
  // Several cases miss by one: 1000 + 25 is 1025 on a screen 1024 wide, and 760 + 9 is 769 on one
  // 768 high. In the buffer cases the column counts too: 4 + 8 pixels do not fit a row of 8, nor
  // 60 + 8 a row of 64.
  const Case cases[] = {
      {"fill past the right edge", EfiBltVideoFill, true, 0, 0, 1000, 0, 25, 1, 0},
      {"fill past the bottom", EfiBltVideoFill, true, 0, 0, 0, 760, 1, 9, 0},
      {"fill with a width that wraps", EfiBltVideoFill, true, 0, 0, 10, 10, big, 1, 0},
      {"fill of width 0", EfiBltVideoFill, true, 0, 0, 10, 10, 0, 5, 0},
      {"fill without a pixel", EfiBltVideoFill, false, 0, 0, 10, 10, 5, 5, 0},
      {"read past the right edge", EfiBltVideoToBltBuffer, true, 1020, 0, 0, 0, 5, 1, 0},
      {"read from far away", EfiBltVideoToBltBuffer, true, big, big, 0, 0, 4, 4, 0},
      {"read into a row too short", EfiBltVideoToBltBuffer, true, 0, 0, 4, 0, 8, 1, 8 * 4},
      {"read with an odd Delta", EfiBltVideoToBltBuffer, true, 0, 0, 0, 0, 8, 1, 33},
      {"write past the bottom", EfiBltBufferToVideo, true, 0, 0, 0, 767, 1, 2, 0},
      {"write with a height that wraps", EfiBltBufferToVideo, true, 0, 0, 0, 10, 1, big, 0},
      {"write from a buffer column past its row", EfiBltBufferToVideo, true, 60, 0, 0, 0, 8, 1, 64 * 4},
      {"write without a buffer", EfiBltBufferToVideo, false, 0, 0, 0, 0, 8, 8, 0},
      {"copy from past the edge", EfiBltVideoToVideo, false, 1000, 0, 0, 0, 30, 1, 0},
      {"copy to past the edge", EfiBltVideoToVideo, false, 0, 0, 0, 700, 1, 69, 0},
      {"copy of height 0", EfiBltVideoToVideo, false, 0, 0, 5, 5, 1, 0, 0},
      {"unknown operation", EfiGraphicsOutputBltOperationMax, true, 0, 0, 0, 0, 1, 1, 0},
  };
  // Something on the screen that a wrong copy would move.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL grey = Px(0x808080);
  ASSERT_EQ(gop->Blt(gop, &grey, EfiBltVideoFill, 0, 0, 0, 0, 1024, 384, 0), EFI_SUCCESS);
  std::vector<uint32_t> before = Snapshot();
  for (const Case& k : cases) {
    // A fill reads a single pixel, so it gets the address of one; the other operations get the 64
    // x 64 buffer, or null where the case leaves it out.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* b = k.withBuffer ? (k.op == EfiBltVideoFill ? &pixel : buffer.data()) : nullptr;
    // Copied for each case, so a refused read that still wrote to the buffer is reported under its
    // own name.
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> bufferBefore = buffer;
    EXPECT_EQ(gop->Blt(gop, b, k.op, k.sx, k.sy, k.dx, k.dy, k.w, k.h, k.delta), EFI_INVALID_PARAMETER) << k.what;
    EXPECT_TRUE(Snapshot() == before) << k.what << ": the screen changed";
    EXPECT_EQ(std::memcmp(buffer.data(), bufferBefore.data(), buffer.size() * 4), 0)
        << k.what << ": the buffer changed";
  }
  // The largest rectangles that fit are accepted.
  EXPECT_EQ(gop->Blt(gop, &pixel, EfiBltVideoFill, 0, 0, 1023, 767, 1, 1, 0), EFI_SUCCESS);
  // Source and target are both the whole screen, so this is also the case of complete overlap.
  EXPECT_EQ(gop->Blt(gop, nullptr, EfiBltVideoToVideo, 0, 0, 0, 0, 1024, 768, 0), EFI_SUCCESS);
}

TEST_F(GopTest, TheDisplayHandleHasADevicePathAndTheMonitorsEdid) {
  EFI_HANDLE h = c->DisplayHandle();
  EFI_GUID dp = kEfiDevicePathProtocolGuid, discoveredGuid = kEfiEdidDiscoveredProtocolGuid,
           activeGuid = kEfiEdidActiveProtocolGuid, gopGuid = kEfiGraphicsOutputProtocolGuid;
  void* path = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(h, &dp, &path), EFI_SUCCESS);
  EXPECT_EQ(emu::DevicePathToText(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)), "PciRoot(0x0)/Pci(0x1,0x0)");
  void* g = nullptr;
  EXPECT_EQ(m.bs()->HandleProtocol(h, &gopGuid, &g), EFI_SUCCESS);
  // The handle must carry the very interface that Gop() returns, not a second one.
  EXPECT_EQ(g, gop);
  EFI_EDID_DISCOVERED_PROTOCOL* discovered = nullptr;
  EFI_EDID_ACTIVE_PROTOCOL* active = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(h, &discoveredGuid, reinterpret_cast<void**>(&discovered)), EFI_SUCCESS);
  ASSERT_EQ(m.bs()->HandleProtocol(h, &activeGuid, reinterpret_cast<void**>(&active)), EFI_SUCCESS);
  ASSERT_EQ(discovered->SizeOfEdid, 128u);
  ASSERT_EQ(active->SizeOfEdid, 128u);
  EXPECT_EQ(std::memcmp(discovered->Edid, active->Edid, 128), 0);
  const uint8_t* e = discovered->Edid;
  const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(std::memcmp(e, header, 8), 0);
  // The sum is kept to 8 bits: all 128 bytes, the checksum included, must add up to 0 modulo 256.
  uint8_t sum = 0;
  for (int i = 0; i < 128; ++i) sum = uint8_t(sum + e[i]);
  EXPECT_EQ(sum, 0) << "checksum";
  EXPECT_EQ(e[18], 1);
  EXPECT_EQ(e[19], 4);
  // The preferred timing (the first descriptor) is 1920 x 1080.
  EXPECT_EQ(e[56] | ((e[58] >> 4) << 8), 1920);
  // The high four bits of a size sit in the upper half of a shared byte: 1080 is 0x438, so e[59]
  // is 0x38 and the upper half of e[61] is 4.
  EXPECT_EQ(e[59] | ((e[61] >> 4) << 8), 1080);
  // The second is 3840 x 2160; the monitor's name follows.
  EXPECT_EQ(e[74] | ((e[76] >> 4) << 8), 3840);
  // Descriptors are 18 bytes long and start at 54, 72 and 90. In the third, the type is at 90 + 3
  // = 93 and the text begins at 90 + 5 = 95.
  EXPECT_EQ(e[93], 0xFC);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 95), 11), "FWSETUP EMU");
}

}  // namespace
