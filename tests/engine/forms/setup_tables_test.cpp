// The table buffers: control records on 8-byte boundaries,
// a record larger than a growth step, the reuse of a removed record while
// a form set is replaced (never the record at offset 0), and a split of
// the merged tables merged again to the same pages, controls and
// variables.
#include "engine/forms/setup_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "forms_fixture.h"

namespace {

using namespace formstest;
using engine::ControlInfo;

// A control record with n extra defaults of width w.
std::vector<uint8_t> Record(EFI_HII_HANDLE handle, UINT16 questionId, UINT16 width, UINT8 extras) {
  // A record is the header, two default slots of the given width and the extras, each 2 bytes
  // longer than the width for its id. The default bytes stay zero, as the tests need only the
  // size.
  std::vector<uint8_t> r(sizeof(ControlInfo) + 2u * width + extras * (width + 2u), 0);
  ControlInfo c{};
  c.HiiHandle = handle;
  c.QuestionId = questionId;
  c.DefaultWidth = c.DefaultSize = width;
  c.ExtraDefaultCount = extras;
  std::memcpy(r.data(), &c, sizeof c);
  return r;
}

TEST_F(FormsTest, ControlRecordsSitOnEightByteBoundariesAndGrowToFit) {
  // The handle only has to differ from null, because a null handle marks a removed record, which
  // the next test relies on.
  auto* fake = reinterpret_cast<EFI_HII_HANDLE>(0x1234);
  UINT32 first = 0, second = 0, big = 0;
  std::vector<uint8_t> odd = Record(fake, 1, 3, 1);  // 64 + 6 + 5 = 75 bytes
  ASSERT_EQ(engine::AppendControlInfo(odd.data(), UINT32(odd.size()), &first), EFI_SUCCESS);
  ASSERT_EQ(engine::AppendControlInfo(odd.data(), UINT32(odd.size()), &second), EFI_SUCCESS);
  // 75 bytes are rounded up to the next multiple of 8, which is 80.
  EXPECT_EQ(second - first, 80u);
  EXPECT_EQ(second % 8, 0u);
  // 255 defaults of 16 bytes: far more than one 4096-byte step.
  std::vector<uint8_t> large = Record(fake, 2, 16, 255);
  // The record has 64 + 2 * 16 + 255 * 18 = 4686 bytes, so one step of 4096 alone is too small for
  // it.
  ASSERT_GT(large.size(), 4096u);
  ASSERT_EQ(engine::AppendControlInfo(large.data(), UINT32(large.size()), &big), EFI_SUCCESS);
  EXPECT_EQ(big % 8, 0u);
  EXPECT_EQ(engine::ControlAt(big)->QuestionId, 2);
  EXPECT_EQ(std::memcmp(engine::ControlAt(big), large.data(), large.size()), 0);
  EXPECT_GE(engine::TableState().controlData.capacity, big + large.size());
  engine::FreeSetupTables();
}

TEST_F(FormsTest, AFormSetBeingReplacedReusesARemovedRecordButNotTheFirst) {
  std::vector<uint8_t> removed = Record(nullptr, 0, 2, 0);
  std::vector<uint8_t> live = Record(reinterpret_cast<EFI_HII_HANDLE>(0x99), 5, 2, 0);
  UINT32 zero = 99, at = 0, kept = 0, again = 0;
  // The three records are of one size, 64 + 4 = 68 bytes, and start at 0, 72 and 144. The first
  // and the last are removed ones, so both would fit the record appended later.
  ASSERT_EQ(engine::AppendControlInfo(removed.data(), UINT32(removed.size()), &zero), EFI_SUCCESS);
  ASSERT_EQ(zero, 0u);
  ASSERT_EQ(engine::AppendControlInfo(live.data(), UINT32(live.size()), &kept), EFI_SUCCESS);
  ASSERT_EQ(engine::AppendControlInfo(removed.data(), UINT32(removed.size()), &at), EFI_SUCCESS);
  UINT32 used = engine::TableState().controlData.used;
  // The flag is global, so it is cleared right after the call; left on, later appends would go on
  // looking for removed records to overwrite.
  engine::gFormSetReplaceActive = 1;
  ASSERT_EQ(engine::AppendControlInfo(live.data(), UINT32(live.size()), &again), EFI_SUCCESS);
  engine::gFormSetReplaceActive = 0;
  EXPECT_EQ(again, at) << "the removed record of that size after offset 0";
  EXPECT_EQ(engine::TableState().controlData.used, used) << "nothing appended";
  EXPECT_EQ(engine::ControlAt(again)->QuestionId, 5);
  EXPECT_EQ(engine::ControlAt(0)->QuestionId, 0) << "offset 0 untouched";
  engine::FreeSetupTables();
}

// Pages, controls and variables as text, for comparing two states.
std::string Describe(FormsTest& t) {
  std::string out;
  // The page list starts with its count as a 32-bit number.
  UINT32 pages = *reinterpret_cast<UINT32*>(engine::EngineTables().pageList);
  for (UINT32 i = 0; i < pages; ++i) {
    engine::PageInfo* p = nullptr;
    // An index without a page is passed over, so it does not show in the text.
    if (EFI_ERROR(engine::GetPageInfo(i, &p))) continue;
    out += "page " + std::to_string(p->FormId) + " parent " + std::to_string(p->ParentPageIndex) + ":";
    for (UINT32 k = 0; k < p->ControlCount; ++k) {
      ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(p)[k]);
      out += " " + std::to_string(c->Kind) + "/" + std::to_string(c->QuestionId) + "/" +
             std::to_string(c->DestinationPage);
    }
    out += "\n";
  }
  for (UINT32 i = 0; i < engine::VariableCount(); ++i) out += "var " + t.Name(*engine::VariableAt(i)) + "\n";
  return out;
}

TEST_F(FormsTest, SplitTablesMergeAgainToTheSame) {
  ifr::Builder b;
  b.FormSet(Guid(95), 1, 2).VarStoreEfi(1, Guid(95), 7, "Cfg", 8).Form(1, 3);
  // The link puts a parent and a destination page into the text, both of them page indexes that a
  // wrong merge would change.
  b.CheckBox({4, 5, 0x100, 1, 0, 0}).Ref({6, 7, 0x101, 0, 0, 0}, 2).End();
  b.Form(2, 8).Numeric({9, 10, 0x102, 1, 2, 0}, 2, 0, 9, 1).End().End();
  BuildWith(b.Package());
  std::string before = Describe(*this);
  engine::SetupTableState& s = engine::TableState();
  // The addresses are taken before the split, because the merges below put new blocks in their
  // place in the table state.
  UINT8* pages = s.mergedPages;
  UINT8* variables = s.mergedVariables;
  UINT8* formSets = s.mergedFormSets;
  ASSERT_TRUE(pages && variables && formSets);
  UINT32 variableCount = engine::VariableCount();

  ASSERT_EQ(engine::SplitSetupTables(), EFI_SUCCESS);
  // After the split the variables are counted on the build side again, and none is lost.
  EXPECT_EQ(engine::BuildVariableCount(), variableCount);
  ASSERT_EQ(engine::MergeFormSetList(), EFI_SUCCESS);
  ASSERT_EQ(engine::MergeVariableList(), EFI_SUCCESS);
  ASSERT_EQ(engine::MergePageList(), EFI_SUCCESS);
  EXPECT_EQ(Describe(*this), before);
  // Each merge freed the block the split left.
  EXPECT_FALSE(m->pool().IsLive(pages));
  EXPECT_FALSE(m->pool().IsLive(variables));
  EXPECT_FALSE(m->pool().IsLive(formSets));
  engine::FreeSetupTables();
}

}  // namespace
