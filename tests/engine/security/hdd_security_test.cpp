// HDD security against the board's emulated HDD-security driver: drive
// labels and names, the POST prompts (user and master passwords, Escape,
// the drive's own attempt counter), the freeze before a boot, and the
// setup side's password changes and checks. Passwords must never stay in
// the engine's records, the setup view in NVRAM or the event log.
#include "engine/security/hdd_security.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "platform/emu/board/hdd_security.h"
#include "platform/emu/device_path_text.h"
#include "resources/strings/string_ids.h"
#include "support/post_engine.h"
#include "support/scripted_keys.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/protocols/hii_ifr.h"

namespace {

using emu::board::HddDriveSpec;
using emu::board::HddSecurityService;
using emu::board::HddState;
using posttest::Bytes;
using posttest::EngineTest;

HddDriveSpec Drive(const std::string& model, uint32_t port, HddState state, const std::string& user = "",
                   const std::string& master = "", int attempts = 5, HddBusType bus = kHddBusAhci) {
  return {model, bus, "", port, state, user, master, attempts};
}

class HddSecurity : public EngineTest {
 protected:
  void Begin(const std::vector<HddDriveSpec>& drives, const std::vector<std::string>& keys = {}) {
    InstallConsoles(fwtest::ScriptedKeys(keys));
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
    engine::StopPostTimers();
    service = m->Add<HddSecurityService>(*m, drives);
  }
  // The POST processing as the boot flow runs it: the notification comes
  // first (at TPL_CALLBACK it leaves the prompts), then the flow's run.
  void RunPost() {
    engine::RegisterHddSecurityNotify();
    engine::RunPendingHddSecurity();
  }
  std::string Label(UINTN index) {
    engine::HddDriveRecord* d = engine::GetHddSecurityDevice(index);
    if (!d) return {};
    CHAR16* text = engine::GetEngineHiiString(engine::OwnStrings(), d->LabelId);
    std::string s = text ? emu::Utf16ToUtf8(reinterpret_cast<char16_t*>(text)) : "";
    fw::PoolFree(text);
    return s;
  }
  Bytes View() {
    uint8_t buffer[256];
    UINTN size = sizeof buffer;
    EFI_GUID g = kIdeSecDevGuid;
    if (m.rt()->GetVariable(const_cast<CHAR16*>(u"IDESecDev"), &g, nullptr, &size, buffer) != EFI_SUCCESS) return {};
    return Bytes(buffer, buffer + size);
  }
  static uint16_t At(const Bytes& b, size_t offset) { return uint16_t(b.at(offset) | b.at(offset + 1) << 8); }
  std::string Log() {
    std::string s;
    for (auto& line : m->log().Lines()) s += line + "\n";
    return s;
  }
  // What the log must never show: the test's passwords in any case.
  void ExpectNoPasswordInLog(std::initializer_list<const char*> passwords) {
    std::string log = Log();
    for (const char* p : passwords) {
      std::string upper = p, lower = p;
      for (auto& c : upper) c = char(toupper(c));
      for (auto& c : lower) c = char(tolower(c));
      EXPECT_EQ(log.find(upper), std::string::npos) << p;
      EXPECT_EQ(log.find(lower), std::string::npos) << p;
    }
  }

  HddSecurityService* service = nullptr;
};

TEST_F(HddSecurity, DrivesAreLabelledByPortOrNumberAndTheBusDriversNameIsLeftAlone) {
  Begin({Drive("Crucial CT1000MX500SSD1", 0, HddState::NoPassword), Drive("ST2000DM008", 3, HddState::NoPassword),
         Drive("WDC WDS250G2B0C", 1, HddState::NoPassword, "", "", 5, kHddBusNvme),
         Drive("Maxtor 6Y080L0", 2, HddState::NoPassword, "", "", 5, kHddBusIde)});
  ASSERT_EQ(engine::EnumerateHddSecurityDevices(), 4);
  EXPECT_EQ(Label(0), "P0:Crucial CT1000MX500SSD1");
  EXPECT_EQ(Label(1), "P3:ST2000DM008");
  EXPECT_EQ(Label(2), "WDC WDS250G2B0C") << "NVMe: the name alone";
  EXPECT_EQ(Label(3), "HDD3:Maxtor 6Y080L0") << "no port: HDD and the drive's number";
  EXPECT_EQ(engine::GetHddSecurityDevice(4), nullptr);
  // The names were trimmed in copies: the bus driver's text keeps its blanks.
  auto* record = static_cast<const uint8_t*>(service->Protocol(0)->DriveRecord);
  auto* table = *reinterpret_cast<const uint8_t* const*>(record + kAhciNameTableOffset);
  auto* name = *reinterpret_cast<const char16_t* const*>(table + kNameTableEntryNameOffset);
  EXPECT_EQ(std::u16string(name).size(), 40u);
  // The service can see the engine's records.
  EXPECT_EQ(*service->Protocol(0)->EngineDriveCount, 4);
  EXPECT_EQ(service->Protocol(3)->EngineDriveRecords, engine::GetHddSecurityDevice(0));
}

// Each case: one locked drive, the keys typed at its prompt, and what
// follows.
struct PromptCase {
  const char* what;
  HddDriveSpec drive;
  std::vector<std::string> keys;
  bool unlocked;
  bool withMaster;
  int lockedCodes;      // "HDD is Locked" status codes reported
  const char* lastLog;  // the drive's last log line
};

TEST_F(HddSecurity, ALockedDriveAsksAtPostAndTheDrivesCounterDecides) {
  const PromptCase cases[] = {
      {"the user password, typed in lower case",
       Drive("Crucial MX500", 1, HddState::Locked, "USERPASS", "MASTERPASS"),
       {"=userpass", "ENTER"},
       true,
       false,
       0,
       "unlock user: ok"},
      {"three wrong user passwords, then the master password",
       Drive("Crucial MX500", 1, HddState::Locked, "USERPASS", "MASTERPASS"),
       {"=one", "ENTER", "ENTER", "=two", "ENTER", "ENTER", "=three", "ENTER", "ENTER", "=masterpass", "ENTER"},
       true,
       true,
       0,
       "unlock master: ok"},
      {"Escape, then the master password",
       Drive("Crucial MX500", 1, HddState::Locked, "USERPASS", "MASTERPASS"),
       {"ESC", "=masterpass", "ENTER"},
       true,
       true,
       0,
       "unlock master: ok"},
      {"Escape without a usable master password: locked at once",
       Drive("WD Blue", 5, HddState::Locked, "LASTTRY"),
       {"ESC", "ENTER"},
       false,
       false,
       1,
       "hdd P5:WD Blue locked"},
      {"five wrong passwords in all: the last one is not answered twice",
       Drive("Crucial MX500", 1, HddState::Locked, "USERPASS", "MASTERPASS"),
       {"=a", "ENTER", "ENTER", "=b", "ENTER", "ENTER", "=c", "ENTER", "ENTER", "=d", "ENTER", "ENTER", "=e", "ENTER",
        "ENTER"},
       false,
       false,
       1,
       "attempt counter expired"},
      {"two attempts left: the counter runs out and the power-off message follows",
       Drive("WD Blue", 5, HddState::Locked, "LASTTRY", "", 2),
       {"=x", "ENTER", "ENTER", "=y", "ENTER", "ENTER", "ENTER"},
       false,
       false,
       0,
       "attempt counter expired"},
      {"an expired counter: only the power-off message",
       Drive("Toshiba", 6, HddState::CountExpired, "GONE", "", 0),
       {"ENTER"},
       false,
       false,
       0,
       "hdd P6:Toshiba attempt counter expired"},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    NewMachine();
    Begin({c.drive}, c.keys);
    RunPost();
    const engine::HddDriveRecord* d = engine::GetHddSecurityDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Prompted, 1);
    EXPECT_EQ(!(service->Status(0) & kHddSecurityLocked), c.unlocked);
    EXPECT_EQ(d->Locked, c.unlocked ? 0 : 1);
    EXPECT_EQ(d->UnlockedWithMaster, c.withMaster ? 1 : 0);
    EXPECT_EQ(Count("status-code error 0x3051004"), c.lockedCodes);
    EXPECT_EQ(Count("status-code error 0x3051004 severity=0x80000000"), c.lockedCodes);
    std::string last;
    for (auto& line : m->log().Lines())
      if (line.find("hdd ") != std::string::npos) last = line;
    EXPECT_NE(last.find(c.lastLog), std::string::npos) << last;
    EXPECT_FALSE(service->PasswordSeenInRecords()) << "the password went once the drive was connected";
    Bytes view = View();
    ASSERT_EQ(view.size(), engine::kHddViewSize);
    EXPECT_EQ(At(view, 0), 1) << "the drive count";
    ExpectNoPasswordInLog({"userpass", "masterpass", "lasttry"});
  }
}

TEST_F(HddSecurity, OnlyLockedDrivesAskAndEachOnlyOnce) {
  Begin({Drive("Plain", 0, HddState::NoPassword), Drive("Earlier", 3, HddState::Unlocked, "EARLIER"),
         Drive("Frozen", 4, HddState::Frozen, "ICEPACK"), Drive("Locked", 1, HddState::Locked, "USERPASS")},
        {"=userpass", "ENTER"});
  RunPost();
  EXPECT_EQ(Count(" unlock "), 1) << Log();
  EXPECT_EQ(Count("hdd P1:Locked unlock user: ok"), 1);
  // The markers: the driver's handle is done, the end marker is there.
  VOID* marker = nullptr;
  EXPECT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kHddPasswordDoneProtocolGuid), nullptr, &marker), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kHddSecurityEndProtocolGuid), nullptr, &marker), EFI_SUCCESS);
  // A driver that becomes ready later: its drive is counted, and no drive
  // is asked again.
  m->Add<HddSecurityService>(*m, std::vector<HddDriveSpec>{Drive("Later", 7, HddState::NoPassword)});
  engine::RunPendingHddSecurity();
  EXPECT_EQ(Count(" unlock "), 1);
  EXPECT_EQ(At(View(), 0), 5) << "the drive count";
}

TEST_F(HddSecurity, BeforeEachBootEveryDriveNotYetFrozenIsFrozen) {
  Begin({Drive("Plain", 0, HddState::NoPassword), Drive("Frozen", 4, HddState::Frozen, "ICEPACK"),
         Drive("Locked", 1, HddState::Locked, "USERPASS")},
        {"ESC", "ENTER"});
  RunPost();
  EXPECT_EQ(engine::RunHddSecurityOnce(), EFI_SUCCESS);
  EXPECT_EQ(Count("hdd P0:Plain freeze: ok"), 1);
  EXPECT_EQ(Count("hdd P4:Frozen freeze"), 0) << "frozen already";
  EXPECT_EQ(Count("hdd P1:Locked freeze"), 0) << "a locked drive takes no freeze";
  EXPECT_NE(service->Status(0) & kHddSecurityFrozen, 0);
  // A drive that comes later is frozen before the next boot; the frozen
  // ones are not asked again.
  auto* later =
      m->Add<HddSecurityService>(*m, std::vector<HddDriveSpec>{Drive("Hotplug", 7, HddState::NoPassword)}, false);
  EXPECT_EQ(engine::RunHddSecurityOnce(), EFI_SUCCESS);
  EXPECT_NE(later->Status(0) & kHddSecurityFrozen, 0);
  EXPECT_EQ(Count("freeze: ok"), 2);
}

// A password control of the HDD view: a PASSWORD opcode whose variable
// offset names the user (18) or the master (82) text.
struct HddControl {
  explicit HddControl(uint16_t offset) {
    opcode[0] = EFI_IFR_PASSWORD_OP;
    opcode[1] = sizeof opcode;
    opcode[10] = uint8_t(offset);
    opcode[11] = uint8_t(offset >> 8);
    info.VariableIndex = engine::kHddViewIndex;
    info.Question = opcode;
  }
  UINT8 opcode[16] = {};
  engine::ControlInfo info{};
};

TEST_F(HddSecurity, SetupSetsChecksAndRemovesPasswordsWithTheRealOutcome) {
  Begin({Drive("Plain", 0, HddState::NoPassword, "", "MASTERPASS"), Drive("Locked", 1, HddState::Locked, "X")},
        {"ESC", "ENTER"});
  RunPost();
  HddControl user(engine::kHddViewUserText), master(engine::kHddViewMasterText);
  engine::RefreshHddSecurityVariable(0);
  engine::StoreHddSecurityRecord();
  // The control left its text in the working view: it goes once used.
  const char16_t typed[] = u"Secret1";
  ASSERT_EQ(engine::WriteVariableValue(engine::kHddViewIndex, engine::kHddViewUserText, sizeof typed, typed),
            EFI_SUCCESS);
  EXPECT_EQ(engine::ChangeHddPassword(&user.info, u"Secret1", nullptr), EFI_SUCCESS);
  const engine::VariableCacheEntry& working = engine::gVariableCache.entries[engine::kHddViewIndex];
  ASSERT_EQ(working.Size, engine::kHddViewSize);
  for (size_t i = engine::kHddViewUserText; i < working.Size; ++i) ASSERT_EQ(working.Data[i], 0) << i;
  EXPECT_NE(service->Status(0) & kHddSecurityEnabled, 0);
  engine::StoreHddSecurityRecord();
  struct Check {
    const char* what;
    const HddControl* control;
    const char16_t* text;
    UINT8 unlock;
    EFI_STATUS expected;
  } checks[] = {
      {"the right user password", &user, u"secret1", 1, EFI_SUCCESS},
      {"a wrong one", &user, u"secret2", 1, EFI_ACCESS_DENIED},
      {"the master password", &master, u"MASTERPASS", 1, EFI_SUCCESS},
      {"a capability check checks no text", &user, u"anything", 0, EFI_SUCCESS},
  };
  for (const Check& c : checks)
    EXPECT_EQ(engine::VerifyHddPassword(&c.control->info, reinterpret_cast<const CHAR16*>(c.text), c.unlock),
              c.expected)
        << c.what;
  // Removing: only with the current password.
  EXPECT_EQ(engine::ChangeHddPassword(&user.info, u"", nullptr), EFI_ACCESS_DENIED);
  EXPECT_EQ(engine::ChangeHddPassword(&user.info, u"", u"wrong"), EFI_ACCESS_DENIED);
  EXPECT_NE(service->Status(0) & kHddSecurityEnabled, 0);
  EXPECT_EQ(engine::ChangeHddPassword(&user.info, u"", u"SECRET1"), EFI_SUCCESS);
  EXPECT_EQ(service->Status(0) & kHddSecurityEnabled, 0);
  // A locked drive refuses; a control of another variable is not ours.
  engine::RefreshHddSecurityVariable(1);
  EXPECT_EQ(engine::ChangeHddPassword(&user.info, u"New", nullptr), EFI_ACCESS_DENIED);
  HddControl other(18);
  other.info.VariableIndex = 5;
  EXPECT_EQ(engine::ChangeHddPassword(&other.info, u"New", nullptr), EFI_UNSUPPORTED);
  ExpectNoPasswordInLog({"secret1", "masterpass"});
}

TEST_F(HddSecurity, TheViewNeverStoresPasswordTexts) {
  Begin({Drive("Plain", 0, HddState::NoPassword)});
  RunPost();
  Bytes view(engine::kHddViewSize, 0);
  engine::FillHddSecurityRecord(view.data(), 0);
  for (size_t i = engine::kHddViewUserText; i < view.size(); ++i) view[i] = 'P';
  ASSERT_EQ(engine::SetVariableByIndex(engine::kHddViewIndex, view.data(), view.size()), EFI_SUCCESS);
  Bytes stored = View();
  ASSERT_EQ(stored.size(), engine::kHddViewSize);
  EXPECT_EQ(At(stored, engine::kHddViewSupported), 1);
  for (size_t i = engine::kHddViewUserText; i < stored.size(); ++i) ASSERT_EQ(stored[i], 0) << i;
}

}  // namespace
