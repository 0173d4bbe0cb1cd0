// Building the setup tables from what drivers published: dynamic form
// sets with their root links, refused packages left out while the others
// are built, REF targets across form sets, defaults caches, and nothing
// left allocated by FreeSetupTables.
#include "engine/forms/build_tables.h"

#include <gtest/gtest.h>

#include "forms_fixture.h"
#include "uefi/fwsetup/forms.h"

namespace {

using namespace formstest;
using engine::ControlInfo;
using engine::PageInfo;

// A small dynamic form set: two forms, a one-of with defaults, a REF.
Bytes SmallFormSet(const EFI_GUID& guid, uint16_t firstForm = 1) {
  ifr::Builder b;
  b.FormSet(guid, 1, 2)
      .VarStoreEfi(1, guid, 7, "Cfg", 4)
      .Form(firstForm, 3)
      .OneOf({4, 5, 0x100, 1, 0, 0}, 1)
      .Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(7, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .Ref({8, 9, 0x101, 0, 0, 0}, uint16_t(firstForm + 1))
      .End()
      .Form(uint16_t(firstForm + 1), 10)
      .CheckBox({11, 12, 0x102, 1, 1, 0}, EFI_IFR_CHECKBOX_DEFAULT)
      .End()
      .End();
  return b.Package();
}

TEST_F(FormsTest, WithNothingPublishedOnlyTheBuiltInPagesRemain) {
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  EXPECT_EQ(PageCount(), 1u);
  ASSERT_TRUE(Page(0));
  EXPECT_EQ(Page(0)->HiiHandle, nullptr);
  UINT64 count = 99;
  UINTN size = sizeof count;
  EFI_GUID g = kDynamicPageCountVariableGuid;
  ASSERT_EQ(m.rt()->GetVariable(const_cast<CHAR16*>(u"DynamicPageCount"), &g, nullptr, &size, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
}

TEST_F(FormsTest, APublishedFormSetBecomesDynamicPagesLinkedFromTheRoot) {
  EFI_HII_HANDLE h = Publish(FormsList(SmallFormSet(Guid(1))));
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  std::vector<PageInfo*> pages = PagesOf(h);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->FormId, 1);
  EXPECT_EQ(pages[0]->TitleStringId, 1) << "a dynamic top page shows the form set's title";
  EXPECT_EQ(pages[0]->Flags & (engine::kPageNoTab | engine::kPageDynamicTop),
            engine::kPageNoTab | engine::kPageDynamicTop);
  EXPECT_EQ(pages[1]->ParentPageIndex, pages[0]->PageIndex);
  ASSERT_EQ(pages[0]->ControlCount, 2u);
  ControlInfo* ref = Control(pages[0], 1);
  EXPECT_EQ(ref->Kind, engine::kControlSubmenu);
  EXPECT_EQ(ref->DestinationPage, pages[1]->PageIndex);
  // The root page: a separator, then the link to the first page.
  PageInfo* root = Page(0);
  ASSERT_EQ(root->ControlCount, 2u);
  EXPECT_EQ(engine::PageControlOffsets(root)[0], 0u);
  ControlInfo* link = Control(root, 1);
  EXPECT_EQ(link->Kind, engine::kControlSubmenu);
  EXPECT_EQ(link->DestinationPage, pages[0]->PageIndex);
  EXPECT_EQ(link->HiiHandle, h);
  EXPECT_FALSE(Debug("forms: form set 5a5a0001-1234-4321-8011-223344556601 class 0 subclass 0: parsed, 2 pages, "
                     "3 controls")
                   .empty());
}

}  // namespace
