// Pool helpers, variables read into pool buffers, status codes, timers,
// capsule hand-off blocks, controller names, GUID signals and strings
// added in several languages, on the emulated board.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "support/engine_support.h"
#include "uefi/board/variables.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PoolInterposer;
using enginetest::PoolWatch;
using enginetest::U8;

// Put stores each variable with exactly these two flags, so the attributes output of
// GetVariableAlloc is compared with the same value.
constexpr uint32_t kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class EnginePool : public fwtest::MachineTest {};

TEST_F(EnginePool, ReallocateKeepsTheOldBlockOnFailure) {
  // The watch starts before the first allocation, so Leaked() also counts an old block that a
  // reallocation failed to free.
  PoolWatch watch(*m);
  auto* old = static_cast<uint8_t*>(engine::EngineAllocatePool(4));
  ASSERT_NE(old, nullptr);
  std::memcpy(old, "\x01\x02\x03\x04", 4);

  auto* grown = static_cast<uint8_t*>(engine::EngineReallocatePool(old, 4, 8));
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(m->pool().IsLive(old)) << "the old block is freed";
  EXPECT_EQ(Bytes(grown, grown + 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0})) << "the new room is zeroed";

  // The amount copied has to be the smaller of the two sizes: 4 bytes when growing from 4 to 8
  // above, 2 bytes when shrinking from 8 to 2 here. Copying the old size would run past the new
  // block.
  auto* shrunk = static_cast<uint8_t*>(engine::EngineReallocatePool(grown, 8, 2));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(Bytes(shrunk, shrunk + 2), (Bytes{1, 2}));

  {
    PoolInterposer failing(m.bs());
    // With no allocations allowed, each pool request fails while this object is in scope. The
    // inner braces end that before the next reallocation, which has to succeed.
    failing.allowedAllocations = 0;
    EXPECT_EQ(engine::EngineReallocatePool(shrunk, 2, 64), nullptr);
    EXPECT_TRUE(m->pool().IsLive(shrunk)) << "a failed reallocation keeps the old block";
  }
  // A null old block with size 0 turns the call into a zeroed allocation: there is nothing to copy
  // and nothing to free.
  void* fresh = engine::EngineReallocatePool(nullptr, 0, 3);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(fresh), static_cast<uint8_t*>(fresh) + 3), (Bytes{0, 0, 0}));

  // The helper takes the address of the pointer so that it can clear the caller's variable. That
  // is what makes a second call on the same variable harmless.
  engine::FreePoolAndNull(&shrunk);
  engine::FreePoolAndNull(&fresh);
  EXPECT_EQ(shrunk, nullptr);
  engine::FreePoolAndNull(&shrunk);                       // empty variable: nothing
  engine::FreePoolAndNull(static_cast<void**>(nullptr));  // no variable: nothing
  EXPECT_EQ(watch.Leaked(), 0u);

  void* zero = engine::EngineAllocateZeroPool(16);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(zero), static_cast<uint8_t*>(zero) + 16), Bytes(16, 0));
  engine::FreePoolAndNull(&zero);
}

TEST_F(EnginePool, SecretTextsAreWipedWhole) {
  // A password buffer once held a longer entry: the bytes after the
  // terminator must be wiped too.
  PoolWatch watch(*m);
  engine::SecretText secret = engine::AllocateSecretText(16);
  ASSERT_NE(secret.text, nullptr);
  // Room for 16 characters plus a terminator is 17 characters of two bytes each, 34 bytes.
  EXPECT_EQ(secret.bytes, 34u);
  // The 26 bytes are 12 letters and the terminator at two bytes each. The 6-byte copy that follows
  // replaces just the first three characters, so old text stays behind the new terminator.
  std::memcpy(secret.text, u"longpassword", 26);
  std::memcpy(secret.text, u"pw", 6);  // now "pw", with "ngpassword" behind the terminator

  Bytes seen;
  {
    PoolInterposer watchFree(m.bs());
    // The content has to be captured inside the hook, while the block is still allocated. Its size
    // comes from the pool's own record, so the check covers the whole allocation and not just the
    // part that reads as text.
    watchFree.onFree = [&](const void* block) {
      auto* b = static_cast<const uint8_t*>(block);
      seen.assign(b, b + m->pool().Find(block)->size);
    };
    // The text itself would give a length of 2 here, so the wipe has to rely on the byte count
    // carried in the struct. The call then resets both fields, which lets it run again without
    // effect.
    engine::ZeroFreeStringAndNull(&secret);
  }
  EXPECT_EQ(seen, Bytes(34, 0)) << "every byte of the allocation zeroed before the free";
  EXPECT_EQ(secret.text, nullptr);
  EXPECT_EQ(secret.bytes, 0u);
  engine::ZeroFreeStringAndNull(&secret);  // already released: nothing
  EXPECT_EQ(watch.Leaked(), 0u);
}

class EngineVariables : public fwtest::MachineTest {
 protected:
  // Variables are found by name and GUID together, so lookups in these tests have to pass
  // kAmdSetupGuid as well.
  void Put(const char16_t* name, Bytes data) { m->nvram().Put(name, kAmdSetupGuid, kBsRt, data); }
};

TEST_F(EngineVariables, GetVariableAllocTerminatesStrings) {
  // An odd length is the awkward case: three bytes are no whole number of 16-bit characters, so
  // the two zero bytes go at offsets 3 and 4, straight after the data.
  Put(u"Three", {1, 2, 3});
  // These are the letters A and B in little-endian UTF-16, stored without a terminator. The
  // terminated read below therefore depends on the added zero bytes.
  Put(u"Name", {'A', 0, 'B', 0});
  PoolWatch watch(*m);

  UINTN size = 0;
  UINT32 attributes = 0;
  auto* three = static_cast<uint8_t*>(engine::GetVariableAlloc(u"Three", &kAmdSetupGuid, &attributes, &size));
  ASSERT_NE(three, nullptr);
  // The reported size is that of the stored data, 3, and leaves out the two added bytes although
  // the allocation is 5 bytes long.
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(attributes, kBsRt);
  ASSERT_EQ(m->pool().Find(three)->size, 5u) << "two zero bytes after the data";
  EXPECT_EQ(Bytes(three, three + 5), (Bytes{1, 2, 3, 0, 0}));

  auto* name = static_cast<CHAR16*>(engine::GetVariableAlloc(u"Name", &kAmdSetupGuid, nullptr, &size));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(U8(name), "AB") << "a UTF-16 value reads as a terminated string";

  EXPECT_EQ(engine::GetVariableAlloc(u"Missing", &kAmdSetupGuid, nullptr, &size), nullptr);
  engine::FreePoolAndNull(&three);
  engine::FreePoolAndNull(&name);
  EXPECT_EQ(watch.Leaked(), 0u);

  PoolInterposer failing(m.bs());
  failing.allowedAllocations = 0;
  // The variable exists, so null comes from the refused allocation here and not from a failed
  // lookup. A caller can't tell the two apart by the result.
  EXPECT_EQ(engine::GetVariableAlloc(u"Three", &kAmdSetupGuid, nullptr, &size), nullptr);
}

TEST_F(EngineVariables, GetVariableGrowAllocatesOrReplacesTheBuffer) {
  Bytes forty(40);
  // Each byte holds its own index, so a shortened or shifted read shows up in the comparison.
  for (size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<uint8_t>(i);
  Put(u"Forty", forty);
  PoolWatch watch(*m);

  void* buffer = nullptr;
  UINTN size = 1234;  // ignored with a null buffer
  UINT32 attributes = 0;
  // The size works both ways: on entry it is the capacity of a non-null buffer, on return the
  // length of the data. That is why the test sets it again before it passes another buffer.
  ASSERT_EQ(engine::EngineGetVariableGrow(u"Forty", &kAmdSetupGuid, &attributes, &size, &buffer), EFI_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(m->pool().Find(buffer)->size, 40u);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + 40), forty);

  // A buffer that is big enough is used as it is.
  void* same = buffer;
  size = 40;
  ASSERT_EQ(engine::EngineGetVariableGrow(u"Forty", &kAmdSetupGuid, nullptr, &size, &buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer, same);

  // A small one is replaced.
  void* small = engine::EngineAllocatePool(8);
  size = 8;
  // The capacity of 8 is less than the 40 bytes needed, so the call frees the caller's block and
  // puts a new one in the variable. Other copies of the old pointer are dead after this, and the
  // leak check at the end would count the old block if it were kept.
  ASSERT_EQ(engine::EngineGetVariableGrow(u"Forty", &kAmdSetupGuid, nullptr, &size, &small), EFI_SUCCESS);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(m->pool().Find(small)->size, 40u);

  // Missing variable: the status, the buffer still the caller's.
  size = 40;
  EXPECT_EQ(engine::EngineGetVariableGrow(u"Missing", &kAmdSetupGuid, nullptr, &size, &buffer), EFI_NOT_FOUND);
  // The caller still owns this block after the failure and frees it at the end of the test.
  EXPECT_EQ(buffer, same);

  {
    PoolInterposer failing(m.bs());
    failing.allowedAllocations = 0;
    // This is the capacity of the block that small has held since it was replaced above, so the
    // read can go straight into it.
    size = 40;
    EXPECT_EQ(engine::EngineGetVariableGrow(u"Forty", &kAmdSetupGuid, nullptr, &size, &small), EFI_SUCCESS)
        << "a big-enough buffer needs no allocation";
    void* none = nullptr;
    // A null buffer forces an allocation, and that is refused. The variable stays null, so the
    // caller has nothing to free.
    EXPECT_EQ(engine::EngineGetVariableGrow(u"Forty", &kAmdSetupGuid, nullptr, &size, &none), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(none, nullptr);
  }
  engine::FreePoolAndNull(&buffer);
  engine::FreePoolAndNull(&small);
  EXPECT_EQ(watch.Leaked(), 0u);
}

TEST(EngineStatusCode, ReportsReachTheCurrentMachine) {
  // The protocol is kept after the first report; a new set of service
  // tables (the next machine, or the next boot) finds it afresh.
  for (int round = 0; round < 2; ++round) {
    // The machine lives for one round only, so the second round has new service tables and an
    // empty log. A protocol pointer kept from the first round would not reach this log.
    fwtest::TestMachine machine;
    ASSERT_EQ(engine::EngineReportStatusCode(EFI_PROGRESS_CODE, 0x03050007), EFI_SUCCESS);
    // The first argument combines the code type with a severity in the high bits. The log line
    // separates them again: EFI_ERROR_MINOR appears as 0x40000000, and the code loses its leading
    // zero.
    ASSERT_EQ(engine::EngineReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, 0x01020304, 2), EFI_SUCCESS);
    EXPECT_TRUE(machine->log().Contains("status-code progress 0x3050007")) << round;
    EXPECT_TRUE(machine->log().Contains("status-code error 0x1020304 severity=0x40000000 instance=2")) << round;
  }
}

TEST(EngineStatusCode, AbsentProtocolIsReported) {
  fwtest::TestMachine machine;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  // Removing a protocol needs both its handle and the exact interface pointer it was installed
  // with, so the test looks up the handle first and then asks it for the interface.
  ASSERT_EQ(machine.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiStatusCodeRuntimeProtocolGuid), nullptr,
                                             &count, &handles),
            EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  void* iface = nullptr;
  ASSERT_EQ(machine.bs()->HandleProtocol(handles[0], fw::GuidPtr(kEfiStatusCodeRuntimeProtocolGuid), &iface),
            EFI_SUCCESS);
  ASSERT_EQ(machine.bs()->UninstallProtocolInterface(handles[0], fw::GuidPtr(kEfiStatusCodeRuntimeProtocolGuid), iface),
            EFI_SUCCESS);
  // LocateHandleBuffer allocates the handle array from pool, and the caller has to free it.
  machine.bs()->FreePool(handles);
  EXPECT_EQ(engine::EngineReportStatusCode(EFI_PROGRESS_CODE, 1), EFI_NOT_FOUND);
}

class EngineEvents : public fwtest::MachineTest {};

int gTicks;
// The counter is reached through the context pointer and not by its global name, so a count that
// rises also shows that CreateTimerEvent passes the context on.
void EFIAPI CountTick(EFI_EVENT, VOID* context) { ++*static_cast<int*>(context); }

TEST_F(EngineEvents, TimerEvents) {
  size_t before = m->events().LiveCount();
  EFI_EVENT timer = nullptr;
  gTicks = 0;
  // Timer periods count in units of 100 ns, so 500000 is 50 ms, while Stall counts in
  // microseconds. The ticks fall at 50, 100 and 150 ms, and the stall ends at 160 ms, well clear
  // of the next one at 200 ms.
  ASSERT_EQ(engine::CreateTimerEvent(&timer, &CountTick, &gTicks, TimerPeriodic, 500000, TPL_CALLBACK), EFI_SUCCESS);
  ASSERT_NE(timer, nullptr);
  m.bs()->Stall(160000);  // 160 ms: three periods of 50 ms
  EXPECT_EQ(gTicks, 3);
  engine::CloseEventAndNull(&timer);
  EXPECT_EQ(timer, nullptr);
  engine::CloseEventAndNull(&timer);  // empty: nothing
  engine::CloseEventAndNull(nullptr);
  EXPECT_EQ(m->events().LiveCount(), before);

  // Without a notify function: a plain timer to wait on or check.
  ASSERT_EQ(engine::CreateTimerEvent(&timer, nullptr, nullptr, TimerRelative, 10000, TPL_CALLBACK), EFI_SUCCESS);
  // The 10000 units are 1 ms, so the timer has not yet expired here. The stall of 2000
  // microseconds takes it past that point.
  EXPECT_EQ(m.bs()->CheckEvent(timer), EFI_NOT_READY);
  m.bs()->Stall(2000);
  EXPECT_EQ(m.bs()->CheckEvent(timer), EFI_SUCCESS);
  engine::CloseEventAndNull(&timer);

  // SetTimer refusing: the event is closed again and the variable cleared.
  EXPECT_EQ(engine::CreateTimerEvent(&timer, &CountTick, &gTicks, static_cast<EFI_TIMER_DELAY>(9), 1, TPL_CALLBACK),
            EFI_INVALID_PARAMETER);
  // EFI_TIMER_DELAY has the values 0 to 2, so the 9 above fails in SetTimer, when the event
  // already exists. The live count below shows that this event was closed.
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(m->events().LiveCount(), before);
}

// A hand-off block list built in memory.
class HobList {
 public:
  // Writes the type at offset 0 and the length at offset 2, and zeroes the rest. At least 8 bytes
  // are reserved, so a block with a stated length of 0 still has a whole header, but the length is
  // stored as given.
  HobList& Add(uint16_t type, uint16_t length) {
    size_t at = bytes_.size();
    bytes_.resize(at + (length >= 8 ? length : 8), 0);
    std::memcpy(&bytes_[at], &type, 2);
    std::memcpy(&bytes_[at + 2], &length, 2);
    offsets_.push_back(at);
    return *this;
  }
  // Positions are kept as offsets because Add can move the bytes when the vector grows. A pointer
  // returned here holds only until the next Add.
  void* At(size_t index) { return bytes_.data() + offsets_[index]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> offsets_;
};

TEST(CapsuleHob, WalksToTheNextCapsuleBlock) {
  HobList list;
  // Type 11 marks a capsule block and 0xFFFF the end of the list. The lengths put the five blocks
  // at offsets 0, 16, 40, 48 and 72.
  list.Add(1, 16).Add(11, 24).Add(4, 8).Add(11, 24).Add(0xFFFF, 8);
  VOID* hob = list.At(0);
  // The variable is both input and output: the search starts behind the block it points to and
  // leaves it on the block found. Repeating the call therefore walks from one capsule to the next.
  ASSERT_EQ(engine::GetNextCapsuleHob(nullptr, &hob), EFI_SUCCESS);
  EXPECT_EQ(hob, list.At(1));
  ASSERT_EQ(engine::GetNextCapsuleHob(nullptr, &hob), EFI_SUCCESS) << "the given block is never returned";
  EXPECT_EQ(hob, list.At(3));
  EXPECT_EQ(engine::GetNextCapsuleHob(nullptr, &hob), EFI_NOT_FOUND);
  // Starting on the end block must not step over it, since the list has no memory after it.
  hob = list.At(4);
  EXPECT_EQ(engine::GetNextCapsuleHob(nullptr, &hob), EFI_NOT_FOUND);

  HobList broken;  // a block whose length is 0 would loop for ever
  // A capsule block follows the one with length 0, so EFI_NOT_FOUND shows that the walk stops at
  // the bad length and doesn't guess where the next block begins.
  broken.Add(1, 16).Add(3, 0).Add(11, 24).Add(0xFFFF, 8);
  hob = broken.At(0);
  EXPECT_EQ(engine::GetNextCapsuleHob(nullptr, &hob), EFI_NOT_FOUND);

  EXPECT_EQ(engine::GetNextCapsuleHob(nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A valid variable holding a null block is refused in the same way as a missing variable.
  hob = nullptr;
  EXPECT_EQ(engine::GetNextCapsuleHob(nullptr, &hob), EFI_INVALID_PARAMETER);
}

// Fake drivers with component-name protocols. Each answers only in the
// languages it lists.
struct FakeNameDriver {
  // FakeGetControllerName recognises its driver by the address of this member, so the object must
  // not move or be copied while it is in gDrivers.
  EFI_COMPONENT_NAME2_PROTOCOL protocol;
  const char* language;
  const char16_t* controllerName;
  // Either name may be null, and the driver then answers EFI_UNSUPPORTED for that kind of request.
  const char16_t* childName;
  // Records each language asked for, in order and including those refused, so tests can check the
  // fallback sequence.
  std::vector<std::string> asked;
};
// Holds plain pointers to objects local to a test body. The fixture empties the list after each
// test and never frees them.
std::vector<FakeNameDriver*> gDrivers;

EFI_STATUS EFIAPI FakeGetDriverName(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8*, CHAR16**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FakeGetControllerName(EFI_COMPONENT_NAME2_PROTOCOL* self, EFI_HANDLE, EFI_HANDLE child,
                                        CHAR8* language, CHAR16** name) {
  for (FakeNameDriver* d : gDrivers) {
    if (&d->protocol != self) continue;
    d->asked.push_back(language);
    // The match is exact: a driver that lists "en" refuses "en-US", which makes the caller try its
    // next language.
    if (std::strcmp(language, d->language) != 0) return EFI_UNSUPPORTED;
    const char16_t* text = child ? d->childName : d->controllerName;
    if (!text) return EFI_UNSUPPORTED;
    *name = const_cast<CHAR16*>(text);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

class ControllerNames : public fwtest::MachineTest {
 protected:
  void TearDown() override {
    gDrivers.clear();
    MachineTest::TearDown();
  }
  // Installs the fake under the newer or the older protocol GUID. One struct serves both because
  // the two protocols have the same layout, and the null handle makes the firmware create a new
  // one.
  EFI_HANDLE Driver(FakeNameDriver& d, bool version2) {
    d.protocol = {&FakeGetDriverName, &FakeGetControllerName, const_cast<CHAR8*>("en-US;en")};
    gDrivers.push_back(&d);
    EFI_HANDLE h = nullptr;
    EFI_GUID guid = version2 ? kEfiComponentName2ProtocolGuid : kEfiComponentNameProtocolGuid;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, &guid, EFI_NATIVE_INTERFACE, &d.protocol), EFI_SUCCESS);
    return h;
  }
  EFI_HANDLE Controller(EFI_GUID guid) {
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, &guid, EFI_NATIVE_INTERFACE, &dummy_), EFI_SUCCESS);
    return h;
  }
  // The open record names the agent, and that is how a name lookup gets from a controller back to
  // its driver. Without a child the controller itself is passed, as for an ordinary driver open.
  void Open(EFI_HANDLE controller, EFI_GUID guid, EFI_HANDLE agent, EFI_HANDLE child, UINT32 attributes) {
    void* iface = nullptr;
    EXPECT_EQ(m.bs()->OpenProtocol(controller, &guid, &iface, agent, child ? child : controller, attributes),
              EFI_SUCCESS);
  }
  int dummy_ = 0;
};

TEST_F(ControllerNames, AskTheDriversThatManageTheController) {
  PoolWatch watch(*m);
  FakeNameDriver ahci{{}, "en", u"AHCI Controller", u"SATA Disk", {}};
  EFI_HANDLE driver = Driver(ahci, true);
  EFI_HANDLE controller = Controller(kEfiBlockIoProtocolGuid);
  Open(controller, kEfiBlockIoProtocolGuid, driver, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER);

  CHAR16* name = nullptr;
  // It starts as TRUE so that the FALSE expected below has to be written by the call.
  BOOLEAN childMatched = TRUE;
  ASSERT_TRUE(engine::EngineGetControllerName(controller, nullptr, &name, &childMatched));
  EXPECT_EQ(U8(name), "AHCI Controller");
  EXPECT_FALSE(childMatched);
  EXPECT_EQ(ahci.asked, (std::vector<std::string>{"en-US", "en"})) << "Component Name 2: en-US, then en";

  // A child: only opens by a child controller for that child count.
  EFI_HANDLE child = Controller(kEfiDiskIoProtocolGuid);
  // Only the BY_DRIVER open exists so far, so the request for a child finds nobody to ask,
  // although this driver has a child name. The open that follows adds the missing link.
  EXPECT_FALSE(engine::EngineGetControllerName(controller, child, &name, &childMatched));
  Open(controller, kEfiBlockIoProtocolGuid, driver, child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  ASSERT_TRUE(engine::EngineGetControllerName(controller, child, &name, &childMatched));
  EXPECT_EQ(U8(name), "SATA Disk");
  EXPECT_TRUE(childMatched);
  EXPECT_EQ(watch.Leaked(), 0u) << "the protocol and open-information buffers are freed";
}

TEST_F(ControllerNames, ComponentNameAndSkippedProtocols) {
  // The older protocol is asked with the three-letter code "eng", so this driver answers the first
  // question and no second language is tried.
  FakeNameDriver legacy{{}, "eng", u"Legacy NIC", nullptr, {}};
  EFI_HANDLE driver = Driver(legacy, false);
  EFI_HANDLE controller = Controller(kEfiBlockIoProtocolGuid);
  Open(controller, kEfiBlockIoProtocolGuid, driver, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER);
  CHAR16* name = nullptr;
  ASSERT_TRUE(engine::EngineGetControllerName(controller, nullptr, &name, nullptr));
  EXPECT_EQ(U8(name), "Legacy NIC");
  EXPECT_EQ(legacy.asked, (std::vector<std::string>{"eng"}));

  // Opens of Disk I/O are not asked; GET_PROTOCOL opens are no drivers.
  FakeNameDriver disk{{}, "en-US", u"Disk Driver", nullptr, {}};
  EFI_HANDLE diskDriver = Driver(disk, true);
  EFI_HANDLE other = Controller(kEfiDiskIoProtocolGuid);
  Open(other, kEfiDiskIoProtocolGuid, diskDriver, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The handle is no longer null, so Block I/O is added to the same controller. It now has a
  // driver open on a protocol that is skipped and a mere GET_PROTOCOL open on one that is
  // searched.
  ASSERT_EQ(
      m.bs()->InstallProtocolInterface(&other, fw::GuidPtr(kEfiBlockIoProtocolGuid), EFI_NATIVE_INTERFACE, &dummy_),
      EFI_SUCCESS);
  Open(other, kEfiBlockIoProtocolGuid, diskDriver, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  EXPECT_FALSE(engine::EngineGetControllerName(other, nullptr, &name, nullptr));
  // An empty list shows that the driver was never called, which a refusal for the language would
  // not show.
  EXPECT_TRUE(disk.asked.empty());

  EXPECT_FALSE(engine::EngineGetControllerName(nullptr, nullptr, &name, nullptr));
}

int gSignals;
void EFIAPI CountSignal(EFI_EVENT, VOID*) { ++gSignals; }

TEST_F(EngineEvents, SignalProtocolEventWakesListenersAndLeavesNothingInstalled) {
  EFI_GUID signal = {0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}};
  EFI_EVENT event = nullptr;
  ASSERT_EQ(m.bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &CountSignal, nullptr, &event), EFI_SUCCESS);
  void* registration = nullptr;
  // The event has to be registered before the signal, because a notification fires for
  // installations made after registration.
  ASSERT_EQ(m.bs()->RegisterProtocolNotify(&signal, event, &registration), EFI_SUCCESS);
  gSignals = 0;
  EXPECT_EQ(engine::SignalProtocolEvent(&signal), EFI_SUCCESS);
  // The listener must wake on each call. The handle search below then shows that neither call left
  // the GUID installed.
  EXPECT_EQ(engine::SignalProtocolEvent(&signal), EFI_SUCCESS);
  EXPECT_EQ(gSignals, 2);
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EXPECT_EQ(m.bs()->LocateHandleBuffer(ByProtocol, &signal, nullptr, &count, &handles), EFI_NOT_FOUND);
  m.bs()->CloseEvent(event);
  EXPECT_EQ(engine::SignalProtocolEvent(nullptr), EFI_INVALID_PARAMETER);
}

// A string store that refuses given (language, id) pairs.
struct FakeStrings {
  UINT16 nextId = 1;
  std::vector<std::pair<std::u16string, UINT16>> refused;  // language, id (0: creating)
  std::vector<std::pair<std::u16string, UINT16>> stored;
};
// FakeSetString finds the current store through this pointer, since the handle it receives is just
// a fixed value to compare. It has to be set before AddStringInLanguages runs.
FakeStrings* gStrings;

UINT16 FakeSetString(VOID* handle, UINT16 id, const CHAR16* language, const CHAR16* text) {
  EXPECT_EQ(handle, reinterpret_cast<VOID*>(0x1234));
  EXPECT_EQ(std::u16string(text), u"Boot menu");
  // Refusals are checked before an id is handed out, so a refused creation uses up no number. An
  // id of 0 asks for a new string, and 0xFFFF reports failure.
  for (auto& r : gStrings->refused)
    if (r.first == language && r.second == id) return 0xFFFF;
  UINT16 result = id ? id : gStrings->nextId++;
  gStrings->stored.push_back({language, result});
  return result;
}

TEST(AddStringInLanguages, CreatesOneIdInEveryLanguage) {
  const CHAR16* languages[] = {u"en-US", u"fr-FR", u"de-DE", u"ja-JP"};
  using Stored = std::vector<std::pair<std::u16string, UINT16>>;
  // In the third case en-US creates id 1, fr-FR accepts it, and de-DE refuses it and creates id 2.
  // That id is then set in en-US, fr-FR and ja-JP, so ja-JP never receives id 1. In the last case
  // fr-FR gets neither id, so the work stops there and id 1 is returned with en-US alone stored.
  struct {
    const char* what;
    std::vector<std::pair<std::u16string, UINT16>> refused;
    UINT16 id;
    Stored stored;
  } cases[] = {
      {"every language takes the first id", {}, 1, {{u"en-US", 1}, {u"fr-FR", 1}, {u"de-DE", 1}, {u"ja-JP", 1}}},
      {"the first language fails", {{u"en-US", 0}}, 0xFFFF, {}},
      {"a language refuses the id: its new id is set everywhere",
       {{u"de-DE", 1}},
       2,
       {{u"en-US", 1}, {u"fr-FR", 1}, {u"de-DE", 2}, {u"en-US", 2}, {u"fr-FR", 2}, {u"ja-JP", 2}}},
      {"no replacement id either: the first id", {{u"fr-FR", 1}, {u"fr-FR", 0}}, 1, {{u"en-US", 1}}},
  };
  for (auto& c : cases) {
    // A new store for each case restarts the ids at 1, which the expected values rely on.
    FakeStrings strings;
    strings.refused = c.refused;
    gStrings = &strings;
    EXPECT_EQ(engine::AddStringInLanguages(reinterpret_cast<VOID*>(0x1234), u"Boot menu", languages, 4, &FakeSetString),
              c.id)
        << c.what;
    EXPECT_EQ(strings.stored, c.stored) << c.what;
  }
  // With no languages there is nothing to create, so the callback must not run: its own checks
  // would fail on this handle and text.
  EXPECT_EQ(engine::AddStringInLanguages(nullptr, u"x", languages, 0, &FakeSetString), 0xFFFF);
  gStrings = nullptr;
}

}  // namespace
