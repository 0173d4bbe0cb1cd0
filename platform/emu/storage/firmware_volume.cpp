/*
 * Turns the raw bytes of a firmware volume into a checked list of files and sections, or refuses
 * it with a message. Parse copies the volume, ParseHeader validates the header, block map and
 * extended header, ParseFiles walks the files and ParseSections descends into their sections. Each
 * stage checks a length before the next one relies on it, so the order of the tests matters.
 * Recorded offsets count from the start of the private copy, which lets the lookups work after the
 * caller's buffer is gone.
 */
#include "platform/emu/storage/firmware_volume.h"

#include <cstdio>
#include <cstring>

#include "platform/emu/device_path_text.h"

namespace emu::storage {

namespace {

// A file's own sections are at depth 0 and depth 8 is still accepted; depth 9 fails. This bounds
// the recursion of ParseSections on nested input.
constexpr int kMaxSectionDepth = 8;

// Fields in a volume may lie at any address, so they are copied out instead of read through a cast
// pointer. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Rounds up to a multiple of a, which must not be zero: 61 with 8 gives 64, and 64 stays 64.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

std::string At(size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%zX", offset);
  return buf;
}

// Always returns false, so a check can record its message and leave in one statement. A null error
// discards the text.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// The data alignment a file's attributes ask for.
uint32_t DataAlignment(uint8_t attributes) {
  static const uint32_t small[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  unsigned code = (attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
  // The second attribute bit selects the large range, where the code adds to an exponent of 17.
  // Code 3 means 512 bytes without the bit and 2^20, or 1 MB, with it.
  if (attributes & FFS_ATTRIB_DATA_ALIGNMENT2) return uint32_t(1) << (17 + code);
  return small[code];
}

}  // namespace

// Returns null on any failure, and the partly filled image is destroyed with it. Bytes after the
// volume's stated length are ignored: given 0x20000 bytes and a length of 0x10000, the first half
// is copied and parsed.
std::unique_ptr<FvImage> FvImage::Parse(const void* data, size_t size, std::string* error) {
  auto fv = std::unique_ptr<FvImage>(new FvImage);
  if (!data) {
    Fail(error, "no volume");
    return nullptr;
  }
  // Must precede the read of FvLength, which lies inside this minimum header.
  if (size < EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH) {
    Fail(error, "shorter than a volume header");
    return nullptr;
  }
  // The header says how long the volume is; copy only that much.
  uint64_t length = Load<uint64_t>(static_cast<const uint8_t*>(data) + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  if (length > size) {
    Fail(error,
         "the volume's length (" + std::to_string(length) + ") exceeds the " + std::to_string(size) + " bytes given");
    return nullptr;
  }
  // The stated length becomes the size of the copy, so this is what keeps ParseHeader's fixed
  // field reads inside bytes_.
  if (length < EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH) {
    Fail(error, "the volume's length is shorter than its header");
    return nullptr;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  fv->bytes_.assign(p, p + length);
  if (!fv->ParseHeader(error)) return nullptr;
  return fv;
}

bool FvImage::ParseHeader(std::string* error) {
  const uint8_t* b = bytes_.data();
  const size_t length = bytes_.size();
  if (Load<uint32_t>(b + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE)
    return Fail(error, "no _FVH signature");
  if (b[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)] != EFI_FVH_REVISION)
    return Fail(error, "header revision " + std::to_string(b[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)]) +
                           " (2 expected)");
  const uint16_t headerLength = Load<uint16_t>(b + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // The 16 bytes are two block map entries of 8 bytes, one real and one terminator. A length
  // divisible by 8 also lets the checksum loop below read whole 16-bit words without passing the
  // header's end.
  if (headerLength < offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 16 || headerLength % 8 || headerLength > length)
    return Fail(error, "bad header length " + std::to_string(headerLength));
  uint16_t sum = 0;
  // The stored checksum is part of the sum and makes it wrap to zero. If the other words add up to
  // 0x1234, it has to be 0xEDCC.
  for (size_t i = 0; i < headerLength; i += 2) sum = uint16_t(sum + Load<uint16_t>(b + i));
  if (sum != 0) return Fail(error, "bad header checksum");
  fileSystem_ = Load<EFI_GUID>(b + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid));
  if (fileSystem_ == kEfiFirmwareFileSystem3Guid) {
    // Version 3 adds large files and sections; ParseFiles and ParseSections refuse them unless
    // this is set.
    large_ = true;
  } else if (fileSystem_ != kEfiFirmwareFileSystem2Guid) {
    return Fail(error, "not a firmware file system volume (file system " + GuidToText(fileSystem_) + ")");
  }
  attributes_ = Load<uint32_t>(b + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  // The block map: entries up to {0, 0}, inside the header, adding up to the length.
  uint64_t mapped = 0;
  size_t entry = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  bool ended = false;
  for (; entry + sizeof(EFI_FV_BLOCK_MAP_ENTRY) <= headerLength; entry += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    uint32_t count = Load<uint32_t>(b + entry);
    uint32_t blockLength = Load<uint32_t>(b + entry + 4);
    if (count == 0 && blockLength == 0) {
      ended = true;
      break;
    }
    if (count == 0 || blockLength == 0) return Fail(error, "a block map entry of zero blocks or zero length");
    // With several entries in the map, the first one's block length is kept as the volume's block
    // size.
    if (!blockSize_) blockSize_ = blockLength;
    // A product of two 32-bit values fits in 64 bits; the sum is checked.
    if (__builtin_add_overflow(mapped, uint64_t(count) * blockLength, &mapped) || mapped > length) {
      // An overflowed sum may have wrapped to a small number. The maximum makes the test after the
      // loop report a map that is too large rather than one without an end.
      mapped = UINT64_MAX;
      break;
    }
  }
  if (!ended)
    return Fail(error, mapped > length ? "the block map covers more than the volume"
                                       : "the block map has no terminating entry");
  // A map that is too short is refused too. For a volume of 0x10000 bytes, 16 blocks of 0x1000
  // match exactly.
  if (mapped != length)
    return Fail(error,
                "the block map covers " + std::to_string(mapped) + " bytes, the volume " + std::to_string(length));
  // Files begin right after the header unless an extended header, handled next, moves the start.
  size_t firstFile = headerLength;
  const uint16_t extOffset = Load<uint16_t>(b + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  if (extOffset) {
    if (extOffset < headerLength || extOffset % 4 ||
        size_t(extOffset) + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) > length)
      return Fail(error, "bad extended header offset " + At(extOffset));
    uint32_t extSize = Load<uint32_t>(b + extOffset + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
    // Comparing with the bytes left after extOffset avoids overflow for a huge stored size, and
    // makes the sums in the entry loop stay within the volume.
    if (extSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || extSize > length - extOffset)
      return Fail(error, "bad extended header size " + std::to_string(extSize));
    // Entries are only checked for shape; their contents are not kept. They must fill the extended
    // header exactly, and the minimum entry size guarantees that the loop advances.
    for (size_t e = extOffset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER); e < extOffset + extSize;) {
      if (e + sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) > extOffset + extSize)
        return Fail(error, "truncated extended header entry at " + At(e));
      uint16_t entrySize = Load<uint16_t>(b + e);
      if (entrySize < sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) || e + entrySize > extOffset + extSize)
        return Fail(error, "bad extended header entry at " + At(e));
      e += entrySize;
    }
    hasName_ = true;
    name_ = Load<EFI_GUID>(b + extOffset);
    // An extended header at 0x60 with a size of 0x14 ends at 0x74, so the first file is looked for
    // at 0x78. Alignment counts from the volume's start.
    firstFile = AlignUp(size_t(extOffset) + extSize, 8);
  }
  return ParseFiles(firstFile, error);
}

// Walks files until the volume ends or free space begins. One malformed file fails the whole
// volume, while a deleted or unfinished one is stepped over by its size.
bool FvImage::ParseFiles(size_t start, std::string* error) {
  const uint8_t* b = bytes_.data();
  const size_t length = bytes_.size();
  const uint8_t erase = ErasePolarity() ? 0xFF : 0x00;
  size_t off = start;
  while (off < length) {
    if (length - off < sizeof(EFI_FFS_FILE_HEADER)) {
      // Too little room for a file: only erased bytes may remain.
      for (size_t i = off; i < length; ++i)
        if (b[i] != erase) return Fail(error, "truncated file header at " + At(off));
      break;
    }
    // A header-sized run of erased bytes marks the start of free space; real file headers are not
    // expected after it.
    bool blank = true;
    for (size_t i = 0; i < sizeof(EFI_FFS_FILE_HEADER) && blank; ++i) blank = b[off + i] == erase;
    if (blank) {
      // Free space: the rest of the volume is erased.
      for (size_t i = off; i < length; ++i)
        if (b[i] != erase) return Fail(error, "data in the free space at " + At(i));
      break;
    }
    FvFile f;
    f.offset = off;
    f.name = Load<EFI_GUID>(b + off);
    f.type = b[off + offsetof(EFI_FFS_FILE_HEADER, Type)];
    f.attributes = b[off + offsetof(EFI_FFS_FILE_HEADER, Attributes)];
    uint8_t stored = b[off + offsetof(EFI_FFS_FILE_HEADER, State)];
    // State bits are set by flipping them away from the erased value, so with erased ones they are
    // stored inverted. A stored 0xF8 becomes 0x07: header construction, header valid and data
    // valid.
    f.state = ErasePolarity() ? uint8_t(~stored) : stored;
    // With neither bit set, the size field cannot be relied on, and there is no way to find the
    // next file.
    if (!(f.state & EFI_FILE_HEADER_VALID) && !(f.state & EFI_FILE_HEADER_INVALID))
      return Fail(error, "file at " + At(off) + ": header still under construction");
    if (f.attributes & FFS_ATTRIB_LARGE_FILE) {
      if (!large_) return Fail(error, "file at " + At(off) + ": a large file in a version-2 file system");
      if (length - off < sizeof(EFI_FFS_FILE_HEADER2)) return Fail(error, "truncated large file header at " + At(off));
      f.headerSize = sizeof(EFI_FFS_FILE_HEADER2);
      uint64_t size = Load<uint64_t>(b + off + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize));
      // The 64-bit size is compared before it is narrowed to size_t, so no high bits are lost
      // unnoticed.
      if (size > length - off) return Fail(error, "file at " + At(off) + " runs past the end of the volume");
      f.size = size_t(size);
    } else {
      f.headerSize = sizeof(EFI_FFS_FILE_HEADER);
      f.size = Ffs24BitSize(b + off + offsetof(EFI_FFS_FILE_HEADER, Size));
      if (f.size > length - off) return Fail(error, "file at " + At(off) + " runs past the end of the volume");
    }
    // Keeps the header checksum within the file and guarantees that next lies beyond off, so the
    // walk cannot stall.
    if (f.size < f.headerSize) return Fail(error, "file at " + At(off) + ": size smaller than its header");
    // For the last file this may round to just past the volume's end, which simply ends the loop.
    const size_t next = AlignUp(off + f.size, 8);
    // A file whose header or data never became valid, or that was
    // deleted, only takes up space.
    const bool headerValid = (f.state & EFI_FILE_HEADER_VALID) && !(f.state & EFI_FILE_HEADER_INVALID);
    const bool live = headerValid && (f.state & EFI_FILE_DATA_VALID) && !(f.state & EFI_FILE_DELETED);
    if (headerValid) {
      uint8_t sum = 0;
      for (size_t i = 0; i < f.headerSize; ++i) sum = uint8_t(sum + b[off + i]);
      // The header checksum treats the state and the data checksum as zero, so both are taken out
      // of the sum again. The stored state byte is used, not f.state, since that may have been
      // inverted.
      sum = uint8_t(sum - b[off + offsetof(EFI_FFS_FILE_HEADER, State)] -
                    b[off + offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1]);
      if (sum != 0) return Fail(error, "file " + GuidToText(f.name) + ": bad header checksum");
    }
    if (live) {
      const uint8_t fileChecksum = b[off + offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1];
      // With the attribute set, the checksum byte and all bytes after the header must add up to
      // zero modulo 256. Without it the byte has to hold a fixed value and the data is not summed.
      if (f.attributes & FFS_ATTRIB_CHECKSUM) {
        uint8_t sum = fileChecksum;
        for (size_t i = off + f.headerSize; i < off + f.size; ++i) sum = uint8_t(sum + b[i]);
        if (sum != 0) return Fail(error, "file " + GuidToText(f.name) + ": bad data checksum");
      } else if (fileChecksum != FFS_FIXED_CHECKSUM) {
        return Fail(error, "file " + GuidToText(f.name) + ": bad fixed data checksum");
      }
      f.dataAlignment = DataAlignment(f.attributes);
      // Alignment applies to the data, not the header, and is measured from the volume's start.
      // With a 24-byte header and an alignment of 16, a file at 0x48 has its data at 0x60 and
      // passes; one at 0x50 has it at 0x68 and fails.
      if ((off + f.headerSize) % f.dataAlignment)
        return Fail(error, "file " + GuidToText(f.name) + ": data not aligned to " + std::to_string(f.dataAlignment) +
                               " bytes");
      // Pad files go through the checks above but are not listed, so they may share a name and
      // Find does not return them.
      if (f.type != EFI_FV_FILETYPE_FFS_PAD) {
        if (Find(f.name)) return Fail(error, "two files named " + GuidToText(f.name));
        f.hasSections = f.type >= EFI_FV_FILETYPE_FREEFORM && f.type <= EFI_FV_FILETYPE_MM_CORE_STANDALONE;
        // Sections are filled in before the file moves into files_. Types outside the range above
        // are kept as opaque data with no sections.
        if (f.hasSections && !ParseSections(f, off + f.headerSize, off + f.size, 0, error)) return false;
        files_.push_back(std::move(f));
      }
    }
    off = next;
  }
  return true;
}

// Appends the sections between start and end to file.sections, a container ahead of its contents.
// The result is one flat list in which depth records the nesting.
bool FvImage::ParseSections(FvFile& file, size_t start, size_t end, int depth, std::string* error) {
  const uint8_t* b = bytes_.data();
  const std::string where = "file " + GuidToText(file.name) + ": ";
  if (depth > kMaxSectionDepth) return Fail(error, where + "sections nested too deep");
  size_t off = start;
  for (;;) {
    // Sections align to 4 bytes from the start of their own stream, which may itself be unaligned.
    // In a stream starting at 0x65, a 7-byte section ends at 0x6C and the next begins at 0x6D.
    // Padding that reaches past end finishes the loop normally.
    off = start + AlignUp(off - start, 4);
    if (off >= end) break;
    if (end - off < sizeof(EFI_COMMON_SECTION_HEADER))
      return Fail(error, where + "truncated section header at " + At(off));
    FvSection s;
    s.offset = off;
    s.depth = depth;
    s.type = b[off + 3];
    uint32_t size = Ffs24BitSize(b + off);
    s.headerSize = sizeof(EFI_COMMON_SECTION_HEADER);
    // The largest 24-bit value is an escape: the real size follows as 32 bits in a longer header.
    if (size == MAX_SECTION_SIZE) {
      if (!large_) return Fail(error, where + "a large section in a version-2 file system at " + At(off));
      if (end - off < sizeof(EFI_COMMON_SECTION_HEADER2))
        return Fail(error, where + "truncated section header at " + At(off));
      size = Load<uint32_t>(b + off + 4);
      s.headerSize = sizeof(EFI_COMMON_SECTION_HEADER2);
    }
    // Without this, bodySize below could wrap around and a size of zero would repeat the same
    // section for ever.
    if (size < s.headerSize) return Fail(error, where + "section at " + At(off) + " smaller than its header");
    if (size > end - off) return Fail(error, where + "section at " + At(off) + " runs past the end of its file");
    s.size = size;
    const size_t body = off + s.headerSize;
    const size_t bodySize = size - s.headerSize;
    auto needs = [&](size_t n, const char* what) {
      if (bodySize >= n) return true;
      return Fail(error, where + what + " section at " + At(off) + " too short");
    };
    // Stored before any recursion so that the container precedes its children. The code below goes
    // on using the local copy, as nested calls can reallocate the vector.
    file.sections.push_back(s);
    switch (s.type) {
      case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
        if (!needs(sizeof(EFI_GUID), "free-form")) return false;
        break;
      case EFI_SECTION_VERSION:
        if (!needs(2, "version")) return false;
        break;
      case EFI_SECTION_COMPRESSION: {
        // The five bytes are a 4-byte uncompressed length and the compression type; the stream
        // follows them. A compressed section stays in the list without children.
        if (!needs(5, "compression")) return false;
        // Only an uncompressed stream can be looked into.
        if (b[body + 4] == EFI_NOT_COMPRESSED && !ParseSections(file, body + 5, off + size, depth + 1, error))
          return false;
        break;
      }
      case EFI_SECTION_GUID_DEFINED: {
        // Twenty bytes hold the GUID and two 16-bit fields, the data offset and the attributes.
        if (!needs(20, "GUID-defined")) return false;
        uint16_t dataOffset = Load<uint16_t>(b + body + 16);
        uint16_t attributes = Load<uint16_t>(b + body + 18);
        // The offset counts from the section's start, so with a 4-byte header the lowest valid
        // value is 24. One equal to size is allowed and means no contents.
        if (dataOffset < s.headerSize + 20 || dataOffset > size)
          return Fail(error, where + "GUID-defined section at " + At(off) + " with a bad data offset");
        // Contents that need processing first are not readable as sections, so they are left
        // unopened.
        if (!(attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) &&
            !ParseSections(file, off + dataOffset, off + size, depth + 1, error))
          return false;
        break;
      }
      default: break;
    }
    off += size;
  }
  return true;
}

// Also used by ParseFiles to detect duplicates before a file is added. The pointer refers into
// files_ and is valid only as long as that vector is unchanged.
const FvFile* FvImage::Find(const EFI_GUID& name) const {
  for (auto& f : files_)
    if (f.name == name) return &f;
  return nullptr;
}

// instance counts from zero among the matching sections only, in the flat order that includes
// nested ones. EFI_SECTION_ALL matches any type; null means there are too few matches.
const FvSection* FvImage::FindSection(const FvFile& file, uint8_t type, size_t instance) const {
  for (auto& s : file.sections)
    if (type == EFI_SECTION_ALL || s.type == type) {
      if (instance == 0) return &s;
      --instance;
    }
  return nullptr;
}

std::u16string FvImage::UiName(const FvFile& file) const {
  const FvSection* s = FindSection(file, EFI_SECTION_USER_INTERFACE, 0);
  if (!s) return {};
  std::u16string out;
  const uint8_t* p = SectionData(*s);
  // Characters are little-endian pairs: 41 00 42 00 00 00 gives "AB". The text ends at a zero
  // character or at the section's end, and an odd last byte is ignored.
  for (size_t i = 0; i + 1 < SectionDataSize(*s); i += 2) {
    char16_t c = char16_t(p[i] | (p[i + 1] << 8));
    if (!c) break;
    out += c;
  }
  return out;
}

}  // namespace emu::storage
