/*
 * Registers, loads, starts and unloads the images a machine can run; an image's code is a host
 * function found by name, and its file holds a text marker with that name. Load gets the bytes,
 * reads the name, asks the security policy and passes on to LoadDefinition, which builds a
 * LoadedImage and publishes its protocols. Start calls the entry point, and Exit jumps back into
 * Start's frame, with running_ as the stack of images being executed. The installed protocols
 * point into objects owned by images_, so Destroy uninstalls them before freeing. CreateCoreHandle
 * must come before the first Load, which needs a known parent.
 */
#include "platform/emu/images.h"

#include <algorithm>
#include <cstring>

#include "platform/emu/device_path_text.h"
#include "platform/emu/machine.h"
#include "uefi/pi/security2.h"
#include "uefi/protocols/hii_database.h"

namespace emu {

namespace {
const char kMarker[] = "FWSETUP-EMU-IMAGE\n";

std::vector<uint8_t> EndNode() { return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}; }
}  // namespace

std::vector<uint8_t> MakeImageMarker(const std::string& name) {
  std::string text = std::string(kMarker) + "name=" + name + "\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// For the name "shell" the text after the prefix is "name=shell" and a newline at position 10, so
// substr(5, 5) gives the name. Bytes after that newline are ignored. An empty name returns the
// same as no marker at all.
std::string ParseImageMarker(const void* data, size_t size) {
  const size_t prefix = sizeof(kMarker) - 1;
  if (!data || size < prefix + 6 || std::memcmp(data, kMarker, prefix) != 0) return {};
  std::string text(static_cast<const char*>(data) + prefix, size - prefix);
  if (text.compare(0, 5, "name=") != 0) return {};
  auto end = text.find('\n');
  if (end == std::string::npos) return {};
  return text.substr(5, end - 5);
}

ImageManager::ImageManager(Machine& machine) : machine_(machine) {}
ImageManager::~ImageManager() = default;

void ImageManager::CreateCoreHandle() {
  // The core's own handle carries a Loaded Image of the firmware so that
  // it can be a parent image and an agent handle.
  auto li = std::make_unique<LoadedImage>();
  // Static because the LoadedImage keeps a pointer to it after this call returns.
  static const ImageDefinition core{"firmware-core", "firmware core",     ImageKind::Driver,
                                    nullptr,         EfiBootServicesCode, EfiBootServicesData};
  li->definition = &core;
  // Marked as started so that Start refuses the core, whose entry is null.
  li->started = true;
  li->protocol.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  li->protocol.SystemTable = machine_.SystemTable();
  li->filePath = EndNode();
  li->protocol.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(li->filePath.data());
  EFI_HANDLE h = nullptr;
  machine_.handles().Install(&h, kEfiLoadedImageProtocolGuid, &li->protocol);
  li->handle = h;
  coreHandle_ = h;
  images_.push_back(std::move(li));
}

void ImageManager::Register(ImageDefinition def) {
  // A second registration under a name overwrites the object in place, so definition pointers held
  // by loaded images stay valid and see the new contents.
  for (auto& d : definitions_)
    if (d->name == def.name) {
      *d = std::move(def);
      return;
    }
  definitions_.push_back(std::make_unique<ImageDefinition>(std::move(def)));
}

const ImageDefinition* ImageManager::FindDefinition(const std::string& name) const {
  for (auto& d : definitions_)
    if (d->name == name) return d.get();
  return nullptr;
}

LoadedImage* ImageManager::Find(EFI_HANDLE handle) const {
  for (auto& li : images_)
    if (li->handle == handle && handle) return li.get();
  return nullptr;
}

EFI_STATUS ImageManager::Load(BOOLEAN bootPolicy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* path, const void* source,
                              UINTN sourceSize, EFI_HANDLE* imageHandle) {
  if (!imageHandle || !Find(parent)) return EFI_INVALID_PARAMETER;
  if (!source && !path) return EFI_NOT_FOUND;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> remaining;
  EFI_HANDLE device = nullptr;
  if (source) {
    bytes.assign(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + sourceSize);
    if (path) {
      // The device is the handle whose path is the longest prefix.
      EFI_DEVICE_PATH_PROTOCOL* rest = path;
      if (!EFI_ERROR(machine_.handles().LocateDevicePath(kEfiDevicePathProtocolGuid, &rest, &device)))
        remaining = DevicePathBytes(rest);
      else
        remaining = DevicePathBytes(path);
    }
  } else {
    if (!fileLoader_) return EFI_NOT_FOUND;
    EFI_STATUS s = fileLoader_(bootPolicy, path, bytes, device, remaining);
    if (EFI_ERROR(s)) return s;
  }
  std::string name = ParseImageMarker(bytes.data(), bytes.size());
  const ImageDefinition* def = name.empty() ? nullptr : FindDefinition(name);
  // Bytes without a usable marker give EFI_LOAD_ERROR; a marker whose name is not registered gives
  // EFI_UNSUPPORTED.
  if (!def) {
    // Not an image this platform can run (a real PE file, or garbage).
    return name.empty() ? EFI_LOAD_ERROR : EFI_UNSUPPORTED;
  }
  if (remaining.empty()) remaining = EndNode();
  // The platform's security policy (the Security2 architectural protocol,
  // when the board has one) decides whether the image may run.
  EFI_STATUS verdict = EFI_SUCCESS;
  void* security = nullptr;
  if (!EFI_ERROR(machine_.handles().LocateProtocol(kEfiSecurity2ArchProtocolGuid, nullptr, &security)) && security) {
    auto* policy = static_cast<EFI_SECURITY2_ARCH_PROTOCOL*>(security);
    verdict = policy->FileAuthentication(policy, path, bytes.data(), bytes.size(), bootPolicy);
    // Success loads the image, and EFI_SECURITY_VIOLATION loads it but bars it from starting. Any
    // other error loads nothing and reaches the caller as EFI_ACCESS_DENIED, even if the policy
    // returned, say, EFI_NOT_FOUND.
    if (verdict == EFI_ACCESS_DENIED) return verdict;
    if (EFI_ERROR(verdict) && verdict != EFI_SECURITY_VIOLATION) return EFI_ACCESS_DENIED;
  }
  EFI_STATUS status = LoadDefinition(*def, parent, device, remaining, bytes, imageHandle);
  if (EFI_ERROR(status) || verdict == EFI_SUCCESS) return status;
  // Loaded, with a handle the caller must unload, but not to be started.
  Find(*imageHandle)->securityViolation = true;
  return EFI_SECURITY_VIOLATION;
}

// Keeps a pointer to def, so def must outlive the image; the objects held by definitions_ do. The
// security policy is not asked here, that is Load's part.
EFI_STATUS ImageManager::LoadDefinition(const ImageDefinition& def, EFI_HANDLE parent, EFI_HANDLE device,
                                        const std::vector<uint8_t>& filePath, const std::vector<uint8_t>& bytes,
                                        EFI_HANDLE* imageHandle) {
  auto li = std::make_unique<LoadedImage>();
  li->definition = &def;
  li->filePath = filePath.empty() ? EndNode() : filePath;
  li->bytes = bytes;
  // The image's whole path: the device's path, then the file path.
  std::vector<uint8_t> whole;
  if (device) {
    auto* dp = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(machine_.handles().Get(device, kEfiDevicePathProtocolGuid));
    if (dp) {
      whole = DevicePathBytes(dp);
      // Cuts off the device path's 4-byte end node, or readers would stop there and miss the file
      // path. A 30-byte device path and a 24-byte file path give 26 + 24 = 50 bytes.
      whole.resize(whole.size() - 4);
    }
  }
  whole.insert(whole.end(), li->filePath.begin(), li->filePath.end());
  li->devicePath = whole;
  EFI_LOADED_IMAGE_PROTOCOL& p = li->protocol;
  p.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  p.ParentHandle = parent;
  p.SystemTable = machine_.SystemTable();
  p.DeviceHandle = device;
  p.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(li->filePath.data());
  p.ImageBase = li->bytes.empty() ? nullptr : li->bytes.data();
  p.ImageSize = li->bytes.size();
  p.ImageCodeType = def.codeType;
  p.ImageDataType = def.dataType;
  EFI_HANDLE h = nullptr;
  EFI_STATUS s = machine_.handles().Install(&h, kEfiLoadedImageProtocolGuid, &li->protocol);
  if (EFI_ERROR(s)) return s;
  machine_.handles().Install(&h, kEfiLoadedImageDevicePathProtocolGuid, li->devicePath.data());
  if (!def.hiiPackageList.empty()) {
    // A copy, since Register may replace the definition while the protocol still points at the
    // list.
    li->hiiPackageList = def.hiiPackageList;
    machine_.handles().Install(&h, kEfiHiiPackageListProtocolGuid, li->hiiPackageList.data());
  }
  li->handle = h;
  *imageHandle = h;
  images_.push_back(std::move(li));
  return EFI_SUCCESS;
}

EFI_STATUS ImageManager::Start(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData) {
  LoadedImage* li = Find(imageHandle);
  if (!li || li->started) return EFI_INVALID_PARAMETER;
  if (li->securityViolation) return EFI_SECURITY_VIOLATION;
  // Set before the entry runs: a nested Start of this handle is refused, and Exit takes its jump
  // path instead of destroying the image.
  li->started = true;
  const ImageDefinition& def = *li->definition;
  machine_.log().Write("image-start \"" + def.description + "\" " +
                       DevicePathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(li->devicePath.data())));
  // EndBoot does not return, so the null entry of an OS loader is not called.
  if (def.kind == ImageKind::OsLoader) {
    machine_.EndBoot(EndReason::OsBooted, def.description.c_str());
  }
  running_.push_back(li);
  EFI_STATUS status;
  // setjmp gives 0 on the first pass and 1 when Exit jumps here. Both branches set status, and li
  // and def do not change after the setjmp, so all three are valid below.
  if (setjmp(li->exitPoint) == 0) {
    status = def.entry(imageHandle, machine_.SystemTable());
  } else {
    status = li->exitStatus;
  }
  running_.pop_back();
  // Copied out before Destroy can free li. An entry that returns without calling Exit leaves 0 and
  // null here.
  if (exitDataSize) *exitDataSize = li->exitDataSize;
  if (exitData) *exitData = li->exitData;
  // Applications, and drivers that failed, are unloaded when they return.
  if (def.kind == ImageKind::Application || EFI_ERROR(status)) Destroy(li);
  return status;
}

EFI_STATUS ImageManager::Exit(EFI_HANDLE imageHandle, EFI_STATUS status, UINTN exitDataSize, CHAR16* exitData) {
  LoadedImage* li = Find(imageHandle);
  if (!li) return EFI_INVALID_PARAMETER;
  if (!li->started) {
    Destroy(li);
    return EFI_SUCCESS;
  }
  // Only the innermost image may exit: if A started B, a jump to A's exit point would drop B's
  // frames and leave B on running_.
  if (Running() != li) return EFI_INVALID_PARAMETER;
  li->exitStatus = status;
  li->exitDataSize = exitData ? exitDataSize : 0;
  li->exitData = exitData;
  // Control goes on in Start, not in the caller. The frames in between are dropped, so C++ objects
  // in them must not depend on their destructors.
  longjmp(li->exitPoint, 1);
}

EFI_STATUS ImageManager::Unload(EFI_HANDLE imageHandle) {
  LoadedImage* li = Find(imageHandle);
  if (!li || imageHandle == coreHandle_) return EFI_INVALID_PARAMETER;
  // Once started, an image goes only if its own Unload handler agrees; one that was not started is
  // destroyed without being asked.
  if (li->started) {
    if (!li->protocol.Unload) return EFI_UNSUPPORTED;
    EFI_STATUS s = li->protocol.Unload(imageHandle);
    if (EFI_ERROR(s)) return s;
  }
  Destroy(li);
  return EFI_SUCCESS;
}

void ImageManager::Destroy(LoadedImage* li) {
  if (!li->hiiPackageList.empty())
    machine_.handles().Uninstall(li->handle, kEfiHiiPackageListProtocolGuid, li->hiiPackageList.data());
  machine_.handles().Uninstall(li->handle, kEfiLoadedImageDevicePathProtocolGuid, li->devicePath.data());
  machine_.handles().Uninstall(li->handle, kEfiLoadedImageProtocolGuid, &li->protocol);
  images_.erase(std::find_if(images_.begin(), images_.end(), [&](auto& p) { return p.get() == li; }));
}

}  // namespace emu
