// The widget factory: a node's type code made into a control of the
// right class, and a tree of nodes attached to views.
//
// CreateNodeControl returns the control with the one reference its node
// owns (elements start with 2; the factory drops one), a plain view for
// 1007 (screen-sized, without parent: the caller links it), or null for
// 1014, for a code outside the table, for a class this build does not
// have yet, and when memory ran out. Nothing is allocated for a null.
#pragma once

#include "gui/setup/tables/ui_node.h"

namespace gui {

class CControlBase;
class CElement;
class CView;

// The control carries its class's name (NodeClassName).
CElement* CreateNodeControl(const UiNode* node, CView* parentView);
// The class name of a type code ("CLabelControl", ...), one static string
// each; null for 1007, 1014 and unknown codes.
const char* NodeClassName(UINT32 type);
// The plain view of a 1007 node (ScreenWidth x ScreenHeight, no parent).
CView* CreatePlainNodeView();

// The view a node's children go into: its control's content view (or the
// control's own view when it has no content view), or its plain view.
CView* NodeChildParentView(const UiNode* node);

// Makes the controls of the tree under root (root first, then children in
// order), root's under `rootParent` and each child's under its parent's
// NodeChildParentView; a 1007 root's plain view is added to rootParent. A
// control gets its node's property list (ApplyProperties) and value kind.
// A node without a control leaves its children without a parent view:
// they get no controls either. Nodes that have a control keep it.
void AttachNodeControls(UiNode* root, CView* rootParent);

// The control of a node as a CControlBase (null for none and for plain
// views).
CControlBase* NodeControl(const UiNode* node);

}  // namespace gui
