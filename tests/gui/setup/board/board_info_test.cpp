// The board information texts on the demo board's engine state, from the
// board's emulated firmware services: each text's format and warning
// limits, the fan limits from "VFan", the texts without the services, the
// caller's text kept when the setup variables cannot be found (and a short
// variable taken as missing), the DIMM texts, the tuning mode and its
// overclocking bytes, and HII strings fetched into a kept buffer.
#include "gui/setup/board/board_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/guid.h"
#include "base/pool.h"
#include "engine/core/hooks.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/setup/save.h"
#include "gui/setup/board/hii_string_buffer.h"
#include "gui/setup/fan/fan_control.h"
#include "gui/setup/service/setup_service.h"
#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"

namespace {

namespace board = emu::board;
using enginetest::Text;
using enginetest::U8;

// Both are positions in gVariableCache.entries and have to match the order of the variables in the
// board's setup data.
constexpr UINTN kVFanIndex = 27;
constexpr UINTN kOcIndex = 28;

// Marks at the start of a piece of text. kWarn opens a reading beyond its limit, kLabel a name or
// a fan's "N/A", and kValue what follows a name.
const std::u16string kWarn = u"\x1b[;42;m";
const std::u16string kLabel = u"\x1b[;37;m";
const std::u16string kValue = u"\x1b[;45;m";

class BoardInfoTest : public sdtest::SetupDataTest {
 protected:
  void SetUp() override {
    sdtest::SetupDataTest::SetUp();
    // The variables have to be in the store before LoadVariableCache below reads them into the
    // cache.
    board::PutSetupVariables(m->nvram());
    LoadSetupData(sdtest::BoardSetupData());
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    // The fan and overclocking variables the board's configuration driver
    // would create: zeroed working copies.
    for (auto [index, size] : {std::pair<UINTN, UINTN>{kVFanIndex, 36}, {kOcIndex, 32}}) {
      engine::VariableCacheEntry& e = engine::gVariableCache.entries[index];
      // A working copy that was loaded is kept; only an entry without data is filled.
      if (e.Data) continue;
      // Zeroed, so the fan limits and the overclocking bytes start at 0. The sizes cover the bytes
      // used below: 22 of the 36 bytes, and 15 and 20 of the 32.
      e.Data = static_cast<UINT8*>(fw::PoolAllocZero(size));
      e.Size = size;
    }
    // The members are attached before the hook runs, because running it calls only what is
    // attached by then.
    ASSERT_EQ(gui::AttachSetupServiceHookMembers(), EFI_SUCCESS);
    engine::RunHook(engine::HookId::SetupStartLateHook);
  }
  void TearDown() override {
    // Removed while the machine it is installed on still exists; the base class takes that down
    // next.
    gui::UninstallSetupServiceProtocol();
    sdtest::SetupDataTest::TearDown();
  }
  // Not part of SetUp, so that a test can also look at the texts without the services. Until a
  // test calls this, the four pointers are null.
  void InstallServices() {
    clock = board::InstallBoardClock(*m);
    hwm = board::InstallHardwareMonitor(*m);
    rails = board::InstallRailVoltages(*m);
    dimms = board::InstallDimmInfo(*m);
  }
  // The working copy itself and not a duplicate: a byte written through this pointer is what the
  // code under test reads next.
  UINT8* Bytes(UINTN index) { return engine::gVariableCache.entries[index].Data; }
  // Starts with a null text, so the function under test always allocates, and gives the block back
  // once it is copied. raw is passed on and may stay null.
  std::u16string TextOf(UINT32 number, UINT64* raw = nullptr) {
    CHAR16* t = nullptr;
    EXPECT_EQ(gui::GetBoardInfoText(number, &t, raw), EFI_SUCCESS);
    std::u16string s = Text(t);
    fw::PoolFree(t);
    return s;
  }
  board::BoardClockService* clock = nullptr;
  board::HardwareMonitorService* hwm = nullptr;
  board::RailVoltageService* rails = nullptr;
  board::DimmInfoService* dimms = nullptr;
};

TEST_F(BoardInfoTest, TextsFromTheBoardServicesWithTheirWarningLimits) {
  InstallServices();
  board::InstallCpuName(*m, "AMD Ryzen 5 3400G with Radeon Vega Graphics");
  struct Case {
    const char* what;
    UINT32 number;
    // Run just before its row is read, and its effect stays for the rows after it. Rows with an
    // empty function depend on that: "DRAM clock" and "memory size" show the 1600 and 16384 set by
    // the "memory" row, so the order of the rows matters.
    std::function<void()> set;
    std::u16string text;
  } cases[] = {
      {"board and version", 0, [] {}, u"K310P-OSPREY    BIOS Ver. 2006"},
      {"a long processor name breaks at a space", 1, [] {}, u"AMD Ryzen 5 3400G with Radeon Vega\nGraphics"},
      {"CPU clock", 2, [&] { clock->record.CpuMhz = 3600; }, u"3600 MHz"},
      {"APU clock in tenths", 3, [&] { clock->record.ApuTenthsMhz = 12503; }, u"1250.3 MHz"},
      {"ratio, whole", 4, [&] { clock->record.CpuRatioMilli = 37000; }, u"37x"},
      {"ratio, hundredths", 4, [&] { clock->record.CpuRatioMilli = 36050; }, u"36.05x"},
      {"ratio, quarter", 4, [&] { clock->record.CpuRatioMilli = 36250; }, u"36.25x"},
      {"ratio, half", 4, [&] { clock->record.CpuRatioMilli = 36500; }, u"36.5x"},
      {"ratio, thousandths", 4, [&] { clock->record.CpuRatioMilli = 36125; }, u"36.125x"},
      {"core voltage at its limit", 5, [&] { hwm->pinned[kHwmCpuCoreVoltage] = 1630; }, u"1.630 V"},
      {"core voltage above", 5, [&] { hwm->pinned[kHwmCpuCoreVoltage] = 1631; }, kWarn + u"1.631 V"},
      {"CPU at 84.9 degrees", 6, [&] { hwm->pinned[kHwmCpuTemperature] = 849; }, u"84\u00B0C"},
      {"CPU at 85", 6, [&] { hwm->pinned[kHwmCpuTemperature] = 850; }, kWarn + u"85\u00B0C"},
      {"below zero truncates toward zero", 6, [&] { hwm->pinned[kHwmCpuTemperature] = -25; }, u"-2\u00B0C"},
      {"board at 59", 7, [&] { hwm->pinned[kHwmBoardTemperature] = 599; }, u"59\u00B0C"},
      {"board at 60", 7, [&] { hwm->pinned[kHwmBoardTemperature] = 600; }, kWarn + u"60\u00B0C"},
      {"memory", 8, [&] { clock->record.DramMhz = 1600, clock->record.InstalledMemoryMb = 16384; },
       u"16384 MB (DDR4 1600MHz)"},
      {"DRAM clock", 9, [] {}, u"1600 MHz"},
      {"DRAM rail", 10, [&] { rails->millivolts[&kRailDramGuid] = 1350; }, u"1.350 V"},
      {"DRAM rail above 2 V", 10, [&] { rails->millivolts[&kRailDramGuid] = 2001; }, kWarn + u"2.001 V"},
      {"zero voltage", 11, [] {}, u"0.000 V"},
      {"memory size", 12, [] {}, u"16384 MB"},
      {"3.3 V in range", 13, [&] { hwm->pinned[kHwm3V3] = 2970; }, u"2.970 V"},
      {"3.3 V low", 13, [&] { hwm->pinned[kHwm3V3] = 2969; }, kWarn + u"2.969 V"},
      {"5 V high", 14, [&] { hwm->pinned[kHwm5V] = 5501; }, kWarn + u"5.501 V"},
      {"12 V in range", 15, [&] { hwm->pinned[kHwm12V] = 13200; }, u"13.200 V"},
      {"12 V low", 15, [&] { hwm->pinned[kHwm12V] = 10799; }, kWarn + u"10.799 V"},
  };
  // Pairs of rows stand on both sides of a limit. The 3.3 V rail is good at 2970 mV, nine tenths
  // of 3300, and warns at 2969; 12 V is good up to 13200. A temperature comes in tenths of a
  // degree: 849 shows 84 without a warning, 850 shows 85 with one.
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(U8(TextOf(c.number)), U8(c.text)) << c.what;
  }
  // No text: the caller's variable is freed and cleared.
  for (UINT32 number : {18u, 19u, 20u, 22u, 99u}) {
    // From the pool, since the function is expected to free it. Without a text to show, the call
    // still succeeds.
    CHAR16* t = static_cast<CHAR16*>(fw::PoolAllocZero(8));
    EXPECT_EQ(gui::GetBoardInfoText(number, &t, nullptr), EFI_SUCCESS);
    EXPECT_EQ(t, nullptr) << number;
  }
}

TEST_F(BoardInfoTest, FanTextsUseTheLimitsOfVFan) {
  InstallServices();
  struct Case {
    const char* what;
    UINT32 number;
    UINT32 sensor;
    int64_t rpm;
    // The position in "VFan" of the byte that holds this fan's limit: 4 for the CPU fan, 22 for
    // the chassis fan.
    UINTN limitByte;
    // The rows fit a limit of (byte + 1) x 100 RPM: 11 means 1200 and 4 means 500. A fan warns at
    // the limit and below it; a byte of 0 turns the warning off and does not mean 100.
    UINT8 limit;
    std::u16string text;
  } cases[] = {
      {"stopped fan is neutral", 16, kHwmCpuFan, 0, 4, 11, kLabel + u"N/A"},
      {"limit byte 0 never warns", 16, kHwmCpuFan, 90, 4, 0, u"90 RPM"},
      {"at the limit of 1200", 16, kHwmCpuFan, 1200, 4, 11, kWarn + u"1200 RPM"},
      {"above it", 16, kHwmCpuFan, 1201, 4, 11, u"1201 RPM"},
      {"chassis fan takes byte 22", 17, kHwmChassisFan1, 500, 22, 4, kWarn + u"500 RPM"},
      {"chassis fan ignores byte 4", 17, kHwmChassisFan1, 500, 4, 9, u"500 RPM"},
      {"the last fan reads the further fan", 21, kHwmFurtherFan, 700, 4, 0, u"700 RPM"},
  };
  for (const Case& c : cases) {
    // Both limit bytes are cleared first, so that only the row's own byte can cause a warning. The
    // working copy would otherwise still hold the limit of the row before.
    Bytes(kVFanIndex)[4] = 0;
    Bytes(kVFanIndex)[22] = 0;
    Bytes(kVFanIndex)[c.limitByte] = c.limit;
    hwm->pinned[c.sensor] = c.rpm;
    // A value no row uses, so the stopped fan's 0 has to be written as well and cannot be mistaken
    // for an output left alone.
    UINT64 raw = 12345;
    EXPECT_EQ(U8(TextOf(c.number, &raw)), U8(c.text)) << c.what;
    EXPECT_EQ(raw, UINT64(c.rpm)) << c.what;
  }
}

TEST_F(BoardInfoTest, WithoutTheServicesTheTextsShowZerosAndNA) {
  // A single blank, not an empty text.
  EXPECT_EQ(U8(TextOf(1)), " ");
  EXPECT_EQ(U8(TextOf(2)), "0 MHz");
  // A ratio of zero with its unit, not the start of a hex number.
  EXPECT_EQ(U8(TextOf(4)), "0x");
  EXPECT_EQ(U8(TextOf(6)), U8(u"0\u00B0C"));
  EXPECT_EQ(U8(TextOf(10)), "0.000 V");
  EXPECT_EQ(U8(TextOf(16)), U8(kLabel + u"N/A"));
  // Starts at 99, so the first read has to write the zero.
  UINT64 v = 99;
  // The range takes in numbers that have no text, such as 18 to 20 and 22. Reading their value
  // succeeds all the same and gives 0.
  for (UINT32 n = 0; n < 24; ++n) {
    EXPECT_EQ(gui::ReadBoardValue(n, &v), EFI_SUCCESS);
    EXPECT_EQ(v, 0u) << n;
  }
  CHAR16* dimm = nullptr;
  EXPECT_EQ(gui::GetDimmInfoText(0, &dimm), EFI_SUCCESS);
  EXPECT_EQ(U8(Text(dimm)), U8(kLabel + u"DIMM_A1: " + kValue + u"N/A"));
  fw::PoolFree(dimm);
}

TEST_F(BoardInfoTest, TheCallersTextStaysWhenTheVariablesAreMissingOrShort) {
  InstallServices();
  // Asks for the CPU clock with a text already in the variable. The call reports success although
  // it changes nothing, so only the text shows whether the variables were found.
  auto keep = [&](const char* what) {
    CHAR16* t = static_cast<CHAR16*>(fw::PoolAllocZero(16));
    t[0] = u'k';
    EXPECT_EQ(gui::GetBoardInfoText(2, &t, nullptr), EFI_SUCCESS);
    ASSERT_NE(t, nullptr) << what;
    EXPECT_EQ(Text(t), u"k") << what;  // still the caller's, not freed
    fw::PoolFree(t);
  };
  // "VFan" shorter than the chassis fan's limit byte is no "VFan".
  const UINT64 size = engine::gVariableCache.entries[kVFanIndex].Size;
  // Only the size is changed, the data stays. With 22 bytes the last position is 21, so byte 22 is
  // just outside. Even the CPU clock, which has no fan limit, is then not given.
  engine::gVariableCache.entries[kVFanIndex].Size = 22;
  keep("short VFan");
  engine::gVariableCache.entries[kVFanIndex].Size = size;
  // The same request works again once the size is back, so the refusal came from the size alone.
  EXPECT_EQ(U8(TextOf(2)), "3600 MHz");
  // Comes last, because the service is not installed again in this test. TearDown calls this a
  // second time, with the protocol already gone.
  gui::UninstallSetupServiceProtocol();
  keep("no setup service");
}

TEST_F(BoardInfoTest, DimmTexts) {
  InstallServices();
  // A slot without a part name is shown as "N/A".
  dimms->slots[1].part.clear();
  dimms->slots[0].part = std::u16string(60, u'x');  // a record text that fills its field
  CHAR16* a = nullptr;
  CHAR16* b = nullptr;
  ASSERT_EQ(gui::GetDimmInfoText(0, &a), EFI_SUCCESS);
  ASSERT_EQ(gui::GetDimmInfoText(1, &b), EFI_SUCCESS);
  // The text is cut at 80 characters, escape marks included. The marks and the name take 7 + 9 + 7
  // = 23, the part 51, which makes 74; six characters are left, so " 8192MB 3200MHz" ends after "
  // 8192M". Of the 60 letters in the record only 51 are taken over.
  EXPECT_EQ(U8(Text(a)),
            U8(kLabel + u"DIMM_A1: " + kValue + std::u16string(51, u'x') + u" 8192MB 3200MHz").substr(0, 80));
  EXPECT_EQ(U8(Text(b)), U8(kLabel + u"DIMM_B1: " + kValue + u"N/A"));
  // A text the variable holds is kept as it is.
  CHAR16* kept = a;
  // Unlike GetBoardInfoText, which replaces the caller's text, this call fills only an empty
  // variable. Asking for another slot needs a variable set to null.
  ASSERT_EQ(gui::GetDimmInfoText(1, &a), EFI_SUCCESS);
  EXPECT_EQ(a, kept);
  CHAR16* c = nullptr;
  // The slots are 0 and 1. Another number is an error and leaves the variable as it was.
  EXPECT_EQ(gui::GetDimmInfoText(2, &c), EFI_INVALID_PARAMETER);
  EXPECT_EQ(c, nullptr);
  fw::PoolFree(a);
  fw::PoolFree(b);
}

TEST_F(BoardInfoTest, TuningModeAndItsOverclockingBytes) {
  // Both pointers stay valid through the test, as only the entries' sizes are changed later and
  // not their data.
  UINT8* setup = Bytes(engine::kVarMainSetup);
  UINT8* oc = Bytes(kOcIndex);
  setup[453] = gui::kTuningNormal;
  // 9 is not a mode the test expects, so it shows whether the call wrote the output.
  UINT8 mode = 9, count = 0;
  ASSERT_EQ(gui::GetTuningMode(&mode, &count), EFI_SUCCESS);
  EXPECT_EQ(mode, gui::kTuningNormal);
  EXPECT_EQ(count, 4);

  gui::InitBoardInformation();
  // Counted from here, so that changes made by the start do not show up in the checks below.
  engine::gValuesChanged = 0;
  gui::SetTuningMode(gui::kTuningNormal);  // the same mode: nothing
  EXPECT_EQ(engine::gValuesChanged, 0);
  gui::SetTuningMode(gui::kTuningPowerSaving);
  EXPECT_EQ(setup[453], gui::kTuningPowerSaving);
  // Each of these two modes has its own byte: 20 for power saving and 15 for optimal. Choosing one
  // sets its byte and clears the other's.
  EXPECT_EQ(oc[20], 1);
  EXPECT_EQ(oc[15], 0);
  EXPECT_EQ(engine::gValuesChanged, 1);
  gui::SetTuningMode(gui::kTuningOptimal);
  EXPECT_EQ(oc[20], 0);
  EXPECT_EQ(oc[15], 1);

  // A byte changed behind the mode's back makes it Customized.
  gui::CheckTuningModeCustomized();
  EXPECT_EQ(setup[453], gui::kTuningOptimal);
  oc[15] = 0;
  gui::CheckTuningModeCustomized();
  EXPECT_EQ(setup[453], gui::kTuningCustomized);
  // The customized mode stands for whatever the bytes hold, so choosing it must not bring back the
  // 1 in byte 15.
  gui::SetTuningMode(gui::kTuningCustomized);  // writes no byte
  EXPECT_EQ(oc[15], 0);

  // A short Setup variable is missing: the error, outputs unchanged.
  engine::gVariableCache.entries[engine::kVarMainSetup].Size = 453;
  mode = 9;
  EXPECT_EQ(gui::GetTuningMode(&mode, &count), EFI_NOT_FOUND);
  EXPECT_EQ(mode, 9);
  // False also when the byte is not there, so a false result does not prove that it holds
  // something other than 0.
  EXPECT_FALSE(gui::SetupByte454IsZero());
  // 456 takes in bytes 453 and 454 again.
  engine::gVariableCache.entries[engine::kVarMainSetup].Size = 456;
  setup[454] = 0;
  EXPECT_TRUE(gui::SetupByte454IsZero());
}

TEST_F(BoardInfoTest, HiiStringsGrowTheCallersBuffer) {
  emu::hii::StringPackageModel strings;
  strings.language = "en-US";
  // The first string of the package, which the calls below ask for as number 1.
  strings.strings.push_back({true, u"Hardware Monitor", -1});
  std::vector<uint8_t> list = emu::hii::MakePackageList({0x7E570002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
                                                        {emu::hii::EncodeStringPackage(strings)});
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(emu::hii::Find(*m)->NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                               nullptr, &handle),
            EFI_SUCCESS);
  CHAR16* buffer = nullptr;
  UINT64 size = 1234;  // ignored with no buffer
  ASSERT_EQ(gui::GetHiiStringToBuffer(handle, 1, &size, &buffer), EFI_SUCCESS);
  EXPECT_EQ(Text(buffer), u"Hardware Monitor");
  // The size is in bytes: 16 characters and the terminator are 17 units, or 34 bytes. The 1234
  // given before must not be taken for the size of a buffer that did not exist.
  EXPECT_GE(size, 34u);
  // Kept and used again; a string that is not there keeps the buffer.
  CHAR16* kept = buffer;
  EXPECT_EQ(gui::GetHiiStringToBuffer(handle, 1, &size, &buffer), EFI_SUCCESS);
  // The string fits, so the same block is filled again. A caller can keep one buffer for many
  // strings and frees it once.
  EXPECT_EQ(buffer, kept);
  // There is no string 77. The call fails, but the buffer stays the caller's, still allocated and
  // usable for the next call.
  EXPECT_NE(gui::GetHiiStringToBuffer(handle, 77, &size, &buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer, kept);
  // The all-ones handle names the driver's own strings.
  engine::SetEngineHiiHandle(handle);
  EXPECT_EQ(gui::GetHiiStringToBuffer(engine::OwnStrings(), 1, &size, &buffer), EFI_SUCCESS);
  EXPECT_EQ(Text(buffer), u"Hardware Monitor");
  fw::PoolFree(buffer);
}

TEST_F(BoardInfoTest, TheStartLoadsTheFanRecordsAndTheDriveTextsAndHooksTheFans) {
  // The drive texts need the chipset and a processor the board knows (the
  // emulated one); without disks every connector is "N/A".
  board::InstallPciExpressSpace(*m);
  board::InstallBoardPciInfo(*m);
  gui::InitBoardInformation();
  VOID* records = nullptr;
  EXPECT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kFanControlRecordsProtocolGuid), nullptr, &records), EFI_SUCCESS);
  // The protocol's interface is the CPU fan's active record itself, so whoever locates the
  // protocol sees the live data and not a copy.
  EXPECT_EQ(records, gui::ActiveFanRecord(gui::kFanCpu));
  CHAR16* drive = nullptr;
  // Reached through the hook table, so a hook that was not set or a text that was not loaded would
  // both fail here.
  ASSERT_EQ(gui::gBoardInfoHooks.storageText(4, &drive), EFI_SUCCESS);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(U8(Text(drive)), U8(kLabel + u"M.2: " + kValue + u"N/A"));
  // A reload of the values without saving reaches the fans.
  EXPECT_TRUE(engine::ResolveHookFunction(engine::HookFunction::RestoreFanSettings).IsSet());
}

}  // namespace
