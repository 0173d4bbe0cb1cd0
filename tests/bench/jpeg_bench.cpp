// Our baseline JPEG decoder against libjpeg-turbo (its SIMD on, its
// default accurate integer inverse DCT and fancy upsampling, writing the
// same 32-bit blue-green-red pixels), on photo-like pictures at 640 x 480,
// 1920 x 1080 and 3840 x 2160 and on a logo-like one (mostly one colour),
// encoded by libjpeg at quality 90 in 4:2:0, and on one photo in 4:4:4.
// Both decode into a buffer they are given, so neither pays for memory.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_main.h"
#include "gfx/decode/jpeg_decode.h"
#include "support/test_machine.h"
#include "support/test_pictures.h"

namespace {

using fwtest::pictures::Bytes;
using fwtest::pictures::Picture;

// Smooth value noise in several octaves (what photographs look like to a
// DCT: most energy in the low frequencies, detail everywhere), with a few
// hard-edged shapes on top.
Picture MakePhoto(int width, int height, uint32_t seed) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * height * 3);
  fwtest::pictures::Lcg rng(seed);
  constexpr int kLattice = 257;
  std::vector<float> lattice(size_t(kLattice) * kLattice * 3);
  for (float& v : lattice) v = float(rng.Below(1000)) / 1000.0f;
  auto noise = [&](float x, float y, int c) {
    int x0 = int(x), y0 = int(y);
    float fx = x - float(x0), fy = y - float(y0);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto at = [&](int xi, int yi) { return lattice[(size_t(yi % kLattice) * kLattice + xi % kLattice) * 3 + c]; };
    float top = at(x0, y0) + fx * (at(x0 + 1, y0) - at(x0, y0));
    float bottom = at(x0, y0 + 1) + fx * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
    return top + fy * (bottom - top);
  };
  // The scale follows the picture, so every size shows the same scene.
  float scale = 8.0f / float(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float v[3];
      for (int c = 0; c < 3; ++c) {
        float sum = 0, amplitude = 0.5f, frequency = 1;
        for (int octave = 0; octave < 6; ++octave) {
          sum += amplitude * noise(float(x) * scale * frequency + 17.0f * c, float(y) * scale * frequency, c);
          amplitude *= 0.5f;
          frequency *= 2.3f;
        }
        v[c] = sum;
      }
      // A lit disc and a dark band.
      float dx = float(x) / float(width) - 0.62f, dy = float(y) / float(height) - 0.4f;
      float light = dx * dx + dy * dy < 0.03f ? 0.35f : 0.0f;
      float band = std::fabs(float(y) / float(height) - 0.8f) < 0.04f ? -0.3f : 0.0f;
      for (int c = 0; c < 3; ++c) {
        float luma = 0.6f * v[c] + 0.4f * v[(c + 1) % 3] + light + band;
        int q = int(luma * 255.0f);
        p.rgb[(size_t(y) * width + x) * 3 + c] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
      }
    }
  }
  return p;
}

// A logo on a flat background: a ring, a bar and a row of letter-like
// blocks in two colours, with soft edges; most blocks are one colour.
Picture MakeLogo(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * height * 3);
  const float cx = float(width) / 2, cy = float(height) * 0.4f, r = float(height) * 0.18f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float d = std::hypot(float(x) - cx, float(y) - cy);
      float ring = std::fmax(0.0f, 1.0f - std::fabs(d - r) / 6.0f);
      bool bar = std::fabs(float(y) - cy) < 8 && std::fabs(float(x) - cx) < r * 1.6f;
      int letter = (x - width / 4) / (width / 20);
      bool text = y > height * 0.7f && y < height * 0.76f && x > width / 4 && x < width * 3 / 4 && letter % 2 == 0;
      uint8_t* px = &p.rgb[(size_t(y) * width + x) * 3];
      float mix = bar || text ? 1.0f : ring;
      const uint8_t background[3] = {12, 16, 24}, ink[3] = {230, 70, 30};
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(float(background[c]) + mix * float(ink[c] - background[c]));
    }
  }
  return p;
}

struct Case {
  const char* name;
  int width, height;
  bool logo;
  int lumaSampling;  // 2: 4:2:0, 1: 4:4:4
  Bytes jpeg;        // made on first use
};

std::vector<Case>& Cases() {
  static std::vector<Case> cases = {
      {"photo-640x480", 640, 480, false, 2, {}},         {"photo-1920x1080", 1920, 1080, false, 2, {}},
      {"photo-3840x2160", 3840, 2160, false, 2, {}},     {"logo-1024x768", 1024, 768, true, 2, {}},
      {"photo-1920x1080-444", 1920, 1080, false, 1, {}},
  };
  return cases;
}

const Bytes& Jpeg(Case& c) {
  if (c.jpeg.empty()) {
    fwtest::pictures::JpegOptions o;
    o.quality = 90;
    o.lumaH = o.lumaV = c.lumaSampling;
    c.jpeg = fwtest::pictures::EncodeJpeg(c.logo ? MakeLogo(c.width, c.height) : MakePhoto(c.width, c.height, 7), o);
  }
  return c.jpeg;
}

// libjpeg-turbo into blue, green, red, pad.
bool DecodeWithLibjpeg(const Bytes& data, std::vector<uint8_t>& out, std::vector<JSAMPROW>& rows) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&d);
  rows.resize(d.output_height);
  for (JDIMENSION y = 0; y < d.output_height; ++y) rows[y] = &out[size_t(y) * d.output_width * 4];
  while (d.output_scanline < d.output_height)
    jpeg_read_scanlines(&d, &rows[d.output_scanline], d.output_height - d.output_scanline);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

void Ours(benchmark::State& state, Case& c) {
  fwtest::TestMachine machine;
  const Bytes& data = Jpeg(c);
  size_t padded = size_t((c.width + 15) & ~15) * ((c.height + 15) & ~15) * 4;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> out(padded / 4);
  for (auto _ : state) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = out.data();
    UINTN size = padded, height = 0, width = 0;
    if (gfx::DecodeJpeg(data.data(), data.size(), &buffer, &size, &height, &width) != EFI_SUCCESS) {
      state.SkipWithError("our decoder refused the picture");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * c.width * c.height);
}

void Libjpeg(benchmark::State& state, Case& c) {
  const Bytes& data = Jpeg(c);
  std::vector<uint8_t> out(size_t(c.width) * c.height * 4);
  std::vector<JSAMPROW> rows;
  for (auto _ : state) {
    DecodeWithLibjpeg(data, out, rows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * c.width * c.height);
}

const bool registered = [] {
  for (Case& c : Cases()) {
    auto pair = fwbench::RegisterPair(
        std::string("jpeg/") + c.name, "ours", "libjpeg-turbo", [&c](benchmark::State& s) { Ours(s, c); },
        [&c](benchmark::State& s) { Libjpeg(s, c); });
    for (auto* b : {pair.first, pair.second}) b->Unit(benchmark::kMillisecond)->Repetitions(3);
  }
  fwbench::InterleaveRepetitions();  // both members of a pair meet the same load
  return true;
}();

}  // namespace
