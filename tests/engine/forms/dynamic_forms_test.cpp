/*
 * Drives the engine's handling of form sets that come, change and go while its page and variable
 * tables already exist. A change in the HII database queues a notification; pages, controls,
 * variables and the stored page count stay as they are until ApplyPackageNotifications runs, so a
 * test acts, checks that nothing moved, applies the queue and checks again. Refresh events work in
 * the same two stages, with RunPendingRefreshes as the second. The queue, the variable cache and
 * the reopen request are engine globals shared by these steps.
 */
#include "engine/forms/dynamic_forms.h"

#include <gtest/gtest.h>

#include "engine/core/variable_cache.h"
#include "forms_fixture.h"
#include "platform/emu/hii/changing_forms_driver.h"
#include "uefi/fwsetup/forms.h"

namespace {

using engine::ControlInfo;
using engine::PageInfo;
using formstest::FormsTest;
using formsupport::Bytes;
using formsupport::FormsList;
using formsupport::Guid;

// Form 1 (a one-of and a REF to form 2), form 2 (a checkbox, and
// `extra` more checkboxes); one EFI store of its own GUID.
Bytes Forms(const EFI_GUID& guid, int extra = 0, const char* store = "Cfg") {
  // Question 0x100 sits at offset 0 of the store, 0x102 at offset 1 and the extra ones from offset
  // 2. The store has 8 bytes, so extra can be 6 at most before an offset leaves it.
  ifr::Builder b;
  // Title string 1 and help string 2 are what FindDynamicPageByHandle is later expected to report
  // for the form set.
  b.FormSet(guid, 1, 2)
      .VarStoreEfi(1, guid, 7, store, 8)
      .Form(1, 3)
      .OneOf({4, 5, 0x100, 1, 0, 0}, 1)
      .Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(7, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .Ref({8, 9, 0x101, 0, 0, 0}, 2)
      .End()
      .Form(2, 10)
      .CheckBox({11, 12, 0x102, 1, 1, 0}, EFI_IFR_CHECKBOX_DEFAULT);
  // Ids start at 0x110, clear of the fixed questions: with extra = 2 form 2 gains 0x110 at offset
  // 2 and 0x111 at offset 3, which makes three checkboxes.
  for (int i = 0; i < extra; ++i)
    b.CheckBox({11, 12, uint16_t(0x110 + i), 1, uint16_t(2 + i), 0}, EFI_IFR_CHECKBOX_DEFAULT);
  // One End closes form 2, the other the form set; a checkbox added without a scope needs none.
  b.End().End();
  return b.Package();
}

// An EVT_NOTIFY_SIGNAL event must have a notify function, even when it is created just to signal
// its group.
VOID EFIAPI Ignore(EFI_EVENT, VOID*) {}

// Adds a loaded variable cache to the forms fixture, because applying a queued form set has to
// extend that cache as well as the tables.
class DynamicFormsTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  }
  void TearDown() override {
    // The queue and the cache are globals that outlive a test object, so entries left here would
    // be met by the next test. Both go before the base class takes down its own environment.
    engine::DiscardPackageNotifications();
    engine::FreeVariableCache(&engine::gVariableCache);
    FormsTest::TearDown();
  }
  // Reads the count back through the runtime services, as another consumer of the variable would.
  // It rises by one for a form set in these tests, not by its two pages. A failed read is recorded
  // and gives 0.
  UINT64 StoredPageCount() {
    UINT64 v = 0;
    UINTN size = sizeof v;
    EXPECT_EQ(m.rt()->GetVariable(const_cast<CHAR16*>(u"DynamicPageCount"), fw::GuidPtr(kDynamicPageCountVariableGuid),
                                  nullptr, &size, &v),
              EFI_SUCCESS);
    return v;
  }
  // The queue pointer may be null, which counts as an empty queue.
  UINT64 Queued() { return engine::gPackageNotifyQueue ? engine::gPackageNotifyQueue->Count : 0; }
  // The list's bytes last just for this call. A failed ASSERT leaves this helper, not the test
  // that called it.
  void Update(EFI_HII_HANDLE h, const Bytes& forms) {
    Bytes list = FormsList(forms);
    ASSERT_EQ(hii->UpdatePackageList(h, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
              EFI_SUCCESS);
  }
};

TEST_F(DynamicFormsTest, FormSetsAddedUpdatedAndRemovedWhileTheTablesExist) {
  // One page for each of the two forms, but a stored count of 1.
  EFI_HII_HANDLE a = BuildWith(Forms(Guid(1)));
  ASSERT_EQ(PagesOf(a).size(), 2u);
  EXPECT_EQ(StoredPageCount(), 1u);

  // Added: queued by the notification, applied by the loop's step.
  UINT32 variables = engine::VariableCount();
  // The store's name differs from the first form set's "Cfg", so the name check below can't be met
  // by the wrong variable.
  EFI_HII_HANDLE b = Publish(FormsList(Forms(Guid(2), 0, "Other")));
  EXPECT_TRUE(engine::gPackageNotifyPending);
  EXPECT_TRUE(PagesOf(b).empty()) << "nothing changes before the loop applies the queue";
  engine::ApplyPackageNotifications();
  EXPECT_FALSE(engine::gPackageNotifyPending);
  EXPECT_EQ(Queued(), 0u);
  ASSERT_EQ(PagesOf(b).size(), 2u);
  ASSERT_EQ(VariablesOf(b).size(), VariablesOf(a).size()) << "its store, as the first form set has";
  EXPECT_EQ(Name(*VariablesOf(b)[0]), "Other");
  EXPECT_GT(engine::VariableCount(), variables);
  EXPECT_GE(engine::gVariableCache.count, engine::VariableCount()) << "the working cache grew with the list";
  EXPECT_EQ(StoredPageCount(), 2u);
  EXPECT_EQ(PagesOf(a).size(), 2u);

  // Updated with the same forms, but form 2 gains a control: form 1 keeps
  // its page index, form 2 moves and the REF follows it.
  UINT16 form1 = PageOf(b, 1)->PageIndex, form2 = PageOf(b, 2)->PageIndex;
  // Form 2 is made the shown page because the update is about to replace it; that is what has to
  // raise the reopen request.
  engine::gCurrentPageIndex = form2;
  Update(b, Forms(Guid(2), 1, "Other"));
  engine::ApplyPackageNotifications();
  ASSERT_EQ(PagesOf(b).size(), 2u);
  EXPECT_EQ(PageOf(b, 1)->PageIndex, form1);
  EXPECT_NE(PageOf(b, 2)->PageIndex, form2);
  EXPECT_EQ(PageOf(b, 2)->ControlCount, 2u);
  // Control 0 of form 1 is the one-of and control 1 the REF, whose destination must be the new
  // page, not the index saved in form2.
  EXPECT_EQ(ControlsOf(b, 1)[1]->DestinationPage, PageOf(b, 2)->PageIndex);
  for (ControlInfo* c : ControlsOf(b, 1)) EXPECT_EQ(c->PageIndex, form1);
  EXPECT_TRUE(engine::gReopenRequest.Pending) << "the shown page went: reselect its form";
  EXPECT_EQ(engine::gReopenRequest.Handle, b);
  EXPECT_EQ(engine::gReopenRequest.FormId, 2);
  // The old index can still be looked up after the replacement; a null HiiHandle is what marks the
  // page as absent.
  EXPECT_EQ(Page(form2)->HiiHandle, nullptr) << "the old page of the changed form is absent";
  EXPECT_EQ(StoredPageCount(), 2u);

  // Removed: the pages go, no control points into the freed package.
  ASSERT_EQ(hii->RemovePackageList(b), EFI_SUCCESS);
  engine::ApplyPackageNotifications();
  // The control pointers are examined after this call, once both steps of the update are through.
  engine::CompleteFormUpdate();
  EXPECT_TRUE(PagesOf(b).empty());
  // The HiiHandle test is part of the inner condition, so a page still in use ends the inner loop
  // at once and none of its controls is checked.
  for (UINT32 i = 1; i < PageCount(); ++i)
    for (UINT32 k = 0; Page(i)->HiiHandle == nullptr && k < Page(i)->ControlCount; ++k)
      EXPECT_EQ(Control(Page(i), k)->Question, nullptr);
  EXPECT_EQ(StoredPageCount(), 1u);
  EXPECT_EQ(PagesOf(a).size(), 2u);
  UINT16 title = 0, help = 0;
  // The removed handle is asked for first, while both outputs are 0; the values checked below
  // therefore come from the call for the remaining handle.
  EXPECT_EQ(engine::FindDynamicPageByHandle(b, &title, &help), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::FindDynamicPageByHandle(a, &title, &help), EFI_SUCCESS);
  EXPECT_EQ(title, 1);
  EXPECT_EQ(help, 2);
}

TEST_F(DynamicFormsTest, TheQueueIsNettedPerHandleInOrder) {
  EFI_HII_HANDLE a = BuildWith(Forms(Guid(1)));
  // A list published and removed before the loop ran: never shown.
  EFI_HII_HANDLE gone = Publish(FormsList(Forms(Guid(3), 0, "Gone")));
  // The ADD and this REMOVE cancel out, so neither is left in the count below.
  ASSERT_EQ(hii->RemovePackageList(gone), EFI_SUCCESS);
  // Two updates in a row: only the newer is applied (one replacement).
  Update(a, Forms(Guid(1), 1));
  // Each update queues a REMOVE and an ADD for the same handle; the older ADD is superseded by
  // this one.
  Update(a, Forms(Guid(1), 2));
  // A removal of a handle the engine never had.
  engine::PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, reinterpret_cast<EFI_HII_HANDLE>(0x77),
                                engine::kNotifyRemovePack);
  // Called directly so that the netted queue can be counted; ApplyPackageNotifications would leave
  // it empty.
  engine::PrunePackageNotifyQueue();
  EXPECT_EQ(Queued(), 2u) << "REMOVE and the newest ADD of the update";
  engine::ApplyPackageNotifications();
  EXPECT_TRUE(PagesOf(gone).empty());
  ASSERT_EQ(PagesOf(a).size(), 2u);
  // One fixed checkbox plus two extra. The first update alone would have given two.
  EXPECT_EQ(PageOf(a, 2)->ControlCount, 3u) << "the newest copy";
  EXPECT_EQ(StoredPageCount(), 1u);
}

// No BuildWith here: the notification arrives with no tables to change, and must not stay queued
// for later.
TEST_F(DynamicFormsTest, WithoutTablesTheQueueIsDropped) {
  Publish(FormsList(Forms(Guid(4))));
  engine::ApplyPackageNotifications();
  EXPECT_EQ(Queued(), 0u);
  EXPECT_FALSE(engine::gPackageNotifyPending);
}

// Runs an emulated driver through its three steps: its entry point publishes, the first timer
// signal updates and the second removes. Signalling the timer by hand keeps the test independent
// of elapsed time.
TEST_F(DynamicFormsTest, TheCardDriversFormSetComesChangesAndGoesWithItsTimer) {
  BuildWith(Forms(Guid(1)));
  ASSERT_EQ(emu::hii::ChangingFormsDriverDefinition().entry(nullptr, m.st()), EFI_SUCCESS);
  auto* card = m->Get<emu::hii::ChangingFormsState>();
  ASSERT_TRUE(card && card->hiiHandle && card->timer);
  // Kept in a local because the driver clears its own handle on removal, while the checks
  // afterwards still need it.
  EFI_HII_HANDLE h = card->hiiHandle;
  engine::ApplyPackageNotifications();
  ASSERT_EQ(PagesOf(h).size(), 2u) << "published while the tables exist";
  EXPECT_EQ(PageOf(h, 2)->ControlCount, 1u);
  ASSERT_EQ(VariablesOf(h).size(), 1u);
  EXPECT_EQ(Name(*VariablesOf(h)[0]), "Changing");

  // The timer's next step updates it: the second form gains a question.
  ASSERT_EQ(m.bs()->SignalEvent(card->timer), EFI_SUCCESS);
  // Publishing from the entry point was step 1.
  EXPECT_EQ(card->steps, 2u);
  EXPECT_EQ(PageOf(h, 2)->ControlCount, 1u) << "nothing changes before the loop's step";
  engine::ApplyPackageNotifications();
  ASSERT_EQ(PagesOf(h).size(), 2u);
  EXPECT_EQ(PageOf(h, 2)->ControlCount, 2u);
  // In this driver's form 1 the REF is the first control.
  EXPECT_EQ(ControlsOf(h, 1)[0]->DestinationPage, PageOf(h, 2)->PageIndex);

  // And then removes it.
  ASSERT_EQ(m.bs()->SignalEvent(card->timer), EFI_SUCCESS);
  EXPECT_EQ(card->hiiHandle, nullptr);
  engine::ApplyPackageNotifications();
  engine::CompleteFormUpdate();
  EXPECT_TRUE(PagesOf(h).empty());
  EXPECT_EQ(StoredPageCount(), 1u);
  std::vector<std::string> steps;
  // Whatever the log puts before the marker is cut off, so just the driver's own words are
  // compared, in order.
  for (const std::string& line : m->log().Lines())
    if (line.find("changing-forms ") != std::string::npos) steps.push_back(line.substr(line.find("changing-forms ")));
  EXPECT_EQ(steps, (std::vector<std::string>{"changing-forms add 0x0", "changing-forms update 0x0",
                                             "changing-forms remove 0x0"}));
  m.bs()->CloseEvent(card->timer);
}

TEST_F(DynamicFormsTest, ARefreshGroupSignalOnlyMarksTheQuestionTheLoopRereads) {
  const EFI_GUID group = Guid(0x42);
  ifr::Builder b;
  // The last argument of CheckBox opens its scope so that the refresh id belongs to the question.
  // The three Ends close the checkbox, the form and the form set.
  b.FormSet(Guid(7), 1, 2)
      .VarStoreEfi(1, Guid(7), 7, "Live", 4)
      .Form(1, 3)
      .CheckBox({4, 5, 0x100, 1, 0, 0}, 0, true)
      .RefreshId(group)
      .End()
      .End()
      .End();
  UINT8 stored[4] = {0, 0, 0, 0};
  const EFI_GUID store = Guid(7);
  // Written before the form set is published, so the working copy starts from a known 0.
  ASSERT_EQ(m.rt()->SetVariable(const_cast<CHAR16*>(u"Live"), const_cast<EFI_GUID*>(&store), 7, 4, stored),
            EFI_SUCCESS);
  // Another form set builds the tables first; the one with the refresh group then arrives through
  // the queue, and its event must be registered on that path.
  BuildWith(Forms(Guid(1)));
  EFI_HII_HANDLE h = Publish(FormsList(b.Package()));
  engine::ApplyPackageNotifications();
  ASSERT_EQ(engine::RefreshEventCount(), 1u);
  ASSERT_EQ(VariablesOf(h).size(), 1u);
  // Cache entries are found by the variable's position in the engine's list. The search ends
  // because the pointer sought comes from that same list.
  UINT32 index = 0;
  while (engine::VariableAt(index) != VariablesOf(h)[0]) ++index;
  ASSERT_LT(index, engine::gVariableCache.count);
  ASSERT_NE(engine::gVariableCache.entries[index].Data, nullptr);
  // Goes through the global at each call, so it sees the current data even if the entry's buffer
  // is replaced. Byte 0 is the checkbox's value.
  auto Working = [&] { return engine::gVariableCache.entries[index].Data[0]; };
  EXPECT_EQ(Working(), 0);

  // The value changes behind the browser; a driver signals the group.
  stored[0] = 1;
  ASSERT_EQ(m.rt()->SetVariable(const_cast<CHAR16*>(u"Live"), const_cast<EFI_GUID*>(&store), 7, 4, stored),
            EFI_SUCCESS);
  EFI_EVENT signal = nullptr;
  // Signalling one member of an event group signals the whole group, which is how the engine's own
  // event is reached without a handle to it.
  ASSERT_EQ(m.bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ignore, nullptr, &group, &signal), EFI_SUCCESS);
  ASSERT_EQ(m.bs()->SignalEvent(signal), EFI_SUCCESS);
  m.bs()->CloseEvent(signal);
  EXPECT_EQ(Working(), 0) << "the notification touches no value";
  engine::RunPendingRefreshes();
  EXPECT_EQ(Working(), 1) << "the loop's step re-read it";

  // Removed with its form set: its event is gone, a signal finds nothing.
  ASSERT_EQ(hii->RemovePackageList(h), EFI_SUCCESS);
  engine::ApplyPackageNotifications();
  EXPECT_EQ(engine::RefreshEventCount(), 0u);
}

}  // namespace
