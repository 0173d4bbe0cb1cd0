#include "engine/forms/conditions.h"

namespace engine {

ControlCondition CheckConditionAt(const ControlInfo* control, const UINT8* condition, const UINT8* question) {
  (void)control;
  (void)condition;
  (void)question;
  return kConditionNone;
}

}  // namespace engine
