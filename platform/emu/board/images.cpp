// The images the board can start. A loadable file names one of these by
// its marker (MakeImageMarker): the driver in the firmware volume, the
// shell next to it, and the OS loaders on the disks.
#include "engine/core/image_entry.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/hii/hii.h"

namespace emu::board {

namespace {

// The built-in shell: says what it is and returns to its caller, as the
// real shell does when told to exit.
EFI_STATUS EFIAPI ShellEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  (void)image;
  if (st->ConOut)
    st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(u"UEFI Interactive Shell (emulated)\r\n"));
  return EFI_SUCCESS;
}

struct ImageRow {
  const char* name;         // the marker's name
  const char* description;  // for the event log
  ImageKind kind;
  EFI_IMAGE_ENTRY_POINT entry;
};

const ImageRow kImages[] = {
    {"fwsetup", "fwsetup setup engine", ImageKind::Driver, FwSetupImageEntry},
    {"shell", "UEFI Shell", ImageKind::Application, ShellEntry},
    {"windows-boot-manager", "Windows Boot Manager", ImageKind::OsLoader, nullptr},
    {"ubuntu", "ubuntu", ImageKind::OsLoader, nullptr},
    {"usb-installer", "USB installer", ImageKind::OsLoader, nullptr},
    {"dvd-installer", "DVD installer", ImageKind::OsLoader, nullptr},
};

}  // namespace

void RegisterImages(Machine& machine) {
  for (const ImageRow& row : kImages) {
    ImageDefinition def;
    def.name = row.name;
    def.description = row.description;
    def.kind = row.kind;
    def.entry = row.entry;
    // Our driver carries its own strings, as the image's resource section
    // does on a board.
    if (def.name == "fwsetup") def.hiiPackageList = hii::DriverPackageList();
    if (row.kind == ImageKind::OsLoader) {
      def.codeType = EfiLoaderCode;
      def.dataType = EfiLoaderData;
    } else if (row.kind == ImageKind::Application) {
      def.codeType = EfiLoaderCode;
      def.dataType = EfiLoaderData;
    }
    machine.images().Register(def);
  }
}

}  // namespace emu::board
