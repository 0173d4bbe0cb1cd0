#include "gui/setup/frame/template_rows.h"

#include "engine/forms/control_values.h"
#include "engine/forms/setup_tables.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

UINT8 TemplateRowsRebuilt;
UINT8 DeleteListShown;

namespace {

inline constexpr UINT16 kTemplateValue = 0xFFFF;

const engine::ControlInfo* RowControl(const UiNode* n) {
  const ActionRecord* a = n ? n->Action : nullptr;
  if (!a || a->Kind != kActionEngineBound || a->Command != kCommandEngineRow) return nullptr;
  return static_cast<const engine::ControlInfo*>(a->Parameter);
}

// A row made from the template: its control is a copy of the template's
// question (the same two keys and kind).
bool MadeFrom(const UiNode* n, const engine::ControlInfo& t) {
  const engine::ControlInfo* c = RowControl(n);
  return c && c->PositionKey == t.PositionKey && c->SecondKey == t.SecondKey && c->Kind == t.Kind &&
         c->HiiHandle == t.HiiHandle;
}

// Takes the nodes from `from` to the end out of `list`; returns the first
// of the chain (linked by NextSibling, without a parent).
UiNode* CutFrom(UiNode* list, UiNode* from) {
  if (!from) return nullptr;
  if (from->PrevSibling)
    from->PrevSibling->NextSibling = nullptr;
  else
    list->FirstChild = nullptr;
  from->PrevSibling = nullptr;
  for (UiNode* n = from; n; n = n->NextSibling) n->Parent = nullptr;
  return from;
}

// Appends a chain cut off before to the list again.
void Rejoin(UiNode* list, UiNode* chain) {
  while (chain) {
    UiNode* next = chain->NextSibling;
    chain->NextSibling = nullptr;
    chain->PrevSibling = nullptr;
    AppendChildNode(list, chain);
    chain = next;
  }
}

}  // namespace

void RebuildTemplateRows(UiNode* frame, const engine::PageInfo* page) {
  DeleteListShown = 0;
  if (!frame || !page) return;
  UiNode* list = FindVisibleRowList(frame);
  if (!list) return;
  UiNode* cursor = list->FirstChild;
  if (cursor && cursor->PropertySetId == kRowStyleBackFrame) cursor = cursor->NextSibling;
  bool rebuilt = false;
  const UINT32* offsets = engine::PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const engine::ControlInfo* control = engine::ControlAt(offsets[k]);
    if (!control) continue;
    if (control->VariableIndex == kVarBootDeleteList || control->VariableIndex == kVarDriverDeleteList)
      DeleteListShown = 1;
    const engine::SpecialGuidInfo* special = nullptr;
    if (engine::GetSpecialControlValue(control, &special) != kTemplateValue) {
      if (cursor) cursor = cursor->NextSibling;
      continue;
    }
    // The run of rows made from this template, from the cursor on (nodes
    // without a control are passed over).
    UiNode* run = cursor;
    while (run && !MadeFrom(run, *control) && (RowControl(run) == nullptr)) run = run->NextSibling;
    if (run && !MadeFrom(run, *control)) run = nullptr;
    UiNode* follower = nullptr;
    if (run) {
      UiNode* end = run;
      while (end && MadeFrom(end, *control)) end = end->NextSibling;
      UiNode* chain = CutFrom(list, run);
      while (chain && chain != end) {
        UiNode* next = chain->NextSibling;
        chain->NextSibling = nullptr;
        if (next) next->PrevSibling = nullptr;
        ReleaseNodeTree(chain);
        chain = next;
      }
      follower = end;
    } else {
      follower = CutFrom(list, cursor);
    }
    // The new rows go to the end of the list, the rows after them behind.
    UiNode* none = nullptr;
    ExpandSpecialControl(list, &none, control, special, 1);
    Rejoin(list, follower);
    cursor = follower;
    rebuilt = true;
  }
  if (!rebuilt) return;
  ApplyPropertyTable(list, RowStyleTable());
  TemplateRowsRebuilt = 1;
  if (frame->PendingWork < kWorkRebuild) frame->PendingWork = kWorkRebuild;
}

}  // namespace gui
