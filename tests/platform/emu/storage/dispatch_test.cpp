// The DXE services: a volume published with ProcessFirmwareVolume and its
// drivers dispatched, each with the Loaded Image a board's dispatcher
// gives it; and the demo board dispatching the setup driver from fwsetup.fv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/emu/board/board.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/dxe_core.h"
#include "platform/emu/storage/image_loader.h"
#include "support/fv_support.h"
#include "support/test_machine.h"
#include "uefi/pi/dxe_services.h"

namespace {

// Packs a volume of five files from a text description, publishes it through the DXE services
// table and checks which drivers run, in what order and with what Loaded Image. The drivers report
// by writing to globals, which the tests read after Dispatch has returned. ProcessFirmwareVolume
// has to come first: it publishes the volume and queues its drivers, and Dispatch then works
// through the queue. The last test boots the demo board and inspects the setup driver that its own
// volume delivered.
const char kName[] = "6B1D9A0E-0D47-4C1B-9E4B-2F1A7C3D5E60";
const char kDriverA[] = "11111111-2222-4333-8444-555555555555";
const char kApp[] = "22222222-2222-4333-8444-555555555555";
const char kDepex[] = "33333333-2222-4333-8444-555555555555";
const char kUnknown[] = "44444444-2222-4333-8444-555555555555";
const char kFailing[] = "55555555-2222-4333-8444-555555555555";

// Shared by the driver functions and the tests, since an entry point has no other way to report.
// The fixture clears gRan; the variables below keep their values until DriverA runs again.
std::vector<std::string> gRan;
EFI_HANDLE gDeviceHandle;
std::string gFilePath, gWholePath;
EFI_STATUS gNestedDispatch;

EFI_DXE_SERVICES* Dxe(EFI_SYSTEM_TABLE* st) {
  // The DXE services are not part of the boot services table: they are published as a
  // configuration table and have to be looked up by GUID.
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (st->ConfigurationTable[i].VendorGuid == kEfiDxeServicesTableGuid)
      return static_cast<EFI_DXE_SERVICES*>(st->ConfigurationTable[i].VendorTable);
  return nullptr;
}

EFI_STATUS EFIAPI DriverA(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  gRan.push_back("a");
  EFI_GUID li = kEfiLoadedImageProtocolGuid, lidp = kEfiLoadedImageDevicePathProtocolGuid;
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_DEVICE_PATH_PROTOCOL* whole = nullptr;
  st->BootServices->HandleProtocol(image, &li, reinterpret_cast<void**>(&loaded));
  st->BootServices->HandleProtocol(image, &lidp, reinterpret_cast<void**>(&whole));
  gDeviceHandle = loaded->DeviceHandle;
  gFilePath = emu::DevicePathToText(loaded->FilePath);
  gWholePath = emu::DevicePathToText(whole);
  // This runs inside the outer Dispatch, so it must be turned away; a nested pass would start
  // later drivers before this one has finished.
  gNestedDispatch = Dxe(st)->Dispatch();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Record(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  // Shared by the application and the driver with a dependency, so "other" in gRan means that one
  // of those two ran.
  gRan.push_back("other");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Failing(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  gRan.push_back("failing");
  // The error must be logged without ending the pass or turning the result of Dispatch into a
  // failure.
  return EFI_DEVICE_ERROR;
}

// Writes one file entry for the volume description: a PE32 section with the marker of a registered
// image, then the name shown in the log. The extra text goes last and can add a section, as the
// dependency expression does.
std::string File(const char* type, const char* guid, const char* image, const char* ui, const std::string& extra = "") {
  return std::string("file ") + type + " " + guid + "\n  section PE32 " + fvtest::MarkerHex(image) +
         "\n  section USER_INTERFACE \"" + ui + "\"\n" + extra;
}

class DispatchTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    // The list is a global and would otherwise still hold the drivers of the test before.
    gRan.clear();
    m->images().Register({"drv-a", "driver A", emu::ImageKind::Driver, DriverA});
    m->images().Register({"app", "an application", emu::ImageKind::Application, Record});
    m->images().Register({"drv-depex", "driver with a dependency", emu::ImageKind::Driver, Record});
    m->images().Register({"drv-fail", "failing driver", emu::ImageKind::Driver, Failing});
    emu::storage::InstallImageLoader(*m);
    // Creates the core for this machine, and with it the table that Dxe looks for below.
    emu::storage::DxeCore::Of(*m);
    // The file order matters: A, B, C, D and E are considered in this order, and E comes last to
    // show that the trouble with C and D does not stop the pass. No definition is registered for
    // "no-such-image".
    fv = fvtest::Pack(std::string("volume\n  name ") + kName + "\n" + File("DRIVER", kDriverA, "drv-a", "A") +
                      File("APPLICATION", kApp, "app", "B") +
                      File("DRIVER", kDepex, "drv-depex", "C", "  section DXE_DEPEX hex:0608\n") +
                      File("DRIVER", kUnknown, "no-such-image", "D") + File("DRIVER", kFailing, "drv-fail", "E"));
    ASSERT_FALSE(fv.empty());
    ds = Dxe(m.st());
    ASSERT_TRUE(ds);
  }
  std::vector<uint8_t> fv;
  EFI_DXE_SERVICES* ds = nullptr;
};

TEST_F(DispatchTest, TheTableIsFoundByItsGuidAndSigned) {
  EXPECT_EQ(ds->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  EXPECT_EQ(ds->Hdr.HeaderSize, sizeof(EFI_DXE_SERVICES));
  uint32_t crc = ds->Hdr.CRC32;
  // The CRC is computed with its own field at 0; a copy is changed so that the live table stays
  // valid.
  EFI_DXE_SERVICES copy = *ds;
  copy.Hdr.CRC32 = 0;
  uint32_t computed = 0;
  m.bs()->CalculateCrc32(&copy, sizeof copy, &computed);
  EXPECT_EQ(crc, computed);
  // The slot holds a function that refuses, not a null pointer. The cast lets the test call it
  // without making up arguments.
  EXPECT_EQ(reinterpret_cast<EFI_STATUS(EFIAPI*)()>(ds->AddMemorySpace)(), EFI_UNSUPPORTED);
}

TEST_F(DispatchTest, DriversRunInVolumeOrderWithTheVolumeAsTheirDevice) {
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(ds->ProcessFirmwareVolume(fv.data(), fv.size(), &handle), EFI_SUCCESS);
  EXPECT_TRUE(m->log().Contains(std::string("firmware-volume Fv(") + kName + ") "));
  // EFI_SUCCESS although one driver failed and one did not load: it says that drivers were
  // started, not that they succeeded.
  EXPECT_EQ(ds->Dispatch(), EFI_SUCCESS);
  // The application waits to be launched; the driver with a dependency
  // expression is left alone; the unknown image does not load.
  EXPECT_EQ(gRan, (std::vector<std::string>{"a", "failing"}));
  EXPECT_EQ(gDeviceHandle, handle);
  EXPECT_EQ(gFilePath, std::string("FvFile(") + kDriverA + ")");
  // The whole path is the volume's device path with the file node added, while FilePath above
  // holds the file node alone.
  EXPECT_EQ(gWholePath, std::string("Fv(") + kName + ")/FvFile(" + kDriverA + ")");
  EXPECT_EQ(gNestedDispatch, EFI_ALREADY_STARTED);
  EXPECT_TRUE(m->log().Contains("driver-not-dispatched \"C\""));
  // The status is EFI_UNSUPPORTED: the section is there, but its marker names no registered image.
  EXPECT_TRUE(m->log().Contains("driver-load-failed \"D\" 0x8000000000000003"));
  // The status is EFI_DEVICE_ERROR, as returned by Failing.
  EXPECT_TRUE(m->log().Contains("driver-failed \"failing driver\" 0x8000000000000007"));
  // Each driver is considered once.
  EXPECT_EQ(ds->Dispatch(), EFI_NOT_FOUND);
  // The drivers that were skipped or failed to load are not tried again either, so the second pass
  // has nothing left.
  EXPECT_EQ(gRan.size(), 2u);
}

TEST_F(DispatchTest, ApplicationsInTheVolumeLoadByTheirFileNode) {
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(ds->ProcessFirmwareVolume(fv.data(), fv.size(), &handle), EFI_SUCCESS);
  EFI_GUID app;
  emu::TextToGuid(kApp, &app);
  // Names the file as the volume's node followed by the file's node, which is how a boot option
  // would refer to it.
  auto path = emu::DevicePathBuilder()
                  .Fv([] {
                    EFI_GUID g;
                    emu::TextToGuid(kName, &g);
                    return g;
                  }())
                  .FvFile(app)
                  .Build();
  EFI_HANDLE image = nullptr;
  // With no source buffer the loader has to fetch the image through the path, from the published
  // volume.
  ASSERT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                              nullptr, 0, &image),
            EFI_SUCCESS);
  EXPECT_EQ(m.bs()->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  // Dispatch was not called, so the one entry comes from StartImage.
  EXPECT_EQ(gRan, (std::vector<std::string>{"other"}));
  // A file the volume does not have, and a path past the file node.
  EFI_GUID missing{};
  auto bad = emu::DevicePathBuilder()
                 .Fv([] {
                   EFI_GUID g;
                   emu::TextToGuid(kName, &g);
                   return g;
                 }())
                 .FvFile(missing)
                 .Build();
  // The volume node matches but the file node does not, so the lookup fails inside the volume.
  EXPECT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bad.data()),
                              nullptr, 0, &image),
            EFI_NOT_FOUND);
}

TEST_F(DispatchTest, ACorruptedVolumeIsRefusedAndNothingIsPublished) {
  fv[0] = 1;  // the header checksum no longer adds up
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(ds->ProcessFirmwareVolume(fv.data(), fv.size(), &handle), EFI_VOLUME_CORRUPTED);
  // The output handle must stay as it was, so a caller cannot mistake a refused volume for a
  // published one.
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(m->log().Contains("firmware-volume-refused \"bad header checksum\""));
  EXPECT_EQ(ds->ProcessFirmwareVolume(nullptr, 10, &handle), EFI_INVALID_PARAMETER);
  // The refused volume queued no drivers, so there is nothing to dispatch.
  EXPECT_EQ(ds->Dispatch(), EFI_NOT_FOUND);
}

// The demo board: our driver from the board's flash.
TEST(BoardDispatch, TheSetupDriverRunsFromTheBoardsFirmwareVolume) {
  // Declared before the machine so that the directory outlives it: the disk files are in use until
  // the machine is gone.
  fwtest::TempDir disks;
  fwtest::TestMachine m([&](emu::MachineConfig& c) {
    emu::board::BoardOptions o;
    o.disks = disks.path();
    emu::board::Configure(c, o);
  });
  EXPECT_EQ(m->Boot(), emu::EndReason::OsBooted);
  const EFI_GUID li = kEfiLoadedImageProtocolGuid, fv2 = kEfiFirmwareVolume2ProtocolGuid;
  bool found = false;
  for (emu::Handle* h : m->handles().HandlesInOrder()) {
    emu::LoadedImage* image = m->images().Find(h);
    // The walk meets handles of other kinds as well, for which Find returns null.
    if (!image || image->definition->name != "fwsetup") continue;
    found = true;
    auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(m->handles().Get(h, li));
    EXPECT_EQ(emu::DevicePathToText(loaded->FilePath), "FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)");
    // The device handle must be that of the volume, which is recognised by its protocol and,
    // below, by its path.
    ASSERT_TRUE(m->handles().Get(loaded->DeviceHandle, fv2));
    EXPECT_EQ(emu::DevicePathToText(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(
                  m->handles().Get(loaded->DeviceHandle, kEfiDevicePathProtocolGuid))),
              "Fv(83E7AD17-3188-4CBD-92BD-DD9A8729E9FF)");
    EXPECT_EQ(loaded->ParentHandle, m->images().CoreHandle());
    EXPECT_EQ(loaded->ImageCodeType, EfiBootServicesCode);
  }
  // Without this the test would pass when no handle matched, since the checks above sit inside the
  // loop.
  EXPECT_TRUE(found);
  EXPECT_TRUE(m->Faults().empty());
}

}  // namespace
