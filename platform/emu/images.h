// Images of the emulated platform. The emulator cannot run PE files, so
// each image it can start is registered with a host entry point: our
// driver (linked in), emulated OS loaders and the shell. A loadable file
// names its image with a small text marker (see MakeImageMarker).
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace emu {

class Machine;

enum class ImageKind { Driver, Application, OsLoader };

struct ImageDefinition {
  std::string name;         // the marker's name
  std::string description;  // for the event log
  ImageKind kind = ImageKind::Application;
  EFI_IMAGE_ENTRY_POINT entry = nullptr;  // null for OS loaders (built in)
  EFI_MEMORY_TYPE codeType = EfiBootServicesCode;
  EFI_MEMORY_TYPE dataType = EfiBootServicesData;
  // The image's HII package list (its "HII" resource); when set, loading
  // the image installs the HII Package List protocol on its handle.
  std::vector<uint8_t> hiiPackageList = {};
};

// The bytes of a loadable file for the named image.
std::vector<uint8_t> MakeImageMarker(const std::string& name);
// The image name in a marker, or empty.
std::string ParseImageMarker(const void* data, size_t size);

struct LoadedImage {
  EFI_LOADED_IMAGE_PROTOCOL protocol{};
  const ImageDefinition* definition = nullptr;
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> filePath;        // Loaded Image FilePath (after the device)
  std::vector<uint8_t> devicePath;      // Loaded Image Device Path (whole path)
  std::vector<uint8_t> bytes;           // the image's file contents (ImageBase)
  std::vector<uint8_t> hiiPackageList;  // interface of the HII Package List protocol
  bool started = false;
  // The platform's security policy refused to let it run (LoadImage gave
  // EFI_SECURITY_VIOLATION with this handle): StartImage refuses too.
  bool securityViolation = false;
  jmp_buf exitPoint;
  EFI_STATUS exitStatus = EFI_SUCCESS;
  UINTN exitDataSize = 0;
  CHAR16* exitData = nullptr;
};

class ImageManager {
 public:
  explicit ImageManager(Machine& machine);
  ~ImageManager();

  void Register(ImageDefinition def);
  const ImageDefinition* FindDefinition(const std::string& name) const;

  // Reads a file named by a device path into bytes and tells the device
  // handle and the remaining file path; set by the storage layer.
  using FileLoader =
      std::function<EFI_STATUS(BOOLEAN bootPolicy, EFI_DEVICE_PATH_PROTOCOL* path, std::vector<uint8_t>& bytes,
                               EFI_HANDLE& device, std::vector<uint8_t>& remaining)>;
  void SetFileLoader(FileLoader loader) { fileLoader_ = std::move(loader); }

  EFI_STATUS Load(BOOLEAN bootPolicy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* path, const void* source,
                  UINTN sourceSize, EFI_HANDLE* imageHandle);
  // Loads a registered image directly (the dispatcher and tests).
  EFI_STATUS LoadDefinition(const ImageDefinition& def, EFI_HANDLE parent, EFI_HANDLE device,
                            const std::vector<uint8_t>& filePath, const std::vector<uint8_t>& bytes,
                            EFI_HANDLE* imageHandle);
  EFI_STATUS Start(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData);
  EFI_STATUS Exit(EFI_HANDLE imageHandle, EFI_STATUS status, UINTN exitDataSize, CHAR16* exitData);
  EFI_STATUS Unload(EFI_HANDLE imageHandle);

  LoadedImage* Find(EFI_HANDLE handle) const;
  LoadedImage* Running() const { return running_.empty() ? nullptr : running_.back(); }
  // The handle standing for the firmware core itself (parent of the first
  // images, agent of the core's own opens).
  EFI_HANDLE CoreHandle() const { return coreHandle_; }
  void CreateCoreHandle();

 private:
  void Destroy(LoadedImage* li);

  Machine& machine_;
  std::vector<std::unique_ptr<ImageDefinition>> definitions_;
  std::vector<std::unique_ptr<LoadedImage>> images_;
  std::vector<LoadedImage*> running_;
  FileLoader fileLoader_;
  EFI_HANDLE coreHandle_ = nullptr;
};

}  // namespace emu
