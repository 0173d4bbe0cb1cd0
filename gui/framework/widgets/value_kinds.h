// Value kinds and binding kinds: the layouts of a control's value block and
// of its binding record (limits of a number or a text, or the options of a
// selector). Both are pool blocks the control owns.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi/types.h"

namespace gui {

enum ValueKind : uint32_t {
  kValueU8 = 101,
  kValueU16 = 102,
  kValueU32 = 103,
  kValueU64 = 104,
  kValueString = 105,
  kValueOption = 106,  // a UINT16 index (list, selector), or an option's text
  kValueBoolean = 107,
  kValueDate = 108,
  kValueTime = 109,
  kValueS8 = 110,
  kValueS16 = 111,
  kValueS32 = 112,
  kValueS64 = 113,
  kValuePassword = 114,
  kValueText = 115,  // a string, never parsed back from text
  kValueShortTime = 116,
};

enum BindingKind : uint32_t {
  kBindingPlain = 201,
  kBindingOptionList = 202,
  kBindingOptionEntry = 203,
  kBindingS8 = 204,
  kBindingS16 = 205,
  kBindingS32 = 206,
  kBindingS64 = 207,
  kBindingU8 = 208,
  kBindingU16 = 209,
  kBindingU32 = 210,
  kBindingU64 = 211,
};

// Display formats of numbers (the display flags of a numeric question).
enum : uint8_t {
  kFormatSigned = 0x00,
  kFormatUnsigned = 0x10,
  kFormatHex = 0x20,
};

// The date and time value (the first seven bytes of the firmware's time).
struct TimeRecord {
  uint16_t year;
  uint8_t month;  // 1-12
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};
static_assert(sizeof(TimeRecord) == 8 && offsetof(TimeRecord, second) == 6, "TimeRecord layout");

struct PlainBinding {  // 201
  uint32_t kind;
  uint16_t minLength;  // characters
  uint16_t maxLength;
};

struct OptionEntry {  // 203
  uint32_t kind;
  uint8_t flag;        // 0 when built
  uint32_t valueKind;  // kValueString
  const CHAR16* text;  // owned by whoever built the list
};
static_assert(sizeof(OptionEntry) == 24 && offsetof(OptionEntry, text) == 16, "OptionEntry layout");

struct OptionListBinding {  // 202
  uint32_t kind;
  uint8_t count;
  OptionEntry* options;  // `count` entries; the array is the record's
};
static_assert(offsetof(OptionListBinding, options) == 8, "OptionListBinding layout");
// The most options a list binding holds (its count is a byte).
inline constexpr uint32_t kMaxBoundOptions = 255;
// A new list binding of text options (a pool record with its own options
// array, which the control that takes it frees): the first `count` texts,
// at most kMaxBoundOptions (none: no options array). The texts stay the
// caller's and must outlive the binding. Null when memory runs out.
OptionListBinding* NewTextOptionList(const CHAR16* const* texts, uint32_t count);

template <uint32_t Kind, class T, class Step>
struct NumberBinding {
  uint32_t kind;
  T minimum;
  T maximum;
  Step step;
  uint8_t format;
};
using S8Binding = NumberBinding<kBindingS8, int8_t, int8_t>;
using S16Binding = NumberBinding<kBindingS16, int16_t, int8_t>;
using S32Binding = NumberBinding<kBindingS32, int32_t, int16_t>;
using S64Binding = NumberBinding<kBindingS64, int64_t, int32_t>;
using U8Binding = NumberBinding<kBindingU8, uint8_t, uint8_t>;
using U16Binding = NumberBinding<kBindingU16, uint16_t, uint8_t>;
using U32Binding = NumberBinding<kBindingU32, uint32_t, uint16_t>;
using U64Binding = NumberBinding<kBindingU64, uint64_t, uint32_t>;
static_assert(offsetof(S64Binding, minimum) == 8 && offsetof(U64Binding, step) == 24, "64-bit limits layout");
static_assert(offsetof(S16Binding, step) == 8 && offsetof(U32Binding, step) == 12, "limits layout");

// A binding's limits widened to 64 bits: signed kinds in min/max (as
// int64), unsigned in umin/umax. False for a record that is not numeric.
struct NumberLimits {
  bool isSigned;
  int64_t min, max;
  uint64_t umin, umax;
  uint64_t step;  // the magnitude; a signed step below 0 is taken as 0
  uint8_t format;
};
bool ReadNumberLimits(const void* binding, uint32_t bindingKind, NumberLimits* out);

bool IsNumberKind(uint32_t valueKind);
bool IsSignedKind(uint32_t valueKind);
// Bytes of a number kind's value (1, 2, 4, 8), else 0.
uint32_t NumberKindSize(uint32_t valueKind);

// Releases a binding record of any kind (an option list's array too, not
// its texts). Nothing for null.
void FreeBinding(void* binding, uint32_t bindingKind);

}  // namespace gui
