// The benchmarks' large form set (tests/support/large_forms.h) parses
// whole: every form a page, every question a control, each varstore kind
// bound, and the tables freed without a block left.
#include <gtest/gtest.h>

#include "engine/forms/forms_fixture.h"
#include "support/large_forms.h"

namespace formstest {
namespace {

TEST_F(FormsTest, TheLargeFormSetParsesWhole) {
  EFI_HII_HANDLE h = Publish(formsupport::LargeFormSetList());
  // The serial is read after the list is published and before the build, so the count of live
  // blocks at the end covers what the build allocated and not the published list itself.
  uint64_t before = m->pool().Serial();
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  std::vector<engine::PageInfo*> pages = PagesOf(h);
  ASSERT_EQ(pages.size(), 60u);
  UINT32 questions = 0, conditioned = 0, kinds = 0;
  for (engine::PageInfo* p : pages)
    for (UINT32 k = 0; k < p->ControlCount; ++k) {
      engine::ControlInfo* c = Control(p, k);
      // Text, subtitles, reset buttons, rules and checks are records too but ask for no value, so
      // they fall to the default case and stay out of the count.
      switch (engine::KindOf(*c)) {
        case engine::kControlSubmenu:
        case engine::kControlOneOf:
        case engine::kControlNumeric:
        case engine::kControlCheckbox:
        case engine::kControlString:
        case engine::kControlPassword:
        case engine::kControlDate:
        case engine::kControlTime:
        case engine::kControlOrderedList:
        case engine::kControlAction: ++questions; break;
        default: break;
      }
      // Conditions are counted over all records, rules and checks included, and not just over
      // questions.
      if (c->Condition) ++conditioned;
      // One bit for each kind seen. The mask keeps the shift below 32, the width of the word,
      // since a longer shift is undefined.
      kinds |= 1u << (engine::KindOf(*c) & 31);
    }
  EXPECT_EQ(questions, formsupport::LargeFormSetQuestions());
  EXPECT_GT(conditioned, 800u);
  for (UINT32 kind :
       {engine::kControlSubmenu, engine::kControlOneOf, engine::kControlNumeric, engine::kControlCheckbox,
        engine::kControlString, engine::kControlPassword, engine::kControlDate, engine::kControlTime,
        engine::kControlOrderedList, engine::kControlAction, engine::kControlResetButton, engine::kControlText,
        engine::kControlSubtitle, engine::kControlRule, engine::kControlNoSubmitIf, engine::kControlInconsistentIf})
    EXPECT_TRUE(kinds & (1u << kind)) << "kind " << kind;
  // Six buffer stores, the EFI varstore, four name/value entries.
  EXPECT_EQ(VariablesOf(h).size(), 11u);
  EXPECT_EQ(Debug("parsed, 60 pages").size(), 1u);
  engine::FreeSetupTables();
  // The variable caches outlive the tables.
  for (engine::VariableCacheTable* t :
       {&engine::gVariableCache, &engine::gMfgDefaultsCache, &engine::gStdDefaultsCache})
    engine::FreeVariableCache(t);
  engine::FreeVariableSnapshot();
  size_t left = 0;
  // Each block still live is reported by address and size, so that a failure shows which
  // allocation was left and not just how many.
  for (auto& [p, block] : m->pool().LiveSince(before)) {
    ++left;
    ADD_FAILURE() << "left: " << p << " " << block.size;
  }
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace formstest
