// The capture's file: the BMP's header and its rows (bottom-up, width
// pixels from each row whatever the rows' spacing), a write that counts as
// done only when every byte went out and the flush succeeded (a file that
// takes fewer bytes, refuses them or fails to flush is a failure), and
// names from the clock that are digits only.
#include "gui/setup/capture/capture_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/guid.h"
#include "support/test_machine.h"

namespace {

// Assembles the value from single bytes, lowest first, so the checks hold whatever the host's byte
// order and the offset's alignment. The caller keeps at + 3 inside the buffer, since nothing here
// checks it.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Rows of `stride` words, pixel (x, y) = y * 0x100 + x + 0xFF000000 and
// the words past the width 0xDEADBEEF.
struct Screen {
  std::vector<uint32_t> words;
  // Points into the words above, so it is valid only while this Screen lives, and a copied Screen
  // would still show the source's pixels.
  gui::ScreenPixels pixels;
  Screen(uint32_t w, uint32_t h, uint32_t stride) : words(size_t(stride) * h, 0xDEADBEEF) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) words[size_t(y) * stride + x] = 0xFF000000u | y << 8 | x;
    // The spacing is given in bytes while stride counts 4-byte words: a stride of 5 becomes 20.
    pixels = {words.data(), w, h, size_t(stride) * 4};
  }
};

TEST(CaptureFile, TheBmpHoldsTheRowsBottomUpWithoutWhatLiesPastTheWidth) {
  // The second and fourth cases have spare words after each row. If the encoder copied whole
  // strides, the 0xDEADBEEF filler would turn up among the pixels.
  struct Case {
    uint32_t w, h, stride;
  } cases[] = {{3, 2, 3}, {3, 2, 5}, {1, 4, 1}, {7, 1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rows of " + std::to_string(c.stride));
    Screen s(c.w, c.h, c.stride);
    const uint64_t total = gui::BmpFileBytes(s.pixels);
    // Depends on width and height alone: 3x2 gives 54 + 24 = 78 bytes for a stride of 3 and of 5.
    ASSERT_EQ(total, 54u + 4u * c.w * c.h);
    std::vector<uint8_t> b(total);
    gui::EncodeBmp(s.pixels, b.data());
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), total);
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), c.w);
    EXPECT_EQ(U32(b, 22), c.h) << "positive: bottom-up";
    EXPECT_EQ(U16(b, 26), 1u);
    EXPECT_EQ(U16(b, 28), 32u);
    EXPECT_EQ(U32(b, 30), 0u) << "no compression";
    EXPECT_EQ(U32(b, 34), 4u * c.w * c.h);
    for (size_t at = 38; at < 54; ++at) EXPECT_EQ(b[at], 0u) << at;
    for (uint32_t row = 0; row < c.h; ++row)
      for (uint32_t x = 0; x < c.w; ++x) {
        // The file's first row is the screen's last. For 3x2, offset 54 must hold 0xFF000100 (y =
        // 1, x = 0) and offset 66, one row of 12 bytes later, 0xFF000000.
        const uint32_t y = c.h - 1 - row;
        EXPECT_EQ(U32(b, 54 + (size_t(row) * c.w + x) * 4), 0xFF000000u | y << 8 | x) << "row " << row << " x " << x;
      }
  }
  gui::ScreenPixels none = {};
  EXPECT_EQ(gui::BmpFileBytes(none), 0u);
  Screen narrow(4, 1, 4);
  // Four pixels need 16 bytes, so a spacing of 8 would make rows overlap. The size of 0 marks such
  // a picture as unusable.
  narrow.pixels.rowBytes = 8;  // rows shorter than the width
  EXPECT_EQ(gui::BmpFileBytes(narrow.pixels), 0u);
}

// A file on a drive that takes at most `room` bytes a write, may refuse
// the write or the flush, and holds `content` (the old file first).
struct FakeFile {
  // The callbacks receive just the protocol pointer. With protocol as the first member, that
  // pointer is also the Handle's address, which leads to the owner.
  struct Handle {
    EFI_FILE_PROTOCOL protocol;
    FakeFile* owner;
  } handle{};
  // Refers to this object's own handle, and handle.owner holds this object's address, so a
  // FakeFile must stay where it was built and not be copied.
  EFI_FILE_PROTOCOL& protocol = handle.protocol;
  std::vector<uint8_t> content;
  uint64_t position = 0;
  size_t room = SIZE_MAX;
  EFI_STATUS writeStatus = EFI_SUCCESS;
  EFI_STATUS flushStatus = EFI_SUCCESS;
  int flushes = 0;

  FakeFile() {
    // The five entries set below are the ones a writer may call; the others stay null from the
    // handle's empty initializer.
    handle.owner = this;
    protocol.Write = &Write;
    protocol.SetPosition = &SetPosition;
    protocol.GetInfo = &GetInfo;
    protocol.SetInfo = &SetInfo;
    protocol.Flush = &Flush;
  }
  static FakeFile* Of(EFI_FILE_PROTOCOL* p) { return reinterpret_cast<Handle*>(p)->owner; }
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL* p, UINTN* size, VOID* data) {
    FakeFile* f = Of(p);
    if (EFI_ERROR(f->writeStatus)) {
      *size = 0;
      return f->writeStatus;
    }
    // A short write still returns success and tells of the shortage through *size alone, so the
    // writer has to compare the counts itself.
    if (*size > f->room) *size = f->room;
    // Grows the content but never shrinks it: a write over a longer file leaves the old tail,
    // which only SetInfo can cut off.
    if (f->content.size() < f->position + *size) f->content.resize(f->position + *size);
    std::memcpy(f->content.data() + f->position, data, *size);
    f->position += *size;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL* p, UINT64 position) {
    Of(p)->position = position;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* p, EFI_GUID*, UINTN* size, VOID* buffer) {
    // The fixed part of the record plus two bytes for the terminator of an empty file name.
    const UINTN need = SIZE_OF_EFI_FILE_INFO + 2;
    if (*size < need) {
      *size = need;
      return EFI_BUFFER_TOO_SMALL;
    }
    auto* info = static_cast<EFI_FILE_INFO*>(buffer);
    std::memset(info, 0, need);
    info->Size = need;
    info->FileSize = Of(p)->content.size();
    *size = need;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL* p, EFI_GUID*, UINTN, VOID* buffer) {
    // Only the size is taken from the record. The position stays put, even when it now lies past
    // the end.
    Of(p)->content.resize(static_cast<EFI_FILE_INFO*>(buffer)->FileSize);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL* p) {
    // Counted before the status is returned, so a failing flush counts as one too.
    ++Of(p)->flushes;
    return Of(p)->flushStatus;
  }
};

TEST(CaptureFile, AWriteSucceedsOnlyWhenEveryByteIsWrittenAndFlushed) {
  fwtest::TestMachine machine;
  Screen s(16, 8, 16);
  const uint64_t total = gui::BmpFileBytes(s.pixels);
  // The encoder supplies the expected bytes (54 + 16 * 8 * 4 = 566), so this test judges the
  // writing and leaves the format to the test above.
  std::vector<uint8_t> expected(total);
  gui::EncodeBmp(s.pixels, expected.data());
  struct Case {
    const char* what;
    size_t room;
    EFI_STATUS write, flush, result;
    size_t oldBytes;
  } cases[] = {
      {"an empty file", SIZE_MAX, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 0},
      {"a longer file of that name", SIZE_MAX, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 3 * total},
      {"a drive that takes fewer bytes", size_t(total - 1), EFI_SUCCESS, EFI_SUCCESS, EFI_VOLUME_FULL, 0},
      {"a drive that refuses the write", SIZE_MAX, EFI_VOLUME_FULL, EFI_SUCCESS, EFI_VOLUME_FULL, 0},
      {"a flush that fails", SIZE_MAX, EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFile f;
    f.content.assign(c.oldBytes, 0x77);
    // Starts at the end of the old content, so a writer that does not go back to 0 would put the
    // image at the wrong place.
    f.position = c.oldBytes;
    f.room = c.room;
    f.writeStatus = c.write;
    f.flushStatus = c.flush;
    EXPECT_EQ(gui::WriteBmpFile(&f.protocol, s.pixels), c.result);
    if (c.result == EFI_SUCCESS) {
      EXPECT_EQ(f.content, expected) << "the whole file, and nothing of the old one after it";
      EXPECT_EQ(f.flushes, 1);
    } else {
      // In the failing cases a successful flush status means the write was what failed, hence no
      // flush; otherwise the one flush failed.
      EXPECT_EQ(f.flushes, c.flush == EFI_SUCCESS ? 0 : 1) << "nothing flushed after a failed write";
    }
  }
  gui::ScreenPixels none = {};
  FakeFile f;
  EXPECT_EQ(gui::WriteBmpFile(&f.protocol, none), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gui::WriteBmpFile(nullptr, s.pixels), EFI_INVALID_PARAMETER);
}

TEST(CaptureFile, NamesAreTheVolumeAndTwelveDigits) {
  struct Case {
    const char* what;
    // Each field gives its last two decimal digits: year 65535 becomes 35, month 200 becomes 00
    // and day 255 becomes 55, so nonsense still yields twelve digits.
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    const char16_t* name;
  } cases[] = {
      {"the last second but one of 2023", 2023, 12, 31, 23, 59, 58, u"fs2:\\231231235958.BMP"},
      {"single digits", 2000, 1, 2, 3, 4, 5, u"fs2:\\000102030405.BMP"},
      {"a year before 2000", 1999, 6, 7, 8, 9, 10, u"fs2:\\990607080910.BMP"},
      {"a year after 2099", 2105, 11, 30, 12, 0, 0, u"fs2:\\051130120000.BMP"},
      {"a clock that reads nonsense", 65535, 200, 255, 255, 99, 255, u"fs2:\\350055559955.BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left uninitialized, so the comparison below also depends on the name being terminated.
    CHAR16 out[gui::kCaptureNameChars];
    EFI_TIME time = {};
    time.Year = c.year;
    time.Month = c.month;
    time.Day = c.day;
    time.Hour = c.hour;
    time.Minute = c.minute;
    time.Second = c.second;
    ASSERT_TRUE(gui::CaptureFileName(u"fs2:\\", time, out, gui::kCaptureNameChars));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.name);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(gui::CaptureLeafName(out))),
              std::u16string(c.name).substr(5));
  }
  // Exactly enough: 5 for the volume, 12 digits, 4 for the extension and 1 for the terminator.
  CHAR16 small[22];
  const EFI_TIME time = {};
  EXPECT_TRUE(gui::CaptureFileName(u"fs2:\\", time, small, 22));
  EXPECT_FALSE(gui::CaptureFileName(u"fs2:\\", time, small, 21)) << "one character short";
}

}  // namespace
