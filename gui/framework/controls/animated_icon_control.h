// CAnimatedIconControl (node type 1019): an icon that steps through a
// strip of frames of the normal image slot's set while it runs: the short
// strip is ids 1844 down to 1839 (6 frames), the long one 1854 down to
// 1845 (10 frames), one frame a period (the mode: 33, 62 or 500 ms). A
// still image id (non-zero) is shown instead of the strip. The picture is
// drawn scaled into the whole view.
//
// The owner sets the still id, the mode and whether it runs; stopping
// keeps the current frame and starting again continues from it. A stopped
// icon gives its animation slot back. The icon takes no input of its own.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/animation.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeAnimatedIcon = 1019;

inline constexpr uint16_t kShortStripFirstId = 1844;  // counting down
inline constexpr uint16_t kLongStripFirstId = 1854;
inline constexpr int32_t kShortStripFrames = 6;
inline constexpr int32_t kLongStripFrames = 10;

class CAnimatedIconControl : public CControlBase {
 public:
  explicit CAnimatedIconControl(CView* parent);

  void Draw(gfx::Canvas* canvas) override;
  CView* GetContentView() override { return GetView(); }

  // 0: 33 ms, short strip; 1: 33 ms, long strip; 2, 3: 33 ms; 4: 500 ms;
  // 5: 62 ms; anything else changes nothing.
  void SetMode(uint8_t mode);
  void SetRunning(bool run);
  // The id Draw shows: the still id, else the current frame's.
  uint16_t PictureId() const;

  // CAnimationClient: one period has passed (the frame step).
  void Finished(uint32_t id) override;

  CAnimation frames;
  uint8_t running = 0;
  uint16_t stillImageId = 0;  // set by the owner; 0: the strip
  int32_t frameCounter = 0;
  uint32_t longStrip = 0;

 private:
  int32_t StripFrames() const { return longStrip ? kLongStripFrames : kShortStripFrames; }
};

}  // namespace gui
