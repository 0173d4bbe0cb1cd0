// The NVAR store reader over images of every shape the defaults variables
// can take: inline GUIDs and the GUID table, ASCII and UTF-16 names, newer
// copies chained to data-only records, extensions with checksums, deleted
// records, and damaged ones that must end the walk inside the image.
#include "engine/setup/nvar_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// The two GUIDs share no byte, so a lookup under the wrong one cannot match by a partial
// comparison.
constexpr EFI_GUID kA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID kB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// Describes one record for Build. The tests fill the leading fields by position, so name, guid and
// data must stay first and in this order.
struct Rec {
  std::string name;  // empty: a data-only record
  const EFI_GUID* guid = &kA;
  Bytes data;
  uint8_t flags = 0x80 | 0x04 | 0x02;  // valid, inline GUID, ASCII name
  // All ones in the 24-bit link means that no newer copy follows.
  uint32_t newer = 0xFFFFFF;
  int guidIndex = -1;  // a GUID table index instead of the inline GUID
  bool utf16 = false;
  int extension = -1;  // -1 none; else the extension's flag byte
  bool badSum = false;
};

// Serialises a record: a 10-byte header, then the GUID or its index, the name, the data and the
// optional extension. The other fields override bits of r.flags, so a test sets the field and
// leaves the matching bit to this function.
Bytes Build(const Rec& r) {
  uint8_t flags = r.flags;
  if (r.utf16) flags &= ~0x02;
  if (r.guidIndex >= 0) flags &= ~0x04;
  if (r.extension >= 0) flags |= 0x10;
  // Runs after the other flag changes because a data-only record has neither GUID nor name: the
  // default 0x86 becomes 0x88. Its identity comes from the older record that links to it.
  if (r.name.empty()) flags = uint8_t((flags | 0x08) & ~0x06);
  const uint8_t head[10] = {'N',  'V', 'A', 'R', 0, 0, uint8_t(r.newer), uint8_t(r.newer >> 8), uint8_t(r.newer >> 16),
                            flags};
  Bytes b(head, head + sizeof head);
  b.reserve(64 + r.data.size());
  if (!r.name.empty()) {
    // With an index, r.guid is not written at all; the GUID must then come from the table given to
    // Image.
    if (r.guidIndex >= 0) {
      b.push_back(uint8_t(r.guidIndex));
    } else {
      const auto* g = reinterpret_cast<const uint8_t*>(r.guid);
      b.insert(b.end(), g, g + 16);
    }
    for (char c : r.name) {
      b.push_back(uint8_t(c));
      if (r.utf16) b.push_back(0);
    }
    b.push_back(0);
    if (r.utf16) b.push_back(0);
  }
  b.insert(b.end(), r.data.begin(), r.data.end());
  // The extension: its flags, a checksum byte, its own size (4).
  const size_t sumAt = b.size() + 1;
  if (r.extension >= 0) b.insert(b.end(), {uint8_t(r.extension), 0, 4, 0});
  // The size is little-endian and covers the whole record, so it can be filled in only after the
  // extension is appended.
  b[4] = uint8_t(b.size());
  b[5] = uint8_t(b.size() >> 8);
  if (r.extension >= 0) {
    // The checksum brings the size bytes, the flags and everything from offset 10 to zero modulo
    // 256; the signature and the link are left out. Its own byte is still 0 while summing. For the
    // "Sum" record below the total is 1395, or 115 modulo 256, so 141 is stored; badSum stores
    // 142.
    uint8_t sum = uint8_t(b[4] + b[5] + b[9]);
    for (size_t i = 10; i < b.size(); ++i) sum = uint8_t(sum + b[i]);
    b[sumAt] = uint8_t(-sum + (r.badSum ? 1 : 0));
  }
  return b;
}

// Lays the records end to end, then free space, then the GUID table at the very end.
Bytes Image(const std::vector<Bytes>& records, const std::vector<EFI_GUID>& table = {}) {
  Bytes image;
  for (const Bytes& r : records) image.insert(image.end(), r.begin(), r.end());
  image.resize(image.size() + 32, 0xFF);  // free space
  // The table is written backwards: entry 0 occupies the image's last 16 bytes and higher indexes
  // lie below it.
  for (size_t i = table.size(); i-- > 0;) {
    const auto* g = reinterpret_cast<const uint8_t*>(&table[i]);
    image.insert(image.end(), g, g + 16);
  }
  return image;
}

struct Lookup {
  EFI_STATUS status;
  Bytes data;
};
// Looks a variable up in two calls, first for its size and then for its data. A status other than
// EFI_BUFFER_TOO_SMALL from the first call is the final answer, with no data.
Lookup Get(const Bytes& image, const char16_t* name, const EFI_GUID& guid) {
  engine::NvarStore store;
  engine::InitNvarStore(&store, image.data(), image.size());
  UINTN size = 0;
  EFI_STATUS s = engine::GetNvarVariable(&store, reinterpret_cast<const CHAR16*>(name), &guid, &size, nullptr);
  if (s != EFI_BUFFER_TOO_SMALL) return {s, {}};
  Bytes out(size);
  s = engine::GetNvarVariable(&store, reinterpret_cast<const CHAR16*>(name), &guid, &size, out.data());
  out.resize(size);
  return {s, out};
}

TEST(NvarStore, ImagesOfEveryShape) {
  Bytes old = Build({"Setup", &kA, {1, 1, 1, 1}});
  // A newer copy right after the old record, as a data-only record.
  Rec chained{"Setup", &kA, {1, 1, 1, 1}};
  // Setting the link does not change the record's length, so old.size(), 36 bytes, is exactly
  // where the newer record starts in the image.
  chained.newer = uint32_t(old.size());
  Bytes chainedOld = Build(chained);
  Bytes newer = Build({"", &kA, {9, 8, 7}});
  Rec indexed{"Lang", &kB, {'e', 'n'}};
  indexed.guidIndex = 0;
  indexed.utf16 = true;
  Rec checked{"Sum", &kA, {5, 6}};
  checked.extension = 0x01;
  Rec badSum = checked;
  badSum.badSum = true;
  Rec deleted{"Gone", &kA, {1}};
  deleted.flags = 0x04 | 0x02;  // valid bit clear
  // A valid-looking header whose size is 0xFFFF. The intact "Setup" record behind it must stay
  // unfound, since the walk has no believable step to reach it.
  Bytes garbage = {'N', 'V', 'A', 'R', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x86};
  Bytes tooLong = Build({"Long", &kA, {1, 2, 3}});
  // The size becomes 240 instead of 34. The case also cuts the image to 20 bytes, which ends
  // inside the inline GUID, before the name.
  tooLong[4] = 0xF0;  // runs past the store

  // Failing lookups expect empty data. In the case without a table, index 0 falls on 0xFF free
  // space, which is not kB.
  struct Case {
    const char* what;
    Bytes image;
    const char16_t* name;
    EFI_GUID guid;
    EFI_STATUS status;
    Bytes data;
  } const cases[] = {
      {"inline GUID, ASCII name", Image({old}), u"Setup", kA, EFI_SUCCESS, {1, 1, 1, 1}},
      {"another GUID does not match", Image({old}), u"Setup", kB, EFI_NOT_FOUND, {}},
      {"a longer name does not match", Image({old}), u"Setup1", kA, EFI_NOT_FOUND, {}},
      {"a shorter name does not match", Image({old}), u"Setu", kA, EFI_NOT_FOUND, {}},
      {"the newest copy of a chain", Image({chainedOld, newer}), u"Setup", kA, EFI_SUCCESS, {9, 8, 7}},
      {"GUID table and UTF-16 name", Image({Build(indexed)}, {kB}), u"Lang", kB, EFI_SUCCESS, {'e', 'n'}},
      {"a GUID index past the table", Image({Build(indexed)}), u"Lang", kB, EFI_NOT_FOUND, {}},
      {"a good checksum", Image({Build(checked)}), u"Sum", kA, EFI_SUCCESS, {5, 6}},
      {"a bad checksum is absent", Image({Build(badSum)}), u"Sum", kA, EFI_NOT_FOUND, {}},
      {"a deleted record is absent", Image({Build(deleted), old}), u"Gone", kA, EFI_NOT_FOUND, {}},
      {"the store begins at the first valid record",
       Image({Build(deleted), old}),
       u"Setup",
       kA,
       EFI_SUCCESS,
       {1, 1, 1, 1}},
      {"a record past the end", Bytes(tooLong.begin(), tooLong.begin() + 20), u"Long", kA, EFI_NOT_FOUND, {}},
      {"an insane size ends the walk", Image({garbage, old}), u"Setup", kA, EFI_NOT_FOUND, {}},
      {"an empty image", Bytes(), u"Setup", kA, EFI_NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lookup got = Get(c.image, c.name, c.guid);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.data, c.data);
  }
}

TEST(NvarStore, SizesAndArguments) {
  Bytes image = Image({Build({"Setup", &kA, {1, 2, 3, 4}})});
  engine::NvarStore store;
  engine::InitNvarStore(&store, image.data(), image.size());
  UINT8 buffer[4];
  // Two bytes are too few for the four stored; the call must report the needed size through the
  // same variable.
  UINTN size = 2;
  EXPECT_EQ(engine::GetNvarVariable(&store, reinterpret_cast<const CHAR16*>(u"Setup"), &kA, &size, buffer),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  size = 4;
  EXPECT_EQ(engine::GetNvarVariable(&store, nullptr, &kA, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::GetNvarVariable(&store, reinterpret_cast<const CHAR16*>(u"Setup"), nullptr, &size, buffer),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::GetNvarVariable(&store, reinterpret_cast<const CHAR16*>(u"Setup"), &kA, nullptr, buffer),
            EFI_INVALID_PARAMETER);
  // A null buffer is refused here because size is 4; Get passes null with size 0, which is a valid
  // size query.
  EXPECT_EQ(engine::GetNvarVariable(&store, reinterpret_cast<const CHAR16*>(u"Setup"), &kA, &size, nullptr),
            EFI_INVALID_PARAMETER);
}

}  // namespace
