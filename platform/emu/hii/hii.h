// The emulated HII services of the board: the HII Database, String, Font
// and Configuration Routing protocols and Unicode Collation, installed on
// one handle of every machine (InstallHii).
//
// Package lists are copied in whole when they are added, validated first
// (a malformed list is refused and nothing is kept), and handed out as
// copies. Package-notify functions run at TPL_CALLBACK and may call back
// into the database: every walk works on a snapshot and skips what a
// notify function removed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/hii_unicode_collation.h"

namespace emu::hii {

struct StringPackageModel;

// One package of a list. A STRINGS package is decoded on first use and
// its strings kept; the string services change those strings in place and
// the bytes are encoded again only when someone reads them (an export, a
// notification), so a string change costs what the string costs, not
// what the whole package does.
class Package {
 public:
  explicit Package(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint8_t type() const { return bytes_.size() >= 4 ? bytes_[3] : 0; }
  bool live = true;  // false once removed from its list

  // The whole package, header included.
  const std::vector<uint8_t>& bytes() const;
  // Other bytes for the package (its strings are decoded again from them).
  void Replace(std::vector<uint8_t> bytes) {
    bytes_ = std::move(bytes);
    strings_.reset();
    stale_ = false;
    sizeBound_ = 0;
  }
  // A STRINGS package's strings; null when the package is malformed.
  const StringPackageModel* strings();
  // The strings to change; bytes() follows on its next read.
  StringPackageModel* EditStrings();
  // Whether the strings may grow by `more` bytes of blocks and stay within
  // a package's 24-bit length, and Grow, which records such growth, so
  // that a change needs no walk over the whole package.
  static constexpr size_t kMaxPackageSize = 0xFFFFFF;
  bool Fits(size_t more);
  void Grow(size_t more) { sizeBound_ += more; }
  // A STRINGS package's language text (primary first, then ';'-separated
  // secondaries) from its header; empty when malformed. The string
  // services never change it, so no encoding is needed.
  std::string_view language() const;

 private:
  mutable std::vector<uint8_t> bytes_;
  std::shared_ptr<StringPackageModel> strings_;
  mutable bool stale_ = false;  // bytes_ lag behind strings_
  size_t sizeBound_ = 0;        // at least the size the strings encode to
};

struct PackageList {
  uint64_t magic;
  EFI_GUID guid;
  EFI_HANDLE driver = nullptr;
  std::vector<std::shared_ptr<Package>> packages;
  bool live = true;
  bool removing = false;  // RemovePackageList is notifying its packages away
};

struct NotifyRecord {
  uint64_t magic;
  uint8_t packageType;
  bool hasGuid = false;
  EFI_GUID guid{};
  EFI_HII_DATABASE_NOTIFY fn;
  EFI_HII_DATABASE_NOTIFY_TYPE type;
  uint64_t serial;
  bool live = true;
};

// A package check: empty when the package is well formed, else why not.
std::string CheckPackage(const uint8_t* data, size_t size);
// Checks a whole package list (header, every package, the END package).
std::string CheckPackageList(const void* list, size_t available);

class Hii : public Component {
 public:
  explicit Hii(Machine& m);
  ~Hii() override;

  Machine& machine() { return m_; }

  // Database (the EFIAPI members call these).
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER* list, EFI_HANDLE driver, EFI_HII_HANDLE* handle);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE handle);
  EFI_STATUS UpdatePackageList(EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER* list);
  EFI_STATUS ListPackageLists(uint8_t type, const EFI_GUID* guid, UINTN* length, EFI_HII_HANDLE* handles);
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE handle, UINTN* size, EFI_HII_PACKAGE_LIST_HEADER* buffer);
  EFI_STATUS RegisterNotify(uint8_t type, const EFI_GUID* guid, EFI_HII_DATABASE_NOTIFY fn,
                            EFI_HII_DATABASE_NOTIFY_TYPE notifyType, EFI_HANDLE* notifyHandle);
  EFI_STATUS UnregisterNotify(EFI_HANDLE notifyHandle);
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE* driver);
  EFI_STATUS FindKeyboardLayouts(UINT16* length, EFI_GUID* guids);
  EFI_STATUS GetKeyboardLayout(const EFI_GUID* guid, UINT16* length, EFI_HII_KEYBOARD_LAYOUT* layout);
  EFI_STATUS SetKeyboardLayout(const EFI_GUID* guid);

  // Strings.
  EFI_STATUS NewString(EFI_HII_HANDLE list, EFI_STRING_ID* id, const CHAR8* language, const CHAR16* languageName,
                       const CHAR16* text, const EFI_FONT_INFO* font);
  EFI_STATUS GetString(const CHAR8* language, EFI_HII_HANDLE list, EFI_STRING_ID id, CHAR16* text, UINTN* size,
                       EFI_FONT_INFO** font);
  EFI_STATUS SetString(EFI_HII_HANDLE list, EFI_STRING_ID id, const CHAR8* language, const CHAR16* text,
                       const EFI_FONT_INFO* font);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE list, CHAR8* languages, UINTN* size);
  EFI_STATUS GetSecondaryLanguages(EFI_HII_HANDLE list, const CHAR8* primary, CHAR8* out, UINTN* size);

  // Host-side access for tests and the board.
  PackageList* Lookup(EFI_HII_HANDLE handle) const;
  std::vector<EFI_HII_HANDLE> Handles() const;
  // The string in a language with no fallback; false when absent.
  bool HostGetString(EFI_HII_HANDLE list, const std::string& language, EFI_STRING_ID id, std::u16string* text);
  // The device path of a package list (its DEVICE_PATH package), or empty.
  std::vector<uint8_t> DevicePathOf(const PackageList& list) const;
  // The system font (simple font package) the Font protocol draws with.
  const std::vector<uint8_t>& SystemFont() const { return *systemFont_; }

  EFI_HII_DATABASE_PROTOCOL databaseProtocol{};
  EFI_HII_STRING_PROTOCOL stringProtocol{};
  EFI_HII_FONT_PROTOCOL fontProtocol{};
  EFI_HII_CONFIG_ROUTING_PROTOCOL routingProtocol{};
  EFI_UNICODE_COLLATION_PROTOCOL collation2Protocol{};
  EFI_UNICODE_COLLATION_PROTOCOL collationProtocol{};
  EFI_HANDLE serviceHandle = nullptr;
  EFI_HII_HANDLE systemFontHandle = nullptr;

 private:
  void Notify(EFI_HII_DATABASE_NOTIFY_TYPE type, PackageList* list,
              const std::vector<std::shared_ptr<Package>>& packages);
  bool DuplicateGuid(const EFI_GUID& guid, const PackageList* except) const;
  std::shared_ptr<Package> FindStringPackage(PackageList& list, const std::string& language, bool exact) const;
  uint16_t MaxStringId(PackageList& list) const;

  Machine& m_;
  std::vector<std::unique_ptr<PackageList>> lists_;
  std::vector<std::unique_ptr<NotifyRecord>> notifies_;
  const std::vector<uint8_t>* systemFont_;
  uint64_t notifySerial_ = 0;
  int exportDepth_ = 0;
  EFI_GUID currentKeyboard_{};
  bool haveKeyboard_ = false;
};

// Installs the HII services on a machine (once per machine).
Hii* InstallHii(Machine& m);
// The machine's HII services, or null.
Hii* Find(Machine& m);

// ---------------------------------------------------------------------------
// Package building helpers (host code: tests, the board's drivers).

// A package: header (length and type) followed by the body.
std::vector<uint8_t> MakePackage(uint8_t type, const std::vector<uint8_t>& body);
// A package list: header, the packages, the END package.
std::vector<uint8_t> MakePackageList(const EFI_GUID& guid, const std::vector<std::vector<uint8_t>>& packages);

// A string package in one language; strings[i] has id i + 1. An entry
// marked absent is skipped (the id exists in other languages only).
struct StringEntry {
  bool present = true;
  std::u16string text;
  int font = -1;  // font id, or -1
};
struct StringFont {
  uint8_t id;
  uint16_t size;
  uint32_t style;
  std::u16string name;
};
struct StringPackageModel {
  std::string language;  // primary first, then ';'-separated secondaries
  uint16_t languageName = 0;
  std::vector<StringEntry> strings;
  std::vector<StringFont> fonts;
};
std::vector<uint8_t> EncodeStringPackage(const StringPackageModel& model);
// Decodes a string package (header included); false with a reason when
// it is malformed.
bool DecodeStringPackage(const uint8_t* data, size_t size, StringPackageModel* out, std::string* error);
// The language text of a string package's header (primary first, then
// ';'-separated secondaries), read without decoding the strings; false
// when the header is malformed. The view points into `data`.
bool ReadStringPackageLanguage(const uint8_t* data, size_t size, std::string_view* language);
// At least the size EncodeStringPackage gives `model` (an absent run may
// take fewer bytes), for the 16 MiB package limit without encoding.
size_t StringPackageSizeBound(const StringPackageModel& model);

// Case-insensitive language-tag compare of two tags (each ends at a NUL or
// ';').
bool SameLanguage(const char* a, const char* b);

// The system font's glyph for a character, or null (host view of the
// simple font the Font protocol uses).
struct Glyph {
  bool wide = false;
  uint8_t attributes = 0;
  const uint8_t* col1 = nullptr;  // 19 rows
  const uint8_t* col2 = nullptr;  // 19 rows, wide glyphs only
};
bool FindGlyph(const std::vector<uint8_t>& simpleFont, char16_t c, Glyph* out);

// The generated system font package (tools/font), linked into the emulator.
const std::vector<uint8_t>& BuiltinSystemFont();
// The fwsetup driver's own package list (resources/strings, compiled by
// tools/strings/strc.py), as its image carries it.
std::vector<uint8_t> DriverPackageList();

}  // namespace emu::hii
