// The emulated display's frame buffer and its PNG frames.
//
// The frame buffer of a run lives in memory shared between the run's
// parent process and the boots it forks (SharedDisplay), so the parent can
// show it in a window or write it to a PNG file while a boot draws, and it
// survives a reset like a monitor's picture does. A machine without a
// shared display (unit tests) keeps a private frame buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

inline constexpr uint32_t kMaxDisplayWidth = 3840;
inline constexpr uint32_t kMaxDisplayHeight = 2160;

// Pixels are 0x00RRGGBB (the bytes blue, green, red, reserved), rows of
// `width` pixels.
struct SharedDisplay {
  std::atomic<uint32_t> width;
  std::atomic<uint32_t> height;
  std::atomic<uint64_t> generation;  // changes whenever the picture does
  std::atomic<uint32_t> scriptNext;  // the next script event, across boots
  alignas(64) uint32_t pixels[size_t(kMaxDisplayWidth) * kMaxDisplayHeight];
};

// Maps a shared display (before the first boot is forked); null on failure.
SharedDisplay* MapSharedDisplay();
void UnmapSharedDisplay(SharedDisplay* display);

class Framebuffer {
 public:
  explicit Framebuffer(SharedDisplay* shared);
  // Changes the resolution; the picture is cleared to black.
  void SetResolution(uint32_t width, uint32_t height);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t* pixels() { return pixels_; }
  const uint32_t* pixels() const { return pixels_; }
  size_t SizeInBytes() const { return size_t(width_) * height_ * 4; }
  uint32_t Pixel(uint32_t x, uint32_t y) const { return pixels_[size_t(y) * width_ + x]; }
  // Call after drawing: the window redraws.
  void Changed();
  void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t color);

 private:
  SharedDisplay* shared_;
  std::vector<uint32_t> private_;
  uint32_t* pixels_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
};

// Writes pixels (0x00RRGGBB, `pitch` pixels per row) as an 8-bit RGB PNG.
bool WritePng(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height, size_t pitch,
              std::string* error);
// Reads a PNG into 0x00RRGGBB pixels (alpha dropped).
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height,
             std::string* error);

// A frame file name: letters, digits, '.', '_' and '-', not starting with
// '.', at most 100 characters; ".png" is appended unless present.
bool ValidFrameName(const std::string& name);
std::string FrameFileName(const std::string& name);

}  // namespace emu
