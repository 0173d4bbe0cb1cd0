// The demo board's firmware services of the setup's board pages: all of
// them on the board and any left out by name; hardware-monitor readings
// that move over the emulated clock; PCI root bridge reads of the
// chipset; the security policy refusing a denied image; the on-screen
// keyboard shown through its display and typing the key under a click.
#include "platform/emu/board/board_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "platform/emu/board/board.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/display.h"
#include "support/test_machine.h"
#include "uefi/board/boot_time_services.h"
#include "uefi/board/post_services.h"

namespace {

namespace board = emu::board;

class BoardServicesTest : public ::testing::Test {
 protected:
  // Builds a demo board from the options and runs its setup functions by hand, without booting the
  // machine. It may be called repeatedly in one test; pointers located on the earlier machine are
  // then dangling.
  void Boot(board::BoardOptions o = {}) {
    o.disks = disks.path();
    // The old machine is destroyed before the new one is built, as both use the same disk folder.
    m.reset();
    m = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) { board::Configure(c, o); });
    for (auto& setup : (*m)->config().boardSetup) setup(**m);
  }
  // A machine fault fails the test even when its own checks passed. It looks at the machine that
  // is current at the end, and a test that never called Boot has none.
  void TearDown() override {
    if (m)
      for (auto& f : (*m)->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }
  template <class T>
  T* Locate(const EFI_GUID& guid) {
    // A failed lookup gives null, so a test can check that a service is absent as well as present.
    VOID* p = nullptr;
    return EFI_ERROR(m->bs()->LocateProtocol(fw::GuidPtr(guid), nullptr, &p)) ? nullptr : static_cast<T*>(p);
  }
  // Declared before the machine, so it is destroyed after it: the folder outlives the machine that
  // uses it.
  fwtest::TempDir disks;
  std::unique_ptr<fwtest::TestMachine> m;
};

// Pairs the name by which a run leaves a service out with the protocol that should then be
// missing.
const struct {
  const char* name;
  const EFI_GUID* guid;
} kServices[] = {
    {"board-clock", &kBoardClockProtocolGuid},
    {"hardware-monitor", &kHardwareMonitorProtocolGuid},
    {"rail-voltages", &kRailDramGuid},
    {"dimm-info", &kDimmInfoProtocolGuid},
    {"cpu-name", &kCpuNameProtocolGuid},
    {"memory-profiles", &kMemoryProfileProtocolGuid},
    {"board-pci-info", &kBoardPciInfoProtocolGuid},
    {"pci-root-bridge", &kEfiPciRootBridgeIoProtocolGuid},
    {"fan-controller", &kFanControllerIoProtocolGuid},
    {"on-screen-keyboard", &kOnScreenKeyboardProtocolGuid},
    {"security-policy", &kEfiSecurity2ArchProtocolGuid},
    {"board-registers", &kBoardRegisterProtocolGuid},
    {"firmware-info", &kFirmwareInfoProtocolGuid},
};

TEST_F(BoardServicesTest, TheBoardHasEachServiceUnlessARunLeavesItOut) {
  // Keeps the table in step with the board: a service added to the board without a row here fails
  // at once.
  ASSERT_EQ(board::BoardServiceNames().size(), std::size(kServices));
  for (const auto& s : kServices) {
    board::BoardOptions o;
    // One fresh board per service, with just that one left out. The address comparison below
    // expects null for that row alone, so a name that also removed a neighbour would show up. The
    // last board lacks only firmware-info, which is why the processor name can still be read from
    // it at the end.
    o.withoutServices = {s.name};
    Boot(o);
    for (const auto& other : kServices)
      EXPECT_EQ(Locate<void>(*other.guid) == nullptr, &other == &s) << s.name << " left out, " << other.name;
  }
  std::string unknown;
  // A near miss of "fan-controller" must be refused, and the unknown name handed back for a
  // message. With valid names the output pointer may be null.
  EXPECT_FALSE(board::CheckBoardServiceNames({"cpu-name", "fan-control"}, &unknown));
  EXPECT_EQ(unknown, "fan-control");
  EXPECT_TRUE(board::CheckBoardServiceNames(board::BoardServiceNames(), nullptr));
  // The processor name is the emulated processor's brand string.
  EXPECT_STREQ(reinterpret_cast<const char*>(Locate<CpuNameProtocol>(kCpuNameProtocolGuid)->Name),
               "AMD Ryzen 7 3700X 8-Core Processor");
}

TEST_F(BoardServicesTest, SensorReadingsMoveOverTheEmulatedClock) {
  Boot();
  auto* hwm = Locate<HardwareMonitorProtocol>(kHardwareMonitorProtocolGuid);
  ASSERT_NE(hwm, nullptr);
  std::vector<INT32> temperatures;
  // Eight samples, 5 emulated seconds apart, span 35 seconds. The clock is set forward, so the
  // test does not wait in real time.
  for (int i = 0; i < 8; ++i) {
    INT32 t = 0;
    ASSERT_EQ(hwm->GetTemperature(hwm, kHwmCpuTemperature, &t), EFI_SUCCESS);
    // Readings are in tenths of a degree: 452 - 60 = 392 and 452 + 60 = 512.
    EXPECT_GE(t, 392);  // 45.2 degrees, give or take 6
    EXPECT_LE(t, 512);
    temperatures.push_back(t);
    (*m)->clock().SetVirtual((*m)->clock().Now() + 5 * emu::kUnitsPerSecond);
  }
  // After sorting, last minus first is the spread. It must exceed 40, which is 4 degrees, so a
  // constant reading fails even though it lies in the range.
  std::sort(temperatures.begin(), temperatures.end());
  EXPECT_GT(temperatures.back() - temperatures.front(), 40) << "the CPU temperature does not move";
  UINT32 v = 0;
  ASSERT_EQ(hwm->GetVoltage(hwm, kHwm12V, &v), EFI_SUCCESS);
  EXPECT_NEAR(v, 12096, 40);
  // The fans turn as the controller drives them: full speed at power-on.
  ASSERT_EQ(hwm->GetFanSpeed(hwm, kHwmCpuFan, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 2200u);
  // A pinned reading stays; a sensor the board lacks is not found.
  (*m)->Get<board::HardwareMonitorService>()->pinned[kHwmCpuFan] = 0;
  ASSERT_EQ(hwm->GetFanSpeed(hwm, kHwmCpuFan, &v), EFI_SUCCESS);
  // Zero is a valid reading and comes with success; a missing sensor is told by the status, not by
  // the value.
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(hwm->GetVoltage(hwm, 1234, &v), EFI_NOT_FOUND);
  UINT64 mv = 0;
  ASSERT_EQ(Locate<RailVoltageProtocol>(kRailDramGuid)->GetMillivolts(&mv), EFI_SUCCESS);
  EXPECT_EQ(mv, 1350u);
}

TEST_F(BoardServicesTest, TheRootBridgeReadsTheChipsetsConfigurationSpace) {
  Boot();
  auto* rb = Locate<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(kEfiPciRootBridgeIoProtocolGuid);
  ASSERT_NE(rb, nullptr);
  UINT32 id = 0;
  // The address is bus 3, device 0, function 1, register 0. The 32-bit value holds the vendor ID
  // 0x1022 in its low half and the device ID 0x43C8 in its high half.
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciWidthUint32, EfiPciAddress(3, 0, 1, 0), 1, &id), EFI_SUCCESS);
  EXPECT_EQ(id, 0x43C81022u);  // the chipset's AHCI controller
  UINT8 bytes[2] = {};
  // A count of 2 at byte width reads registers 0x0A and 0x0B, the subclass and then the base
  // class.
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciWidthUint8, EfiPciAddress(3, 0, 1, 0x0A), 2, bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes[0], 0x06);  // SATA
  EXPECT_EQ(bytes[1], 0x01);  // mass storage
  UINT8 secondary = 0;
  // Register 0x19 of a PCI bridge is its secondary bus number. It must be 3, the bus on which the
  // controller above was found.
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciWidthUint8, EfiPciAddress(0, 1, 3, 0x19), 1, &secondary), EFI_SUCCESS);
  EXPECT_EQ(secondary, 3);
  // Reading an absent device succeeds and gives all ones, as on real hardware; callers detect
  // absence by the value.
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciWidthUint32, EfiPciAddress(7, 7, 7, 0), 1, &id), EFI_SUCCESS);
  EXPECT_EQ(id, 0xFFFFFFFFu);  // no device there
  EXPECT_EQ(rb->Pci.Read(rb, EfiPciWidthMaximum, 0, 1, &id), EFI_INVALID_PARAMETER);
  auto* info = Locate<BoardPciInfoProtocol>(kBoardPciInfoProtocolGuid);
  EXPECT_EQ(info->Record[kBoardPciChipsetBridgeByte], 7);  // bridge 1.3
}

TEST_F(BoardServicesTest, TheFanControllerKeepsItsRegistersAndLogsTheWrites) {
  Boot();
  auto* fans = Locate<FanControllerIoProtocol>(kFanControllerIoProtocolGuid);
  ASSERT_NE(fans, nullptr);
  UINT8 v = 0;
  ASSERT_EQ(fans->Read(0, 0x63, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 0xFF);  // full speed at power-on
  // Index 2 is accepted and index 3, at the end of the test, is refused. The value must read back
  // unchanged and also appear in the log, with the register and value in hex.
  ASSERT_EQ(fans->Write(2, 0x11, 0x85), EFI_SUCCESS);
  ASSERT_EQ(fans->Read(2, 0x11, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 0x85);
  EXPECT_TRUE((*m)->log().Contains("fan-register 2 0x11 0x85"));
  EXPECT_EQ(fans->Read(3, 0, &v), EFI_INVALID_PARAMETER);
}

TEST_F(BoardServicesTest, TheSecurityPolicyRefusesADeniedImage) {
  board::BoardOptions o;
  o.deniedImages = {"usb-installer"};
  Boot(o);
  auto load = [&](const std::string& name, EFI_HANDLE* image) {
    std::vector<uint8_t> bytes = emu::MakeImageMarker(name);
    *image = nullptr;
    // The image is loaded from a memory buffer that holds only a marker with its name, so no file
    // or device path is needed. The handle is cleared beforehand, so a non-null one afterwards was
    // set by this call.
    return m->bs()->LoadImage(FALSE, (*m)->images().CoreHandle(), nullptr, bytes.data(), bytes.size(), image);
  };
  EFI_HANDLE image = nullptr;
  EXPECT_EQ(load("usb-installer", &image), EFI_SECURITY_VIOLATION);
  ASSERT_NE(image, nullptr);  // loaded, for the caller to unload
  // Starting the denied image is refused too, and the handle survives that: the unload on the next
  // line still succeeds.
  EXPECT_EQ(m->bs()->StartImage(image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(m->bs()->UnloadImage(image), EFI_SUCCESS);
  EXPECT_TRUE((*m)->log().Contains("image-denied \"usb-installer\""));
  EXPECT_EQ(load("ubuntu", &image), EFI_SUCCESS);
  EXPECT_EQ(m->bs()->UnloadImage(image), EFI_SUCCESS);
  // Two loads make two checks. The refused start did not consult the policy again.
  EXPECT_EQ((*m)->Get<board::SecurityPolicyService>()->checks, 2);
}

// A pointer the keyboard is given: a fixed position and state.
struct FakePointer {
  GuiPointerProtocol protocol{};
  // Static because the protocol's callbacks are plain function pointers: the lambdas below cannot
  // capture, so they read the position and state from here.
  static INT32 x, y;
  static UINT32 state;
};
INT32 FakePointer::x, FakePointer::y;
UINT32 FakePointer::state;

TEST_F(BoardServicesTest, TheKeyboardShowsThroughItsDisplayAndTypesTheKeyClicked) {
  Boot();
  auto* osk = Locate<OnScreenKeyboardProtocol>(kOnScreenKeyboardProtocolGuid);
  auto* consoles = (*m)->Get<emu::ConsoleSystem>();
  ASSERT_NE(osk, nullptr);
  ASSERT_NE(consoles, nullptr);
  ASSERT_EQ(osk->RegisterDisplay(osk, consoles->Gop(), 1), EFI_SUCCESS);
  ASSERT_EQ(osk->SetLayout(osk, kKeyboardLayoutFull), EFI_SUCCESS);
  // The vertical position comes before the horizontal one: 300 is the top and 100 the left edge.
  // GetPosition returns them in the same order.
  ASSERT_EQ(osk->Move(osk, 0, 300, 100), EFI_SUCCESS);
  ASSERT_EQ(osk->Start(osk), EFI_SUCCESS);
  EXPECT_EQ(osk->Visible, 0);  // started, not shown
  // Start alone leaves the keyboard hidden; the first Redraw is what shows it.
  ASSERT_EQ(osk->Redraw(osk), EFI_SUCCESS);
  EXPECT_EQ(osk->Visible, 1);
  UINT32 w = 0, h = 0;
  INT32 x = 0, y = 0;
  ASSERT_EQ(osk->GetSize(osk, &w, &h), EFI_SUCCESS);
  ASSERT_EQ(osk->GetPosition(osk, 0, &y, &x), EFI_SUCCESS);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 300);
  // Pixel takes x before y, unlike Move. The mask drops the top byte, which is not part of the
  // colour.
  EXPECT_EQ(consoles->framebuffer().Pixel(100, 300) & 0xFFFFFF, 0x1CECFEu);  // its frame on the screen
  std::vector<uint32_t> pixels(size_t(w) * h);
  UINT32* buffer = pixels.data();
  // The caller supplies the buffer, w x h pixels, and passes the address of its pointer. Entry 0
  // is the top left corner, so it must match the screen at the keyboard's position.
  ASSERT_EQ(osk->FillPixels(osk, &buffer), EFI_SUCCESS);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, consoles->framebuffer().Pixel(100, 300) & 0xFFFFFF);

  // A left press over the first key of the second row types 'q'.
  FakePointer pointer;
  pointer.protocol.GetPosition = [](GuiPointerProtocol*, INT32* px, INT32* py, INT32* pz) EFIAPI -> EFI_STATUS {
    *px = FakePointer::x, *py = FakePointer::y, *pz = 0;
    return EFI_SUCCESS;
  };
  pointer.protocol.GetState = [](GuiPointerProtocol*, UINT32* s) EFIAPI -> EFI_STATUS {
    *s = FakePointer::state;
    return EFI_SUCCESS;
  };
  // The point is (130, 374), 30 right of and 74 below the keyboard's corner. The extra 44 in y
  // moves it from the first row of keys to the second.
  FakePointer::x = 100 + 10 + 20;
  FakePointer::y = 300 + 10 + 44 + 20;
  FakePointer::state = GUI_POINTER_STATE_LEFT;
  ASSERT_EQ(osk->SetPointer(osk, &pointer.protocol), EFI_SUCCESS);
  const size_t before = consoles->KeysWaiting();
  // Stall counts microseconds, so this is 50 ms with the button held down, time for the keyboard
  // to poll the pointer. The count is taken beforehand so that keys already waiting do not matter.
  m->bs()->Stall(50 * 1000);
  EXPECT_EQ(consoles->KeysWaiting(), before + 1);  // one press, however long it is held
  EXPECT_TRUE((*m)->log().Contains("osk key \"q\""));

  // The keyboard is stopped and cleaned up while the fake pointer, a local variable, still exists.
  ASSERT_EQ(osk->Stop(osk), EFI_SUCCESS);
  EXPECT_EQ(osk->Visible, 0);
  ASSERT_EQ(osk->CleanUp(osk), EFI_SUCCESS);
  EXPECT_TRUE((*m)->log().Contains("osk hide"));
}

}  // namespace
