// CPickerControl: what the date and time pickers share. The control shows
// its date-time value (TimeRecord) as one line of text; Enter opens an
// editor panel inside it: three fields with an up-arrow button above and
// a down-arrow button below each, and the buttons "Set" and "Cancel". The
// arrow keys and buttons step the fields (the derived class's rules);
// Set or Enter writes the fields into the value block and reports it;
// Cancel, Escape or a click elsewhere closes the panel without writing.
//
// Events to the owner's callback:
//  - 23 with a pointer to the INT32 3001 when the panel opens, 3002 when
//    it closes (once per close, whatever the reason);
//  - 9 with the value record, already updated, on Set or Enter;
//  - 9 with null when Cancel is activated (then the close).
// The fields are always in range: out-of-range values are brought into
// range when the panel opens, and a date's day never passes the month's
// last day (the month and year steps bring it back), so a commit never
// hands the owner a date or time the clock would refuse.
//
// Children of the panel, in the order its row layout places them: the
// three up buttons, the three field texts, the three down buttons, Set,
// Cancel. The arrow buttons take the field width (527, else a third of
// the panel) and 24 pixels (scaled); Set and Cancel half the panel's
// width and 30 pixels.
#pragma once

#include <stdint.h>

#include "gui/framework/controls/button_control.h"
#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"

namespace gui {

class CRowLayout;

inline constexpr int32_t kPickerOpened = 3001;
inline constexpr int32_t kPickerClosed = 3002;
inline constexpr uint32_t kEventPicker = 23;

enum PickerProperty : uint32_t {
  kPropTextYOffset = 334,
  kPropUpButtonImageFile = 519,  // 519, 521, 522: normal, hovered, focused
  kPropDownButtonImageFile = 523,
  kPropFieldWidth = 527,
  kPropFieldHeight = 528,
  kPropSetButtonImageFile = 529,
  kPropCancelButtonImageFile = 533,
  // 565-581: the buttons' pictures from an image set, 582-597 their ids.
};

class CPickerControl : public CControlBase {
 public:
  static constexpr int kFields = 3;
  enum Button : int { kUp = 0, kDown = 1, kSet = 2, kCancel = 3 };

  explicit CPickerControl(CView* parent, uint32_t valueColor);
  ~CPickerControl() override;

  void OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnClick(int32_t, int32_t, uint32_t, CView*) override {}
  void OnPointerEnter(int32_t, int32_t, uint32_t, CView*) override {}
  void OnPointerLeave(int32_t, int32_t, uint32_t, CView*) override {}
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override;
  void UpdateAppearance() override;

  // The button handlers (also what a click on each button runs).
  void OnArrow(int field, bool up, uint32_t code);
  void OnSet(uint32_t code);
  void OnCancel(uint32_t code);

  bool IsOpen() const { return editing; }
  int HighlightedField() const { return highlight; }
  const CHAR16* FieldText(int i) const { return fieldText[i]; }
  int32_t Working(int i) const { return working[i]; }
  CView* FieldView(int i) const;

  CTextObject* valueText = nullptr;
  CHAR16* valueTextBuffer = nullptr;  // owned
  bool editing = false;
  CView* panel = nullptr;
  CRowLayout* layout = nullptr;  // held by the panel
  int32_t lastPanelHeight = -1;
  int32_t closedHeight = -1;  // the view's height before the panel opened
  CButtonControl* upButtons[kFields] = {};
  CTextObject* fields[kFields] = {};
  CButtonControl* downButtons[kFields] = {};
  CButtonControl* setButton = nullptr;
  CButtonControl* cancelButton = nullptr;
  CHAR16 fieldText[kFields][6] = {};
  int32_t working[kFields] = {};
  CView* fieldFocus[kFields] = {};
  int highlight = 0;
  int32_t fieldWidth = 0, fieldHeight = 0;  // 0: from the panel
  // Pictures of the buttons: up, down, Set, Cancel x normal, hovered,
  // focused.
  uint16_t imageIds[12] = {};
  EFI_GUID imageGuids[12];

 protected:
  // The derived class's rules: the fields from the record (brought into
  // range), the fields into the record, a step, a field's text.
  virtual void LoadFields(const TimeRecord* record) = 0;
  virtual void StoreFields(TimeRecord* record) const = 0;
  virtual void StepField(int field, bool up) = 0;
  virtual void FormatField(int field, CHAR16 out[6]) const = 0;

  void ShowField(int field);
  void ShowValueText();
  void Commit();

 private:
  void OpenPanel();
  void ClosePanel();
  void Close();
  void MoveHighlight(int to);
  void SizeChildren();
  void ApplyButtonImage(int slot);
  CButtonControl* ButtonOf(int slot) const;
  void HeightsForPanel();
};

}  // namespace gui
