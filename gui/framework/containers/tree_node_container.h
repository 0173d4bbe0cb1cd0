// CTreeNodeContainer (node type 2008): one row of an expandable tree. A
// 23-pixel row holds the label (the text of the bound value), an optional
// expand/collapse icon at the left (properties 599 expanded, 600
// collapsed, with 348 making the node expandable) and, while the pointer
// is over the row, an optional action icon at the right (602, 603 under
// the pointer). Below the label come its child nodes (created in the
// children view, GetContentView), 20 pixels further right per level and
// shown only while the node is expanded.
//
// Rows grow with the screen's vertical factor, as the label's font does.
//
// Keys: Left/Right collapse/expand an expandable node, Up/Down walk the
// visible nodes in tree order, PageUp/PageDown move a page of the
// enclosing vertical list, Enter activates, Tab leaves. A click left of
// x = 20 toggles; a click in the 23-pixel square at the right edge of the
// row activates. Events: 9 (null value) on activation, with a valid owner
// and a focusable view.
//
// Inside a vertical list the focused row is scrolled into view.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/tree_layout.h"
#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gfx {
class Bitmap;
}

namespace gui {

class CVerticalListContainer;

inline constexpr uint32_t kNodeTypeTreeNode = 2008;
inline constexpr int32_t kTreeRowHeight = 23;
// The row's height on this screen: 23 at 1024 x 768 and below, taller with
// the label's text on larger screens (the label's font scales too).
int32_t TreeRowHeight();
inline constexpr int32_t kTreeIconCentre = 11;
inline constexpr uint32_t kTreeFocusedColor = 0x55FFFFFF;
inline constexpr uint32_t kTreeHoveredColor = 0x33FFFFFF;

enum TreeNodeProperty : uint32_t {
  kPropTreeExpandable = 348,
  kPropTreeExpandedIcon = 599,
  kPropTreeCollapsedIcon = 600,
  kPropTreeUnusedIcon = 601,
  kPropTreeActionIcon = 602,
  kPropTreeActionIconHovered = 603,
};

extern const char kTreeNodeClassName[];

class CTreeNodeContainer : public CControlBase, public TreeLayoutClient {
 public:
  explicit CTreeNodeContainer(CView* parent);
  ~CTreeNodeContainer() override;

  void Draw(gfx::Canvas* canvas) override;
  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerButton3(int32_t, int32_t, uint32_t, CView*) override {}
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return childrenView; }
  void Activate() override;

  void Expand();
  void Collapse();
  // The visible node before/after this one in tree order, or null.
  CTreeNodeContainer* FindPrevious();
  CTreeNodeContainer* FindNext();
  // The nearest tree node / vertical list above this node, or null.
  CTreeNodeContainer* FindTreeNodeAncestor() const;
  CVerticalListContainer* FindListContainerAncestor() const;
  // Places this row at the top (1) or the bottom (2) of the list's
  // visible area at once.
  void ScrollListToItem(CVerticalListContainer* list, int32_t mode);
  bool HasChildNodes() const;

  void OnTreeHeight() override;

  CView* childrenView = nullptr;  // in the inner view; label, then child nodes
  TreeLayout* layout = nullptr;   // held by the children view
  CHAR16* valueText = nullptr;    // owned
  CTextObject* label = nullptr;   // lives with its view in the children view
  int32_t lastHeight = -1;
  uint8_t expandable = 0;
  uint8_t expanded = 0;
  gfx::Bitmap* actionPicture = nullptr;  // the image cache's
  uint16_t expandedIcon = 0, collapsedIcon = 0, actionIcon = 0, actionIconHovered = 0;
  uint8_t hiddenByState = 0;
  uint8_t pointerOverAction = 0;
  int32_t recordedListX = 0, recordedListY = 0;

 private:
  static CTreeNodeContainer* AsTreeNode(CView* v);
  bool Qualifies(CView* v) const;
  CTreeNodeContainer* FirstFrom(CView* v) const;
  CTreeNodeContainer* LastFrom(CView* v) const;
  void PageBy(bool down);
  void Show(CView* child, bool shown);
  void FocusNode(CTreeNodeContainer* node);
};

}  // namespace gui
