#include "support/product_state.h"

#include <gtest/gtest.h>

#include "engine/core/boot_requests.h"
#include "engine/core/text_screen.h"
#include "support/test_machine.h"

namespace {

// Each test machine is a new boot: the product's globals are as the image
// has them, whatever the previous machine left.
TEST(ProductState, EveryMachineStartsWithTheGlobalsOfAFreshImage) {
  ASSERT_GT(fwtest::ProductStateSize(), 0u) << "the product's data is not in its own section";
  {
    fwtest::TestMachine first;
    engine::gBootFlowRequest = 6;
    engine::gHotKeyBootOption = 3;
    engine::gScreenColumns = 80;
    ASSERT_EQ(engine::AllocateTextScreens(), EFI_SUCCESS);
    ASSERT_NE(engine::TextScreen(), nullptr);
  }
  fwtest::TestMachine second;
  EXPECT_EQ(engine::gBootFlowRequest, 0u);
  EXPECT_EQ(engine::gHotKeyBootOption, ~0ull);
  EXPECT_EQ(engine::gScreenColumns, engine::kTextScreenMaxColumns);
  EXPECT_EQ(engine::TextScreen(), nullptr) << "a buffer of the first machine's pool";
}

}  // namespace
