/*
 * Binds functions to the names in the hook table and runs hooks through those bindings. Attach
 * checks a function against the form the table expects and stores it in gAttached;
 * ResolveHookFunction reads it back, but answers for the shared functions itself. The dispatchers
 * find a hook by id and form, then resolve each member just before calling it, so a new binding
 * takes effect without any rebuilding.
 */
#include "engine/core/hooks.h"

namespace engine {

namespace {

constexpr UINTN kFunctionCount = static_cast<UINTN>(HookFunction::Count);

// The functions attached to the table's names. Zero-initialised: nothing
// is attached until the owners start.
HookFn gAttached[kFunctionCount];

// ResolveHookFunction answers for these before it looks at gAttached, so a binding stored for one
// would never be read; Attach refuses them for that reason.
bool IsShared(HookFunction f) {
  return f == HookFunction::DoNothing || f == HookFunction::DoNothingWithData || f == HookFunction::ReturnZero;
}

template <class Fn>
EFI_STATUS Attach(HookFunction f, HookForm form, Fn fn, Fn HookFn::*slot) {
  UINTN i = static_cast<UINTN>(f);
  // The range test has to precede the form lookup and the array write, as Count and larger values
  // name no function. Refusing null means that a binding can be replaced but not removed.
  if (!fn || i >= kFunctionCount || IsShared(f) || HookFunctionForm(f) != form) return EFI_INVALID_PARAMETER;
  HookFn bound;
  bound.form = form;
  // The slot must be the union member that belongs to the form, because readers choose the member
  // by form alone.
  bound.*slot = fn;
  gAttached[i] = bound;
  return EFI_SUCCESS;
}

// The members of a hook of the given form, or null when the id is missing
// from the table or the hook has another form.
const HookDefinition* Lookup(HookId id, HookForm form) {
  const HookDefinition* h = FindHookDefinition(id);
  return h && h->form == form ? h : nullptr;
}

}  // namespace

void DoNothing() {}
void DoNothingWithData(VOID*, UINT64) {}
UINT64 ReturnZero(VOID*) { return 0; }

EFI_STATUS AttachHookFunction(HookFunction f, HookPlainFn fn) { return Attach(f, HookForm::Plain, fn, &HookFn::plain); }
EFI_STATUS AttachHookFunction(HookFunction f, HookByteFn fn) { return Attach(f, HookForm::OrByte, fn, &HookFn::byte); }
EFI_STATUS AttachHookFunction(HookFunction f, HookDataFn fn) { return Attach(f, HookForm::Data, fn, &HookFn::data); }
EFI_STATUS AttachHookFunction(HookFunction f, HookObjectFn fn) {
  return Attach(f, HookForm::Object, fn, &HookFn::object);
}
EFI_STATUS AttachHookFunction(HookFunction f, HookKeyFn fn) { return Attach(f, HookForm::Key, fn, &HookFn::key); }
EFI_STATUS AttachHookFunction(HookFunction f, HookColorFn fn) { return Attach(f, HookForm::Color, fn, &HookFn::color); }
EFI_STATUS AttachHookFunction(HookFunction f, HookPointerFn fn) {
  return Attach(f, HookForm::Pointer, fn, &HookFn::pointer);
}

// An unattached name gives form Plain with a null pointer, whatever form the table has for it.
// Callers therefore compare the form first and then test that form's pointer.
HookFn ResolveHookFunction(HookFunction f) {
  HookFn fn;
  switch (f) {
    case HookFunction::DoNothing:
      fn.form = HookForm::Plain;
      fn.plain = &DoNothing;
      return fn;
    case HookFunction::DoNothingWithData:
      fn.form = HookForm::Data;
      fn.data = &DoNothingWithData;
      return fn;
    case HookFunction::ReturnZero:
      fn.form = HookForm::Object;
      fn.object = &ReturnZero;
      return fn;
    default: break;
  }
  UINTN i = static_cast<UINTN>(f);
  if (i < kFunctionCount) return gAttached[i];
  return fn;
}

bool FindHook(HookId id, HookForm form, HookMembers* members) {
  const HookDefinition* h = Lookup(id, form);
  if (!h) return false;
  // A null members pointer just asks whether the hook exists with this form. On a false return the
  // caller's structure is left untouched.
  if (members) {
    members->functions = h->members;
    members->count = h->memberCount;
  }
  return true;
}

void CallHook(HookId id, HookPlainFn defaultFn) {
  const HookDefinition* h = Lookup(id, HookForm::Plain);
  if (!h) {
    if (defaultFn) defaultFn();
    return;
  }
  for (UINT8 i = 0; i < h->memberCount; ++i) {
    // Resolving inside the loop lets a member attach a later one and have it run in the same pass.
    HookFn fn = ResolveHookFunction(h->members[i]);
    if (fn.form == HookForm::Plain && fn.plain) fn.plain();
  }
}

void CallHookWithData(HookId id, HookDataFn defaultFn, VOID* data, UINT64 value) {
  const HookDefinition* h = Lookup(id, HookForm::Data);
  if (!h) {
    if (defaultFn) defaultFn(data, value);
    return;
  }
  for (UINT8 i = 0; i < h->memberCount; ++i) {
    HookFn fn = ResolveHookFunction(h->members[i]);
    if (fn.form == HookForm::Data && fn.data) fn.data(data, value);
  }
}

UINT64 CallObjectHook(HookId id, HookObjectFn defaultFn, VOID* object) {
  const HookDefinition* h = Lookup(id, HookForm::Object);
  if (!h) return defaultFn ? defaultFn(object) : 0;
  // A skipped member leaves the result alone: if the first returns 5 and the second is unattached,
  // the caller gets 5. With no member run it is 0.
  UINT64 result = 0;
  for (UINT8 i = 0; i < h->memberCount; ++i) {
    HookFn fn = ResolveHookFunction(h->members[i]);
    if (fn.form == HookForm::Object && fn.object) result = fn.object(object);
  }
  return result;
}

UINT8 RunPostPasswordHook() {
  const HookDefinition* h = Lookup(HookId::PostPasswordHook, HookForm::OrByte);
  if (!h) {
    HookFn fallback = ResolveHookFunction(HookFunction::PostPasswordCheck);
    return fallback.form == HookForm::OrByte && fallback.byte ? fallback.byte() : 0;
  }
  UINT8 result = 0;
  for (UINT8 i = 0; i < h->memberCount; ++i) {
    HookFn fn = ResolveHookFunction(h->members[i]);
    // A nonzero byte doesn't end the loop, so later members still run; results 0x01 and 0x04 give
    // 0x05.
    if (fn.form == HookForm::OrByte && fn.byte) result = static_cast<UINT8>(result | fn.byte());
  }
  return result;
}

void RunHook(HookId id) {
  const HookDefinition* h = FindHookDefinition(id);
  HookFn fallback = h ? ResolveHookFunction(h->defaultFunction) : HookFn{};
  // Reading the plain pointer of a function of another form would call it with the wrong
  // signature, so such a default is passed as null.
  CallHook(id, fallback.form == HookForm::Plain ? fallback.plain : nullptr);
}

void RunHookWithData(HookId id, VOID* data, UINT64 value) {
  const HookDefinition* h = FindHookDefinition(id);
  HookFn fallback = h ? ResolveHookFunction(h->defaultFunction) : HookFn{};
  CallHookWithData(id, fallback.form == HookForm::Data ? fallback.data : nullptr, data, value);
}

VOID EFIAPI RunPostKeyHook(EFI_EVENT event, VOID* context) {
  RunHookWithData(HookId::PostKeyPollHook, event, static_cast<UINT64>(reinterpret_cast<UINTN>(context)));
}

}  // namespace engine
