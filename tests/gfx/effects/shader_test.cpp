// The bitmap shader's sampling: a picture stretched or shrunk keeps the
// colour of an area of one colour exactly (screens stretch their pictures
// by the screen's scale, and flat tiles must stay the tiles' colour).
#include "gfx/effects/shader.h"
#include "gfx/canvas/canvas.h"
#include "gfx/gfx_test_support.h"

namespace {

class BitmapShaderTest : public fwtest::MachineTest {};

TEST_F(BitmapShaderTest, AFlatPictureKeepsItsColourAtEveryScale) {
  struct Case {
    const char* what;
    gfx::Color colour;
    float width, height;  // of the destination, from a 16 x 12 picture
  } cases[] = {
      {"1920 x 1080 from 1024 x 768, dark tile", 0xFF2B2C2D, 30, 16.875f},
      {"1920 x 1080 from 1024 x 768, focus gold", 0xFFF2B700, 30, 16.875f},
      {"twice and a half", 0xFF1CECFE, 40, 30},
      {"shrunk", 0xFFF2B700, 11, 7},
      {"translucent (premultiplied)", 0x80402030, 37, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gfx::Bitmap picture;
    ASSERT_TRUE(picture.SetConfig(gfx::Bitmap::Config::kARGB8888, 16, 12) && picture.AllocPixels());
    picture.EraseColor(c.colour);
    const uint32_t expected = picture.PixelAt(0, 0);
    gfx::Bitmap device;
    ASSERT_TRUE(device.SetConfig(gfx::Bitmap::Config::kARGB8888, 48, 40) && device.AllocPixels());
    device.EraseColor(0);
    {
      gfx::Canvas canvas(device);
      canvas.DrawBitmapRect(picture, nullptr, gfx::Rect::MakeWH(c.width, c.height));
    }
    // Every pixel wholly inside the destination.
    int wrong = 0;
    for (int y = 0; y < int(c.height); ++y)
      for (int x = 0; x < int(c.width); ++x) wrong += device.PixelAt(x, y) != expected;
    EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << device.PixelAt(0, 0) << " for " << expected;
  }
}

}  // namespace
