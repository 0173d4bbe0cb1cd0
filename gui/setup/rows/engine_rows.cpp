/*
 * Turns the setup engine's controls into rows of GUI nodes and keeps those rows in step with
 * stored values and conditions. A row is a frame node with a prompt child and often a value child;
 * their action records carry a command and the control, and GetNodeValueData and
 * BuildBindingDescriptor read both to produce a text, a value or an input descriptor.
 * InstallEngineRowProviders hooks these into the node tree, with registered GUI providers as a
 * fallback. Refreshing recomputes texts and states and marks nodes with pending work, which
 * ProcessPendingNodeWork then applies. Buffers come from the pool and pass to the caller or to the
 * action record that stores them.
 */
#include "gui/setup/rows/engine_rows.h"

#include "base/pool.h"
#include "engine/boot/boot_options.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/conditions.h"
#include "engine/forms/control_values.h"
#include "engine/forms/driver_health.h"
#include "engine/forms/ifr_access.h"
#include "engine/security/hdd_security.h"
#include "gui/framework/containers/drag_list_container.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/rows/text_fit.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "uefi/protocols/hii_ifr.h"

namespace gui {

// Nonzero makes PathOf put the favourites page's title in place of the upper levels of a page's
// path.
UINT8 PathFavouritesMode;
// Read together with PathFavouritesMode: the number of levels, counted up from the page asked for,
// at which the favourites title takes over. With 2, a page two or more levels below the top shows
// as favourites title, parent title, own title.
UINT32 PathFavouritesDepth;
// Compared with CurrentFrame after a value change: while this frame is current, the rows to
// refresh are those of CurrentTabPage and not those of the frame's first child.
UiNode* AdvancedFrameRoot;

namespace {

using engine::ControlInfo;
using engine::KindOf;

// Both provider tables are filled from the front without gaps, so the lookups stop at the first
// null slot.
constexpr UINT32 kMaxProviders = 8;
// The binding-kind field of GUI number fields (dates, octets).
constexpr UINT32 kGuiRangeBinding = 111;
NodeValueTextProvider gGuiTextProviders[kMaxProviders];
NodeBindingProvider gGuiBindingProviders[kMaxProviders];
constexpr UINT32 kMaxRefreshRoots = 12;
// Holds addresses of root pointers, not the roots themselves. A page tree built, replaced or
// cleared after registration is therefore picked up at the next refresh, and a null root is passed
// over.
UiNode** gRefreshRoots[kMaxRefreshRoots];

// Strings made for the copies of special controls, reused by key so that
// a long session does not grow the driver's string package.
struct MadeString {
  // These two keys, the handle and Index together identify a made string; MadeStringId compares
  // all four before it reuses an id.
  EFI_HII_HANDLE Handle;
  UINT16 PositionKey, SecondKey;
  UINT32 Index;  // entry number; the top bit marks a help text
  UINT16 Id;
};
// A pool array that MadeStringId grows by doubling, starting at 32 entries. Growing moves the
// block, so a pointer into it must not be kept across a call that can add a string.
MadeString* gMadeStrings;
UINT32 gMadeStringCount;
UINT32 gMadeStringCapacity;

// Returns 0 for a missing control or question, which matches none of the opcodes tested here, so
// opcode tests need no null check of their own.
UINT8 OpcodeOf(const ControlInfo* c) { return c && c->Question ? c->Question[0] : 0; }
bool IsSubtitle(const ControlInfo* c) {
  return OpcodeOf(c) == EFI_IFR_SUBTITLE_OP || KindOf(*c) == engine::kControlSubtitle;
}

// IFR opcodes and variable data are packed little-endian bytes without alignment, so 16-bit fields
// are read and written bytewise.
UINT16 ReadU16(const UINT8* p) { return UINT16(p[0] | (p[1] << 8)); }
void WriteU16(UINT8* p, UINT16 v) {
  p[0] = UINT8(v);
  p[1] = UINT8(v >> 8);
}

// Both 0 and 0xFFFF mean "no string" here; PromptIdOf returns the first and HelpIdOf the second
// for a missing control, and PackageText rejects either.
bool ValidId(UINT16 id) { return id != 0 && id != 0xFFFF; }

UINT32 Length(const CHAR16* s) { return s ? UINT32(engine::EngineStrLen(s)) : 0; }

// The prompt string id of a control: a SUBTITLE's title, a TEXT's prompt,
// a question's prompt.
UINT16 PromptIdOf(const ControlInfo* c) {
  if (!c) return 0;
  if (OpcodeOf(c) == EFI_IFR_SUBTITLE_OP) return engine::GetFormTitleId(c->Question);
  // The id in the control record wins over the one in the opcode, which lets a copy carry a made
  // prompt of its own.
  if (c->PromptStringId) return c->PromptStringId;
  return engine::GetQuestionPromptId(c->Question);
}

UINT16 HelpIdOf(const ControlInfo* c) {
  if (!c) return 0xFFFF;
  if (ValidId(c->HelpStringId)) return c->HelpStringId;
  return engine::GetQuestionHelpId(c->Question);
}

// A string of the control's package as a node text (length in bytes with
// the NUL), or null.
CHAR16* PackageText(EFI_HII_HANDLE handle, UINT16 id, UINT32* lengthBytes) {
  if (!ValidId(id)) return nullptr;
  CHAR16* text = engine::GetEngineHiiString(handle, id);
  if (text) *lengthBytes = (Length(text) + 1) * 2;
  return text;
}

// A zeroed value buffer of `bytes`, rounded up to whole characters, with
// one spare character (the tree copies values as characters).
UINT8* ValueBuffer(UINTN bytes) { return static_cast<UINT8*>(fw::PoolAllocZero(((bytes + 1) / 2 + 1) * 2)); }

bool IsSignedNumeric(const ControlInfo* c) {
  // Byte 13 of a NUMERIC holds its flags, behind the 2-byte opcode header and the 11-byte question
  // header, hence the length test. Its bits 0x30 select the display: 0x00 signed decimal, 0x10
  // unsigned decimal, 0x20 hexadecimal.
  return OpcodeOf(c) == EFI_IFR_NUMERIC_OP && c->Question[1] >= 14 && (c->Question[13] & 0x30) == 0x00;
}
UINT8 NumericDisplay(const ControlInfo* c) {
  // A control that is not a NUMERIC, or is too short to hold the flags, falls back to unsigned
  // decimal.
  return OpcodeOf(c) == EFI_IFR_NUMERIC_OP && c->Question[1] >= 14 ? UINT8(c->Question[13] & 0x30) : 0x10;
}

// What Parameter points at depends on the command: a live value holds a record that names the
// control, pages and row lists hold something other than a control, and the remaining engine
// commands hold the control itself. Code that needs the control should come through here and not
// cast Parameter directly.
const ControlInfo* ControlOfAction(const ActionRecord* a) {
  if (!a || a->Kind != kActionEngineBound) return nullptr;
  if (a->Command == kCommandEngineLiveValue) {
    const auto* live = static_cast<const LiveValueRecord*>(a->Parameter);
    return live ? live->Control : nullptr;
  }
  if (a->Command == kCommandEnginePage || a->Command == kCommandEngineRowList) return nullptr;
  return static_cast<const ControlInfo*>(a->Parameter);
}

// The release of engine-bound action records (see ui_node.h): what the
// rows own in them.
void ReleaseEngineAction(ActionRecord* a) {
  // OptionList is the owned slot, but its type differs by command: an option list, a private
  // control copy or an ordered-item record. Parameter is normally shared between the nodes of a
  // row and stays alone; the live value's record is the exception and is freed here. A new command
  // that owns memory needs its own case.
  switch (a->Command) {
    case kCommandEngineValue: FreeOptionList(static_cast<OptionList*>(a->OptionList)); break;
    case kCommandEngineLiveValue: fw::PoolFree(a->Parameter); break;
    case kCommandEnginePage: fw::PoolFree(a->OptionList); break;
    case kCommandEngineRow: fw::PoolFree(a->OptionList); break;  // a special control's private copy
    case kCommandEngineOrderedItem: fw::PoolFree(a->OptionList); break;
    default: break;
  }
  a->OptionList = nullptr;
}

// The stored value of a one-of (storage width) and its options' values.
bool ReadControlValue(const ControlInfo* c, UINT64* value, UINTN* width) {
  *value = 0;
  *width = engine::GetControlValueWidth(c);
  // The value must fit the 64-bit result. On failure *value is 0, but *width still holds the
  // control's width, and OneOfValue goes on to use it.
  if (*width == 0 || *width > 8) return false;
  return engine::ReadVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), *width, value, FALSE) ==
         EFI_SUCCESS;
}

// Puts a repaired one-of value into the working cache with the full width
// of its storage. A repair made while showing the value is not a user's
// change: no value-changed hook, no changed flag (a save still writes it).
bool StoreRepair(const ControlInfo* c, UINT64 value, UINTN width) {
  return engine::StoreVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), width, &value) == EFI_SUCCESS;
}

// Compares only the bytes the storage can hold. With width 1 the mask is 0xFF, so a stored 0x02
// matches an option value of 0x0102 as well as 0x02. A width of 0 gives mask 0, and the first
// option matches. Width 8 is handled apart because shifting a 64-bit value by 64 is undefined.
INTN FindOption(const OptionList* list, UINT64 value, UINTN width) {
  UINT64 mask = width >= 8 ? ~0ull : ((1ull << (width * 8)) - 1);
  for (UINT16 i = 0; list && i < list->Count; ++i)
    if ((list->Items[i].Value & mask) == (value & mask)) return i;
  return -1;
}

// The value of a one-of as the index of its option (repairing the
// working cache when no option has the stored value).
void* OneOfValue(ActionRecord* a, const ControlInfo* c, UINT32* lengthBytes) {
  // A grayed-out one-of still shows its value; under another active condition it yields none, and
  // the repair below is not reached.
  engine::ControlCondition cond = engine::CheckControlCondition(c);
  if (cond != engine::kConditionNone && cond != engine::kConditionGrayOut) return nullptr;
  UINT64 value = 0;
  UINTN width = 0;
  ReadControlValue(c, &value, &width);
  // Rebuilds the list on each read, so options that changed since the last read are seen. The
  // previous list is freed, and pointers into it must not be held across a value read.
  if (!BuildOptionList(a)) return nullptr;
  auto* list = static_cast<OptionList*>(a->OptionList);
  if (!list || list->Count == 0) return nullptr;
  INTN index = FindOption(list, value, width);
  if (index < 0) {
    // The boot and driver orders show their first option but are left unwritten, since a repair
    // here would change the stored order merely by displaying it.
    if (c->VariableIndex == engine::kVarBootOrder || c->VariableIndex == engine::kVarDriverOrder) {
      index = 0;
    } else {
      // The standard default is tried first. Its bytes are assembled little-endian, limited by the
      // storage width and by the size of the default: width 2 with bytes 05 01 gives 0x0105.
      if (c->DefaultWidth && width) {
        UINT64 def = 0;
        const UINT8* src = engine::StdDefault(c);
        for (UINTN i = 0; i < width && i < c->DefaultSize && i < 8; ++i) def |= UINT64(src[i]) << (8 * i);
        INTN d = FindOption(list, def, width);
        // The index is taken only once the default is stored. If the write fails, index stays
        // negative and the smallest option is tried next.
        if (d >= 0 && StoreRepair(c, list->Items[d].Value, width)) index = d;
      }
      // Without a usable default the option with the smallest value wins, and the first of equals
      // is kept: values 3, 1, 2 give index 1. A failed store is ignored here, so a value is still
      // shown.
      if (index < 0) {
        index = 0;
        for (UINT16 i = 1; i < list->Count; ++i)
          if (list->Items[i].Value < list->Items[index].Value) index = i;
        if (width) StoreRepair(c, list->Items[index].Value, width);
      }
    }
  }
  // These two variables show option 0 whatever the search or repair above found.
  if (c->VariableIndex == 9 || c->VariableIndex == 25) index = 0;
  auto* out = ValueBuffer(8);
  if (!out) return nullptr;
  // What the combo receives is the option's position in the list, not its stored value, as eight
  // little-endian bytes. Code that saves a choice has to map the index back through the option
  // list.
  UINT64 v = UINT64(index);
  for (int i = 0; i < 8; ++i) out[i] = UINT8(v >> (8 * i));
  *lengthBytes = 8;
  return out;
}

// The options of a control: their count, string ids, values and the
// strings' handle (the arrays are pool blocks the caller frees).
struct ControlOptions {
  EFI_HII_HANDLE Handle = nullptr;
  UINT16* Strings = nullptr;
  UINT64* Values = nullptr;
  UINTN Count = 0;
  explicit ControlOptions(const ControlInfo* c) {
    // A failed query or a missing array ends as Count 0, so callers can loop up to Count without
    // testing the pointers.
    if (!c || engine::GetControlOptions(c, &Handle, &Strings, &Values, &Count, nullptr, nullptr) != EFI_SUCCESS)
      Count = 0;
    if (!Strings || !Values) Count = 0;
  }
  ~ControlOptions() {
    fw::PoolFree(Strings);
    fw::PoolFree(Values);
  }
  // The destructor frees both arrays, so a copied object would free them twice.
  ControlOptions(const ControlOptions&) = delete;
  ControlOptions& operator=(const ControlOptions&) = delete;
};

// An ordered list's entry width (1, 2, 4 or 8 bytes) and entry count.
void OrderedListShape(const ControlInfo* c, UINTN* width, UINTN* entries) {
  // The width stays 1 unless the engine reports 2, 4 or 8. The entry count is the opcode's
  // container count at byte 13, and an opcode too short to hold it counts as having no entries.
  UINT8 type = 0, w = 1;
  engine::GetOrderedListOptionType(c, &type, &w);
  *width = w == 2 || w == 4 || w == 8 ? w : 1;
  *entries = c->Question && c->Question[1] >= 14 ? c->Question[13] : 0;
}

// Joins little-endian bytes one at a time, since an entry in a packed variable need not be
// aligned.
UINT64 ReadEntry(const UINT8* p, UINTN width) {
  UINT64 v = 0;
  for (UINTN i = 0; i < width; ++i) v |= UINT64(p[i]) << (8 * i);
  return v;
}

// The value of an ordered list's column: its option indexes in the stored
// order behind a 202 header, so that a changed order changes the text. The
// column takes no ids from it (SyncOrderedItems gives the items theirs).
struct OrderedListValueBlock {
  DragListValue Head;
  UINT16 Order[kMaxOrderedItems];
};

// The order itself is the value: two orders of the same options differ in these bytes, and that
// difference is what RecomputeText detects. The reported length covers the header and the n used
// indexes, while the buffer has room for the full array.
void* OrderedListValue(const ControlInfo* c, UINT32* lengthBytes) {
  UINT16 order[kMaxOrderedItems];
  UINT32 n = OrderedListOrder(c, order, kMaxOrderedItems);
  if (!n) return nullptr;
  const UINTN bytes = offsetof(OrderedListValueBlock, Order) + n * sizeof(UINT16);
  auto* block = reinterpret_cast<OrderedListValueBlock*>(ValueBuffer(sizeof(OrderedListValueBlock)));
  if (!block) return nullptr;
  block->Head.kind = kBindingOptionList;
  block->Head.count = UINT8(n > 255 ? 255 : n);
  block->Head.ids = nullptr;
  for (UINT32 i = 0; i < n; ++i) block->Order[i] = order[i];
  *lengthBytes = UINT32(bytes);
  return block;
}

// An ordered-list item's text: its option's string.
CHAR16* OrderedItemText(const ActionRecord* a, const ControlInfo* c, UINT32* lengthBytes) {
  const auto* item = static_cast<const OrderedItemRecord*>(a->OptionList);
  if (!item) return nullptr;
  // The options are queried anew, and the list may have become shorter since the item was made, so
  // the index is checked against the current count before use.
  ControlOptions options(c);
  if (item->OptionIndex >= options.Count) return nullptr;
  return PackageText(options.Handle, options.Strings[item->OptionIndex], lengthBytes);
}

// Makes the value buffer for a value node, in a form that depends on the control kind: a string
// for text, raw storage bytes for simple questions, an EFI_TIME for dates and times, an option
// index for a one-of and an index list for an ordered list. The caller frees the result.
void* EngineValue(ActionRecord* a, const ControlInfo* c, UINT32* lengthBytes) {
  switch (KindOf(*c)) {
    case engine::kControlText: {
      // A TEXT opcode keeps its second text's string id at bytes 6 and 7, after the header, prompt
      // and help ids; a shorter opcode gives id 0 and so no text.
      UINT16 two = c->Question && c->Question[1] >= 8 ? ReadU16(c->Question + 6) : 0;
      return PackageText(c->HiiHandle, two, lengthBytes);
    }
    case engine::kControlDate:
    case engine::kControlTime: {
      // Both kinds hand over the whole 16-byte EFI_TIME, so the date and time widgets read their
      // fields from the same layout.
      EFI_TIME time{};
      if (engine::ReadDateTimeValue(c, &time) != EFI_SUCCESS) return nullptr;
      auto* out = ValueBuffer(16);
      if (!out) return nullptr;
      __builtin_memcpy(out, &time, 16);
      *lengthBytes = 16;
      return out;
    }
    case engine::kControlOneOf: return OneOfValue(a, c, lengthBytes);
    case engine::kControlOrderedList: return OrderedListValue(c, lengthBytes);
    case engine::kControlCheckbox:
    case engine::kControlNumeric:
    case engine::kControlString:
    case engine::kControlPassword: {
      UINTN width = engine::GetControlValueWidth(c);
      // Without storage there is nothing to show. The result of the read below is not tested: the
      // buffer is returned with the full width even when the variable could not be read.
      if (width == 0 || width > 0xFFFF) return nullptr;
      UINT8* out = ValueBuffer(width);
      if (!out) return nullptr;
      // A password is never shown: its buffer stays zeroed.
      if (KindOf(*c) != engine::kControlPassword)
        engine::ReadVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), width, out, FALSE);
      *lengthBytes = UINT32(width);
      return out;
    }
    default: return nullptr;
  }
}

CHAR16* CopyText(const CHAR16* s, UINT32* lengthBytes) {
  CHAR16* t = engine::EngineStrDup(s);
  if (t) *lengthBytes = (Length(t) + 1) * 2;
  return t;
}

// Values of nodes that belong to the GUI and not to an engine control. A case may leave
// *lengthBytes at 0, as the page path does; GetNodeValueData then measures the result as text.
void* GuiItemValue(const ActionRecord* a, UINT32* lengthBytes) {
  const auto* p = static_cast<const UINT8*>(a->Parameter);
  switch (a->Command) {
    case kCommandPagePath:
      if (!p) return nullptr;
      return PagePathText(static_cast<const BackRowRecord*>(a->Parameter)->PathPageIndex);
    case 0x1001E:
    case 0x10029: return CopyText(u"", lengthBytes);
    case 0x10080: return CopyText(u"Setup", lengthBytes);
    case 0x10081: return CopyText(u"Boot ", lengthBytes);
    case 0x10082: return CopyText(u"Boot Order", lengthBytes);
    case 0x10083: return CopyText(u"BBS Priorities", lengthBytes);
    case kCommandGuiEngineControl: {
      // An engine control shown as a GUI item (the favourites' tree map):
      // its string, without colour sequences.
      const auto* item = static_cast<const EngineControlItem*>(a->Parameter);
      const ControlInfo* ctl = item ? item->Control : nullptr;
      if (!ctl || !item->StringId) return nullptr;
      // The length of the raw string is of no use, since removing colour sequences can shorten it;
      // the stripped copy is measured instead.
      UINT32 ignored = 0;
      CHAR16* raw = PackageText(ctl->HiiHandle, UINT16(item->StringId), &ignored);
      if (!raw) return nullptr;
      CHAR16* text = engine::StripColorSequences(raw);
      fw::PoolFree(raw);
      if (text) *lengthBytes = (Length(text) + 1) * 2;
      return text;
    }
    case 0x41002: {
      // The chosen index after the item part of the record (16 bytes), as
      // the widget events store it.
      if (!p) return nullptr;
      // Only the low two bytes of the index are copied, low byte first; the other six stay zero
      // from the zeroed buffer.
      UINT8* out = ValueBuffer(8);
      if (out) {
        out[0] = p[16];
        out[1] = p[17];
        *lengthBytes = 8;
      }
      return out;
    }
    case 0x41003:
    case 0x41004: {
      if (!p) return nullptr;
      UINT8* out = ValueBuffer(1);
      if (out) {
        out[0] = p[0];
        *lengthBytes = 1;
      }
      return out;
    }
    default: return nullptr;
  }
}

// The tree's provider: texts in characters.
CHAR16* TreeTextProvider(const UiNode* node, UINT32* length) {
  // An ordered list's items follow the stored order whenever its value is
  // asked for.
  if (node->NodeType == kNodeDragList && node->Action && node->Action->Kind == kActionEngineBound &&
      node->Action->Command == kCommandEngineValue)
    SyncOrderedItems(const_cast<UiNode*>(node));
  // Data arrives as a byte length and leaves as a character length. Texts are counted up to their
  // NUL, other values are rounded up to whole characters: a 16-byte date gives 8 characters and a
  // 1-byte checkbox gives 1.
  UINT32 bytes = 0;
  void* data = GetNodeValueData(node->Action, &bytes);
  if (data) {
    // Texts end with their NUL; values are whole characters.
    *length = node->ValueKind == kValueString || node->ValueKind == kValueText ? Length(static_cast<CHAR16*>(data))
                                                                               : (bytes + 1) / 2;
    // The count is limited to the storage: a 20-byte string variable gives at most 10 characters,
    // even if no NUL occurs in them.
    if (node->ValueKind == kValueString && node->Action->Kind == kActionEngineBound &&
        node->Action->Command == kCommandEngineValue) {
      // A STRING's buffer may fill its storage without a NUL.
      if (const ControlInfo* c = ControlOfAction(node->Action); c && KindOf(*c) == engine::kControlString)
        *length = UINT32(engine::EngineStrnLen(static_cast<CHAR16*>(data), bytes / 2));
    }
    return static_cast<CHAR16*>(data);
  }
  // Registered providers are asked in the order they were added, and the first non-null text is
  // taken.
  if (node->Action->Kind == kActionGuiItem)
    for (UINT32 i = 0; i < kMaxProviders && gGuiTextProviders[i]; ++i)
      if (CHAR16* t = gGuiTextProviders[i](node, length)) return t;
  return nullptr;
}

// Option texts of a 202 list: one pool block for the entries and the
// texts after them (FreeBinding frees the block).
OptionListBinding* MakeOptionBinding(UINT32 count, CHAR16** texts) {
  // The binding's count is one byte, so options beyond the 255th are dropped.
  if (count > 255) count = 255;
  auto* b = static_cast<OptionListBinding*>(fw::PoolAllocZero(sizeof(OptionListBinding)));
  if (!b) return nullptr;
  b->kind = kBindingOptionList;
  // An empty list is a valid binding with no entry block, which differs from the null returned
  // when memory runs out.
  if (count == 0) return b;
  UINTN textBytes = 0;
  // Room for each text with its NUL: "On" and "Off" need (2 + 1) * 2 + (3 + 1) * 2 = 14 bytes
  // behind the two entries. A null text takes just its NUL.
  for (UINT32 i = 0; i < count; ++i) textBytes += (Length(texts[i]) + 1) * sizeof(CHAR16);
  auto* block = static_cast<UINT8*>(fw::PoolAllocZero(count * sizeof(OptionEntry) + textBytes));
  if (!block) {
    fw::PoolFree(b);
    return nullptr;
  }
  auto* entries = reinterpret_cast<OptionEntry*>(block);
  auto* text = reinterpret_cast<CHAR16*>(block + count * sizeof(OptionEntry));
  for (UINT32 i = 0; i < count; ++i) {
    entries[i].kind = kBindingOptionEntry;
    entries[i].valueKind = kValueString;
    entries[i].text = text;
    UINT32 n = Length(texts[i]);
    for (UINT32 k = 0; k < n; ++k) text[k] = texts[i][k];
    // Steps over the terminator as well; it needs no write because the block was allocated zeroed.
    text += n + 1;
  }
  b->count = UINT8(count);
  b->options = entries;
  return b;
}

void* OneOfBinding(ActionRecord* a) {
  if (!BuildOptionList(a)) return nullptr;
  auto* list = static_cast<OptionList*>(a->OptionList);
  UINT32 count = list ? list->Count : 0;
  if (count > 255) count = 255;
  CHAR16* texts[255] = {};
  // A string that cannot be read stays null and becomes an empty entry. It must not be left out,
  // because OneOfValue's index counts positions in this same list.
  for (UINT32 i = 0; i < count; ++i) texts[i] = engine::GetEngineHiiString(list->Handle, list->Items[i].StringId);
  OptionListBinding* b = MakeOptionBinding(count, texts);
  // MakeOptionBinding copied the characters, so the temporary strings are freed whether or not it
  // succeeded.
  for (UINT32 i = 0; i < count; ++i) fw::PoolFree(texts[i]);
  return b;
}

// B is the descriptor type, T the type of its limits and S that of its step, which is narrower
// than T for widths above one byte. The 64-bit inputs are cut to these types. The kind field is
// left 0 for NumericBinding to set.
template <class B, class T, class S>
void* NumberDescriptor(UINT64 min, UINT64 max, UINT64 step, UINT8 display) {
  auto* b = static_cast<B*>(fw::PoolAllocZero(sizeof(B)));
  if (!b) return nullptr;
  b->minimum = T(min);
  b->maximum = T(max);
  b->step = S(step);
  b->format = display;
  return b;
}

// The storage width and the signedness choose the descriptor. SetEngineNodeKind derives the node's
// BindingKind from the same two facts, so a change here has to be matched there.
void* NumericBinding(const ControlInfo* c) {
  UINTN width = engine::GetQuestionStorageWidth(c->Question);
  UINT64 min = engine::GetQuestionMinimum(c->Question);
  UINT64 max = engine::GetQuestionMaximum(c->Question);
  UINT64 step = engine::GetQuestionStep(c->Question);
  UINT8 display = NumericDisplay(c);
  bool s = IsSignedNumeric(c);
  void* b = nullptr;
  UINT32 kind = 0;
  switch (width) {
    case 1:
      kind = s ? kBindingS8 : kBindingU8;
      b = s ? NumberDescriptor<S8Binding, int8_t, int8_t>(min, max, step, display)
            : NumberDescriptor<U8Binding, uint8_t, uint8_t>(min, max, step, display);
      break;
    case 2:
      kind = s ? kBindingS16 : kBindingU16;
      b = s ? NumberDescriptor<S16Binding, int16_t, int8_t>(min, max, step, display)
            : NumberDescriptor<U16Binding, uint16_t, uint8_t>(min, max, step, display);
      break;
    case 4:
      kind = s ? kBindingS32 : kBindingU32;
      b = s ? NumberDescriptor<S32Binding, int32_t, int16_t>(min, max, step, display)
            : NumberDescriptor<U32Binding, uint32_t, uint16_t>(min, max, step, display);
      break;
    case 8:
      kind = s ? kBindingS64 : kBindingU64;
      b = s ? NumberDescriptor<S64Binding, int64_t, int32_t>(min, max, step, display)
            : NumberDescriptor<U64Binding, uint64_t, uint32_t>(min, max, step, display);
      break;
    default: return nullptr;
  }
  // Writes the kind through the start of the block, which relies on the kind being the first
  // 32-bit field of each of these descriptor types.
  if (b) *static_cast<uint32_t*>(b) = kind;
  return b;
}

// Limits for text input. Callers pass the question's minimum and maximum, cut to 16 bits.
void* PlainDescriptor(UINT16 min, UINT16 max) {
  auto* b = static_cast<PlainBinding*>(fw::PoolAllocZero(sizeof(PlainBinding)));
  if (!b) return nullptr;
  b->kind = kBindingPlain;
  b->minLength = min;
  b->maxLength = max;
  return b;
}

// Limits for GUI number fields are signed 16-bit, so a range passed here must stay below 32768.
void* RangeDescriptor(UINT16 min, UINT16 max) {
  auto* b = static_cast<S16Binding*>(fw::PoolAllocZero(sizeof(S16Binding)));
  if (!b) return nullptr;
  b->kind = kBindingS16;
  b->minimum = INT16(min);
  b->maximum = INT16(max);
  b->step = 1;
  b->format = 0;
  return b;
}

// Engine controls and address fields are answered by BuildBindingDescriptor; only when that gives
// nothing are the registered providers asked, and only for GUI items.
void* TreeBindingProvider(const UiNode* node) {
  if (void* b = BuildBindingDescriptor(node)) return b;
  if (node->Action && node->Action->Kind == kActionGuiItem)
    for (UINT32 i = 0; i < kMaxProviders && gGuiBindingProviders[i]; ++i)
      if (void* d = gGuiBindingProviders[i](node)) return d;
  return nullptr;
}

CControlBase* ControlOf(const UiNode* n) { return n ? NodeControl(const_cast<UiNode*>(n)) : nullptr; }

// A node whose view does not exist yet counts as visible, so FindVisibleRowList can also find a
// list before its views are built.
bool NodeVisible(const UiNode* n) {
  CControlBase* c = ControlOf(n);
  CView* v = c ? c->GetView() : nullptr;
  return !v || v->IsVisible();
}

// Pending work is a level that only goes up here: a request for a smaller update must not replace
// a larger one still waiting. This relies on the work constants being ordered by how much they
// redo.
void Raise(UiNode* n, UINT8 work) {
  if (n->PendingWork < work) n->PendingWork = work;
}

bool SameText(const CHAR16* a, UINT32 aLen, const CHAR16* b, UINT32 bLen) {
  if (aLen != bLen) return false;
  for (UINT32 i = 0; i < aLen; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Recomputes a node's text; true when it changed (the record then holds
// the new one).
bool RecomputeText(UiNode* n) {
  // A missing or empty result counts as unchanged, so the node keeps its former text instead of
  // going blank. Comparison uses explicit lengths, since a value may be binary and contain zero
  // characters.
  UINT32 length = 0;
  CHAR16* text = GetNodeValueText(n, &length);
  if (!text) return false;
  ActionRecord* a = n->Action;
  if (length == 0) {
    fw::PoolFree(text);
    return false;
  }
  if (SameText(text, length, a->ValueText, a->ValueTextLength)) {
    fw::PoolFree(text);
    return false;
  }
  fw::PoolFree(a->ValueText);
  // The action record takes over the new buffer, which is why this path does not free it.
  a->ValueText = text;
  a->ValueTextLength = length;
  return true;
}

// The page's text for its path (its title in its package), or null.
CHAR16* PageTitle(const engine::PageInfo* page) {
  if (!page || !page->HiiHandle) return nullptr;
  return engine::GetEngineHiiString(page->HiiHandle, page->TitleStringId);
}

UINT32 PageCount() {
  const UINT8* list = engine::EngineTables().pageList;
  // The page list starts with its 32-bit page count. Page 0 is not a usable page, and the searches
  // over pages start at index 1.
  return list ? *reinterpret_cast<const UINT32*>(list) : 0;
}

// The page of form 10003 (favourites) in the board's form set, or null.
const engine::PageInfo* FavouritesPage() {
  UINT32 count = PageCount();
  for (UINT32 i = 1; i < count; ++i) {
    engine::PageInfo* p = nullptr;
    if (engine::GetPageInfo(i, &p) == EFI_SUCCESS && p && p->HiiHandle && p->FormId == kFormFavourites) return p;
  }
  return nullptr;
}

// Takes ownership of prefix and frees it even when the allocation fails. The two extra characters
// are the backslash and the NUL: "Advanced" and "CPU" need 8 + 3 + 2 = 13. Without a prefix the
// title stands alone, with no leading separator.
CHAR16* Join(CHAR16* prefix, const CHAR16* title) {
  UINT32 a = Length(prefix), b = Length(title);
  auto* out = static_cast<CHAR16*>(fw::PoolAllocZero((UINTN(a) + b + 2) * sizeof(CHAR16)));
  if (out) {
    for (UINT32 i = 0; i < a; ++i) out[i] = prefix[i];
    UINT32 k = a;
    if (a) out[k++] = u'\\';
    for (UINT32 i = 0; i < b; ++i) out[k++] = title[i];
  }
  fw::PoolFree(prefix);
  return out;
}

// The path of page p at `depth` levels above the page asked for; `budget`
// counts the levels left before a parent loop is given up. In favourites
// mode the levels from the depth limit up are the favourites page's title.
CHAR16* PathOf(UINT32 p, UINT32 depth, UINT32 budget) {
  engine::PageInfo* page = nullptr;
  if (p == 0 || engine::GetPageInfo(p, &page) != EFI_SUCCESS || !page) return nullptr;
  UINT16 parent = page->ParentPageIndex;
  // A page whose parent is 0 or 1 ends the climb. A spent budget ends it too, so forms that name
  // each other as parents cannot recurse without end.
  bool top = parent == 0 || parent == 1 || budget == 0;
  if (top && PathFavouritesMode) return PageTitle(FavouritesPage());
  CHAR16* prefix = nullptr;
  if (!top) {
    // With PathFavouritesDepth 1 the page asked for already gets the favourites title as its
    // prefix (0 + 1 >= 1). With 2 its parent is added first, and the title replaces what lies
    // above the parent.
    if (PathFavouritesMode && depth + 1 >= PathFavouritesDepth)
      prefix = PageTitle(FavouritesPage());
    else
      prefix = PathOf(parent, depth + 1, budget - 1);
  }
  CHAR16* title = PageTitle(page);
  // A page without a title still adds an empty part, so the separators keep showing how deep the
  // page lies.
  CHAR16* out = Join(prefix, title ? title : u"");
  fw::PoolFree(title);
  return out;
}

// A string id for a text made for entry `index` of a template (keyed by
// the template's keys), set anew in every language; 0 when none.
UINT16 MadeStringId(const ControlInfo* c, UINT32 index, const CHAR16* text) {
  // A known key keeps its string id and only the text behind it is replaced. Nodes that already
  // use the id see the new text the next time they read it.
  for (UINT32 i = 0; i < gMadeStringCount; ++i) {
    MadeString& m = gMadeStrings[i];
    if (m.Handle == c->HiiHandle && m.PositionKey == c->PositionKey && m.SecondKey == c->SecondKey &&
        m.Index == index) {
      engine::SetStringAllLanguages(c->HiiHandle, m.Id, text);
      return m.Id;
    }
  }
  // Id 0 asks for a new string. It is made in the control's own package, so the control's handle
  // and the returned id belong together.
  UINT16 id = engine::SetStringAllLanguages(c->HiiHandle, 0, text);
  if (!id) return 0;
  if (gMadeStringCount == gMadeStringCapacity) {
    UINT32 cap = gMadeStringCapacity ? gMadeStringCapacity * 2 : 32;
    auto* grown = static_cast<MadeString*>(fw::PoolAllocZero(cap * sizeof(MadeString)));
    // The string exists and can be used even though it is not recorded; the cost is that the next
    // call for the same entry makes another one.
    if (!grown) return id;
    for (UINT32 i = 0; i < gMadeStringCount; ++i) grown[i] = gMadeStrings[i];
    fw::PoolFree(gMadeStrings);
    gMadeStrings = grown;
    gMadeStringCapacity = cap;
  }
  gMadeStrings[gMadeStringCount++] = {c->HiiHandle, c->PositionKey, c->SecondKey, index, id};
  return id;
}

// The opcodes in which a copy's prompt id is also rewritten, at offset 2 after the opcode header.
// Other opcodes get the new id in the control record alone.
bool IsQuestionOpcode(UINT8 op) {
  switch (op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
  }
}

// Gives a copy its new prompt (and help) text.
void SetCopyTexts(ControlInfo* c, UINT32 n, const CHAR16* prompt, const CHAR16* help) {
  // The opcode bytes are written in place, so the control must be a copy with opcodes of its own;
  // otherwise the template's prompt would change too. When no string can be made, the former text
  // stays.
  if (prompt) {
    UINT16 id = MadeStringId(c, n, prompt);
    if (id) {
      c->PromptStringId = id;
      if (IsQuestionOpcode(OpcodeOf(c))) WriteU16(const_cast<UINT8*>(c->Question) + 2, id);
    }
  }
  if (help) {
    // The top bit keeps the help string apart from the prompt of the same entry: entry 3 uses key
    // 3 for its prompt and 0x80000003 for its help.
    UINT16 id = MadeStringId(c, n | 0x80000000u, help);
    if (id) c->HelpStringId = id;
  }
}

// Entry n of variable 4: {u64 HII handle, u16 prompt, u16 help} from
// offset 4 after a u16 count, bounded by the variable's size; the handle
// must be one the HII database lists.
bool HandleListEntry(UINT32 n, EFI_HII_HANDLE* handle, UINT16* prompt, UINT16* help) {
  UINT64 size = 0;
  UINT8* data = engine::CopyVariableFromCache(4, &size);
  bool ok = false;
  if (data && size >= 4) {
    UINT32 count = ReadU16(data);
    // An entry takes 8 + 2 + 2 = 12 bytes. A 40-byte variable has room for (40 - 4) / 12 = 3
    // entries, so a stored count of 5 is cut to 3.
    UINT64 room = (size - 4) / 12;
    if (count > room) count = UINT32(room);
    if (n < count) {
      const UINT8* e = data + 4 + 12 * UINTN(n);
      UINT64 h = 0;
      for (int i = 0; i < 8; ++i) h |= UINT64(e[i]) << (8 * i);
      UINTN listed = 0;
      // The stored number is only compared with the handles the database lists and becomes a
      // handle after a match. The outputs stay untouched when there is none.
      EFI_HII_HANDLE* handles = engine::ListHiiHandles(&listed);
      for (UINTN i = 0; i < listed && !ok; ++i)
        if (reinterpret_cast<UINT64>(handles[i]) == h) ok = true;
      fw::PoolFree(handles);
      if (ok) {
        *handle = reinterpret_cast<EFI_HII_HANDLE>(h);
        *prompt = ReadU16(e + 8);
        *help = ReadU16(e + 10);
      }
    }
  }
  fw::PoolFree(data);
  return ok;
}

// The n-th dynamic page (flag 0x20, a handle), or null.
engine::PageInfo* DynamicPage(UINT32 n) {
  UINT32 count = PageCount(), seen = 0;
  for (UINT32 i = 1; i < count; ++i) {
    engine::PageInfo* p = nullptr;
    if (engine::GetPageInfo(i, &p) != EFI_SUCCESS || !p || !p->HiiHandle || !(p->Flags & engine::kPageDynamicTop))
      continue;
    // The counter moves only on pages that passed the filter, so n = 0 is the first dynamic page
    // whatever its page index is.
    if (seen++ == n) return p;
  }
  return nullptr;
}

// Points a row's nodes (frame and its children) at a control.
void PointRowAt(UiNode* frame, ControlInfo* copy) {
  // The frame owns the control copy. The old one is freed and the new one takes its place in both
  // fields, so the children must be redirected below before anything reads the old pointer again.
  if (frame->Action) {
    fw::PoolFree(frame->Action->OptionList);
    frame->Action->OptionList = copy;
    frame->Action->Parameter = copy;
  }
  for (UiNode* ch = frame->FirstChild; ch; ch = ch->NextSibling) {
    if (!ch->Action || ch->Action->Kind != kActionEngineBound) continue;
    // A live value's Parameter is its own record, so the pointer inside that record changes;
    // overwriting Parameter would lose the record.
    if (ch->Action->Command == kCommandEngineLiveValue) {
      if (auto* live = static_cast<LiveValueRecord*>(ch->Action->Parameter)) live->Control = copy;
    } else if (ch->Action->Command) {
      ch->Action->Parameter = copy;
    }
    Raise(ch, kWorkFullUpdate);
  }
  Raise(frame, kWorkFullUpdate);
}

}  // namespace

// Allocates a node with its action record and appends it to the parent; without a parent the
// caller keeps the detached node. On failure nothing is linked and null is returned, and a
// parameter the caller owns is still the caller's.
UiNode* NewRowNode(UiNode* parent, UINT32 type, UINT32 kind, UINT32 command, void* parameter) {
  auto* n = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
  auto* a = static_cast<ActionRecord*>(fw::PoolAllocZero(sizeof(ActionRecord)));
  if (!n || !a) {
    fw::PoolFree(n);
    fw::PoolFree(a);
    return nullptr;
  }
  a->Kind = kind;
  a->Command = command;
  a->Parameter = parameter;
  n->Action = a;
  n->NodeType = type;
  n->PendingWork = kWorkFullUpdate;
  if (parent) AppendChildNode(parent, n);
  return n;
}

void FreeOptionList(OptionList* list) {
  if (!list) return;
  fw::PoolFree(list->Items);
  fw::PoolFree(list);
}

// ---------------------------------------------------------------------------
// Building rows

namespace {

// One item node per option under an ordered list's value node, in option
// order (the first refresh puts them in the stored order).
void AddOrderedItems(UiNode* valueNode, const ControlInfo* control) {
  // Items share the control through Parameter and own only their small record. If memory runs out,
  // the items made so far stay in the list.
  ControlOptions options(control);
  UINTN count = options.Count < kMaxOrderedItems ? options.Count : kMaxOrderedItems;
  for (UINTN i = 0; i < count; ++i) {
    auto* record = static_cast<OrderedItemRecord*>(fw::PoolAllocZero(sizeof(OrderedItemRecord)));
    if (!record) return;
    record->OptionIndex = UINT16(i);
    UiNode* item = NewRowNode(valueNode, kNodeButton, kActionEngineBound, kCommandEngineOrderedItem,
                              const_cast<ControlInfo*>(control));
    if (!item) {
      fw::PoolFree(record);
      return;
    }
    // From here on the node owns the record, and ReleaseEngineAction frees it with the node.
    item->Action->OptionList = record;
    item->ValueKind = kValueString;
    item->PropertySetId = kRowStyleOrderedItem;
  }
}

// 0xFFFF marks a node that is not an ordered-list item, which lets callers walk mixed nodes
// without checking the command first.
UINT16 ItemOption(const UiNode* item) {
  const auto* r = item && item->Action && item->Action->Command == kCommandEngineOrderedItem
                      ? static_cast<const OrderedItemRecord*>(item->Action->OptionList)
                      : nullptr;
  return r ? r->OptionIndex : UINT16(0xFFFF);
}

}  // namespace

// Gives the option indexes in stored order, followed by the options the variable does not mention.
// Options with values 1, 2, 3 and stored bytes 3, 1, 0 give 2, 0, 1: the 0 matches nothing and the
// option with value 2 is added at the end. Each option appears once, even if it is stored twice.
UINT32 OrderedListOrder(const ControlInfo* c, UINT16* order, UINT32 capacity) {
  if (!c || !order || !capacity) return 0;
  ControlOptions options(c);
  UINT32 count = UINT32(options.Count < capacity ? options.Count : capacity);
  if (!count) return 0;
  UINTN width = 1, entries = 0;
  OrderedListShape(c, &width, &entries);
  bool placed[kMaxOrderedItems] = {};
  UINT32 n = 0;
  UINTN size = width * entries;
  // With no storage, or when the read fails, the first pass is skipped and the result is plain
  // option order.
  auto* stored = size ? static_cast<UINT8*>(fw::PoolAllocZero(size)) : nullptr;
  if (stored && engine::ReadVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), size, stored, FALSE) ==
                    EFI_SUCCESS) {
    for (UINTN e = 0; e < entries && n < count; ++e) {
      UINT64 v = ReadEntry(stored + e * width, width);
      for (UINT32 k = 0; k < count && k < kMaxOrderedItems; ++k)
        if (!placed[k] && (options.Values[k] & (width >= 8 ? ~0ull : (1ull << (8 * width)) - 1)) == v) {
          placed[k] = true;
          order[n++] = UINT16(k);
          break;
        }
    }
  }
  fw::PoolFree(stored);
  // Options not found in storage follow in their own order, so a newly added option still gets an
  // item.
  for (UINT32 k = 0; k < count && n < count; ++k)
    if (!placed[k]) order[n++] = UINT16(k);
  return n;
}

// The counterpart of OrderedListOrder: turns option indexes into the bytes to store. With option
// values 1, 2, 3, order 2, 0, 1, width 1 and four entries, the result is 03 01 02 00. The caller
// frees it.
UINT8* OrderedListBytes(const ControlInfo* c, const UINT16* order, UINT32 count, UINTN* size) {
  if (!c || !order || !size) return nullptr;
  ControlOptions options(c);
  UINTN width = 1, entries = 0;
  OrderedListShape(c, &width, &entries);
  if (!entries || count > options.Count) return nullptr;
  bool used[kMaxOrderedItems] = {};
  for (UINT32 i = 0; i < count; ++i) {
    // An index out of range or used twice refuses the whole order, so a list that drops or repeats
    // an option by mistake is not stored.
    if (order[i] >= options.Count || order[i] >= kMaxOrderedItems || used[order[i]]) return nullptr;
    used[order[i]] = true;
  }
  auto* out = static_cast<UINT8*>(fw::PoolAllocZero(width * entries));
  if (!out) return nullptr;
  // Stops at the number of entries the storage has; unused entries stay zero.
  for (UINT32 i = 0; i < count && i < entries; ++i)
    for (UINTN b = 0; b < width; ++b) out[i * width + b] = UINT8(options.Values[order[i]] >> (8 * b));
  *size = width * entries;
  return out;
}

// Reads the order from the nodes as they are linked now, skipping children that are not items. The
// result has the form OrderedListBytes takes.
UINT32 OrderedItemsOrder(const UiNode* valueNode, UINT16* order, UINT32 capacity) {
  UINT32 n = 0;
  for (const UiNode* ch = valueNode ? valueNode->FirstChild : nullptr; ch && n < capacity; ch = ch->NextSibling)
    if (ItemOption(ch) != 0xFFFF) order[n++] = ItemOption(ch);
  return n;
}

// Puts the item nodes and their views into the stored order. TreeTextProvider calls this whenever
// the list's value is asked for, so a repeated call with nothing changed must not cause a redraw
// or a resize.
void SyncOrderedItems(UiNode* valueNode) {
  if (!valueNode || valueNode->NodeType != kNodeDragList) return;
  const ControlInfo* c = ControlOfAction(valueNode->Action);
  UINT16 order[kMaxOrderedItems];
  UINT32 n = OrderedListOrder(c, order, kMaxOrderedItems);
  UiNode* items[kMaxOrderedItems];
  UINT32 count = 0;
  // Children beyond kMaxOrderedItems would drop out of the chain when it is linked again;
  // AddOrderedItems keeps to the same limit.
  for (UiNode* ch = valueNode->FirstChild; ch && count < kMaxOrderedItems; ch = ch->NextSibling) items[count++] = ch;
  if (!count) return;
  // The nodes in the stored order; any the order does not name keep theirs
  // behind.
  UiNode* sorted[kMaxOrderedItems];
  bool taken[kMaxOrderedItems] = {};
  UINT32 k = 0;
  // Each stored index takes the node of that option, found by its record and not by its position,
  // since earlier calls may already have moved it.
  for (UINT32 i = 0; i < n; ++i)
    for (UINT32 j = 0; j < count; ++j)
      if (!taken[j] && ItemOption(items[j]) == order[i]) {
        taken[j] = true;
        sorted[k++] = items[j];
        break;
      }
  for (UINT32 j = 0; j < count; ++j)
    if (!taken[j]) sorted[k++] = items[j];
  for (UINT32 i = 0; i < count; ++i) {
    sorted[i]->PrevSibling = i ? sorted[i - 1] : nullptr;
    sorted[i]->NextSibling = i + 1 < count ? sorted[i + 1] : nullptr;
  }
  valueNode->FirstChild = sorted[0];
  // The views the same way, each with its option's id.
  auto* list = static_cast<CDragListContainer*>(NodeControl(valueNode));
  CView* content = list ? list->GetContentView() : nullptr;
  // Before the column's control is built there are no views to arrange, and ordering the nodes is
  // enough.
  if (!content) return;
  CView* views[kMaxOrderedItems];
  UINT32 v = 0;
  for (UINT32 i = 0; i < count; ++i)
    if (CControlBase* item = NodeControl(sorted[i]);
        item && item->GetView() && item->GetView()->GetParent() == content) {
      views[v] = item->GetView();
      // The id follows the option and not the position, so it stays with the item when the order
      // changes. Adding 1 keeps 0 out of the ids.
      views[v]->SetId(UINT32(ItemOption(sorted[i])) + 1);
      ++v;
    }
  if (!v) return;
  // Compares the chain of views with the wanted one, so the links are rewritten and the content
  // invalidated only when the order differs.
  bool same = content->GetFirstChild() == views[0];
  for (UINT32 i = 0; same && i + 1 < v; ++i) same = views[i]->GetNextSibling() == views[i + 1];
  if (!same) {
    for (UINT32 i = 0; i < v; ++i) {
      views[i]->SetPrevSibling(i ? views[i - 1] : nullptr);
      views[i]->SetNextSibling(i + 1 < v ? views[i + 1] : nullptr);
    }
    content->SetFirstChild(views[0]);
    content->SetLastChild(views[v - 1]);
    content->Invalidate();
  }
  list->ResetPositions();
  list->ReorderFocusables(views, v);
  // The column is as tall as its items.
  CView* view = list->GetView();
  INT32 height = list->layout ? list->layout->contentHeight : -1;
  // Resizes only on a real difference; without this check each read of the value would trigger
  // another resize.
  if (view && height > 0 && view->GetHeight() != height) {
    view->SetHeight(height);
    list->OnResizedHeight();
  }
}

// Finds the item node a view belongs to, for code that starts from the view; null when no item
// under root has it.
UiNode* FindOrderedItem(UiNode* root, const CView* view) {
  if (!view) return nullptr;
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (ItemOption(n) != 0xFFFF)
      if (CControlBase* c = NodeControl(n); c && c->GetView() == view) return n;
  return nullptr;
}

// Chooses the widget, value kind, binding and style for a control. It may be called again on an
// existing node, which then gets a full update; kinds not listed leave the node as it is.
void SetEngineNodeKind(UiNode* node, const ControlInfo* control) {
  if (!node || !control) return;
  auto set = [&](UINT32 valueKind, UINT32 binding, UINT32 type, UINT32 style, bool handler) {
    node->ValueKind = valueKind;
    node->BindingKind = binding;
    node->NodeType = type;
    node->PropertySetId = style;
    node->HasHandler = handler ? 1 : 0;
    Raise(node, kWorkFullUpdate);
  };
  switch (KindOf(*control)) {
    case engine::kControlSubmenu: set(kValueString, kBindingPlain, kNodeLabel, kRowStyleRefButton, true); break;
    // Beside a prompt as wide as the REF button a value of that width
    // would wrap the row onto a second line.
    case engine::kControlAction: set(kValueString, kBindingPlain, kNodeLabel, kRowStyleActionValue, true); break;
    case engine::kControlLabel: set(kValueString, kBindingPlain, kNodeLabel, kRowStylePrompt, false); break;
    case engine::kControlText: set(kValueString, 0, kNodeLabel, kRowStyleTextValue, false); break;
    // The pickers report their edits (event 9) and their opening and
    // closing (23): without a handler a set date would stay on screen only.
    case engine::kControlDate: set(kValueDate, kBindingPlain, kNodeDatePicker, kRowStyleDate, true); break;
    case engine::kControlTime: set(kValueTime, kBindingPlain, kNodeTimePicker, kRowStyleTime, true); break;
    case engine::kControlOneOf:
      set(kValueOption, kBindingOptionList, kNodeCombo, kRowStyleCombo, true);
      if (node->Action) BuildOptionList(node->Action);
      break;
    case engine::kControlCheckbox: set(kValueBoolean, 0, kNodeSwitch, kRowStyleSwitch, true); break;
    case engine::kControlNumeric: {
      UINTN width = engine::GetQuestionStorageWidth(control->Question);
      // Turns the width into an offset from the 8-bit kinds: widths 1, 2, 4, 8 give 0, 1, 2, 3, so
      // a signed 4-byte number gets kValueS8 + 2. The value and binding kinds must therefore stay
      // consecutive and in this order.
      UINT32 step = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 0;
      bool s = IsSignedNumeric(control);
      set((s ? kValueS8 : kValueU8) + step, (s ? kBindingS8 : kBindingU8) + step, kNodeEdit, kRowStyleEdit, true);
      break;
    }
    case engine::kControlPassword: set(kValuePassword, kBindingPlain, kNodeEdit, kRowStylePassword, true); break;
    case engine::kControlString: set(kValueString, kBindingPlain, kNodeEdit, kRowStyleEdit, true); break;
    case engine::kControlOrderedList:
      set(kValueOption, kBindingOptionList, kNodeDragList, kRowStyleOrderedList, true);
      // Items are added once; a later call on the same node must not double them.
      if (!node->FirstChild) AddOrderedItems(node, control);
      break;
    default: break;
  }
}

bool BuildOptionList(ActionRecord* action) {
  if (!action) return false;
  // The old list goes first, so after a failure the record holds null and not an outdated list. An
  // empty option set is a success with Count 0, which OneOfValue tests for itself.
  FreeOptionList(static_cast<OptionList*>(action->OptionList));
  action->OptionList = nullptr;
  const ControlInfo* c = ControlOfAction(action);
  if (!c) return false;
  EFI_HII_HANDLE handle = nullptr;
  UINT16* strings = nullptr;
  UINT64* values = nullptr;
  UINTN count = 0;
  if (engine::GetControlOptions(c, &handle, &strings, &values, &count, nullptr, nullptr) != EFI_SUCCESS) {
    fw::PoolFree(strings);
    fw::PoolFree(values);
    return false;
  }
  // The list's count field has 16 bits.
  if (count > 0xFFFF) count = 0xFFFF;
  auto* list = static_cast<OptionList*>(fw::PoolAllocZero(sizeof(OptionList)));
  auto* items = count ? static_cast<OptionItem*>(fw::PoolAllocZero(count * sizeof(OptionItem))) : nullptr;
  if (!list || (count && !items)) {
    fw::PoolFree(list);
    fw::PoolFree(items);
    fw::PoolFree(strings);
    fw::PoolFree(values);
    return false;
  }
  // The ids and values are copied into the items, so the two source arrays can be freed right
  // after.
  for (UINTN i = 0; i < count; ++i) items[i] = {strings[i], values[i]};
  fw::PoolFree(strings);
  fw::PoolFree(values);
  list->Count = UINT16(count);
  list->Items = items;
  list->Handle = handle;
  action->OptionList = list;
  return true;
}

// Builds the frame, the prompt and, where the control has one, the value node. A missing child
// does not fail the row: the frame is returned as long as it could be made itself.
UiNode* BuildEngineRow(UiNode* pageNode, const ControlInfo* control) {
  if (!pageNode || !control) return nullptr;
  SetEngineActionRelease(&ReleaseEngineAction);
  // The nodes of the row share this pointer without owning it, so the control has to outlive them.
  // For a special control's copy the frame takes ownership afterwards.
  auto* param = const_cast<ControlInfo*>(control);
  UiNode* frame = NewRowNode(pageNode, kNodeFrame, kActionEngineBound, kCommandEngineRow, param);
  if (!frame) return nullptr;
  frame->PropertySetId = kRowStyleFrame;
  frame->HasHandler = 1;
  frame->Action->RowCallback = reinterpret_cast<void*>(&OnRowSelected);
  UINT16 kind = KindOf(*control);
  bool ref = kind == engine::kControlSubmenu;
  UiNode* prompt = NewRowNode(frame, ref ? kNodeButton : kNodeLabel, kActionEngineBound, kCommandEnginePrompt, param);
  if (prompt) {
    prompt->ValueKind = kValueString;
    prompt->BindingKind = kBindingPlain;
    prompt->HasHandler = ref ? 1 : 0;
    // The order of the tests matters: a submenu gets the button style first, and a subtitle is
    // recognised by its opcode before its kind is looked at.
    prompt->PropertySetId = ref                                ? kRowStyleRefButton
                            : IsSubtitle(control)              ? kRowStyleSubtitle
                            : kind == engine::kControlText     ? kRowStyleTextPrompt
                            : kind == engine::kControlCheckbox ? kRowStyleCheckboxPrompt
                            : kind == engine::kControlOneOf    ? kRowStyleOneOfPrompt
                                                               : kRowStylePrompt;
  }
  // A submenu's prompt is the button itself and a subtitle is plain text, so neither gets a value
  // node.
  if (!ref && !IsSubtitle(control)) {
    if (UiNode* value = NewRowNode(frame, kNodeLabel, kActionEngineBound, kCommandEngineValue, param))
      SetEngineNodeKind(value, control);
  }
  return frame;
}

// Makes one private copy of the template for each entry of the variable its condition names. With
// buildFlag 1 new rows are added under pageNode; otherwise existing rows are pointed at the new
// copies, starting at *cursor, which moves on with each one.
UINT32 ExpandSpecialControl(UiNode* pageNode, UiNode** cursor, const ControlInfo* templateControl,
                            const engine::SpecialGuidInfo* special, UINT32 buildFlag) {
  if (!templateControl || !special || !templateControl->Question) return 0;
  if (special->Actions & engine::kSpecialActionNotifyBind)
    engine::NotifyQuestionChanged(templateControl->HiiHandle, 0xFFFE, UINT64(reinterpret_cast<UINTN>(special)));
  UINT32 variable = engine::GetConditionVariableIndex(templateControl);
  const engine::SpecialGuidInfo* found = nullptr;
  engine::FindSpecialCondition(templateControl, &variable, &found);
  // The handle list is read afresh before it is counted, since the cached copy may be older than
  // the variable.
  if (variable == 4) engine::RefreshVariableCacheEntry(4);
  UINT32 count = 1;
  const engine::VariableInfo* info = engine::VariableAt(variable);
  // PlatformLangCodes holds language codes and not a leading count, so it keeps the single copy
  // set above.
  if (!info || engine::EngineStrCmp(info->Name, u"PlatformLangCodes") != 0) {
    UINT64 size = 0;
    UINT8* data = engine::CopyVariableFromCache(variable, &size);
    // The count at offset 0 is used only when the variable holds it; the
    // handle list's is bounded by the entries it holds.
    count = data && size >= 2 ? ReadU16(data) : 0;
    if (variable == 4) {
      UINT64 room = size >= 4 ? (size - 4) / 12 : 0;
      if (count > room) count = UINT32(room);
    }
    fw::PoolFree(data);
  }
  UINT32 made = 0, skipped = 0;
  UINT16 kind = KindOf(*templateControl);
  for (UINT32 i = 0; i < count; ++i) {
    // Disabled boot entries get no row. One-of templates are exempt from this, so for them skipped
    // stays 0 and the numbers below follow i directly.
    bool bootLists = variable == engine::kVarBootOptionCount || variable == engine::kVarBootMenuItemCount;
    if (bootLists && kind != engine::kControlOneOf && engine::IsBootMenuItemDisabled(i, TRUE, FALSE)) {
      ++skipped;
      continue;
    }
    UINT32 recordSize = engine::ControlRecordSize(*templateControl);
    auto* copy = static_cast<ControlInfo*>(fw::PoolAlloc(recordSize));
    if (!copy) break;
    // Each row needs a record of its own, because its prompt, condition operand and destination
    // page differ from entry to entry. The opcode bytes are cloned next for the same reason.
    __builtin_memcpy(copy, templateControl, recordSize);
    UINT8* q = engine::CloneControlIfr(256 / 28 + 1, copy);
    if (!q) {
      fw::PoolFree(copy);
      break;
    }
    UINT32 v = variable;
    const engine::SpecialGuidInfo* sp = nullptr;
    // Writes the entry number into the copy's condition, so that the copy tests for its own entry.
    // The compared value sits at byte 4 in EQ_ID_VAL and at byte 6 in EQ_ID_VAL_LIST, where a list
    // length comes before it.
    if (UINT8* test = const_cast<UINT8*>(engine::FindSpecialCondition(copy, &v, &sp))) {
      UINT16 value = UINT16(kind == engine::kControlOneOf && (variable == 11 || variable == 22) ? i - skipped : i);
      if (test[0] == EFI_IFR_EQ_ID_VAL_OP)
        WriteU16(test + 4, value);
      else if (test[0] == EFI_IFR_EQ_ID_VAL_LIST_OP)
        WriteU16(test + 6, value);
    }
    if (kind == engine::kControlOneOf) {
      CHAR16* format = engine::GetEngineHiiString(copy->HiiHandle, PromptIdOf(copy));
      CHAR16 prompt[128];
      // The template's prompt is a format that takes the entry number counted from 1, so entry 0
      // shows 1. An empty format becomes a single blank, which still makes a string.
      if (format && format[0])
        engine::EngineSPrint(prompt, 128, format, UINTN(i - skipped + 1));
      else
        engine::EngineStrCpyS(prompt, 128, u" ");
      fw::PoolFree(format);
      SetCopyTexts(copy, i, prompt, nullptr);
      // Bytes 10 and 11 hold the question's offset in its variable. Entries are two bytes apart,
      // so entry 3 reads and writes at offset 6.
      if (q[1] >= 12) WriteU16(q + 10, UINT16(2 * (i - skipped)));
      // FIXME: the option builders of the engine's lists (boot and driver
      // options, languages, legacy devices) fill these copies' options once
      // the engine has them; until then a copy keeps the template's.
      if (i > 0) engine::CheckControlCondition(copy);
    }
    SetSpecialControlTexts(cursor ? *cursor : pageNode, copy, buildFlag != 0);
    ++made;
    if (buildFlag == 1) {
      UiNode* frame = BuildEngineRow(pageNode, copy);
      if (!frame) {
        fw::PoolFree(copy);
        break;
      }
      // Releasing the frame's action now frees the copy. Until this line the copy belongs to this
      // loop, which frees it when no row could be made.
      frame->Action->OptionList = copy;  // the row owns its copy
    } else {
      // There are more entries than existing rows: the spare copy is dropped and the update ends.
      if (!cursor || !*cursor) {
        fw::PoolFree(copy);
        break;
      }
      PointRowAt(*cursor, copy);
      *cursor = (*cursor)->NextSibling;
    }
  }
  return made;
}

// Gives a submenu copy the name of the entry it stands for, chosen by the action code. Controls
// that are no submenu or have no special entry number return unchanged, and so do action codes not
// listed.
void SetSpecialControlTexts(UiNode* node, ControlInfo* control, bool fromNode) {
  if (!control || KindOf(*control) != engine::kControlSubmenu) return;
  const engine::SpecialGuidInfo* special = nullptr;
  UINT16 n = engine::GetSpecialControlValue(control, &special);
  if (!special || n == engine::kNotSpecial || n == 0xFFFF) return;
  CHAR16* prompt = nullptr;
  CHAR16* help = nullptr;
  switch (special->ActionCode) {
    case 1: prompt = engine::GetBootMenuItemText(n, TRUE); break;
    case 3: {
      EFI_HII_HANDLE h = nullptr;
      UINT16 p = 0, hp = 0;
      if (HandleListEntry(n, &h, &p, &hp)) {
        // The entry's strings live in another package, so the handle is switched along with both
        // ids; ids from one package mean nothing in another. No string is made here, which is why
        // this case returns early.
        control->HiiHandle = h;
        control->PromptStringId = p;
        if (IsQuestionOpcode(OpcodeOf(control))) WriteU16(const_cast<UINT8*>(control->Question) + 2, p);
        control->HelpStringId = hp;
      }
      return;
    }
    case 8: {
      UINT16 id = engine::RefreshHddSecurityVariable(n);
      if (!id) return;
      // This id belongs to the engine's own strings, so it is read from there and then copied into
      // the control's package by SetCopyTexts.
      prompt = engine::GetEngineHiiString(engine::OwnStrings(), id);
      break;
    }
    case 14: {
      engine::PageInfo* page = DynamicPage(n);
      if (!page) return;
      prompt = engine::GetEngineHiiString(page->HiiHandle, page->TitleStringId);
      control->DestinationPage = page->PageIndex;
      // Links the dynamic page to the page its row is shown on, so that PathOf can climb from it
      // through the right parent. This needs a page node, whose Parameter is a page record, and is
      // therefore limited to calls with fromNode set.
      if (fromNode && node && node->Action && node->Action->Kind == kActionEngineBound) {
        if (const auto* own = static_cast<const engine::PageInfo*>(node->Action->Parameter))
          page->ParentPageIndex = own->PageIndex;
      }
      break;
    }
    case 16: prompt = engine::GetDriverHealthName(n); break;
    case 17:
      if (engine::DriverHealthItem* item = engine::DriverHealthItemAt(n))
        prompt = engine::GetDriverHealthControllerName(item);
      break;
    default: return;
  }
  // FIXME: code 7 (legacy device groups) names its groups once the engine
  // lists legacy groups by index.
  SetCopyTexts(control, n, prompt, help);
  fw::PoolFree(prompt);
  fw::PoolFree(help);
}

// ---------------------------------------------------------------------------
// Texts and descriptors

void* BuildOptionTextBinding(UINT32 count, CHAR16** texts) { return MakeOptionBinding(count, texts); }

// The single entry point for a node's raw content. It returns a new pool buffer the caller frees,
// with its length in bytes, or null with length 0 when the action has nothing to show.
void* GetNodeValueData(const ActionRecord* action, UINT32* lengthBytes) {
  *lengthBytes = 0;
  if (!action) return nullptr;
  auto* a = const_cast<ActionRecord*>(action);
  if (a->Kind == kActionEngineBound) {
    const ControlInfo* c = ControlOfAction(a);
    switch (a->Command) {
      case kCommandEnginePrompt:
      case kCommandEngineFocusable: return c ? PackageText(c->HiiHandle, PromptIdOf(c), lengthBytes) : nullptr;
      case kCommandEngineHelp: return c ? PackageText(c->HiiHandle, HelpIdOf(c), lengthBytes) : nullptr;
      case kCommandEngineValue: return c ? EngineValue(a, c, lengthBytes) : nullptr;
      case kCommandEngineOrderedItem: return c ? OrderedItemText(a, c, lengthBytes) : nullptr;
      case kCommandEngineLiveValue: {
        const auto* live = static_cast<const LiveValueRecord*>(a->Parameter);
        // A live value is read only while its own form is the live page; for other forms the hook
        // is not called.
        if (!live || live->FormId != LivePageId || !gBoardInfoHooks.liveValueText) return nullptr;
        CHAR16* text = nullptr;
        gBoardInfoHooks.liveValueText(live->PromptId, live->Slot, &text);
        if (text) *lengthBytes = (Length(text) + 1) * 2;
        return text;
      }
      default: return nullptr;
    }
  }
  if (a->Kind == kActionMessageText) {
    const auto* p = static_cast<const UINT8*>(a->Parameter);
    if (!p) return nullptr;
    // The string id at offset 16 is preferred, and the one at offset 2 is used when that is zero.
    UINT16 id = ReadU16(p + 16) ? ReadU16(p + 16) : ReadU16(p + 2);
    return PackageText(engine::OwnStrings(), id, lengthBytes);
  }
  if (a->Kind == kActionGuiItem) {
    void* data = GuiItemValue(a, lengthBytes);
    // Covers GUI items that return a text without a length: it is measured here, including its
    // NUL.
    if (data && !*lengthBytes) *lengthBytes = (Length(static_cast<CHAR16*>(data)) + 1) * 2;
    return data;
  }
  return nullptr;
}

// Returns 0 for a month outside 1 to 12, which callers have to handle. February has 29 days in
// 2000 and 2024 but 28 in 1900, since a century year is a leap year only when divisible by 400.
UINT8 DaysInMonth(UINT16 year, UINT8 month) {
  static constexpr UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Builds the input limits for a node, or null when the engine rows have none for it. The caller
// owns the result.
void* BuildBindingDescriptor(const UiNode* node) {
  if (!node || !node->Action) return nullptr;
  auto* a = node->Action;
  if (a->Kind == kActionEngineBound) {
    const ControlInfo* c = ControlOfAction(a);
    if (!c) return nullptr;
    UINT16 kind = KindOf(*c);
    if (a->Command == kCommandEngineValue) {
      switch (kind) {
        case engine::kControlOneOf: return OneOfBinding(a);
        case engine::kControlNumeric: return NumericBinding(c);
        case engine::kControlPassword:
        case engine::kControlString:
          return PlainDescriptor(UINT16(engine::GetQuestionMinimum(c->Question)),
                                 UINT16(engine::GetQuestionMaximum(c->Question)));
        default: return nullptr;
      }
    }
    // A password's prompt carries the same length limits as its value node.
    if (a->Command == kCommandEnginePrompt && kind == engine::kControlPassword)
      return PlainDescriptor(UINT16(engine::GetQuestionMinimum(c->Question)),
                             UINT16(engine::GetQuestionMaximum(c->Question)));
    return nullptr;
  }
  if (a->Kind == kActionGuiItem && node->BindingKind == kGuiRangeBinding) {
    // The octet fields of an address.
    switch (a->Command) {
      case 0x1003B:
      case 0x10043:
      case 0x10047: return RangeDescriptor(0, 223);
      default:
        // Commands 0x10043 and 0x10047 also lie in this range, so the test has to come after their
        // own case above.
        if (a->Command >= 0x1003C && a->Command <= 0x1004A) return RangeDescriptor(0, 255);
        return nullptr;
    }
  }
  return nullptr;
}

void* BuildDateFieldDescriptor(UINT32 command, UINT16 year, UINT8 month) {
  switch (command) {
    case 0x10020: return RangeDescriptor(kRtcFirstYear, kRtcLastYear);
    case 0x10021: return RangeDescriptor(1, 12);
    // The limit of the day field depends on year and month: 1 to 29 for February 2024. When the
    // month is not valid, 31 is used so that the field still accepts input.
    case 0x10022: return RangeDescriptor(1, DaysInMonth(year, month) ? DaysInMonth(year, month) : 31);
    case 0x10023: return RangeDescriptor(0, 23);
    case 0x10024:
    case 0x10025: return RangeDescriptor(0, 59);
    default: return nullptr;
  }
}

CHAR16* PagePathText(UINT32 pageIndex) {
  // Index 0 stands for no page and has no path.
  if (pageIndex == 0) return nullptr;
  // A parent loop in a driver's forms ends after as many levels as there
  // are pages.
  return PathOf(pageIndex, 0, PageCount());
}

void InstallEngineRowProviders() {
  SetEngineActionRelease(&ReleaseEngineAction);
  SetNodeValueTextProvider(&TreeTextProvider);
  SetNodeBindingProvider(&TreeBindingProvider);
}

// Adding a provider again succeeds without a second entry, so callers may register on each start.
// False means the eight slots are taken by others.
bool AddGuiValueTextProvider(NodeValueTextProvider provider) {
  for (UINT32 i = 0; i < kMaxProviders; ++i) {
    if (gGuiTextProviders[i] == provider) return true;
    if (!gGuiTextProviders[i]) {
      gGuiTextProviders[i] = provider;
      return true;
    }
  }
  return false;
}

bool AddGuiBindingProvider(NodeBindingProvider provider) {
  for (UINT32 i = 0; i < kMaxProviders; ++i) {
    if (gGuiBindingProviders[i] == provider) return true;
    if (!gGuiBindingProviders[i]) {
      gGuiBindingProviders[i] = provider;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Refresh

void MarkNodeTextsForRefresh(UiNode* root) {
  // Only marks nodes; nothing is redrawn until the pending work is processed. Bound nodes and
  // frames get a full update, and nodes with a value get a text update only when their text really
  // changed.
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) {
    if (n->BindingKind || n->NodeType == kNodeFrame) Raise(n, kWorkFullUpdate);
    if (n->NodeType == kNodeSetupPage && n->PendingWork == kWorkNone) n->PendingWork = kWorkState;
    if (n->ValueKind && n->Action && RecomputeText(n)) Raise(n, kWorkValueText);
  }
}

void RaiseComboRows(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->BindingKind && n->PropertySetId == kRowStyleCombo) Raise(n, kWorkFullUpdate);
}

// Marks edit fields for a full update and their parents for a new text.
void RaiseEditRows(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->BindingKind && n->PropertySetId == kRowStyleEdit) {
      Raise(n, kWorkFullUpdate);
      if (n->Parent) Raise(n->Parent, kWorkValueText);
    }
}

// Takes the address of the root pointer, which has to stay valid as long as refreshes run, since
// entries are not removed. The same address is stored once; false means the table is full.
bool RegisterTextRefreshRoot(UiNode** root) {
  for (UINT32 i = 0; i < kMaxRefreshRoots; ++i) {
    if (gRefreshRoots[i] == root) return true;
    if (!gRefreshRoots[i]) {
      gRefreshRoots[i] = root;
      return true;
    }
  }
  return false;
}

void RefreshAllPageTexts() {
  // Boxes sized to the new texts first: their full updates then read them.
  RunTextFitters();
  // The current frame is left out here because it is marked separately below; otherwise its texts
  // would be computed twice.
  for (UINT32 i = 0; i < kMaxRefreshRoots && gRefreshRoots[i]; ++i)
    if (UiNode* root = *gRefreshRoots[i]; root && root != CurrentFrame) MarkNodeTextsForRefresh(root);
  // The engine pages (a language change renames everything on them).
  if (CurrentFrame) MarkNodeTextsForRefresh(CurrentFrame);
}

// Several row lists can hang under one page, so the first one whose view is visible is used.
UiNode* FindVisibleRowList(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->Action && n->Action->Command == kCommandEngineRowList && NodeVisible(n)) return n;
  return nullptr;
}

void RefreshRow(UiNode* frame, bool withPrompts) {
  if (!frame || !frame->Action || frame->Action->Command != kCommandEngineRow) return;
  // The condition is evaluated once for the frame and the result passed down, so the prompt, the
  // value and ordered items cannot disagree about being grayed or hidden.
  UINT8 state = NodeStateFromCondition(frame->Action);
  if (state != frame->Action->State) {
    frame->Action->State = state;
    Raise(frame, kWorkState);
  }
  for (UiNode* ch = frame->FirstChild; ch; ch = ch->NextSibling) {
    if (!ch->Action) continue;
    if (ch->Action->State != state) {
      ch->Action->State = state;
      Raise(ch, kWorkState);
    }
    // An ordered list's items share its state.
    for (UiNode* item = ch->FirstChild; item; item = item->NextSibling)
      if (item->Action && item->Action->Command == kCommandEngineOrderedItem && item->Action->State != state) {
        item->Action->State = state;
        Raise(item, kWorkState);
      }
    UINT32 cmd = ch->Action->Command;
    if (ch->Action->Kind != kActionEngineBound) continue;
    if (cmd == kCommandEngineValue || (withPrompts && cmd == kCommandEnginePrompt)) {
      // A combo's text is its option index, which can stay the same while the option names or the
      // list change. It therefore gets a full update even when the text compares equal.
      if (RecomputeText(ch))
        Raise(ch, kWorkValueText);
      else if (ch->PropertySetId == kRowStyleCombo)
        Raise(ch, kWorkFullUpdate);
    }
  }
}

void RefreshPageRows(UiNode* page, bool withPrompts) {
  if (!page || !page->Action) return;
  // Accepts either an engine page, whose visible list is looked up, or a row list itself. Anything
  // that is not engine-bound is left alone.
  UiNode* list = page->Action->Command == kCommandEnginePage ? FindVisibleRowList(page) : page;
  if (!list || !list->Action || list->Action->Kind != kActionEngineBound) return;
  for (UiNode* row = list->FirstChild; row; row = row->NextSibling) RefreshRow(row, withPrompts);
}

// Run after a stored value has changed, since one value can show, hide or rename other rows.
// Normally the visible rows are enough; PageTextsStale asks for all registered pages and is
// cleared once they are marked.
void RefreshAfterValueChange() {
  if (PageTextsStale) {
    RefreshAllPageTexts();
    PageTextsStale = 0;
  } else if (CurrentFrame && CurrentFrame == AdvancedFrameRoot) {
    RefreshPageRows(CurrentTabPage);
  } else if (CurrentFrame) {
    RefreshPageRows(CurrentFrame->FirstChild);
  }
  // The marks set above take effect here, so this call has to stay last.
  if (CurrentFrame) ProcessPendingNodeWork(CurrentFrame);
}

}  // namespace gui
