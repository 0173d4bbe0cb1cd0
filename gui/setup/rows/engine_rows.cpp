#include "gui/setup/rows/engine_rows.h"

#include "base/pool.h"

namespace gui {

UINT8 PathFavouritesMode;
UINT32 PathFavouritesDepth;
UiNode* AdvancedFrameRoot;

void FreeOptionList(OptionList* list) {
  if (!list) return;
  fw::PoolFree(list->Items);
  fw::PoolFree(list);
}

// FIXME: the rows are being filled in; these are the interfaces' first forms.
UiNode* BuildEngineRow(UiNode*, const engine::ControlInfo*) { return nullptr; }
void SetEngineNodeKind(UiNode*, const engine::ControlInfo*) {}
bool BuildOptionList(ActionRecord*) { return false; }
UINT32 ExpandSpecialControl(UiNode*, UiNode**, const engine::ControlInfo*, const engine::SpecialGuidInfo*, UINT32) {
  return 0;
}
void SetSpecialControlTexts(UiNode*, engine::ControlInfo*, bool) {}
void* GetNodeValueData(const ActionRecord*, UINT32* lengthBytes) {
  *lengthBytes = 0;
  return nullptr;
}
void* BuildBindingDescriptor(const UiNode*) { return nullptr; }
UINT8 DaysInMonth(UINT16, UINT8) { return 0; }
CHAR16* PagePathText(UINT32) { return nullptr; }
void InstallEngineRowProviders() {}
bool AddGuiValueTextProvider(NodeValueTextProvider) { return false; }
bool AddGuiBindingProvider(NodeBindingProvider) { return false; }
void MarkNodeTextsForRefresh(UiNode*) {}
void RaiseComboRows(UiNode*) {}
void RaiseEditRows(UiNode*) {}
void RefreshAllPageTexts() {}
bool RegisterTextRefreshRoot(UiNode**) { return false; }
UiNode* FindVisibleRowList(UiNode*) { return nullptr; }
void RefreshRow(UiNode*, bool) {}
void RefreshPageRows(UiNode*, bool) {}
void RefreshAfterValueChange() {}

}  // namespace gui
