#include "gui/framework/widgets/value_kinds.h"

#include "base/pool.h"

namespace gui {

bool ReadNumberLimits(const void*, uint32_t, NumberLimits*) { return false; }
bool IsNumberKind(uint32_t k) { return (k >= kValueU8 && k <= kValueU64) || (k >= kValueS8 && k <= kValueS64); }
bool IsSignedKind(uint32_t k) { return k >= kValueS8 && k <= kValueS64; }
uint32_t NumberKindSize(uint32_t) { return 0; }
void FreeBinding(void* binding, uint32_t) { fw::PoolFree(binding); }

}  // namespace gui
