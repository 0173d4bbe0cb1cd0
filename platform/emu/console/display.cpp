/*
 * Holds the emulated screen's pixels and moves pictures to and from PNG files. A Framebuffer draws
 * into shared memory if it was given some, otherwise into its own vector, and has no pixels until
 * SetResolution has run. After drawing, callers use Changed to raise the shared generation
 * counter, which tells another process that the picture is new. The PNG functions report failure
 * by returning false with an optional message, and libpng's own errors come back to them through
 * setjmp.
 */
#include "platform/emu/console/display.h"

#include <png.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace emu {

SharedDisplay* MapSharedDisplay() {
  // MAP_SHARED lets a process forked later see the same pages; a private mapping would split at
  // the first write.
  void* p = mmap(nullptr, sizeof(SharedDisplay), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Anonymous memory is zero: the pixels are black; only the header needs
  // constructing.
  auto* d = static_cast<SharedDisplay*>(p);
  new (&d->width) std::atomic<uint32_t>(0);
  new (&d->height) std::atomic<uint32_t>(0);
  new (&d->generation) std::atomic<uint64_t>(0);
  new (&d->scriptNext) std::atomic<uint32_t>(0);
  return d;
}

void UnmapSharedDisplay(SharedDisplay* display) {
  // The atomics have trivial destructors, so unmapping is all the cleanup there is.
  if (display) munmap(display, sizeof(SharedDisplay));
}

Framebuffer::Framebuffer(SharedDisplay* shared) : shared_(shared) {}

void Framebuffer::SetResolution(uint32_t width, uint32_t height) {
  // Each side is clamped by itself: 5000 x 1000 becomes 3840 x 1000. This keeps the picture inside
  // the fixed shared pixel array.
  if (width > kMaxDisplayWidth) width = kMaxDisplayWidth;
  if (height > kMaxDisplayHeight) height = kMaxDisplayHeight;
  size_t count = size_t(width) * height;
  if (shared_) {
    pixels_ = shared_->pixels;
    std::memset(pixels_, 0, count * 4);
  } else {
    private_.assign(count, 0);
    // assign can move the vector's storage, so the pointer is taken afresh, and pointers obtained
    // from pixels() earlier may no longer be valid.
    pixels_ = private_.data();
  }
  width_ = width;
  height_ = height;
  if (shared_) {
    shared_->width.store(width);
    shared_->height.store(height);
  }
  Changed();
}

void Framebuffer::Changed() {
  // The release order makes pixels written before this call visible to a reader that loads the new
  // count with acquire. A private frame buffer has no counter to raise.
  if (shared_) shared_->generation.fetch_add(1, std::memory_order_release);
}

// Clips the rectangle to the screen and leaves the call to Changed to the caller.
void Framebuffer::Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t color) {
  if (x >= width_ || y >= height_) return;
  // Comparing with the space left avoids an overflow in x + w. On a screen 1024 wide, x = 1000 and
  // w = 100 leave 24 columns.
  if (w > width_ - x) w = width_ - x;
  if (h > height_ - y) h = height_ - y;
  if (h == 0 || w == 0) return;
  // One row a pixel at a time, the others copied from it (a screen's fill
  // is a boot path's every clear).
  uint32_t* first = pixels_ + size_t(y) * width_ + x;
  for (uint32_t i = 0; i < w; ++i) first[i] = color;
  for (uint32_t row = 1; row < h; ++row) std::memcpy(first + size_t(row) * width_, first, size_t(w) * 4);
}

namespace {
// Closes the file on every return path, including those taken after a libpng error.
struct PngFile {
  FILE* f = nullptr;
  ~PngFile() {
    if (f) std::fclose(f);
  }
};
}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height, size_t pitch,
              std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (width == 0 || height == 0) return fail("empty picture");
  PngFile file;
  file.f = std::fopen(path.c_str(), "wb");
  if (!file.f) return fail("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("libpng could not start");
  }
  // Created before setjmp, so a jump back from libpng skips no destructor and the row is freed on
  // return.
  std::vector<uint8_t> row(size_t(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("libpng failed writing " + path);
  }
  png_init_io(png, file.f);
  // Below zlib's usual level of 6: larger files in exchange for faster writing.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* src = pixels + size_t(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      // 0x00112233 becomes the bytes 11, 22, 33; the casts drop the higher bits.
      row[x * 3 + 0] = uint8_t(src[x] >> 16);
      row[x * 3 + 1] = uint8_t(src[x] >> 8);
      row[x * 3 + 2] = uint8_t(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing here brings out write errors still hidden in the stdio buffer; the later fclose
  // ignores its result.
  if (std::fflush(file.f) != 0) return fail("cannot write " + path);
  return true;
}

bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height,
             std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  PngFile file;
  file.f = std::fopen(path.c_str(), "rb");
  if (!file.f) return fail("cannot open " + path);
  uint8_t sig[8];
  if (std::fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8)) return fail(path + " is not a PNG file");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("libpng could not start");
  }
  std::vector<uint8_t> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail("libpng failed reading " + path);
  }
  png_init_io(png, file.f);
  // The signature check already consumed these 8 bytes, so libpng must not expect them again.
  png_set_sig_bytes(png, 8);
  // Larger pictures, beyond 15360 x 8640, make png_read_info fail before any pixel memory is
  // allocated.
  png_set_user_limits(png, kMaxDisplayWidth * 4, kMaxDisplayHeight * 4);
  png_read_info(png, info);
  // Together these four settings turn palette, gray, 16-bit and alpha pictures into three bytes
  // per pixel; the row size check below confirms it before the fixed-size row is used.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 3) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(path + ": unexpected pixel layout");
  }
  // From here on a failure leaves the caller's pixels changed, while width and height are set only
  // on success.
  pixels->assign(size_t(w) * h, 0);
  row.resize(size_t(w) * 3);
  // An interlaced file takes seven passes, each supplying some of the pixels. Loading the row from
  // dst first keeps what earlier passes delivered.
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < h; ++y) {
      uint32_t* dst = pixels->data() + size_t(y) * w;
      for (uint32_t x = 0; x < w; ++x) {  // interlaced passes combine rows
        row[x * 3 + 0] = uint8_t(dst[x] >> 16);
        row[x * 3 + 1] = uint8_t(dst[x] >> 8);
        row[x * 3 + 2] = uint8_t(dst[x]);
      }
      png_read_row(png, row.data(), nullptr);
      for (uint32_t x = 0; x < w; ++x)
        dst[x] = uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
    }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = w;
  *height = h;
  return true;
}

// With no slash allowed and no leading dot, a valid name can't leave the frames directory. The
// limit of 100 counts the name as given, before any suffix.
bool ValidFrameName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// "boot" becomes "boot.png" and "boot.png" stays. The comparison is case-sensitive, so "boot.PNG"
// becomes "boot.PNG.png".
std::string FrameFileName(const std::string& name) {
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0) return name;
  return name + ".png";
}

}  // namespace emu
