// A configuration driver made from an HII package list: what a board's
// setup driver or an add-in card's driver does with its forms, for any
// package list (the binary layout ExportPackageLists writes).
//
// The driver installs a vendor device path on a handle of its own,
// publishes the list there, and serves the varstores its FORMS package
// declares from NVRAM through its Config Access protocol: each buffer and
// EFI varstore is one NVRAM variable of the varstore's name and GUID,
// each name of a name/value store one variable of that name under the
// store's GUID. Variables that do not exist yet are created with the
// forms' standard defaults (a question's standard DEFAULT, its default
// option, a checkbox's default flag, a default expression: folded from
// the other questions' defaults when it is arithmetic over constants and
// questions of buffer stores, else left zero).
//
// The list comes from a file given on the command line: it is checked
// whole (CheckPackageList) before anything is installed, and refused
// with a reason otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/hii/nvram_config_access.h"
#include "platform/emu/machine.h"

namespace emu::hii {

// A varstore of a FORMS package and the standard defaults of the
// questions stored in it.
struct FormsStore {
  enum class Kind { Buffer, Efi, NameValue };
  Kind kind = Kind::Buffer;
  uint16_t id = 0;
  EFI_GUID guid{};
  std::u16string name;      // buffer and EFI stores
  uint32_t attributes = 0;  // EFI stores (buffer stores are kept non-volatile, boot-service)
  uint16_t size = 0;
  std::vector<uint8_t> defaults;  // buffer and EFI stores: size bytes
  struct Name {
    std::u16string name;
    uint16_t width = 0;
    std::vector<uint8_t> value;
  };
  std::vector<Name> names;  // name/value stores
};

struct FormsSummary {
  EFI_GUID formSet{};
  std::vector<FormsStore> stores;
};

// Reads the first FORMS package of a package list (and its English
// strings, for the names of name/value entries). False with a reason for
// a list without a form set or with IFR the reader cannot walk.
bool ReadFormsStores(const std::vector<uint8_t>& list, FormsSummary* out, std::string* error);

// What a forms driver leaves on the machine.
struct FormsDriverState : Component {
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  std::unique_ptr<NvramConfigAccess> access;
  std::vector<uint8_t> devicePath;
  FormsSummary forms;
  std::string source;  // the file, or the board's name for its own list
};

// Starts a forms driver for a package list: device path VenHw(pathGuid),
// Config Access over the stores, missing variables created (for the
// stores `owns` accepts; all when null), the list published. The state
// is added to the machine; *state (when asked) receives it.
EFI_STATUS StartFormsDriver(Machine& m, const std::vector<uint8_t>& list, const EFI_GUID& pathGuid,
                            const std::string& source, const std::function<bool(const FormsStore&)>& owns,
                            FormsDriverState** state);

// The files given with --hii: one driver image starts a forms driver for
// each, in order (the n-th with device path VenHw(HiiFilePathGuid(n))).
struct HiiFiles : Component {
  std::vector<std::string> paths;
};
EFI_GUID HiiFilePathGuid(size_t index);
ImageDefinition HiiFilesDriverDefinition();

}  // namespace emu::hii
