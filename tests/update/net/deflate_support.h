// DEFLATE streams for the decoder's and the archive reader's tests: zlib's
// raw deflate (the oracle's encoder), a bit writer for streams made by
// hand, and the local header of a ZIP entry.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

inline Bytes RawDeflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
  Bytes out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's raw inflate into at most `room` bytes: true when the stream ended
// there, with the output and the bytes consumed.
inline bool ZlibInflate(const Bytes& in, size_t room, Bytes* out, size_t* consumed) {
  z_stream z{};
  inflateInit2(&z, -15);
  out->assign(room ? room : 1, 0);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out->data();
  z.avail_out = uInt(room);
  int r = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  *consumed = z.total_in;
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

// Bits least significant first, as DEFLATE packs them.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // A Huffman code: its bits most significant first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Align() { used_ = 0; }
  void Bytes8(std::initializer_list<uint8_t> b) {
    Align();
    bytes_.insert(bytes_.end(), b);
  }
  const Bytes& bytes() const { return bytes_; }

  // Canonical codes of a set of code lengths (RFC 1951 3.2.2).
  static std::vector<uint32_t> Codes(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {}, next[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    for (uint32_t len = 1, code = 0; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
  }

  // A dynamic block's header (the last block) for these literal/length and
  // distance code lengths, each length sent as itself with a complete
  // code-length code of 13 codes of 4 bits (symbols 0-12) and 6 of 5.
  void DynamicHeader(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
    Put(1, 1);
    Put(2, 2);
    Put(uint32_t(lit.size() - 257), 5);
    Put(uint32_t(dist.size() - 1), 5);
    Put(19 - 4, 4);
    std::vector<uint8_t> cl(19);
    for (int s = 0; s < 19; ++s) cl[s] = s < 13 ? 4 : 5;
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i) Put(cl[kOrder[i]], 3);
    std::vector<uint32_t> codes = Codes(cl);
    for (uint8_t l : lit) Code(codes[l], cl[l]);
    for (uint8_t l : dist) Code(codes[l], cl[l]);
  }

 private:
  void Bit(uint32_t b) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t(b << used_);
    used_ = (used_ + 1) % 8;
  }
  Bytes bytes_;
  int used_ = 0;
};

// A ZIP archive of one entry: local header, name, extra field, data.
struct ZipSpec {
  std::string name = "K310P.CAP";
  uint16_t method = 8;
  uint16_t flags = 0;
  uint32_t signature = 0x04034B50;
  Bytes data;               // as stored (compressed when method 8)
  uint32_t crc = 0;         // of the uncompressed data
  uint32_t size = 0;        // uncompressed
  int64_t compressed = -1;  // -1: data.size()
  Bytes extra;
};

inline Bytes MakeZip(const ZipSpec& z) {
  Bytes out;
  auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u32(z.signature);
  u16(20);
  u16(z.flags);
  u16(z.method);
  u16(0);
  u16(0);
  u32(z.crc);
  u32(z.compressed < 0 ? uint32_t(z.data.size()) : uint32_t(z.compressed));
  u32(z.size);
  u16(uint32_t(z.name.size()));
  u16(uint32_t(z.extra.size()));
  out.insert(out.end(), z.name.begin(), z.name.end());
  out.insert(out.end(), z.extra.begin(), z.extra.end());
  out.insert(out.end(), z.data.begin(), z.data.end());
  return out;
}

// A deflated entry of `content`.
inline ZipSpec Deflated(const Bytes& content, const std::string& name = "K310P.CAP") {
  ZipSpec z;
  z.name = name;
  z.data = RawDeflate(content, 9);
  z.crc = uint32_t(crc32(0, content.data(), uInt(content.size())));
  z.size = uint32_t(content.size());
  return z;
}

}  // namespace fwtest
