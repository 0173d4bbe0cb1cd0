// tarndownload: the image's GET over the connection tarnhttp prepared, the
// unpacking of the archive's first entry, and the copy to a USB drive.
#include "update/net/download.h"

#include "base/pool.h"
#include "update/net/http_client.h"
#include "update/net/members.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/usb_copy.h"
#include "update/net/zip_entry.h"

namespace net {

namespace {

// Null until SelectDownloadDrive sets it, and CopyFileToUSB refuses to run while it is null. The
// choice stays in force across downloads.
EFI_HANDLE gDownloadDrive;

// A printable copy of an entry name: other bytes become '_'.
void CopyName(const UINT8* name, UINTN length, CHAR8* ascii, CHAR16* wide, UINTN capacity) {
  // One place is kept for the terminator, so a longer name is cut; capacity must be at least 1, or
  // the subtraction wraps.
  if (length > capacity - 1) length = capacity - 1;
  for (UINTN i = 0; i < length; ++i) {
    const CHAR8 c = (name[i] >= 0x20 && name[i] < 0x7F) ? CHAR8(name[i]) : '_';
    ascii[i] = c;
    wide[i] = CHAR16(c);
  }
  ascii[length] = 0;
  wide[length] = 0;
}

}  // namespace

void SelectDownloadDrive(EFI_HANDLE drive) { gDownloadDrive = drive; }

// Unpacks the archive held in zipRom into a new Rom. The old image goes before the header is read,
// so a failure leaves Rom null and RomSize 0, while zipRom stays available to CopyFileToUSB.
// outFileName and backupName change only on success.
EFI_STATUS UnzipRom(HTTPptr* Instance, CHAR16* backupName) {
  NetLog("Unzip ROM \n");
  if (!Instance || !backupName) return EFI_INVALID_PARAMETER;
  fw::PoolFreeAndNull(Instance->Rom);
  Instance->RomSize = 0;
  ZipEntry entry;
  EFI_STATUS status = ReadZipEntry(static_cast<const UINT8*>(Instance->zipRom), Instance->zipRomSize, &entry);
  if (EFI_ERROR(status)) {
    NetLog("Zip header refused: %r\n", status);
    return status;
  }
  constexpr UINTN kNameRoom = sizeof Instance->outFileName / sizeof Instance->outFileName[0];
  CHAR8 name[kNameRoom];
  CHAR16 wideName[kNameRoom];
  CopyName(entry.name, entry.nameLength, name, wideName, kNameRoom);
  NetLog(" read Zip File C8outFileName = %a\n", name);
  NetLog("puff \n");
  UINT8* data = nullptr;
  ZipUnpack found;
  status = UnpackZipEntry(entry, &data, &found);
  NetLog("puff2 \n");
  NetLog("puff = %d, %d of %d bytes\n", found.inflate, found.produced, entry.uncompressedSize);
  if (status == EFI_CRC_ERROR) NetLog("Check CRC32 error: %x != %x\n", entry.crc32, found.crc32);
  if (EFI_ERROR(status)) return status;
  NetLog("Check CRC32 ok!!\n");
  NetLog("Unzip ROM2 \n");
  // Instance owns the buffer from here on; the next UnzipRom or DownloadFile on it frees the
  // image.
  Instance->Rom = data;
  Instance->RomSize = entry.uncompressedSize;
  NetLog("Unzip outputBufferSize = %x, HTTPptr->RomSize = %d\n", entry.uncompressedSize, Instance->RomSize);
  for (UINTN i = 0; i < kNameRoom; ++i) Instance->outFileName[i] = wideName[i];
  NetLog("HTTPptr->outFileName = %s, outFileName = %s\n", Instance->outFileName, wideName);
  // The entry's name from the server, made a plain name of a drive's root
  // (ReadZipEntry saw that it ends in a file name).
  MakeUsbFileName(reinterpret_cast<const CHAR8*>(entry.name), entry.nameLength, backupName);
  NetLog("gStg2BackupFileNames1[0].FileName = %s, outFileName = %s\n", backupName, wideName);
  return EFI_SUCCESS;
}

// Saves the unpacked image or the raw archive from the buffers Instance holds, so a download must
// have filled them first. backupName gives the file name only for the unpacked image, but on
// success it receives the written name in both cases and needs room for kUsbFileNameSize
// characters.
EFI_STATUS CopyFileToUSB(HTTPptr* Instance, BOOLEAN Unzipped, CHAR16* backupName) {
  NetLog("CopyFileToUSB\n");
  if (!Instance || !backupName) return EFI_INVALID_PARAMETER;
  NetLog("gStg2BackupFileNames1[0].FileName = %s\n", backupName);
  if (!gDownloadDrive) {
    NetLog("CopyFileToUSB: no drive picked\n");
    return EFI_NOT_READY;
  }
  // The archive itself is saved as what it is, not under its entry's name.
  static const CHAR16 kArchiveName[] = u"Download.zip";
  const CHAR16* name = Unzipped ? backupName : kArchiveName;
  // A leading backslash is dropped, so \A.ROM is passed on as A.ROM.
  if (name[0] == '\\') ++name;
  const VOID* data = Unzipped ? Instance->Rom : Instance->zipRom;
  const UINTN size = Unzipped ? Instance->RomSize : Instance->zipRomSize;
  if (!data) return EFI_NOT_READY;
  CHAR16 written[kUsbFileNameSize];
  EFI_STATUS status = CopyToUsbDrive(gDownloadDrive, name, data, size, UsbCopyMode::NewName, written);
  NetLog("CopyFileToUSB: %s, %d bytes = %r\n", EFI_ERROR(status) ? name : written, size, status);
  if (!EFI_ERROR(status))
    for (UINTN i = 0; i < kUsbFileNameSize; ++i) backupName[i] = written[i];
  return status;
}

// Runs the GET, then the optional unpacking, then the optional copy to USB. A DNS lookup must have
// filled ServerIP beforehand, as the exchange is given that address. The pointer handed out in
// *Rom still belongs to the HTTPptr: the caller must not free it, and it is dead once the next
// download starts.
EFI_STATUS EFIAPI DownloadFile(TarnDownloadProtocol* This, CHAR8* DomainName, CHAR8* Path, BOOLEAN Unzip,
                               BOOLEAN CopyToUsb, VOID** Rom, UINTN* RomSize) {
  NetLog("Download_File\n");
  if (!This || !Path) return EFI_INVALID_PARAMETER;
  HTTPptr* http = This->Instance;
  if (!http || !DomainName || (Unzip && (!Rom || !RomSize))) return EFI_INVALID_PARAMETER;
  CHAR8 url[kRequestUrlSize];
  EFI_STATUS status = MakeRequestUrl(DomainName, Path, url);
  if (EFI_ERROR(status)) return status;
  NetLog("RqeustUrl: %a\n", url);
  CHAR8 hostIp[16];
  FormatIpv4(ServerIP, hostIp);
  NetLog("HostIp = %a\n", hostIp);

  // The previous download's body and image go.
  fw::PoolFreeAndNull(http->zipRom);
  // Sizes are cleared together with their buffers, so a request that fails below leaves no stale
  // length beside a null pointer.
  http->zipRomSize = 0;
  fw::PoolFreeAndNull(http->Rom);
  http->RomSize = 0;
  VOID* body = nullptr;
  UINTN size = 0;
  status = HttpGetExchange(url, hostIp, DomainName, &body, &size, Unzip);
  NetLog("HttpsGet end, Status = %r\n", status);
  NetLog("HTTPptr->zipRomSize = %d\n", size);
  if (EFI_ERROR(status)) {
    // The HTTPptr has not taken the body over yet, so nothing else would release it.
    fw::PoolFree(body);
    return status;
  }
  http->zipRom = body;
  http->zipRomSize = size;

  CHAR16* backupName = This->gStg2BackupFileNames1[0].FileName;
  // The results are stored even when unpacking fails, and the caller then gets null and 0. Without
  // Unzip, *Rom and *RomSize are not touched.
  if (Unzip) {
    status = UnzipRom(http, backupName);
    NetLog("gStg2BackupFileNames1[0].FileName = %s\n", backupName);
    *Rom = http->Rom;
    *RomSize = http->RomSize;
    NetLog("*Rom = %x\n", *Rom);
    NetLog("*RomSize = %d\n", *RomSize);
    if (EFI_ERROR(status)) {
      NetLog("File Unzip fail, Status = %r\n", status);
      return status;
    }
  }
  // The copy's status is only logged: the return value speaks for the download and the unpacking,
  // not for the file on the drive.
  if (CopyToUsb) CopyFileToUSB(http, Unzip, backupName);
  return status;
}

}  // namespace net
