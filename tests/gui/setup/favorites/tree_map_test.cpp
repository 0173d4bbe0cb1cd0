// The favourites' store and the tree map's trees over a small setup form
// set of our own: links unfold once, a cycle of links and the excluded
// forms stop the unfolding, a long chain stops at the depth cap; the
// store keeps every question added (no fixed room), refuses a second
// addition, merges the board's defaults only on a machine without "MyFav"
// and without "Delete All", and writes "MyFav" and "CheckFavDelAll" only
// when the settings are saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/forms/forms_fixture.h"
#include "gui/setup/favorites/favorite_store.h"
#include "gui/setup/favorites/tree_map.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/variables.h"

namespace gui::screens {
void OnRecoverDefaultFavorites();
}

namespace {

using engine::ControlInfo;
using formsupport::Bytes;
using gui::UiNode;

constexpr EFI_GUID kOtherFormSet = {0x6D2C11A0, 0x3B7E, 0x4C55, {0x8E, 0x12, 0x40, 0x9A, 0x77, 0x31, 0x5C, 0x02}};
constexpr UINT16 kChainFirst = 10060, kChainLength = 12;
constexpr int kManyQuestions = 150;

ifr::Question Box(EFI_STRING_ID prompt, UINT16 offset) {
  return {prompt, 1, EFI_QUESTION_ID(0x100 + offset), 1, offset, 0};
}
ifr::Question Link(EFI_STRING_ID prompt, UINT16 id) { return {prompt, 1, EFI_QUESTION_ID(0x800 + id), 0, 0, 0}; }

class FavoritesTest : public formstest::FormsTest {
 protected:
  void SetUp() override {
    formstest::FormsTest::SetUp();
    ifr::Builder b;
    b.FormSet(kSetupFormSetGuid, 2, 1);
    b.VarStore(1, kSetupVariableGuid, "Setup", 456);
    b.Form(10001, 3).Ref(Link(4, 1), 10004).Ref(Link(5, 2), 10009).Ref(Link(6, 3), 10010).End();
    // The start form: a question, a link into a cycle, a link to an
    // excluded form, a chain of links, and statements that are no items.
    b.Form(10004, 7).Subtitle(8).Text(9).CheckBox(Box(10, 0));
    b.Ref(Link(11, 4), 10050).Ref(Link(12, 5), 10022).Ref(Link(13, 6), kChainFirst).End();
    b.Form(10050, 14).CheckBox(Box(20, 1)).Ref(Link(21, 7), 10051).End();
    b.Form(10051, 15).CheckBox(Box(30, 2)).Ref(Link(31, 8), 10050).End();
    b.Form(10022, 16).CheckBox(Box(40, 3)).End();
    for (UINT16 i = 0; i < kChainLength; ++i) {
      b.Form(kChainFirst + i, 50);
      if (i + 1 < kChainLength) b.Ref(Link(51, 20 + i), kChainFirst + i + 1);
      b.End();
    }
    // Two defaults (2016, 1872 on OC Tweaker, listed in the other order
    // in the defaults) and one of Advanced; many questions to add.
    b.Form(10009, 17).CheckBox(Box(1872, 4)).CheckBox(Box(60, 5)).CheckBox(Box(2016, 6)).End();
    b.Form(10010, 18).CheckBox(Box(537, 7));
    for (int i = 0; i < kManyQuestions; ++i) b.CheckBox(Box(EFI_STRING_ID(100 + i), UINT16(200 + i)));
    b.End();
    b.End();
    Publish(formsupport::FormsList(b.Package(), 2100));
    // Another driver's form 10009 with a default's prompt: not the
    // board's question, never merged.
    ifr::Builder other;
    other.FormSet(kOtherFormSet, 2, 1).VarStore(1, kSetupVariableGuid, "Setup", 456);
    other.Form(10009, 17).CheckBox(Box(2062, 8)).End().End();
    Publish(formsupport::FormsList(other.Package(), 2100));
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    gui::InstallEngineRowProviders();
  }
  void TearDown() override {
    gui::ReleaseFavorites();
    formstest::FormsTest::TearDown();
  }

  static UINT16 PromptOf(const ControlInfo* c) {
    return c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
  }
  static const ControlInfo* Question(UINT16 formId, UINT16 prompt) {
    const engine::PageInfo* page = gui::FindEngineForm(formId);
    const UINT32* offsets = page ? engine::PageControlOffsets(page) : nullptr;
    for (UINT32 k = 0; page && k < page->ControlCount; ++k)
      if (const ControlInfo* c = engine::ControlAt(offsets[k]); c && PromptOf(c) == prompt) return c;
    return nullptr;
  }
  // The tree as prompts: "prompt(children...)".
  static std::string Tree(const UiNode* n) {
    std::string out;
    for (const UiNode* c = n->FirstChild; c; c = c->NextSibling) {
      auto* item = static_cast<const gui::EngineControlItem*>(c->Action->Parameter);
      out += std::to_string(item->StringId);
      if (c->FirstChild) out += "(" + Tree(c) + ")";
      out += c->NextSibling ? " " : "";
    }
    return out;
  }
  static UINT32 Depth(const UiNode* n) {
    UINT32 deepest = 0;
    for (const UiNode* c = n->FirstChild; c; c = c->NextSibling) deepest = std::max(deepest, 1 + Depth(c));
    return deepest;
  }
  // The stored favourites as {form id, prompt} pairs.
  std::vector<std::pair<UINT16, UINT16>> Stored() {
    std::vector<std::pair<UINT16, UINT16>> out;
    for (UINT32 i = 0; i < gui::Favorites.Count; ++i) {
      const ControlInfo* c = gui::FindFavoriteQuestion(gui::Favorites.Entries[i]);
      out.push_back({gui::Favorites.Entries[i].FormId, c ? PromptOf(c) : UINT16(0)});
    }
    return out;
  }
  const emu::Variable* Stored(const char16_t* name) { return m->nvram().Find(name, kBoardSetupVariableGuid); }
  void Forget(const char16_t* name) {
    m->nvram().Set(reinterpret_cast<const CHAR16*>(name), &kBoardSetupVariableGuid, 0, 0, nullptr);
  }
};

TEST_F(FavoritesTest, TreesUnfoldLinksOnceStoppingAtCyclesExcludedFormsAndTheDepthCap) {
  gui::LoadFavorites();
  ASSERT_NE(gui::TreeMapRoot, nullptr);
  // The form list: the main form's forms, in page order.
  std::vector<UINT64> forms;
  for (UiNode* n = gui::FindNodeById(gui::TreeMapRoot, gui::kTreeMapFormListId)->FirstChild; n; n = n->NextSibling)
    forms.push_back(static_cast<const gui::TabRecord*>(n->Action->Parameter)->FormId);
  EXPECT_EQ(forms, (std::vector<UINT64>{10004, 10009, 10010}));
  UiNode* tree = gui::FindTreePage(10004);
  ASSERT_NE(tree, nullptr);
  // 10050's link to 10051 unfolds; 10051's link back to 10050 does not;
  // the excluded form's link has no children.
  std::string text = Tree(tree);
  EXPECT_EQ(text.substr(0, text.find(" 13")), "10 11(20 21(30 31)) 12");
  // Only a link that unfolds can be expanded.
  std::vector<UINT32> sets;
  for (UiNode* n = tree->FirstChild; n; n = n->NextSibling) sets.push_back(n->PropertySetId);
  EXPECT_EQ(sets[1], UINT32(gui::kSetTreeRefItem));
  EXPECT_EQ(sets[2], UINT32(gui::kSetTreeItem)) << "the excluded form's link";
  // The chain: the root's items, then kMaxTreeDepth - 1 levels below.
  EXPECT_EQ(Depth(tree), gui::kMaxTreeDepth);
  // Forms are built on demand, once.
  EXPECT_EQ(gui::FindTreePage(10010), nullptr);
  gui::BuildTreePages(gui::FindEngineForm(10010)->PageIndex, gui::FindEngineForm(10010)->PageIndex + 1U);
  ASSERT_NE(gui::FindTreePage(10010), nullptr);
  EXPECT_EQ(Tree(gui::FindTreePage(10010)).substr(0, 8), "537 100 ");
}

TEST_F(FavoritesTest, TheStoreGrowsRefusesDuplicatesAndClosesGaps) {
  gui::LoadFavorites();
  gui::Favorites.Count = 0;  // without the defaults
  for (int i = 0; i < kManyQuestions; ++i) ASSERT_TRUE(gui::AddFavoriteEntry(Question(10010, UINT16(100 + i)))) << i;
  EXPECT_EQ(gui::Favorites.Count, UINT32(kManyQuestions));
  EXPECT_FALSE(gui::AddFavoriteEntry(Question(10010, 100))) << "a second addition does nothing";
  EXPECT_TRUE(gui::RemoveFavoriteEntry(Question(10010, 101)));
  EXPECT_FALSE(gui::RemoveFavoriteEntry(Question(10010, 101)));
  auto stored = Stored();
  ASSERT_EQ(stored.size(), size_t(kManyQuestions - 1));
  EXPECT_EQ(stored[0], (std::pair<UINT16, UINT16>{10010, 100}));
  EXPECT_EQ(stored[1], (std::pair<UINT16, UINT16>{10010, 102}));
  EXPECT_EQ(stored.back(), (std::pair<UINT16, UINT16>{10010, 100 + kManyQuestions - 1}));
  gui::SaveFavorites();
  const emu::Variable* fav = Stored(u"MyFav");
  ASSERT_TRUE(fav);
  EXPECT_EQ(fav->attributes, 7u);
  EXPECT_EQ(fav->data.size(), size_t(kManyQuestions - 1) * 6);
}

// The defaults on each kind of machine, and what a discarded "Delete All"
// leaves.
TEST_F(FavoritesTest, DefaultsMergeOnlyOnAMachineWithoutStoredFavoritesOrDeleteAll) {
  struct Case {
    const char* name;
    std::vector<uint8_t> myFav;  // empty: absent
    int deleteAll;               // -1 absent
    std::vector<std::pair<UINT16, UINT16>> expected;
  };
  const std::vector<Case> cases = {
      {"new machine", {}, -1, {{10009, 1872}, {10009, 2016}, {10010, 537}}},
      {"flag cleared", {}, 0, {{10009, 1872}, {10009, 2016}, {10010, 537}}},
      {"all deleted", {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget(u"MyFav");
    Forget(u"CheckFavDelAll");
    if (c.deleteAll >= 0) m->nvram().Put(u"CheckFavDelAll", kBoardSetupVariableGuid, 3, {uint8_t(c.deleteAll)});
    gui::LoadFavorites();
    EXPECT_EQ(Stored(), c.expected);
    gui::ReleaseFavorites();
  }
  // Stored favourites are read as they are (a default among them once).
  const ControlInfo* q = Question(10010, 105);
  const ControlInfo* d = Question(10009, 2016);
  const std::vector<uint8_t> stored = {uint8_t(q->PositionKey),
                                       uint8_t(q->PositionKey >> 8),
                                       uint8_t(q->SecondKey),
                                       uint8_t(q->SecondKey >> 8),
                                       0x1A,
                                       0x27,
                                       uint8_t(d->PositionKey),
                                       uint8_t(d->PositionKey >> 8),
                                       uint8_t(d->SecondKey),
                                       uint8_t(d->SecondKey >> 8),
                                       0x19,
                                       0x27};
  Forget(u"CheckFavDelAll");
  m->nvram().Put(u"MyFav", kBoardSetupVariableGuid, 7, stored);
  gui::LoadFavorites();
  EXPECT_EQ(Stored(), (std::vector<std::pair<UINT16, UINT16>>{{10010, 105}, {10009, 2016}}));
  // "Delete All" writes nothing until the save: a discarded run leaves
  // the machine as it was.
  gui::DeleteAllFavorites();
  EXPECT_EQ(gui::Favorites.Count, 0u);
  EXPECT_EQ(Stored(u"CheckFavDelAll"), nullptr);
  ASSERT_TRUE(Stored(u"MyFav"));
  EXPECT_EQ(Stored(u"MyFav")->data, stored);
  gui::SaveFavorites();
  ASSERT_TRUE(Stored(u"CheckFavDelAll"));
  EXPECT_EQ(Stored(u"CheckFavDelAll")->data, (std::vector<uint8_t>{1}));
  EXPECT_EQ(Stored(u"MyFav"), nullptr) << "an empty list deletes the variable";
  // The next boot merges nothing; "Recover Default" brings the defaults
  // back, and the save clears the flag.
  gui::ReleaseFavorites();
  gui::LoadFavorites();
  EXPECT_TRUE(Stored().empty());
  gui::screens::OnRecoverDefaultFavorites();
  EXPECT_EQ(Stored(), cases[0].expected);
  EXPECT_EQ(gui::Favorites.Changed, 1);
  gui::SaveFavorites();
  EXPECT_EQ(Stored(u"CheckFavDelAll")->data, (std::vector<uint8_t>{0}));
  ASSERT_TRUE(Stored(u"MyFav"));
  EXPECT_EQ(Stored(u"MyFav")->data.size(), 3u * 6);
}

}  // namespace
