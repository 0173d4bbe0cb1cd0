// Submit and discard of a page and the pages its submenus lead to (a
// cycle of REFs handled once, one write per changed variable, a
// never-written variable visited but not written, a question outside its
// variable skipped), controls by position, and a page's extra defaults.
#include "engine/forms/page_access.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/core/variable_cache.h"
#include "engine/forms/question_storage.h"
#include "forms_fixture.h"

namespace {

using namespace formstest;
using engine::ControlInfo;

// The letter names the variable and the digit the byte offset: kC6 is at offset 6 of PgC.
constexpr UINT16 kA0 = 0x20, kA1 = 0x21, kB0 = 0x22, kC6 = 0x23;
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class PageAccess : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    auto q = [](UINT16 id, UINT16 store, UINT16 offset) { return ifr::Question{4, 5, id, store, offset, 0}; };
    ifr::Builder b;
    b.FormSet(Guid(70), 1, 2).DefaultStore(3, EFI_HII_DEFAULT_CLASS_SAFE);
    // Twelve one-byte stores, ids 20 to 31, come ahead of the tested ones, so PgA, PgB and PgC are
    // not the form set's first variables.
    for (UINT16 i = 0; i < 12; ++i) b.VarStore(UINT16(20 + i), Guid(UINT8(100 + i)), "Pad" + std::to_string(i), 1);
    b.VarStoreEfi(1, Guid(71), kNvBs, "PgA", 8).VarStoreEfi(2, Guid(72), kNvBs, "PgB", 8);
    // PgC is 4 bytes; its question at offset 6 lies outside it.
    b.VarStoreEfi(3, Guid(73), kNvBs, "PgC", 4);
    b.Form(1, 3);
    b.Numeric(q(kA0, 1, 0), 1, 0, 255, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
        .Default(EFI_HII_DEFAULT_CLASS_SAFE, EFI_IFR_TYPE_NUM_SIZE_8, 7)
        .End();
    b.Numeric(q(kA1, 1, 1), 1, 0, 255, 1);
    b.Ref(q(0x30, 0, 0), 2);
    b.End();
    b.Form(2, 3);
    b.Numeric(q(kB0, 2, 0), 1, 0, 255, 1);
    b.Ref(q(0x31, 0, 0), 1);  // back to the first form
    b.Numeric(q(kC6, 3, 6), 1, 0, 255, 1);
    b.End();
    b.End();
    // The variables have to be in NVRAM before the cache is loaded below, so that each test starts
    // from stored zeros. The tests measure writes as a difference, so nothing done here counts.
    for (auto [name, guid, size] : {std::tuple{u"PgA", Guid(71), 8}, {u"PgB", Guid(72), 8}, {u"PgC", Guid(73), 4}})
      ASSERT_TRUE(m->nvram().Put(name, guid, kNvBs, Bytes(size, 0)));
    handle = BuildWith(b.Package());
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    first = PageOf(handle, 1)->PageIndex;
    second = PageOf(handle, 2)->PageIndex;
  }
  // A record that is no question, such as a check, has a null Question and is passed over. An
  // unknown id gives null, which Set and Get hand on as it is, so they take only ids that SetUp
  // declares.
  ControlInfo* Find(UINT16 id) {
    for (UINT16 form : {1, 2})
      for (ControlInfo* c : ControlsOf(handle, form))
        if (c->QuestionId == id && c->Question) return c;
    return nullptr;
  }
  // This changes the cached copy only; NVRAM is written when the page is submitted.
  void Set(UINT16 id, UINT8 v) { ASSERT_EQ(engine::StoreQuestionBytes(Find(id), &v, 1), EFI_SUCCESS); }
  UINT8 Get(UINT16 id) {
    UINT8 v = 0;
    EXPECT_EQ(engine::ReadQuestionBytes(Find(id), &v, 1), EFI_SUCCESS);
    return v;
  }
  // Reads what is stored and not the cache. The variable must exist, as the result of the lookup
  // is used without a test.
  Bytes Nv(const std::u16string& name, const EFI_GUID& guid) { return m->nvram().Find(name, guid)->data; }

  EFI_HII_HANDLE handle = nullptr;
  UINT16 first = 0, second = 0;
};

TEST_F(PageAccess, SubmitWritesEachChangedVariableOnceThroughTheCycle) {
  Set(kA0, 1);
  Set(kA1, 2);
  Set(kB0, 3);
  uint64_t writes = m->nvram().nonVolatileWrites();
  ASSERT_EQ(engine::SubmitFormValues(first), EFI_SUCCESS);
  EXPECT_EQ(m->nvram().nonVolatileWrites() - writes, 2u) << "PgA once for its two questions, PgB once";
  EXPECT_EQ(Nv(u"PgA", Guid(71)), (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Nv(u"PgB", Guid(72)), (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Nv(u"PgC", Guid(73)), Bytes(4, 0)) << "the question outside its variable";
  EXPECT_TRUE(engine::IsPageVisited(first));
  EXPECT_TRUE(engine::IsPageVisited(second));
  // Nothing changed since: nothing written.
  engine::ClearVisitedPages();
  // The marks from the first submit are gone, so the pages are gone through again, and it is the
  // unchanged bytes that keep the counter still.
  writes = m->nvram().nonVolatileWrites();
  ASSERT_EQ(engine::SubmitFormValues(first), EFI_SUCCESS);
  EXPECT_EQ(m->nvram().nonVolatileWrites(), writes);

  // A never-written variable: its page is still visited, nothing stored.
  engine::ClearVisitedPages();
  engine::FormsVariableAt(Find(kB0)->VariableIndex)->Flags |= engine::kVariableNeverWritten;
  Set(kB0, 9);
  ASSERT_EQ(engine::SubmitFormValues(first), EFI_SUCCESS);
  EXPECT_TRUE(engine::IsPageVisited(second));
  // The cache holds 9 now, and NVRAM still has the 3 of the first submit.
  EXPECT_EQ(Nv(u"PgB", Guid(72))[0], 3);

  // A failed write is reported; the other variables are still written.
  engine::ClearVisitedPages();
  engine::FormsVariableAt(Find(kB0)->VariableIndex)->Flags &= ~engine::kVariableNeverWritten;
  Set(kA0, 5);
  emu::NvramFaults faults;
  // The limit is the number of writes made so far, so the very next one fails.
  faults.failAfterWrites = int64_t(m->nvram().nonVolatileWrites());
  m->nvram().SetFaults(faults);
  EXPECT_EQ(engine::SubmitFormValues(first), EFI_DEVICE_ERROR);
  EXPECT_EQ(Get(kA0), 5) << "the edit stays";
}

TEST_F(PageAccess, DiscardPutsTheStoredValuesBackAndWritesNothing) {
  Set(kA0, 1);
  Set(kB0, 3);
  uint64_t writes = m->nvram().nonVolatileWrites();
  ASSERT_EQ(engine::DiscardFormValues(first), EFI_SUCCESS);
  EXPECT_EQ(Get(kA0), 0);
  EXPECT_EQ(Get(kB0), 0) << "the sub-page's value too";
  EXPECT_EQ(m->nvram().nonVolatileWrites(), writes);
}

TEST_F(PageAccess, ControlsByPositionAndExtraDefaults) {
  UINT32 count = 0;
  ASSERT_EQ(engine::GetPageControlCount(first, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 3u);
  ControlInfo* c = nullptr;
  // Positions run from 0 to count - 1, so count itself is the first one refused. The three
  // controls of the page are two numerics and the link.
  EXPECT_EQ(engine::GetPageControl(first, count, &c), EFI_INVALID_PARAMETER);
  ASSERT_EQ(engine::GetPageControl(first, 0, &c), EFI_SUCCESS);
  EXPECT_EQ(c->QuestionId, kA0);
  ControlInfo* none = nullptr;
  EXPECT_EQ(engine::GetPageControl(9999, 0, &none), EFI_INVALID_PARAMETER);
  Set(kA0, 1);
  // The class has to match a default the question declares: kA0 has 7 for the safe class, which
  // takes the place of the 1 just set.
  ASSERT_EQ(engine::ApplyPageDefaults(c, EFI_HII_DEFAULT_CLASS_SAFE), EFI_SUCCESS);
  EXPECT_EQ(Get(kA0), 7);
}

}  // namespace
