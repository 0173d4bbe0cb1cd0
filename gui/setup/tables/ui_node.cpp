#include "gui/setup/tables/ui_node.h"

#include "base/pool.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

EngineActionRelease gEngineActionRelease;

// Frees the node's own memory; its control and view are gone already.
void FreeNode(UiNode* n) {
  FreePropertyList(&n->PropertyList);
  if (n->Action) {
    if (n->Action->Kind != kActionEngineBound)
      fw::PoolFree(n->Action->Parameter);
    else if (gEngineActionRelease)
      gEngineActionRelease(n->Action);
    fw::PoolFree(n->Action->ValueText);
    fw::PoolFree(n->Action);
  }
  fw::PoolFree(n);
}

bool InTree(const UiNode* root, const UiNode* n) {
  for (; n; n = n->Parent)
    if (n == root) return true;
  return false;
}

// The next node after `node`'s subtree in a walk of root's tree.
UiNode* NextAfterSubtree(UiNode* root, UiNode* node) {
  for (; node && node != root; node = node->Parent)
    if (node->NextSibling) return node->NextSibling;
  return nullptr;
}

// Ends the views of the tree's controls: each topmost node that has a
// view takes it out of its parent view (or, for a plain view nobody took
// in, drops the node's reference), which ends the views under it and the
// controls that own them. A control's one reference is its view's.
void ReleaseTreeViews(UiNode* root) {
  UiNode* n = root;
  while (n) {
    CView* v = n->Control ? n->Control->GetView() : n->PlainView;
    if (!v) {
      n = NextNodeInTree(root, n);
      continue;
    }
    if (CView* parent = v->GetParent())
      parent->RemoveChild(v);
    else if (n->PlainView)
      v->Release();
    else
      n->Control->Release();
    n = NextAfterSubtree(root, n);
  }
}

}  // namespace

void AppendChildNode(UiNode* parent, UiNode* child) {
  if (!parent || !child || child->Parent || child == parent) return;
  child->Parent = parent;
  child->NextSibling = nullptr;
  UiNode* last = parent->FirstChild;
  while (last && last->NextSibling) last = last->NextSibling;
  child->PrevSibling = last;
  if (last)
    last->NextSibling = child;
  else
    parent->FirstChild = child;
}

UiNode* NextNodeInTree(UiNode* root, UiNode* node) {
  if (!node) return nullptr;
  if (node->FirstChild) return node->FirstChild;
  return NextAfterSubtree(root, node);
}

UiNode* BuildNodeTree(const ScreenTable& table, NodeCommandFn command) {
  UINT32 n = table.NodeCount;
  if (!table.Nodes || n == 0) return nullptr;
  // The map from node id to node is the array itself, in record order.
  fw::PoolPtr<UiNode*> nodes(static_cast<UiNode**>(fw::PoolAllocZero(sizeof(UiNode*) * n)));
  if (!nodes) return nullptr;
  bool ok = true;
  for (UINT32 i = 0; i < n && ok; ++i) {
    const ScreenNodeRecord& r = table.Nodes[i];
    UiNode* node = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
    ActionRecord* action = static_cast<ActionRecord*>(fw::PoolAllocZero(sizeof(ActionRecord)));
    auto* param = static_cast<GuiItemParameter*>(fw::PoolAllocZero(sizeof(GuiItemParameter)));
    if (!node || !action || !param) {
      fw::PoolFree(node);
      fw::PoolFree(action);
      fw::PoolFree(param);
      ok = false;
      break;
    }
    param->StringId = UINT16(r.StringId);
    param->Handler = r.ActivateHandler;
    action->Kind = kActionGuiItem;
    action->Command = command ? command(r.NodeId) : 0;
    action->Parameter = param;
    node->Action = action;
    node->ValueKind = r.ValueKind;
    node->NodeType = r.NodeType;
    node->NodeId = r.NodeId;
    node->PropertySetId = r.PropertySetId;
    node->HasHandler = r.ActivateHandler ? 1 : 0;
    node->PendingWork = kWorkFullUpdate;
    nodes[i] = node;
  }
  UiNode* root = nullptr;
  if (ok) {
    for (UINT32 i = 0; i < n; ++i) {
      UINT32 parentId = table.Nodes[i].ParentId;
      if (parentId == 0) {
        if (!root) root = nodes[i];
        continue;
      }
      for (UINT32 j = 0; j < n; ++j)
        if (j != i && table.Nodes[j].NodeId == parentId) {
          AppendChildNode(nodes[j], nodes[i]);
          break;
        }
    }
  }
  // Whatever is outside the root's tree goes now (children before their
  // parents, so that no freed node is walked).
  for (UINT32 pass = 0; pass < n; ++pass) {
    bool freed = false;
    for (UINT32 i = 0; i < n; ++i) {
      UiNode* node = nodes[i];
      if (!node || (root && InTree(root, node)) || node->FirstChild) continue;
      if (UiNode* p = node->Parent) {
        if (node->PrevSibling)
          node->PrevSibling->NextSibling = node->NextSibling;
        else
          p->FirstChild = node->NextSibling;
        if (node->NextSibling) node->NextSibling->PrevSibling = node->PrevSibling;
      }
      FreeNode(node);
      nodes[i] = nullptr;
      freed = true;
    }
    if (!freed) break;
  }
  if (root) ApplyPropertyTable(root, table);
  return root;
}

void ApplyPropertyTable(UiNode* root, const ScreenTable& table) {
  const PropertyRecord* end = table.Properties ? table.Properties + table.PropertyCount : nullptr;
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) {
    n->PendingWork |= kWorkFullUpdate;
    if (const PropertyRecord* first = FindPropertySet(table, n->PropertySetId))
      CopyPropertySet(&n->PropertyList, first, end);
  }
}

void ReleaseNodeTree(UiNode* root) {
  if (!root) return;
  if (UiNode* p = root->Parent) {
    if (root->PrevSibling)
      root->PrevSibling->NextSibling = root->NextSibling;
    else
      p->FirstChild = root->NextSibling;
    if (root->NextSibling) root->NextSibling->PrevSibling = root->PrevSibling;
    root->Parent = root->NextSibling = root->PrevSibling = nullptr;
  }
  ReleaseTreeViews(root);
  // Post-order: a node goes after its children.
  UiNode* n = root;
  while (n) {
    while (n->FirstChild) n = n->FirstChild;
    UiNode* parent = n->Parent;
    UiNode* next = n->NextSibling;
    if (parent) parent->FirstChild = next;
    if (next) next->PrevSibling = nullptr;
    FreeNode(n);
    if (n == root) break;
    n = next ? next : parent;
  }
}

void SetEngineActionRelease(EngineActionRelease release) { gEngineActionRelease = release; }

UiNode* FindNodeById(UiNode* root, UINT32 nodeId) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->NodeId == nodeId) return n;
  return nullptr;
}

}  // namespace gui
