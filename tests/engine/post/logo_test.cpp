// The picture side of the POST screen: the nine placements with their
// clipping and the outside override, the scaled logo, the bounding box of
// a logo pass, the mode nearest a size, screen capture and restore, the
// BMP of the logo area, the BGRT record, and the version line.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/consoles.h"
#include "engine/core/strings.h"
#include "engine/post/bgrt.h"
#include "engine/post/firmware_version.h"
#include "engine/post/quiet_boot_screen.h"
#include "resources/strings/string_ids.h"
#include "support/engine_support.h"
#include "support/post_engine.h"
#include "uefi/board/post_services.h"

namespace {

using posttest::Bytes;
using posttest::EngineTest;
using posttest::SolidBmp;

// One recorded Blt call, with the arguments in the order Blt takes them. The pixel buffer is left
// out because the tests read the result from the screen.
struct Blt {
  EFI_GRAPHICS_OUTPUT_BLT_OPERATION op;
  UINTN sx, sy, dx, dy, w, h, delta;
};
std::vector<Blt> gBlts;
EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT gRealBlt;

// Stands in for the console's Blt. It logs the call and then forwards it unchanged, so the picture
// still reaches the screen and PixelAt can check it.
EFI_STATUS EFIAPI RecordBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w,
                            UINTN h, UINTN delta) {
  gBlts.push_back({op, sx, sy, dx, dy, w, h, delta});
  return gRealBlt(gop, buffer, op, sx, sy, dx, dy, w, h, delta);
}

class Logo : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallConsoles();
    // The consoles must be installed first, since this picks its output from what is there. The
    // assertion below makes sure it is the one whose Blt is about to be replaced.
    engine::SelectGraphicsOutput();
    ASSERT_EQ(engine::gEngineGraphicsOutput, consoles->Gop());
    gRealBlt = consoles->Gop()->Blt;
    consoles->Gop()->Blt = &RecordBlt;
    // Other tests in the fixture leave their calls in this global, so each test starts from an
    // empty log.
    gBlts.clear();
  }
  void TearDown() override {
    // Put back while the consoles still exist, before the base class takes the machine down.
    consoles->Gop()->Blt = gRealBlt;
    EngineTest::TearDown();
  }
  // Keeps just the copies from memory to the screen. Fills, clears and screen reads also pass
  // through Blt and would upset the counts.
  std::vector<Blt> Draws() {
    std::vector<Blt> d;
    for (const Blt& b : gBlts)
      if (b.op == EfiBltBufferToVideo) d.push_back(b);
    return d;
  }
};

TEST_F(Logo, PicturesLandWhereTheirPlacementSays) {
  // Sized for the largest case, 600 x 400. The smaller cases use the start of the same buffer.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(600 * 400);
  struct Case {
    // The screen is 1024 x 768. The small centred picture gets left (1024 - 300) / 2 = 362 and top
    // 768 * 382 / 1000 - 50 = 243. A height of 400 exceeds 4/10 of 768 (307), so its top is (768 -
    // 400) / 2 = 184. Offsets count inward from the edge a placement names: right-bottom gives
    // 1024 - 100 - 10 = 914 and 768 - 50 - 20 = 698. On a centred axis of the edge placements the
    // offset has no effect.
    UINTN placement, w, h;
    INT64 x, y;
    UINTN left, top, sourceX, width;
  } cases[] = {
      {engine::kPlaceCentre, 300, 100, 0, 0, 362, 243, 0, 300},  // small: at 38.2% of the height
      {engine::kPlaceCentre, 600, 400, 0, 0, 212, 184, 0, 600},  // taller than 4/10: centred
      {engine::kPlaceLeftTop, 100, 50, 10, 20, 10, 20, 0, 100},
      {engine::kPlaceCentreTop, 100, 50, 10, 20, 462, 20, 0, 100},
      {engine::kPlaceRightTop, 100, 50, 20, 20, 904, 20, 0, 100},  // 20 from the right edge
      {engine::kPlaceCentreRight, 100, 50, 10, 20, 914, 359, 0, 100},
      {engine::kPlaceRightBottom, 100, 50, 10, 20, 914, 698, 0, 100},
      {engine::kPlaceCentreBottom, 100, 50, 10, 20, 462, 698, 0, 100},
      {engine::kPlaceLeftBottom, 100, 50, 10, 20, 10, 698, 0, 100},
      {engine::kPlaceCentreLeft, 100, 50, 10, 20, 10, 359, 0, 100},
      {engine::kPlaceCustom, 100, 50, 10, 20, 10, 20, 0, 100},
      {engine::kPlaceLeftTop, 100, 50, -30, 0, 0, 0, 30, 70},     // clipped at the left edge
      {engine::kPlaceLeftTop, 100, 50, 1000, 0, 1000, 0, 0, 24},  // clipped at the right edge
  };
  for (const Case& c : cases) {
    gBlts.clear();
    ASSERT_EQ(engine::DrawImageAtPlacement(pixels.data(), c.placement, c.w, c.h, c.x, c.y, c.w), EFI_SUCCESS);
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u) << c.placement;
    EXPECT_EQ(d[0].dx, c.left) << c.placement << " " << c.x;
    EXPECT_EQ(d[0].dy, c.top) << c.placement;
    EXPECT_EQ(d[0].sx, c.sourceX) << c.placement;
    EXPECT_EQ(d[0].w, c.width) << c.placement;
    // The row stride in bytes, at four bytes a pixel. It stays that of the whole picture even when
    // clipping narrows the copy, or the rows would shear.
    EXPECT_EQ(d[0].delta, c.w * 4) << c.placement;
  }
  gBlts.clear();
  EXPECT_EQ(engine::DrawImageAtPlacement(pixels.data(), engine::kPlaceLeftTop, 10, 10, 2000, 0, 10), EFI_SUCCESS);
  EXPECT_TRUE(Draws().empty()) << "off the screen: nothing drawn";
}

TEST_F(Logo, AnOutsideOverrideMovesAndCutsButNeverReadsPastThePicture) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(100 * 50);
  // Switched on, with x 40, y 30, width 500 and height 20. For the left-top placement the position
  // replaces the caller's (10, 20); for the centred one it is added to the computed (462, 268).
  engine::gPlacementOverride = {1, 40, 30, 500, 20};
  ASSERT_EQ(engine::DrawImageAtPlacement(pixels.data(), engine::kPlaceLeftTop, 100, 50, 10, 20, 100), EFI_SUCCESS);
  ASSERT_EQ(engine::DrawImageAtPlacement(pixels.data(), engine::kPlaceCentre, 100, 50, 0, 0, 100), EFI_SUCCESS);
  // The override is a global, so it is cleared before the checks and does not move the pictures of
  // later tests.
  engine::gPlacementOverride = {};
  auto d = Draws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].dx, 40u);
  EXPECT_EQ(d[0].dy, 30u);
  EXPECT_EQ(d[0].w, 100u) << "an override width beyond the picture is held to it";
  EXPECT_EQ(d[0].h, 20u);
  EXPECT_EQ(d[1].dx, 462u + 40);
  EXPECT_EQ(d[1].dy, 268u + 30);
}

TEST_F(Logo, ALogoPassScalesIntoFourTenthsAndBoundsWhatItDrew) {
  // 4/10 of the 1024 x 768 screen is 409 x 307, and 4:3 fits both limits: 1024 * 4 / 10 = 409 and
  // 409.6 * 3 / 4 = 307. The sizes handed back are those of the picture before scaling.
  Bytes big = SolidBmp(1600, 1200, 0x102030);
  engine::BeginLogoPass();
  UINTN w = 0, h = 0;
  enginetest::PoolWatch watch(*m);
  ASSERT_EQ(engine::DrawLogoImage(big.data(), big.size(), engine::kPlaceCentre, 0, 0, TRUE, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(watch.Leaked(), 0u) << "the decoded and the scaled pictures are freed";
  EXPECT_EQ(w, 1600u);
  EXPECT_EQ(h, 1200u);
  auto d = Draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].w, 409u);
  EXPECT_EQ(d[0].h, 307u);
  EXPECT_EQ(PixelAt(int(d[0].dx) + 200, int(d[0].dy) + 150), 0x102030u);
  // Two more rectangles widen the box.
  engine::BeginLogoPass();
  // The box is the union of both rectangles: x 10 to 110 and 300 to 320, y 10 to 60 and 40 to 60,
  // which gives (10, 10) to (320, 60). Right and Bottom lie one past the last pixel.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> px(100 * 50);
  engine::DrawImageAtPlacement(px.data(), engine::kPlaceLeftTop, 100, 50, 10, 10, 100);
  engine::DrawImageAtPlacement(px.data(), engine::kPlaceLeftTop, 20, 20, 300, 40, 20);
  engine::EndLogoPass();
  EXPECT_EQ(engine::gLogoBoundingBox.Left, 10);
  EXPECT_EQ(engine::gLogoBoundingBox.Top, 10);
  EXPECT_EQ(engine::gLogoBoundingBox.Right, 320);
  EXPECT_EQ(engine::gLogoBoundingBox.Bottom, 60);
  engine::DrawImageAtPlacement(px.data(), engine::kPlaceLeftTop, 20, 20, 600, 600, 20);
  EXPECT_EQ(engine::gLogoBoundingBox.Right, 320) << "outside a pass the box stays";
}

TEST_F(Logo, OutsideAPassALargePictureIsSkippedOrChangesTheModeWhenItMayFit) {
  Bytes big = SolidBmp(1280, 1024, 0x405060);
  UINTN w = 0, h = 0;
  // 1280 x 1024 does not fit the 1024 x 768 screen. Without leave to change the mode the call
  // still succeeds, so a caller can't tell from the status that nothing was drawn.
  ASSERT_EQ(engine::DrawLogoImage(big.data(), big.size(), engine::kPlaceCentre, 0, 0, FALSE, &w, &h), EFI_SUCCESS);
  EXPECT_TRUE(Draws().empty());
  engine::gScaledLogoMode = 0;
  ASSERT_EQ(engine::DrawLogoImage(big.data(), big.size(), engine::kPlaceCentre, 0, 0, TRUE, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(consoles->Gop()->Mode->Info->HorizontalResolution, 1280u);
  // The log was not cleared in between, so this also confirms that the first call drew nothing.
  EXPECT_EQ(Draws().size(), 1u);
  // Neither BMP nor JPEG, or a damaged picture.
  Bytes other = {'G', 'I', 'F', '8'};
  EXPECT_EQ(engine::DrawLogoImage(other.data(), other.size(), 0, 0, 0, FALSE, &w, &h), EFI_UNSUPPORTED);
  // The first 100 bytes still start like a BMP but hold far too few pixels for its size, so the
  // failure comes from the missing data and not from an unknown format.
  Bytes cut(big.begin(), big.begin() + 100);
  EXPECT_TRUE(EFI_ERROR(engine::DrawLogoImage(cut.data(), cut.size(), 0, 0, 0, FALSE, &w, &h)));
}

TEST_F(Logo, TheNearestModeWinsAndALaterModeWinsATie) {
  // 912 x 684 lies exactly halfway: 112 and 84 away from both 800 x 600 and 1024 x 768, and the
  // later mode is taken. Sizes beyond either end of the list get the largest or the smallest mode.
  struct Case {
    UINTN w, h, chosenW, chosenH;
  } cases[] = {{900, 650, 800, 600}, {912, 684, 1024, 768}, {5000, 5000, 3840, 2160}, {1, 1, 640, 480}};
  for (const Case& c : cases) {
    // Both are read as the wish and overwritten with the chosen size, so they are copies of the
    // case.
    UINTN w = c.w, h = c.h;
    ASSERT_EQ(engine::SetNearestGopMode(&w, &h), EFI_SUCCESS);
    EXPECT_EQ(w, c.chosenW) << c.w;
    EXPECT_EQ(h, c.chosenH) << c.w;
    EXPECT_EQ(consoles->Gop()->Mode->Info->HorizontalResolution, c.chosenW);
  }
}

TEST_F(Logo, TheScreenIsCapturedWhileTheLogoIsUpAndPutBack) {
  UINTN w = 0, h = 0;
  EXPECT_EQ(engine::CaptureGraphicsScreen(&w, &h), nullptr) << "no quiet-boot logo";
  engine::gQuietBootActive = 1;
  // Pixels are stored blue, green, red, reserved, while PixelAt gives 0xRRGGBB; this one reads
  // back as 0xFF0000.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = {0, 0, 0xFF, 0};
  engine::FillScreenRect(100, 100, 50, 50, red);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* copy = engine::CaptureGraphicsScreen(&w, &h);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(w, 1024u);
  EXPECT_EQ(h, 768u);
  // Wiping the screen first proves that the red seen afterwards came from the copy.
  engine::ClearGraphicsScreen(consoles->Gop());
  EXPECT_EQ(PixelAt(120, 120), 0u);
  engine::RestoreGraphicsScreen(copy, w, h);  // frees the copy
  EXPECT_EQ(PixelAt(120, 120), 0xFF0000u);
  engine::gQuietBootActive = 0;
  engine::FillScreenRect(0, 0, 10, 10, red);
  EXPECT_EQ(PixelAt(5, 5), 0u) << "no rectangles without the logo";
}

TEST_F(Logo, TheLogoAreaBecomesABmpWithRowsPaddedToFourBytes) {
  // FillScreenRect draws nothing unless the quiet-boot logo is marked active.
  engine::gQuietBootActive = 1;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL green = {0, 0xC0, 0, 0};
  // A row takes 3 * width bytes rounded up to four: width 1 gives 4 with one pad byte, 3 gives 12
  // with three, 4 gives 12 with none, and 409 gives 1228 with one.
  for (UINTN width : {1u, 3u, 4u, 5u, 409u}) {
    engine::ClearGraphicsScreen(consoles->Gop());
    engine::FillScreenRect(50, 60, width, 7, green);
    engine::BeginLogoPass();
    // The box is set by hand to match the filled rectangle, so no picture has to be decoded or
    // scaled here.
    engine::AddToLogoBox(50, 60, static_cast<INT64>(width), 7);
    engine::EndLogoPass();
    UINTN size = 0;
    enginetest::PoolWatch watch(*m);
    auto* bmp = static_cast<uint8_t*>(engine::CaptureLogoAreaAsBmp(&size));
    ASSERT_NE(bmp, nullptr);
    size_t row = (3 * width + 3) & ~size_t(3);
    uint32_t fileSize, imageSize, w, h;
    // The header fields sit at offsets 2, 18, 22 and 34, none a multiple of four, so they are
    // copied out and not read through a pointer.
    std::memcpy(&fileSize, bmp + 2, 4);
    std::memcpy(&imageSize, bmp + 34, 4);
    std::memcpy(&w, bmp + 18, 4);
    std::memcpy(&h, bmp + 22, 4);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, 7u);
    EXPECT_EQ(imageSize, row * 7) << width;
    EXPECT_EQ(fileSize, 54 + row * 7) << width;
    // This is the size of the buffer, not of the file: even the 409-wide picture needs just 54 +
    // 1228 * 7 = 8650 bytes. The file's own length is in its header.
    EXPECT_EQ(size, 0x400000u) << "at least 4 MiB";
    for (size_t r = 0; r < 7; ++r) {
      // Byte 1 of a pixel is its green; the first and last pixels of the row are checked, then the
      // padding, which must be zero and not left-over pool contents.
      EXPECT_EQ(bmp[54 + r * row + 1], 0xC0) << width << " row " << r;
      EXPECT_EQ(bmp[54 + r * row + 3 * (width - 1) + 1], 0xC0) << width;
      for (size_t pad = 3 * width; pad < row; ++pad) EXPECT_EQ(bmp[54 + r * row + pad], 0) << width;
    }
    fw::PoolFree(bmp);
    EXPECT_EQ(watch.Leaked(), 0u);
  }
}

TEST_F(Logo, ALargeLogoAreaGetsABufferLargeEnoughForIt) {
  ASSERT_EQ(consoles->Gop()->SetMode(consoles->Gop(), 5), EFI_SUCCESS);  // 3840 x 2160
  engine::BeginLogoPass();
  // 1921 pixels make 5763 bytes, padded to 5764, and 1081 such rows plus the header come to
  // 6230938 bytes, above the 4 MiB minimum. The larger mode is needed for the box to lie on the
  // screen.
  engine::AddToLogoBox(0, 0, 1921, 1081);
  engine::EndLogoPass();
  UINTN size = 0;
  auto* bmp = static_cast<uint8_t*>(engine::CaptureLogoAreaAsBmp(&size));
  ASSERT_NE(bmp, nullptr);
  size_t row = (3 * 1921 + 3) & ~size_t(3);
  EXPECT_EQ(size, 54 + row * 1081);
  EXPECT_GT(size, 0x400000u);
  fw::PoolFree(bmp);
  engine::BeginLogoPass();
  engine::EndLogoPass();
  EXPECT_EQ(engine::CaptureLogoAreaAsBmp(&size), nullptr) << "an empty box";
}

TEST(Bgrt, TheTableSumsToZeroAndSaysWhetherTheLogoIsShown) {
  fwtest::TestMachine m;
  // The shown flag is part of the summed bytes, so the checksum has to differ between the two
  // tables.
  for (BOOLEAN displayed : {TRUE, FALSE}) {
    UINT8* t = engine::BuildBgrtTable(0x123456789ABCull, 17, 42, displayed);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::accumulate(t, t + 56, 0u) & 0xFF, 0u);
    EXPECT_EQ(std::memcmp(t, "BGRT", 4), 0);
    EXPECT_EQ(t[38], displayed ? 1 : 0);
    uint64_t address;
    uint32_t x, y, length;
    std::memcpy(&length, t + 4, 4);
    std::memcpy(&address, t + 40, 8);
    std::memcpy(&x, t + 48, 4);
    std::memcpy(&y, t + 52, 4);
    EXPECT_EQ(length, 56u);
    EXPECT_EQ(address, 0x123456789ABCull);
    EXPECT_EQ(x, 17u);
    EXPECT_EQ(y, 42u);
    fw::PoolFree(t);
  }
  // Without the ACPI Table protocol nothing is installed and the image is
  // let go.
  enginetest::PoolWatch watch(*m);
  // The image buffer is allocated after the watch begins and passes to the callee, which must free
  // it on this failure too.
  EXPECT_EQ(engine::InstallBgrtTable(fw::PoolAlloc(64), 0, 0, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(watch.Leaked(), 0u);
}

// The platform's firmware-information service of a test.
const char* gRecord;
UINTN gRecordSize;
// Answers for record 18 alone, and for that one just while a test has set gRecord. The size is
// given separately and leaves out the terminating zero.
EFI_STATUS EFIAPI GetRecord(UINTN id, VOID** data, UINTN* size) {
  if (id != 18 || !gRecord) return EFI_NOT_FOUND;
  *data = const_cast<char*>(gRecord);
  *size = gRecordSize;
  return EFI_SUCCESS;
}

TEST_F(Logo, TheVersionLineComesFromTheFirmwareRecordOrTheBuiltInNumbers) {
  // The numbers print with %x, so they are held as their digits read in hexadecimal: the year is
  // 0x2019, which shows as 2019. A decimal 2019 would come out as 07e3.
  const CHAR16* format = u"Version %x.%02x.%04x. Copyright (C) %04x";
  CHAR16* text = engine::FormatFirmwareVersion(format);
  EXPECT_EQ(enginetest::Text(text), u"Version 1.05.0300. Copyright (C) 2019") << "no service";
  fw::PoolFree(text);
  // Static because the protocol database keeps a pointer to it. It is installed after the first
  // call, which had to find no service.
  static FirmwareInfoProtocol info = {GetRecord};
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kFirmwareInfoProtocolGuid), EFI_NATIVE_INTERFACE, &info),
            EFI_SUCCESS);
  struct Case {
    const char* record;
    const char16_t* line;
  } cases[] = {
      {"2.06.1234.2021", u"Version 2.06.1234. Copyright (C) 2021"},
      {"2.06.1234.20", u"Version 1.05.0300. Copyright (C) 2019"},    // too short
      {"2.0x.1234.2021", u"Version 1.05.0300. Copyright (C) 2019"},  // not digits
  };
  for (const Case& c : cases) {
    gRecord = c.record;
    gRecordSize = std::strlen(c.record);
    text = engine::FormatFirmwareVersion(format);
    EXPECT_EQ(enginetest::Text(text), c.line) << c.record;
    fw::PoolFree(text);
  }
  // Back to no record, so the service no longer answers with this test's text.
  gRecord = nullptr;
}

TEST_F(Logo, TheSignOnStringsAreFilledInEveryLanguageOnce) {
  const std::string codes = "en-US;de-DE;ja-JP";
  Bytes value(codes.begin(), codes.end());
  // The language list is stored with its terminating zero, and it must be set before the engine
  // starts.
  value.push_back(0);
  SetVariable(u"PlatformLangCodes", kEfiGlobalVariableGuid,
              EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, value);
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  // The second run meets strings that are already filled in. The same checks must hold, so it may
  // neither lose the numbers nor bring back a format sign.
  for (int run = 0; run < 2; ++run) {
    engine::UpdateVersionStrings();
    for (const char16_t* language : {u"en-US", u"ja-JP", u"de-DE"}) {
      CHAR16* version = engine::GetEngineHiiString(engine::OwnStrings(), fw::str::kStrVersionLine, language);
      CHAR16* title = engine::GetEngineHiiString(engine::OwnStrings(), fw::str::kStrSetupTitle, language);
      std::u16string v = enginetest::Text(version), t = enginetest::Text(title);
      EXPECT_NE(v.find(u"1.05.0300. Copyright (C) 2019"), std::u16string::npos) << enginetest::U8(v);
      EXPECT_EQ(t.find(u'%'), std::u16string::npos) << enginetest::U8(t);
      EXPECT_NE(t.find(u"2019"), std::u16string::npos) << enginetest::U8(t);
      fw::PoolFree(version);
      fw::PoolFree(title);
    }
  }
  CHAR16* ja = engine::GetEngineHiiString(engine::OwnStrings(), fw::str::kStrVersionLine, u"ja-JP");
  EXPECT_EQ(enginetest::Text(ja), u"バージョン 1.05.0300. Copyright (C) 2019");
  fw::PoolFree(ja);
}

}  // namespace
