/*
 * Runs a step-counted progress bar: one call sets its place and step size, and each later call
 * adds a step and paints the bar with graphics fills. Both entry points go to the UI override's
 * own member when connecting succeeds and that member exists; otherwise they work on the state
 * record from the engine tables. Setting up leaves the bar active but hidden, and
 * ShowProgressBarWithLogo makes it visible.
 */
#include "engine/post/progress_bar.h"

#include "base/utility.h"
#include "engine/core/consoles.h"
#include "engine/post/ui_override.h"

namespace engine {

namespace {

// The progress bar's three pixels live here, so setting a bar up again
// allocates nothing.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gBarBackground = {0, 0, 0, 0};
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gBarBorder = {0xC0, 0xC0, 0xC0, 0};
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gBarFill = {0xC0, 0xC0, 0xC0, 0};

}  // namespace

EFI_STATUS EFIAPI InitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps) {
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->InitProgressBar)
    return ConnectedUiOverride()->InitProgressBar(x, y, width, height, steps);
  if (steps == 0) return EFI_INVALID_PARAMETER;
  ProgressBarState* bar = EngineProgressBar();
  if (!bar) return EFI_NOT_READY;
  bar->BackgroundPixel = &gBarBackground;
  bar->BorderPixel = &gBarBorder;
  bar->FillPixel = &gBarFill;
  bar->X = x;
  bar->Y = y;
  bar->Height = height;
  // The width is cut to a multiple of the whole-pixel step, so the last step ends exactly at the
  // edge: width 100 in 30 steps gives 3 pixels a step and a bar of 90. A width below the step
  // count gives 0, and nothing is drawn.
  bar->StepWidth = width / steps;
  bar->Width = steps * bar->StepWidth;
  bar->CurrentFill = 0;
  // A bar set up again while the logo is already shown stays hidden until Visible is set once
  // more.
  bar->Visible = 0;
  bar->Active = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AdvanceProgressBar() {
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->AdvanceProgressBar)
    return ConnectedUiOverride()->AdvanceProgressBar();
  ProgressBarState* bar = EngineProgressBar();
  if (!bar || !bar->Active) return EFI_UNSUPPORTED;
  DrawProgressBar(bar);
  return EFI_SUCCESS;
}

ProgressBarState* EngineProgressBar() { return EngineTables().progressBar; }

void ShowProgressBarWithLogo() {
  ProgressBarState* bar = EngineProgressBar();
  if (!bar) return;
  bar->Visible = 1;
  if (bar->Active) AdvanceProgressBar();
}

void DrawProgressBar(ProgressBarState* bar) {
  if (!bar) return;
  // Counted before the checks, so steps made while the bar is hidden show up in the fill once it
  // becomes visible.
  bar->CurrentFill += bar->StepWidth;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (!bar->Active || !bar->Visible || !gop || bar->CurrentFill > bar->Width || bar->Width == 0 || bar->Height == 0)
    return;
  auto pixel = [](VOID* p, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& fallback) {
    return p ? *static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(p) : fallback;
  };
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL background = pixel(bar->BackgroundPixel, gBarBackground);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL border = pixel(bar->BorderPixel, gBarBorder);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fill = pixel(bar->FillPixel, gBarFill);
  const UINTN x = bar->X, y = bar->Y, w = bar->Width, h = bar->Height;
  gop->Blt(gop, &background, EfiBltVideoFill, 0, 0, x, y, w, h, 0);
  if (bar->CurrentFill) gop->Blt(gop, &fill, EfiBltVideoFill, 0, 0, x, y, bar->CurrentFill, h, 0);
  // Limited by the smaller side, so that y + h - frame never starts above the bar when it is only
  // one pixel high.
  const UINTN frame = fw::Min<UINTN>(2, fw::Min(w, h));
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x, y, w, frame, 0);
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x, y + h - frame, w, frame, 0);
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x, y, frame, h, 0);
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x + w - frame, y, frame, h, 0);
}

}  // namespace engine
