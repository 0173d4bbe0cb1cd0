// The text input as the setup service's callers meet it on the demo
// board: typed text reaching the caller's buffer on Enter or Ok, never
// more than the maximum and its NUL, Cancel and Escape leaving the buffer
// as it was, and the title from the caller's package or the page's own.
#include "gui/setup/dialogs/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pool.h"

#include "engine/core/strings.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/dialog_session.h"

namespace {

std::u16string Text(const CHAR16* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

UINT16 TitleString() {
  gui::UiNode* n = gui::FindNodeById(gui::TextInputRoot, 36868);
  return n ? static_cast<gui::GuiItemParameter*>(n->Action->Parameter)->StringId : 0;
}

TEST(TextInput, TheBufferGetsTheEditedTextWithinItsMaximum) {
  struct Case {
    const char16_t* start;
    UINT64 max;
    const char16_t* result;
    const char* what;
  } cases[] = {
      {u"", 16, u"Hello", "typed, Enter"},     {u"", 4, u"abcd", "typed past the maximum, Enter"},
      {u"keep", 16, u"keep", "typed, Escape"}, {u"keep", 16, u"keep", "typed, Cancel clicked"},
      {u"", 16, u"ok", "typed, Ok clicked"},
  };
  struct Seen {
    std::u16string text;
    CHAR16 guard;
  } seen[5];
  auto board = dialogtest::RunWithStep(
      {"at 1000 text Hello\nat 1300 frame text-input\nat 1400 key ENTER\n"
       "at 2000 text abcdefg\nat 2400 key ENTER\n"
       "at 3000 text zz\nat 3200 key ESC\n"
       "at 4000 text zz\nat 4200 pointer 675 543 left\nat 4250 pointer 675 543\n"
       "at 5000 text ok\nat 5200 pointer 535 543 left\nat 5250 pointer 535 543\n"},
      [&] {
        for (int i = 0; i < 5; ++i) {
          CHAR16 buffer[24];
          for (CHAR16& c : buffer) c = u'#';
          std::u16string start = cases[i].start;
          for (size_t k = 0; k <= start.size(); ++k) buffer[k] = k < start.size() ? start[k] : 0;
          EXPECT_EQ(gui::ShowTextInputPage(i == 4 ? engine::OwnStrings() : nullptr, fw::str::kStrSaveValuesTitle,
                                           fw::str::kStrSaveValuesBoxQuestion, buffer, cases[i].max),
                    EFI_SUCCESS);
          seen[i] = {Text(buffer), buffer[cases[i].max + 1]};
          EXPECT_EQ(gui::ModalDialogActive, 0);
          EXPECT_EQ(gui::TextInputRoot, nullptr) << "released";
        }
        // A commit longer than the maximum (an edit row of another's) is
        // cut to it as well.
        CHAR16 small[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
        gui::TextInput = {small, 4};
        gui::CommitTextInput(u"abcdefgh");
        gui::TextInput = {};
        EXPECT_EQ(Text(small), u"abcd");
        EXPECT_EQ(small[5], u'#');
      });
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(seen[i].text, cases[i].result);
    EXPECT_EQ(seen[i].guard, u'#') << "nothing past the maximum and its NUL";
  }
  board->ExpectNoFaults();
}

// The title: with no package, the page's own "Edit Box" whatever id is
// given; with the caller's, its string copied into one of the program's.
TEST(TextInput, TheTitleComesFromTheCallersPackageOrThePage) {
  std::vector<UINT16> ids;
  std::vector<std::u16string> texts;
  dialogtest::Options o;
  o.script = "at 1000 key F11\nat 1100 key ENTER\nat 2000 key F11\nat 2100 key ENTER\n";
  o.onF11 = [&] {
    ids.push_back(TitleString());
    CHAR16* t = engine::GetEngineHiiString(engine::OwnStrings(), ids.back());
    texts.push_back(t ? Text(t) : u"");
    fw::PoolFree(t);
  };
  auto board = dialogtest::RunWithStep(o, [&] {
    CHAR16 buffer[8] = {};
    gui::ShowTextInputPage(nullptr, fw::str::kStrSaveValuesTitle, 0, buffer, 4);
    gui::ShowTextInputPage(engine::OwnStrings(), fw::str::kStrSaveValuesTitle, fw::str::kStrSaveValuesBoxQuestion,
                           buffer, 4);
  });
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], fw::str::kStrEditBoxTitle);
  EXPECT_EQ(texts[0], u"Edit Box");
  EXPECT_NE(ids[1], fw::str::kStrEditBoxTitle);
  EXPECT_EQ(texts[1], u"Save Setup Values");
  board->ExpectNoFaults();
}

}  // namespace
