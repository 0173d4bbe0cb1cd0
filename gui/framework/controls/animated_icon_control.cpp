/*
 * Steps a frame counter through a descending run of picture ids while a timed animation runs, and
 * draws the current picture stretched over the view. Each end of a period arrives in Finished,
 * which advances the counter, wraps it at the strip length and invalidates the view; Draw then
 * asks PictureId which picture the counter stands for. SetMode changes the period and strip but
 * neither starts nor stops the animation.
 */
#include "gui/framework/controls/animated_icon_control.h"

#include "gfx/canvas/canvas.h"
#include "gui/framework/image/image_cache.h"
#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

inline constexpr uint32_t kFramesId = 0;
inline constexpr uint32_t kFirstPeriodMs = 50;

}  // namespace

CAnimatedIconControl::CAnimatedIconControl(CView* parent) : CControlBase(parent) {
  frames.timing.duration = kFirstPeriodMs;
  frames.timing.autoReverse = 1;  // starts again at every end until stopped
  frames.easing = EaseLinear;
  frames.client = this;
  frames.clientId = kFramesId;
}

void CAnimatedIconControl::SetMode(uint8_t mode) {
  switch (mode) {
    case 0:
      frames.timing.duration = 33;
      longStrip = 0;
      break;
    case 1:
      frames.timing.duration = 33;
      longStrip = 1;
      break;
    // Modes 2 to 5 change only the period, so the strip picked by an earlier mode 0 or 1 stays in
    // use.
    case 2:
    case 3: frames.timing.duration = 33; break;
    case 4: frames.timing.duration = 500; break;
    case 5: frames.timing.duration = 62; break;
    default: return;
  }
  // A counter from the long strip stays inside the short one.
  frameCounter %= StripFrames();
}

void CAnimatedIconControl::SetRunning(bool run) {
  if (run) {
    running = 1;
    StartAnimation(&frames);
  } else {
    running = 0;
    frames.Stop();
    // A stopped icon holds no slot of the manager's (a paused block would).
    if (CAnimationManager* m = AnimationManagerIfMade()) m->Remove(&frames.timing);
  }
  if (CView* view = GetView()) view->Invalidate();
}

void CAnimatedIconControl::Finished(uint32_t id) {
  if (id != kFramesId) return;
  frameCounter = (frameCounter + 1) % StripFrames();
  if (CView* view = GetView()) view->Invalidate();
}

uint16_t CAnimatedIconControl::PictureId() const {
  // A still id hides the strip, but the counter keeps stepping underneath if the icon is running.
  if (stillImageId) return stillImageId;
  int32_t frame = frameCounter % StripFrames();
  // The remainder of a negative counter is negative: -1 with the short strip gives -1, then 5, so
  // the id is 1844 - 5 = 1839.
  if (frame < 0) frame += StripFrames();  // the owner may have set the counter
  return static_cast<uint16_t>((longStrip ? kLongStripFirstId : kShortStripFirstId) - frame);
}

void CAnimatedIconControl::Draw(gfx::Canvas* canvas) {
  CControlBase::Draw(canvas);
  CView* view = GetView();
  CImageCache* cache = GetImageCache();
  if (!view || !canvas || !cache) return;
  gfx::Bitmap* bitmap = cache->GetByRef(&imageSlots[kVisualNormal].guid, PictureId());
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  const gfx::IRect src = gfx::IRect::MakeWH(bitmap->Width(), bitmap->Height());
  canvas->Save();
  canvas->DrawBitmapRect(
      *bitmap, &src, gfx::Rect::MakeWH(static_cast<float>(view->GetWidth()), static_cast<float>(view->GetHeight())));
  canvas->Restore();
}

}  // namespace gui
