/*
 * Copies the graphics screen to memory ahead of a text prompt, then later either draws it back or
 * drops it. The PromptScreen carries the pixels and the protocols between the two calls, so
 * nothing is kept in globals here. Each non-null result of BeginTextPrompt goes to exactly one of
 * EndTextPrompt and KeepTextPrompt, because both free it.
 */
#include "engine/core/prompt_screen.h"

#include "base/pool.h"
#include "base/services.h"
#include "engine/core/consoles.h"
#include "engine/core/util_services.h"
#include "uefi/board/console_control.h"

namespace engine {

struct PromptScreen {
  EFI_CONSOLE_CONTROL_PROTOCOL* control;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics;
  UINTN width, height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels;  // null: nothing to put back
};

namespace {

EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl() {
  auto* control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(ConsoleInterface(kConsoleControl));
  if (!control) LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control);
  return control;
}

}  // namespace

PromptScreen* BeginTextPrompt() {
  EFI_CONSOLE_CONTROL_PROTOCOL* control = ConsoleControl();
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
  if (!control || EFI_ERROR(control->GetMode(control, &mode, nullptr, nullptr)) ||
      mode != EfiConsoleControlScreenGraphics)
    return nullptr;
  auto* saved = static_cast<PromptScreen*>(fw::PoolAllocZero(sizeof(PromptScreen)));
  if (saved) {
    saved->control = control;
    SelectGraphicsOutput();
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
    UINTN w = 0, h = 0;
    if (gop && !EFI_ERROR(GetScreenResolution(&w, &h)) && w && h) {
      saved->pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(fw::PoolAlloc(w * h * sizeof(*saved->pixels)));
      // The copy is optional: when the capture fails the buffer is dropped at once, and null
      // pixels make EndTextPrompt restore the mode only.
      if (saved->pixels && EFI_ERROR(gop->Blt(gop, saved->pixels, EfiBltVideoToBltBuffer, 0, 0, 0, 0, w, h, 0))) {
        fw::PoolFree(saved->pixels);
        saved->pixels = nullptr;
      }
      saved->graphics = gop;
      saved->width = w;
      saved->height = h;
    }
  }
  // The switch waits until the pixels are read, since changing mode may replace what is on screen.
  control->SetMode(control, EfiConsoleControlScreenText);
  return saved;
}

void EndTextPrompt(PromptScreen* saved) {
  if (!saved) return;
  // Graphics mode comes back first, so that the picture is drawn onto the screen that will show
  // it.
  saved->control->SetMode(saved->control, EfiConsoleControlScreenGraphics);
  if (saved->pixels && saved->graphics)
    saved->graphics->Blt(saved->graphics, saved->pixels, EfiBltBufferToVideo, 0, 0, 0, 0, saved->width, saved->height,
                         0);
  fw::PoolFree(saved->pixels);
  fw::PoolFree(saved);
}

void KeepTextPrompt(PromptScreen* saved) {
  if (!saved) return;
  fw::PoolFree(saved->pixels);
  fw::PoolFree(saved);
}

}  // namespace engine
