// JPEG pictures at 1920x1080 (a JFIF baseline file, 4:2:0): the kit's
// decoder into an ARGB bitmap against libjpeg-turbo decoding to RGB, in
// one run.
#include <benchmark/benchmark.h>

#include "bench_pool.h"
#include "gfx/codec/image_decoder.h"
#include "support/test_pictures.h"

namespace {

namespace pics = fwtest::pictures;

// Encoded on the first call and kept for the whole process, never freed. Both benchmarks call this
// before their loops, so the encoding stays out of the timing and both decode the same bytes.
// Sampling factors of 2 by 2 give 4:2:0: chroma planes of 960x540 for a 1920x1080 picture.
const pics::Bytes& Photo() {
  static pics::Bytes* jpeg = [] {
    pics::JpegOptions o;
    o.quality = 85;
    o.lumaH = o.lumaV = 2;
    return new pics::Bytes(pics::EncodeJpeg(pics::MakePicture(1920, 1080, 5), o));
  }();
  return *jpeg;
}

void BM_JpegPicture1080p_Kit(benchmark::State& state) {
  static bench::HostPool pool;
  const pics::Bytes& jpeg = Photo();
  for (auto _ : state) {
    // SkipWithError does not leave the loop body, so a refused picture still reaches the Release
    // below.
    gfx::MemoryStream* stream = new gfx::MemoryStream(jpeg.data(), jpeg.size());
    gfx::Bitmap b;
    if (!gfx::DecodeImage(stream, &b)) state.SkipWithError("refused");
    stream->Release();
    benchmark::DoNotOptimize(b.Pixels());
  }
}
BENCHMARK(BM_JpegPicture1080p_Kit)->Unit(benchmark::kMillisecond);

void BM_JpegPicture1080p_LibjpegTurbo(benchmark::State& state) {
  const pics::Bytes& jpeg = Photo();
  for (auto _ : state) {
    pics::Picture p;
    if (!pics::DecodeJpegReference(jpeg, &p)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(p.rgb.data());
  }
}
BENCHMARK(BM_JpegPicture1080p_LibjpegTurbo)->Unit(benchmark::kMillisecond);

}  // namespace
