/*
 * Builds the engine's working setup tables by joining the pages, controls, variables and form sets
 * compiled into the setup data with the form packages that drivers publish in the HII database.
 * BuildSetupTables drives the work: it collects the usable handles, exports their packages, then
 * for each built-in page either binds it to the package it was compiled from or has that package
 * parsed instead, and at the end merges the lists into final blocks. The state in between lives in
 * TableState(), where the last entry of the items is the built-in item and the ones before it are
 * published form sets. The lookups that read EngineTables(), such as ResolveRefTarget and
 * BuildControlDefaults, work on the finished tables, so the build has to come first.
 */
#include "engine/forms/build_tables.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/ifr_parser.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/device_path_to_text.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

// The entry with a null formSet ends the table, and CopyBuiltinPage stops reading there. A null
// handle in an entry matches a page of any handle. Links are added in the order of the built-in
// pages, not in the order of this table.
const RootLink kRootLinkTable[9] = {
    {&kSetupFormSetGuid, 10003, nullptr}, {&kSetupFormSetGuid, 10004, nullptr}, {&kSetupFormSetGuid, 10009, nullptr},
    {&kSetupFormSetGuid, 10010, nullptr}, {&kSetupFormSetGuid, 10013, nullptr}, {&kSetupFormSetGuid, 10015, nullptr},
    {&kSetupFormSetGuid, 10017, nullptr}, {&kSetupFormSetGuid, 10018, nullptr}, {nullptr, 0, nullptr},
};

namespace {

// A plain REF opcode: 2 bytes of header, 11 of question header and 2 of form id.
constexpr UINTN kRefLength = 15;
constexpr UINTN kBuiltinBlockHeader = 27;  // where the built-in item's REF opcodes begin
// Capacity of the root-link opcode block in REFs. AppendBuiltinRootLink stops adding links when it
// is used up.
constexpr UINTN kRootLinkOpcodes = 9;

UINT32 ReadU32(const UINT8* p) { return fw::LoadUnaligned<UINT32>(p); }

// Looked up anew on each call, so callers have to handle null whenever the protocol is not there.
EFI_HII_DATABASE_PROTOCOL* Database() {
  EFI_HII_DATABASE_PROTOCOL* db = nullptr;
  return EFI_ERROR(LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &db)) ? nullptr : db;
}

// The built-in tables of the setup data.
struct Builtin {
  // Page offsets count from base and control offsets from controls, while the variable and form
  // set lists hold offsets from their own start. Mixing up the bases gives pointers into unrelated
  // data.
  const UINT8* base;
  const UINT8* pageList;
  const UINT8* controls;
  const UINT8* variables;
  const UINT8* formSets;
  // Records of 8 bytes, one per form set: the package length, then its CRC-32.
  const UINT8* lengths;
  UINT32 lengthsSize;
};

// Fills the view from the header's offsets, which count from the start of the setup data. It
// returns false while the engine has no setup data or no static page list, and BuildSetupTables
// then answers EFI_NOT_READY.
bool GetBuiltin(Builtin* b) {
  const SetupTables& t = EngineTables();
  if (!t.base || !t.staticPageList) return false;
  SetupDataHeader h;
  fw::MemCopy(&h, t.base, sizeof h);
  b->base = t.base;
  b->pageList = t.staticPageList;
  b->controls = t.base + h.ControlData;
  b->variables = t.base + h.VariableList;
  b->formSets = t.base + h.FormSetList;
  b->lengths = t.formSetLengths;
  b->lengthsSize = t.formSetLengthsSize;
  return true;
}

// The list starts with a 32-bit count, followed by one 32-bit offset per page.
UINT32 BuiltinPageCount(const Builtin& b) { return ReadU32(b.pageList); }
// The offset of page 3 sits at byte 4 + 4 * 3 = 16 of the list. The index is not checked here, so
// callers keep it below BuiltinPageCount.
const PageInfo* BuiltinPage(const Builtin& b, UINT32 j) {
  return reinterpret_cast<const PageInfo*>(b.base + ReadU32(b.pageList + 4 + 4 * j));
}
const ControlInfo* BuiltinControl(const Builtin& b, UINT32 offset) {
  return reinterpret_cast<const ControlInfo*>(b.controls + offset);
}
// Unlike the page lookup this one checks its range, because the index comes out of page records.
// Callers treat null as a page without a form set.
const FormSetInfo* BuiltinFormSet(const Builtin& b, UINT32 index) {
  if (index >= ReadU32(b.formSets)) return nullptr;
  return reinterpret_cast<const FormSetInfo*>(b.formSets + ReadU32(b.formSets + 4 + 4 * index));
}
// The raw built-in question and condition fields (offsets, not pointers).
UINT64 RawQuestion(const ControlInfo* c) { return reinterpret_cast<UINT64>(c->Question); }
// Signed, because a condition that belongs to a question is stored as a distance from that
// question and can lie before it.
INT64 RawCondition(const ControlInfo* c) { return static_cast<INT64>(reinterpret_cast<UINT64>(c->Condition)); }

// The low 24 bits of the package header are the length and the top byte is the type: a header of
// 0x02000123 gives 0x123, or 291 bytes. The result is 0 when there is no package.
UINT32 PackageLength(const FormSetItem& item) {
  return item.Package && item.Size >= 4 ? (ReadU32(item.Package) & 0xFFFFFF) : 0;
}

// The GUID follows the 4-byte package header and the 2-byte opcode header, so it fills bytes 6 to
// 21 and the package needs at least 22 bytes.
bool ItemFormSetGuid(const FormSetItem& item, EFI_GUID* guid) {
  if (!item.Package || item.Size < 4 + 18 || item.Package[4] != EFI_IFR_FORM_SET_OP) return false;
  fw::MemCopy(guid, item.Package + 6, sizeof *guid);
  return true;
}

// The opcode a control of this kind points at (0: none expected; 0xFF:
// any, for the built-in-only kinds).
UINT8 ExpectedOpcode(UINT16 kind, bool* alternative, UINT8* second) {
  *alternative = false;
  switch (kind) {
    case kControlSubmenu: return EFI_IFR_REF_OP;
    case kControlText: return EFI_IFR_TEXT_OP;
    case kControlDate: return EFI_IFR_DATE_OP;
    case kControlTime: return EFI_IFR_TIME_OP;
    case kControlOneOf: return EFI_IFR_ONE_OF_OP;
    case kControlSubtitle: return EFI_IFR_SUBTITLE_OP;
    case kControlCheckbox:
    case kControlCheckboxGuid: return EFI_IFR_CHECKBOX_OP;
    case kControlNumeric: return EFI_IFR_NUMERIC_OP;
    case kControlPassword: return EFI_IFR_PASSWORD_OP;
    case kControlOrderedList: return EFI_IFR_ORDERED_LIST_OP;
    case kControlString: return EFI_IFR_STRING_OP;
    case kControlAction: return EFI_IFR_ACTION_OP;
    case kControlResetButton: return EFI_IFR_RESET_BUTTON_OP;
    case kControlRule: return EFI_IFR_RULE_OP;
    // The one kind that accepts two opcodes. The caller may look at second only when alternative
    // is set, since it is left untouched for the other kinds.
    case kControlNone:
      *alternative = true;
      *second = EFI_IFR_MODAL_TAG_OP;
      return EFI_IFR_LOCKED_OP;
    // With 0 the match demands that the built-in record has no question pointer at all.
    case kControlInconsistentIf:
    case kControlNoSubmitIf: return 0;
    // 0xFF lets the match accept a missing pointer as well as a pointer to whatever opcode starts
    // there.
    default: return 0xFF;
  }
}

// Whether a published package is the one the built-in tables were
// compiled from: its length and CRC-32 as recorded, and every pointer of
// the built-in pages of that form set landing on an opcode of the
// control's kind and question id.
bool PackageMatchesBuiltin(const Builtin& b, const FormSetItem& item, UINT32 formSetIndex) {
  // Form set indexes count from 1 here, so index 3 uses bytes 16 to 23 and needs a table of at
  // least 24 bytes. The 64-bit product keeps a huge index from wrapping past the check.
  if (formSetIndex == 0 || UINT64(formSetIndex) * 8 > b.lengthsSize) return false;
  const UINT8* entry = b.lengths + (formSetIndex - 1) * 8;
  UINT32 length = PackageLength(item);
  // The length is compared with the bytes really held before the CRC runs over them.
  if (ReadU32(entry) != length || length > item.Size) return false;
  UINT32 crc = 0;
  // Without boot services the CRC cannot be computed, and the package counts as not matching. The
  // caller then parses it, which needs no agreement with the built-in tables.
  if (!fw::gBootServices || EFI_ERROR(fw::gBootServices->CalculateCrc32(item.Package, length, &crc)) ||
      crc != ReadU32(entry + 4))
    return false;
  // The opcode starts of the package.
  auto* starts = static_cast<UINT8*>(fw::PoolAllocZero(length / 8 + 1));
  if (!starts) return false;
  // Opcodes begin behind the 4-byte package header, but the offsets recorded below count from the
  // start of the package, as the built-in pointers do.
  IfrCursor cursor(item.Package + 4, item.Package + length);
  IfrOp op;
  while (cursor.Next(&op)) {
    UINTN at = static_cast<UINTN>(op.at - item.Package);
    // One bit per package byte: an opcode at offset 21 sets bit 5 of byte 2. The length / 8 + 1
    // bytes allocated cover each offset below length.
    starts[at / 8] |= UINT8(1u << (at % 8));
  }
  // The range test has to come before the bitmap lookup, because the offsets asked about come from
  // the built-in tables and may point outside this package.
  auto isStart = [&](UINT64 at) { return at >= 4 && at < length && (starts[at / 8] & (1u << (at % 8))); };
  // A walk that ended in an error leaves the bitmap incomplete, so it counts as a mismatch.
  bool ok = cursor.Error() == EFI_SUCCESS;
  // Page 0 is left out: it is the root page, and CopyBuiltinPage compares its question offsets
  // with the built-in item's block rather than with a published package.
  for (UINT32 j = 1; ok && j < BuiltinPageCount(b); ++j) {
    const PageInfo* page = BuiltinPage(b, j);
    if (page->FormSetIndex != formSetIndex) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; ok && k < page->ControlCount; ++k) {
      const ControlInfo* c = BuiltinControl(b, offsets[k]);
      UINT64 q = RawQuestion(c);
      bool alternative;
      UINT8 second = 0;
      UINT8 expected = ExpectedOpcode(KindOf(*c), &alternative, &second);
      // A control without a pointer passes only if its kind expects no opcode or takes any.
      if (!q) {
        ok = expected == 0 || expected == 0xFF;
      } else if (!isStart(q) || expected == 0) {
        ok = false;
      } else if (expected != 0xFF) {
        const UINT8* opcode = item.Package + q;
        ok = opcode[0] == expected || (alternative && opcode[0] == second);
        if (ok && c->QuestionId) {
          // A rule has a one-byte id right behind its header. The other opcodes have a 16-bit
          // question id at offset 6, after the header, prompt and help.
          UINT16 id = opcode[0] == EFI_IFR_RULE_OP ? IfrU8(opcode, 2) : IfrU16(opcode, 6);
          ok = id == c->QuestionId;
        }
      }
      INT64 condition = RawCondition(c);
      // With a question at 0x200 and a condition of -0x20, an opcode must start at 0x1E0. Without
      // a question the condition is itself an offset into the package. A sum below zero turns into
      // a huge unsigned value, which isStart rejects.
      if (ok && condition) ok = isStart(q ? UINT64(INT64(q) + condition) : UINT64(condition));
    }
  }
  // The loops above end through ok instead of returning, so that the bitmap is freed on this one
  // path.
  fw::PoolFree(starts);
  return ok;
}

// The page that shows a device path's text; 0 when none does.
bool FindPageByDevicePathText(const CHAR16* text, UINT16* pageIndex) {
  UINTN count = 0;
  const UINT8* list = EngineTables().pageList;
  if (!list || !text) return false;
  count = ReadU32(list);
  // The search takes the first page whose handle has a matching path text. Pages without a handle
  // are skipped, and so are those whose path cannot be found or converted. The page index is
  // written only on a match.
  for (UINTN i = 0; i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || !page->HiiHandle ||
        page->HiiHandle == reinterpret_cast<EFI_HII_HANDLE>(0xFFFF))
      continue;
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    CHAR16* pageText = nullptr;
    if (EFI_ERROR(GetHiiHandleDevicePath(page->HiiHandle, &path)) || EFI_ERROR(GetDevicePathText(path, &pageText)))
      continue;
    bool same = EngineStrCmp(pageText, text) == 0;
    // The text is a new pool string on each round, so it is freed before the result of the
    // comparison is acted on.
    fw::PoolFree(pageText);
    if (same) {
      *pageIndex = static_cast<UINT16>(i);
      return true;
    }
  }
  return false;
}

// A control of a page with that question id.
bool PageHasQuestion(UINT16 pageIndex, UINT16 questionId) {
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageIndex, &page)) || !page->HiiHandle || !page->ControlCount) return false;
  const UINT32* offsets = PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    if (c && c->QuestionId == questionId) return true;
  }
  return false;
}

}  // namespace

// Walks up from the proposed parent and gives up if it meets the child. If page 5 already has
// parent 3, a call for child 3 and parent 5 goes 5, 3 and returns without a change. Page index 0
// ends the chain.
void SetParentUnlessCycle(UINT16 child, UINT16 parent) {
  PageInfo* target = nullptr;
  if (child == parent || EFI_ERROR(GetPageInfo(child, &target))) return;
  UINTN count = ReadU32(EngineTables().pageList);
  UINT16 at = parent;
  // The step limit ends the walk even if the existing parent links already form a loop that does
  // not contain the child.
  for (UINTN steps = 0; at && steps <= count; ++steps) {
    if (at == child) return;
    PageInfo* p = nullptr;
    if (EFI_ERROR(GetPageInfo(at, &p))) break;
    at = p->ParentPageIndex;
  }
  target->ParentPageIndex = parent;
}

namespace {

// The current value of a REF5 question (an EFI_HII_REF in its storage),
// else its standard default.
bool CurrentRefValue(const ControlInfo* control, EFI_HII_REF* ref) {
  // The cached value counts first, but only if the whole reference lies inside the variable and
  // the cache has been set up. A failed read also falls through to the default.
  const VariableInfo* v = FormsVariableAt(control->VariableIndex);
  UINTN offset = GetQuestionVarOffset(control);
  if (v && offset + sizeof *ref <= v->Size && gVariableCache.entries &&
      !EFI_ERROR(AccessVariableCache(kCacheRead, &gVariableCache, control->VariableIndex, offset, sizeof *ref, ref)))
    return true;
  // A default of another size cannot be a complete reference, so the caller is told there is no
  // value.
  if (control->DefaultSize != sizeof *ref) return false;
  fw::MemCopy(ref, StdDefault(control), sizeof *ref);
  return true;
}

bool IsZeroGuid(const EFI_GUID& g) {
  static const EFI_GUID kZero = {};
  return GuidEqual(g, kZero);
}

// Registers the package notifications for FORMS packages.
EFI_STATUS RegisterNotifications() {
  EFI_HII_DATABASE_PROTOCOL* db = Database();
  if (!db) return EFI_NOT_FOUND;
  // Each call registers one kind of change, so three registrations are made, and the handle of
  // kind i goes into slot i of notifyHandles. The first failure ends the build.
  const UINTN kinds[3] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                          EFI_HII_DATABASE_NOTIFY_ADD_PACK};
  SetupTableState& s = TableState();
  for (UINTN i = 0; i < 3; ++i) {
    EFI_STATUS status = db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, PackageNotifyCallback, kinds[i],
                                                  &s.notifyHandles[i]);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// A root link of the built-in pages: a separator (two for the eighth
// link), then a submenu record pointing at the next REF of the root-link
// opcodes, leading to page j.
EFI_STATUS AppendBuiltinRootLink(const PageInfo& linked, UINT16 j) {
  SetupTableState& s = TableState();
  // Links beyond the capacity are left out without failing the build.
  if (s.builtinRefUsed >= kRootLinkOpcodes) return EFI_SUCCESS;
  UINT32 zero = 0;
  // A separator is a control offset of 0, which means the first record of the control table. The
  // count tested here already includes the built-in top pages counted in step 5, so with 5 top
  // pages the third link added here is the eighth and gets two separators.
  if (EFI_ERROR(AppendPageEntry(&s.rootPage, &zero, 4)) ||
      (s.rootLinkCount == 7 && EFI_ERROR(AppendPageEntry(&s.rootPage, &zero, 4))))
    return EFI_OUT_OF_RESOURCES;
  // Link n owns bytes 15n to 15n + 14, so the third starts at byte 30. The block was allocated
  // zeroed, and the fields not set here stay 0.
  UINT8* ref = s.builtinRefOpcodes + kRefLength * s.builtinRefUsed++;
  ref[0] = EFI_IFR_REF_OP;
  ref[1] = kRefLength;
  // The prompt is a string id of the linked page's own package list, which is why the record below
  // carries that page's handle.
  fw::StoreUnaligned<UINT16>(ref + 2, linked.TitleStringId);
  ControlInfo link{};
  link.HiiHandle = linked.HiiHandle;
  link.Kind = kControlSubmenu;
  link.Flags = kControlUsable;
  link.DestinationPage = j;
  link.PageIndex = 0;
  // The record holds a pointer into builtinRefOpcodes, so that block has to live as long as the
  // control table does.
  link.Question = ref;
  UINT32 offset = 0;
  // The control goes in first because the root page stores the offset it was given. The link is
  // counted once both appends have worked.
  if (EFI_ERROR(AppendControlInfo(&link, sizeof link, &offset)) || EFI_ERROR(AppendPageEntry(&s.rootPage, &offset, 4)))
    return EFI_OUT_OF_RESOURCES;
  ++s.rootLinkCount;
  return EFI_SUCCESS;
}

// Pairs a REF written in step 5 of BuildSetupTables with the form set it opens. The first offset
// is 27 and the following ones are 42, 57 and so on. CopyBuiltinPage looks for these offsets in
// the question fields of the root page's controls.
struct BoundRef {
  UINT64 offset;  // of the REF in the built-in item's block
  EFI_HII_HANDLE handle;
};

// Copies built-in page j into the working tables with `item`'s handle (or
// absent).
EFI_STATUS CopyBuiltinPage(const Builtin& b, UINT32 j, const FormSetItem* item, const BoundRef* bound,
                           UINT32 boundCount) {
  SetupTableState& s = TableState();
  // The built-in tables are left as they are: the page is changed in a pool copy and each control
  // in a scratch buffer. The page is appended after its controls, when its offset list has its
  // final values.
  const PageInfo* source = BuiltinPage(b, j);
  UINT32 size = PageRecordSize(*source);
  auto* copy = static_cast<PageInfo*>(fw::PoolAlloc(size));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(copy, source, size);
  EFI_HII_HANDLE handle = item ? item->Handle : nullptr;
  copy->HiiHandle = handle;
  EFI_STATUS status = EFI_SUCCESS;
  if (!source->ControlCount) {
    // A copy of the first built-in record (head and default slots) that
    // nothing refers to; the root page's separators show the first one.
    const ControlInfo* first = BuiltinControl(b, 0);
    UINT32 offset = 0;
    // The size is a 64-byte head and two default slots, standard and manufacturing: a DefaultSize
    // of 1 gives 66 bytes.
    status = AppendControlInfo(first, 64 + 2 * UINT32(first->DefaultSize), &offset);
  }
  const UINT32* offsets = PageControlOffsets(source);
  UINT32* out = PageControlOffsets(copy);
  UINT8* scratch = nullptr;
  UINT32 scratchSize = 0;
  for (UINT32 k = 0; !EFI_ERROR(status) && k < source->ControlCount; ++k) {
    const ControlInfo* c = BuiltinControl(b, offsets[k]);
    UINT32 recordSize = ControlRecordSize(*c);
    // The buffer is replaced only when a larger record comes along. Its old contents are not
    // needed, since each record is copied in whole.
    if (recordSize > scratchSize) {
      fw::PoolFree(scratch);
      scratch = static_cast<UINT8*>(fw::PoolAlloc(recordSize));
      scratchSize = scratch ? recordSize : 0;
      if (!scratch) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
    }
    fw::MemCopy(scratch, c, recordSize);
    auto* r = reinterpret_cast<ControlInfo*>(scratch);
    // Both offsets are read from the source record, because the fields of the copy are about to be
    // overwritten with real pointers or null.
    UINT64 q = RawQuestion(c);
    INT64 condition = RawCondition(c);
    if (j == 0) {
      // The root page's own controls: none is usable by itself; one that
      // points at a bound top page's REF opcode becomes its link.
      r->Flags &= ~kControlUsable;
      r->Question = nullptr;
      r->Condition = nullptr;
      r->HiiHandle = nullptr;
      // Each bound page is tried in turn. A control of kind kControlNone that matches no REF takes
      // the handle of the bound page tried last, as each round overwrites the one before.
      for (UINT32 i = 0; i < boundCount; ++i) {
        if (q && q == bound[i].offset) {
          // The built-in item is the last one, and its block holds the REF bytes that step 5 wrote
          // at this offset.
          r->Question = s.items[s.itemCount - 1].Package + q;
          r->HiiHandle = bound[i].handle;
        } else if (KindOf(*r) == kControlNone) {
          r->HiiHandle = bound[i].handle;
        }
      }
    } else if (handle) {
      r->HiiHandle = handle;
      // From here on the record points into the item's package, so the package must not be freed
      // or moved while the control tables are in use.
      r->Question = q ? item->Package + q : nullptr;
      // The same rule PackageMatchesBuiltin checked: relative to the question if there is one,
      // otherwise counted from the start of the package. That check is what makes these additions
      // land on opcodes, so a page may be bound only after it has passed.
      r->Condition = !condition ? nullptr : q ? r->Question + condition : item->Package + condition;
      if (r->Question) {
        if (r->Flags & kControlRefreshId) {
          // The opcodes in the question's scope are searched for the refresh event group, whose
          // GUID follows the 2-byte header. It is left in gRefreshEventGroup before
          // CreateRefreshEvent runs, and if there are several the last one counts.
          IfrScopeWalk walk(r->Question, item->Package + item->Size);
          IfrOp op;
          while (walk.Next(&op))
            if (op.opcode == EFI_IFR_REFRESH_ID_OP) IfrGuid(op.at, 2, &gRefreshEventGroup);
          CreateRefreshEvent(r);
        }
        if (r->Question[0] == EFI_IFR_CHECKBOX_OP) r->Kind = GetCheckboxKind(r);
      }
      // The first bound page that uses a variable gives it its handle, and later pages leave it
      // alone. FindVariableForVarStore relies on this handle to tell variables with equal store
      // ids apart.
      if (VariableInfo* v = BuildVariableAt(r->VariableIndex)) {
        if (!v->HiiHandle) v->HiiHandle = handle;
      }
    } else {
      // An absent page: its offsets lead nowhere.
      r->HiiHandle = nullptr;
      r->Question = nullptr;
      r->Condition = nullptr;
    }
    UINT32 offset = 0;
    status = AppendControlInfo(r, recordSize, &offset);
    // The record's place in the working control table differs from its place in the built-in one,
    // so the page copy has to be given the new offset.
    out[k] = offset;
  }
  fw::PoolFree(scratch);
  if (!EFI_ERROR(status)) {
    // The root page is kept in a buffer of its own, because root links are appended behind its
    // entries while the later pages are copied. It therefore has to be the first page handled.
    if (j == 0)
      status = AppendPageEntry(&s.rootPage, copy, size);
    else
      status = AppendPageInfo(copy, size);
  }
  if (!EFI_ERROR(status) && j > 0) {
    // Looks in the working list of form sets, which step 6 of the build must have filled by now.
    const FormSetInfo* fs = BuildFormSetAt(copy->FormSetIndex);
    for (const RootLink& link : kRootLinkTable) {
      if (!link.formSet) break;
      // The form id alone is not enough, since other form sets may use the same number, so the
      // form set GUID has to agree too. At most one link is made per page.
      if (link.formId == copy->FormId && (!link.handle || link.handle == copy->HiiHandle) && fs &&
          GuidEqual(fs->Guid, *link.formSet)) {
        status = AppendBuiltinRootLink(*copy, static_cast<UINT16>(j));
        break;
      }
    }
  }
  fw::PoolFree(copy);
  return status;
}

// The pages and controls a form set's item has in the merged tables.
void CountItemPages(const FormSetItem& item, UINT32* pages, UINT32* controls) {
  *pages = *controls = 0;
  // Reads the merged page list, so the counts mean something only after MergePageList. The loop
  // starts at 1 to keep the root page out of a form set's count.
  const UINT8* list = EngineTables().pageList;
  if (!list || !item.Handle) return;
  UINT32 count = ReadU32(list);
  for (UINT32 i = 1; i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || page->HiiHandle != item.Handle) continue;
    ++*pages;
    *controls += page->ControlCount;
  }
}

}  // namespace

// Returns a pool copy of the handle's first forms package, which the caller frees. Null with
// refusal still EFI_SUCCESS means no form set was obtained, while an error there means the data
// was malformed. On entry size is the first buffer size to try, with 0 asking the database for the
// size at once; on success it is the package length.
UINT8* ExportFormPackage(EFI_HII_HANDLE handle, EFI_STATUS* refusal, UINT64* size) {
  EFI_STATUS ignored;
  if (!refusal) refusal = &ignored;
  *refusal = EFI_SUCCESS;
  UINT64 local = 10;
  if (!size) size = &local;
  EFI_HII_DATABASE_PROTOCOL* db = Database();
  if (!db) return nullptr;
  UINTN bufferSize = static_cast<UINTN>(*size);
  UINT8* list = bufferSize ? static_cast<UINT8*>(fw::PoolAlloc(bufferSize)) : nullptr;
  EFI_STATUS status =
      db->ExportPackageLists(db, handle, &bufferSize, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list));
  // The database has written the needed size into bufferSize, so the second attempt uses exactly
  // that.
  if (status == EFI_BUFFER_TOO_SMALL) {
    fw::PoolFree(list);
    list = static_cast<UINT8*>(fw::PoolAlloc(bufferSize));
    if (!list) return nullptr;
    status = db->ExportPackageLists(db, handle, &bufferSize, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list));
  }
  *size = 0;
  if (EFI_ERROR(status) || !list || bufferSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    fw::PoolFree(list);
    return nullptr;
  }
  // The package walk stays inside the list, and inside what was exported.
  UINT32 listLength = fw::Min<UINT32>(ReadU32(list + 16), static_cast<UINT32>(fw::Min<UINTN>(bufferSize, 0xFFFFFFFF)));
  UINT8* copy = nullptr;
  UINT32 copySize = 0;
  // Each package starts with 4 bytes holding a 24-bit length and an 8-bit type, and the length
  // includes those 4 bytes.
  for (UINT32 at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at < listLength;) {
    if (listLength - at < 4) {
      *refusal = EFI_COMPROMISED_DATA;
      break;
    }
    UINT32 header = ReadU32(list + at);
    UINT32 length = header & 0xFFFFFF;
    UINT8 type = static_cast<UINT8>(header >> 24);
    // A length of 0 would keep the loop on the same package for good, and one beyond the rest of
    // the list would copy foreign memory. Comparing with the remainder avoids an addition that
    // could overflow.
    if (length < 4 || length > listLength - at) {
      *refusal = EFI_COMPROMISED_DATA;
      break;
    }
    if (type == EFI_HII_PACKAGE_END) break;
    // The walk ends at the first forms package, even if the copy could not be allocated.
    if (type == EFI_HII_PACKAGE_FORMS) {
      copy = static_cast<UINT8*>(fw::PoolAlloc(length));
      if (copy) {
        fw::MemCopy(copy, list + at, length);
        copySize = length;
      }
      break;
    }
    at += length;
  }
  fw::PoolFree(list);
  if (!copy) return nullptr;
  // At least one byte must follow the header before the first opcode can be looked at, and that
  // opcode has to open a form set.
  if (copySize < 5 || copy[4] != EFI_IFR_FORM_SET_OP) {
    fw::PoolFree(copy);
    return nullptr;
  }
  // The opcode walks over published packages in this file start from copies that have passed this
  // check. Its status goes to the caller as the reason for the refusal.
  EFI_STATUS valid = ValidateFormPackage(copy, copySize);
  if (EFI_ERROR(valid)) {
    *refusal = valid;
    fw::PoolFree(copy);
    return nullptr;
  }
  *size = copySize;
  return copy;
}

// Reads class and subclass from the form set's GUID extension opcodes. Both are 0 when the package
// has none, and FindFormSetItemForForm compares them with the built-in values.
EFI_STATUS GetFormSetClass(FormSetItem* item) {
  if (!item) return EFI_SUCCESS;
  item->Class = item->SubClass = 0;
  if (!item->Package || item->Size < 5) return EFI_SUCCESS;
  IfrScopeWalk walk(item->Package + 4, item->Package + item->Size);
  IfrOp op;
  while (walk.Next(&op)) {
    if (op.opcode != EFI_IFR_GUID_OP) continue;
    // The extension code follows the 2-byte header and the 16-byte GUID, at offset 18, and the
    // 16-bit value comes right after it.
    UINT8 extended = IfrU8(op.at, 18);
    if (extended == EFI_IFR_EXTEND_OP_CLASS) item->Class = IfrU16(op.at, 19);
    if (extended == EFI_IFR_EXTEND_OP_SUBCLASS) {
      item->SubClass = IfrU16(op.at, 19);
      // The walk stops at the subclass, so a class opcode is picked up only if it comes before it.
      break;
    }
  }
  return EFI_SUCCESS;
}

namespace {

// Sorts ids in place, ascending (a heap sort: no recursion, no extra pool).
void SortIds(UINT16* ids, UINT32 count) {
  // Restores the heap order below root, where the larger ids are on top and the children of n are
  // at 2n + 1 and 2n + 2.
  auto sift = [ids](UINT32 root, UINT32 end) {
    while (2 * root + 1 < end) {
      UINT32 child = 2 * root + 1;
      if (child + 1 < end && ids[child] < ids[child + 1]) ++child;
      if (ids[root] >= ids[child]) return;
      UINT16 t = ids[root];
      ids[root] = ids[child];
      ids[child] = t;
      root = child;
    }
  };
  // Starts at the last id that has a child. Testing before the decrement lets the unsigned index
  // reach 0 without wrapping, and a count of 0 skips both loops.
  for (UINT32 i = count / 2; i-- > 0;) sift(i, count);
  // Moves the largest id behind the shrinking heap: 3, 1, 2 becomes 2, 1, 3 and then 1, 2, 3.
  for (UINT32 end = count; end > 1; --end) {
    UINT16 t = ids[0];
    ids[0] = ids[end - 1];
    ids[end - 1] = t;
    sift(0, end - 1);
  }
}

}  // namespace

// Builds the sorted list of form ids that FindFormSetItemForForm searches. An older list is freed
// first. A package without forms succeeds with a null list, and a failed allocation is the one
// error reported.
EFI_STATUS IndexFormIds(FormSetItem* item) {
  fw::PoolFreeAndNull(item->FormIds);
  item->FormIdCount = 0;
  if (!item->Package || item->Size < 5) return EFI_SUCCESS;
  // Two walks: the count, then the ids. Forms hold no forms: their
  // scopes are stepped over.
  for (int pass = 0; pass < 2; ++pass) {
    UINT32 count = 0;
    IfrScopeWalk walk(item->Package + 4, item->Package + item->Size);
    IfrOp op;
    while (walk.Next(&op)) {
      if (op.opcode != EFI_IFR_FORM_OP && op.opcode != EFI_IFR_FORM_MAP_OP) continue;
      // The form id sits at offset 2 in both opcodes. The bound keeps the second walk inside the
      // array that the first one sized.
      if (pass == 1 && count < item->FormIdCount) item->FormIds[count] = IfrU16(op.at, 2);
      ++count;
      walk.Cursor().SkipScope(op);
    }
    if (pass == 0) {
      if (!count) return EFI_SUCCESS;
      item->FormIds = static_cast<UINT16*>(fw::PoolAlloc(count * sizeof(UINT16)));
      if (!item->FormIds) return EFI_OUT_OF_RESOURCES;
      item->FormIdCount = count;
    }
  }
  // The binary search depends on ascending order. Duplicate ids are kept and do it no harm.
  SortIds(item->FormIds, item->FormIdCount);
  return EFI_SUCCESS;
}

// Returns a pool array that the caller frees, or null with a count of 0 if there is no database,
// nothing is listed or an allocation fails.
EFI_HII_HANDLE* ListHiiHandles(UINTN* count) {
  *count = 0;
  EFI_HII_DATABASE_PROTOCOL* db = Database();
  if (!db) return nullptr;
  UINTN size = 0;
  // Asking with a size of 0 makes the database report how many bytes the handles need. An answer
  // other than EFI_BUFFER_TOO_SMALL means there is nothing to fetch.
  EFI_STATUS status = db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || !size) return nullptr;
  auto* handles = static_cast<EFI_HII_HANDLE*>(fw::PoolAlloc(size));
  if (!handles) return nullptr;
  if (EFI_ERROR(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, handles))) {
    fw::PoolFree(handles);
    return nullptr;
  }
  *count = size / sizeof(EFI_HII_HANDLE);
  return handles;
}

// Keeps the handles whose form package can be exported, in their listed order. The packages are
// exported just to test them and freed again; BuildSetupTables exports them a second time to keep
// them.
EFI_STATUS CollectFormHandles() {
  if (EFI_ERROR(LocateHiiProtocols()) && !Database()) return EFI_OUT_OF_RESOURCES;
  SetupTableState& s = TableState();
  UINTN count = 0;
  EFI_HII_HANDLE* listed = nullptr;
  EFI_HII_HANDLE* handles = nullptr;
  // While SendForm runs with a handle list, the tables are built from that list alone. The array
  // is borrowed, and listed stays null so that the frees below do not touch it.
  if (gSendFormActive && gSendFormHandles) {
    handles = gSendFormHandles;
    count = gSendFormHandleCount;
  } else {
    listed = ListHiiHandles(&count);
    handles = listed;
    if (!listed) return EFI_OUT_OF_RESOURCES;
  }
  fw::PoolFree(s.handles);
  // The zeroed extra slot leaves a null handle at the position of the built-in item.
  s.handles = static_cast<EFI_HII_HANDLE*>(fw::PoolAllocZero((count + 1) * sizeof(EFI_HII_HANDLE)));
  if (!s.handles) {
    fw::PoolFree(listed);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 kept = 0;
  for (UINTN i = 0; i < count; ++i) {
    EFI_STATUS refusal = EFI_SUCCESS;
    UINT64 size = 0;
    UINT8* package = ExportFormPackage(handles[i], &refusal, &size);
    if (package) {
      s.handles[kept++] = handles[i];
      fw::PoolFree(package);
    } else if (EFI_ERROR(refusal)) {
      // Handles that merely have no form set are passed over silently; a line is reported for
      // those whose data was refused.
      CHAR8 line[120];
      EngineAsciiSPrint(line, sizeof line, "fwsetup: forms: the form set of handle %lx refused: %r",
                        reinterpret_cast<UINT64>(handles[i]), refusal);
      EngineReportDebugText(line);
    }
  }
  // One more than the handles kept, for the built-in item at the end, so the count is 1 even when
  // nothing usable is published.
  s.itemCount = kept + 1;
  fw::PoolFree(listed);
  return EFI_SUCCESS;
}

// Finds the published item that has this form. A miss gives the index of the built-in item, or 0
// if there are no items, so callers test index + 1 < itemCount before using the result.
UINT32 FindFormSetItemForForm(const FormSetInfo& formSet, UINT16 formId) {
  const SetupTableState& s = TableState();
  if (!s.itemCount) return 0;
  UINT32 last = s.itemCount - 1;
  for (UINT32 i = 0; i < last; ++i) {
    const FormSetItem& item = s.items[i];
    // GUID, class and subclass all have to agree. Several items may pass, which is why an item
    // without the form leads on to the next one instead of ending the search.
    EFI_GUID guid;
    if (!item.Package || item.Size <= 4 || !ItemFormSetGuid(item, &guid) || !GuidEqual(guid, formSet.Guid) ||
        item.Class != formSet.Class || item.SubClass != formSet.SubClass)
      continue;
    if (item.FormIds) {
      // Finds the first id that is not below formId. For ids 1, 4, 9 and form 4 the range goes
      // from 0..3 to 0..1 to 1..1, and entry 1 is the match.
      UINT32 low = 0, high = item.FormIdCount;
      while (low < high) {
        UINT32 mid = low + (high - low) / 2;
        if (item.FormIds[mid] < formId)
          low = mid + 1;
        else
          high = mid;
      }
      if (low < item.FormIdCount && item.FormIds[low] == formId) return i;
      continue;
    }
    // Without an id list the package is walked for the form directly.
    IfrScopeWalk walk(item.Package + 4, item.Package + item.Size);
    IfrOp op;
    while (walk.Next(&op)) {
      if (op.opcode != EFI_IFR_FORM_OP && op.opcode != EFI_IFR_FORM_MAP_OP) continue;
      if (IfrU16(op.at, 2) == formId) return i;
      walk.Cursor().SkipScope(op);  // no forms inside a form
    }
  }
  return last;
}

// Runs the whole build, and the steps depend on their order. An early return leaves the partly
// filled state in place, and the test at the top has it freed on the next call.
EFI_STATUS BuildSetupTables() {
  SetupTableState& s = TableState();
  // 1. Earlier tables go first.
  if (SetupTablesBuilt() || s.items || s.controlData.data) FreeSetupTables();
  Builtin b;
  if (!GetBuiltin(&b)) return EFI_NOT_READY;
  // 2. The package notifications.
  EFI_STATUS status = RegisterNotifications();
  if (EFI_ERROR(status)) return status;
  // 3. The published form sets.
  status = CollectFormHandles();
  if (EFI_ERROR(status)) return status;
  // Zeroed, so an item that gets no package has null pointers, which the later steps take as a
  // sign to skip it.
  s.items = static_cast<FormSetItem*>(fw::PoolAllocZero(s.itemCount * sizeof(FormSetItem)));
  if (!s.items) return EFI_OUT_OF_RESOURCES;
  for (UINT32 i = 0; i + 1 < s.itemCount; ++i) {
    FormSetItem& item = s.items[i];
    // Stays in place if nothing binds or parses the item, and ReportFormSets then lists it as not
    // parsed.
    item.Status = EFI_NOT_STARTED;
    UINT64 size = 0;
    item.Package = ExportFormPackage(s.handles[i], nullptr, &size);
    item.Size = size;
    item.Handle = item.Package ? s.handles[i] : nullptr;
    if (item.Package) {
      GetFormSetClass(&item);
      // A form set that has no id list for lack of memory ends the build.
      if (IndexFormIds(&item) == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    }
  }
  // 4. The root links' opcodes and the built-in item's block.
  UINT32 pageCount = BuiltinPageCount(b);
  s.builtinRefOpcodes = static_cast<UINT8*>(fw::PoolAllocZero(kRootLinkOpcodes * kRefLength));
  FormSetItem& builtinItem = s.items[s.itemCount - 1];
  // Room for one REF per built-in page behind the header: 4 pages need 27 + 4 * 15 = 87 bytes.
  builtinItem.Size = kBuiltinBlockHeader + kRefLength * pageCount;
  builtinItem.Package = static_cast<UINT8*>(fw::PoolAllocZero(static_cast<size_t>(builtinItem.Size)));
  if (!s.builtinRefOpcodes || !builtinItem.Package) return EFI_OUT_OF_RESOURCES;
  // Puts the engine's form set GUID at offset 6, where a form set opcode would hold it in a real
  // package.
  fw::MemCopy(builtinItem.Package + 6, b.base + offsetof(SetupDataHeader, EngineFormSetGuid), sizeof(EFI_GUID));
  builtinItem.Status = EFI_SUCCESS;

  // 5. Built-in top pages bound to published form sets get a REF in the
  // built-in item's block.
  BoundRef bound[kRootLinkOpcodes * 4];
  UINT32 boundCount = 0;
  UINT32 nextRef = kBuiltinBlockHeader;
  s.rootLinkCount = 0;
  for (UINT32 j = 1; j < pageCount; ++j) {
    const PageInfo* page = BuiltinPage(b, j);
    // A page with parent 0 is a top page. Pages further down are reached through their parents and
    // need no REF here.
    if (page->ParentPageIndex) continue;
    // Counted before it is known whether the page can be bound, so absent top pages count as root
    // links too.
    ++s.rootLinkCount;
    const FormSetInfo* fs = BuiltinFormSet(b, page->FormSetIndex);
    if (!fs) continue;
    UINT32 index = FindFormSetItemForForm(*fs, page->FormId);
    // Skips pages whose form is not published. The second test keeps the REF inside the block.
    if (index + 1 >= s.itemCount || nextRef + kRefLength > builtinItem.Size) continue;
    const FormSetItem& item = s.items[index];
    UINT8* ref = builtinItem.Package + nextRef;
    ref[0] = EFI_IFR_REF_OP;
    ref[1] = kRefLength;
    fw::StoreUnaligned<UINT16>(ref + 2, IfrU16(item.Package + 4, 18));  // FormSetTitle
    fw::StoreUnaligned<UINT16>(ref + 4, IfrU16(item.Package + 4, 20));  // FormSetHelp
    if (boundCount < fw::CountOf(bound)) bound[boundCount++] = BoundRef{nextRef, item.Handle};
    nextRef += kRefLength;
  }
  // The block is not a published package and has no handle of its own, so it takes that of the
  // first published item.
  builtinItem.Handle = s.itemCount > 1 ? s.items[0].Handle : nullptr;

  // 6. The built-in variables and form sets.
  UINT32 variableCount = ReadU32(b.variables);
  // The built-in variables have to go in completely and in their own order, because copied
  // controls keep their compiled-in VariableIndex. The same holds for the form sets below and the
  // FormSetIndex of the pages.
  for (UINT32 i = 0; i < variableCount; ++i) {
    const auto* v = reinterpret_cast<const VariableInfo*>(b.variables + ReadU32(b.variables + 4 + 4 * i));
    if (EFI_ERROR(AppendVariableInfo(*v))) return EFI_OUT_OF_RESOURCES;
  }
  s.builtinVariableCount = variableCount;
  for (UINT32 i = 0; i < ReadU32(b.formSets); ++i)
    if (EFI_ERROR(AppendFormSetInfo(*BuiltinFormSet(b, i)))) return EFI_OUT_OF_RESOURCES;

  // 7. The built-in pages' form-set GUIDs.
  s.builtinFormSetGuids = static_cast<EFI_GUID*>(fw::PoolAllocZero((pageCount ? pageCount : 1) * sizeof(EFI_GUID)));
  if (!s.builtinFormSetGuids) return EFI_OUT_OF_RESOURCES;
  // At most one GUID is stored per page, so the count cannot pass this capacity. Pages of the same
  // form set repeat its GUID.
  s.builtinFormSetGuidCapacity = pageCount;
  for (UINT32 j = 0; j < pageCount; ++j)
    if (const FormSetInfo* fs = BuiltinFormSet(b, BuiltinPage(b, j)->FormSetIndex))
      s.builtinFormSetGuids[s.builtinFormSetGuidCount++] = fs->Guid;

  // 8. The built-in pages, bound or absent.
  // Per item: 0 not yet checked, 1 bindable, 2 parsed instead.
  auto* binding = static_cast<UINT8*>(fw::PoolAllocZero(s.itemCount));
  if (!binding) return EFI_OUT_OF_RESOURCES;
  s.dynamicPageTotal = 0;
  for (UINT32 j = 0; j < pageCount && !EFI_ERROR(status); ++j) {
    const PageInfo* page = BuiltinPage(b, j);
    // The index of the built-in item stands for not published. The root page keeps it, and so does
    // a page whose form set is unknown; both are copied without an item.
    UINT32 index = s.itemCount - 1;
    if (j > 0)
      if (const FormSetInfo* fs = BuiltinFormSet(b, page->FormSetIndex))
        index = FindFormSetItemForForm(*fs, page->FormId);
    FormSetItem* item = nullptr;
    if (index + 1 < s.itemCount) {
      item = &s.items[index];
      // Decided once, at the first page that leads to the item, and then used for its other pages.
      // This saves repeating the CRC and the opcode walk.
      if (!binding[index]) binding[index] = PackageMatchesBuiltin(b, *item, page->FormSetIndex) ? 1 : 2;
      if (binding[index] == 2) {
        // Not the package the built-in pages were made from: parsed instead.
        if (!item->Parsed) {
          EFI_STATUS parsed = ParseFormPackage(item);
          // Running out of memory stops the build. After another parse failure it goes on with the
          // next page, and this form set is not counted as dynamic.
          if (parsed == EFI_OUT_OF_RESOURCES) status = parsed;
          if (parsed == EFI_SUCCESS) ++s.dynamicPageTotal;
        }
        // The built-in page is not copied, since its offsets do not fit this package.
        continue;
      }
      // Marks the item as taken, which keeps step 9 from parsing the same package a second time.
      item->Parsed = 1;
      item->Bound = 1;
      item->Status = EFI_SUCCESS;
    }
    status = CopyBuiltinPage(b, j, item, bound, boundCount);
  }
  fw::PoolFree(binding);
  if (EFI_ERROR(status)) return status;

  // 9. Every other form set is parsed as dynamic pages.
  for (UINT32 i = 0; i + 1 < s.itemCount; ++i) {
    FormSetItem& item = s.items[i];
    if (!item.Package || item.Parsed) continue;
    EFI_STATUS parsed = ParseFormPackage(&item);
    if (parsed == EFI_OUT_OF_RESOURCES) return parsed;
    if (parsed == EFI_SUCCESS) ++s.dynamicPageTotal;
  }
  // The variable is volatile and visible to boot services only. Its result is not checked, so a
  // failed write does not fail the build.
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"),
                                      fw::GuidPtr(kDynamicPageCountVariableGuid), EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                      sizeof s.dynamicPageTotal, &s.dynamicPageTotal);
  // Comes after the write so that the cached copy follows the new count.
  RefreshVariableCacheEntry(kVarDynamicPageCount);

  // 10. One block per list.
  status = MergeFormSetList();
  // Each merge runs only if the one before it worked, and the report comes last because it reads
  // the merged lists.
  if (!EFI_ERROR(status)) status = MergeVariableList();
  if (!EFI_ERROR(status)) status = MergePageList();
  if (!EFI_ERROR(status)) ReportFormSets();
  return status;
}

// Works out the page and question a REF leads to. The opcode length tells the forms apart: 13
// takes its target from a value, 15 names just a form, 17 adds a question, 33 a form set GUID and
// 35 a device path.
EFI_STATUS ResolveRefTarget(PageInfo* page, ControlInfo* control) {
  if (!page || !control || !control->Question || !control->HiiHandle || control->Question[0] != EFI_IFR_REF_OP)
    return EFI_INVALID_PARAMETER;
  const UINT8* q = control->Question;
  UINT8 length = IfrLength(q);
  if (length == 13) {
    // REF5: the target is the question's value.
    EFI_HII_REF ref{};
    if (!CurrentRefValue(control, &ref)) return EFI_SUCCESS;
    UINT16 target = 0;
    bool found = false;
    // A device path string takes precedence over the form set GUID. The string is a pool copy and
    // is freed here.
    if (ref.DevicePath) {
      CHAR16* text = GetPackageString(control->HiiHandle, ref.DevicePath);
      if (text && text[0]) found = FindPageByDevicePathText(text, &target);
      fw::PoolFree(text);
    } else if (!IsZeroGuid(ref.FormSetGuid)) {
      found = !EFI_ERROR(FindPageByFormSetAndForm(ref.FormSetGuid, ref.FormId, &target));
    }
    // The page alone is not enough: the question has to be on it, or the reference counts as not
    // found.
    if (found && PageHasQuestion(target, ref.QuestionId)) {
      control->DestinationPage = target;
      control->TargetQuestionId = ref.QuestionId;
    } else {
      // Nothing findable: the REF stays on its own page, with no question
      // to go to.
      control->DestinationPage = control->PageIndex;
      control->TargetQuestionId = 0;
    }
    return EFI_SUCCESS;
  }
  // A plain REF names no question, form set or path, so the destination already in the record
  // stands.
  if (length < 17) return EFI_SUCCESS;
  // The fields follow one another: form id at 13, question id at 15, GUID at 17 and device path
  // string at 33. Each may be read only if the length covers it.
  control->TargetQuestionId = IfrU16(q, 15);
  UINT16 formId = IfrU16(q, 13);
  bool guidMatched = false;
  if (length >= 33) {
    EFI_GUID guid;
    IfrGuid(q, 17, &guid);
    UINT16 target = 0;
    if (!IsZeroGuid(guid) && !EFI_ERROR(FindPageByFormSetAndForm(guid, formId, &target))) {
      control->DestinationPage = target;
      // The target page gets the page of this REF as its parent, unless that would close a loop.
      SetParentUnlessCycle(target, control->PageIndex);
      guidMatched = true;
    }
  }
  if (length >= 35) {
    UINT16 pathId = IfrU16(q, 33);
    // No device path (string 0): the form set's result stands.
    if (pathId) {
      CHAR16* text = GetPackageString(control->HiiHandle, pathId);
      UINT16 target = 0;
      // A device path replaces what the GUID found. If no page shows that path, the REF leads to
      // its own page.
      control->DestinationPage = text && FindPageByDevicePathText(text, &target) ? target : control->PageIndex;
      fw::PoolFree(text);
    }
    return EFI_SUCCESS;
  }
  // Reached by REFs with a GUID but no device path. If the GUID is zero or matches nothing, the
  // form is looked for in the page's own form set, and if that fails too the destination stays as
  // it was.
  if (length >= 33 && !guidMatched) {
    const FormSetInfo* own = FormSetAt(page->FormSetIndex);
    UINT16 target = 0;
    if (own && !EFI_ERROR(FindPageByFormSetAndForm(own->Guid, formId, &target))) control->DestinationPage = target;
  }
  return EFI_SUCCESS;
}

// Returns the first page in list order that has a handle, the form id and the form set GUID. A
// miss gives the same EFI_INVALID_PARAMETER as missing tables and leaves pageIndex untouched, so
// callers have to test the status.
EFI_STATUS FindPageByFormSetAndForm(const EFI_GUID& formSet, UINT16 formId, UINT16* pageIndex) {
  const SetupTables& t = EngineTables();
  if (!t.pageList || !t.pageBase || !t.formSetList) return EFI_INVALID_PARAMETER;
  UINT32 count = ReadU32(t.pageList);
  for (UINT32 i = 0; i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || !page->HiiHandle || page->FormId != formId) continue;
    const FormSetInfo* fs = FormSetAt(page->FormSetIndex);
    if (fs && GuidEqual(fs->Guid, formSet)) {
      *pageIndex = static_cast<UINT16>(i);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// Goes from the package list to the driver handle that registered it, and from there to the device
// path installed on that handle. The path belongs to that driver and must not be freed; it is null
// after a failure.
EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE handle, EFI_DEVICE_PATH_PROTOCOL** path) {
  if (!path) return EFI_INVALID_PARAMETER;
  *path = nullptr;
  EFI_HII_DATABASE_PROTOCOL* db = Database();
  if (!db || !fw::gBootServices) return EFI_NOT_FOUND;
  EFI_HANDLE driver = nullptr;
  EFI_STATUS status = db->GetPackageListHandle(db, handle, &driver);
  if (EFI_ERROR(status)) return status;
  VOID* p = nullptr;
  status = fw::gBootServices->HandleProtocol(driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), &p);
  if (EFI_ERROR(status)) return status;
  if (!p) return EFI_NOT_FOUND;
  *path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(p);
  return EFI_SUCCESS;
}

// Gives a pool string that the caller frees.
EFI_STATUS GetDevicePathText(const EFI_DEVICE_PATH_PROTOCOL* path, CHAR16** text) {
  if (!path || !text) return EFI_INVALID_PARAMETER;
  *text = nullptr;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* toText = nullptr;
  EFI_STATUS status = LocateProtocolAs(kEfiDevicePathToTextProtocolGuid, &toText);
  if (EFI_ERROR(status)) return status;
  if (!toText->ConvertDevicePathToText) return EFI_UNSUPPORTED;
  *text = toText->ConvertDevicePathToText(path, FALSE, FALSE);
  // The protocol returns no status, so a null text is reported as a lack of memory.
  return *text ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Store ids are unique only within one form set, so the handle has to match as well.
EFI_STATUS FindVariableForVarStore(UINT16 varStoreId, const ControlInfo* control, UINT32* index) {
  if (!control || !index) return EFI_INVALID_PARAMETER;
  UINT32 count = VariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    const VariableInfo* v = VariableAt(i);
    if (v && v->HiiHandle == control->HiiHandle && v->VarStoreId == varStoreId) {
      *index = i;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Creates a cache and writes the default of each control into it, page by page, so where two
// controls share bytes the later one stands. The selector picks standard or manufacturing values.
// The tables must be merged first, because the pages and controls are read from them.
EFI_STATUS BuildControlDefaults(VariableCacheTable* cache, UINT32 selector) {
  if (!cache || !SetupTablesMerged()) return EFI_NOT_READY;
  EFI_STATUS status = CreateVariableCache(cache);
  if (EFI_ERROR(status)) return status;
  UINT32 pages = ReadU32(EngineTables().pageList);
  UINT8 value[512];
  for (UINT32 i = 0; i < pages; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || !page->HiiHandle) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const ControlInfo* c = ControlAt(offsets[k]);
      // Controls of pages without a handle were passed over above; here those with no default or
      // no opcode to take a width from drop out.
      if (!c || !c->DefaultSize || !c->Question) continue;
      const VariableInfo* v = VariableAt(c->VariableIndex);
      // Questions in NVRAM storage get no default from this function.
      if (!v || UsesNvramStorage(c->VariableIndex, *v)) continue;
      UINTN offset = GetQuestionVarOffset(c);
      // An ordered list stores a whole array, so its width is that of the full list and not of one
      // entry.
      UINTN width = c->Question[0] == EFI_IFR_ORDERED_LIST_OP ? GetOrderedListStorageWidth(c)
                                                              : GetQuestionStorageWidth(c->Question);
      if (!width) continue;
      // A 4-byte question at offset 6 of an 8-byte variable would end at byte 10, so it is left
      // out and reported. The second test protects the 512-byte buffer.
      if (offset + width > v->Size || width > sizeof value) {
        CHAR8 line[120];
        EngineAsciiSPrint(line, sizeof line,
                          "fwsetup: forms: default of question %d left out: %d bytes at %d of a %d-byte variable",
                          c->QuestionId, width, offset, v->Size);
        EngineReportDebugText(line);
        continue;
      }
      // A default shorter than the storage is filled up with zeros: one byte 05 for a 4-byte
      // question is written as 05 00 00 00. A longer one is cut to the width.
      fw::MemZero(value, width);
      const UINT8* slot = (selector & kDefaultsSelectorManufacturing) ? MfgDefault(c) : StdDefault(c);
      fw::MemCopy(value, slot, fw::Min<UINTN>(width, c->DefaultSize));
      AccessVariableCache(kCacheWrite, cache, c->VariableIndex, offset, width, value);
    }
  }
  return EFI_SUCCESS;
}

// Writes one debug line per published form set and a summary at the end.
void ReportFormSets() {
  const SetupTableState& s = TableState();
  CHAR8 line[200];
  for (UINT32 i = 0; i + 1 < s.itemCount; ++i) {
    const FormSetItem& item = s.items[i];
    // Stays all zero in the report for an item that has no package.
    EFI_GUID guid{};
    ItemFormSetGuid(item, &guid);
    UINT32 pages = 0, controls = 0;
    CountItemPages(item, &pages, &controls);
    // Bound is tested first, because a bound item also has the status EFI_SUCCESS and would
    // otherwise be shown as parsed.
    const CHAR8* how = item.Bound                       ? "bound to the built-in pages"
                       : item.Status == EFI_SUCCESS     ? "parsed"
                       : item.Status == EFI_ABORTED     ? "not taken"
                       : item.Status == EFI_NOT_STARTED ? "not parsed"
                                                        : "refused";
    // A refused form set is reported with its status in place of page and control counts.
    if (EFI_ERROR(item.Status) && item.Status != EFI_ABORTED && item.Status != EFI_NOT_STARTED)
      EngineAsciiSPrint(line, sizeof line, "fwsetup: forms: form set %g class %d subclass %d: %a (%r)", &guid,
                        item.Class, item.SubClass, how, item.Status);
    else
      EngineAsciiSPrint(line, sizeof line,
                        "fwsetup: forms: form set %g class %d subclass %d: %a, %d pages, %d controls", &guid,
                        item.Class, item.SubClass, how, pages, controls);
    EngineReportDebugText(line);
  }
  PageInfo* root = nullptr;
  // The root page's control count includes the separators, so it can be larger than the number of
  // root links.
  UINT32 rootControls = !EFI_ERROR(GetPageInfo(0, &root)) ? root->ControlCount : 0;
  EngineAsciiSPrint(line, sizeof line,
                    "fwsetup: forms: %d pages, %d variables, %d root links (%d root entries), %d dynamic form sets",
                    ReadU32(EngineTables().pageList), VariableCount(), s.rootLinkCount, rootControls,
                    s.dynamicPageTotal);
  EngineReportDebugText(line);
}

}  // namespace engine
