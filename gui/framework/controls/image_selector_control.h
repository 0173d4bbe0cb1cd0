// CImageSelectorControl (node type 1020): two pictures of the normal image
// slot's set on views A and B (B over A) that animate the change to a new
// picture. The owner gives the new id (SetImageId: view A gets it) and
// starts the transition: B, holding the picture the selector last settled
// on, fades out over 400 ms while A slides in from one picture width to
// the right (grow mode 0) or grows from width 0 to its full width (grow
// mode 1, B hidden at once). A transition started while one runs first
// snaps the running one to its end. With no free animation slot the
// transition ends at once.
//
// A click sends event 9 (value null) when a callback is set and the user
// data is valid; states 1 and 2 take no pointer input. A picture id of 0
// is never shown (the view keeps what it had).
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/animation.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeImageSelector = 1020;

enum : uint32_t { kSelectorSlideIn = 0, kSelectorGrowIn = 1 };

class CImageSelectorControl : public CControlBase {
 public:
  explicit CImageSelectorControl(CView* parent);

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return GetView(); }
  void UpdateAppearance() override;

  // The normal slot's id becomes `id`; view A shows it (id non-zero).
  void SetImageId(uint16_t id);
  // From the settled picture (B) to the one in A.
  void StartTransition();

  // CAnimationClient: the transition's progress and end (the scroll
  // animation's steps go to the base).
  void Step(uint32_t id, double eased) override;
  void Finished(uint32_t id) override;

  CView* viewA = nullptr;
  CView* viewB = nullptr;
  CAnimation transition;
  uint8_t alphaFrom = 0;
  uint8_t alphaTo = 255;
  uint8_t animating = 0;
  uint32_t growMode = kSelectorSlideIn;  // set by the owner
  int32_t startX = 0, startY = 0, endX = 0, endY = 0, restX = 0, restY = 0;
  int32_t fullWidth = 0, fullHeight = 0;
  // The picture the selector last settled on (what B shows as the old
  // picture of the next transition); 0: none yet.
  uint16_t settledId = 0;

 private:
  void ShowPicture(CView* view, uint16_t id);
  void FinishTransition();
};

}  // namespace gui
