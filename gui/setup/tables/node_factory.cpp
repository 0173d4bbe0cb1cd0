/*
 * Turns a tree of UiNode descriptions into live widgets. AttachNodeControls walks the tree parents
 * first, asks NodeChildParentView for the view each node belongs in, and has CreateNodeControl or
 * CreatePlainNodeView make the widget, which it stores in the node. That stored pointer is what
 * the node's children use to find their own parent view, so the order of the walk matters.
 * Controls are then given the node's properties and value kind; plain views get neither. A node
 * that already has its widget is left alone, so a tree can be attached again after nodes were
 * added.
 */
#include "gui/setup/tables/node_factory.h"

#include "gui/framework/containers/date_picker_control.h"
#include "gui/framework/containers/drag_container.h"
#include "gui/framework/containers/drag_list_container.h"
#include "gui/framework/containers/fan_curve_container.h"
#include "gui/framework/containers/frame_container.h"
#include "gui/framework/containers/graph_control.h"
#include "gui/framework/containers/horizontal_list_container.h"
#include "gui/framework/containers/page_container.h"
#include "gui/framework/containers/popup_container.h"
#include "gui/framework/containers/progress_control.h"
#include "gui/framework/containers/scale_control.h"
#include "gui/framework/containers/separator_control.h"
#include "gui/framework/containers/setup_page_container.h"
#include "gui/framework/containers/sliding_panel_container.h"
#include "gui/framework/containers/time_picker_control.h"
#include "gui/framework/containers/tree_node_container.h"
#include "gui/framework/containers/vertical_list_container.h"
#include "gui/framework/controls/animated_icon_control.h"
#include "gui/framework/controls/button_control.h"
#include "gui/framework/controls/check_box_control.h"
#include "gui/framework/controls/clock_control.h"
#include "gui/framework/controls/combo_control.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/controls/icon_button_control.h"
#include "gui/framework/controls/image_control.h"
#include "gui/framework/controls/image_selector_control.h"
#include "gui/framework/controls/image_text_control.h"
#include "gui/framework/controls/label_control.h"
#include "gui/framework/controls/list_box_control.h"
#include "gui/framework/controls/list_item_control.h"
#include "gui/framework/controls/switch_control.h"
#include "gui/framework/views/view.h"
#include "gui/setup/tables/screen_scale.h"

namespace gui {

namespace {

// Pairs a node type code with the name its control reports; searched in order by NodeClassName.
struct ClassRow {
  UINT32 type;
  const char* name;
};

// Every class the factory names, one static string each (IsClass compares
// addresses).
constexpr ClassRow kClassNames[] = {
    {kNodeLabel, "CLabelControl"},
    {kNodeButton, "CButtonControl"},
    {kNodeSwitch, "CSwitchControl"},
    {kNodeListBox, "CListBoxControl"},
    {kNodeImage, "CImageControl"},
    {kNodeEdit, "CEditControl"},
    {kNodeCombo, "CComboControl"},
    {kNodeScale, "CScaleControl"},
    {kNodeDatePicker, "CDatePickerControl"},
    {kNodeTimePicker, "CTimePickerControl"},
    {kNodeProgress, "CProgressControl"},
    {kNodeListItem, "CListItemControl"},
    {kNodeClock, kClockClass},
    {kNodeGraph, "CGraphControl"},
    {kNodeImageText, "CImageTextControl"},
    {kNodeSeparator, "CSeparatorControl"},
    {kNodeAnimatedIcon, "CAnimatedIconControl"},
    {kNodeImageSelector, "CImageSelectorControl"},
    {kNodeCheckBox, "CCheckBoxControl"},
    {kNodeIconButton, "CIconButtonControl"},
    {kNodePageContainer, kPageContainerClass},
    {kNodeVerticalList, kVerticalListClassName},
    {kNodeHorizontalList, kHorizontalListClass},
    {kNodeFrame, kFrameContainerClass},
    {kNodeSlidingPanel, kSlidingPanelClass},
    {kNodeDragContainer, kDragContainerClass},
    {kNodeDragList, kDragListClass},
    {kNodeTreeNode, kTreeNodeClassName},
    {kNodeFanCurve, kFanCurveClass},
    {kNodePopup, kPopupContainerClass},
    {kNodeSetupPage, kSetupPageContainerClass},
};

// Has to cover the same types as kClassNames: a type added here alone would give a control whose
// class name is null. The result may lack a view, which CreateNodeControl checks.
CControlBase* MakeControl(UINT32 type, CView* parent) {
  switch (type) {
    case kNodeLabel: return new CLabelControl(parent);
    case kNodeButton: return new CButtonControl(parent);
    case kNodeSwitch: return new CSwitchControl(parent);
    case kNodeListBox: return new CListBoxControl(parent);
    case kNodeImage: return new CImageControl(parent);
    case kNodeEdit: return new CEditControl(parent);
    case kNodeCombo: return new CComboControl(parent);
    case kNodeScale: return new CScaleControl(parent);
    case kNodeDatePicker: return new CDatePickerControl(parent);
    case kNodeTimePicker: return new CTimePickerControl(parent);
    case kNodeProgress: return new CProgressControl(parent);
    case kNodeListItem:
      // A line of its own, as wide as its parent, with its own listener.
      return new CListItemControl(parent, parent ? parent->GetWidth() : 0, true);
    case kNodeClock: return new CClockControl(parent);
    case kNodeGraph: return new CGraphControl(parent);
    case kNodeImageText: return new CImageTextControl(parent);
    case kNodeSeparator: return new CSeparatorControl(parent);
    case kNodeAnimatedIcon: return new CAnimatedIconControl(parent);
    case kNodeImageSelector: return new CImageSelectorControl(parent);
    case kNodeCheckBox: return new CCheckBoxControl(parent);
    case kNodeIconButton: return new CIconButtonControl(parent);
    case kNodePageContainer: return new CPageContainer(parent);
    case kNodeVerticalList: return new CVerticalListContainer(parent);
    case kNodeHorizontalList: return new CHorizontalListContainer(parent);
    case kNodeFrame: return new CFrameContainer(parent);
    case kNodeSlidingPanel: return new CSlidingPanelContainer(parent);
    case kNodeDragContainer: return new CDragContainer(parent);
    case kNodeDragList: return new CDragListContainer(parent);
    case kNodeTreeNode: return new CTreeNodeContainer(parent);
    case kNodeFanCurve: return new CFanCurveContainer(parent);
    case kNodePopup: return new CPopupContainer(parent);
    case kNodeSetupPage: return new CTarnSetupPageContainer(parent);
    // Codes without a class end here, and CreateNodeControl passes the null on, so the node stays
    // without a control.
    default: return nullptr;
  }
}

}  // namespace

const char* NodeClassName(UINT32 type) {
  for (const ClassRow& r : kClassNames)
    if (r.type == type) return r.name;
  return nullptr;
}

// The caller owns the reference that comes with the new view and has to release it once a parent
// holds the view. The size is taken from the screen at the time of the call and does not follow a
// later SetLayoutScreen.
CView* CreatePlainNodeView() {
  CView* v = new CView(nullptr);
  if (!v) return nullptr;
  v->SetWidth(INT32(ScreenWidth));
  v->SetHeight(INT32(ScreenHeight));
  return v;
}

CElement* CreateNodeControl(const UiNode* node, CView* parentView) {
  // Plain views are refused here because they are not CControlBase objects and are kept in
  // PlainView rather than Control.
  if (!node || node->NodeType == kNodePlainView || node->NodeType == kNodeNone) return nullptr;
  CControlBase* c = MakeControl(node->NodeType, parentView);
  if (!c) return nullptr;
  if (!c->GetView()) {
    // The constructor could not make its view: nothing holds the control.
    delete c;
    return nullptr;
  }
  c->SetClassName(NodeClassName(node->NodeType));
  c->Release();
  return c->RefCount() > 0 ? c : nullptr;
}

// The cast relies on Control holding only what CreateNodeControl made, which is a CControlBase in
// each case; a plain view has to stay in PlainView.
CControlBase* NodeControl(const UiNode* node) {
  return node && node->Control ? static_cast<CControlBase*>(node->Control) : nullptr;
}

// The content view comes before the control's own view, so children of a container that has one
// land inside it. Null means that the node has no widget yet.
CView* NodeChildParentView(const UiNode* node) {
  if (!node) return nullptr;
  if (node->PlainView) return node->PlainView;
  CControlBase* c = NodeControl(node);
  if (!c) return nullptr;
  CView* content = c->GetContentView();
  return content ? content : c->GetView();
}

void AttachNodeControls(UiNode* root, CView* rootParent) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) {
    // Skipped nodes do not get their properties applied again, but the walk still goes on to their
    // children. A root that already has its widget never needs rootParent, which may then be null.
    if (n->Control || n->PlainView) continue;
    CView* parent = n == root ? rootParent : NodeChildParentView(n->Parent);
    // This is how a failure spreads: a node left without a widget gives its children a null
    // parent, they are skipped too, and so on down the branch, while its siblings are still made.
    if (!parent) continue;
    if (n->NodeType == kNodePlainView) {
      n->PlainView = CreatePlainNodeView();
      if (n->PlainView) {
        // The parent takes the view over: the node keeps no reference.
        parent->AddChild(n->PlainView);
        // Drops the creator's reference after AddChild, so the parent decides how long the view
        // lives and PlainView is a borrowed pointer. Releasing before AddChild could destroy the
        // view.
        n->PlainView->Release();
      }
      continue;
    }
    CElement* e = CreateNodeControl(n, parent);
    if (!e) continue;
    // Stored before the walk moves on, since the children look up their parent view through this
    // field.
    n->Control = e;
    CControlBase* c = static_cast<CControlBase*>(e);
    c->ApplyProperties(n->PropertyList);
    c->SetValueKind(n->ValueKind);
  }
}

}  // namespace gui
