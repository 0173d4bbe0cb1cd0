#include "engine/forms/callbacks.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callback_context.h"
#include "engine/forms/conditions.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/control_values.h"
#include "engine/forms/hii_routines.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/question_storage.h"
#include "uefi/protocols/hii_config.h"

namespace engine {

UINT8 gCallbackSequenceActive;
EFI_BROWSER_ACTION gCurrentCallbackAction;
UINT8 gCallbackValueDiscarded;

namespace {

BrowserActionHandler gActionHandler;
PasswordEncoder gPasswordEncoder;

// A copy kept for the next callback; always wiped when dropped (it may be
// a password).
struct PendingCopy {
  UINT8* data;
  UINTN size;
};
PendingCopy gPendingValue;  // PendingCallbackValue
PendingCopy gPendingText;   // PendingCallbackText

void Drop(PendingCopy* p) {
  if (p->data) fw::PoolFreeSecure(p->data, p->size);
  p->data = nullptr;
  p->size = 0;
}

// A zeroed pool block wiped when its owner goes.
class SecretBlock {
 public:
  explicit SecretBlock(UINTN size) : data_(static_cast<UINT8*>(fw::PoolAllocZero(size))), size_(data_ ? size : 0) {}
  ~SecretBlock() {
    if (data_) fw::PoolFreeSecure(data_, size_);
  }
  SecretBlock(const SecretBlock&) = delete;
  SecretBlock& operator=(const SecretBlock&) = delete;
  UINT8* Get() const { return data_; }

 private:
  UINT8* data_;
  UINTN size_;
};

// The engine's languages for a string handed to a driver ("en-US" before
// the list is built).
UINTN CallbackLanguages(const CHAR16** codes, UINTN capacity) {
  UINTN count = 0;
  const LanguageInfo* languages = EngineLanguages(&count);
  UINTN n = 0;
  for (UINTN i = 0; languages && i < count && n < capacity; ++i)
    if (languages[i].Code) codes[n++] = languages[i].Code;
  if (!n) codes[n++] = u"en-US";
  return n;
}

// A string of the driver's package holding the text in every language
// the package takes, under one id (a language that refuses it goes
// without, so no second copy is made); 0 when none took it.
UINT16 AddCallbackString(EFI_HII_HANDLE handle, const CHAR16* text) {
  const CHAR16* codes[16];
  UINTN n = CallbackLanguages(codes, fw::CountOf(codes));
  UINT16 id = 0;
  for (UINTN i = 0; i < n; ++i) {
    UINT16 got = SetHiiStringForLanguage(handle, id, codes[i], text);
    if (got != 0xFFFF && !id) id = got;
  }
  return id;
}

// Empties a string that carried a text to a driver, in every language.
void EmptyCallbackString(EFI_HII_HANDLE handle, UINT16 id) {
  const CHAR16* codes[16];
  UINTN n = CallbackLanguages(codes, fw::CountOf(codes));
  for (UINTN i = 0; i < n; ++i) SetHiiStringForLanguage(handle, id, codes[i], u"");
}

EFI_STATUS HandleActionRequest(EFI_BROWSER_ACTION_REQUEST request) {
  if (gActionHandler) return gActionHandler(request);
  if (request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT || request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD)
    gCallbackValueDiscarded = 1;
  return EFI_SUCCESS;
}

bool ActionOf(UINT32 kind, EFI_BROWSER_ACTION* action) {
  switch (kind) {
    case kCallbackChanging: *action = EFI_BROWSER_ACTION_CHANGING; return true;
    case kCallbackRetrieve: *action = EFI_BROWSER_ACTION_RETRIEVE; return true;
    case kCallbackFormOpen: *action = EFI_BROWSER_ACTION_FORM_OPEN; return true;
    case kCallbackFormClose: *action = EFI_BROWSER_ACTION_FORM_CLOSE; return true;
    case kCallbackDefaultStandard: *action = EFI_BROWSER_ACTION_DEFAULT_STANDARD; return true;
    case kCallbackDefaultManufacturing: *action = EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING; return true;
    default: return false;
  }
}

// Questions that get CHANGED after an accepted CHANGING.
bool GetsChanged(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
  }
}

// The callback value's type for a question's value; false for opcodes
// that carry none.
bool ValueType(const UINT8* op, UINT8* type) {
  switch (op[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP: *type = IfrU8(op, 13) & EFI_IFR_NUMERIC_SIZE; return true;
    case EFI_IFR_CHECKBOX_OP: *type = EFI_IFR_TYPE_BOOLEAN; return true;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP: *type = EFI_IFR_TYPE_STRING; return true;
    case EFI_IFR_DATE_OP: *type = EFI_IFR_TYPE_DATE; return true;
    case EFI_IFR_TIME_OP: *type = EFI_IFR_TYPE_TIME; return true;
    case EFI_IFR_ORDERED_LIST_OP: *type = EFI_IFR_TYPE_BUFFER; return true;
    default: return false;
  }
}

bool IsText(UINT8 opcode) { return opcode == EFI_IFR_PASSWORD_OP || opcode == EFI_IFR_STRING_OP; }

// Writes `bytes` (width) into the working cache unless it holds them
// already (a value written only when it changes marks nothing changed).
EFI_STATUS WriteIfChanged(const ControlInfo* control, const UINT8* bytes, UINTN width) {
  SecretBlock current(width);
  if (!current.Get()) return EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(ReadQuestionBytes(control, current.Get(), width)) && fw::MemCompare(current.Get(), bytes, width) == 0)
    return EFI_SUCCESS;
  return WriteQuestionBytes(control, bytes, width);
}

// Writes the value a driver left in the callback value back into the
// working cache.
EFI_STATUS WriteBack(const ControlInfo* control, const UINT8* value, UINTN width) {
  const UINT8* q = control->Question;
  if (!width) return EFI_OUT_OF_RESOURCES;
  if (!IsText(q[0])) return WriteIfChanged(control, value, width);
  // The text of the string the value names, fetched again from the
  // driver's package, cut to the storage width.
  UINT16 id = 0;
  fw::MemCopy(&id, value, sizeof id);
  SecretBlock text(width + sizeof(CHAR16));
  if (!text.Get()) return EFI_OUT_OF_RESOURCES;
  CHAR16* fetched = HiiGetStringAlloc(control->HiiHandle, id);
  if (fetched) {
    UINTN length = EngineStrLen(fetched);
    fw::MemCopy(text.Get(), fetched, fw::Min(width, length * sizeof(CHAR16)));
    ZeroFreeStringAndNull(&fetched, (length + 1) * sizeof(CHAR16));
  }
  if (q[0] == EFI_IFR_PASSWORD_OP && IsEncodedPassword(control)) {
    // FIXME: the password record is written only in its encoded form, by
    // the encoder the password code registers; until it does, nothing is
    // written back.
    if (!gPasswordEncoder) return EFI_SUCCESS;
    SecretBlock encoded(width);
    if (!encoded.Get()) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = gPasswordEncoder(control, reinterpret_cast<const CHAR16*>(text.Get()), encoded.Get(), width);
    return EFI_ERROR(status) ? status : WriteQuestionBytes(control, encoded.Get(), width);
  }
  return WriteIfChanged(control, text.Get(), width);
}

}  // namespace

void SetBrowserActionHandler(BrowserActionHandler handler) { gActionHandler = handler; }
void SetPasswordEncoder(PasswordEncoder encoder) { gPasswordEncoder = encoder; }

EFI_STATUS GetDriverConfigAccess(EFI_HII_HANDLE handle, EFI_HII_CONFIG_ACCESS_PROTOCOL** access) {
  *access = nullptr;
  EFI_HII_DATABASE_PROTOCOL* db = nullptr;
  EFI_STATUS status = LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &db);
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE driver = nullptr;
  status = db->GetPackageListHandle(db, handle, &driver);
  if (EFI_ERROR(status)) return status;
  status = fw::gBootServices->HandleProtocol(driver, fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid),
                                             reinterpret_cast<VOID**>(access));
  if (EFI_ERROR(status)) return status;
  return *access && (*access)->Callback ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS CallDriverCallback(EFI_HII_HANDLE handle, UINT16 questionId, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                              EFI_BROWSER_ACTION action) {
  // Nested deeper than the context stack holds: the driver could not be
  // told whose values it asks for, so the nested call fails.
  if (CallbackContextDepth() > kCallbackContextDepth) return EFI_OUT_OF_RESOURCES;
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
  EFI_STATUS status = GetDriverConfigAccess(handle, &access);
  if (EFI_ERROR(status)) return status;

  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The flags are put back as they were: a sequence of callbacks keeps its
  // flag over each of its calls.
  UINT8 sequence = gCallbackSequenceActive;
  EFI_BROWSER_ACTION previous = gCurrentCallbackAction;
  {
    DriverCallScope call;
    gCallbackSequenceActive = 1;
    gCurrentCallbackAction = action;
    status = access->Callback(access, action, questionId, type, value, &request);
    gCurrentCallbackAction = previous;
    gCallbackSequenceActive = sequence;
  }
  if (EFI_ERROR(status)) return status;
  EFI_STATUS update = CompleteFormUpdate();
  if (request != EFI_BROWSER_ACTION_REQUEST_NONE) return HandleActionRequest(request);
  return update;
}

EFI_STATUS InvokeControlCallback(const ControlInfo* control, UINT16 questionId, UINT32 kind) {
  struct DropPending {
    ~DropPending() {
      Drop(&gPendingValue);
      Drop(&gPendingText);
    }
  } dropPending;
  EFI_BROWSER_ACTION action = 0;
  if (!ActionOf(kind, &action)) return EFI_UNSUPPORTED;
  if (!control) return EFI_INVALID_PARAMETER;
  if (control->HiiHandle == OwnStrings()) return EFI_SUCCESS;
  const UINT8* q = control->Question;
  UINT8 opcode = q ? q[0] : 0;
  bool formOpen = action == EFI_BROWSER_ACTION_FORM_OPEN;
  bool carriesValue = !formOpen && q && opcode != EFI_IFR_ACTION_OP && opcode != EFI_IFR_REF_OP;

  UINTN width = carriesValue ? QuestionStorageWidth(control) : 0;
  // The callback value: the IFR union, or the whole value for wider ones
  // (texts get a terminator).
  UINTN room = fw::Max<UINTN>(width + sizeof(CHAR16), sizeof(EFI_IFR_TYPE_VALUE));
  SecretBlock value(room);
  SecretBlock given(room);
  if (!value.Get() || !given.Get()) return EFI_OUT_OF_RESOURCES;
  auto* v = reinterpret_cast<EFI_IFR_TYPE_VALUE*>(value.Get());
  UINT8 type = EFI_IFR_TYPE_UNDEFINED;
  UINT16 carrier = 0;  // a string added to carry a text

  if (formOpen) {
    type = EFI_IFR_TYPE_UNDEFINED;
  } else if (opcode == EFI_IFR_ACTION_OP) {
    type = EFI_IFR_TYPE_ACTION;
    v->string = IfrLength(q) >= 15 ? IfrU16(q, 13) : 0;
  } else if (opcode == EFI_IFR_REF_OP) {
    type = EFI_IFR_TYPE_REF;
  } else {
    if (!q || !ValueType(q, &type)) return EFI_UNSUPPORTED;
    if (!width) return EFI_OUT_OF_RESOURCES;
    if (opcode == EFI_IFR_PASSWORD_OP && gPendingText.data) {
      fw::MemCopy(given.Get(), gPendingText.data, fw::Min(width, gPendingText.size));
    } else {
      EFI_STATUS status = ReadQuestionBytes(control, given.Get(), width);
      if (EFI_ERROR(status)) return status;
    }
    fw::MemCopy(value.Get(), given.Get(), width);
    // The driver sees the old value in the cache while it is asked about
    // the new one.
    if (gPendingValue.data) StoreQuestionBytes(control, gPendingValue.data, gPendingValue.size);
    if (IsText(opcode)) {
      carrier = AddCallbackString(control->HiiHandle, reinterpret_cast<const CHAR16*>(given.Get()));
      if (!carrier) return EFI_OUT_OF_RESOURCES;
      fw::MemZero(value.Get(), room);
      v->string = carrier;
    }
  }

  EFI_STATUS status;
  {
    CallbackContextScope context(control->HiiHandle, control->VariableIndex);
    gCallbackValueDiscarded = 0;
    status = CallDriverCallback(control->HiiHandle, questionId, type, v, action);
  }
  EFI_STATUS result = status;
  bool accepted = status == EFI_SUCCESS || status == EFI_NOT_FOUND;
  if (KindOf(*control) != kControlSubmenu && accepted && carriesValue && !gCallbackValueDiscarded) {
    EFI_STATUS written = WriteBack(control, value.Get(), width);
    if (EFI_ERROR(written)) result = written;
  }
  if (action == EFI_BROWSER_ACTION_CHANGING && status == EFI_SUCCESS && GetsChanged(opcode) &&
      KindOf(*control) != kControlSubmenu) {
    CallbackContextScope context(control->HiiHandle, control->VariableIndex);
    CallDriverCallback(control->HiiHandle, questionId, type, v, EFI_BROWSER_ACTION_CHANGED);
    if (!EFI_ERROR(result)) result = EFI_SUCCESS;
  }
  // The text leaves the driver's package.
  if (carrier) EmptyCallbackString(control->HiiHandle, carrier);
  return result;
}

EFI_STATUS InvokeActionCallback(const ControlInfo* control, UINT16 questionId) {
  if (!control || !control->Question || control->Question[0] != EFI_IFR_ACTION_OP) return EFI_INVALID_PARAMETER;
  EFI_IFR_TYPE_VALUE v{};
  v.string = IfrU16(control->Question, 2);
  CallbackContextScope context(control->HiiHandle, control->VariableIndex);
  return CallDriverCallback(control->HiiHandle, questionId, EFI_IFR_TYPE_ACTION, &v, EFI_BROWSER_ACTION_CHANGING);
}

void SaveControlValueForCallback(const ControlInfo* control) {
  Drop(&gPendingValue);
  if (!control || !(control->Flags & kControlInteractive)) return;
  UINTN width = QuestionStorageWidth(control);
  if (!width) return;
  auto* copy = static_cast<UINT8*>(fw::PoolAllocZero(width));
  if (!copy) return;
  if (EFI_ERROR(ReadQuestionBytes(control, copy, width))) {
    fw::PoolFreeSecure(copy, width);
    return;
  }
  gPendingValue = {copy, width};
}

void SavePasswordTextForCallback(const ControlInfo* control, const CHAR16* text) {
  Drop(&gPendingText);
  if (!control || !text || !(control->Flags & kControlInteractive)) return;
  UINTN width = QuestionStorageWidth(control);
  if (!width) return;
  auto* copy = static_cast<UINT8*>(fw::PoolAllocZero(width + sizeof(CHAR16)));
  if (!copy) return;
  fw::MemCopy(copy, text, fw::Min(width, EngineStrnLen(text, width / sizeof(CHAR16)) * sizeof(CHAR16)));
  gPendingText = {copy, width + sizeof(CHAR16)};
}

void InvokeAllControlCallbacks(UINT32 kind) {
  SetupTables& t = EngineTables();
  if (!t.pageList) return;
  UINT8 sequence = gCallbackSequenceActive;
  gCallbackSequenceActive = 1;
  UINT32 pages = fw::LoadUnaligned<UINT32>(t.pageList);
  for (UINT32 i = 0; i < pages; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || !page->HiiHandle || !page->ControlCount) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const ControlInfo* c = ControlAt(offsets[k]);
      if (!c || !(c->Flags & kControlInteractive)) continue;
      Drop(&gPendingValue);
      InvokeControlCallback(c, c->QuestionId, kind);
    }
  }
  gCallbackSequenceActive = sequence;
}

EFI_STATUS ChangeControlValue(const ControlInfo* control, const VOID* value, UINTN size) {
  if (!control || !control->Question || !value || !size) return EFI_INVALID_PARAMETER;
  if (control->Question[0] == EFI_IFR_PASSWORD_OP) return EFI_UNSUPPORTED;
  bool interactive = (control->Flags & kControlInteractive) != 0;
  if (interactive) SaveControlValueForCallback(control);
  EFI_STATUS status = WriteQuestionBytes(control, value, size);
  if (EFI_ERROR(status)) {
    SaveControlValueForCallback(nullptr);
    return status;
  }
  if (interactive) status = InvokeControlCallback(control, control->QuestionId, kCallbackChanging);
  if (!EFI_ERROR(status)) RunWriteExpressions(control);
  return status;
}

}  // namespace engine
