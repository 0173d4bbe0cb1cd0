/*
 * Finds a file by GUID or a section by type inside a firmware image and returns pointers into the
 * image or into buffers expanded from it. FindFfsFileInVolumes scans for volumes and FindInVolume
 * steps through their files, while FindSectionInFile steps through sections and opens the
 * encapsulated ones, which leads back into itself. These searches share one ImageWalk, which
 * counts nesting and expanded bytes and owns the expanded buffers, so found pointers must not be
 * used after ReleaseWalk. EFI_NOT_FOUND lets a search go on to the next item; other errors are
 * kept or returned at once.
 */
#include "update/flash/image_walk.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "uefi/pi/ffs.h"
#include "uefi/pi/firmware_volume.h"
#include "uefi/pi/guided_section_extraction.h"
#include "uefi/protocols/decompress.h"
#include "uefi/system_table.h"
#include "update/flash/lzma_decoder.h"

namespace update {

namespace {

// The alignment must be a power of two, because the mask clears low bits: 29 with 8 gives 36 & ~7
// = 32, and 32 stays 32.
UINTN AlignUp(UINTN v, UINTN a) { return (v + a - 1) & ~(a - 1); }

// Enters one level of encapsulation; false when the walk is as deep as it
// may go.
struct Nest {
  // With a limit of 8, a walk at depth 7 may still enter and one at depth 8 may not. The object
  // cannot stop the caller by itself, so ok has to be tested after construction.
  explicit Nest(ImageWalk* w) : walk(w), ok(w->depth < kWalkMaxDepth) {
    if (ok) ++walk->depth;
  }
  ~Nest() {
    // A refused entry never raised the depth, so it must not lower it either.
    if (ok) --walk->depth;
  }
  ImageWalk* walk;
  bool ok;
};

// Takes a buffer of `size` expanded bytes into the walk's budget and
// list; false (the buffer freed) when either is full.
bool Keep(ImageWalk* walk, VOID* buffer, UINTN size) {
  // The sum in expanded never passes the maximum, so this subtraction cannot wrap, whereas adding
  // size to expanded could. With 60 MiB taken, a buffer of 4 MiB still fits and one byte more does
  // not.
  if (walk->bufferCount == kWalkMaxBuffers || size > kWalkMaxExpanded - walk->expanded) {
    fw::PoolFree(buffer);
    return false;
  }
  // From here the walk owns the buffer. Its bytes stay charged after the nesting level is left, so
  // sibling sections draw on the same budget.
  walk->buffers[walk->bufferCount++] = buffer;
  walk->expanded += size;
  return true;
}

// The volume at data (size bytes to the image's end), checked: its first
// file's offset and its length. False when it is no volume or one whose
// header does not fit.
bool CheckVolume(const UINT8* data, UINTN size, UINTN* firstFile, UINTN* length) {
  // The fixed offsets read below lie inside the minimum header, so this test has to come first.
  if (size < EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH) return false;
  if (fw::LoadUnaligned<UINT32>(data + 40) != EFI_FVH_SIGNATURE) return false;
  UINT64 fvLength = fw::LoadUnaligned<UINT64>(data + 32);
  UINTN headerLength = fw::LoadUnaligned<UINT16>(data + 48);
  UINTN extOffset = fw::LoadUnaligned<UINT16>(data + 52);
  // A volume longer than the data left is refused, which lets FindInVolume check file sizes
  // against the volume's length alone.
  if (fvLength > size || headerLength < EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH || headerLength > fvLength) return false;
  UINTN first = headerLength;
  if (extOffset != 0) {
    // Comparing offsets with what is left of the volume, instead of adding to them, keeps large
    // header values from wrapping past the check.
    if (extOffset < headerLength || extOffset > fvLength - sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)) return false;
    UINT32 extSize = fw::LoadUnaligned<UINT32>(data + extOffset + 16);
    if (extSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || extSize > fvLength - extOffset) return false;
    // Files start at the next multiple of 8 from the volume's start: an extended header at 96 of
    // 20 bytes ends at 116, so the first file is at 120. Rounding may pass the volume's end, which
    // FindInVolume's loop test catches.
    first = AlignUp(extOffset + extSize, 8);
  }
  *firstFile = first;
  *length = UINTN(fvLength);
  return true;
}

// Declared ahead because the two functions call each other: a file may hold a volume whose files
// hold further volumes.
EFI_STATUS FindInVolume(ImageWalk* walk, const UINT8* fv, UINTN first, UINTN length, const EFI_GUID& name,
                        const UINT8** file, UINTN* fileSize);

// A nested volume's file (type 0x0B): the volume in its section of type
// 0x17, searched for the name.
EFI_STATUS FindInVolumeFile(ImageWalk* walk, const UINT8* body, UINTN bodySize, const EFI_GUID& name,
                            const UINT8** file, UINTN* fileSize) {
  // The level is held until this function returns, so it covers both the section search and the
  // search of the inner volume.
  Nest nest(walk);
  if (!nest.ok) return EFI_VOLUME_CORRUPTED;
  const UINT8* section = nullptr;
  UINTN sectionSize = 0;
  EFI_STATUS status =
      FindSectionInFile(walk, body, bodySize, nullptr, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, &section, &sectionSize);
  if (EFI_ERROR(status)) return status;
  UINTN header = SectionHeaderSize(section);
  // The section search accepts no section shorter than its header, so the subtraction cannot wrap.
  // The section may lie in an expanded buffer, which stays valid because the walk holds it.
  return FindFfsFileInVolumes(walk, section + header, sectionSize - header, name, file, fileSize);
}

EFI_STATUS FindInVolume(ImageWalk* walk, const UINT8* fv, UINTN first, UINTN length, const EFI_GUID& name,
                        const UINT8** file, UINTN* fileSize) {
  UINTN offset = first;
  EFI_STATUS result = EFI_NOT_FOUND;
  // The first test guards the subtraction in the second: rounding a file's size up to 8 can carry
  // offset past the end of the volume.
  while (offset < length && length - offset >= sizeof(EFI_FFS_FILE_HEADER)) {
    const UINT8* f = fv + offset;
    if (f[23] == 0xFF) break;  // the free space
    UINT8 attributes = f[19];
    UINTN headerSize = sizeof(EFI_FFS_FILE_HEADER);
    UINT64 size = Ffs24BitSize(f + 20);
    if (attributes & FFS_ATTRIB_LARGE_FILE) {
      headerSize = sizeof(EFI_FFS_FILE_HEADER2);
      // The 64-bit size lies beyond the short header, so the longer header must fit before it is
      // read.
      if (length - offset < headerSize) break;
      size = fw::LoadUnaligned<UINT64>(f + 24);
    }
    if (size < headerSize || size > length - offset) break;  // a file must move the walk on, inside its volume
    EFI_GUID fileName = fw::LoadUnaligned<EFI_GUID>(f);
    // The name is compared before the type, so a file that holds a nested volume can itself be the
    // result and is then not opened.
    if (fileName == name) {
      *file = f;
      *fileSize = UINTN(size);
      return EFI_SUCCESS;
    }
    if (f[18] == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      EFI_STATUS status = FindInVolumeFile(walk, f + headerSize, UINTN(size) - headerSize, name, file, fileSize);
      if (!EFI_ERROR(status)) return status;
      // Damage in one nested volume does not stop the search, since a later file may still match.
      // The error is remembered and returned only if nothing does, so the caller can tell it from
      // a plain absence.
      if (status != EFI_NOT_FOUND) result = status;
    }
    // File sizes leave out the padding between files: a file of 29 bytes moves the walk on by 32.
    offset += AlignUp(UINTN(size), 8);
  }
  return result;
}

// The GUID-defined section's stream, through the extraction protocol its
// GUID names.
EFI_STATUS ExtractGuidDefined(ImageWalk* walk, const UINT8* section, UINTN size, UINT8 type, const UINT8** found,
                              UINTN* foundSize) {
  UINTN header = SectionHeaderSize(section);
  if (size < header + sizeof(EFI_GUID) + 4) return EFI_VOLUME_CORRUPTED;
  EFI_GUID guid = fw::LoadUnaligned<EFI_GUID>(section + header);
  // The Decompress protocol is installed under a GUID of its own too: a
  // section naming it would have its GetInfo called as ExtractSection.
  if (guid == kEfiDecompressProtocolGuid) return EFI_NOT_FOUND;
  if (!fw::gBootServices) return EFI_NOT_FOUND;
  // Success with a null interface counts as not found. FindSectionInFile skips a section on
  // EFI_NOT_FOUND, so a section that has no installed extractor does not end the search.
  VOID* iface = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateProtocol(&guid, nullptr, &iface);
  if (EFI_ERROR(status) || !iface) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  auto* extraction = static_cast<EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL*>(iface);
  VOID* out = nullptr;
  UINTN outSize = 0;
  UINT32 authStatus = 0;
  status = extraction->ExtractSection(extraction, section, &out, &outSize, &authStatus);
  if (EFI_ERROR(status)) {
    // A failed extraction may still have set a buffer, and the walk does not own it yet.
    if (out) fw::PoolFree(out);
    return status;
  }
  if (!out) return EFI_VOLUME_CORRUPTED;
  // Keep frees the buffer when it refuses it, so there is nothing to free here. Taking it before
  // the depth test means that ReleaseWalk frees it even if the nesting is refused.
  if (!Keep(walk, out, outSize)) return EFI_VOLUME_CORRUPTED;
  Nest nest(walk);
  if (!nest.ok) return EFI_VOLUME_CORRUPTED;
  return FindSectionInFile(walk, static_cast<const UINT8*>(out), outSize, nullptr, type, found, foundSize);
}

// The common end of both decompression paths. It takes over the expanded buffer whatever the
// outcome, so callers must not free it afterwards.
EFI_STATUS Expand(ImageWalk* walk, const UINT8* stream, UINTN streamSize, UINTN expandedSize, UINT8 type,
                  const UINT8** found, UINTN* foundSize, VOID* expanded) {
  if (!Keep(walk, expanded, expandedSize)) return EFI_VOLUME_CORRUPTED;
  Nest nest(walk);
  if (!nest.ok) return EFI_VOLUME_CORRUPTED;
  return FindSectionInFile(walk, static_cast<const UINT8*>(expanded), expandedSize, nullptr, type, found, foundSize);
}

}  // namespace

// Every pointer found in an expanded buffer becomes invalid here. With the counters back at zero
// the same walk can be used again, and a second call does nothing.
void ReleaseWalk(ImageWalk* walk) {
  for (UINTN i = 0; i < walk->bufferCount; ++i) fw::PoolFreeAndNull(walk->buffers[i]);
  walk->bufferCount = 0;
  walk->expanded = 0;
}

// All ones in the 24-bit size field say that a 32-bit size follows in the longer header. The
// caller must know that the first four bytes are readable.
UINTN SectionHeaderSize(const UINT8* section) {
  return Ffs24BitSize(section) == MAX_SECTION_SIZE ? sizeof(EFI_COMMON_SECTION_HEADER2)
                                                   : sizeof(EFI_COMMON_SECTION_HEADER);
}

EFI_STATUS FindFfsFileInVolumes(ImageWalk* walk, const UINT8* data, UINTN size, const EFI_GUID& name,
                                const UINT8** file, UINTN* fileSize) {
  EFI_STATUS result = EFI_NOT_FOUND;
  UINTN offset = 0;
  while (offset < size) {
    UINTN first = 0, length = 0;
    if (!CheckVolume(data + offset, size - offset, &first, &length)) {
      // Where no volume is recognised, only one step is skipped, so a damaged header does not hide
      // the volumes behind it.
      offset += kVolumeSearchStep;
      continue;
    }
    EFI_STATUS status = FindInVolume(walk, data + offset, first, length, name, file, fileSize);
    if (!EFI_ERROR(status)) return status;
    // As in FindInVolume, an error is kept while the volumes that follow are still searched.
    if (status != EFI_NOT_FOUND) result = status;
    // The data after this volume; a volume shorter than a step still moves
    // the search on by one.
    offset += length < kVolumeSearchStep ? kVolumeSearchStep : AlignUp(length, 8);
  }
  return result;
}

EFI_STATUS FindSectionInFile(ImageWalk* walk, const UINT8* data, UINTN size, const EFI_GUID* name, UINT8 type,
                             const UINT8** section, UINTN* sectionSize) {
  const UINT8* stream = data;
  UINTN streamSize = size;
  if (name) {
    const UINT8* file = nullptr;
    UINTN fileSize = 0;
    EFI_STATUS status = FindFfsFileInVolumes(walk, data, size, *name, &file, &fileSize);
    if (EFI_ERROR(status)) return status;
    // Raw and pad files do not hold a run of sections, so their bytes must not be read as section
    // headers.
    if (file[18] == EFI_FV_FILETYPE_RAW || file[18] == EFI_FV_FILETYPE_FFS_PAD) return EFI_NOT_FOUND;
    UINTN header = (file[19] & FFS_ATTRIB_LARGE_FILE) ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
    stream = file + header;
    // FindInVolume matched the file only after checking its size against this same header size, so
    // the subtraction cannot wrap.
    streamSize = fileSize - header;
  }
  EFI_STATUS result = EFI_NOT_FOUND;
  UINTN offset = 0;
  // The step test at the end of the loop keeps offset at or below streamSize, which this
  // subtraction relies on.
  while (streamSize - offset >= sizeof(EFI_COMMON_SECTION_HEADER)) {
    const UINT8* s = stream + offset;
    // Erased padding would otherwise read as a section with an extended size.
    if (fw::LoadUnaligned<UINT32>(s) == 0xFFFFFFFFu) break;
    UINTN header = sizeof(EFI_COMMON_SECTION_HEADER);
    UINTN length = Ffs24BitSize(s);
    if (length == MAX_SECTION_SIZE) {
      header = sizeof(EFI_COMMON_SECTION_HEADER2);
      if (streamSize - offset < header) break;
      length = fw::LoadUnaligned<UINT32>(s + 4);
    }
    if (length < header || length > streamSize - offset) break;  // a section must move on, inside its stream
    UINT8 sectionType = s[3];
    // The type is compared before anything is opened, so asking for a compression or GUID-defined
    // section returns it unexpanded.
    if (sectionType == type) {
      *section = s;
      *sectionSize = length;
      return EFI_SUCCESS;
    }
    EFI_STATUS status = EFI_NOT_FOUND;
    if (sectionType == EFI_SECTION_GUID_DEFINED) {
      status = ExtractGuidDefined(walk, s, length, type, section, sectionSize);
    } else if (sectionType == EFI_SECTION_COMPRESSION) {
      status = DecompressSection(walk, s, length, type, section, sectionSize);
    }
    if (!EFI_ERROR(status)) return status;
    // Unlike the file searches, an error from an encapsulation ends this one at once, even if
    // later sections might match.
    if (status != EFI_NOT_FOUND) return status;
    // Sections start at multiples of 4 within their stream. A last section of 30 bytes in a stream
    // of 30 would step by 32, past the end, so the loop stops there.
    UINTN step = AlignUp(length, 4);
    if (step > streamSize - offset) break;
    offset += step;
  }
  return result;
}

EFI_STATUS DecompressSection(ImageWalk* walk, const UINT8* section, UINTN size, UINT8 type, const UINT8** found,
                             UINTN* foundSize) {
  UINTN header = SectionHeaderSize(section);
  UINTN fixed = header + 5;  // UncompressedLength, CompressionType
  if (size < fixed) return EFI_VOLUME_CORRUPTED;
  UINT8 compression = section[header + 4];
  const UINT8* stream = section + fixed;
  UINTN streamSize = size - fixed;
  // The content is searched where it lies, so this case allocates nothing and costs a nesting
  // level but no budget.
  if (compression == EFI_NOT_COMPRESSED) {
    Nest nest(walk);
    if (!nest.ok) return EFI_VOLUME_CORRUPTED;
    return FindSectionInFile(walk, stream, streamSize, nullptr, type, found, foundSize);
  }
  // The Decompress protocol takes its source size as 32 bits, so a longer stream would be cut by
  // the cast.
  if (streamSize > 0xFFFFFFFFu) return EFI_VOLUME_CORRUPTED;
  UINTN budget = kWalkMaxExpanded - walk->expanded;
  if (compression == EFI_STANDARD_COMPRESSION) {
    if (!fw::gBootServices) return EFI_NOT_FOUND;
    VOID* iface = nullptr;
    EFI_STATUS status = fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiDecompressProtocolGuid), nullptr, &iface);
    if (EFI_ERROR(status) || !iface) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
    auto* decompress = static_cast<EFI_DECOMPRESS_PROTOCOL*>(iface);
    UINT32 destinationSize = 0, scratchSize = 0;
    VOID* source = const_cast<UINT8*>(stream);
    status = decompress->GetInfo(decompress, source, UINT32(streamSize), &destinationSize, &scratchSize);
    if (EFI_ERROR(status)) return status;
    // The output must fit what is left of the budget before it is allocated. The scratch is only
    // held against the whole maximum, because it is freed on return and never charged to the walk.
    if (destinationSize == 0 || destinationSize > budget || scratchSize > kWalkMaxExpanded) return EFI_VOLUME_CORRUPTED;
    fw::PoolPtr<UINT8> scratch(static_cast<UINT8*>(fw::PoolAlloc(scratchSize ? scratchSize : 1)));
    // A plain pointer, because the buffer passes to the walk on success; until then each failing
    // path has to free it.
    VOID* destination = fw::PoolAlloc(destinationSize);
    if (!scratch || !destination) {
      fw::PoolFree(destination);
      return EFI_OUT_OF_RESOURCES;
    }
    status = decompress->Decompress(decompress, source, UINT32(streamSize), destination, destinationSize, scratch.Get(),
                                    scratchSize);
    if (EFI_ERROR(status)) {
      fw::PoolFree(destination);
      return status;
    }
    return Expand(walk, stream, streamSize, destinationSize, type, found, foundSize, destination);
  }
  // Anything else is LZMA: five property bytes and the 8-byte decoded size
  // first. A size the stream does not know (all ones), of 4 GiB or more,
  // or beyond the walk's budget is refused before anything is allocated.
  if (streamSize < 14) return EFI_INVALID_PARAMETER;
  // The size follows the five property bytes and may be unaligned. LzmaDecompress reads it again
  // and insists that it equals the destination size passed in.
  UINT64 decoded = fw::LoadUnaligned<UINT64>(stream + 5);
  if (decoded == ~UINT64(0) || decoded >= (UINT64(1) << 32) || decoded == 0 || decoded > budget)
    return EFI_VOLUME_CORRUPTED;
  fw::PoolPtr<UINT8> scratch(static_cast<UINT8*>(fw::PoolAlloc(kLzmaScratchSize)));
  VOID* destination = fw::PoolAlloc(UINTN(decoded));
  if (!scratch || !destination) {
    fw::PoolFree(destination);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = LzmaDecompress(stream, streamSize, static_cast<UINT8*>(destination), UINTN(decoded),
                                     scratch.Get(), kLzmaScratchSize);
  if (EFI_ERROR(status)) {
    fw::PoolFree(destination);
    return status;
  }
  return Expand(walk, stream, streamSize, UINTN(decoded), type, found, foundSize, destination);
}

}  // namespace update
