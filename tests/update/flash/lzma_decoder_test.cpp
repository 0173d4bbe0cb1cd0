// The LZMA decoder against Python's lzma module (liblzma): what one
// compresses the other gives back byte for byte, for each property set the
// decoder takes; streams that are cut, damaged or of another size are
// refused without writing past the buffer.
#include "update/flash/lzma_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "update_fixture.h"

namespace {

using flashtest::Bytes;

// The ".lzma" stream of the data with properties lc, lp, pb, and the
// decoded size in its header.
Bytes Compress(const Bytes& data, int lc = 3, int lp = 0, int pb = 2) {
  fwtest::TempDir dir;
  flashtest::WriteBytes(dir.File("in"), data);
  char script[400];
  std::snprintf(script, sizeof script,
                "import lzma,sys; d=open(sys.argv[1],'rb').read(); "
                "sys.stdout.buffer.write(lzma.compress(d, format=lzma.FORMAT_ALONE, "
                "filters=[{'id': lzma.FILTER_LZMA1, 'preset': 6, 'lc': %d, 'lp': %d, 'pb': %d}]))",
                lc, lp, pb);
  auto r = fwtest::RunProcess(std::string("python3 -c \"") + script + "\" " + dir.File("in") + " > " + dir.File("out"));
  EXPECT_EQ(r.exitCode, 0);
  Bytes out = flashtest::ToBytes(fwtest::ReadFile(dir.File("out")));
  uint64_t size = data.size();
  if (out.size() >= 13) std::memcpy(out.data() + 5, &size, 8);
  return out;
}

EFI_STATUS Decode(const Bytes& stream, size_t size, Bytes* out) {
  out->assign(size + 16, 0xCD);  // a guard after the buffer
  std::vector<uint8_t> scratch(update::kLzmaScratchSize);
  EFI_STATUS s =
      update::LzmaDecompress(stream.data(), stream.size(), out->data(), size, scratch.data(), scratch.size());
  for (size_t i = size; i < out->size(); ++i) EXPECT_EQ((*out)[i], 0xCD) << "written past the end at " << i;
  out->resize(size);
  return s;
}

Bytes Sample(size_t size, unsigned seed) {
  // Text-like runs with repeats near and far, and some noise.
  std::mt19937 rng(seed);
  Bytes b;
  const char* words[] = {"firmware ", "volume ", "section ", "driver ", "flash ", "\x00\x00\x00\x00", "\xFF\xFF"};
  while (b.size() < size) {
    unsigned pick = rng() % 10;
    if (pick < 7) {
      const char* w = words[pick];
      size_t n = pick == 5 ? 4 : pick == 6 ? 2 : std::strlen(w);
      b.insert(b.end(), w, w + n);
    } else if (pick < 9 && b.size() > 64) {
      size_t from = rng() % (b.size() - 32);
      size_t n = 3 + rng() % 200;
      for (size_t i = 0; i < n && b.size() < size; ++i) b.push_back(b[from + i]);
    } else {
      b.push_back(uint8_t(rng()));
    }
  }
  b.resize(size);
  return b;
}

TEST(LzmaDecoderTest, GivesBackWhatLiblzmaCompressed) {
  const struct {
    size_t size;
    int lc, lp, pb;
  } cases[] = {{1, 3, 0, 2},     {1000, 3, 0, 2},  {200000, 3, 0, 2}, {50000, 0, 0, 0},
               {50000, 4, 0, 4}, {50000, 1, 3, 1}, {50000, 0, 4, 2}};
  unsigned seed = 1;
  for (auto& c : cases) {
    Bytes data = Sample(c.size, seed++);
    Bytes out;
    ASSERT_EQ(Decode(Compress(data, c.lc, c.lp, c.pb), data.size(), &out), EFI_SUCCESS) << c.size << " " << c.lc;
    EXPECT_TRUE(out == data) << c.size << " lc " << c.lc << " lp " << c.lp << " pb " << c.pb;
  }
  std::mt19937 rng(7);
  Bytes noise(30000);
  for (auto& b : noise) b = uint8_t(rng());
  Bytes out;
  ASSERT_EQ(Decode(Compress(noise), noise.size(), &out), EFI_SUCCESS);
  EXPECT_TRUE(out == noise);
}

TEST(LzmaDecoderTest, DamagedStreamsAreRefusedInsideTheirBuffer) {
  Bytes data = Sample(20000, 42);
  Bytes stream = Compress(data);
  Bytes out;
  // Cut short, and a wrong size in either direction.
  EXPECT_EQ(Decode(Bytes(stream.begin(), stream.begin() + stream.size() / 2), data.size(), &out), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Decode(stream, data.size() - 1, &out), EFI_VOLUME_CORRUPTED);
  Bytes longer = stream;
  uint64_t size = data.size() + 100;
  std::memcpy(longer.data() + 5, &size, 8);
  EXPECT_EQ(Decode(longer, data.size() + 100, &out), EFI_VOLUME_CORRUPTED);
  // Properties out of range, and a scratch too small.
  Bytes bad = stream;
  bad[0] = 225;
  EXPECT_EQ(Decode(bad, data.size(), &out), EFI_INVALID_PARAMETER);
  std::vector<uint8_t> small(1000);
  out.assign(data.size(), 0);
  EXPECT_EQ(update::LzmaDecompress(stream.data(), stream.size(), out.data(), out.size(), small.data(), small.size()),
            EFI_INVALID_PARAMETER);
  // Changed bytes anywhere in the stream: never past the buffer, and any
  // success decodes to the declared size.
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = stream;
    size_t at = 13 + rng() % (damaged.size() - 13);
    damaged[at] ^= uint8_t(1 + rng() % 255);
    Decode(damaged, data.size(), &out);
  }
}

}  // namespace
