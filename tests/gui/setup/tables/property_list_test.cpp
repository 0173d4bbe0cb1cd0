// Property lists copied from a property table: the kinds table, scaling at
// 1024 x 768 and at 1920 x 1080 (truncation toward zero), runs that carry
// other set ids, empty sets, stray ids, and typed reads that check sizes.
#include "gui/setup/tables/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/setup/tables/screen_scale.h"
#include "screens/scaling.h"
#include "support/test_machine.h"

namespace {

using gui::PropertyListEntry;
using gui::PropertyRecord;

PropertyRecord Rec(UINT32 set, UINT32 id, UINT64 value) {
  PropertyRecord r{};
  r.SetId = set;
  r.PropertyId = id;
  std::memcpy(r.Value, &value, sizeof value);
  return r;
}

std::vector<std::pair<UINT32, UINT64>> Entries(const PropertyListEntry* l) {
  std::vector<std::pair<UINT32, UINT64>> out;
  for (; l; l = l->next) {
    UINT64 v = 0;
    std::memcpy(&v, l->value, l->size < 8 ? l->size : 8);
    out.push_back({l->id, v});
  }
  return out;
}

class PropertyListTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { serial = m->pool().Serial(); }
  void TearDown() override {
    gui::FreePropertyList(&list);
    // Everything the test made is freed.
    EXPECT_TRUE(m->pool().LiveSince(serial).empty());
    fwtest::MachineTest::TearDown();
  }
  uint64_t serial = 0;
  PropertyListEntry* list = nullptr;
};

TEST_F(PropertyListTest, KindsAndStoredSizes) {
  struct Case {
    UINT32 id;
    gui::PropertyKind kind;
    UINT16 size;
  } cases[] = {
      {301, gui::PropertyKind::kScaleSignedX, 4}, {303, gui::PropertyKind::kScaleUnsignedX, 4},
      {302, gui::PropertyKind::kScaleSignedY, 4}, {310, gui::PropertyKind::kScaleUnsignedY, 4},
      {403, gui::PropertyKind::kScaleOffsetX, 4}, {404, gui::PropertyKind::kScaleOffsetY, 4},
      {305, gui::PropertyKind::kCopy4, 4},        {1024, gui::PropertyKind::kCopy4, 4},
      {356, gui::PropertyKind::kCopy8, 8},        {387, gui::PropertyKind::kCopy8, 8},
      {309, gui::PropertyKind::kCopy16, 16},      {380, gui::PropertyKind::kCopy16, 16},
      {372, gui::PropertyKind::kCopy2, 2},        {605, gui::PropertyKind::kCopy2, 2},
      {335, gui::PropertyKind::kCopy1, 1},        {409, gui::PropertyKind::kCopy1, 1},
      {307, gui::PropertyKind::kNotCopied, 0},    {0, gui::PropertyKind::kNotCopied, 0},
      {598, gui::PropertyKind::kNotCopied, 0},    {1025, gui::PropertyKind::kNotCopied, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(gui::ClassifyProperty(c.id), c.kind);
    EXPECT_EQ(gui::PropertyStoredSize(gui::ClassifyProperty(c.id)), c.size);
  }
}

TEST_F(PropertyListTest, ScaledAndCopiedValuesAtBothResolutions) {
  // Values of the 1024 x 768 layout and what they become.
  struct Case {
    const char* what;
    UINT32 id;
    UINT64 value;
    UINT64 at1024;
    UINT64 at1920;
  } cases[] = {
      {"width 250 (x 1.875)", 303, 250, 250, 468},
      {"height 25 (x 1.40625 = 35.156)", 304, 25, 25, 35},
      {"font size 14", 310, 14, 14, 19},
      {"x -5 truncates toward zero", 301, UINT32(-5), UINT32(-5), UINT32(-9)},
      {"inner y -7", 323, UINT32(-7), UINT32(-7), UINT32(-9)},
      {"text x -1 stays", 403, UINT32(-1), UINT32(-1), UINT32(-1)},
      {"text y by the y factor", 404, 100, 100, 140},
      {"colour copied", 305, 0xFFF2B700, 0xFFF2B700, 0xFFF2B700},
      {"8 bytes copied", 356, 0x1122334455667788, 0x1122334455667788, 0x1122334455667788},
      {"flag byte: only one byte", 335, 0x0101, 1, 1},
      {"image id: two bytes", 372, 0x12345, 0x2345, 0x2345},
      {"huge width saturates", 303, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (int mode = 0; mode < 2; ++mode) {
    gui::SetLayoutScreen(mode ? 1920 : 1024, mode ? 1080 : 768);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode ? " at 1920" : " at 1024"));
      PropertyRecord run[] = {Rec(1, c.id, c.value), Rec(1, 0, 0)};
      gui::CopyPropertySet(&list, run, run + 2);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->size, gui::PropertyStoredSize(gui::ClassifyProperty(c.id)));
      EXPECT_EQ(Entries(list)[0].second, mode ? c.at1920 : c.at1024);
    }
  }
}

TEST_F(PropertyListTest, RunsEmptySetsAndStrayIds) {
  // A run takes records whatever set id they carry, skips ids that are
  // not copied and ends at property id 0.
  PropertyRecord table[] = {Rec(7, 301, 1), Rec(9, 302, 2), Rec(7, 307, 3), Rec(7, 305, 4),
                            Rec(7, 0, 0),   Rec(8, 303, 5), Rec(0, 0, 0)};
  gui::CopyPropertySet(&list, table, table + 7);
  EXPECT_EQ(Entries(list), (std::vector<std::pair<UINT32, UINT64>>{{301, 1}, {302, 2}, {305, 4}}));
  // A set whose first record has property id 0 gives an empty list, and
  // the old list is freed first.
  gui::CopyPropertySet(&list, table + 4, table + 7);
  EXPECT_EQ(list, nullptr);
  // The end bounds a run that has no terminator.
  gui::CopyPropertySet(&list, table + 5, table + 6);
  EXPECT_EQ(Entries(list), (std::vector<std::pair<UINT32, UINT64>>{{303, 5}}));
}

TEST_F(PropertyListTest, FindSetAndTypedReads) {
  gui::SetLayoutScreen(1024, 768);
  const gui::ScreenTable& t = gui::screens::kScalingScreen;
  EXPECT_EQ(gui::FindPropertySet(t, 0), nullptr);
  EXPECT_EQ(gui::FindPropertySet(t, 0x4242), nullptr);
  const PropertyRecord* first = gui::FindPropertySet(t, 0x1002);
  ASSERT_NE(first, nullptr);
  gui::CopyPropertySet(&list, first, t.Properties + t.PropertyCount);
  UINT32 u32 = 0;
  uint64_t number = 0;
  EFI_GUID g{};
  EXPECT_TRUE(gui::PropertyU32(gui::FindProperty(list, 305), &u32));
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  EXPECT_TRUE(gui::PropertyNumber(gui::FindProperty(list, 372), &number));
  EXPECT_EQ(number, 256u);
  EXPECT_EQ(gui::FindProperty(list, 372)->size, 2);
  EXPECT_TRUE(gui::PropertyGuid(gui::FindProperty(list, 309), &g));
  EXPECT_EQ(g.Data1, 0xCC5840D2u);
  // A GUID read of a 4-byte entry fails; a missing id reads nothing.
  EXPECT_FALSE(gui::PropertyGuid(gui::FindProperty(list, 305), &g));
  EXPECT_EQ(gui::FindProperty(list, 335)->size, 1);
  EXPECT_FALSE(gui::PropertyU32(gui::FindProperty(list, 999), &u32));
  // A later entry overrides an earlier one.
  ASSERT_TRUE(gui::AppendPropertyEntry(&list, 305, 4, "\x01\x02\x03\x04"));
  EXPECT_TRUE(gui::PropertyU32(gui::FindProperty(list, 305), &u32));
  EXPECT_EQ(u32, 0x04030201u);
}

}  // namespace
