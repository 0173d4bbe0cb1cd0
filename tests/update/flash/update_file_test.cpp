// The update file's authentication: only a whole file signed with the
// board's key, for its model and not older than the running firmware, is
// accepted; every other file, and every single changed byte, is refused.
#include "update/flash/update_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "update/firmware_release.h"
#include "update_fixture.h"

namespace {

using flashtest::Bytes;
using update::UpdateFileVerdict;

// Signs a driver volume with different options and compares the verdict of update::CheckUpdateFile
// with the one each file should get. The volume and its properly signed file are built once for
// the suite and shared, so a test that alters bytes works on a copy. Tests go through Check, which
// supplies the built-in key and the running firmware's identity unless told otherwise, and also
// holds the returned status and the verdict to the same answer.
class UpdateFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    volume_ = new Bytes(flashtest::DriverVolume(flashtest::FlashDriverMarker(2007)));
    signed_ = new Bytes(flashtest::Sign(*volume_));
  }
  static void TearDownTestSuite() {
    delete volume_;
    delete signed_;
  }

  static UpdateFileVerdict Check(const Bytes& file, update::UpdateImage* image = nullptr,
                                 update::RunningFirmware running = update::ThisFirmware()) {
    update::UpdateImage local;
    // Starts as accepted so that a refusal that forgot to set the verdict shows up below: the
    // status would be an error while the verdict still said accepted.
    UpdateFileVerdict verdict = UpdateFileVerdict::kAccepted;
    EFI_STATUS status = update::CheckUpdateFile(file.data(), file.size(), update::BuiltInUpdateKey(), running,
                                                image ? image : &local, &verdict);
    EXPECT_EQ(status == EFI_SUCCESS, verdict == UpdateFileVerdict::kAccepted);
    return verdict;
  }

  static Bytes* volume_;
  static Bytes* signed_;
};
Bytes* UpdateFileTest::volume_;
Bytes* UpdateFileTest::signed_;

TEST_F(UpdateFileTest, ASignedFileForThisBoardGivesItsImageAndIdentity) {
  update::UpdateImage image;
  ASSERT_EQ(Check(*signed_, &image), UpdateFileVerdict::kAccepted);
  // The sizes must match before the comparison below, which reads that many bytes from both
  // buffers.
  ASSERT_EQ(image.imageSize, volume_->size());
  EXPECT_EQ(std::memcmp(image.image, volume_->data(), volume_->size()), 0);
  EXPECT_EQ(image.version, 2007u);
  EXPECT_STREQ(image.model, "K310P-OSPREY");
  EXPECT_STREQ(image.date, "12/01/2020");
  // The signature sits between the capsule header and the image, which
  // starts where the header's offset at 28 says.
  uint16_t offset;
  std::memcpy(&offset, signed_->data() + 28, 2);
  // The image is a pointer into the caller's file, not a copy, so the file has to outlive the
  // UpdateImage.
  EXPECT_EQ(image.image, signed_->data() + offset);
}

TEST_F(UpdateFileTest, FilesThatAreNotSignedForThisBoardAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
    UpdateFileVerdict verdict;
  };
  flashtest::SignOptions other;
  other.key = FWSETUP_OTHER_KEY;
  flashtest::SignOptions model;
  model.model = "K310P-KESTREL";
  flashtest::SignOptions older;
  // One release below the running one is the smallest possible downgrade.
  older.version = FW_FIRMWARE_RELEASE - 1;
  flashtest::SignOptions none;
  none.unsigned_ = true;
  // The verdict tells why a file is refused. A bare volume counts as unsigned firmware, while
  // text, an empty file, and a signed file one byte too short or too long do not count as update
  // files at all.
  const Case cases[] = {
      {"bare volume", *volume_, UpdateFileVerdict::kUnsigned},
      {"unsigned file", flashtest::Sign(*volume_, none), UpdateFileVerdict::kUnsigned},
      {"another key", flashtest::Sign(*volume_, other), UpdateFileVerdict::kOtherKey},
      {"another model", flashtest::Sign(*volume_, model), UpdateFileVerdict::kOtherModel},
      {"older release", flashtest::Sign(*volume_, older), UpdateFileVerdict::kOlderVersion},
      {"no file", Bytes(), UpdateFileVerdict::kNotUpdateFile},
      {"text", flashtest::ToBytes("not firmware at all, just text of some length to be read"),
       UpdateFileVerdict::kNotUpdateFile},
      {"cut short", Bytes(signed_->begin(), signed_->end() - 1), UpdateFileVerdict::kNotUpdateFile},
      {"longer",
       [&] {
         Bytes b = *signed_;
         b.push_back(0);
         return b;
       }(),
       UpdateFileVerdict::kNotUpdateFile},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.file), c.verdict) << c.what;
}

TEST_F(UpdateFileTest, TheSameReleaseIsTakenAndADowngradeOnlyWhenTheBuildAllowsIt) {
  flashtest::SignOptions same;
  // An equal release is the boundary: it is accepted, while one below it needs allowDowngrade.
  same.version = FW_FIRMWARE_RELEASE;
  EXPECT_EQ(Check(flashtest::Sign(*volume_, same)), UpdateFileVerdict::kAccepted);
  flashtest::SignOptions older;
  older.version = FW_FIRMWARE_RELEASE - 1;
  Bytes file = flashtest::Sign(*volume_, older);
  update::RunningFirmware running = update::ThisFirmware();
  EXPECT_FALSE(running.allowDowngrade);  // off by default
  // Only this local copy is changed; the file itself is one that the default setting refuses as
  // older.
  running.allowDowngrade = true;
  EXPECT_EQ(Check(file, nullptr, running), UpdateFileVerdict::kAccepted);
}

TEST_F(UpdateFileTest, EveryChangedByteIsRefused) {
  // Each byte of the capsule header and of the certificate's header and
  // GUIDs, bytes spread over the key, the signature and the signed
  // information, and over the image.
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 88; ++i) offsets.push_back(i);
  // Every seventh byte from 88 to 718 gives 91 offsets across the key, signature and signed
  // information.
  for (size_t i = 88; i < 720; i += 7) offsets.push_back(i);
  for (size_t i = 720; i < signed_->size(); i += 997) offsets.push_back(i);
  // The steps of 997 can miss the last byte, so it is added by itself. If they did hit it, it is
  // merely tried twice.
  offsets.push_back(signed_->size() - 1);
  Bytes file = *signed_;
  for (size_t offset : offsets) {
    // The lowest and the highest bit are flipped in turn, each with a check of its own.
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
      file[offset] ^= flip;
      EXPECT_NE(Check(file), UpdateFileVerdict::kAccepted) << "byte " << offset << " ^ " << int(flip);
      // The same XOR again restores the byte, so one buffer serves all offsets and exactly one
      // byte is wrong at a time.
      file[offset] ^= flip;
    }
  }
  // The file is accepted once all flips are undone, so the refusals came from the changed bytes
  // and not from damage left behind.
  EXPECT_EQ(Check(file), UpdateFileVerdict::kAccepted);
}

}  // namespace
