// CCheckBoxControl (node type 1021): an image check box. Its pictures all
// come from the normal image slot's set: ids 372/373 the unticked box and
// its highlighted form, 375/376 the ticked box and its highlighted form;
// the focused ticked box draws the mark (373) over 375. The owner sets
// `ticked` and refreshes the look; a click or Enter only sends event 9
// (value null; callback, valid user data and a focusable view). States 1
// and 2 take no input.
#pragma once

#include <stdint.h>

#include "gui/framework/controls/image_control.h"

namespace gui {

inline constexpr uint32_t kNodeTypeCheckBox = 1021;

class CCheckBoxControl : public CControlBase {
 public:
  explicit CCheckBoxControl(CView* parent);

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void Activate() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return boxView; }
  void UpdateAppearance() override;

  CView* boxView = nullptr;
  CView* markView = nullptr;
  uint8_t ticked = 0;
  bool hoverPicturePresent = false;

 private:
  void Show(CView* view, uint32_t slot);
};

}  // namespace gui
