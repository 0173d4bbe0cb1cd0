// The raw DEFLATE decoder: a stream made by hand for every result code,
// each decoded by the careful loop and (padded, with room) by the fast
// one; zlib as the oracle on streams of every block kind; output room,
// truncation and counting without an output.
#include "update/net/puff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "deflate_support.h"
#include "support/firmware_like.h"

namespace fwtest {
namespace {

constexpr uint8_t kGuard = 0xA5;

// `out` is filled only for results of 0 or below; after a positive result it stays empty.
struct Outcome {
  int result;
  UINTN produced, consumed;
  Bytes out;
};

// puff into `room` bytes with a guard after them.
Outcome Puff(const Bytes& in, size_t room) {
  Bytes buffer(room + 16, kGuard);
  // Both lengths go in as limits and come back as counts: the room becomes the bytes written, the
  // input size the bytes read.
  UINTN produced = room, consumed = in.size();
  // An empty vector's data() may be null, so empty input gets a real address with a length of 0.
  // The guard keeps `buffer` from being empty too, which matters because a null output makes puff
  // count instead of write.
  static const uint8_t kNone = 0;
  Outcome o;
  o.result = net::puff(buffer.data(), &produced, in.empty() ? &kNone : in.data(), &consumed);
  for (size_t i = room; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kGuard) << "written past the room at " << i;
  o.produced = produced;
  o.consumed = consumed;
  // A positive result leaves `produced` at the room passed in, so copying then would pick up bytes
  // that were never decoded.
  if (o.result <= 0) o.out.assign(buffer.begin(), buffer.begin() + std::min<size_t>(produced, room));
  return o;
}

// The fixed code has four ranges, each with its own first code and width. 'A' (65) becomes 0x71 in
// 8 bits, the end of block (256) seven zero bits, and 285 becomes 0xC5 in 8 bits. Symbols 286 and
// 287 have codes as well, though they stand for no length.
void FixedLit(BitWriter& w, int symbol) {
  if (symbol < 144) return w.Code(0x30 + symbol, 8);
  if (symbol < 256) return w.Code(0x190 + symbol - 144, 9);
  if (symbol < 280) return w.Code(symbol - 256, 7);
  w.Code(0xC0 + symbol - 280, 8);
}
void FixedStart(BitWriter& w, bool last = true) {
  w.Put(last, 1);
  w.Put(1, 2);
}

// A length of 0 means the symbol has no code. `n` must exceed the highest symbol set; 257 is the
// least a dynamic header can declare, as it reaches the end-of-block symbol 256.
std::vector<uint8_t> Lengths(size_t n, std::initializer_list<std::pair<int, uint8_t>> set) {
  std::vector<uint8_t> l(n);
  for (auto [s, len] : set) l[s] = len;
  return l;
}

struct Case {
  const char* what;
  Bytes stream;
  int expected;
  std::string out;  // for a result of 0
  size_t room = 1 << 16;
  // False where the 32 zero bytes or the larger room of the second run would change the result:
  // zero bits read as an end of block in the fixed code, and they fill up a stored block cut
  // short.
  bool padded = true;  // also decoded with 32 spare input bytes (the fast loop)
};

// The steps of each stream are joined by commas, which run left to right, so the bits land in the
// order they are read here.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](const char* what, BitWriter& w, int expected, std::string out = "", size_t room = 1 << 16,
                 bool padded = true) {
    cases.push_back({what, w.bytes(), expected, out, room, padded});
  };
  {
    BitWriter w;
    w.Put(1, 1), w.Put(0, 2), w.Bytes8({0, 0, 0xFF, 0xFF});
    add("one stored block of LEN 0, the last", w, net::kPuffOk);
  }
  {
    BitWriter w;
    w.Put(0, 1), w.Put(0, 2), w.Bytes8({3, 0, 0xFC, 0xFF, 'a', 'b', 'c'});
    // Symbol 257 is a match of 3 and distance code 2 means 3 back, which is the "abc" of the
    // stored block. Output history must therefore survive the change of block.
    FixedStart(w), FixedLit(w, 257), w.Code(2, 5), FixedLit(w, 'd'), FixedLit(w, 256);
    add("a match reaching into the block before", w, net::kPuffOk, "abcabcd");
  }
  {
    BitWriter w;
    // For a LEN of 5 the complement would be FA FF.
    w.Put(1, 1), w.Put(0, 2), w.Bytes8({5, 0, 0, 0});
    add("a stored block whose NLEN is not LEN's complement", w, net::kPuffStoredLength);
  }
  {
    BitWriter w;
    w.Put(1, 1), w.Put(3, 2), w.Put(0, 5);
    add("block type 3", w, net::kPuffBadBlockType);
  }
  {
    BitWriter w;
    // Symbol 285 is a length of 258 and distance code 0 is 1, so the copy overlaps its own output
    // and repeats one byte: 1 + 258 = 259. A block copy that reads ahead of its writes would get
    // this wrong.
    FixedStart(w), FixedLit(w, 'A'), FixedLit(w, 285), w.Code(0, 5), FixedLit(w, 256);
    add("a match of 258 at distance 1 after one literal", w, net::kPuffOk, std::string(259, 'A'));
    add("the same with one byte less room", w, net::kPuffOutputFull, "", 258, false);
  }
  {
    BitWriter w;
    FixedStart(w), FixedLit(w, 'x'), FixedLit(w, 'y');
    add("no end of block", w, net::kPuffInputEnded, "", 1 << 16, false);
  }
  {
    BitWriter w;
    w.Put(1, 1), w.Put(1, 2);
    add("a fixed block with no code at all", w, net::kPuffInputEnded, "", 1 << 16, false);
  }
  {
    BitWriter w;
    // The field holds the count less 257, so 30 means 287, one over the limit of 286. The zero
    // bits at the end keep the input from running out before the count is checked.
    w.Put(1, 1), w.Put(2, 2), w.Put(30, 5), w.Put(0, 5), w.Put(0, 4), w.Put(0, 16);
    add("287 literal/length codes", w, net::kPuffTooManyCodes);
  }
  {
    BitWriter w;
    w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(31, 5), w.Put(0, 4), w.Put(0, 16);
    add("32 distance codes", w, net::kPuffTooManyCodes);
  }
  // Code-length codes for 16, 17, 18 and 0 (HCLEN 4).
  auto codeLengths = [](BitWriter& w, std::initializer_list<uint32_t> l) {
    // The counts are all at their minimum: 257 literal/length codes, 1 distance code, 4
    // code-length codes. The header thus announces 258 lengths in all.
    w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
    for (uint32_t x : l) w.Put(x, 3);
  };
  {
    BitWriter w;
    // A single 1-bit code uses half of the code space. The code-length code must be complete, so
    // it is refused here, while a literal/length code of that shape is taken further down.
    codeLengths(w, {1, 0, 0, 0}), w.Put(0, 16);
    add("an incomplete code-length code", w, net::kPuffBadCodeLengthCode);
  }
  {
    BitWriter w;
    codeLengths(w, {1, 1, 1, 0}), w.Put(0, 16);
    add("an over-subscribed code-length code", w, net::kPuffBadCodeLengthCode);
  }
  {
    BitWriter w;
    codeLengths(w, {0, 0, 0, 0}), w.Put(0, 16);
    add("a code-length code without codes", w, net::kPuffBadCodeLengthCode);
  }
  {
    // 0 is 00, 16 is 01, 17 is 10, 18 is 11.
    BitWriter w;
    // Symbol 16 repeats the length before it, and at the start there is none.
    codeLengths(w, {2, 2, 2, 2}), w.Code(1, 2), w.Put(0, 16);
    add("repeat code 16 first", w, net::kPuffRepeatWithoutLength);
  }
  {
    BitWriter w;
    // Symbol 18 stands for 11 zeros plus its 7 extra bits, so 127 gives 138. Two of them make 276,
    // past the 258 lengths announced.
    codeLengths(w, {2, 2, 2, 2}), w.Code(3, 2), w.Put(127, 7), w.Code(3, 2), w.Put(127, 7);
    add("two repeats of 138 zeros for 258 lengths", w, net::kPuffRepeatPastLengths);
  }
  {
    BitWriter w;
    w.DynamicHeader(Lengths(257, {{0, 1}, {1, 1}, {256, 1}}), {1});
    add("an over-subscribed literal/length code", w, net::kPuffBadLiteralLengths);
  }
  {
    BitWriter w;
    // Two 2-bit codes fill only half of the code space.
    w.DynamicHeader(Lengths(257, {{'a', 2}, {256, 2}}), {1});
    add("an incomplete literal/length code of two codes", w, net::kPuffBadLiteralLengths);
  }
  {
    BitWriter w;
    // The end of block is the one symbol with a code, a single 0 bit. The distance code may be
    // empty as long as no match asks for it.
    w.DynamicHeader(Lengths(257, {{256, 1}}), {0});
    w.Code(0, 1);
    add("an incomplete code of one code is taken", w, net::kPuffOk);
  }
  {
    BitWriter w;
    w.DynamicHeader(Lengths(257, {{'a', 1}, {256, 1}}), {1, 1, 1});
    add("an over-subscribed distance code", w, net::kPuffBadDistanceLengths);
  }
  {
    BitWriter w;
    w.DynamicHeader(Lengths(257, {{'a', 1}, {256, 1}}), {2, 2});
    add("an incomplete distance code of two codes", w, net::kPuffBadDistanceLengths);
  }
  {
    BitWriter w;
    // Symbol 286 can be decoded but has no length. The zero bits after it make sure that the
    // symbol, and not the end of the input, decides the result.
    FixedStart(w), FixedLit(w, 'a'), FixedLit(w, 286), w.Put(0, 16);
    add("length symbol 286", w, net::kPuffBadCode);
  }
  {
    BitWriter w;
    FixedStart(w), FixedLit(w, 'a'), FixedLit(w, 257), w.Code(30, 5), w.Put(0, 16);
    add("distance symbol 30", w, net::kPuffBadCode);
  }
  {
    BitWriter w;
    w.DynamicHeader(Lengths(257, {{256, 1}}), {0});
    // The only code is 0, so a leading 1 matches nothing however many bits follow. With 14 more
    // the decoder has the full 15 it may look at and can call the code bad; with fewer, as in the
    // next case, the input has simply ended.
    w.Code(1, 1), w.Put(0, 14);
    add("bits that match no code within 15", w, net::kPuffBadCode);
  }
  {
    BitWriter w;
    w.DynamicHeader(Lengths(257, {{256, 1}}), {0});
    w.Code(1, 1);
    add("bits that match no code, the input ending inside 15", w, net::kPuffInputEnded, "", 1 << 16, false);
  }
  {
    BitWriter w;
    // The codes are 0 for 'a', 10 for 256 and 11 for 257, a complete set, so the header passes and
    // the fault appears only when the match needs a distance.
    w.DynamicHeader(Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {0});
    w.Code(0, 1), w.Code(3, 2), w.Put(0, 16);
    add("a match with a distance code of no codes", w, net::kPuffBadCode);
  }
  {
    BitWriter w;
    FixedStart(w), FixedLit(w, 257), w.Code(0, 5), FixedLit(w, 256);
    add("a match before any output", w, net::kPuffDistanceTooFar);
  }
  {
    BitWriter w;
    // Distance code 1 means 2 back, with a single byte written so far.
    FixedStart(w), FixedLit(w, 'a'), FixedLit(w, 257), w.Code(1, 5), FixedLit(w, 256);
    add("a distance one past the output's start", w, net::kPuffDistanceTooFar);
  }
  {
    BitWriter w;
    w.Put(1, 1), w.Put(0, 2), w.Bytes8({4, 0, 0xFB, 0xFF, 'a', 'b'});
    add("a stored block cut short", w, net::kPuffInputEnded, "", 1 << 16, false);
  }
  return cases;
}

TEST(Puff, EveryResultCode) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Outcome o = Puff(c.stream, c.room);
    EXPECT_EQ(o.result, c.expected);
    // Positive results must leave both lengths as passed in. For negative ones only the code is
    // compared.
    if (c.expected > 0) {
      EXPECT_EQ(o.produced, c.room) << "lengths left as they were";
      EXPECT_EQ(o.consumed, c.stream.size());
    }
    if (c.expected == net::kPuffOk) {
      EXPECT_EQ(std::string(o.out.begin(), o.out.end()), c.out);
      EXPECT_EQ(o.consumed, c.stream.size());
    }
    if (c.padded) {
      Bytes padded = c.stream;
      padded.resize(padded.size() + 32, 0);
      // The room here is a megabyte whatever the case asks for, so that the fast loop has space to
      // run.
      Outcome p = Puff(padded, 1 << 20);
      EXPECT_EQ(p.result, c.expected) << "the fast loop";
      if (c.expected == net::kPuffOk) {
        EXPECT_EQ(p.out, o.out);
        // The spare bytes must not be counted, even where the decoder has already taken bits from
        // them.
        EXPECT_EQ(p.consumed, c.stream.size());
      }
    }
  }
}

// `produced` goes in as 0, yet the room is not reported as full: without an output the value is
// only a result. The match still has to be checked against the count of bytes so far.
TEST(Puff, NullDestCountsTheOutput) {
  BitWriter w;
  FixedStart(w), FixedLit(w, 'A'), FixedLit(w, 285), w.Code(0, 5), FixedLit(w, 256);
  UINTN produced = 0, consumed = w.bytes().size();
  EXPECT_EQ(net::puff(nullptr, &produced, w.bytes().data(), &consumed), net::kPuffOk);
  EXPECT_EQ(produced, 259u);
  EXPECT_EQ(consumed, w.bytes().size());
}

// Streams of every kind zlib makes, from contents of every kind.
struct Sample {
  std::string what;
  Bytes content;
  int level, strategy;
};

std::vector<Sample> Samples() {
  std::mt19937 rng(7);
  // 100000 random bytes exceed the 65535 that one stored block can hold, so level 0 has to write
  // several.
  Bytes random(100000), text, runs;
  for (auto& b : random) b = uint8_t(rng());
  const char* words[] = {"boot ", "setup ", "the ", "firmware ", "update ", "network "};
  while (text.size() < 50000)
    for (const char* c = words[rng() % 6]; *c; ++c) text.push_back(uint8_t(*c));
  // Runs may be up to 300 bytes long, more than the 258 of a single match.
  for (int i = 0; i < 2000; ++i) runs.insert(runs.end(), 1 + rng() % 300, uint8_t(rng() % 3));
  Bytes image = FirmwareLikeImage(1 << 20);
  return {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"one byte", {'x'}, 6, Z_DEFAULT_STRATEGY},
      {"stored blocks", random, 0, Z_DEFAULT_STRATEGY},
      {"random, dynamic", random, 9, Z_DEFAULT_STRATEGY},
      {"text, fixed", text, 9, Z_FIXED},
      {"text, Huffman only", text, 9, Z_HUFFMAN_ONLY},
      {"text, level 1", text, 1, Z_DEFAULT_STRATEGY},
      {"runs, RLE", runs, 9, Z_RLE},
      {"runs, filtered", runs, 6, Z_FILTERED},
      {"a megabyte of zeros", Bytes(1 << 20, 0), 9, Z_DEFAULT_STRATEGY},
      {"firmware-like image", image, 9, Z_DEFAULT_STRATEGY},
  };
}

TEST(Puff, AgreesWithZlib) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.what);
    Bytes stream = RawDeflate(s.content, s.level, s.strategy);
    Bytes reference;
    size_t zlibConsumed = 0;
    // zlib has to accept the stream first; its count of consumed bytes is then the measure for
    // puff's.
    ASSERT_TRUE(ZlibInflate(stream, s.content.size(), &reference, &zlibConsumed));
    // Exactly the room needed (the careful loop finishes the stream).
    Outcome o = Puff(stream, s.content.size());
    ASSERT_EQ(o.result, net::kPuffOk);
    EXPECT_TRUE(o.out == s.content);
    EXPECT_EQ(o.consumed, zlibConsumed);
    EXPECT_EQ(o.consumed, stream.size());
    // Ample room, and no output at all.
    Outcome wide = Puff(stream, s.content.size() + 4096);
    EXPECT_EQ(wide.result, net::kPuffOk);
    EXPECT_TRUE(wide.out == s.content);
    UINTN counted = 0, consumed = stream.size();
    EXPECT_EQ(net::puff(nullptr, &counted, stream.data(), &consumed), net::kPuffOk);
    EXPECT_EQ(counted, s.content.size());
    // With empty content, one byte less would wrap around to a huge room.
    if (!s.content.empty()) {
      Outcome tight = Puff(stream, s.content.size() - 1);
      EXPECT_EQ(tight.result, net::kPuffOutputFull);
      EXPECT_EQ(tight.produced, s.content.size() - 1);
    }
    // Without its last byte the stream lacks at least part of its final code, so the input ends
    // although the room is exactly right.
    Bytes cut(stream.begin(), stream.end() - 1);
    EXPECT_EQ(Puff(cut, s.content.size()).result, net::kPuffInputEnded);
  }
}

TEST(Puff, EveryTruncationIsInputEnded) {
  Bytes text;
  // The letters repeat every 8 bytes and shift by one after each hundred, which gives the
  // compressor matches to make.
  for (int i = 0; i < 300; ++i) text.push_back(uint8_t("abcdefgh"[i % 8] + i / 100));
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    Bytes stream = RawDeflate(text, 9, strategy);
    // Starts with no input at all and stops one byte short of the whole stream. The 4096 bytes of
    // room are far above the 300 needed, so a full output cannot hide the result.
    for (size_t n = 0; n < stream.size(); ++n)
      EXPECT_EQ(Puff(Bytes(stream.begin(), stream.begin() + n), 4096).result, net::kPuffInputEnded) << n;
  }
}

// Broken streams: whatever zlib inflates, puff inflates alike.
TEST(Puff, DamagedStreamsZlibTakesAgree) {
  std::mt19937 rng(11);
  Bytes content = FirmwareLikeImage(20000, 5);
  Bytes stream = RawDeflate(content, 6);
  int agreed = 0;
  for (int i = 0; i < 1000; ++i) {
    Bytes bad = stream;
    // Flips one to three bits, depending on `i`.
    for (int k = 0; k < 1 + i % 3; ++k) bad[rng() % bad.size()] ^= uint8_t(1 << (rng() % 8));
    Bytes reference;
    size_t consumed = 0;
    Outcome o = Puff(bad, 1 << 15);
    // Even a stream that zlib refuses must end in one of the defined results, and Puff has checked
    // the guard bytes by then.
    ASSERT_GE(o.result, net::kPuffDistanceTooFar);
    ASSERT_LE(o.result, net::kPuffInputEnded);
    // Agreement is asked in one direction only: a stream zlib refuses is skipped, whatever puff
    // made of it. Both decoders get the same 32768 bytes of room.
    if (!ZlibInflate(bad, 1 << 15, &reference, &consumed)) continue;
    ++agreed;
    ASSERT_EQ(o.result, net::kPuffOk) << i;
    ASSERT_TRUE(o.out == reference) << i;
    ASSERT_EQ(o.consumed, consumed) << i;
  }
  // Without this the test would also pass if zlib had refused every damaged stream and nothing had
  // been compared.
  EXPECT_GT(agreed, 0);
}

}  // namespace
}  // namespace fwtest
