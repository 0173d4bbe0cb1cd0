// libFuzzer target: the raw DEFLATE decoder. The first two bytes of the
// input give the output's room, the rest is the stream. The decoder must
// stay inside both buffers, report one of its codes, agree with itself
// when it only counts, and inflate alike whatever zlib inflates.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "update/net/puff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t room = size_t(data[0] | data[1] << 8);
  // The stream in a buffer of its own size, so reading past it shows.
  std::vector<uint8_t> stream(data + 2, data + size);
  const uint8_t* in = stream.empty() ? data : stream.data();
  std::vector<uint8_t> out(room + 8, 0xA5);

  UINTN produced = room, consumed = stream.size();
  const int r = net::puff(out.data(), &produced, in, &consumed);
  FUZZ_CHECK(r >= net::kPuffDistanceTooFar && r <= net::kPuffInputEnded);
  for (size_t i = room; i < out.size(); ++i) FUZZ_CHECK(out[i] == 0xA5);
  if (r > 0) FUZZ_CHECK(produced == room && consumed == stream.size());
  if (r <= 0) FUZZ_CHECK(produced <= room && consumed <= stream.size());

  // Counting only: the same result, but where the output was full.
  UINTN counted = 0, consumed2 = stream.size();
  const int c = net::puff(nullptr, &counted, in, &consumed2);
  FUZZ_CHECK(c != net::kPuffOutputFull);
  if (r == net::kPuffOutputFull) {
    FUZZ_CHECK(c != net::kPuffOk || counted > room);
  } else {
    FUZZ_CHECK(c == r);
    if (r <= 0) FUZZ_CHECK(counted == produced && consumed2 == consumed);
  }

  // zlib as the oracle: what it inflates, puff inflates the same.
  std::vector<uint8_t> reference(room ? room : 1);
  static z_stream z;  // one inflater for the run, reset per input
  static const bool ready = inflateInit2(&z, -15) == Z_OK;
  FUZZ_CHECK(ready && inflateReset(&z) == Z_OK);
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(stream.size());
  z.next_out = reference.data();
  z.avail_out = uInt(room);
  const int zr = inflate(&z, Z_FINISH);
  if (zr == Z_STREAM_END) {
    FUZZ_CHECK(r == net::kPuffOk);
    FUZZ_CHECK(produced == z.total_out && consumed == z.total_in);
    FUZZ_CHECK(memcmp(out.data(), reference.data(), produced) == 0);
  }
  return 0;
}
