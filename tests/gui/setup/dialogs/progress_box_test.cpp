// The progress box as a caller of the boot-UI protocol's member meets it
// on the demo board: each call draws once and returns, the progress text
// by percent with its dots at 100, one string and one bar reused for all
// updates, an update without a box refused, and the page gone on close.
#include "gui/setup/dialogs/progress_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tree/ui_tree.h"
#include "support/dialog_session.h"

namespace {

UINT16 ProgressString() {
  gui::UiNode* n = gui::FindNodeById(gui::ProgressPageRoot, 74);
  return n ? static_cast<gui::GuiItemParameter*>(n->Action->Parameter)->StringId : 0;
}

TEST(ProgressBox, EachCallDrawsOnceAndTheTextFollowsThePercent) {
  struct Update {
    UINTN percent;
    const char16_t* text;
  } updates[] = {
      {42, u"Progress: 42%"},    {99, u"Progress: 99%"},     {150, u"Progress: 99%"}, {100, u"Progress: 99%."},
      {100, u"Progress: 99%.."}, {100, u"Progress: 99%..."}, {100, u"Progress: 99%"},
  };
  std::vector<std::u16string> texts;
  std::vector<UINT16> strings;
  gui::UiNode* shownBefore = nullptr;
  gui::UiNode* shownAfter = nullptr;
  auto board = dialogtest::RunWithStep({"at 1500 frame progress-box\n"}, [&] {
    shownBefore = gui::CurrentPage;
    VOID* box = nullptr;
    ASSERT_EQ(gui::GuiShowProgressBox(1, u"Updating", u"Writing the new firmware", nullptr, 0, &box, nullptr),
              EFI_SUCCESS);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(gui::CurrentPage, gui::ProgressPageRoot);
    EXPECT_EQ(gui::GuiShowProgressBox(2, u"Updating", u"Writing", nullptr, 50, nullptr, nullptr), EFI_UNSUPPORTED);
    for (const Update& u : updates) {
      EXPECT_EQ(gui::GuiShowProgressBox(2, u"Updating", u"Writing the new firmware", nullptr, u.percent, &box, nullptr),
                EFI_SUCCESS);
      texts.emplace_back(reinterpret_cast<const char16_t*>(gui::ProgressBoxText()));
      strings.push_back(ProgressString());
      if (u.percent == 42) fw::gBootServices->Stall(2'000'000);  // the frame is taken meanwhile
    }
    EXPECT_EQ(gui::GuiShowProgressBox(3, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
    EXPECT_EQ(gui::ModalDialogActive, 0);
    shownAfter = gui::CurrentPage;
  });
  ASSERT_EQ(texts.size(), 7u);
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i], updates[i].text);
    EXPECT_EQ(strings[i], strings[0]) << "one string for every update";
  }
  EXPECT_NE(strings[0], 0);
  EXPECT_EQ(shownAfter, shownBefore) << "the page before comes back";
  dialogtest::Frame f = dialogtest::ReadFrame("progress-box");
  ASSERT_EQ(f.width, 1024u);
  EXPECT_GT(f.Count(0, 240, 1024, 150, dialogtest::kBand), 1024 * 100);
  board->ExpectNoFaults();
}

}  // namespace
