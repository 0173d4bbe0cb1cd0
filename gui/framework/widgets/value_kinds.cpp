/*
 * Creates, reads and frees the records that bound a value, and classifies the numeric kinds. The
 * caller's kind code selects the record layout both when limits are widened to 64 bits and when a
 * record is freed; the record's own `kind` field is not consulted, so the two must agree.
 */
#include "gui/framework/widgets/value_kinds.h"

#include "base/pool.h"

namespace gui {

// Relies on the enum values being contiguous: 101-104 unsigned, 110-113 signed.
bool IsNumberKind(uint32_t k) { return (k >= kValueU8 && k <= kValueU64) || (k >= kValueS8 && k <= kValueS64); }

bool IsSignedKind(uint32_t k) { return k >= kValueS8 && k <= kValueS64; }

OptionListBinding* NewTextOptionList(const CHAR16* const* texts, uint32_t count) {
  // The cap keeps the byte-sized count from wrapping: 300 texts give 255 entries.
  const uint32_t n = count < kMaxBoundOptions ? count : kMaxBoundOptions;
  auto* binding = static_cast<OptionListBinding*>(fw::PoolAllocZero(sizeof(OptionListBinding)));
  auto* options = n ? static_cast<OptionEntry*>(fw::PoolAllocZero(sizeof(OptionEntry) * n)) : nullptr;
  // With no texts a null array is expected; it counts as a failure only when n is non-zero.
  if (!binding || (n && !options)) {
    fw::PoolFree(binding);
    fw::PoolFree(options);
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) options[i] = {kBindingOptionEntry, 0, kValueString, texts[i]};
  *binding = {kBindingOptionList, uint8_t(n), options};
  return binding;
}

uint32_t NumberKindSize(uint32_t k) {
  switch (k) {
    case kValueU8:
    case kValueS8: return 1;
    case kValueU16:
    case kValueS16: return 2;
    case kValueU32:
    case kValueS32: return 4;
    case kValueU64:
    case kValueS64: return 8;
    default: return 0;
  }
}

namespace {

template <class B>
void Signed(const void* b, NumberLimits* out) {
  const B* r = static_cast<const B*>(b);
  out->isSigned = true;
  out->min = r->minimum;
  out->max = r->maximum;
  // The unsigned pair carries the same bits, so a minimum of -1 appears in `umin` as all ones;
  // `isSigned` tells which pair to compare with.
  out->umin = static_cast<uint64_t>(out->min);
  out->umax = static_cast<uint64_t>(out->max);
  out->step = r->step > 0 ? static_cast<uint64_t>(r->step) : 0;
  out->format = r->format;
}

template <class B>
void Unsigned(const void* b, NumberLimits* out) {
  const B* r = static_cast<const B*>(b);
  out->isSigned = false;
  out->umin = r->minimum;
  out->umax = r->maximum;
  // A U64 limit above INT64_MAX turns negative here, so unsigned limits must be compared through
  // `umin` and `umax`.
  out->min = static_cast<int64_t>(out->umin);
  out->max = static_cast<int64_t>(out->umax);
  out->step = r->step;
  out->format = r->format;
}

}  // namespace

bool ReadNumberLimits(const void* binding, uint32_t bindingKind, NumberLimits* out) {
  if (!binding || !out) return false;
  // Step and format sit at different offsets in each layout: the step is at byte 8 for S16 and
  // byte 12 for S32.
  switch (bindingKind) {
    case kBindingS8: Signed<S8Binding>(binding, out); return true;
    case kBindingS16: Signed<S16Binding>(binding, out); return true;
    case kBindingS32: Signed<S32Binding>(binding, out); return true;
    case kBindingS64: Signed<S64Binding>(binding, out); return true;
    case kBindingU8: Unsigned<U8Binding>(binding, out); return true;
    case kBindingU16: Unsigned<U16Binding>(binding, out); return true;
    case kBindingU32: Unsigned<U32Binding>(binding, out); return true;
    case kBindingU64: Unsigned<U64Binding>(binding, out); return true;
    default: return false;
  }
}

void FreeBinding(void* binding, uint32_t bindingKind) {
  if (!binding) return;
  // Every record kind is the control's to free (numeric limits included);
  // an option list's texts belong to whoever built the list.
  if (bindingKind == kBindingOptionList) {
    // The array goes first, because its pointer lives in the record. A list freed under another
    // kind would lose its array.
    auto* list = static_cast<OptionListBinding*>(binding);
    if (list->count != 0) fw::PoolFree(list->options);
  }
  fw::PoolFree(binding);
}

}  // namespace gui
