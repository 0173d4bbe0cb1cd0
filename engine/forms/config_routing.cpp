/*
 * Reads and writes setup variables held by a driver, by exchanging UEFI configuration strings.
 * AttachConfigRouting registers ExtractVariableConfig and RouteVariableConfig as the access pair.
 * Both start from one GUID, NAME and PATH header, built from the driver's device path, and add an
 * offset and width block or a named element, as the variable's kVariableNameValue flag decides. A
 * read checks the answer's keys and turns its hex digits into bytes; a write turns bytes into
 * digits and hands the string to the routing protocol.
 */
#include "engine/forms/config_routing.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_hex.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callback_context.h"
#include "uefi/board/variables.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"

namespace engine {

UINT8 gInsideDriverCall;

namespace {

// The longest response accepted from a driver, in characters.
constexpr UINTN kMaxResponseCharacters = 0x100000;
// The first header buffer, in bytes; a longer header is built again in a
// buffer of the size it reports.
constexpr UINTN kFirstHeaderBytes = 50;

// A growing pool text. Any failure (memory, overflow) sticks: the text is
// then released and Take gives null.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { fw::PoolFree(text_); }

  // Makes room for `more` characters and a terminator. Capacity grows to exactly the need: length
  // 10 and 5 more give 16. Growth can move the text, so pointers taken earlier from Get or Extend
  // go stale.
  bool Reserve(UINTN more) {
    if (failed_) return false;
    UINTN need;
    if (!fw::CheckedAdd(length_, more, &need) || !fw::CheckedAdd<UINTN>(need, 1, &need)) return Fail();
    if (need <= capacity_) return true;
    UINTN bytes;
    if (!fw::CheckedMul<UINTN>(need, sizeof(CHAR16), &bytes)) return Fail();
    auto* grown = static_cast<CHAR16*>(EngineReallocatePool(text_, capacity_ * sizeof(CHAR16), bytes));
    if (!grown) return Fail();
    text_ = grown;
    capacity_ = need;
    return true;
  }
  void Append(const CHAR16* s, UINTN count) {
    if (!Reserve(count)) return;
    fw::MemCopy(text_ + length_, s, count * sizeof(CHAR16));
    length_ += count;
    text_[length_] = 0;
  }
  void Append(const CHAR16* s) { Append(s, EngineStrLen(s)); }
  // Room for `count` characters written by the caller at End().
  CHAR16* Extend(UINTN count) {
    if (!Reserve(count)) return nullptr;
    CHAR16* at = text_ + length_;
    length_ += count;
    text_[length_] = 0;
    return at;
  }
  template <class... A>
  void Print(const CHAR16* format, const A&... args) {
    CHAR16 line[64];
    EngineSPrint(line, fw::CountOf(line), format, args...);
    Append(line);
  }
  bool Ok() const { return !failed_ && text_; }
  CHAR16* Get() { return Ok() ? text_ : nullptr; }
  // The caller must free the result to the pool; clearing text_ keeps the destructor from freeing
  // it too.
  CHAR16* Take() {
    CHAR16* t = Get();
    if (t) text_ = nullptr;
    length_ = capacity_ = 0;
    return t;
  }

 private:
  bool Fail() {
    failed_ = true;
    fw::PoolFree(text_);
    text_ = nullptr;
    return false;
  }
  CHAR16* text_ = nullptr;
  UINTN length_ = 0;
  UINTN capacity_ = 0;
  bool failed_ = false;
};

// The variable's name, when it ends inside its field.
const CHAR16* NameOf(const VariableInfo& v) {
  return EngineStrnLen(v.Name, fw::CountOf(v.Name)) < fw::CountOf(v.Name) ? v.Name : nullptr;
}

bool IsNameValue(const VariableInfo& v) { return (v.Flags & kVariableNameValue) != 0; }

// The request or configuration for a variable: its header, then what
// `tail` appends.
EFI_STATUS BeginString(const VariableInfo& v, Text* out) {
  CHAR16* header = nullptr;
  UINTN size = 0;
  EFI_STATUS status = GetVariableConfigHeader(v, &header, &size);
  if (EFI_ERROR(status)) return status;
  out->Append(header);
  fw::PoolFree(header);
  return out->Ok() ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// The place of the last key a response must hold ("&PATH=" for a
// name/value store, "&VALUE=" for a block), each key found at or after
// the one before; null when one is missing.
const CHAR16* LastResponseKey(const CHAR16* text, bool nameValue) {
  if (!text || EngineStrnCmp(text, u"GUID=", 5) != 0) return nullptr;
  static const CHAR16* const kBlockKeys[] = {u"&NAME=", u"&PATH=", u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
  UINTN keys = nameValue ? 2 : fw::CountOf(kBlockKeys);
  const CHAR16* at = text;
  // Searching on from the previous match enforces the order: a "&WIDTH=" standing only before
  // "&OFFSET=" is not found.
  for (UINTN i = 0; i < keys && at; ++i) at = EngineStrStr(at, kBlockKeys[i]);
  return at;
}

const RoutedVariableAccess kRoutedAccess = {ExtractVariableConfig, RouteVariableConfig};

}  // namespace

void AttachConfigRouting() { SetRoutedVariableAccess(&kRoutedAccess); }

// Adds one block to a request, offset 16 and width 2 as "&OFFSET=10&WIDTH=2". *request must be a
// pool buffer of *size bytes; it may be reallocated, so callers go on with the pointer and size
// stored back.
EFI_STATUS AppendOffsetWidth(CHAR16** request, UINTN* size, UINTN offset, UINTN width) {
  if (!request || !*request || !size) return EFI_INVALID_PARAMETER;
  // Holds the longest tail exactly: 8 + 16 + 7 + 16 characters and the terminator make 48.
  CHAR16 tail[48];
  EngineSPrint(tail, fw::CountOf(tail), u"&OFFSET=%lx&WIDTH=%lx", offset, width);
  UINTN have = EngineStrnLen(*request, *size / sizeof(CHAR16));
  UINTN add = EngineStrLen(tail);
  UINTN bytes = (have + add + 1) * sizeof(CHAR16);
  if (bytes > *size) {
    auto* grown = static_cast<CHAR16*>(EngineReallocatePool(*request, *size, bytes));
    if (!grown) return EFI_OUT_OF_RESOURCES;
    *request = grown;
    *size = bytes;
  }
  fw::MemCopy(*request + have, tail, (add + 1) * sizeof(CHAR16));
  return EFI_SUCCESS;
}

// Decodes a number written highest digit first into `width` bytes, lowest byte first. With width
// 2, "001234" has 6 digits for 4 places, loses two zeros and gives 34 12; "11234" has 5, starts
// with no zero and is refused.
EFI_STATUS ConfigHexToBuffer(const CHAR16* digits, UINT8* buffer, UINTN width) {
  UINTN n = HexDigitCount(digits);
  if (!n || !buffer) return EFI_NOT_FOUND;
  // Leading zeros beyond the width are still a value that fits.
  while (n > 2 * width && *digits == u'0') {
    ++digits;
    --n;
  }
  if (n > 2 * width) return EFI_NOT_FOUND;
  // Decoding into a scratch buffer leaves the caller's bytes untouched on failure; zeroing it
  // first covers values with fewer digits than the width holds.
  UINT8 value[256];
  UINT8* out = width <= sizeof value ? value : static_cast<UINT8*>(EngineAllocateZeroPool(width));
  if (!out) return EFI_OUT_OF_RESOURCES;
  fw::MemZero(out, width);
  UINTN size = width;
  EFI_STATUS status = HexStringToBytesReversed(out, &size, digits);
  if (!EFI_ERROR(status)) fw::MemCopy(buffer, out, width);
  if (out != value) fw::PoolFree(out);
  return EFI_ERROR(status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Values up to 8 bytes are numbers; wider ones are taken as text, four digits a character, and
// decoded in string order. At width 16 up to 32 digits fit; 8 digits fill 4 bytes and the other 12
// stay zero.
EFI_STATUS NameValueHexToBuffer(const CHAR16* digits, UINT8* buffer, UINTN width) {
  if (width <= 8) return ConfigHexToBuffer(digits, buffer, width);
  UINTN n = HexDigitCount(digits);
  if (!n || n % 4 || n / 2 > width || !buffer) return EFI_NOT_FOUND;
  UINTN size = width;
  fw::MemZero(buffer, width);
  return EFI_ERROR(HexStringToBytes(buffer, &size, digits)) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Compacts the text in place, turning "&WIDTH=2&VALUE=1234&OFFSET=4" into "&WIDTH=2&OFFSET=4". The
// write index never passes the read index, so no character is overwritten before it is read.
void StripConfigValues(CHAR16* text, UINTN bufferSize) {
  if (!text || bufferSize < sizeof(CHAR16)) return;
  UINTN length = EngineStrnLen(text, bufferSize / sizeof(CHAR16));
  if (length == bufferSize / sizeof(CHAR16)) return;  // no terminator inside the buffer
  UINTN out = 0;
  for (UINTN i = 0; i < length;) {
    if (text[i] == u'&' && EngineStrnCmp(text + i, u"&VALUE=", 7) == 0) {
      ++i;
      while (i < length && text[i] != u'&') ++i;
      continue;
    }
    text[out++] = text[i++];
  }
  text[out] = 0;
}

// With no buffer or one too small, stores the bytes needed in *size and returns
// EFI_BUFFER_TOO_SMALL. A missing or invalid device path fails earlier and leaves *size as it was.
EFI_STATUS BuildConfigHeader(CHAR16* buffer, UINTN* size, const VariableInfo& variable, const CHAR16* name,
                             EFI_HANDLE driver) {
  if (!size) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return EFI_NOT_READY;
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path))) ||
      !path || !DevicePathIsValid(path, kDevicePathMaxSize))
    return EFI_NOT_FOUND;
  UINTN pathBytes = EngineDevicePathSize(path);
  // A name character takes four hex digits and a path byte two: a 5-character name and a 30-byte
  // path need 5 + 32 + 6 + 20 + 6 + 60 + 1 = 130 characters, 260 bytes. A null name leaves
  // "&NAME=" empty.
  UINTN nameLength = name ? EngineStrnLen(name, fw::CountOf(variable.Name)) : 0;
  // GUID= 32 &NAME= 4n &PATH= 2p and the terminator.
  UINTN characters = 5 + 32 + 6 + 4 * nameLength + 6 + 2 * pathBytes + 1;
  UINTN needed = characters * sizeof(CHAR16);
  UINTN given = *size;
  *size = needed;
  if (!buffer || given < needed) return EFI_BUFFER_TOO_SMALL;
  CHAR16* p = buffer;
  auto put = [&p](const CHAR16* s) {
    while (*s) *p++ = *s++;
  };
  put(u"GUID=");
  // The 33 allows for a terminator after the 32 digits; p moves on by 32 only, so the next key
  // starts in its place.
  BytesToConfigHexLower(p, 33, &variable.Guid, sizeof(EFI_GUID));
  p += 32;
  put(u"&NAME=");
  for (UINTN i = 0; i < nameLength; ++i) {
    CHAR16 one[2] = {name[i], 0};
    UINTN room = 10;
    StrToConfigHexLower(p, &room, one);
    p += 4;
  }
  put(u"&PATH=");
  BytesToConfigHexLower(p, 2 * pathBytes + 1, path, pathBytes);
  p += 2 * pathBytes;
  *p = 0;
  return EFI_SUCCESS;
}

// The caller frees the new header. *header must come in null or as a pool buffer, because the old
// one is released first; it stays null on failure.
EFI_STATUS GetVariableConfigHeader(const VariableInfo& variable, CHAR16** header, UINTN* size) {
  if (!header || !size) return EFI_INVALID_PARAMETER;
  FreePoolAndNull(header);
  *size = 0;
  EFI_HII_DATABASE_PROTOCOL* db = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &db))) return EFI_NOT_FOUND;
  EFI_HANDLE driver = nullptr;
  EFI_STATUS status = db->GetPackageListHandle(db, variable.HiiHandle, &driver);
  if (EFI_ERROR(status)) return status;
  // A name/value store gets an empty name in the header, since there the variable's name is the
  // key of an element after it.
  const CHAR16* name = IsNameValue(variable) ? nullptr : NameOf(variable);
  if (!IsNameValue(variable) && !name) return EFI_INVALID_PARAMETER;
  // Even without name or path bytes a header takes 50 characters, 100 bytes, so the first pass
  // yields the size and the second the text.
  UINTN bytes = kFirstHeaderBytes;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto* text = static_cast<CHAR16*>(EngineAllocateZeroPool(bytes));
    if (!text) return EFI_OUT_OF_RESOURCES;
    UINTN want = bytes;
    status = BuildConfigHeader(text, &want, variable, name, driver);
    if (!EFI_ERROR(status)) {
      *header = text;
      *size = bytes;
      return EFI_SUCCESS;
    }
    fw::PoolFree(text);
    if (status != EFI_BUFFER_TOO_SMALL) return status;
    bytes = want;
  }
  return EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS ValidateConfigResponse(const CHAR16* text, bool nameValue) {
  return LastResponseKey(text, nameValue) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Returns `width` bytes in a new buffer the caller frees; *value is null after a failure. A block
// must lie within the variable's size; for a name/value store the offset counts only in the
// overflow check, as the name selects the element.
EFI_STATUS ExtractVariableConfig(const VariableInfo& variable, UINTN offset, UINTN width, UINT8** value) {
  if (!value) return EFI_INVALID_PARAMETER;
  *value = nullptr;
  bool nameValue = IsNameValue(variable);
  UINTN end;
  if (!width || !fw::CheckedAdd(offset, width, &end) || (!nameValue && end > variable.Size))
    return EFI_INVALID_PARAMETER;
  const CHAR16* name = NameOf(variable);
  if (nameValue && !name) return EFI_INVALID_PARAMETER;

  Text request;
  EFI_STATUS status = BeginString(variable, &request);
  if (EFI_ERROR(status)) return status;
  if (nameValue) {
    request.Append(u"&");
    request.Append(name);
  } else {
    request.Print(u"&OFFSET=%lx&WIDTH=%lx", offset, width);
  }
  if (!request.Ok()) return EFI_OUT_OF_RESOURCES;

  // By the protocol's definition this points into the request, so it is not freed; the results are
  // a separate pool buffer, which PoolPtr releases.
  CHAR16* progress = nullptr;
  fw::PoolPtr<CHAR16> results;
  {
    // The inner block ends both scopes before the response is parsed. Nesting beyond the limit is
    // refused before the driver is called.
    CallbackContextScope context(variable.HiiHandle, 0);
    if (CallbackContextDepth() > kCallbackContextDepth) return EFI_OUT_OF_RESOURCES;
    DriverCallScope call;
    if (nameValue) {
      EFI_HII_DATABASE_PROTOCOL* db = nullptr;
      EFI_HANDLE driver = nullptr;
      EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
      if (EFI_ERROR(LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &db)) ||
          EFI_ERROR(db->GetPackageListHandle(db, variable.HiiHandle, &driver)) ||
          EFI_ERROR(fw::gBootServices->HandleProtocol(driver, fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid),
                                                      reinterpret_cast<VOID**>(&access))) ||
          !access || !access->ExtractConfig)
        return EFI_NOT_FOUND;
      status = access->ExtractConfig(access, request.Get(), &progress, results.Out());
    } else {
      EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
      if (EFI_ERROR(LocateProtocolAs(kEfiHiiConfigRoutingProtocolGuid, &routing))) return EFI_NOT_FOUND;
      status = routing->ExtractConfig(routing, request.Get(), &progress, results.Out());
    }
  }
  if (EFI_ERROR(status)) return status;
  // This bounded check has to come first, because the key searches below run until they meet a
  // terminator. A response with none in the first 0x100000 characters is refused.
  if (!results || EngineStrnLen(results.Get(), kMaxResponseCharacters) == kMaxResponseCharacters) return EFI_NOT_FOUND;
  const CHAR16* last = LastResponseKey(results.Get(), nameValue);
  if (!last) return EFI_NOT_FOUND;

  const CHAR16* digits = nullptr;
  if (nameValue) {
    // The element "&<name>=" after the header (a name can also be a word
    // of the header, "PATH", or of the GUID's and path's hex digits).
    const CHAR16* body = last + 6;
    // Steps over the path's digits, so the search begins at the first element after the header.
    body += HexDigitCount(body);
    // With both delimiters in the key, "&Speed=" matches neither "&SpeedMax=" nor "&MaxSpeed=".
    Text key;
    key.Append(u"&");
    key.Append(name);
    key.Append(u"=");
    if (!key.Ok()) return EFI_OUT_OF_RESOURCES;
    const CHAR16* at = EngineStrStr(body, key.Get());
    if (at) digits = at + EngineStrLen(key.Get());
  } else {
    digits = last + 7;  // the "&VALUE=" after "&WIDTH="
  }
  fw::PoolPtr<UINT8> out(static_cast<UINT8*>(EngineAllocateZeroPool(width)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  if (!digits) return EFI_NOT_FOUND;
  status = nameValue ? NameValueHexToBuffer(digits, out.Get(), width) : ConfigHexToBuffer(digits, out.Get(), width);
  if (EFI_ERROR(status)) return status;
  *value = out.Release();
  return EFI_SUCCESS;
}

// A block write starts at offset 0, so `data` must be the front of the variable; it may be shorter
// than the variable but not longer. A name/value write needs only a terminated name.
EFI_STATUS RouteVariableConfig(const VariableInfo& variable, const VOID* data, UINTN size) {
  if (!data || !size) return EFI_INVALID_PARAMETER;
  const CHAR16* name = NameOf(variable);
  // This one variable is never routed: the caller gets success without a driver call.
  if (name && GuidEqual(variable.Guid, kUndiVariableGuid) && EngineStrCmp(name, u"UndiNVData") == 0) return EFI_SUCCESS;
  bool nameValue = IsNameValue(variable);
  if (nameValue ? !name : size > variable.Size) return EFI_INVALID_PARAMETER;

  Text config;
  EFI_STATUS status = BeginString(variable, &config);
  if (EFI_ERROR(status)) return status;
  if (nameValue) {
    config.Append(u"&");
    config.Append(name);
    config.Append(u"=");
    CHAR16* hex = nullptr;
    UINTN hexSize = 0;
    status = ValueToConfigHex(&hex, &hexSize, data, size);
    if (EFI_ERROR(status)) return status;
    config.Append(hex);
    fw::PoolFree(hex);
    config.Append(u"&");
  } else {
    config.Print(u"&OFFSET=0&WIDTH=%lx&VALUE=", size);
    UINTN digits = 2 * size;  // size <= the variable's u16 size
    // Extend has already set the terminator behind the digits, two for each byte. Bytes are
    // written last to first, so 34 12 becomes "1234", the form ConfigHexToBuffer reads back.
    CHAR16* at = config.Extend(digits);
    if (at) BytesToHexReversed(at, nullptr, static_cast<const UINT8*>(data), size, digits);
  }
  if (!config.Ok()) return EFI_OUT_OF_RESOURCES;

  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiHiiConfigRoutingProtocolGuid, &routing))) return EFI_NOT_FOUND;
  CHAR16* progress = nullptr;
  DriverCallScope call;
  return routing->RouteConfig(routing, config.Get(), &progress);
}

}  // namespace engine
