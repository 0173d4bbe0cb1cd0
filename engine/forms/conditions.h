// What a control's IFR conditions say about it: shown, greyed out,
// suppressed, or blocking a page change or a save.
#pragma once

#include "engine/forms/setup_tables.h"

namespace engine {

// The result of a condition check.
enum ControlCondition : UINT8 {
  kConditionNone = 0,
  kConditionSuppress = 1,
  kConditionGrayOut = 3,
  kConditionInconsistent = 4,
  kConditionNoSubmit = 5,
};

// The condition of a temporary control that takes the given control's
// HII handle, page and question id, with `condition` as its condition
// scope and `question` as its question opcode (an option's own
// SUPPRESS_IF).
//
// FIXME: the expression evaluator is not part of this build yet; until it
// is, no condition holds and this gives kConditionNone.
ControlCondition CheckConditionAt(const ControlInfo* control, const UINT8* condition, const UINT8* question);

}  // namespace engine
