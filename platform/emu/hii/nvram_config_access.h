// HII Config Access for emulated drivers whose configuration lives in
// NVRAM: buffer stores (VARSTORE or VARSTORE_EFI) that are one variable
// each, and name/value stores whose every name is a variable of its own
// under the store's GUID. Reads and writes go through the runtime
// services and the Configuration Routing protocol, as a board's driver
// would do it. A configuration is checked whole before anything is
// written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/hii_config.h"

namespace emu::hii {

// The name of a browser action as the event log writes it (CHANGING,
// CHANGED, RETRIEVE, FORM_OPEN, FORM_CLOSE, DEFAULT_STANDARD, ...).
const char* BrowserActionName(EFI_BROWSER_ACTION action);

class NvramConfigAccess {
 public:
  struct BufferStore {
    std::u16string name;  // the varstore's name and the variable's
    EFI_GUID guid;
    uint32_t attributes;
    uint16_t size;
    std::vector<uint8_t> defaults;  // used while the variable does not exist
  };
  struct NameValue {
    std::u16string name;
    uint16_t width;
    std::vector<uint8_t> defaultValue;
  };
  struct NameValueStore {
    EFI_GUID guid;
    uint32_t attributes;
    std::vector<NameValue> names;
  };

  explicit NvramConfigAccess(Machine& m);
  ~NvramConfigAccess();
  NvramConfigAccess(const NvramConfigAccess&) = delete;
  NvramConfigAccess& operator=(const NvramConfigAccess&) = delete;

  void Add(BufferStore store) { buffers_.push_back(std::move(store)); }
  void Add(NameValueStore store) { nameValues_.push_back(std::move(store)); }
  // Installs the Config Access protocol on the driver's handle.
  EFI_STATUS Install(EFI_HANDLE handle);

  // The form callback; EFI_UNSUPPORTED when not set.
  std::function<EFI_STATUS(EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE*,
                           EFI_BROWSER_ACTION_REQUEST*)>
      callback;

  EFI_HII_CONFIG_ACCESS_PROTOCOL* protocol() { return &iface_.protocol; }
  int extractCalls = 0;
  int routeCalls = 0;
  // Set to an error, RouteConfig refuses every configuration with it and
  // stores nothing (a driver that cannot take the values).
  EFI_STATUS routeFailure = EFI_SUCCESS;

  EFI_STATUS Extract(const CHAR16* request, CHAR16** progress, CHAR16** results);
  EFI_STATUS Route(const CHAR16* config, CHAR16** progress);

 private:
  struct Iface {
    EFI_HII_CONFIG_ACCESS_PROTOCOL protocol;
    NvramConfigAccess* owner;
  };
  // The variable when it has exactly `width` bytes, else the defaults
  // (zero-filled to the width).
  std::vector<uint8_t> ReadVariable(const std::u16string& name, const EFI_GUID& guid, size_t width,
                                    const std::vector<uint8_t>& defaults);
  std::vector<uint8_t> ReadBuffer(const BufferStore& s);
  std::vector<uint8_t> ReadName(const NameValueStore& s, const NameValue& n);
  EFI_HII_CONFIG_ROUTING_PROTOCOL* Routing();

  Machine& m_;
  Iface iface_;
  EFI_HANDLE handle_ = nullptr;
  std::vector<BufferStore> buffers_;
  std::vector<NameValueStore> nameValues_;
};

}  // namespace emu::hii
