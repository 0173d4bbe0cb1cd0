// Simple File System and File protocols, and the information records a
// file handle reports (file, file system, volume label).
#pragma once

#include "uefi/system_table.h"

// Opens files on a volume and reads, writes and describes them. OpenVolume on the file system
// protocol yields the root directory's handle, and Open on any directory handle yields further
// handles of the same type, each of which its user must close. GetInfo and SetInfo pick their
// record by GUID. The information records end in variable-length names, so their buffers are sized
// at run time.
inline constexpr EFI_GUID kEfiSimpleFileSystemProtocolGuid = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION 0x00010000ULL

// The IDs are brace initialisers, usable only to initialise a GUID; the constants below give two
// of them an address to pass as InformationType.
#define EFI_FILE_INFO_ID                                                           \
  {                                                                                \
    0x09576E92, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } \
  }
#define EFI_FILE_SYSTEM_INFO_ID                                                    \
  {                                                                                \
    0x09576E93, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } \
  }
#define EFI_FILE_SYSTEM_VOLUME_LABEL_ID                                            \
  {                                                                                \
    0xDB47D7D3, 0xFE81, 0x11D3, { 0x9A, 0x35, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } \
  }

inline constexpr EFI_GUID kEfiFileInfoGuid = EFI_FILE_INFO_ID;
inline constexpr EFI_GUID kEfiFileSystemInfoGuid = EFI_FILE_SYSTEM_INFO_ID;

#define EFI_FILE_PROTOCOL_REVISION 0x00010000ULL
#define EFI_FILE_PROTOCOL_REVISION2 0x00020000ULL
#define EFI_FILE_PROTOCOL_LATEST_REVISION EFI_FILE_PROTOCOL_REVISION2

// Open modes: read, read-write, or read-write-create.
#define EFI_FILE_MODE_READ 0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE 0x0000000000000002ULL
// Valid only together with read and write, so creating a file takes 0x8000000000000003. Open's
// Attributes count only in this mode.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

// File attributes.
#define EFI_FILE_READ_ONLY 0x0000000000000001ULL
#define EFI_FILE_HIDDEN 0x0000000000000002ULL
#define EFI_FILE_SYSTEM 0x0000000000000004ULL
#define EFI_FILE_RESERVED 0x0000000000000008ULL
#define EFI_FILE_DIRECTORY 0x0000000000000010ULL
#define EFI_FILE_ARCHIVE 0x0000000000000020ULL
// All attributes but the reserved 0x8: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37.
#define EFI_FILE_VALID_ATTR 0x0000000000000037ULL

struct EFI_FILE_INFO {
  UINT64 Size;  // of this record, file name included
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];  // NUL-terminated
};
// Offset of the name, used instead of sizeof, which counts one character and tail padding and
// comes to 88. The name "a.txt" takes 6 characters with its NUL, so the record needs 80 + 12 = 92
// bytes.
#define SIZE_OF_EFI_FILE_INFO 80
static_assert(offsetof(EFI_FILE_INFO, FileName) == SIZE_OF_EFI_FILE_INFO, "file info layout");

struct EFI_FILE_SYSTEM_INFO {
  UINT64 Size;  // of this record, label included
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1];  // NUL-terminated
};
// Here too sizeof is larger, 40, because the 8-byte fields round it up. A label of "EFI" needs 36
// + 8 = 44 bytes.
#define SIZE_OF_EFI_FILE_SYSTEM_INFO 36
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeSize) == 16, "file system info layout");
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == SIZE_OF_EFI_FILE_SYSTEM_INFO, "file system info layout");

struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  CHAR16 VolumeLabel[1];  // NUL-terminated
};

// A null Event makes the Ex call block until done. Otherwise the token and Buffer must stay in
// place until Event is signalled, and Status and BufferSize are read after that.
struct EFI_FILE_IO_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  UINTN BufferSize;
  VOID* Buffer;
};
static_assert(sizeof(EFI_FILE_IO_TOKEN) == 32, "file I/O token");

struct EFI_FILE_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_FILE_OPEN)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, CHAR16* FileName,
                                          UINT64 OpenMode, UINT64 Attributes);
typedef EFI_STATUS(EFIAPI* EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL* This);
// Closes the handle even when the file cannot be deleted, which is reported as a warning status,
// so the handle must not be used again.
typedef EFI_STATUS(EFIAPI* EFI_FILE_DELETE)(EFI_FILE_PROTOCOL* This);
// BufferSize goes in as the room and comes out as the bytes read; 0 means end of file. On a
// directory each read returns one EFI_FILE_INFO, and 0 means no more entries.
typedef EFI_STATUS(EFIAPI* EFI_FILE_READ)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_WRITE)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL* This, UINT64* Position);
// Position 0xFFFFFFFFFFFFFFFF moves to the end of the file, as for appending. A directory accepts
// only 0, which restarts its listing.
typedef EFI_STATUS(EFIAPI* EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL* This, UINT64 Position);
// With too small a buffer it returns EFI_BUFFER_TOO_SMALL and stores the size needed, so callers
// can ask, allocate and ask again.
typedef EFI_STATUS(EFIAPI* EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType, UINTN* BufferSize,
                                              VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType, UINTN BufferSize,
                                              VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL* This);
typedef EFI_STATUS(EFIAPI* EFI_FILE_OPEN_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, CHAR16* FileName,
                                             UINT64 OpenMode, UINT64 Attributes, EFI_FILE_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_FILE_READ_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_FILE_WRITE_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_FILE_FLUSH_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);

// The first revision ends after Flush, at byte 88. Check that Revision is at least
// EFI_FILE_PROTOCOL_REVISION2 before touching the four Ex members; on an older driver those slots
// lie beyond its record.
struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
  // Revision 2
  EFI_FILE_OPEN_EX OpenEx;
  EFI_FILE_READ_EX ReadEx;
  EFI_FILE_WRITE_EX WriteEx;
  EFI_FILE_FLUSH_EX FlushEx;
};
static_assert(sizeof(EFI_FILE_PROTOCOL) == 120, "file protocol size");

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                                                        EFI_FILE_PROTOCOL** Root);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16, "simple file system size");
