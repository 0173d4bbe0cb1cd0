#include "gui/setup/entry/front_page.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_menu.h"
#include "engine/boot/boot_options.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "gui/framework/containers/drag_list_container.h"
#include "gui/framework/image/image_cache.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/events/launches.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/text_fit.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/boot_override.h"
#include "screens/boot_priority.h"
#include "screens/front_page.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/device_path.h"
#include "uefi/system_table.h"

namespace gui {

namespace {

constexpr UINT32 kButtonListNode = 42;
constexpr UINT32 kBootOrderListNode = 56;
constexpr UINT32 kBootNowListNode = 61;
// The looks of a boot-order entry by device kind, and of a boot-now item.
constexpr UINT32 kEntrySetHardDisk = 0x10007;
constexpr UINT32 kEntrySetUsb = 0x10008;
constexpr UINT32 kEntrySetOptical = 0x1000A;
constexpr UINT32 kEntrySetFloppy = 0x1000B;
constexpr UINT32 kBootNowItemSet = 23;
// The lists hold at most as many items as the drag list tracks.
constexpr UINTN kMaxListEntries = kMaxDragItems;

constexpr UINT32 kAttributesNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
CHAR16 kLayoutVariable[] = u"FPLayoutOrder";
constexpr CHAR16 kBootOrderVariable[] = u"BootOrder";
// The shell's fallback: a file of that name on a file system (loaded
// through the platform's image verification like every launch).
constexpr CHAR16 kShellFallbackPath[] = u"\\shell.efi";

const MessageBoxRecord kShellRefusedBox = {0,       fw::str::kStrWarningTitle,       0,
                                           nullptr, fw::str::kStrShellLaunchRefused, {}};

// The builders' command codes, by node id.
UINT32 FrontPageCommand(UINT32 id) {
  switch (id) {
    case 40: return kCommandFrontRoot;
    case kButtonListNode: return kCommandFrontButtons;
    case 43:
    case 44: return kCommandText;
    case 45: return 0x10032;
    case 46: return 0x10033;
    case 47: return 0x10034;
    case 48: return 0x10035;
    case 49: return 0x10036;
    default: return 0;
  }
}

UINT32 BootPriorityCommand(UINT32 id) {
  switch (id) {
    case 50: return kCommandBootPriorityRoot;
    case 52: return 0x10051;
    case 53:
    case 55: return kCommandText;
    case 54: return 0x10052;
    case kBootOrderListNode: return kCommandBootOrderList;
    default: return 0;
  }
}

UINT32 BootNowCommand(UINT32 id) {
  switch (id) {
    case 57: return kCommandBootOverrideRoot;
    case 59: return 0x10070;
    case 60: return kCommandText;
    case kBootNowListNode: return 0x10072;
    default: return 0;
  }
}

// The picture files of a look: normal, focused, hovered, hovered and
// focused.
constexpr UINT32 kPictureFileProperties[] = {kPropImageFileNormal, kPropImageFileFocused, kPropImageFileHovered,
                                             kPropImageFileHoveredFocused};

bool IsPictureFileProperty(UINT32 id) {
  for (UINT32 p : kPictureFileProperties)
    if (p == id) return true;
  return false;
}

bool PictureLoads(const PropertyListEntry* e) {
  EFI_GUID file;
  if (!PropertyGuid(e, &file)) return false;
  CImageCache* cache = GetImageCache();
  gfx::Bitmap* picture = cache ? cache->GetByRef(&file, 0) : nullptr;
  return picture && picture != cache->Placeholder();
}

// A look shows its pictures only when the board's volume has every one of
// them: a control given a picture file shows it in place of its state
// colours, so a board without them (or with some) would show a button
// that does not change as the pointer or the focus reaches it. Their
// state colours stay on such a board.
void KeepLooksWithPictures(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) {
    bool named = false, missing = false;
    for (const PropertyListEntry* e = n->PropertyList; e && !missing; e = e->next)
      if (IsPictureFileProperty(e->id)) {
        named = true;
        missing = !PictureLoads(e);
      }
    if (!named || !missing) continue;
    PropertyListEntry** link = &n->PropertyList;
    while (PropertyListEntry* e = *link) {
      if (IsPictureFileProperty(e->id)) {
        *link = e->next;
        e->next = nullptr;
        FreePropertyList(&e);
      } else {
        link = &e->next;
      }
    }
  }
}

// The table positions of the front page's buttons (the records whose
// parent is the button list), in table order.
UINTN ButtonPositions(UINT16* out, UINTN capacity) {
  const ScreenTable& t = screens::kFrontPageScreen;
  UINTN n = 0;
  for (UINT32 i = 0; i < t.NodeCount && n < capacity; ++i)
    if (t.Nodes[i].ParentId == kButtonListNode) out[n++] = UINT16(i);
  return n;
}

// Links the children of `list` in the order their ids are given in
// `ids` (a child's id by `idOf`); children that no id names follow in
// their order. A list longer than the lists hold is left as it is.
void RelinkChildren(UiNode* list, const UINT16* ids, UINTN count, UINT32 (*idOf)(const UiNode*)) {
  constexpr UINTN kSlots = kFrontButtonSlots > kMaxListEntries ? kFrontButtonSlots : kMaxListEntries;
  UiNode* children[kSlots];
  UINTN total = 0;
  for (UiNode* c = list ? list->FirstChild : nullptr; c; c = c->NextSibling) {
    if (total == kSlots) return;
    children[total++] = c;
  }
  UiNode* ordered[kSlots];
  bool taken[kSlots] = {};
  UINTN n = 0;
  for (UINTN i = 0; i < count; ++i)
    for (UINTN k = 0; k < total; ++k)
      if (!taken[k] && idOf(children[k]) == ids[i]) {
        taken[k] = true;
        ordered[n++] = children[k];
        break;
      }
  for (UINTN k = 0; k < total; ++k)
    if (!taken[k]) ordered[n++] = children[k];
  list->FirstChild = nullptr;
  for (UINTN i = 0; i < n; ++i) {
    ordered[i]->Parent = nullptr;
    ordered[i]->NextSibling = ordered[i]->PrevSibling = nullptr;
    AppendChildNode(list, ordered[i]);
  }
}

UINT32 ButtonPositionOf(const UiNode* n) {
  const ScreenTable& t = screens::kFrontPageScreen;
  for (UINT32 i = 0; i < t.NodeCount; ++i)
    if (t.Nodes[i].NodeId == n->NodeId) return i;
  return 0xFFFF;
}

UINT32 EntryNumberOf(const UiNode* n) {
  return n->Action && n->Action->Parameter ? static_cast<const GuiItemParameter*>(n->Action->Parameter)->StringId
                                           : 0x10000;
}

// A GUI item node of the pages' lists (pending work 4, has a handler).
UiNode* MakeItemNode(UINT32 command, UINT32 set, const GuiItemParameter& parameter) {
  auto* node = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
  auto* action = static_cast<ActionRecord*>(fw::PoolAllocZero(sizeof(ActionRecord)));
  auto* param = static_cast<GuiItemParameter*>(fw::PoolAllocZero(sizeof(GuiItemParameter)));
  if (!node || !action || !param) {
    fw::PoolFree(node);
    fw::PoolFree(action);
    fw::PoolFree(param);
    return nullptr;
  }
  *param = parameter;
  action->Kind = kActionGuiItem;
  action->Command = command;
  action->Parameter = param;
  node->Action = action;
  node->NodeType = kNodeButton;
  node->ValueKind = kValueString;
  node->PropertySetId = set;
  node->HasHandler = 1;
  node->PendingWork = kWorkFullUpdate;
  return node;
}

UINT32 EntrySetOfKind(UINT16 kind) {
  switch (kind) {
    case 1: return kEntrySetFloppy;
    case 3: return kEntrySetOptical;
    case 5: return kEntrySetUsb;
    default: return kEntrySetHardDisk;
  }
}

// BootOrder as stored (a new pool array of *count entries), or null.
UINT16* ReadStoredBootOrder(UINTN* count) {
  *count = 0;
  UINTN size = 0;
  UINT8* raw = engine::ReadEngineVariable(kBootOrderVariable, kEfiGlobalVariableGuid, &size);
  if (!raw) return nullptr;
  UINTN n = size / sizeof(UINT16);
  auto* order = static_cast<UINT16*>(fw::PoolAllocZero(n ? n * sizeof(UINT16) : sizeof(UINT16)));
  if (order && n) fw::MemCopy(order, raw, n * sizeof(UINT16));
  fw::PoolFree(raw);
  *count = order ? n : 0;
  return order;
}

// The value block of a drag list: its header, then the ids it points at.
struct DragListBlock {
  DragListValue header;
  UINT16 ids[kMaxListEntries > kFrontButtonSlots ? kMaxListEntries : kFrontButtonSlots];
};

CHAR16* DragListValueOf(const UiNode* list, UINT32 (*idOf)(const UiNode*), UINT32* length) {
  auto* block = static_cast<DragListBlock*>(fw::PoolAllocZero(sizeof(DragListBlock)));
  if (!block) return nullptr;
  UINTN n = 0;
  for (const UiNode* c = list ? list->FirstChild : nullptr; c && n < kMaxListEntries; c = c->NextSibling)
    block->ids[n++] = UINT16(idOf(c));
  block->header.kind = kBindingOptionList;
  block->header.count = UINT8(n);
  block->header.ids = block->ids;
  *length = UINT32((sizeof(DragListBlock) + 1) / sizeof(CHAR16));
  return reinterpret_cast<CHAR16*>(block);
}

CHAR16* CopyOf(const CHAR16* text, UINT32* length) {
  UINT32 n = 0;
  while (text[n]) ++n;
  auto* copy = static_cast<CHAR16*>(fw::PoolAllocZero((n + 1) * sizeof(CHAR16)));
  if (!copy) return nullptr;
  for (UINT32 i = 0; i < n; ++i) copy[i] = text[i];
  *length = n;
  return copy;
}

// The front page's button order, the boot order list's numbers (of the
// boot priority page: its entries, in their order) and the boot option
// names of its entries.
CHAR16* FrontPageValueText(const UiNode* node, UINT32* length) {
  const ActionRecord* a = node->Action;
  if (!a || a->Kind != kActionGuiItem) return nullptr;
  if (a->Command == kCommandFrontButtons && node->NodeId == kButtonListNode)
    return DragListValueOf(node, &ButtonPositionOf, length);
  if (a->Command == kCommandBootOrderList && node->NodeId == kBootOrderListNode)
    return DragListValueOf(node, &EntryNumberOf, length);
  if (a->Command == kCommandBootOptionName && a->Parameter) {
    UINT16 number = static_cast<const GuiItemParameter*>(a->Parameter)->StringId;
    if (engine::BootOptionInfo* option = engine::FindBootOption(number)) {
      CHAR16* name = engine::GetBootOptionName(*option);
      if (name) {
        UINT32 n = 0;
        while (name[n]) ++n;
        *length = n;
        return name;
      }
    }
    // An entry without its option (BootOrder names a number that has no
    // Boot#### variable) shows the variable's name.
    CHAR16 text[] = u"Boot0000";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) text[4 + i] = CHAR16(kHex[(number >> (12 - 4 * i)) & 0xF]);
    return CopyOf(text, length);
  }
  return nullptr;
}

// Hands the boot priority page's edited order over (the exit commands'
// hook): the pool buffer and its size; none when nothing was dragged.
UINT16* TakeEditedBootOrder(UINTN* size) {
  UINT16* order = EditedBootOrder;
  *size = order ? EditedBootOrderSize : 0;
  EditedBootOrder = nullptr;
  EditedBootOrderSize = 0;
  return order;
}

// The launch of the shell inside the setup's save and restore: the
// firmware volume's file first, then the file on a file system.
EFI_STATUS LaunchShellFromSetup(void* verdict) {
  auto* v = static_cast<LaunchVerdict*>(verdict);
  *v = LaunchImageFromSetup(&kBuiltInShellFile, kShellFallbackPath);
  return *v == LaunchVerdict::Started ? EFI_SUCCESS : EFI_NOT_STARTED;
}

// The action record of a list's first item (the focus a page opens
// with), or null.
ActionRecord* FirstListItem(UiNode* root, UINT32 listNode) {
  UiNode* list = FindNodeById(root, listNode);
  return list && list->FirstChild ? list->FirstChild->Action : nullptr;
}

}  // namespace

bool IsButtonOrder(const UINT16* order, UINTN count, const UINT16* positions, UINTN buttons) {
  if (!order || !positions || count != buttons) return false;
  for (UINTN i = 0; i < buttons; ++i) {
    UINTN seen = 0;
    for (UINTN j = 0; j < count; ++j) seen += order[j] == positions[i];
    if (seen != 1) return false;
  }
  return true;
}

UINTN DistinctBootEntries(const UINT16* order, UINTN count, UINT16* out, UINTN capacity) {
  UINTN n = 0;
  for (UINTN i = 0; order && i < count && n < capacity; ++i) {
    bool seen = false;
    for (UINTN k = 0; k < n && !seen; ++k) seen = out[k] == order[i];
    if (!seen) out[n++] = order[i];
  }
  return n;
}

void ComposeBootOrder(const UINT16* order, UINTN count, const UINT16* shown, UINTN shownCount, UINT16* out) {
  UINTN n = 0;
  for (UINTN i = 0; i < shownCount && n < count; ++i) out[n++] = shown[i];
  // Every entry of the order once: a shown number's first occurrence is
  // the one placed above.
  for (UINTN i = 0; i < count && n < count; ++i) {
    bool first = false;
    for (UINTN k = 0; k < shownCount && !first; ++k) first = shown[k] == order[i];
    if (first)
      for (UINTN j = 0; j < i && first; ++j) first = order[j] != order[i];
    if (!first) out[n++] = order[i];
  }
}

UINT16 GetBootDeviceKind(UINT16 optionNumber) {
  const engine::BootOptionInfo* option = engine::FindBootOption(optionNumber);
  if (!option || !option->FilePathList || option->FilePathListLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return 2;
  const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(option->FilePathList);
  UINTN length = DevicePathNodeLength(node);
  if (length > option->FilePathListLength) return 2;
  if ((node->Type & 0x7F) == BBS_DEVICE_PATH && node->SubType == BBS_BBS_DP) {
    const UINT8* type = engine::NodeField(node, 4, sizeof(UINT16));
    UINT16 device = type ? UINT16(type[0] | (type[1] << 8)) : 0;
    return device == 1 || device == 3 || device == 5 ? device : 2;
  }
  if (node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_CDROM_DP) return 3;
  return 2;
}

UiNode* BuildFrontPage() {
  UiNode* root = BuildNodeTree(screens::kFrontPageScreen, &FrontPageCommand);
  if (!root) return nullptr;
  KeepLooksWithPictures(root);
  UINT16 positions[kFrontButtonSlots];
  const UINTN n = ButtonPositions(positions, kFrontButtonSlots);
  UINT16 order[kFrontButtonSlots];
  fw::MemCopy(order, positions, n * sizeof(UINT16));
  // A stored order counts only as a permutation of the buttons: a
  // shorter, longer or repeating one (the variable is writable at
  // runtime) gives the table order.
  UINTN size = 0;
  if (UINT8* stored = engine::ReadEngineVariable(kLayoutVariable, kFrontPageLayoutGuid, &size)) {
    UINT16 read[kFrontButtonSlots];
    if (size == n * sizeof(UINT16)) {
      fw::MemCopy(read, stored, size);
      if (IsButtonOrder(read, n, positions, n)) fw::MemCopy(order, read, size);
    }
    fw::PoolFree(stored);
  }
  // The order buffer, written when changes are saved.
  fw::MemCopy(EditedFrontOrder, order, n * sizeof(UINT16));
  EditedFrontOrderCount = n;
  RelinkChildren(FindNodeById(root, kButtonListNode), order, n, &ButtonPositionOf);
  return root;
}

void SaveFrontPageOrder() {
  if (!EditedFrontOrderCount || !fw::gRuntimeServices) return;
  fw::gRuntimeServices->SetVariable(kLayoutVariable, fw::GuidPtr(kFrontPageLayoutGuid), kAttributesNvBsRt,
                                    EditedFrontOrderCount * sizeof(UINT16), EditedFrontOrder);
  EditedFrontOrderCount = 0;
}

EFI_STATUS FillBootPriorityList(UiNode* root) {
  UiNode* list = FindNodeById(root, kBootOrderListNode);
  if (!list) return EFI_NOT_FOUND;
  while (list->FirstChild) ReleaseNodeTree(list->FirstChild);
  UINTN count = 0;
  UINT16* order = ReadStoredBootOrder(&count);
  if (!order) return EFI_NOT_FOUND;
  // Each option once, and no more than the list holds: the others keep
  // their places behind the listed ones when the order is stored.
  UINT16 shown[kMaxListEntries];
  const UINTN n = DistinctBootEntries(order, count, shown, kMaxListEntries);
  fw::PoolFree(order);
  for (UINTN i = 0; i < n; ++i) {
    GuiItemParameter entry = {};
    entry.StringId = shown[i];
    UiNode* node = MakeItemNode(kCommandBootOptionName, EntrySetOfKind(GetBootDeviceKind(shown[i])), entry);
    if (!node) return EFI_OUT_OF_RESOURCES;
    AppendChildNode(list, node);
  }
  return EFI_SUCCESS;
}

namespace {

// Boot option names come from the options and the devices: a long one
// takes a smaller font rather than running out of its entry.
void FitListTexts(UiNode* root, UINT32 listId, const ScreenTable& table) {
  if (UiNode* list = FindNodeById(root, listId))
    for (UiNode* entry = list->FirstChild; entry; entry = entry->NextSibling) FitNodeFont(entry, table);
}

}  // namespace

UiNode* BuildBootPriorityPage() {
  UiNode* root = BuildNodeTree(screens::kBootPriorityScreen, &BootPriorityCommand);
  if (!root) return nullptr;
  root->HasHandler = 1;
  FillBootPriorityList(root);
  ApplyPropertyTable(root, screens::kBootPriorityScreen);
  FitListTexts(root, kBootOrderListNode, screens::kBootPriorityScreen);
  KeepLooksWithPictures(root);
  return root;
}

UiNode* BuildBootOverridePage() {
  UiNode* root = BuildNodeTree(screens::kBootOverrideScreen, &BootNowCommand);
  if (!root) return nullptr;
  root->HasHandler = 1;
  UiNode* list = FindNodeById(root, kBootNowListNode);
  engine::BuildBootNowList();
  for (UINT16 i = 0; list && i < engine::gBootNowItemCount; ++i) {
    CHAR16* text = engine::GetBootMenuItemText(i, FALSE);
    UINT16 id = text ? engine::AddStringAllLanguages(engine::OwnStrings(), text) : 0;
    fw::PoolFree(text);
    if (!id) continue;
    GuiItemParameter item = {};
    auto* p = reinterpret_cast<BootNowItemParameter*>(&item);
    p->StringId = id;
    p->ItemIndex = i;
    UiNode* node = MakeItemNode(kCommandBootNowItem, kBootNowItemSet, item);
    if (!node) break;
    AppendChildNode(list, node);
  }
  ApplyPropertyTable(root, screens::kBootOverrideScreen);
  KeepLooksWithPictures(root);
  return root;
}

void AddFrontPageProviders() {
  AddGuiValueTextProvider(&FrontPageValueText);
  PageHooks.SaveFrontPageOrder = &SaveFrontPageOrder;
  PageHooks.TakeEditedBootOrder = &TakeEditedBootOrder;
}

// ---------------------------------------------------------------------------
// The buttons of the three screens.

namespace screens {

void OnFrontSetupButton() { EnterSetupPages(); }

// Leaves the graphical setup: the boot goes on (with a reset when values
// changed).
void OnFrontLeaveButton() {
  if (CApplication* app = GetApplication()) app->quit = 1;
}

// The built-in shell, through the platform's image verification; the
// setup's screen comes back after it (or after a launch that failed), and
// a shell the platform refused says so.
void OnFrontShellButton() {
  LaunchVerdict verdict = LaunchVerdict::NotFound;
  RunFromSetup(&LaunchShellFromSetup, &verdict);
  if (verdict == LaunchVerdict::Denied) OpenMessageBox(&kShellRefusedBox, MessageBoxCommand::Acknowledge);
}

// The boot priority page, made anew from BootOrder (a stored or saved
// order since the last visit shows as it is now).
void OnFrontBootPriorityButton() {
  UINTN dropped = 0;
  fw::PoolFree(TakeEditedBootOrder(&dropped));
  ReleaseScreenTree(&BootPriorityRoot);
  BootPriorityRoot = BuildScreenTree(BuildBootPriorityPage());
  ShowPage(BootPriorityRoot, FirstListItem(BootPriorityRoot, kBootOrderListNode));
}

// The page is built with the GUI, before the GUI's fonts are loaded (the
// start's order), so its names are measured and fitted when it is shown.
void OnFrontBootOverrideButton() {
  FitListTexts(BootNowRoot, kBootNowListNode, kBootOverrideScreen);
  ShowPage(BootNowRoot, FirstListItem(BootNowRoot, kBootNowListNode));
}

void OnBootPriorityBack() { OpenMessageBox(&kSaveAndExitBox, MessageBoxCommand::StoreBootOrder); }
void OnBootOverrideBack() { OpenMessageBox(&kSaveAndExitBox, MessageBoxCommand::BackToFrontPage); }

// The user dropped a button: the order is kept for the next save, and
// the tree follows the list's new order.
void OnFrontOrderDragged() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event != kEventActivate || !e.value) return;
  UINT16 positions[kFrontButtonSlots];
  const UINTN n = ButtonPositions(positions, kFrontButtonSlots);
  UINT16 ids[kFrontButtonSlots];
  fw::MemCopy(ids, e.value, n * sizeof(UINT16));
  if (!IsButtonOrder(ids, n, positions, n)) return;
  fw::MemCopy(EditedFrontOrder, ids, n * sizeof(UINT16));
  EditedFrontOrderCount = n;
  RelinkChildren(FindNodeById(FrontPageRoot, kButtonListNode), ids, n, &ButtonPositionOf);
}

// The user dropped a boot-order entry: the order to store is the listed
// entries in their new order, followed by BootOrder's other entries.
void OnBootOrderDragged() {
  const ActivatedEvent& e = CurrentActivation();
  UiNode* list = FindNodeById(BootPriorityRoot, kBootOrderListNode);
  if (e.event != kEventActivate || !e.value || !list) return;
  UINTN shownCount = 0;
  for (UiNode* c = list->FirstChild; c; c = c->NextSibling) ++shownCount;
  if (!shownCount || shownCount > kMaxListEntries) return;
  UINT16 shown[kMaxListEntries];
  fw::MemCopy(shown, e.value, shownCount * sizeof(UINT16));
  UINTN count = 0;
  UINT16* order = ReadStoredBootOrder(&count);
  auto* edited = order && count ? static_cast<UINT16*>(fw::PoolAllocZero(count * sizeof(UINT16))) : nullptr;
  if (edited) {
    ComposeBootOrder(order, count, shown, shownCount, edited);
    fw::PoolFree(EditedBootOrder);
    EditedBootOrder = edited;
    EditedBootOrderSize = count * sizeof(UINT16);
  }
  fw::PoolFree(order);
  RelinkChildren(list, shown, shownCount, &EntryNumberOf);
}

void BootPriorityRootHandler() {}
void BootOverrideRootHandler() {}

}  // namespace screens
}  // namespace gui
