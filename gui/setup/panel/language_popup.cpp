/*
 * Builds the language list as a page of its own, feeds its list box through two providers and
 * carries a choice into the engine. Opening releases the former tree, installs the providers and
 * shows a new tree; the binding provider refills the shared LanguageList, from which the value
 * provider takes the selected index. A chosen line goes to the language variable first, then to
 * the engine's language code, and last to the texts of the frame that is shown again.
 */
#include "gui/setup/panel/language_popup.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/languages.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/language_popup.h"

namespace gui {

LanguageListItems LanguageList;
UiNode* LanguagePopupRoot;

namespace {

UINT32 PopupCommand(UINT32 nodeId) {
  if (nodeId == kLanguagePopupRootId) return kCommandLanguagePopup;
  if (nodeId == kLanguageListNodeId) return kCommandLanguageList;
  return 0;
}

// Count covers only texts that were really duplicated, so a fill that stopped early leaves no
// unset pointer in the loop's range. The reset at the end keeps a second call from freeing the
// same texts again.
void FreeItems() {
  for (UINT16 i = 0; LanguageList.Texts && i < LanguageList.Count; ++i) fw::PoolFree(LanguageList.Texts[i]);
  fw::PoolFree(LanguageList.Texts);
  LanguageList = {};
}

bool IsListNode(const UiNode* node) {
  return node && node->Action && node->Action->Kind == kActionGuiItem && node->Action->Command == kCommandLanguageList;
}

// The list's value: the selected index (value kind 106).
CHAR16* ListValueText(const UiNode* node, UINT32* length) {
  if (!IsListNode(node)) return nullptr;
  auto* value = static_cast<CHAR16*>(fw::PoolAllocZero(2 * sizeof(CHAR16)));
  if (!value) return nullptr;
  // The index is stored as one character value, not as digits. The length is given apart because
  // index 0 would read as an empty text.
  value[0] = LanguageList.Selected;
  *length = 1;
  return value;
}

// The list's options: a fill of the items, then their texts.
void* ListBinding(const UiNode* node) {
  if (!IsListNode(node)) return nullptr;
  // The value -1 takes the handler's fill branch, so the options are made from items filled just
  // now; on a first opening Count would otherwise still be 0.
  OnLanguageList(node->Action, -1);
  if (!LanguageList.Count) return nullptr;
  return NewTextOptionList(LanguageList.Texts, LanguageList.Count);
}

// The working cache's language value (variable 1), or null.
const engine::VariableCacheEntry* WorkingLanguage() {
  const engine::VariableCacheTable& cache = engine::gVariableCache;
  if (!cache.entries || cache.count <= engine::kVarLanguage) return nullptr;
  const engine::VariableCacheEntry& e = cache.entries[engine::kVarLanguage];
  return e.Data && e.Size ? &e : nullptr;
}

void Fill() {
  FreeItems();
  UINTN count = 0;
  const engine::LanguageInfo* languages = engine::EngineLanguages(&count);
  if (!languages || !count) return;
  // Count and the loop indexes over it are 16 bits wide, so a longer list is cut rather than
  // wrapped.
  if (count > 0xFFFF) count = 0xFFFF;
  LanguageList.Texts = static_cast<CHAR16**>(fw::PoolAllocZero(count * sizeof(CHAR16*)));
  if (!LanguageList.Texts) return;
  for (UINTN i = 0; i < count; ++i) {
    const CHAR16* name = languages[i].Name ? languages[i].Name : languages[i].Code;
    LanguageList.Texts[i] = engine::EngineStrDup(name ? name : u"");
    // A failed copy ends the list at the items made so far.
    if (!LanguageList.Texts[i]) break;
    LanguageList.Count = UINT16(i + 1);
  }
  const engine::VariableCacheEntry* current = engine::VariableCount() > 1 ? WorkingLanguage() : nullptr;
  for (UINT16 i = 0; current && i < LanguageList.Count; ++i) {
    const CHAR8* code = languages[i].AsciiCode;
    if (!code) continue;
    // Compared over the value's size (its terminator included).
    UINTN k = 0;
    while (k < current->Size && current->Data[k] == UINT8(code[k]) && code[k]) ++k;
    // A match is a value used up completely, or both strings ending together. The value "en" with
    // two zeros (size 4) stops at k = 2 and matches the code "en"; "en-US" against "en" also stops
    // at 2, but on '-', and does not. The size test comes first so that Data[k] is not read past
    // the end. Without a match Selected stays 0.
    if (k == current->Size || (code[k] == 0 && current->Data[k] == 0)) {
      LanguageList.Selected = i;
      break;
    }
  }
}

// The order matters: the index is written and stored, the working value is read back as a code,
// and only then are page texts made again, so that they come out in the new language.
void Choose(UINT16 index) {
  if (index >= LanguageList.Count) return;
  engine::WriteVariableValue(engine::kVarLanguage, 0, sizeof index, &index);
  engine::StoreVariableValue(engine::kVarLanguage, 0, sizeof index, &index);
  LanguageList.Selected = index;
  if (const engine::VariableCacheEntry* e = WorkingLanguage()) AdoptLanguageCode(e->Data, UINTN(e->Size));
  ActionRecord* focus = CurrentFrame && CurrentFrame == AdvancedFrameRoot ? LastTabAction : FrameFocusAction;
  if (CurrentFrame) ShowPage(CurrentFrame, focus);
  RefreshAllPageTexts();
  if (CurrentFrame) ProcessPendingNodeWork(CurrentFrame);
}

}  // namespace

bool AdoptLanguageCode(const UINT8* value, UINTN size) {
  if (!value || !size) return false;
  CHAR8 code[engine::kEngineLanguageCodeSize] = {};
  UINTN n = 0;
  for (; n < size && value[n]; ++n) {
    // The n + 1 keeps the block's last byte for the terminator. The characters go into a local
    // copy, so a bad byte halfway leaves the engine's code as it was.
    if (n + 1 >= sizeof code || value[n] < 0x21 || value[n] > 0x7E) return false;
    code[n] = CHAR8(value[n]);
  }
  if (!n) return false;
  // The code is set only when it differs, but the page texts are marked stale either way.
  if (fw::MemCompare(code, engine::gEngineLanguageCode, sizeof code) != 0) engine::SetEngineLanguageCode(code);
  PageTextsStale = 1;
  return true;
}

void OnLanguageList(ActionRecord*, INT32 value) {
  if (value == -1)
    Fill();
  else if (value >= 0 && value <= 0xFFFF)
    Choose(UINT16(value));
}

UiNode* BuildLanguagePopup() {
  UiNode* root = BuildNodeTree(screens::kLanguagePopupScreen, &PopupCommand);
  if (!root) return nullptr;
  root->HasHandler = 1;
  if (UiNode* list = FindNodeById(root, kLanguageListNodeId)) {
    list->BindingKind = kBindingOptionList;
    list->HasHandler = 1;
  }
  return root;
}

void ReleaseLanguagePopup() {
  if (LanguagePopupRoot) {
    ForgetShownPage(LanguagePopupRoot);
    DestroyNodeWidgets(LanguagePopupRoot);
    ReleaseScreenTree(&LanguagePopupRoot);
  }
  FreeItems();
}

void OpenLanguagePopup() {
  if (LanguagePopupRoot) {
    // Focus and hover are reset while the old tree still exists, before its widgets are destroyed.
    if (CApplication* app = GetApplication()) {
      app->ClearFocusables();
      app->ResetPointerHover();
    }
    ReleaseLanguagePopup();
  }
  InstallLanguageListProviders();
  LanguagePopupRoot = BuildLanguagePopup();
  if (LanguagePopupRoot) ShowPage(LanguagePopupRoot, nullptr);
}

void InstallLanguageListProviders() {
  AddGuiValueTextProvider(&ListValueText);
  AddGuiBindingProvider(&ListBinding);
}

namespace screens {

// The list box's events (the widget events pass the chosen line's index,
// and a dismissal with no value).
void OnLanguageListEvent() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventActivate && e.value) OnLanguageList(e.action, INT32(fw::LoadUnaligned<UINT32>(e.value)));
}

}  // namespace screens

}  // namespace gui
