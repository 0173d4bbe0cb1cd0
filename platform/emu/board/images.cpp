// The images the board can start. A loadable file names one of these by
// its marker (MakeImageMarker): the driver in the firmware volume, the
// shell next to it, and the OS loaders on the disks.
#include <cstdio>
#include <string>

#include "base/guid.h"
#include "gui/setup/entry/image_entry.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/hii/hii.h"
#include "uefi/protocols/shell.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace {

// The built-in shell: publishes the shell protocol on its image handle
// while it runs (as the real shell does, so that the firmware sees a shell
// start), says what it is and returns to its caller, as the real shell
// does when told to exit.
EFI_STATUS EFIAPI ShellEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  static const UINT64 shellInterface = 0;
  VOID* iface = const_cast<UINT64*>(&shellInterface);
  st->BootServices->InstallProtocolInterface(&image, fw::GuidPtr(kEfiShellProtocolGuid), EFI_NATIVE_INTERFACE, iface);
  if (st->ConOut) st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(u"UEFI Interactive Shell (emulated)\r\n"));
  st->BootServices->UninstallProtocolInterface(image, fw::GuidPtr(kEfiShellProtocolGuid), iface);
  return EFI_SUCCESS;
}

// An operating system's loader: records which boot option started it (the
// BootCurrent the boot manager set, "none" without one) and the size of
// the load options it was given, then takes the machine over, which ends
// the boot.
EFI_STATUS EFIAPI OsLoaderEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
  Machine& m = Machine::Current();
  const LoadedImage* li = m.images().Find(image);
  const char* description = li && li->definition ? li->definition->description.c_str() : "OS loader";
  {
    // Ending the boot unwinds this frame: nothing that owns memory may
    // live in it then.
    std::string option = "none";
    const Variable* current = m.nvram().Find(u"BootCurrent", kEfiGlobalVariableGuid);
    if (current && current->data.size() == 2) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04X", unsigned(current->data[0] | (current->data[1] << 8)));
      option = buf;
    }
    UINT32 options = li ? li->protocol.LoadOptionsSize : 0;
    m.log().Write("os-loader " + Quote(description) + " boot-current " + option + " load-options " +
                  std::to_string(options));
  }
  m.EndBoot(EndReason::OsBooted, description);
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
    {"windows-boot-manager", "Windows Boot Manager", ImageKind::OsLoader, OsLoaderEntry},
    {"ubuntu", "ubuntu", ImageKind::OsLoader, OsLoaderEntry},
    {"usb-installer", "USB installer", ImageKind::OsLoader, OsLoaderEntry},
    {"dvd-installer", "DVD installer", ImageKind::OsLoader, OsLoaderEntry},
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
      // The loaders run as applications of their own that end the boot
      // themselves, after recording what started them.
      def.kind = ImageKind::Application;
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
