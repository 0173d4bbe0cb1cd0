/*
 * Turns a form set's IFR opcodes into the page, control and variable records of the setup tables.
 * ParseFormPackage validates the package, journals the tables and walks the opcodes; BeginFormSet
 * assigns page numbers ahead of time, and ParseForm then builds the pages in that same order, with
 * ParseFormControls and BuildRecord producing the controls. Varstore opcodes must bind their ids
 * to variable entries before the questions that name them are reached. The first error is kept in
 * the Parse state, stops the walks and leads to a rollback. While a parse runs, gParse lets
 * FindPageForForm and ParseBoundOf answer from its state.
 */
#include "engine/forms/ifr_parser.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

// Parent given to the top page of a dynamic form set outside SendForm. ParseForm reads it while it
// builds the page, so it has to be set before the parse starts.
UINT16 gDynamicParentPage;
// While set, top pages are not marked kPageDynamicTop and a driver-health form set no longer makes
// the parse return EFI_ABORTED.
BOOLEAN gSendFormActive;
// Null when no particular form set is asked for; kPageNoTab then stays on driver-health and
// user-credential top pages instead of on those that differ from this GUID.
const EFI_GUID* gSendFormFormSetGuid;
EFI_HII_HANDLE* gSendFormHandles;
UINTN gSendFormHandleCount;
// Holds the GUID of the last REFRESH_ID opcode walked. It is written during ParseQuestionDetails,
// before BuildRecord calls CreateRefreshEvent for the same question.
EFI_GUID gRefreshEventGroup;

namespace {

// Forms of one form set the tables take: far more than a board's setup
// has; more is taken as damage (the form table's walks are linear in it).
constexpr UINT32 kMaxForms = 4096;
// One less than the 40 elements of a name buffer, which leaves room for the NUL. Longer names are
// cut, so two names that agree in their first 39 characters count as the same.
constexpr UINT32 kNameCharacters = 39;

// Links a varstore id of the form set to its variable entry. It keeps an index, not a pointer, so
// the link still holds after more variables are appended.
struct VarStoreNode {
  UINT16 varStoreId;
  UINT32 index;
  EFI_HII_HANDLE handle;
};

// One record per distinct form id, whether a FORM defines it or just a REF names it.
struct FormPage {
  UINT16 formId;
  // A page number, not a form id; 0 stands for no parent.
  UINT16 parent;
  // Stays 0 for a form that is named by a REF but has no FORM opcode. When an id is defined twice,
  // the later page wins.
  UINT16 page;
  // Set by the first FORM or REF that reaches the record in the third step of BuildFormTable, so a
  // later one knows that the parent has already been chosen.
  bool exists;
};

// The state of one ParseFormPackage call.
struct Parse {
  FormSetItem* item;
  EFI_HII_HANDLE handle;
  const UINT8* package;
  // One past the last usable byte: the smaller of the length in the package header and the item's
  // size.
  const UINT8* end;
  EFI_STATUS status;  // the first refusal
  EFI_STATUS result;  // EFI_ABORTED for a driver-health form set outside SendForm

  // Searched from the front, so the earliest node for an id decides when a varstore id is declared
  // twice.
  VarStoreNode* nodes;
  UINT32 nodeCount, nodeCapacity;

  // The form table, sorted by form id; formAtPage[p - firstPage] is the
  // record of the form that page p shows.
  FormPage* forms;
  // Counts distinct form ids, while pageCount counts FORM and FORM_MAP opcodes. They differ when
  // an id is defined twice or is merely referred to.
  UINT32 formCount;
  UINT32* formAtPage;
  UINT32 pageCount;
  // Number of the form set's first page, taken before a page of it is appended; page p has slot p
  // - firstPage in formAtPage.
  UINT16 firstPage;
  UINT16 firstFormId;

  EFI_GUID formSetGuid;
  UINT16 formSetClass, formSetSubClass;
  UINT16 formSetTitle;
  bool builtinFormSet;  // its GUID is one of the built-in pages'
  // Fallback variable for questions whose varstore id is 0 or unknown. BeginFormSet sets it, so it
  // must run before the first question is parsed.
  UINT32 setupVariable;
  // Condition opcode met outside the forms. In a form's main pass, BuildRecord prefers it to a
  // condition inside the form.
  const UINT8* formSetCondition;

  // Scratch for one record.
  UINT8* scratch;
  // Capacity of scratch in bytes; 0 whenever the pointer is null, which makes the next ScratchFor
  // call allocate.
  UINT32 scratchSize;
};

// The parse in progress (IfrBoundOf looks at it too: the item being
// parsed need not be in the item array yet).
Parse* gParse;

bool Failed(const Parse& p) { return p.status != EFI_SUCCESS; }
// Keeps the first status: once a failure is recorded, later ones that follow from it cannot hide
// the cause that the caller gets and the debug line shows.
void Refuse(Parse& p, EFI_STATUS status) {
  if (p.status == EFI_SUCCESS) p.status = status;
}

// ParseFormControls raises its condition depth for these opcodes and lowers it at their END, so
// both sides have to use this same test or the depth drifts.
bool IsCondition(UINT8 opcode) {
  return opcode == EFI_IFR_SUPPRESS_IF_OP || opcode == EFI_IFR_GRAY_OUT_IF_OP || opcode == EFI_IFR_DISABLE_IF_OP ||
         opcode == EFI_IFR_NO_SUBMIT_IF_OP || opcode == EFI_IFR_INCONSISTENT_IF_OP;
}

// ---------------------------------------------------------------------------
// Rolling back a refused form set

struct Journal {
  UINT32 formSetRecords, formSetOffsets;
  UINT32 rootUsed, rootControls;
  UINT32 pageRecords, pageOffsets;
  UINT32 controlData;
  UINT32 variableRecords, variableOffsets;
  UINT8* variables;  // the variable records as they were (the parse may rebind one)
  UINT32 rootLinkCount;
  UINT32 lastAppendedVariable;
};

// Must run after EnsureRootPage, so that a rollback keeps the root page and merely drops what the
// form set added to it. Returns false when the variable copy cannot be allocated; the caller must
// then stop, as nothing could be undone.
bool TakeJournal(Journal* j) {
  SetupTableState& s = TableState();
  *j = Journal{};
  j->formSetRecords = s.formSetRecords.used;
  j->formSetOffsets = s.formSetOffsets.used;
  j->rootUsed = s.rootPage.used;
  // The control count lives inside the page's own bytes, so restoring the used length alone would
  // leave it too high.
  j->rootControls = s.rootPage.data ? reinterpret_cast<PageInfo*>(s.rootPage.data)->ControlCount : 0;
  j->pageRecords = s.pageRecords.used;
  j->pageOffsets = s.pageOffsets.used;
  j->controlData = s.controlData.used;
  j->variableRecords = s.variableRecords.used;
  j->variableOffsets = s.variableOffsets.used;
  j->rootLinkCount = s.rootLinkCount;
  j->lastAppendedVariable = s.lastAppendedVariable;
  if (s.variableRecords.used) {
    j->variables = static_cast<UINT8*>(fw::PoolAlloc(s.variableRecords.used));
    if (!j->variables) return false;
    fw::MemCopy(j->variables, s.variableRecords.data, s.variableRecords.used);
  }
  return true;
}

// Cuts an offset list back to an earlier length. The list starts with a 4-byte count of the 4-byte
// offsets that follow, and the count has to be rewritten with the length: used = 12 gives (12 - 4)
// / 4 = 2 entries.
void TruncateList(GrowBuffer* list, UINT32 used) {
  if (!list->data) return;
  list->used = used;
  fw::StoreUnaligned<UINT32>(list->data, used >= 4 ? (used - 4) / 4 : 0);
  // A list that did not exist before the parse goes back to having no buffer at all, instead of an
  // empty one that lacks its count.
  if (!used) {
    fw::PoolFree(list->data);
    *list = GrowBuffer{};
  }
}

// Puts the tables back to their journaled state. Record buffers just get their old length, while
// the offset lists go through TruncateList because they carry a count.
void RollBack(const Journal& j) {
  SetupTableState& s = TableState();
  s.formSetRecords.used = j.formSetRecords;
  TruncateList(&s.formSetOffsets, j.formSetOffsets);
  if (s.rootPage.data) {
    s.rootPage.used = j.rootUsed;
    reinterpret_cast<PageInfo*>(s.rootPage.data)->ControlCount = j.rootControls;
  }
  s.pageRecords.used = j.pageRecords;
  TruncateList(&s.pageOffsets, j.pageOffsets);
  s.controlData.used = j.controlData;
  s.variableRecords.used = j.variableRecords;
  TruncateList(&s.variableOffsets, j.variableOffsets);
  // Undoes in-place changes to entries that were there before, such as a handle or size bound by
  // ParseVarStoreOpcode. The data pointer is read from the state here, since the buffer may have
  // moved while it grew.
  if (j.variables) fw::MemCopy(s.variableRecords.data, j.variables, j.variableRecords);
  s.rootLinkCount = j.rootLinkCount;
  s.lastAppendedVariable = j.lastAppendedVariable;
}

// ---------------------------------------------------------------------------
// Varstores

// An IFR name (ASCII, ending at a NUL or at the opcode's end) as UTF-16.
void WidenName(const UINT8* op, UINTN at, CHAR16* name) {
  UINTN length = IfrLength(op);
  UINTN n = 0;
  while (at + n < length && op[at + n] && n < kNameCharacters) {
    name[n] = op[at + n];
    ++n;
  }
  name[n] = 0;
}

bool SameName(const CHAR16* a, const CHAR16* b) {
  UINTN i = 0;
  for (; i < 40 && a[i] && a[i] == b[i]; ++i) {
  }
  // The loop also stops where `a` ends, so the last comparison tells "Set" from "Setup": at index
  // 3 one has NUL and the other 'u'. Reaching index 40 means the whole buffers agree.
  return i == 40 || a[i] == b[i];
}

// Appends a node, growing the array 16, 32, 64 and so on. On failure the old array stays in place
// and is freed at the end of ParseFormPackage.
bool AddNode(Parse& p, UINT16 varStoreId, UINT32 index) {
  if (p.nodeCount == p.nodeCapacity) {
    UINT32 capacity = p.nodeCapacity ? p.nodeCapacity * 2 : 16;
    auto* fresh = static_cast<VarStoreNode*>(fw::PoolAlloc(capacity * sizeof(VarStoreNode)));
    if (!fresh) return false;
    if (p.nodes) fw::MemCopy(fresh, p.nodes, p.nodeCount * sizeof(VarStoreNode));
    fw::PoolFree(p.nodes);
    p.nodes = fresh;
    p.nodeCapacity = capacity;
  }
  p.nodes[p.nodeCount++] = VarStoreNode{varStoreId, index, p.handle};
  return true;
}

// The run-time entry the FORM_SET step made when the form set had no
// "Setup" variable: it waits for a varstore to give it a size.
bool IsSetupPlaceholder(const VariableInfo& v) { return !v.HiiHandle && !v.Size && !v.Flags; }

// Binds a varstore opcode to a variable entry. It first looks for an entry with the same GUID, and
// for the two kinds with a name also the same name, and rebinds it in place; without a match it
// appends a new one. Each successful path adds a node, through which GetQuestionVariableIndex
// later finds the entry.
void ParseVarStoreOpcode(Parse& p, const UINT8* op) {
  VariableInfo fresh{};
  UINT32 kind = 0;
  switch (op[0]) {
    case EFI_IFR_VARSTORE_OP:
      IfrGuid(op, 2, &fresh.Guid);
      fresh.VarStoreId = IfrU16(op, 18);
      fresh.Size = IfrU16(op, 20);
      WidenName(op, 22, fresh.Name);
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      fresh.VarStoreId = IfrU16(op, 2);
      // No name or size can be filled in yet: a name/value store gets them from its questions, one
      // entry per value name.
      IfrGuid(op, 4, &fresh.Guid);
      kind = kVariableNameValue;
      break;
    default:  // VARSTORE_EFI
      fresh.VarStoreId = IfrU16(op, 2);
      IfrGuid(op, 4, &fresh.Guid);
      fresh.Attributes = IfrU32(op, 20);
      fresh.Size = IfrU16(op, 24);
      WidenName(op, 26, fresh.Name);
      kind = kVariableEfiStore;
      break;
  }
  fresh.Flags = kind;
  fresh.HiiHandle = p.handle;
  const SetupTableState& s = TableState();
  UINT32 count = BuildVariableCount();
  bool shadowsEngineVariable = false;
  for (UINT32 i = 0; i < count; ++i) {
    VariableInfo* v = BuildVariableAt(i);
    if (!GuidEqual(v->Guid, fresh.Guid)) continue;
    // The engine's own entries come first in the variable table, so the index alone tells them
    // from run-time entries.
    bool engineOwned = i < s.builtinVariableCount;
    if (kind == kVariableNameValue) {
      // The first run-time name/value store of that GUID and driver.
      if (engineOwned || !(v->Flags & kVariableNameValue) || (v->HiiHandle && v->HiiHandle != p.handle)) continue;
      v->HiiHandle = p.handle;
      v->VarStoreId = fresh.VarStoreId;
      // An empty name marks the entry as not yet taken by a value; the first question of the store
      // then fills it in.
      v->Name[0] = 0;
      if (!AddNode(p, fresh.VarStoreId, i)) Refuse(p, EFI_OUT_OF_RESOURCES);
      return;
    }
    if (!SameName(v->Name, fresh.Name)) continue;
    if (engineOwned) {
      // The engine's own entries: never the secrets, only on an exact
      // match, and nothing about them changes but a missing handle.
      if (IsSecretIndex(i) || v->Size != fresh.Size || (v->Flags & kVariableNameValue)) {
        // The search goes on, because a run-time entry with the same GUID and name may still fit.
        // If none does, the flag affects the entry appended below.
        shadowsEngineVariable = true;
        continue;
      }
      if (!v->HiiHandle) v->HiiHandle = p.handle;
      if (!AddNode(p, fresh.VarStoreId, i)) Refuse(p, EFI_OUT_OF_RESOURCES);
      return;
    }
    // Beyond the placeholder, a run-time entry is shared when its size matches and it belongs to
    // this handle, has no handle, or is an EFI varstore on both sides. Two drivers that declare
    // the same EFI variable with 64 bytes share one entry; with 64 and 32 bytes they get two.
    bool reusable = IsSetupPlaceholder(*v) ||
                    (v->Size == fresh.Size && (v->HiiHandle == p.handle || !v->HiiHandle ||
                                               (kind == kVariableEfiStore && (v->Flags & kVariableEfiStore))));
    if (!reusable) continue;
    v->HiiHandle = p.handle;
    v->Flags = kind;
    v->VarStoreId = fresh.VarStoreId;
    v->Size = fresh.Size;
    // A plain varstore opcode carries no attributes, so the entry keeps those it has, for instance
    // the ones BeginFormSet gave to the placeholder.
    if (kind == kVariableEfiStore) v->Attributes = fresh.Attributes;
    if (!AddNode(p, fresh.VarStoreId, i)) Refuse(p, EFI_OUT_OF_RESOURCES);
    return;
  }
  // A varstore that names an engine variable it may not share is reached
  // through its own driver, never in NVRAM directly.
  if (shadowsEngineVariable) fresh.Flags &= ~kVariableEfiStore;
  if (EFI_ERROR(AppendVariableInfo(fresh))) {
    Refuse(p, EFI_OUT_OF_RESOURCES);
    return;
  }
  // AppendVariableInfo leaves the new entry's index in lastAppendedVariable, so it has to be read
  // before another append takes place.
  if (!AddNode(p, fresh.VarStoreId, TableState().lastAppendedVariable)) Refuse(p, EFI_OUT_OF_RESOURCES);
}
// A name/value entry's width for an ordered list: its first option's value
// width (1 when it has none) x MaxContainers. Options under a SUPPRESS_IF
// count: the entry holds the list whatever is shown.
UINTN OrderedListEntryWidth(Parse& p, const UINT8* question) {
  UINTN element = 1;
  IfrScopeWalk walk(question, p.end);
  IfrOp op;
  while (walk.Next(&op))
    if (op.opcode == EFI_IFR_ONE_OF_OPTION_OP) {
      switch (IfrU8(op.at, 5)) {
        case EFI_IFR_TYPE_NUM_SIZE_16: element = 2; break;
        case EFI_IFR_TYPE_NUM_SIZE_32: element = 4; break;
        case EFI_IFR_TYPE_NUM_SIZE_64: element = 8; break;
        default: element = 1; break;
      }
      // Leaves the walk after the first option, whose type stands for the whole list.
      break;
    }
  // With 16-bit options and MaxContainers 5 the entry is 2 x 5 = 10 bytes wide.
  return element * IfrU8(question, 13);
}

// The variable of a question: its varstore's entry; for a name/value
// store, the entry of the value's name (made on first use). Questions
// without a varstore, or naming one the form set does not declare, use
// the form set's "Setup" variable.
UINT32 GetQuestionVariableIndex(Parse& p, UINT16 varStoreId, const UINT8* question) {
  if (!varStoreId) return p.setupVariable;
  const VarStoreNode* node = nullptr;
  // The handle is compared too, because varstore ids have a meaning just within one driver's
  // package.
  for (UINT32 i = 0; i < p.nodeCount; ++i)
    if (p.nodes[i].varStoreId == varStoreId && p.nodes[i].handle == p.handle) {
      node = &p.nodes[i];
      break;
    }
  if (!node) return p.setupVariable;
  VariableInfo* v = BuildVariableAt(node->index);
  // Buffer and EFI varstores have one entry for the whole store, so the question's name id plays
  // no part.
  if (!v || !(v->Flags & kVariableNameValue)) return node->index;

  UINT16 nameId = IfrU16(question, 10);
  CHAR16* name = GetPackageString(p.handle, nameId);
  if (!name || !name[0]) {
    // A value without a name cannot be stored: the form set is damaged.
    fw::PoolFree(name);
    Refuse(p, EFI_COMPROMISED_DATA);
    return node->index;
  }
  CHAR16 shortName[40];
  UINTN n = 0;
  for (; n < kNameCharacters && name[n]; ++n) shortName[n] = name[n];
  shortName[n] = 0;
  fw::PoolFree(name);
  UINTN width =
      question[0] == EFI_IFR_ORDERED_LIST_OP ? OrderedListEntryWidth(p, question) : GetQuestionStorageWidth(question);
  UINT32 count = BuildVariableCount();
  // An entry already made for this value name is used again, so two questions on one value share
  // storage. The engine's own entries are skipped, as name/value stores do not bind to them.
  for (UINT32 i = TableState().builtinVariableCount; i < count; ++i) {
    VariableInfo* e = BuildVariableAt(i);
    if ((e->Flags & kVariableNameValue) && e->HiiHandle == p.handle && GuidEqual(e->Guid, v->Guid) && e->Name[0] &&
        SameName(e->Name, shortName))
      return i;
  }
  // The first value name takes over the store's own entry and later ones get copies of it. A store
  // with values "A" and "B" ends up as two entries: the original for "A" and an appended one for
  // "B".
  if (!v->Name[0]) {
    fw::MemCopy(v->Name, shortName, sizeof shortName);
    v->Size = static_cast<UINT16>(width);
    v->NameStringId = nameId;
    return node->index;
  }
  VariableInfo copy = *v;
  fw::MemCopy(copy.Name, shortName, sizeof shortName);
  copy.Size = static_cast<UINT16>(width);
  copy.NameStringId = nameId;
  if (EFI_ERROR(AppendVariableInfo(copy))) {
    Refuse(p, EFI_OUT_OF_RESOURCES);
    return node->index;
  }
  return TableState().lastAppendedVariable;
}

// ---------------------------------------------------------------------------
// The form table

FormPage* FindForm(Parse& p, UINT16 formId) {
  UINT32 lo = 0, hi = p.formCount;
  while (lo < hi) {
    UINT32 mid = (lo + hi) / 2;
    if (p.forms[mid].formId < formId)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < p.formCount && p.forms[lo].formId == formId ? &p.forms[lo] : nullptr;
}

// The form id takes bytes 13 and 14, so a REF shorter than 15 bytes has none and gives 0.
UINT16 RefFormId(const IfrOp& op) { return op.length >= 15 ? IfrU16(op.at, 13) : 0; }
bool IsForm(UINT8 opcode) { return opcode == EFI_IFR_FORM_OP || opcode == EFI_IFR_FORM_MAP_OP; }

// Plans the form set's pages before one is built. This lets a REF point at a form that comes
// later, and gives a page its parent even if the REF leading to it is in a later form. ParseForm
// must append its pages in the same walk order, or these numbers no longer match.
void BuildFormTable(Parse& p, const UINT8* formSet, UINT16 firstPage) {
  // 1. The distinct form ids the form set names.
  auto* seen = static_cast<UINT8*>(fw::PoolAllocZero(0x10000 / 8));
  if (!seen) return Refuse(p, EFI_OUT_OF_RESOURCES);
  UINT32 distinct = 0, pages = 0;
  {
    IfrScopeWalk walk(formSet, p.end);
    IfrOp op;
    while (walk.Next(&op)) {
      UINT16 id;
      if (IsForm(op.opcode)) {
        id = IfrU16(op.at, 2);
        // Counts definitions and not distinct ids, since a repeated FORM still takes a page
        // number.
        ++pages;
      } else if (op.opcode == EFI_IFR_REF_OP && op.length >= 15) {
        id = RefFormId(op);
      } else {
        continue;
      }
      UINT8 bit = UINT8(1u << (id & 7));
      if (!(seen[id >> 3] & bit)) {
        seen[id >> 3] |= bit;
        ++distinct;
      }
    }
  }
  // Too many forms are reported as damaged data; running out of page numbers is a matter of
  // resources. The last test keeps every page number below kNoPage, which marks a missing
  // destination.
  if (distinct > kMaxForms || pages > kMaxForms || UINT32(firstPage) + pages >= kNoPage) {
    fw::PoolFree(seen);
    return Refuse(p, pages > kMaxForms || distinct > kMaxForms ? EFI_COMPROMISED_DATA : EFI_OUT_OF_RESOURCES);
  }
  // 2. The table, in form-id order.
  p.forms = static_cast<FormPage*>(fw::PoolAllocZero((distinct ? distinct : 1) * sizeof(FormPage)));
  p.formAtPage = static_cast<UINT32*>(fw::PoolAllocZero((pages ? pages : 1) * sizeof(UINT32)));
  if (!p.forms || !p.formAtPage) {
    fw::PoolFree(seen);
    return Refuse(p, EFI_OUT_OF_RESOURCES);
  }
  // Going through the bitmap from the bottom yields the ids in ascending order, as FindForm needs,
  // without a separate sort.
  for (UINT32 byte = 0; byte < 0x10000 / 8; ++byte) {
    if (!seen[byte]) continue;  // most bytes: no form id among their eight
    for (UINT32 bit = 0; bit < 8; ++bit)
      if (seen[byte] & (1u << bit)) p.forms[p.formCount++].formId = static_cast<UINT16>(byte * 8 + bit);
  }
  fw::PoolFree(seen);
  p.firstPage = firstPage;

  // 3. Pages and parents.
  IfrScopeWalk walk(formSet, p.end);
  IfrOp op;
  UINT16 page = firstPage;
  UINT16 currentPage = 0, currentForm = 0;
  bool haveFirst = false;
  UINT16 firstFormPage = firstPage;
  while (walk.Next(&op)) {
    if (IsForm(op.opcode)) {
      UINT16 id = IfrU16(op.at, 2);
      // Cannot be null: the first step collected ids with the same opcode and length tests, so an
      // id met here has a record.
      FormPage* f = FindForm(p, id);
      if (!haveFirst) {
        haveFirst = true;
        p.firstFormId = id;
      }
      if (!f->exists) {
        f->exists = true;
        // A form starts out under the first form and the first form has no parent. REFs met later
        // in the walk may move it.
        f->parent = id == p.firstFormId ? 0 : firstFormPage;
      }
      f->page = page;
      p.formAtPage[p.pageCount++] = static_cast<UINT32>(f - p.forms);
      currentPage = page;
      currentForm = id;
      ++page;
    } else if (op.opcode == EFI_IFR_REF_OP && op.length >= 15 && haveFirst) {
      FormPage* f = FindForm(p, RefFormId(op));
      if (f->exists) {
        if (f->formId != p.firstFormId && f->formId != currentForm) f->parent = currentPage;
      } else {
        *f = FormPage{f->formId, currentPage, 0, true};
      }
    }
  }
  if (walk.Error() != EFI_SUCCESS) return Refuse(p, walk.Error());

  // 4. Parent chains that come back on themselves are cut at their start,
  // which then hangs under the first form.
  auto* mark = static_cast<UINT32*>(fw::PoolAllocZero((p.formCount ? p.formCount : 1) * sizeof(UINT32)));
  if (!mark) return Refuse(p, EFI_OUT_OF_RESOURCES);
  for (UINT32 r = 0; r < p.formCount; ++r) {
    FormPage& start = p.forms[r];
    if (!start.exists || !start.parent) continue;
    // Marking with a number of its own for each start means the array need not be cleared between
    // chains; 0 stands for not visited.
    UINT32 walkId = r + 1;
    mark[r] = walkId;
    UINT16 parent = start.parent;
    while (parent && parent != firstFormPage) {
      if (parent < firstPage || UINT32(parent - firstPage) >= p.pageCount) break;
      UINT32 at = p.formAtPage[parent - firstPage];
      // Say the first form has page 5 and pages 6 and 7 refer to each other, so that their parents
      // are 7 and 6. Starting at 6, the walk goes to 7 and back to 6, finds its own mark and sets
      // the parent of 6 to 5. Page 7 then leads through 6 to 5 and is left as it is.
      if (mark[at] == walkId) {
        start.parent = firstFormPage;
        break;
      }
      mark[at] = walkId;
      parent = p.forms[at].parent;
    }
  }
  fw::PoolFree(mark);
}

// Gives 0 for a page outside the planned range. It also gives 0 for the earlier page of a form id
// defined twice, because the record belongs to the later page.
UINT16 ParentOfPage(const Parse& p, UINT16 page) {
  if (!p.forms || page < p.firstPage || UINT32(page - p.firstPage) >= p.pageCount) return 0;
  const FormPage& f = p.forms[p.formAtPage[page - p.firstPage]];
  return f.page == page ? f.parent : 0;
}

// ---------------------------------------------------------------------------
// Question details

constexpr UINT8 kOne = 1;

// A default as it stands in the opcode, with its default id. A width of 0 records that the id has
// a default but no constant value for it.
struct Extra {
  UINT16 id;
  DecodedValue value;
};

// What the walk over a question's scope finds out, gathered before the record is sized. The value
// pointers lead into the package or to kOne, so nothing in it needs freeing.
struct Details {
  UINT32 variable;
  // When set, it decides the size of the default slots in the record; decodedWidth is the fallback
  // for questions such as strings, dates and times.
  UINT32 valueWidth;  // the width the question defines (0: none)
  DecodedValue mfg, std;
  bool hasMfg, hasStd;
  UINT32 decodedWidth;  // the widest default decoded
  Extra* extras;
  UINT32 extraCount;
  UINT32 flags;
  UINT8 questionFlags;
  bool readOnly;
  // Tell BuildRecord that checks lie inside the question's scope and need records of their own.
  // They stay false in a nested pass, which keeps the recursion one level deep.
  bool deferInconsistent, deferNoSubmit;
  bool mapExpressions;
  UINT16 devicePath;
};

// A VALUE expression's constant: DEFAULT -> VALUE -> UINTn as its first
// opcodes.
DecodedValue ValueConstant(const UINT8* defaultOp, const UINT8* end) {
  DecodedValue none{0, nullptr};
  if (!IfrHasScope(defaultOp)) return none;
  IfrCursor cursor(defaultOp + IfrLength(defaultOp), end);
  IfrOp value, constant;
  if (!cursor.Next(&value) || value.opcode != EFI_IFR_VALUE_OP || !cursor.Next(&constant)) return none;
  switch (constant.opcode) {
    case EFI_IFR_UINT8_OP: return {1, constant.at + 2};
    case EFI_IFR_UINT16_OP: return {2, constant.at + 2};
    case EFI_IFR_UINT32_OP: return {4, constant.at + 2};
    case EFI_IFR_UINT64_OP: return {8, constant.at + 2};
    default: return none;
  }
}

// Decodes one DEFAULT opcode. The standard and manufacturing ids also fill std and mfg, and a
// default is listed in extras even when its value has to be computed later.
void ParseDefault(Parse& p, Details& d, const IfrOp& op) {
  UINT16 id = IfrU16(op.at, 2);
  UINT8 type = IfrU8(op.at, 4);
  const UINT8* opEnd = op.at + op.length;
  DecodedValue value{0, nullptr};
  if (op.scope && type > EFI_IFR_TYPE_BUFFER) {
    // A REF default computed by an expression.
    d.flags |= kControlExpressionDefault;
  } else {
    // Opcode header, default id and type take 5 bytes, so a 9-byte DEFAULT has 4 bytes of buffer
    // value.
    UINT32 bufferLength = op.length > 5 ? op.length - 5u : 0;
    value = DecodeDefaultValue(type, op.at + 5, opEnd, bufferLength);
    if (!value.width && op.scope) {
      // No value field of its own (type OTHER, or the short form whose
      // value is a VALUE expression): a constant expression is the value,
      // anything else is evaluated later.
      value = ValueConstant(op.at, p.end);
      if (!value.width) d.flags |= kControlExpressionDefault;
    } else if (!value.width && type == EFI_IFR_TYPE_OTHER) {
      d.flags |= kControlExpressionDefault;
    }
    if (value.width) {
      if (id == EFI_HII_DEFAULT_CLASS_STANDARD) {
        d.std = value;
        d.hasStd = true;
      } else if (id == EFI_HII_DEFAULT_CLASS_MANUFACTURING) {
        d.mfg = value;
        d.hasMfg = true;
      }
      if (value.width > d.decodedWidth) d.decodedWidth = value.width;
    }
  }
  // The extras array has a fixed size in BuildRecord's frame, so a question with more defaults is
  // refused as damaged.
  if (d.extraCount >= kMaxExtraDefaults) return Refuse(p, EFI_COMPROMISED_DATA);
  d.extras[d.extraCount++] = Extra{id, value};
}

// Walks the question opcode and then its scope. The question itself gives the variable, width and
// flags; the opcodes inside add defaults, refresh, locks and checks. Returns false once the parse
// has failed, and the caller must then build no record.
bool ParseQuestionDetails(Parse& p, const IfrOp& question, const UINT8* condition, bool nested, Details& d) {
  IfrScopeWalk walk(question.at, p.end);
  IfrOp op;
  bool first = true;
  UINT32 refresh = 0;
  bool hasRefresh = false;
  while (walk.Next(&op) && !Failed(p)) {
    // The walk delivers the question's own opcode first, before the ones in its scope.
    if (first) {
      first = false;
      const UINT8* q = op.at;
      switch (op.opcode) {
        case EFI_IFR_ONE_OF_OP:
        case EFI_IFR_NUMERIC_OP:
          d.variable = GetQuestionVariableIndex(p, IfrU16(q, 8), q);
          // The size bits are an exponent: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
          d.valueWidth = UINT32(1) << (IfrU8(q, 13) & EFI_IFR_NUMERIC_SIZE);
          d.questionFlags = IfrU8(q, 12);
          break;
        case EFI_IFR_CHECKBOX_OP: {
          d.variable = GetQuestionVariableIndex(p, IfrU16(q, 8), q);
          UINT8 flags = IfrU8(q, 13);
          // Set before the scope is walked, so a DEFAULT opcode inside with a constant value for
          // the same class replaces it.
          if (flags & EFI_IFR_CHECKBOX_DEFAULT) d.std = {1, &kOne}, d.hasStd = true;
          if (flags & EFI_IFR_CHECKBOX_DEFAULT_MFG) d.mfg = {1, &kOne}, d.hasMfg = true;
          if (d.hasStd || d.hasMfg) d.decodedWidth = 1;
          d.valueWidth = 1;
          d.questionFlags = IfrU8(q, 12);
          break;
        }
        case EFI_IFR_PASSWORD_OP:
        case EFI_IFR_STRING_OP:
        case EFI_IFR_DATE_OP:
        case EFI_IFR_TIME_OP:
          d.variable = GetQuestionVariableIndex(p, IfrU16(q, 8), q);
          d.questionFlags = IfrU8(q, 12);
          if ((op.opcode == EFI_IFR_DATE_OP || op.opcode == EFI_IFR_TIME_OP) &&
              (IfrU8(q, 13) & QF_DATE_STORAGE) == QF_STORAGE_TIME) {
            refresh = 5;  // the real-time clock
            hasRefresh = true;
          }
          break;
        case EFI_IFR_ORDERED_LIST_OP: {
          d.variable = GetQuestionVariableIndex(p, IfrU16(q, 8), q);
          d.questionFlags = IfrU8(q, 12);
          ControlInfo probe{};
          probe.HiiHandle = p.handle;
          probe.Question = q;
          UINT8 type = 0, width = 1;
          GetOrderedListOptionType(&probe, &type, &width);
          // Element width times MaxContainers: 2-byte options in a list of 6 need a default of 12
          // bytes.
          d.valueWidth = UINT32(width) * IfrU8(q, 13);
          break;
        }
        case EFI_IFR_ACTION_OP:
          d.variable = GetQuestionVariableIndex(p, IfrU16(q, 8), q);
          d.questionFlags = IfrU8(q, 12);
          if (GetSuppressIfValue(condition, q) == 11) {
            refresh = 1;
            hasRefresh = true;
          }
          break;
        case EFI_IFR_REF_OP:
          // A REF5 keeps its target in its storage: its variable is bound
          // like any question's.
          d.variable = GetQuestionVariableIndex(p, IfrU16(q, 8), q);
          d.questionFlags = IfrU8(q, 12);
          break;
        default: break;
      }
      continue;
    }
    switch (op.opcode) {
      case EFI_IFR_ONE_OF_OPTION_OP: {
        UINT8 flags = IfrU8(op.at, 4);
        // An option marked as neither default adds nothing here; its value is not stored in the
        // record.
        if (!(flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG))) break;
        DecodedValue value = DecodeDefaultValue(IfrU8(op.at, 5), op.at + 6, op.at + op.length, 0);
        if (!value.width) break;
        if (flags & EFI_IFR_OPTION_DEFAULT) d.std = value, d.hasStd = true;
        if (flags & EFI_IFR_OPTION_DEFAULT_MFG) d.mfg = value, d.hasMfg = true;
        if (value.width > d.decodedWidth) d.decodedWidth = value.width;
        break;
      }
      case EFI_IFR_LOCKED_OP: d.readOnly = true; break;
      case EFI_IFR_INCONSISTENT_IF_OP:
        if (!nested) d.deferInconsistent = true;
        break;
      case EFI_IFR_NO_SUBMIT_IF_OP:
        if (!nested) d.deferNoSubmit = true;
        break;
      case EFI_IFR_REFRESH_OP: {
        UINT8 interval = IfrU8(op.at, 2);
        // Five units per interval step, capped at 255: 51 gives exactly 255, while 52 would give
        // 260.
        refresh = interval >= 52 ? 255 : UINT32(interval) * 5;
        hasRefresh = true;
        break;
      }
      case EFI_IFR_DEFAULT_OP: ParseDefault(p, d, op); break;
      case EFI_IFR_REFRESH_ID_OP:
        IfrGuid(op.at, 2, &gRefreshEventGroup);
        d.flags |= kControlRefreshId;
        break;
      case EFI_IFR_VARSTORE_DEVICE_OP:
        // The first VARSTORE_DEVICE wins, unlike REFRESH, where the last one in the scope counts.
        if (!d.devicePath) d.devicePath = IfrU16(op.at, 2);
        break;
      case EFI_IFR_MAP_OP:
      case EFI_IFR_READ_OP:
      case EFI_IFR_WRITE_OP: d.mapExpressions = true; break;
      default: break;
    }
  }
  if (walk.Error() != EFI_SUCCESS) Refuse(p, walk.Error());
  // Done after the walk, so that a REFRESH opcode replaces the rate preset for clock and action
  // questions.
  if (hasRefresh) d.flags = (d.flags & ~kControlRefreshMask) | (refresh << kControlRefreshShift);
  d.flags &= ~UINT32(kControlReadOnly | kControlInteractive | kControlResetRequired);
  if ((d.questionFlags & EFI_IFR_FLAG_READ_ONLY) || d.readOnly) d.flags |= kControlReadOnly;
  if (d.questionFlags & EFI_IFR_FLAG_CALLBACK) d.flags |= kControlInteractive;
  if (d.questionFlags & EFI_IFR_FLAG_RESET_REQUIRED) d.flags |= kControlResetRequired;
  return !Failed(p);
}

// ---------------------------------------------------------------------------
// Passes over a form

bool IsRecordOp(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_LOCKED_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_RULE_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
    case EFI_IFR_MODAL_TAG_OP: return true;
    default: return false;
  }
}

UINT16 KindFor(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_SUBTITLE_OP: return kControlSubtitle;
    case EFI_IFR_TEXT_OP: return kControlText;
    case EFI_IFR_ONE_OF_OP: return kControlOneOf;
    case EFI_IFR_CHECKBOX_OP: return kControlCheckbox;
    case EFI_IFR_NUMERIC_OP: return kControlNumeric;
    case EFI_IFR_PASSWORD_OP: return kControlPassword;
    case EFI_IFR_ACTION_OP: return kControlAction;
    case EFI_IFR_RESET_BUTTON_OP: return kControlResetButton;
    case EFI_IFR_REF_OP: return kControlSubmenu;
    case EFI_IFR_NO_SUBMIT_IF_OP: return kControlNoSubmitIf;
    case EFI_IFR_INCONSISTENT_IF_OP: return kControlInconsistentIf;
    case EFI_IFR_RULE_OP: return kControlRule;
    case EFI_IFR_DATE_OP: return kControlDate;
    case EFI_IFR_TIME_OP: return kControlTime;
    case EFI_IFR_STRING_OP: return kControlString;
    case EFI_IFR_ORDERED_LIST_OP: return kControlOrderedList;
    default: return kControlNone;  // LOCKED, MODAL_TAG
  }
}

// One pass over a form (or, nested, over a question's scope).
struct Pass {
  Parse& p;
  GrowBuffer* page;
  UINT16 pageIndex;
  bool nested;
  const UINT8* outermost = nullptr;  // the outermost open condition
  UINT32 conditionDepth = 0;
  UINT16 scopeCounter = 0;
  // Once a LOCKED opcode is met by the pass itself, the records from there to the end of the pass
  // become read-only. A LOCKED inside a question is handled by ParseQuestionDetails and affects
  // that question alone.
  bool locked = false;
};

// Makes room for a record of `size` bytes. The old content is dropped when the buffer grows, so
// the caller has to fill the record after this call.
bool ScratchFor(Parse& p, UINT32 size) {
  if (size <= p.scratchSize) return true;
  fw::PoolFree(p.scratch);
  p.scratch = static_cast<UINT8*>(fw::PoolAlloc(size));
  p.scratchSize = p.scratch ? size : 0;
  return p.scratch != nullptr;
}

void ParseFormControls(Parse& p, GrowBuffer* page, UINT16 pageIndex, const UINT8* begin, const UINT8* end, bool nested,
                       UINT32 firstIndex);

// Builds, appends and files the record of one opcode.
void BuildRecord(Pass& pass, IfrCursor& cursor, const IfrOp& op, UINT32 position) {
  Parse& p = pass.p;
  UINT16 kind = KindFor(op.opcode);
  bool question = IsQuestionOpcode(op.opcode);
  bool check = op.opcode == EFI_IFR_NO_SUBMIT_IF_OP || op.opcode == EFI_IFR_INCONSISTENT_IF_OP;
  // A check has already become the open condition by the time it gets here, so without an outer
  // condition its record points to its own opcode.
  const UINT8* condition = p.formSetCondition && !pass.nested ? p.formSetCondition : pass.outermost;
  if (op.opcode == EFI_IFR_RULE_OP) condition = op.at + op.length;  // the rule's expression

  Extra extras[kMaxExtraDefaults];
  Details d{};
  d.extras = extras;
  d.flags = kControlUsable;
  if (question && !ParseQuestionDetails(p, op, condition, pass.nested, d)) return;
  if (op.opcode != EFI_IFR_LOCKED_OP && op.opcode != EFI_IFR_MODAL_TAG_OP && !question && op.scope) {
    // Statements: LOCKED inside their scope and a nested VARSTORE_DEVICE
    // count as for questions.
    IfrScopeWalk walk(op.at, p.end);
    IfrOp inner;
    // Steps over the statement's own opcode, which the walk delivers first.
    walk.Next(&inner);
    while (walk.Next(&inner)) {
      if (inner.opcode == EFI_IFR_VARSTORE_DEVICE_OP && !d.devicePath) d.devicePath = IfrU16(inner.at, 2);
      if (inner.opcode == EFI_IFR_MAP_OP || inner.opcode == EFI_IFR_READ_OP || inner.opcode == EFI_IFR_WRITE_OP)
        d.mapExpressions = true;
    }
  }
  if (pass.locked) d.flags |= kControlReadOnly;

  bool anyDefault = d.hasMfg || d.hasStd || d.extraCount;
  // Without a default the record has no value bytes. With one, the question's own width decides,
  // so a 2-byte numeric keeps 2-byte slots even if its DEFAULT holds just 1 byte.
  UINT32 width = anyDefault ? (d.valueWidth ? d.valueWidth : d.decodedWidth) : 0;
  if (width > 0xFFFF) return Refuse(p, EFI_COMPROMISED_DATA);
  UINT32 size = ControlRecordSize(width, d.extraCount);
  if (!ScratchFor(p, size)) return Refuse(p, EFI_OUT_OF_RESOURCES);
  // The rest of the code depends on this zeroing: a default narrower than its slot is
  // zero-extended by it. A 1-byte 5 in a 2-byte slot reads 05 00, still 5 in little-endian order.
  fw::MemZero(p.scratch, size);
  auto* c = reinterpret_cast<ControlInfo*>(p.scratch);
  c->HiiHandle = p.handle;
  c->VariableIndex = question ? d.variable : 0;
  if (question) {
    c->QuestionId = IfrU16(op.at, 6);
  } else if (op.opcode == EFI_IFR_RULE_OP) {
    c->QuestionId = IfrU8(op.at, 2);
  }
  c->DevicePathStringId = d.devicePath;
  c->ExtraDefaultCount = static_cast<UINT8>(d.extraCount);
  c->Kind = kind;
  c->PageIndex = pass.pageIndex;
  c->DestinationPage = kNoPage;
  if (op.opcode == EFI_IFR_REF_OP) {
    // Resolved through gParse's form table, so a form later in the form set already has its page
    // number. A REF without a form id keeps kNoPage.
    c->DestinationPage = op.length >= 15 ? FindPageForForm(IfrU16(op.at, 13)) : kNoPage;
    if (op.length > 16) c->TargetQuestionId = IfrU16(op.at, 15);
  }
  c->Flags = d.flags;
  bool statement =
      op.opcode == EFI_IFR_SUBTITLE_OP || op.opcode == EFI_IFR_TEXT_OP || op.opcode == EFI_IFR_RESET_BUTTON_OP;
  if (question || (statement && op.opcode != EFI_IFR_SUBTITLE_OP)) c->HelpStringId = IfrU16(op.at, 4);
  c->PositionKey = static_cast<UINT16>(position);
  c->ScopeCounter = pass.scopeCounter;
  if (question || statement) c->PromptStringId = IfrU16(op.at, 2);
  // Second key by type: the question id, the string id at offset 2 of a check, or the prompt,
  // which is 0 for a record without one.
  c->SecondKey = question ? c->QuestionId : check ? IfrU16(op.at, 2) : c->PromptStringId;
  c->Question = check ? nullptr : op.at;
  c->Condition = condition;
  c->DefaultWidth = c->DefaultSize = static_cast<UINT16>(width);
  if (width) {
    // Copies no more than the slot holds; a wider value loses its high bytes.
    if (d.hasMfg) fw::MemCopy(MfgDefault(c), d.mfg.bytes, fw::Min(d.mfg.width, width));
    if (d.hasStd) fw::MemCopy(StdDefault(c), d.std.bytes, fw::Min(d.std.width, width));
    for (UINT32 i = 0; i < d.extraCount; ++i) {
      // An extra default slot is the 2-byte default id followed by `width` bytes of value. The
      // value stays zero when it has to be computed.
      auto* slot = const_cast<UINT8*>(ExtraDefault(c, i));
      fw::StoreUnaligned<UINT16>(slot, extras[i].id);
      if (extras[i].value.width) fw::MemCopy(slot + 2, extras[i].value.bytes, fw::Min(extras[i].value.width, width));
    }
  }
  auto* pageHeader = reinterpret_cast<PageInfo*>(pass.page->data);
  if (kind != kControlNone && op.scope && (pageHeader->Flags & kPageStandardFormMap) && d.mapExpressions) {
    bool nonEmptySubtitle = false;
    if (op.opcode == EFI_IFR_SUBTITLE_OP) {
      IfrOp next;
      // Peek leaves the cursor where it is, so the main pass still sees the opcodes inside the
      // subtitle.
      nonEmptySubtitle = !(cursor.Peek(&next) && next.opcode == EFI_IFR_END_OP);
    }
    if (!nonEmptySubtitle) c->Flags |= kControlMapExpressions;
  }
  if ((c->Flags & kControlRefreshId) && EFI_ERROR(CreateRefreshEvent(c))) return Refuse(p, EFI_OUT_OF_RESOURCES);
  if (op.opcode == EFI_IFR_CHECKBOX_OP) c->Kind = GetCheckboxKind(c);

  UINT32 offset = 0;
  // The record has left scratch after this line, and `c` must not be used below: the nested passes
  // fill the same buffer again.
  if (EFI_ERROR(AppendControlInfo(c, size, &offset)) || EFI_ERROR(AppendPageEntry(pass.page, &offset, 4)))
    return Refuse(p, EFI_OUT_OF_RESOURCES);

  // The checks inside a question's scope get records of their own: one
  // pass for INCONSISTENT_IF, one for NO_SUBMIT_IF.
  if (op.scope && (d.deferInconsistent || d.deferNoSubmit)) {
    const UINT8* inside = op.at + op.length;
    IfrCursor probe(op.at, p.end);
    IfrOp opener;
    probe.Next(&opener);
    if (!probe.SkipScope(opener)) return Refuse(p, probe.Error());
    // Lies at the question's END, not behind it. The nested pass thus runs out of opcodes at depth
    // 0 instead of meeting an END that it has no opener for.
    const UINT8* closing = probe.Position();
    if (d.deferInconsistent) ParseFormControls(p, pass.page, pass.pageIndex, inside, closing, true, position + 1);
    if (d.deferNoSubmit && !Failed(p))
      ParseFormControls(p, pass.page, pass.pageIndex, inside, closing, true, position + 1);
  }
}

// Walks the opcodes from `begin` and builds a record for those that have one. For a form, `begin`
// is the FORM opcode itself and the pass returns at its END; a nested pass covers the inside of a
// question and ends where its range ends. `firstIndex` is the position given to the first opcode.
void ParseFormControls(Parse& p, GrowBuffer* page, UINT16 pageIndex, const UINT8* begin, const UINT8* end, bool nested,
                       UINT32 firstIndex) {
  Pass pass{p, page, pageIndex, nested};
  UINT8 stack[kIfrMaxDepth + 1];
  UINT32 depth = 0;
  IfrCursor cursor(begin, end);
  IfrOp op;
  UINT32 position = firstIndex;
  for (; !Failed(p) && cursor.Next(&op); ++position) {
    if (op.opcode == EFI_IFR_END_OP) {
      if (!depth) return Refuse(p, EFI_COMPROMISED_DATA);
      UINT8 popped = stack[--depth];
      // The outermost condition is dropped when the last open one closes, so after an inner
      // condition ends, the controls still carry the outer one.
      if (IsCondition(popped) && pass.conditionDepth && --pass.conditionDepth == 0) pass.outermost = nullptr;
      if (IsForm(popped)) return;
      continue;
    }
    if (op.scope) stack[depth++] = op.opcode;
    if (IsCondition(op.opcode) && op.scope) {
      // Inner conditions just raise the depth; records keep pointing to the outermost one.
      if (!pass.conditionDepth) pass.outermost = op.at;
      ++pass.conditionDepth;
    }
    if (op.opcode == EFI_IFR_LOCKED_OP) pass.locked = true;
    if (op.opcode == EFI_IFR_MODAL_TAG_OP) reinterpret_cast<PageInfo*>(page->data)->Flags |= kPageModal;
    // Relies on the three varstore opcodes having consecutive values. A varstore declared inside a
    // form is bound here, in time for the questions after it.
    if (op.opcode >= EFI_IFR_VARSTORE_OP && op.opcode <= EFI_IFR_VARSTORE_EFI_OP) {
      ParseVarStoreOpcode(p, op.at);
      continue;
    }
    if (!IsRecordOp(op.opcode)) continue;
    UINT16 counterBefore = pass.scopeCounter;
    BuildRecord(pass, cursor, op, position);
    if (Failed(p) || !op.scope) continue;
    // The rest of the record's scope is not parsed as controls (a SUBTITLE
    // keeps the statements it groups), and the pass goes on at its END.
    IfrOp next;
    bool emptyScope = cursor.Peek(&next) && next.opcode == EFI_IFR_END_OP;
    if (op.opcode == EFI_IFR_SUBTITLE_OP && !emptyScope) continue;
    UINT32 skipped = 0;
    if (!cursor.SkipScope(op, &skipped)) return Refuse(p, cursor.Error());
    // Keeps positions equal to opcode counts despite the skip. For a question at 3 with 2 opcodes
    // inside, it becomes 5, and the loop's increment gives 6 to the END. Nested passes start at
    // position + 1, so their records are numbered on the same scale.
    position += skipped;
    pass.scopeCounter = static_cast<UINT16>(counterBefore + skipped + 1);
  }
  if (cursor.Error() != EFI_SUCCESS) Refuse(p, cursor.Error());
}

// ---------------------------------------------------------------------------
// The form set

bool IsBuiltinFormSetGuid(const EFI_GUID& guid) {
  const SetupTableState& s = TableState();
  for (UINT32 i = 0; i < s.builtinFormSetGuidCount; ++i)
    if (GuidEqual(s.builtinFormSetGuids[i], guid)) return true;
  return false;
}

// Creates the root page with an empty header if it is missing. It runs before the journal is taken
// and is not undone when a form set is refused.
bool EnsureRootPage() {
  SetupTableState& s = TableState();
  if (s.rootPage.data) return true;
  PageInfo root{};
  return !EFI_ERROR(AppendPageEntry(&s.rootPage, &root, sizeof root));
}

// The parser's root link: a separator (two for the eighth link), then a
// submenu record without an opcode that leads to the form set's first
// page.
void AppendParserRootLink(Parse& p, UINT16 firstPage) {
  SetupTableState& s = TableState();
  UINT32 zero = 0;
  // A zero entry is a separator, since it holds no record offset. The count is tested before it is
  // raised, so 7 means that this is the eighth link.
  if (EFI_ERROR(AppendPageEntry(&s.rootPage, &zero, 4)) ||
      (s.rootLinkCount == 7 && EFI_ERROR(AppendPageEntry(&s.rootPage, &zero, 4))))
    return Refuse(p, EFI_OUT_OF_RESOURCES);
  ControlInfo link{};
  link.HiiHandle = p.handle;
  link.Kind = kControlSubmenu;
  link.Flags = kControlUsable;
  // The page does not exist yet, just its number. If a form fails later, RollBack removes the link
  // together with the pages.
  link.DestinationPage = firstPage;
  UINT32 offset = 0;
  if (EFI_ERROR(AppendControlInfo(&link, sizeof link, &offset)) || EFI_ERROR(AppendPageEntry(&s.rootPage, &offset, 4)))
    return Refuse(p, EFI_OUT_OF_RESOURCES);
  ++s.rootLinkCount;
}

// Prepares what the forms depend on: GUID and title, the fallback variable, the page plan and the
// root link. The title is fetched just to check that the handle's strings can be read, then freed.
void BeginFormSet(Parse& p, const IfrOp& op) {
  IfrGuid(op.at, 2, &p.formSetGuid);
  p.formSetTitle = IfrU16(op.at, 18);
  p.builtinFormSet = IsBuiltinFormSetGuid(p.formSetGuid);
  CHAR16* title = GetPackageString(p.handle, p.formSetTitle);
  if (!title) return Refuse(p, EFI_COMPROMISED_DATA);  // a form set without its strings
  fw::PoolFree(title);
  UINT32 setup = 0;
  if (FindSetupVariable(p.formSetGuid, &setup)) {
    p.setupVariable = setup;
  } else {
    // Size, handle and flags stay zero, which is what IsSetupPlaceholder looks for; a later
    // varstore with this GUID and name "Setup" takes the entry over.
    VariableInfo v{};
    v.Guid = p.formSetGuid;
    fw::MemCopy(v.Name, u"Setup", sizeof(u"Setup"));
    v.Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if (EFI_ERROR(AppendVariableInfo(v))) return Refuse(p, EFI_OUT_OF_RESOURCES);
    p.setupVariable = TableState().lastAppendedVariable;
  }
  UINT16 firstPage = static_cast<UINT16>(BuildNextPageIndex());
  BuildFormTable(p, op.at, firstPage);
  if (!Failed(p)) AppendParserRootLink(p, firstPage);
}

// One form: its page record, its controls, and the page appended.
void ParseForm(Parse& p, const IfrOp& op) {
  bool map = op.opcode == EFI_IFR_FORM_MAP_OP;
  // One method needs 22 bytes: 4 for header and form id, then 2 for the title and 16 for the GUID.
  if (map && op.length < 22) return Refuse(p, EFI_INVALID_PARAMETER);
  PageInfo page{};
  page.HiiHandle = p.handle;
  page.FormId = IfrU16(op.at, 2);
  UINT32 index = BuildNextPageIndex();
  if (index >= kNoPage) return Refuse(p, EFI_OUT_OF_RESOURCES);
  // Must equal the number BuildFormTable gave this form, because parents and REF destinations were
  // worked out from that plan.
  page.PageIndex = static_cast<UINT16>(index);
  UINT16 formSetIndex = 0;
  if (EFI_ERROR(FindOrAddFormSetInfo(p.formSetGuid, p.formSetClass, p.formSetSubClass, &formSetIndex)))
    return Refuse(p, EFI_OUT_OF_RESOURCES);
  page.FormSetIndex = formSetIndex;
  page.ParentPageIndex = ParentOfPage(p, page.PageIndex);
  if (!map) {
    page.TitleStringId = IfrU16(op.at, 4);
  } else {
    // Methods {u16 title, GUID}: the standard method's title, else the
    // first method's.
    page.TitleStringId = IfrU16(op.at, 4);
    // Methods are 18 bytes apart. In a 40-byte opcode they start at 4 and 22, and the loop ends at
    // 40 because 40 + 18 is past the length.
    for (UINTN at = 4; at + 18 <= op.length; at += 18) {
      EFI_GUID method;
      IfrGuid(op.at, at + 2, &method);
      if (GuidEqual(method, kEfiHiiStandardFormGuid)) {
        page.TitleStringId = IfrU16(op.at, at);
        page.Flags |= kPageStandardFormMap;
        break;
      }
    }
  }
  // Top pages of dynamic form sets.
  if (!p.builtinFormSet && !page.ParentPageIndex) {
    bool driverHealth = GuidEqual(p.formSetGuid, kEfiHiiDriverHealthFormsetGuid);
    bool userCredential = GuidEqual(p.formSetGuid, kEfiHiiUserCredentialFormsetGuid);
    // The top page stands for the whole form set, so it shows the form set's title in place of the
    // form's own.
    page.TitleStringId = p.formSetTitle;
    if (!gSendFormActive) {
      if (!driverHealth && !userCredential) page.Flags |= kPageDynamicTop;
      // Goes to result and not to status, so the walk continues and the pages are kept; the caller
      // gets EFI_ABORTED for a form set that is marked as parsed.
      if (driverHealth) p.result = EFI_ABORTED;
    }
    page.Flags |= kPageNoTab;
    if (page.Flags & kPageDynamicTop) page.ParentPageIndex = gDynamicParentPage;
    if (gSendFormActive && !page.ParentPageIndex) {
      // True when the page must stay without a tab: with a GUID given, for form sets other than
      // that one; without it, for driver-health and user-credential form sets.
      bool keep =
          gSendFormFormSetGuid ? !GuidEqual(*gSendFormFormSetGuid, p.formSetGuid) : (driverHealth || userCredential);
      if (!keep) page.Flags &= ~kPageNoTab;
    }
  }
  GrowBuffer buffer{};
  if (EFI_ERROR(AppendPageEntry(&buffer, &page, sizeof page))) return Refuse(p, EFI_OUT_OF_RESOURCES);
  // The page header goes into the buffer first, because BuildRecord and MODAL_TAG read or change
  // the flags of the page being built.
  ParseFormControls(p, &buffer, page.PageIndex, op.at, p.end, false, 0);
  if (!Failed(p)) {
    auto* built = reinterpret_cast<PageInfo*>(buffer.data);
    if (EFI_ERROR(AppendPageInfo(built, buffer.used))) {
      Refuse(p, EFI_OUT_OF_RESOURCES);
    } else if (built->ControlCount >= kPageControlLimit && !TableState().controlLimitReported) {
      TableState().controlLimitReported = TRUE;
      ReportUnrecoverableError(u"Reached QVS Maximum supported Controls");
    }
  }
  fw::PoolFree(buffer.data);
}

// The low two bits of the flags count the class GUIDs; with none the form set is not taken. Just
// the first class GUID, at offset 23, is compared.
bool AcceptedClass(const IfrOp& formSet) {
  if ((IfrU8(formSet.at, 22) & 0x3) == 0) return false;
  EFI_GUID cls;
  if (!IfrGuid(formSet.at, 23, &cls)) return false;
  return GuidEqual(cls, kEfiHiiPlatformSetupFormsetGuid) || GuidEqual(cls, kEfiHiiDriverHealthFormsetGuid);
}

// A debug record of a refused form set; `fault` is the offset of the
// refused opcode in the package when the check knows it.
void ReportRefusal(const Parse& p, EFI_STATUS status, UINTN fault) {
  CHAR8 line[160];
  UINT64 handle = reinterpret_cast<UINT64>(p.handle);
  // Offset 0 is the package header, where no opcode can start, so 0 can serve as "not known".
  if (fault)
    EngineAsciiSPrint(line, sizeof line, "fwsetup: forms: form set %g of handle %lx refused at byte %d: %r",
                      &p.formSetGuid, handle, fault, status);
  else
    EngineAsciiSPrint(line, sizeof line, "fwsetup: forms: form set %g of handle %lx refused: %r", &p.formSetGuid,
                      handle, status);
  EngineReportDebugText(line);
}

}  // namespace

// Parses one forms package into the setup tables. A refused form set is rolled back and reported,
// and its status is stored in the item; one with an unaccepted class ends in EFI_ABORTED without a
// report. Parsed is set once the walk has gone through without a refusal.
EFI_STATUS ParseFormPackage(FormSetItem* item) {
  if (!item || !item->Package) return EFI_INVALID_PARAMETER;
  if (item->Size < 4 || item->Package[3] != EFI_HII_PACKAGE_FORMS) return EFI_UNSUPPORTED;
  Parse p{};
  p.item = item;
  p.handle = item->Handle;
  p.package = item->Package;
  // The first 4 bytes hold a 24-bit length and, in the top byte, the package type tested above;
  // the mask leaves just the length.
  UINTN length = fw::LoadUnaligned<UINT32>(item->Package) & 0xFFFFFF;
  p.end = item->Package + fw::Min<UINT64>(length, item->Size);
  // Taken before validation so that a refusal report can name the form set. 22 bytes cover the
  // package header, the opcode's 2-byte header and the GUID, which starts at byte 6.
  if (item->Size >= 4 + 18 && item->Package[4] == EFI_IFR_FORM_SET_OP)
    fw::MemCopy(&p.formSetGuid, item->Package + 6, 16);
  UINTN fault = 0;
  EFI_STATUS valid = ValidateFormPackage(item->Package, static_cast<UINTN>(item->Size), &fault);
  if (EFI_ERROR(valid)) {
    ReportRefusal(p, valid, fault);
    item->Status = valid;
    return valid;
  }
  if (!EnsureRootPage()) return EFI_OUT_OF_RESOURCES;
  Journal journal;
  if (!TakeJournal(&journal)) return EFI_OUT_OF_RESOURCES;
  // The outer value is put back at the end, so a parse started during another one leaves the first
  // parse's lookups working.
  Parse* outer = gParse;
  gParse = &p;

  EFI_STATUS status = EFI_SUCCESS;
  UINT8 stack[kIfrMaxDepth + 1];
  UINT32 depth = 0;
  IfrCursor cursor(item->Package + 4, p.end);
  IfrOp op;
  bool finished = false;
  while (!Failed(p) && !finished && cursor.Next(&op)) {
    switch (op.opcode) {
      case EFI_IFR_GUID_OP: {
        // Class and subclass reach the forms that follow them, since ParseForm passes the current
        // values to FindOrAddFormSetInfo.
        UINT8 extended = IfrU8(op.at, 18);
        if (extended == EFI_IFR_EXTEND_OP_CLASS) p.formSetClass = IfrU16(op.at, 19);
        if (extended == EFI_IFR_EXTEND_OP_SUBCLASS) p.formSetSubClass = IfrU16(op.at, 19);
        break;
      }
      case EFI_IFR_FORM_SET_OP:
        if (!AcceptedClass(op)) {
          // Kept apart from the Parse status on purpose of the exit path below: an unaccepted
          // class is no refusal, so there is neither a rollback nor a debug line.
          status = EFI_ABORTED;
          p.formSetCondition = nullptr;
          finished = true;
          break;
        }
        BeginFormSet(p, op);
        break;
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP: ParseVarStoreOpcode(p, op.at); break;
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        if (!p.formSetCondition && op.scope) p.formSetCondition = op.at;
        break;
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP:
        ParseForm(p, op);
        // The main walk goes on after the form's END.
        if (!Failed(p) && (!cursor.SkipScope(op) || !cursor.Next(&op))) Refuse(p, cursor.Error());
        continue;
      default: break;
    }
    if (finished || Failed(p)) break;
    if (op.opcode == EFI_IFR_END_OP) {
      if (!depth) break;
      UINT8 popped = stack[--depth];
      if (IsCondition(popped)) p.formSetCondition = nullptr;
      if (popped == EFI_IFR_FORM_SET_OP) finished = true;
    } else if (op.scope) {
      stack[depth++] = op.opcode;
    }
  }
  if (!Failed(p) && cursor.Error() != EFI_SUCCESS) Refuse(p, cursor.Error());

  // Reset before the tables are freed, so FindPageForForm and ParseBoundOf cannot look into
  // released memory.
  gParse = outer;
  fw::PoolFree(p.nodes);
  fw::PoolFree(p.forms);
  fw::PoolFree(p.formAtPage);
  fw::PoolFree(p.scratch);
  if (Failed(p)) {
    // The variable copy in the journal is needed here, so it is freed after the rollback.
    RollBack(journal);
    fw::PoolFree(journal.variables);
    ReportRefusal(p, p.status, 0);
    item->Status = p.status;
    return p.status;
  }
  fw::PoolFree(journal.variables);
  if (status == EFI_ABORTED) {
    item->Status = status;
    return status;
  }
  item->Parsed = 1;
  item->Status = p.result;
  return p.result;
}

// Finds the form set's "Setup" variable, in either spelling of the first letter. `index` may be
// null when just the presence matters, and it is left alone when nothing is found.
bool FindSetupVariable(const EFI_GUID& guid, UINT32* index) {
  UINT32 count = BuildVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    const VariableInfo* v = BuildVariableAt(i);
    if (!GuidEqual(v->Guid, guid)) continue;
    // Of the setup data's own entries only a form set's placeholder (no
    // size, no storage flags) is shared: its questions have no storage.
    if (i < TableState().builtinVariableCount && (v->Size || v->Flags)) continue;
    if (SameName(v->Name, u"Setup") || SameName(v->Name, u"setup")) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

// Returns the index of the record with the same GUID, class and subclass, or appends one. A form
// set whose class differs gets its own record despite an equal GUID. `index` is written on success
// alone.
EFI_STATUS FindOrAddFormSetInfo(const EFI_GUID& guid, UINT16 formSetClass, UINT16 subclass, UINT16* index) {
  UINT32 count = BuildFormSetCount();
  for (UINT32 i = 0; i < count; ++i) {
    const FormSetInfo* f = BuildFormSetAt(i);
    if (GuidEqual(f->Guid, guid) && f->Class == formSetClass && f->SubClass == subclass) {
      *index = static_cast<UINT16>(i);
      return EFI_SUCCESS;
    }
  }
  // Keeps the new index within 16 bits, the largest being 0xFFFE.
  if (count >= 0xFFFF) return EFI_OUT_OF_RESOURCES;
  FormSetInfo record{guid, formSetClass, subclass};
  EFI_STATUS status = AppendFormSetInfo(record);
  if (!EFI_ERROR(status)) *index = static_cast<UINT16>(count);
  return status;
}

// Finds how many bytes a value of this type takes and returns them in place, without copying or
// aligning. An unknown type, or a value that does not fit before valueEnd, gives width 0 and a
// null pointer: a 32-bit type with 3 bytes left yields nothing.
DecodedValue DecodeDefaultValue(UINT8 type, const UINT8* value, const UINT8* valueEnd, UINT32 bufferLength) {
  UINT32 width;
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: width = 1; break;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: width = 2; break;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: width = 4; break;
    case EFI_IFR_TYPE_NUM_SIZE_64: width = 8; break;
    case EFI_IFR_TYPE_TIME: width = 3; break;
    case EFI_IFR_TYPE_BUFFER: width = bufferLength; break;
    case EFI_IFR_TYPE_REF: width = sizeof(EFI_HII_REF); break;
    default: width = 0; break;
  }
  if (!value || !valueEnd || valueEnd < value || UINTN(valueEnd - value) < width) width = 0;
  return DecodedValue{width, width ? value : nullptr};
}

// Works just while a parse with a form table is running. It returns 0 outside one, for an unknown
// form id, and for a form that REFs name but no FORM defines.
UINT16 FindPageForForm(UINT16 formId) {
  if (!gParse || !gParse->forms) return 0;
  FormPage* f = FindForm(*gParse, formId);
  return f && f->exists ? f->page : 0;
}

// Gives the end of the package being parsed when `op` lies inside it, else null. With nested
// parses, the innermost package alone is considered.
const UINT8* ParseBoundOf(const UINT8* op) {
  if (gParse && op >= gParse->package && op < gParse->end) return gParse->end;
  return nullptr;
}

}  // namespace engine
