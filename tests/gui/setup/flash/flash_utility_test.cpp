// The flash utility's folder path (bounded: a deep folder tree on a stick
// is refused, never written past the buffer) and the message that names
// why a file was refused.
#include "gui/setup/flash/flash_utility.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/strings/string_ids.h"

namespace {

using update::UpdateFileVerdict;

std::u16string Text(const CHAR16* t) { return std::u16string(reinterpret_cast<const char16_t*>(t)); }

TEST(FlashUtilityPath, FoldersAreAppendedAndCutWithinTheBuffer) {
  CHAR16 path[gui::kFlashPathChars] = u"fs2:\\";
  EXPECT_TRUE(gui::AppendFolderToPath(path, gui::kFlashPathChars, u"bios"));
  EXPECT_TRUE(gui::AppendFolderToPath(path, gui::kFlashPathChars, u"k310p"));
  EXPECT_EQ(Text(path), u"fs2:\\bios\\k310p\\");
  // Names that are no folder of this one.
  for (const CHAR16* bad : {u"", u".", u"a\\b"}) EXPECT_FALSE(gui::AppendFolderToPath(path, gui::kFlashPathChars, bad));
  gui::CutLastFolderFromPath(path);
  EXPECT_EQ(Text(path), u"fs2:\\bios\\");
  gui::CutLastFolderFromPath(path);
  gui::CutLastFolderFromPath(path);  // the root stays
  EXPECT_EQ(Text(path), u"fs2:\\");

  // A tree deeper than the buffer: the append that does not fit leaves the
  // path as it was and terminated.
  CHAR16 small[16] = u"fs0:\\";
  EXPECT_TRUE(gui::AppendFolderToPath(small, 16, u"abcdefgh"));  // 15 characters and the NUL
  EXPECT_FALSE(gui::AppendFolderToPath(small, 16, u"x"));
  EXPECT_EQ(Text(small), u"fs0:\\abcdefgh\\");
}

TEST(FlashUtilityRefusal, EachVerdictHasItsMessage) {
  const struct {
    EFI_STATUS status;
    UpdateFileVerdict verdict;
    UINT16 message;
  } cases[] = {
      {EFI_SECURITY_VIOLATION, UpdateFileVerdict::kUnsigned, fw::str::kStrFlashNotSigned},
      {EFI_SECURITY_VIOLATION, UpdateFileVerdict::kOtherKey, fw::str::kStrFlashOtherKey},
      {EFI_SECURITY_VIOLATION, UpdateFileVerdict::kBadSignature, fw::str::kStrFlashBadSignature},
      {EFI_INCOMPATIBLE_VERSION, UpdateFileVerdict::kOtherModel, fw::str::kStrFlashOtherModel},
      {EFI_INCOMPATIBLE_VERSION, UpdateFileVerdict::kOlderVersion, fw::str::kStrFlashOlderVersion},
      {EFI_UNSUPPORTED, UpdateFileVerdict::kNotUpdateFile, fw::str::kStrFlashNotUefiBios},
      // Signed and accepted, but no flash driver in its image, or one that
      // does not start.
      {EFI_NOT_FOUND, UpdateFileVerdict::kAccepted, fw::str::kStrFlashNotUefiBios},
      {EFI_DEVICE_ERROR, UpdateFileVerdict::kAccepted, fw::str::kStrFlashUpdatingFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::RefusalMessageId(c.status, c.verdict), c.message) << int(c.verdict);
}

}  // namespace
