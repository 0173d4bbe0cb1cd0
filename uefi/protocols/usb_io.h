// USB I/O protocol: one USB device interface, as the USB bus driver puts
// it on the device's handle. The engine reads the device and interface
// descriptors and the serial-number string (to match the short-form USB
// device paths of boot options); the transfer members keep their places.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiUsbIoProtocolGuid = {
    0x2B2F68D6, 0x0CD2, 0x44CF, {0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75}};

#pragma pack(push, 1)

struct EFI_USB_DEVICE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;  // string index; 0 = none
  UINT8 NumConfigurations;
};
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18, "USB device descriptor");

struct EFI_USB_INTERFACE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
static_assert(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9, "USB interface descriptor");

#pragma pack(pop)

#define USB_CLASS_MASS_STORAGE 0x08
#define USB_LANGUAGE_ENGLISH_US 0x0409

struct EFI_USB_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_USB_IO_UNUSED)(VOID);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL* This,
                                                             EFI_USB_DEVICE_DESCRIPTOR* Descriptor);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_INTERFACE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL* This,
                                                                EFI_USB_INTERFACE_DESCRIPTOR* Descriptor);
// A string descriptor as a new pool string (the caller frees it);
// EFI_NOT_FOUND when the device has no such string.
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_STRING_DESCRIPTOR)(EFI_USB_IO_PROTOCOL* This, UINT16 LangID, UINT8 StringID,
                                                             CHAR16** String);

struct EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_UNUSED UsbControlTransfer;
  EFI_USB_IO_UNUSED UsbBulkTransfer;
  EFI_USB_IO_UNUSED UsbAsyncInterruptTransfer;
  EFI_USB_IO_UNUSED UsbSyncInterruptTransfer;
  EFI_USB_IO_UNUSED UsbIsochronousTransfer;
  EFI_USB_IO_UNUSED UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  EFI_USB_IO_UNUSED UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR UsbGetInterfaceDescriptor;
  EFI_USB_IO_UNUSED UsbGetEndpointDescriptor;
  EFI_USB_IO_GET_STRING_DESCRIPTOR UsbGetStringDescriptor;
  EFI_USB_IO_UNUSED UsbGetSupportedLanguages;
  EFI_USB_IO_UNUSED UsbPortReset;
};
static_assert(sizeof(EFI_USB_IO_PROTOCOL) == 13 * 8, "USB I/O layout");
