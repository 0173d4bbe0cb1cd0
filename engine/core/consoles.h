// The consoles the engine knows: which of the watched console protocols
// have arrived and their interfaces, the Graphics Output interface the
// engine draws on, and the graphics mode the boot is to leave the screen
// in.
//
// The driver entry watches the protocols and fills the records; every
// layer of the engine reads them here.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

// The Graphics Output interface the POST screen, the logo and the
// graphical setup draw on: the one on the first Graphics Output handle
// that has a device path; null when none has. SelectGraphicsOutput looks
// it up again.
extern EFI_GRAPHICS_OUTPUT_PROTOCOL* gEngineGraphicsOutput;
void SelectGraphicsOutput();

// The consoles the engine waits for, one bit each.
inline constexpr UINT32 kConsoleGraphics = 0x01;
inline constexpr UINT32 kConsoleControl = 0x02;
inline constexpr UINT32 kConsoleTextIn = 0x04;
inline constexpr UINT32 kConsoleTextOut = 0x08;
inline constexpr UINT32 kConsolePointer = 0x10;
inline constexpr UINT32 kConsolesForPost = 0x0F;
extern UINT32 gConsolePresentMask;

// One watched console protocol.
struct ConsoleRecord {
  EFI_HANDLE Handle;  // the handle whose interface was taken last
  EFI_EVENT Event;    // its protocol-notify event
  UINT32 Bit;         // in gConsolePresentMask
  const EFI_GUID* Protocol;
  BOOLEAN NeedsDevicePath;  // handles without a device path are skipped
  VOID* Registration;
  VOID* Interface;
};
// The five records in the order graphics output, console control, text
// input, text output, GUI pointer.
inline constexpr UINTN kConsoleRecordCount = 5;
ConsoleRecord* ConsoleRecords();
// The interface the record of a bit holds (null when none arrived).
VOID* ConsoleInterface(UINT32 bit);

// TRUE when the system table has a console output (the boot-UI members
// answer EFI_NOT_READY without one).
BOOLEAN HaveConsoleOut();

// The graphics mode of the POST screen or setup, which the boot restores
// before a UEFI image starts (0 x 0: none recorded).
void RecordBootGraphicsMode(UINT32 width, UINT32 height);
void RecordedBootGraphicsMode(UINT32* width, UINT32* height);

// The current mode's resolution; EFI_NOT_READY without a graphics output.
EFI_STATUS GetScreenResolution(UINTN* width, UINTN* height);

// Sets the graphics mode with the smallest |width difference| + |height
// difference| among the modes QueryMode reports (the later mode wins a
// tie; a mode that is already set is not set again). In: the size wanted;
// out: the size chosen. EFI_NOT_READY without a graphics output,
// EFI_NOT_FOUND when no mode answers.
EFI_STATUS SetNearestGopMode(UINTN* width, UINTN* height);

// A zeroed pool buffer of width x height pixels (overflow-checked); null
// when it cannot be had.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* AllocateBltPixels(UINTN width, UINTN height);
// The same, not zeroed: for a Blt from the screen that fills it whole (a
// screen-sized capture should not be written twice).
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* AllocateBltCapture(UINTN width, UINTN height);

}  // namespace engine
