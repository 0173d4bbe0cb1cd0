// CSwitchControl (node type 1003): a two-position switch, a boolean value
// (kind 107). A picture per look (normal, focused, disabled, hovered,
// hovered and focused) and position, from a picture file (501-510) or an
// image set and id (539-548, 549-558), and two labels over its halves
// ("On"/"Off", or "PWM"/"DC"; none in label mode 0).
//
// A click on the half that is not the current position, or Enter, asks
// the owner for the other position: event 9 with a pointer to the UINT32
// requested position (1 on, 0 off) when the view is focusable. The
// pointer entering and leaving sends 28 (0) and 29 (1) with valid user
// data and a focusable view. The switch only shows what SetValue gives it;
// the picture follows at the next appearance update. A look without a
// picture for the position shown falls back to the other position's, or
// keeps the previous picture. States 1 and 2 take no input.
#pragma once

#include <stdint.h>

#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeSwitch = 1003;

enum SwitchProperty : uint32_t {
  kPropSwitchLabelMode = 398,
  kPropSwitchFileFirst = 501,  // 501-510: picture files
  kPropSwitchFileLast = 510,
  kPropSwitchSetFirst = 539,  // 539-548: image sets
  kPropSwitchSetLast = 548,
  kPropSwitchIdFirst = 549,  // 549-558: image ids
  kPropSwitchIdLast = 558,
};

enum : uint32_t { kSwitchNoLabels = 0, kSwitchOnOff = 1 };
// Picture slots: look * 2 + (0 on, 1 off), looks in the order of the
// file properties: normal, disabled, hovered, focused, hovered-and-focused.
inline constexpr int kSwitchPictures = 10;

class CSwitchControl : public CControlBase {
 public:
  explicit CSwitchControl(CView* parent);
  ~CSwitchControl() override;

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnMovedX() override;
  void OnMovedY() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  // The toggle request: event 9 with the other position.
  void Activate() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return pictureView; }
  void UpdateAppearance() override;

  CView* pictureView = nullptr;
  CTextObject* leftLabel = nullptr;
  CTextObject* rightLabel = nullptr;
  bool labelsMade = false;
  uint32_t labelMode = kSwitchOnOff;
  bool on = false;
  EFI_GUID files[kSwitchPictures] = {};
  bool hasFile[kSwitchPictures] = {};
  ImageSlot pictures[kSwitchPictures];
  bool disabledPicturePresent = false;
  bool hoverPicturePresent = false;

 private:
  void MakeLabels();
  bool HasPicture(int slot) const { return hasFile[slot] || pictures[slot].id != 0; }
  // Shows the picture of a look for the position (file first, then set
  // and id); false when the look has neither for either position.
  bool ShowLook(int look);
  void ColourLabels(uint32_t colour);
  struct LabelPair {
    CTextObject* pair[2];
    CTextObject* const* begin() const { return pair; }
    CTextObject* const* end() const { return pair + 2; }
  };
  LabelPair Labels() const { return {{leftLabel, rightLabel}}; }
};

}  // namespace gui
