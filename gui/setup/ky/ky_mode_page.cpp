/*
 * Builds the KY mode page from its screen table, keeps its texts, fan data, boot list and choices
 * current, and hands the edits back when the page is left. ShowKyModePage is the way in: the first
 * call collects the board texts and builds the tree, and each call then makes the boot rows again,
 * reads the profile and tuning mode, fits the texts and shows the page. While it is shown, ticks
 * reach RefreshKyMonitor, which refreshes one reading at a time. Texts and drop-down options are
 * pulled by the GUI through KyValueText and KyBinding, which read the tables in this namespace, so
 * a new value is stored first and its node refreshed after. Boot order and tuning mode stay local
 * until CommitKyModeChoices.
 */
#include "gui/setup/ky/ky_mode_page.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/board/boot_members.h"
#include "engine/boot/boot_options.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "gui/framework/containers/drag_list_container.h"
#include "gui/framework/containers/graph_control.h"
#include "gui/framework/controls/animated_icon_control.h"
#include "gui/framework/controls/combo_control.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/image_selector_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/board/storage_info.h"
#include "gui/setup/dialogs/date_time_dialog.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/fan/fan_control.h"
#include "gui/setup/fan/fan_page.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/ky/ky_mode_logic.h"
#include "gui/setup/panel/language_popup.h"
#include "gui/setup/panel/top_bar.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/text_fit.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/property_list.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/ky_mode.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace gui {

// Null means that the page is not built: FillKyInformation and BuildKyModePage do their work just
// then, and Node finds nothing.
UiNode* KyModeRoot;
// LastShown at kTuningNotShown makes the next RefreshTuningDisplay read the board's mode and draw
// it without a transition.
KyTuningState KyTuning = {kTuningModeCount, 0, kTuningNotShown};

namespace {

// Node ids the code names.
constexpr UINT32 kNodeRoot = 45056;
constexpr UINT32 kNodeMakerLogo = 45060;
constexpr UINT32 kNodeTemperatureBox = 45089;
constexpr UINT32 kNodeTemperatureGraph = 45091;
constexpr UINT32 kNodeTemperatureValue = 45092;
constexpr UINT32 kNodeMonitorBox = 45093;
constexpr UINT32 kNodeProfileChoice = 45113;
constexpr UINT32 kNodeProfileText = 45114;
constexpr UINT32 kNodePortList = 45116;
constexpr UINT32 kNodeFooter = 45176;
// FitFooterButtons widens these to their texts.
constexpr UINT32 kFooterButtons[] = {45178, 45179, 45180, 45181};
constexpr UINT32 kNodeFanList = 45136;
constexpr UINT32 kNodeFanChart = 45143;
constexpr UINT32 kNodeTuningPane = 45148;
constexpr UINT32 kNodeLargeGauge = 45151;
constexpr UINT32 kNodeSmallGauge = 45155;
constexpr UINT32 kNodeModeButton = 45165;
constexpr UINT32 kNodeBootPane = 45168;
constexpr UINT32 kNodeBootList = 45172;

// Property sets of the items the builder makes.
constexpr UINT32 kSetFanItem = 47181;
constexpr UINT32 kSetFanIcon = 47182;
constexpr UINT32 kSetFanName = 47183;
constexpr UINT32 kSetFanValue = 47184;
constexpr UINT32 kSetBootItem = 47228;

// KyCommand gives this to the temperature graph; RefreshKyMonitor accepts it beside the root's own
// command.
constexpr UINT32 kCommandKyPeriodic = 0x10019;

// The right column's panes as the table places them, and the boot pane
// over the tuning pane's place when the list is expanded ("Switch all").
constexpr INT32 kTuningPaneHeight = 228;
constexpr INT32 kBootPaneY = 232;
constexpr INT32 kBootPaneHeight = 307;
constexpr INT32 kBootListHeight = 229;
// Both heights grow by the 232 pixels the boot pane moves up: 307 + 232 = 539 for the pane and 229
// + 232 = 461 for the list. A change to kBootPaneY has to be carried into both.
constexpr INT32 kBootPaneExpandedHeight = 539;
constexpr INT32 kBootListExpandedHeight = 461;

// The monitor's rotation: board text number, label string, value string.
struct MonitorEntry {
  UINT32 Number;
  UINT16 Label;
  UINT16 Value;
};
// The fans have to stay first: BuildFanList and FanSpeed take the leading kKyFanCount entries as
// the fans. RefreshKyMonitor steps through all four and has that count written out.
constexpr MonitorEntry kMonitorTable[4] = {
    {kTextCpuFan, fw::str::kStrKyCpuFan, fw::str::kStrKyCpuFanValue},
    {kTextChassisFan1, fw::str::kStrKyChassisFan, fw::str::kStrKyChassisFanValue},
    {kTextCpuCoreVoltage, fw::str::kStrKyCoreVoltage, fw::str::kStrKyCoreVoltageValue},
    {kTextBoardTemperature, fw::str::kStrKyBoardTemperature, fw::str::kStrKyBoardTemperatureValue},
};
constexpr UINTN kKyFanCount = 2;

constexpr UINT16 kTuningNames[kTuningModeCount] = {fw::str::kStrKyTuningPowerSaving, fw::str::kStrKyTuningNormal,
                                                   fw::str::kStrKyTuningOptimal, fw::str::kStrKyTuningCustomized};
// This table, the small gauge's images, the names and the colours are all indexed by tuning mode,
// so they must keep the same order.
constexpr UINT16 kLargeGaugeImages[kTuningModeCount] = {1796, 1797, 1798, 1799};
constexpr UINT16 kSmallGaugeImages[kTuningModeCount] = {1800, 1801, 1802, 1803};
constexpr UINT32 kTuningColours[kTuningModeCount] = {0xFF6CE55A, 0xFFFFFFFF, 0xFFFF0037, 0xFF1CECFE};
constexpr UINT16 kStoppedFanImage = 1837;

constexpr MemoryProfileStrings kProfileStrings = {fw::str::kStrKyProfile1, fw::str::kStrKyProfile2,
                                                  fw::str::kStrKyProfileDisabled};

// "Setup" byte 250: the SATA ports are not listed.
constexpr UINTN kNoSataListByte = 250;
// "SIBoardItemControl" byte 9: no maker logo.
constexpr UINTN kNoLogoByte = 9;

// The page's run-time texts by string id: what the board information
// gave (the package text shows until then).
struct KyText {
  UINT16 StringId;
  CHAR16* Text;
};
constexpr UINT16 kKyTextIds[] = {
    fw::str::kStrKyBoardName,
    fw::str::kStrKyCpuName,
    fw::str::kStrKyCpuSpeed,
    fw::str::kStrKyMemory,
    fw::str::kStrKyCpuTemperatureValue,
    fw::str::kStrKyCoreVoltageValue,
    fw::str::kStrKyBoardTemperatureValue,
    fw::str::kStrKyDimmA1,
    fw::str::kStrKyDimmB1,
    fw::str::kStrKySataPort1,
    fw::str::kStrKySataPort2,
    fw::str::kStrKySataPort3,
    fw::str::kStrKySataPort4,
    fw::str::kStrKySataPort5,
    fw::str::kStrKyProfileText,
    fw::str::kStrKyCpuFanValue,
    fw::str::kStrKyChassisFanValue,
    fw::str::kStrKyModeButton,
};
constexpr UINTN kKyTextCount = sizeof kKyTextIds / sizeof kKyTextIds[0];
// Each slot owns its pool text. A null Text makes KyValueText return null.
KyText gTexts[kKyTextCount];

// The memory-profile drop-down: its options and the chosen index (the
// node's record: the choice after the item part, as the widget events
// store it).
struct ProfileChoiceRecord {
  // Item has to stay the first member, because code that knows just GuiItemParameter, such as
  // KyValueText and MarkStaticTexts, reads the same pointer.
  GuiItemParameter Item;
  UINT16 Choice;
  UINT8 Reserved[6];
};
// Filled by RefreshMemoryProfileRow. With availability 2, Ids holds Profile2 and Disabled, Count
// is 2 and Disabled is 1; with availability 0, Ids holds Disabled alone, Count is 1 and Disabled
// is 0.
struct ProfileState {
  UINT16 Ids[3];
  UINT8 Count;
  UINT8 Disabled;
  UINT8 Availability;
};
ProfileState gProfile;

// The fan speeds by board text number (16-21) and the rotation position.
UINT64 gFanSpeeds[6];
// Index into kMonitorTable of the entry the next tick reads, from 0 to 3. It moves on only while
// the page is the current one.
UINT8 gMonitorPosition;

// The graphs' range records and the fan curve (property 387 and 361 point
// at them; the controls copy them when the properties are applied).
UINT32 gTemperatureRange[4];
UINT32 gFanCurveRange[4];
// In chart pixels, as ConvertFanRecordToChart leaves it. The chart's property holds its address,
// so it must outlive the page tree.
FanControlRecord gFanCurve;

// The boot list: the option numbers listed, in the order they were
// listed (the drag reports them in their new order).
UINT16 gListedBoot[kMaxDragItems];
// Counts the valid entries of gListedBoot. CommitKyBootOrder matches the drag against exactly
// these, so rows and array have to be filled and emptied together.
UINTN gListedBootCount;
DragListValue gBootListValue;
// Tells ShowKyModePage that old rows may have to be released before new ones are added.
UINT8 gBootListBuilt;
UINT8 gBootListExpanded;

// The action kept when the advanced frame was left for this page.
ActionRecord* gAdvancedFocus;

// ---------------------------------------------------------------------------
// Texts

KyText* TextOf(UINT16 id) {
  for (KyText& t : gTexts)
    if (t.StringId == id) return &t;
  return nullptr;
}

void InitTextTable() {
  // Filling just the empty ids keeps the texts already held when the page is built again after a
  // release.
  for (UINTN i = 0; i < kKyTextCount; ++i)
    if (!gTexts[i].StringId) gTexts[i].StringId = kKyTextIds[i];
}

// Takes over `text` (pool) as the string's text; null keeps the old one.
void SetText(UINT16 id, CHAR16* text) {
  // An id that is not in kKyTextIds has no slot, and its text is freed here, so callers hand over
  // ownership in every case and never free afterwards.
  KyText* t = TextOf(id);
  if (!t || !text) {
    fw::PoolFree(text);
    return;
  }
  fw::PoolFree(t->Text);
  t->Text = text;
}

// Formats into a zeroed pool buffer of twice kBoardTextChars characters, which the caller owns.
// The result is null when the allocation fails, and SetText then keeps the former text.
CHAR16* Format(const CHAR16* format, const CHAR16* a, const CHAR16* b = nullptr) {
  auto* out = static_cast<CHAR16*>(fw::PoolAllocZero(kBoardTextChars * 2 * sizeof(CHAR16)));
  if (out) engine::EngineSPrint(out, kBoardTextChars * 2, format, a, b);
  return out;
}

// Callers free the result or pass it on to SetText.
CHAR16* OwnString(UINT16 id) { return engine::GetEngineHiiString(engine::OwnStrings(), id); }

// Stores a formatted copy of the board's text and frees the one the hook gave. When the hook gives
// none, the slot keeps what it had; `raw`, if given, receives the reading as a number.
void SetBoardText(UINT16 id, UINT32 number, UINT64* raw = nullptr) {
  if (!gBoardInfoHooks.boardText) return;
  CHAR16* text = nullptr;
  gBoardInfoHooks.boardText(number, &text, raw);
  SetText(id, text ? Format(u"%s", text) : nullptr);
  fw::PoolFree(text);
}

void SetLabelledBoardText(UINT16 id, UINT16 label, UINT32 number) {
  if (!gBoardInfoHooks.boardText) return;
  CHAR16* text = nullptr;
  gBoardInfoHooks.boardText(number, &text, nullptr);
  CHAR16* prefix = text ? OwnString(label) : nullptr;
  // Label and reading are joined only when both exist, so a failed reading leaves the old line
  // standing and not a bare label.
  SetText(id, text && prefix ? Format(u"%s%s", prefix, text) : nullptr);
  fw::PoolFree(prefix);
  fw::PoolFree(text);
}

// The run-time texts that hold the page's own strings (the labels, the
// profile's "Disabled"), made again when the language changed since.
CHAR8 gTextLanguage[engine::kEngineLanguageCodeSize];
// Declared ahead because KyValueText calls it, while its body needs Node and the profile state
// further down.
void ComposeLanguageTexts();

// Climbs to the top of the node's tree. The two providers use it to turn away nodes that belong to
// other pages, and before the page is built it is false for all nodes.
bool InKyPage(const UiNode* node) {
  while (node && node->Parent) node = node->Parent;
  return node && node == KyModeRoot;
}

// The length leaves out the terminating zero and is written only on success, so callers test the
// returned pointer first.
CHAR16* CopyOf(const CHAR16* s, UINT32* length) {
  UINT32 n = 0;
  while (s[n]) ++n;
  auto* copy = static_cast<CHAR16*>(fw::PoolAlloc((UINTN(n) + 1) * sizeof(CHAR16)));
  if (!copy) return nullptr;
  fw::MemCopy(copy, s, (UINTN(n) + 1) * sizeof(CHAR16));
  *length = n;
  return copy;
}

// The page's texts: run-time texts by string id, the boot options' names
// and the boot list's order.
CHAR16* KyValueText(const UiNode* node, UINT32* length) {
  if (!node || !node->Action || !InKyPage(node)) return nullptr;
  const ActionRecord* a = node->Action;
  // The parameter of a boot row starts with the option number that BuildBootList wrote there. This
  // test has to come before the string-id branch below, which would read the same memory as an
  // ordinary item record.
  if (a->Command == kCommandBootOptionName && a->Parameter) {
    UINT16 number = *static_cast<const UINT16*>(a->Parameter);
    engine::BootOptionInfo* option = engine::FindBootOption(number);
    CHAR16* name = option ? engine::GetBootOptionName(*option) : nullptr;
    if (!name) return nullptr;
    CHAR16* copy = CopyOf(name, length);
    fw::PoolFree(name);
    return copy;
  }
  if (a->Command == kCommandBootOrderList) {
    // The list's value block (DragListValue, read during SetValue only).
    gBootListValue = {kBindingOptionList, UINT8(gListedBootCount), gListedBoot};
    // The caller expects a CHAR16 text, so the structure is carried as raw bytes with a zero
    // character behind it and its length counted in characters. The copy still points at
    // gListedBoot and does not own the numbers.
    auto* block = static_cast<CHAR16*>(fw::PoolAllocZero(sizeof gBootListValue + sizeof(CHAR16)));
    if (!block) return nullptr;
    fw::MemCopy(block, &gBootListValue, sizeof gBootListValue);
    *length = sizeof gBootListValue / sizeof(CHAR16);
    return block;
  }
  const auto* item = static_cast<const GuiItemParameter*>(a->Parameter);
  if (!item || !item->StringId) return nullptr;
  // A language change is noticed here, when a text is next asked for. The slot is looked up after
  // this, since composing replaces the texts.
  if (fw::MemCompare(gTextLanguage, engine::gEngineLanguageCode, sizeof gTextLanguage) != 0) ComposeLanguageTexts();
  const KyText* t = TextOf(item->StringId);
  return t && t->Text ? CopyOf(t->Text, length) : nullptr;
}

// The memory-profile drop-down's options.
void* KyBinding(const UiNode* node) {
  if (!node || node->NodeId != kNodeProfileChoice || !InKyPage(node)) return nullptr;
  CHAR16* texts[3] = {};
  UINT32 n = gProfile.Count <= 3 ? gProfile.Count : 3;
  for (UINT32 i = 0; i < n; ++i) texts[i] = OwnString(gProfile.Ids[i]);
  // A missing string becomes an empty one, so that the options keep their positions; the stored
  // Choice is an index into this list.
  for (UINT32 i = 0; i < n; ++i)
    if (!texts[i]) texts[i] = engine::EngineStrDup(u"");
  void* binding = BuildOptionTextBinding(n, texts);
  for (UINT32 i = 0; i < n; ++i) fw::PoolFree(texts[i]);
  return binding;
}

// ---------------------------------------------------------------------------
// Nodes

UINT32 KyCommand(UINT32 id) {
  // BuildNodeTree asks this for the command of a node by its id. Ids not listed get 0, and
  // MarkStaticTexts may later turn those into static texts.
  switch (id) {
    case kNodeRoot: return kCommandKyMonitorRoot;
    case 45066:
    case 45151:
    case 45165:
    case 45171:
    case 45175:
    case 45178:
    case 45179:
    case 45180: return kCommandFrameHandler;
    case 45074:
    case 45078:
    case 45144:
    case 45181: return kCommandHoverItemB;
    case kNodeTemperatureGraph: return kCommandKyPeriodic;
    case kNodeProfileChoice: return kCommandChoiceList;
    case 45166:
    case 45167: return kCommandNeverFocusableB;
    case kNodeBootList: return kCommandBootOrderList;
    default: return 0;
  }
}

// A node with a string id and neither a command nor a handler shows that
// string as static text.
void MarkStaticTexts(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) {
    ActionRecord* a = n->Action;
    auto* item = a ? static_cast<GuiItemParameter*>(a->Parameter) : nullptr;
    // Nodes that already have a command or a handler are left alone, so this must run after
    // BuildNodeTree has given out the commands of KyCommand.
    if (item && item->StringId && !a->Command && !item->Handler) a->Command = kCommandStaticText;
  }
}

UiNode* Node(UINT32 id) { return KyModeRoot ? FindNodeById(KyModeRoot, id) : nullptr; }

// The cast itself checks nothing, so the node's type is compared first. Callers pass the pair that
// belongs together, such as CGraphControl with kNodeGraph, and must expect null while the node has
// no control yet.
template <class T>
T* ControlOf(UINT32 id, UINT32 type) {
  UiNode* n = Node(id);
  return n && n->NodeType == type ? static_cast<T*>(NodeControl(n)) : nullptr;
}

CView* ViewOf(UiNode* n) {
  CControlBase* c = NodeControl(n);
  return c ? c->GetView() : nullptr;
}

// Pending work only goes up, so a small request cannot replace a larger one that is still waiting.
void Raise(UiNode* n, UINT8 work) {
  if (n && n->PendingWork < work) n->PendingWork = work;
}

// Brings a node up to date; before the page is on the screen the work
// stays pending for its first show.
void RefreshNode(UINT32 id, UINT8 work = kWorkFullUpdate) {
  UiNode* n = Node(id);
  if (!n) return;
  MarkNodeTextsForRefresh(n);
  Raise(n, work);
  if (NodeControl(n)) ProcessPendingNodeWork(n);
}

// Reads one byte of a variable through the setup service. A missing service, a missing variable or
// a short one all read as false, which means the flag is not set.
bool ReadFlagByte(const CHAR16* name, const EFI_GUID& guid, UINTN byte, UINTN minimumSize) {
  SetupServiceProtocol* service = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kSetupServiceProtocolGuid, &service)) || !service || !service->FindVariable)
    return false;
  VOID* data = nullptr;
  UINTN size = 0;
  // Both size tests guard the index below: for byte 250 the variable needs at least 251 bytes.
  if (EFI_ERROR(service->FindVariable(name, &guid, &data, &size)) || !data || size < minimumSize || size <= byte)
    return false;
  return static_cast<const UINT8*>(data)[byte] != 0;
}

bool LogoHidden() { return BoardItemControl(kNoLogoByte) != 0; }

// The table's records without those the board hides (the maker logo);
// the table itself is read-only.
UiNode* BuildTree() {
  const ScreenTable& table = screens::kKyModeScreen;
  auto* records = static_cast<ScreenNodeRecord*>(fw::PoolAlloc(sizeof(ScreenNodeRecord) * table.NodeCount));
  if (!records) return nullptr;
  // RemoveNodeRecords edits the array and its count in place, so it works on this copy. Properties
  // need no copy, as they are just read.
  fw::MemCopy(records, table.Nodes, sizeof(ScreenNodeRecord) * table.NodeCount);
  UINT64 count = table.NodeCount;
  if (LogoHidden()) {
    const UINT32 hidden[] = {kNodeMakerLogo};
    RemoveNodeRecords(records, &count, hidden, 1);
  }
  ScreenTable copy = {records, UINT32(count), table.Properties, table.PropertyCount};
  UiNode* root = BuildNodeTree(copy, &KyCommand);
  // The records are scratch memory for building and are freed whether or not a tree came out.
  fw::PoolFree(records);
  return root;
}

// The property's value is the record's 64-bit address and not its contents. The record therefore
// has to stay at that address while the node lives; callers pass globals.
void SetPointerProperty(UiNode* n, UINT32 id, const void* record) {
  if (!n) return;
  UINT64 address = UINT64(reinterpret_cast<UINTN>(record));
  AppendPropertyEntry(&n->PropertyList, id, sizeof address, &address);
}

// ---------------------------------------------------------------------------
// Fan list, curve and icons

UiNode* NewItemNode(UiNode* parent, UINT32 type, UINT32 set, UINT16 stringId, UINT32 command) {
  // On success the item record belongs to the new node's action; when no node can be made it is
  // freed here, so the caller has nothing to clean up.
  auto* item = static_cast<GuiItemParameter*>(fw::PoolAllocZero(sizeof(GuiItemParameter)));
  if (!item) return nullptr;
  item->StringId = stringId;
  UiNode* n = NewRowNode(parent, type, kActionGuiItem, command, item);
  if (!n) {
    fw::PoolFree(item);
    return nullptr;
  }
  n->PropertySetId = set;
  // A node without a string gets no value kind, as with the frame and icon of a fan item.
  n->ValueKind = stringId ? UINT32(kValueString) : 0;
  return n;
}

void BuildFanList() {
  UiNode* list = Node(kNodeFanList);
  // A list that already has rows is left as it is, so a repeated call adds no duplicates.
  if (!list || list->FirstChild) return;
  for (UINTN i = 0; i < kKyFanCount; ++i) {
    UiNode* frame = NewItemNode(list, kNodeFrame, kSetFanItem, 0, 0);
    if (!frame) return;
    // The order icon, name, value is fixed: RefreshKyFanIcons takes the first child as the icon
    // and the third as the value.
    NewItemNode(frame, kNodeAnimatedIcon, kSetFanIcon, 0, 0);
    NewItemNode(frame, kNodeLabel, kSetFanName, kMonitorTable[i].Label, kCommandStaticText);
    NewItemNode(frame, kNodeLabel, kSetFanValue, kMonitorTable[i].Value, kCommandStaticText);
  }
  ApplyPropertyTable(list, screens::kKyModeScreen);
}

void BuildFanCurve() {
  // Without an active CPU fan record the curve converted last stays in place.
  if (const FanControlRecord* active = ActiveFanRecord(kFanCpu)) ConvertFanRecordToChart(*active, &gFanCurve);
}

// Goes from a row's value string back to its speed, because a fan row carries its string id and
// not its fan number. An unknown string gives 0, which counts as a stopped fan.
UINT64 FanSpeed(UINT16 valueString) {
  for (UINTN i = 0; i < kKyFanCount; ++i)
    if (kMonitorTable[i].Value == valueString) return gFanSpeeds[kMonitorTable[i].Number - kTextCpuFan];
  return 0;
}

// ---------------------------------------------------------------------------
// Boot list

void FreeBootList() {
  // The loop takes the first child until none is left, which relies on ReleaseNodeTree unlinking
  // the node it frees.
  UiNode* list = Node(kNodeBootList);
  if (!list) return;
  while (UiNode* item = list->FirstChild) ReleaseNodeTree(item);
  gListedBootCount = 0;
}

void BuildBootList() {
  UiNode* list = Node(kNodeBootList);
  if (!list) return;
  gListedBootCount = 0;
  // A drag not taken into the working values is dropped: the list shows
  // the working order again.
  fw::PoolFreeAndNull(EditedBootOrder);
  EditedBootOrderSize = 0;
  const engine::VariableCacheTable& cache = engine::gVariableCache;
  // An absent cache, an empty variable or one shorter than a single number ends with no rows and a
  // count of 0.
  if (!cache.entries || cache.count <= engine::kVarBootOrder) return;
  const engine::VariableCacheEntry& e = cache.entries[engine::kVarBootOrder];
  if (!e.Data || e.Size < sizeof(UINT16)) return;
  const UINTN n = UINTN(e.Size) / sizeof(UINT16);
  auto* order = static_cast<UINT16*>(fw::PoolAlloc(n * sizeof(UINT16)));
  if (!order) return;
  fw::MemCopy(order, e.Data, n * sizeof(UINT16));
  for (UINTN i = 0; i < n && gListedBootCount < kMaxDragItems; ++i) {
    // 0xFFFF is the disabled marker and not an option, so it gets no row. With an order of 1,
    // 0xFFFF, 3, 5 and option 3 hidden, the list shows 1 and 5; the two skipped entries keep their
    // slots when a drag is merged.
    if (order[i] == 0xFFFF) continue;
    const engine::BootOptionInfo* option = engine::FindBootOption(order[i]);
    if (!option || (option->Attributes & engine::kLoadOptionHidden)) continue;
    // The record is a zeroed item record of which only the first two bytes are used, for the
    // option number.
    auto* record = static_cast<GuiItemParameter*>(fw::PoolAllocZero(sizeof(GuiItemParameter)));
    if (!record) break;
    *reinterpret_cast<UINT16*>(record) = order[i];
    UiNode* item = NewRowNode(list, kNodeButton, kActionGuiItem, kCommandBootOptionName, record);
    if (!item) {
      fw::PoolFree(record);
      break;
    }
    item->ValueKind = kValueString;
    item->PropertySetId = kSetBootItem;
    item->HasHandler = 1;
    // The number is added only once its row exists, so gListedBoot and the rows match one to one
    // even when memory runs out midway.
    gListedBoot[gListedBootCount++] = order[i];
  }
  fw::PoolFree(order);
  ApplyPropertyTable(list, screens::kKyModeScreen);
  Raise(list, kWorkRebuild);
  gBootListBuilt = 1;
}

// ---------------------------------------------------------------------------
// Memory profile and tuning

void RefreshMemoryProfileRow(bool force) {
  // Reads the profile service afresh and sets the option list, the chosen index and the text
  // beside it. With `force` the row goes to Disabled without asking the service what is selected.
  MemoryProfileProtocol* profile = BoardMemoryProfile();
  gProfile.Availability = profile && profile->Available ? profile->Available(profile) : 0;
  if (gProfile.Availability > 3) gProfile.Availability = 0;
  gProfile.Count = MemoryProfileChoices(gProfile.Availability, kProfileStrings, gProfile.Ids, &gProfile.Disabled);
  UINT8 index = gProfile.Disabled;
  CHAR16* text = nullptr;
  // A nonzero availability also proves that `profile` is not null, which the calls below depend
  // on.
  if (!force && gProfile.Availability) {
    UINT8 selected = profile->Selected ? profile->Selected(profile) : 0xFF;
    // With availability 2 there are two choices and Disabled is 1: a selected 0 shows Profile2,
    // while 255 or any index from 2 up shows Disabled.
    index = MemoryProfileIndex(selected, gProfile.Count, gProfile.Disabled);
    const CHAR16* description = profile->Description ? profile->Description(profile) : nullptr;
    if (index != gProfile.Disabled && description) text = Format(u"%s", description);
  }
  SetText(fw::str::kStrKyProfileText, text ? text : OwnString(fw::str::kStrKyProfileDisabled));
  // The write depends on AttachProfileRecord having put the larger record here; Choice lies behind
  // the end of a plain item record.
  if (UiNode* n = Node(kNodeProfileChoice))
    if (n->Action && n->Action->Parameter) static_cast<ProfileChoiceRecord*>(n->Action->Parameter)->Choice = index;
  RefreshNode(kNodeProfileChoice);
  RefreshNode(kNodeProfileText);
}

// The choice record in place of the table's item record.
void AttachProfileRecord() {
  UiNode* n = Node(kNodeProfileChoice);
  if (!n || !n->Action) return;
  auto* record = static_cast<ProfileChoiceRecord*>(fw::PoolAllocZero(sizeof(ProfileChoiceRecord)));
  if (!record) return;
  // The item part is copied before the old record is freed, which keeps the node's string id and
  // handler.
  if (n->Action->Parameter) fw::MemCopy(&record->Item, n->Action->Parameter, sizeof record->Item);
  fw::PoolFree(n->Action->Parameter);
  n->Action->Parameter = record;
  n->BindingKind = kBindingOptionList;
  n->ValueKind = kValueOption;
}

// ---------------------------------------------------------------------------
// Texts wider than their boxes (translations): the table's sizes are for
// the English texts.

// The footer's buttons grow to their texts (and a margin each side); the
// footer lays them out from the right, so a wider one pushes the others
// left into the empty part of the bar.
void FitFooterButtons() {
  const INT32 margin = INT32(ScaleUnsigned(8, LayoutScaleX));
  bool changed = false;
  for (UINT32 id : kFooterButtons) {
    UiNode* n = Node(id);
    if (!n) continue;
    // Starting from the table's width and not the current one lets a button shrink again when a
    // shorter language follows. With a table width of 100 and a margin of 8, a text of 110 gives
    // 126, and a text of 70 needs 86 and so stays at 100.
    INT32 width = TablePropertyValue(screens::kKyModeScreen, n->PropertySetId, kPropWidth, 0);
    INT32 size = TablePropertyValue(screens::kKyModeScreen, n->PropertySetId, kPropFontSize, 0);
    UINT32 length = 0;
    CHAR16* text = GetNodeValueText(n, &length);
    INT32 needed = NodeTextWidth(n, text, size) + 2 * margin;
    fw::PoolFree(text);
    if (width > 0) changed |= SetNodeProperty(n, kPropWidth, needed > width ? needed : width);
  }
  // The footer has to be laid out again only if a width really changed.
  if (changed) Raise(Node(kNodeFooter), kWorkFullUpdate);
}

// The memory-profile drop-down grows to its widest option where the value
// label beside it leaves room (the label moves right by as much).
void FitMemoryProfileRow() {
  UiNode* combo = Node(kNodeProfileChoice);
  UiNode* label = Node(kNodeProfileText);
  if (!combo || !label) return;
  const ScreenTable& t = screens::kKyModeScreen;
  INT32 width = TablePropertyValue(t, combo->PropertySetId, kPropWidth, 0);
  INT32 size = TablePropertyValue(t, combo->PropertySetId, kPropFontSize, 0);
  // The drop-down's text box: its width less its insets and its button.
  INT32 chrome = 6 * TablePropertyValue(t, combo->PropertySetId, kPropInnerX, 0) +
                 TablePropertyValue(t, combo->PropertySetId, kPropComboButtonWidth, 0);
  INT32 widest = 0;
  // All three options are measured whatever the availability, so the width does not depend on
  // which profiles are present.
  const UINT16 ids[3] = {kProfileStrings.Profile1, kProfileStrings.Profile2, kProfileStrings.Disabled};
  for (UINT16 id : ids) {
    CHAR16* text = OwnString(id);
    INT32 w = NodeTextWidth(combo, text, size);
    fw::PoolFree(text);
    if (w > widest) widest = w;
  }
  INT32 labelX = TablePropertyValue(t, label->PropertySetId, kPropX, 0);
  INT32 labelWidth = TablePropertyValue(t, label->PropertySetId, kPropWidth, 0);
  UINT32 length = 0;
  CHAR16* shown = GetNodeValueText(label, &length);
  // Room is the part of the label's box that its present text leaves empty, so the label's text
  // has to be set before this runs.
  INT32 room = labelWidth - NodeTextWidth(label, shown, TablePropertyValue(t, label->PropertySetId, kPropFontSize, 0));
  fw::PoolFree(shown);
  // With a width of 100, a widest text of 90 and a chrome of 30, the box wants 90 + 1 + 30 - 100 =
  // 21 more pixels; if the label can spare 15, it grows by 15.
  INT32 grow = widest + 1 + chrome - width;
  if (grow > room) grow = room;
  // Tested after the limit to the room, because a label whose text is already too wide gives a
  // negative room, which must not shrink the drop-down.
  if (grow < 0 || width <= 0) grow = 0;
  // All three values are computed from the table, so repeated fitting does not add up. The label
  // loses in width what it moves right, and its right edge stays put.
  SetNodeProperty(combo, kPropWidth, width + grow);
  SetNodeProperty(label, kPropX, labelX + grow);
  SetNodeProperty(label, kPropWidth, labelWidth - grow);
}

void FitKyTexts() {
  // Also registered as a text fitter, so it can be called while no page exists.
  if (!KyModeRoot) return;
  FitFooterButtons();
  FitMemoryProfileRow();
}

// True for board kinds 3, 4 and 5 or for the processor model tested below. The carousel then skips
// mode 0.
bool NoPowerSavingMode() {
  UINT8 kind = 0, flag = 0;
  if (!EFI_ERROR(engine::GetBoardKind(&kind, &flag)) && (kind == 3 || kind == 4 || kind == 5)) return true;
  return IsFamily17hModel08h();
}

void SyncTuningMode() {
  UINT8 mode = 0, count = kTuningModeCount;
  // When the board has no hook or the call fails, KyTuning keeps its last mode and count.
  if (!gBoardInfoHooks.getTuningMode || EFI_ERROR(gBoardInfoHooks.getTuningMode(&mode, &count))) return;
  // The count is held to the size of the tables indexed by mode. A mode past the count becomes the
  // last one: 7 of 4 gives 3.
  if (count == 0 || count > kTuningModeCount) count = kTuningModeCount;
  KyTuning.Count = count;
  KyTuning.Mode = mode < count ? mode : UINT8(count - 1);
}

void SetButtonColour(CControlBase* button, UINT32 colour) {
  if (!button) return;
  // All the colour slots get the same value, so the mode's colour holds whichever of them the
  // button draws with.
  for (UINT32& c : button->textColors) c = colour;
  button->UpdateAppearance();
}

void ShowTuningMode(UINT8 mode, bool transition) {
  // Keeps the index inside the name, image and colour tables whatever the caller passes.
  if (mode >= kTuningModeCount) mode = kTuningModeCount - 1;
  SetText(fw::str::kStrKyModeButton, OwnString(kTuningNames[mode]));
  auto* large = ControlOf<CImageSelectorControl>(kNodeLargeGauge, kNodeImageSelector);
  auto* small = ControlOf<CImageSelectorControl>(kNodeSmallGauge, kNodeImageSelector);
  CImageSelectorControl* selectors[2] = {large, small};
  const UINT16 images[2] = {kLargeGaugeImages[mode], kSmallGaugeImages[mode]};
  for (int i = 0; i < 2; ++i) {
    // Before the page's controls exist there is nothing to paint, yet the button's text and
    // LastShown are still set.
    if (!selectors[i]) continue;
    selectors[i]->SetImageId(images[i]);
    if (transition) selectors[i]->StartTransition();
  }
  if (UiNode* n = Node(kNodeModeButton)) SetButtonColour(NodeControl(n), kTuningColours[mode]);
  KyTuning.LastShown = mode;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces

void RefreshTuningDisplay() {
  // The first drawing takes the mode from the board and jumps to it. Later calls compare
  // KyTuning.Mode, which the arrows change, with the mode last drawn and run the transition only
  // when they differ.
  if (KyTuning.LastShown == kTuningNotShown) {
    UINT8 mode = 0, count = kTuningModeCount;
    if (gBoardInfoHooks.getTuningMode && !EFI_ERROR(gBoardInfoHooks.getTuningMode(&mode, &count)))
      KyTuning.Mode = mode < KyTuning.Count ? mode : UINT8(KyTuning.Count - 1);
    ShowTuningMode(KyTuning.Mode, false);
  } else if (KyTuning.Mode != KyTuning.LastShown) {
    ShowTuningMode(KyTuning.Mode, true);
  }
  // ShowTuningMode changes just the stored text and the controls, so the nodes are still brought
  // up to date here.
  RefreshNode(kNodeModeButton, kWorkValueText);
  RefreshNode(kNodeLargeGauge, kWorkState);
  RefreshNode(kNodeSmallGauge, kWorkState);
}

void RefreshKyFanIcons(bool spin) {
  UiNode* list = Node(kNodeFanList);
  for (UiNode* item = list ? list->FirstChild : nullptr; item; item = item->NextSibling) {
    UiNode* icon = item->FirstChild;
    // Skips the name to reach the value label, the third child made by BuildFanList.
    UiNode* value = icon && icon->NextSibling ? icon->NextSibling->NextSibling : nullptr;
    if (!icon || icon->NodeType != kNodeAnimatedIcon || !value || !value->Action || !value->Action->Parameter) continue;
    auto* control = static_cast<CAnimatedIconControl*>(NodeControl(icon));
    if (!control) continue;
    const UINT64 speed = FanSpeed(static_cast<const GuiItemParameter*>(value->Action->Parameter)->StringId);
    // A speed of 800 selects mode 1 and 1500 selects mode 0. The still image is cleared first,
    // since an earlier stop may have left the stopped-fan image there.
    if (speed && spin) {
      control->stillImageId = 0;
      control->SetMode(speed < 1000 ? 1 : 0);
      control->SetRunning(true);
    } else {
      control->SetRunning(false);
      // A fan that turns but is halted by `spin` being false keeps its still image; only a speed
      // of 0 gets the stopped one.
      if (!speed) control->stillImageId = kStoppedFanImage;
    }
    if (CView* v = control->GetView()) v->Invalidate();
  }
}

void RefreshKyFanCurve() {
  BuildFanCurve();
  auto* graph = ControlOf<CGraphControl>(kNodeFanChart, kNodeGraph);
  if (!graph) return;
  // The control works on its own copy of the curve, so updating gFanCurve alone would not change
  // the drawn chart.
  fw::MemCopy(graph->curvePreset, &gFanCurve, sizeof gFanCurve);
  if (CView* v = graph->GetView()) v->Invalidate();
}

void RefreshKyMonitor(ActionRecord* action) {
  if (!action || (action->Command != kCommandKyPeriodic && action->Command != kCommandKyMonitorRoot)) return;
  // While another page is shown or refreshing is held, the tick does nothing and the rotation
  // stays where it is.
  if (!KyModeRoot || CurrentPage != KyModeRoot || !GuiRefreshAllowed) return;
  // Each tick reads a single entry, so a label is renewed on every fourth accepted tick.
  const MonitorEntry& entry = kMonitorTable[gMonitorPosition];
  UINT64 raw = 0;
  SetBoardText(entry.Value, entry.Number, &raw);
  // Readings outside the fan numbers, such as the core voltage, have no slot in gFanSpeeds and are
  // shown as text only.
  if (entry.Number >= kTextCpuFan && entry.Number <= kTextLastFan) gFanSpeeds[entry.Number - kTextCpuFan] = raw;
  RefreshNode(kNodeFanList);
  RefreshNode(kNodeTemperatureBox);
  RefreshNode(kNodeMonitorBox);
  // The first three ticks of a round end here. The fourth starts the round over and goes on to the
  // icons and the temperature, by which time both fan speeds have been read.
  if (++gMonitorPosition < 4) return;
  gMonitorPosition = 0;
  RefreshKyFanIcons(true);
  UINT64 temperature = 0;
  if (gBoardInfoHooks.boardValue) gBoardInfoHooks.boardValue(kValueCpuTemperature, &temperature);
  if (auto* graph = ControlOf<CGraphControl>(kNodeTemperatureGraph, kNodeGraph); graph && graph->samples) {
    const UINTN n = UINTN(graph->sampleCount);
    // Shifts the samples one place left and puts the new one last: 40, 41, 42 with a new 45
    // becomes 41, 42, 45. The form i + 1 < n also holds for an empty array, where n - 1 would wrap
    // around.
    for (UINTN i = 0; i + 1 < n; ++i) graph->samples[i] = graph->samples[i + 1];
    // Samples are 16 bits wide, so a larger reading is held at 65535 and does not wrap to a small
    // one.
    if (n) graph->samples[n - 1] = UINT16(temperature > 0xFFFF ? 0xFFFF : temperature);
    if (CView* v = graph->GetView()) v->Invalidate();
  }
  SetBoardText(fw::str::kStrKyCpuTemperatureValue, kTextCpuTemperature);
  RefreshNode(kNodeTemperatureValue);
}

namespace {

void ComposeLanguageTexts() {
  // The language is recorded before the texts are made, so KyValueText finds the two equal and
  // does not compose again at each request.
  fw::MemCopy(gTextLanguage, engine::gEngineLanguageCode, sizeof gTextLanguage);
  SetLabelledBoardText(fw::str::kStrKyCpuSpeed, fw::str::kStrKySpeedLabel, kTextCpuMhz);
  SetLabelledBoardText(fw::str::kStrKyMemory, fw::str::kStrKyMemoryLabel, kTextMemory);
  const UiNode* n = Node(kNodeProfileChoice);
  const auto* record = n && n->Action ? static_cast<const ProfileChoiceRecord*>(n->Action->Parameter) : nullptr;
  // Only the Disabled text comes from the page's own strings and needs translating; a description
  // given by the profile service is left alone. Before the page exists there is no record, and the
  // text starts as Disabled.
  if (!record || record->Choice == gProfile.Disabled)
    SetText(fw::str::kStrKyProfileText, OwnString(fw::str::kStrKyProfileDisabled));
}

}  // namespace

void FillKyInformation() {
  if (KyModeRoot) return;
  // Has to come before the first SetText, which throws away a text whose id has no slot yet.
  InitTextTable();
  SetBoardText(fw::str::kStrKyBoardName, kTextBoardAndVersion);
  SetBoardText(fw::str::kStrKyCpuName, kTextCpuName);
  ComposeLanguageTexts();
  const UINT16 dimms[2] = {fw::str::kStrKyDimmA1, fw::str::kStrKyDimmB1};
  for (UINT8 slot = 0; slot < 2; ++slot) {
    CHAR16* text = nullptr;
    if (gBoardInfoHooks.dimmText && !EFI_ERROR(gBoardInfoHooks.dimmText(slot, &text)) && text)
      SetText(dimms[slot], Format(u"%s", text));
    // Frees the hook's text on each path, including a failed call that may have left one; PoolFree
    // is given null otherwise.
    fw::PoolFree(text);
  }
  const UINT16 ports[5] = {fw::str::kStrKySataPort1, fw::str::kStrKySataPort2, fw::str::kStrKySataPort3,
                           fw::str::kStrKySataPort4, fw::str::kStrKySataPort5};
  for (UINT8 slot = 0; slot < 5; ++slot) {
    CHAR16* text = nullptr;
    if (gBoardInfoHooks.storageText && !EFI_ERROR(gBoardInfoHooks.storageText(slot, &text)) && text)
      SetText(ports[slot], Format(u"%s", text));
    fw::PoolFree(text);
  }
  CheckTuningModeCustomized();
  SyncTuningMode();
  BuildKyModePage();
  // Needs the tree, so it follows BuildKyModePage; if that failed, Node finds no list and nothing
  // is added.
  BuildFanList();
}

void BuildKyModePage() {
  if (KyModeRoot) return;
  // The range records and the curve are filled before the controls that copy them can exist.
  gTemperatureRange[0] = 0;
  gTemperatureRange[1] = 100u << 16;
  gFanCurveRange[0] = 1;
  gFanCurveRange[1] = gFanCurveRange[2] = 100u << 16;
  BuildFanCurve();
  KyModeRoot = BuildTree();
  if (!KyModeRoot) return;
  // Runs once KyCommand's values are in the nodes; the loop after it then looks for two of those
  // commands.
  MarkStaticTexts(KyModeRoot);
  for (UiNode* n = KyModeRoot; n; n = NextNodeInTree(KyModeRoot, n))
    if (n->Action && (n->Action->Command == kCommandKyMonitorRoot || n->Action->Command == kCommandBootOrderList))
      n->HasHandler = 1;
  AttachProfileRecord();
  // Without the SATA list (Setup byte 250) the port labels go.
  if (ReadFlagByte(u"Setup", kSetupVariableGuid, kNoSataListByte, kNoSataListByte + 1))
    if (UiNode* ports = Node(kNodePortList))
      while (UiNode* port = ports->FirstChild) ReleaseNodeTree(port);
  SetPointerProperty(Node(kNodeTemperatureGraph), kPropGraphSettings, gTemperatureRange);
  SetPointerProperty(Node(kNodeFanChart), kPropGraphSettings, gFanCurveRange);
  SetPointerProperty(Node(kNodeFanChart), kPropGraphCurvePreset, &gFanCurve);
  AddGuiValueTextProvider(&KyValueText);
  AddGuiBindingProvider(&KyBinding);
  // Takes the address of the variable and not the tree, so the registration still fits after the
  // tree is released and built again.
  RegisterTextRefreshRoot(&KyModeRoot);
  RegisterTextFitter(&FitKyTexts);
}

UINTN ShowKyModePage() {
  if (!KyModeRoot) FillKyInformation();
  if (!KyModeRoot) return 0;
  // BuildBootList only appends, so rows of an earlier visit must go first. They are made anew
  // because the working boot order may have changed meanwhile.
  if (gBootListBuilt) FreeBootList();
  BuildBootList();
  RefreshMemoryProfileRow(false);
  CheckTuningModeCustomized();
  SyncTuningMode();
  // Follows the profile refresh because the space for the drop-down depends on the text now in the
  // label beside it.
  FitKyTexts();
  MarkNodeTextsForRefresh(KyModeRoot);
  Raise(KyModeRoot, kWorkFullUpdate);
  CurrentFrame = KyModeRoot;
  FrameFocusAction = KyModeRoot->Action;
  ShowPage(KyModeRoot, nullptr);
  // The records must be loaded before the curve is converted from them. This part runs after
  // ShowPage so that the graph, icon and gauge controls can be reached.
  LoadFanControlRecords();
  RefreshKyFanCurve();
  RefreshKyFanIcons(true);
  RefreshTuningDisplay();
  return 0;
}

bool CommitKyBootOrder() {
  // The edited size is in bytes. Nothing to commit is the ordinary case when the user dragged
  // nothing, and it returns false like a failed merge.
  if (!EditedBootOrder || !gListedBootCount || EditedBootOrderSize < gListedBootCount * sizeof(UINT16)) return false;
  UINT16* cache = nullptr;
  UINT64 size = 0;
  bool done = false;
  // The cache serves as both source and target, which works because MergeDraggedBootOrder builds
  // its result apart and writes it only on success. With 1, 0xFFFF, 3, 5 cached and 1, 5 listed, a
  // drag to 5, 1 gives 5, 0xFFFF, 3, 1.
  if (!EFI_ERROR(FindBootOrderCache(kEfiGlobalVariableGuid, &cache, &size)) && cache && size == EditedBootOrderSize)
    done = MergeDraggedBootOrder(cache, UINTN(size) / sizeof(UINT16), gListedBoot, EditedBootOrder, gListedBootCount,
                                 cache);
  if (done) {
    // The list now shows the order the working values hold.
    for (UINTN i = 0; i < gListedBootCount; ++i) gListedBoot[i] = EditedBootOrder[i];
  }
  // The drag is used up whether or not it could be merged, so a later commit cannot apply it a
  // second time.
  fw::PoolFreeAndNull(EditedBootOrder);
  EditedBootOrderSize = 0;
  return done;
}

// Returns a pointer into the variable cache and not a copy: writing through it changes the working
// values, and the caller must not free it. The size is in bytes.
EFI_STATUS FindBootOrderCache(const EFI_GUID& guid, UINT16** buffer, UINT64* size) {
  if (!buffer || !size) return EFI_INVALID_PARAMETER;
  UINTN index = 0;
  const engine::VariableCacheTable& cache = engine::gVariableCache;
  if (!engine::FindVariableInfo(guid, u"BootOrder", &index) || !cache.entries || index >= cache.count ||
      !cache.entries[index].Data)
    return EFI_NOT_FOUND;
  *buffer = reinterpret_cast<UINT16*>(cache.entries[index].Data);
  *size = cache.entries[index].Size;
  return EFI_SUCCESS;
}

void CommitKyModeChoices() {
  // The result is ignored, since false may simply mean that nothing was dragged. The tuning mode
  // is sent to the board after it in either case.
  CommitKyBootOrder();
  if (gBoardInfoHooks.setTuningMode) gBoardInfoHooks.setTuningMode(KyTuning.Mode);
}

UINTN LeaveKyModeForAdvanced() {
  // The icons are stopped while their controls still belong to the page shown; ShowKyModePage
  // starts them again.
  RefreshKyFanIcons(false);
  CommitKyModeChoices();
  // The choices are already committed at this point, even if there is no advanced frame to go to.
  if (!AdvancedFrameRoot) return 0;
  CurrentFrame = AdvancedFrameRoot;
  FrameFocusAction = gAdvancedFocus ? gAdvancedFocus : AdvancedFrameRoot->Action;
  ShowPage(AdvancedFrameRoot, FrameFocusAction);
  MarkNodeTextsForRefresh(AdvancedFrameRoot);
  ProcessPendingNodeWork(AdvancedFrameRoot);
  return 0;
}

// Keeps the bare pointer without owning it, so the record has to live until LeaveKyModeForAdvanced
// has used it or ReleaseKyModePage has cleared it.
void KeepAdvancedFocus(ActionRecord* action) { gAdvancedFocus = action; }
ActionRecord* KeptAdvancedFocus() { return gAdvancedFocus; }

// The null test matters before the page is built, when a null page would otherwise equal the null
// root.
bool IsKyModePageNode(const UiNode* page) { return page && page == KyModeRoot; }

void ReleaseKyModePage() {
  // References to the page are dropped before its nodes are freed, so that neither the frame nor
  // the page switch is left holding a dead node.
  if (CurrentFrame && (CurrentFrame == KyModeRoot)) CurrentFrame = nullptr;
  ForgetShownPage(KyModeRoot);
  ReleaseScreenTree(&KyModeRoot);
  for (KyText& t : gTexts) fw::PoolFreeAndNull(t.Text);
  gListedBootCount = 0;
  gBootListBuilt = 0;
  gBootListExpanded = 0;
  gAdvancedFocus = nullptr;
  // A page built later has new gauge controls, so its first display has to set the images again
  // without a transition.
  KyTuning.LastShown = kTuningNotShown;
}

// ---------------------------------------------------------------------------
// The page's handlers (named by its screen table)

namespace screens {

void OnTuningPrevious() {
  // Of four modes, going back from 0 gives 2, since the arrows never land on 3; without power
  // saving, 1 also goes to 2. The board hears of the mode only at CommitKyModeChoices.
  KyTuning.Mode = TuningModePrevious(KyTuning.Mode, KyTuning.Count, NoPowerSavingMode());
  RefreshTuningDisplay();
}

void OnTuningNext() {
  // From 2 the step goes to 0, or to 1 without power saving. From the shown-only 3 it goes to the
  // same place.
  KyTuning.Mode = TuningModeNext(KyTuning.Mode, KyTuning.Count, NoPowerSavingMode());
  RefreshTuningDisplay();
}

void OnTuningNextArrow() { OnTuningNext(); }

// The temperature graph's own tick (the page's tick does the same).
void OnKyMonitorTick() { RefreshKyMonitor(CurrentActivation().action); }

void OnMemoryProfileSelected() {
  const ActivatedEvent& e = CurrentActivation();
  const auto* record = e.action ? static_cast<const ProfileChoiceRecord*>(e.action->Parameter) : nullptr;
  MemoryProfileProtocol* profile = BoardMemoryProfile();
  // The widget has already stored the new choice in the record. An index past the list is refused
  // before it reaches the service or the text.
  if (!record || record->Choice >= gProfile.Count) return;
  // The service gets the position in the list, so with availability 1 a 0 means Profile1 and a 1
  // means Disabled.
  if (profile && profile->Select) profile->Select(profile, UINT8(record->Choice));
  // Asked for after the selection, so that the text describes the profile just chosen.
  const CHAR16* description = profile && profile->Description ? profile->Description(profile) : nullptr;
  SetText(fw::str::kStrKyProfileText, record->Choice != gProfile.Disabled && description
                                          ? Format(u"%s", description)
                                          : OwnString(fw::str::kStrKyProfileDisabled));
  RefreshNode(kNodeProfileChoice);
  RefreshNode(kNodeProfileText);
}

void OnSwitchAll() {
  UiNode* tuning = Node(kNodeTuningPane);
  UiNode* boot = Node(kNodeBootPane);
  UiNode* list = Node(kNodeBootList);
  CView* tv = ViewOf(tuning);
  CView* bv = ViewOf(boot);
  CView* lv = ViewOf(list);
  // All three views are needed before the flag flips, otherwise the flag and the layout could
  // disagree.
  if (!tv || !bv || !lv) return;
  gBootListExpanded = !gBootListExpanded;
  // The constants are unscaled, while the views take screen pixels. At a scale of 1.5 the boot
  // pane moves between y 0 and 348, and its height between 808 and 460, fractions cut off.
  const float sy = LayoutScaleY;
  if (gBootListExpanded) {
    tv->SetVisible(false);
    tv->SetHeight(0);
    tv->SetAcceptsPointer(false);
    bv->SetY(0);
    bv->SetHeight(INT32(kBootPaneExpandedHeight * sy));
    lv->SetHeight(INT32(kBootListExpandedHeight * sy));
  } else {
    tv->SetVisible(true);
    tv->SetHeight(INT32(kTuningPaneHeight * sy));
    tv->SetAcceptsPointer(true);
    bv->SetY(INT32(kBootPaneY * sy));
    bv->SetHeight(INT32(kBootPaneHeight * sy));
    lv->SetHeight(INT32(kBootListHeight * sy));
  }
  // The list lays out its rows again after its new height is set.
  if (auto* drag = static_cast<CDragListContainer*>(NodeControl(list))) drag->ResetPositions();
}

void OnKyBootMenuButton() { OnBootMenuKey(); }
void OnKyDefaultButton() {
  // Acts only while this page or the advanced frame is the current page, so it does nothing while
  // another page, such as a dialog, is current.
  if (CurrentPage == KyModeRoot || (CurrentPage && CurrentPage == AdvancedFrameRoot)) AskLoadOptimizedDefaults();
}
void OnKySaveButton() { OnSaveKey(); }
void OnKyAdvancedButton() { LeaveKyModeForAdvanced(); }
void OnKySearchButton() {
  // An activation that carries a value is not a press; OnKyLanguageButton gets 0 and 1 that way
  // for the pointer coming and going.
  if (!CurrentActivation().value) OnSearchKey();
}
void OnKyFanPageButton() { OpenFanPage(); }
// The clock opens the date and time dialog; the page (with the focus on
// the clock) comes back when it closes.
void OnKyClock() {
  if (ActionRecord* a = CurrentActivation().action) FrameFocusAction = a;
  ShowDateTimeDialog();
}

// The language button explains itself in the tooltip while the pointer is
// over it and opens the language list under itself; a choice shows the
// page again in the new language with the focus on the button.
void OnKyLanguageButton() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.value) {
    // Not over the list it opened (the pointer is still on the button).
    if (*static_cast<const UINT16*>(e.value) == 0 && !(LanguagePopupRoot && CurrentPage == LanguagePopupRoot))
      ShowButtonTooltip(kStringLanguageTip);
    else if (*static_cast<const UINT16*>(e.value) == 1)
      HideButtonTooltip();
    // Pointer events end here and must not open the list.
    return;
  }
  HideButtonTooltip();
  // Set before the list opens, so that the focus has a place to return to when it closes.
  if (e.action) FrameFocusAction = e.action;
  UiNode* button = KyModeRoot ? FindNodeByAction(e.action, KyModeRoot) : nullptr;
  OpenLanguagePopup();
  CControlBase* from = button ? NodeControl(button) : nullptr;
  CControlBase* popup = LanguagePopupRoot ? NodeControl(LanguagePopupRoot) : nullptr;
  CView* fv = from ? from->GetView() : nullptr;
  CView* pv = popup ? popup->GetView() : nullptr;
  // Without both views the list stays where OpenLanguagePopup put it.
  if (!fv || !pv) return;
  pv->SetX(fv->GetAbsX());
  // Absolute coordinates are used because the button lies inside nested panes. A button at y 10
  // with a height of 30 puts the list at 43 at scale 1.
  pv->SetY(fv->GetAbsY() + fv->GetHeight() + ScaleSigned(3, LayoutScaleY));
}

// "Search on FAQ": the frame's hint box over this page.
void OnKyFaqButton() { ShowHintBoxOver(KyModeRoot); }

}  // namespace screens

}  // namespace gui
