// A driver call nested deeper than the callback context stack fails
// instead of running under an unknown form set (the pairing of pushes and
// pops past the stack is tested with the configuration routing).
#include "engine/forms/callback_context.h"

#include <gtest/gtest.h>

#include "engine/forms/callbacks.h"
#include "forms_fixture.h"

namespace {

using namespace formstest;

class NestedDriverCalls : public FormsTest {};

TEST_F(NestedDriverCalls, BeyondTheContextStackFail) {
  auto handle = [](UINTN i) { return reinterpret_cast<EFI_HII_HANDLE>(0x1000 + i); };
  for (UINTN i = 0; i < engine::kCallbackContextDepth; ++i) engine::PushCallbackContext(handle(i), UINT32(i));
  EXPECT_EQ(engine::gCallbackFormSetHandle, handle(engine::kCallbackContextDepth - 1));
  EFI_IFR_TYPE_VALUE v{};
  EXPECT_NE(engine::CallDriverCallback(handle(0), 1, EFI_IFR_TYPE_NUM_SIZE_8, &v, EFI_BROWSER_ACTION_CHANGING),
            EFI_OUT_OF_RESOURCES)
      << "a full stack still knows its top";
  {
    engine::CallbackContextScope deeper(handle(99), 99);
    EXPECT_EQ(engine::gCallbackFormSetHandle, nullptr);
    EXPECT_EQ(engine::CallDriverCallback(handle(99), 1, EFI_IFR_TYPE_NUM_SIZE_8, &v, EFI_BROWSER_ACTION_CHANGING),
              EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ(engine::gCallbackFormSetHandle, handle(engine::kCallbackContextDepth - 1));
  EXPECT_EQ(engine::gCallbackVariableIndex, engine::kCallbackContextDepth - 1);
  for (UINTN i = 0; i < engine::kCallbackContextDepth; ++i) engine::PopCallbackContext();
  EXPECT_EQ(engine::CallbackContextDepth(), 0u);
  EXPECT_EQ(engine::gCallbackFormSetHandle, nullptr);
}

}  // namespace
