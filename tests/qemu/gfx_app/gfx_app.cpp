// The 2D kit's check in OVMF: an EFI application of its own (never part of
// fwsetup.efi or fwsetup.fv) that draws, through the kit, a panel, a line
// of TrueType text in the built-in font and the PNG "check.png" from its
// own volume (the file port), shows it with the Graphics Output protocol,
// says so on the console and powers the machine off.
// tests/qemu/gfx_check.py runs it and checks the screendump.
#include "base/guid.h"
#include "base/services.h"
#include "gfx/canvas/canvas.h"
#include "gfx/codec/image_decoder.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace {

void Say(const CHAR16* text) {
  if (fw::gSystemTable && fw::gSystemTable->ConOut)
    fw::gSystemTable->ConOut->OutputString(fw::gSystemTable->ConOut, const_cast<CHAR16*>(text));
}

// Picks 1024 x 768 when the display has it.
void ChooseMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    UINTN size = 0;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &size, &info)) || !info) continue;
    bool wanted = info->HorizontalResolution == 1024 && info->VerticalResolution == 768;
    fw::gBootServices->FreePool(info);
    if (wanted) {
      gop->SetMode(gop, mode);
      return;
    }
  }
}

bool Draw(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  int32_t w = static_cast<int32_t>(gop->Mode->Info->HorizontalResolution);
  int32_t h = static_cast<int32_t>(gop->Mode->Info->VerticalResolution);
  gfx::Bitmap screen;
  if (!screen.SetConfig(gfx::Bitmap::Config::kARGB8888, w, h) || !screen.AllocPixels()) return false;
  gfx::Canvas canvas(screen);
  gfx::Paint p;
  p.SetAntiAlias(true);
  p.SetColor(0xFF102040);
  canvas.DrawPaint(p);
  p.SetColor(0xFFE8E8F0);
  canvas.DrawRoundRect({40, 40, 984, 200}, 16, 16, p);

  gfx::Paint text;
  text.SetAntiAlias(true);
  text.SetColor(0xFF000000);
  text.SetTextSize(48);
  const char line[] = "TrueType in OVMF: fwsetup";
  canvas.DrawText(line, sizeof line - 1, 72, 140, text);

  gfx::FileStream* file = new gfx::FileStream("file://check.png");
  if (!file) return false;
  gfx::Bitmap picture;
  bool decoded = file->IsOpen() && gfx::DecodeImage(file, &picture);
  file->Release();
  if (!decoded) {
    Say(u"gfxcheck: check.png was not decoded\r\n");
    return false;
  }
  // The picture scaled to 320 x 240 below the panel.
  canvas.DrawBitmapRect(picture, nullptr, {40, 260, 360, 500});
  EFI_STATUS s = gop->Blt(gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(screen.Pixels()), EfiBltBufferToVideo,
                          0, 0, 0, 0, static_cast<UINTN>(w), static_cast<UINTN>(h), 0);
  return !EFI_ERROR(s);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI GfxCheckEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  fw::BaseInitialize(imageHandle, systemTable);
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr,
                                                  reinterpret_cast<VOID**>(&gop))) ||
      !gop) {
    Say(u"gfxcheck: no graphics output\r\n");
    return EFI_UNSUPPORTED;
  }
  ChooseMode(gop);
  if (!Draw(gop)) {
    Say(u"gfxcheck: drawing failed\r\n");
    return EFI_ABORTED;
  }
  Say(u"gfxcheck: drawn\r\n");
  // Held for the screendump, then off.
  fw::gBootServices->Stall(60 * 1000 * 1000);
  fw::gRuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
