#include "gui/setup/rows/page_rows.h"

#include "screens/page_rows.h"
#include "screens/row_styles.h"

namespace gui {

UiNode* EnginePageArea;

const ScreenTable& PageRowSets() { return screens::kPageRowsScreen; }
const ScreenTable& RowStyleTable() { return screens::kRowStyleScreen; }

// FIXME: the page rows are being filled in; these are the interfaces' first forms.
void SetBackRowHandler(ScreenNodeHandler) {}
UiNode* BuildPageRows(UINT32, UINT32) { return nullptr; }
UINT16 MainPageIndex() { return 0; }
UiNode* FindEnginePageNode(UINT32) { return nullptr; }
UiNode* AddBackRow(UiNode*, const engine::PageInfo*) { return nullptr; }
void NarrowLiveValuePrompt(UiNode*, UINT8) {}
void OnRowSelected(ActionRecord*, void*) {}
EnginePageKeys* EnginePageKeysOf(const UiNode*) { return nullptr; }

}  // namespace gui
