// fwsetup-emu with a script, as a user updates the board's firmware: with
// "EnterKyUpdate" set, DEL opens setup and the flash utility over it, the
// USB stick's update file is the first row of the file list; Enter and three
// Yes answers (the disk-encryption notice, reading, the update) authenticate it, start its flash driver and write it
// with the progress bar; the board resets five seconds later and the next boot runs the new volume's flash driver, its
// POST screen showing the new volume's version.
// Files that are not signed for this board are each refused with their message, and the old firmware stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/emu/console/display.h"
#include "support/frame_text.h"
#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

std::string Capsign() { return std::string("python3 ") + FWSETUP_CAPSIGN; }

// The board asks for the utility at the next boot.
void RequestUtility(const std::string& nvram) {
  std::ofstream(nvram) << "var 96569704-FCF8-4D11-9972-95C0E1FF65B7 3 EnterKyUpdate 01\n";
}

struct EmuRun {
  std::string events;
  std::string output;
  int exitCode;
};

// The run ends at its time limit (exit code 3) or after its two boots.
EmuRun RunEmu(fwtest::TempDir& dir, const std::string& usb, const std::string& script, int seconds) {
  std::ofstream(dir.File("script")) << script;
  auto r =
      fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --flash " + dir.File("flash.bin") +
                         " --usb " + usb + " --events " + dir.File("events") + " --script " + dir.File("script") +
                         " --frames " + dir.path() + " --max-boots 2 --timeout " + std::to_string(seconds) + " 2>&1");
  return {fwtest::ReadFile(dir.File("events")), r.output, r.exitCode};
}

// The text POST screen's row that shows `text` in a frame, or -1.
int PostTextRow(const std::string& png, const std::u16string& text) {
  std::vector<uint32_t> pixels;
  uint32_t width = 0, height = 0;
  std::string error;
  EXPECT_TRUE(emu::ReadPng(png, &pixels, &width, &height, &error)) << error;
  return fwtest::FrameTextRow(pixels, width, text);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FlashUtilityRun, ASignedNewerFileIsFlashedAndTheNextBootRunsIt) {
  fwtest::TempDir dir;
  std::string usb = dir.File("stick");
  std::filesystem::create_directories(usb + "/old");
  std::filesystem::copy_file(FWSETUP_DEMO_UPDATE, usb + "/K310P-2007.CAP");
  std::ofstream(usb + "/notes.txt") << "not listed";
  RequestUtility(dir.File("nv"));
  EmuRun r = RunEmu(dir, usb,
                    "at 300 key DEL\n"
                    "at 4000 frame flash-page\n"
                    // The rows: K310P-2007.CAP, old. The board's disk is encrypted:
                    // the notice, then the question to read the file.
                    "at 4200 key ENTER\nat 4600 frame notice\nat 4800 key ENTER\n"
                    "at 5600 key ENTER\nat 6400 frame confirm\nat 6600 key ENTER\n"
                    "at 7000 frame flashing\n"
                    // The next boot's POST screen, during its boot timeout.
                    "at 17500 frame post-after\n",
                    20);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  // The old driver ran first; the file's driver started, verified and wrote it.
  EXPECT_LT(r.events.find("flash-driver release 2006 started"), r.events.find("flash-driver release 2007 started"))
      << r.events;
  EXPECT_NE(r.events.find("flash-verify accepted"), std::string::npos);
  EXPECT_NE(r.events.find("flash-write "), std::string::npos);
  auto reset = r.events.find("reset cold");
  ASSERT_NE(reset, std::string::npos) << "the flash resets the board";
  // The next boot dispatches the new volume's driver, and the request was
  // used once: the utility does not open again.
  EXPECT_NE(r.events.find("flash-driver release 2007 started", reset), std::string::npos) << r.events;
  EXPECT_EQ(r.events.find("flash-driver release 2006 started", reset), std::string::npos);
  // Its POST screen's version line is the new volume's (this build's
  // volume says 1.05.0300 and 2019).
  EXPECT_GE(PostTextRow(dir.File("post-after.png"), u"Version 1.05.0301. Copyright (C) 2020"), 0);
  EXPECT_EQ(PostTextRow(dir.File("post-after.png"), u"Version 1.05.0300"), -1);
  EXPECT_LT(reset, r.events.find("frame post-after")) << "taken in the next boot";
  for (const char* frame : {"flash-page", "notice", "confirm", "flashing"})
    EXPECT_GT(fwtest::ReadFile(dir.File(std::string(frame) + ".png")).size(), 1000u) << frame;
}

TEST(FlashUtilityRun, FilesNotSignedForThisBoardAreRefusedAndTheOldFirmwareStays) {
  fwtest::TempDir dir;
  std::string usb = dir.File("stick");
  std::filesystem::create_directories(usb);
  std::string fv = dir.File("image.fv");
  // The image inside the demo's update file (it starts at the UINT16 at 28).
  std::string cap = fwtest::ReadFile(FWSETUP_DEMO_UPDATE);
  ASSERT_GT(cap.size(), 4096u);
  size_t offset = uint8_t(cap[28]) | (uint8_t(cap[29]) << 8);
  std::ofstream(fv, std::ios::binary) << cap.substr(offset);
  auto sign = [&](const std::string& args, const std::string& name) {
    auto r = fwtest::RunProcess(Capsign() + " sign --image " + fv + " --date 12/01/2020 -o " + usb + "/" + name + " " +
                                args + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
  };
  // The rows, in name order: a changed byte, older, another key, another
  // model, unsigned.
  std::string changed = cap;
  changed[changed.size() - 200] ^= 0x01;
  std::ofstream(usb + "/a-changed.cap", std::ios::binary) << changed;
  std::string key = std::string("--key ") + FWSETUP_UPDATE_KEY;
  sign(key + " --model K310P-OSPREY --version 2005", "b-older.cap");
  sign(std::string("--key ") + FWSETUP_OTHER_KEY + " --model K310P-OSPREY --version 2007", "c-other-key.cap");
  sign(key + " --model B550-HERON --version 2007", "d-other-model.cap");
  sign("--unsigned --model K310P-OSPREY --version 2007", "e-unsigned.cap");
  RequestUtility(dir.File("nv"));
  // Each file: Enter, Yes to the notice and to reading it, the refusal's
  // frame and Ok, then Down to the next row.
  std::string script = "at 300 key DEL\n";
  const char* names[] = {"changed", "older", "other-key", "other-model", "unsigned"};
  for (int i = 0; i < 5; ++i) {
    int t = 4000 + i * 2000;
    script += "at " + std::to_string(t) + " key ENTER\nat " + std::to_string(t + 300) + " key ENTER\nat " +
              std::to_string(t + 900) + " key ENTER\nat " + std::to_string(t + 1500) + " frame refused-" + names[i] +
              "\nat " + std::to_string(t + 1700) + " key ENTER\nat " + std::to_string(t + 1900) + " key DOWN\n";
  }
  EmuRun r = RunEmu(dir, usb, script, 15);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  // Nothing of the files ran: only the board's own driver started, and
  // nothing was written or reset.
  EXPECT_EQ(Count(r.events, "flash-driver release"), 1u) << r.events;
  EXPECT_EQ(r.events.find("flash-write"), std::string::npos);
  EXPECT_EQ(r.events.find("reset "), std::string::npos);
  // Each refusal is a box of its own: the frames differ in its message.
  std::string last;
  for (const char* name : names) {
    std::string frame = fwtest::ReadFile(dir.File(std::string("refused-") + name + ".png"));
    EXPECT_GT(frame.size(), 1000u) << name;
    EXPECT_TRUE(frame != last) << name << ": a message of its own";
    last = frame;
  }
}

}  // namespace
