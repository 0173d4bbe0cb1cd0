// libFuzzer target: the image cache's loaders. The input is a picture
// file the board hands over: as a firmware-volume file by GUID, or from
// the image provider by id (a picture, or a frame of a strip), which the
// first byte chooses; every decoder the cache picks from (JPEG pictures,
// PNG, BMP) sees it.
#include "gfx/codec/image_decoder.h"
#include "gui/framework/image/image_cache.h"
#include "kit_fuzz_support.h"
#include "uefi/board/image_provider.h"

namespace engine {
EFI_STATUS ReadFvRawSection(const EFI_GUID*, VOID** buffer, UINTN* size, UINTN, EFI_HANDLE* handles) {
  fw::PoolFree(handles);
  *buffer = fuzz::CopyInput();
  *size = fuzz::gInputSize;
  return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
}  // namespace engine

namespace {

EFI_STATUS EFIAPI GetImage(const EFI_GUID*, UINT32, VOID** data, UINTN* size) {
  *data = fuzz::CopyInput();
  *size = fuzz::gInputSize;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetFrame(const EFI_GUID*, UINT32, UINT32, UINT32, VOID** data, UINTN* size) {
  return GetImage(nullptr, 0, data, size);
}
ImageProviderProtocol gProvider = [] {
  ImageProviderProtocol p{};
  p.GetImage = GetImage;
  p.GetFrame = GetFrame;
  return p;
}();
EFI_STATUS EFIAPI Locate(EFI_GUID*, VOID*, VOID** interface) {
  *interface = &gProvider;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI LocateBuffer(EFI_LOCATE_SEARCH_TYPE, EFI_GUID*, VOID*, UINTN* count, EFI_HANDLE** buffer) {
  *count = 0;
  return fw::gBootServices->AllocatePool(EfiBootServicesData, 8, reinterpret_cast<VOID**>(buffer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pool& pool = fuzz::KitPool();
  pool.Services().LocateProtocol = Locate;
  pool.Services().LocateHandleBuffer = LocateBuffer;
  if (size == 0) return 0;
  fuzz::gInput = data + 1;
  fuzz::gInputSize = size - 1;
  size_t before = fuzz::Pool::Live();
  {
    gfx::Bitmap b;
    static const EFI_GUID kFile = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    bool ok;
    switch (data[0] % 3) {
      case 0: ok = gui::DecodeImageFromFvFile(&kFile, &b); break;
      case 1: ok = gui::DecodeImageById(&kFile, 7, &b); break;
      default: ok = gui::DecodeImageById(&kFile, gui::kFirstStripId + data[0] % 30, &b); break;
    }
    FUZZ_CHECK(ok == b.IsDrawable());
    if (ok) FUZZ_CHECK(b.Width() <= gfx::kMaxPictureSide && b.Height() <= gfx::kMaxPictureSide);
  }
  FUZZ_CHECK(fuzz::Pool::Live() == before);  // the loader freed the file's bytes
  return 0;
}
