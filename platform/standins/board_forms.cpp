/*
 * Serves a board's setup forms through the UEFI HII protocols, with variables as the storage
 * behind them. Installation writes the boot values, creates variables that do not exist yet, then
 * puts a device path, config access and the form package list on one new handle. Extract and Route
 * cut configuration text into sections, match each to a store and move data between variables and
 * text. Buffer and EFI stores go through the firmware's config routing protocol; name/value stores
 * are encoded and decoded here. Removal takes down what was published and frees the driver, but
 * leaves the variables.
 */
#include "platform/standins/board_forms.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/system_table.h"

// Allocated zeroed, so a null handle and clear flags mean that nothing is installed yet. The
// firmware is given the addresses of access and path, so the object must not move before it is
// removed.
struct BoardFormsStandIn {
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;  // first: the callbacks get it back
  EFI_SYSTEM_TABLE* st;
  // Extract and Route read those arrays on later calls, so they must outlive the driver.
  BoardForms forms;  // a copy; its arrays are the caller's
  EFI_HANDLE handle;
  EFI_HII_HANDLE hiiHandle;
  // These two flags record which installs succeeded, which lets the removal function also clean up
  // a half-finished installation.
  bool pathInstalled;
  bool accessInstalled;
  // The end node directly follows the vendor node, so the address of the pair is a complete device
  // path and its bytes can be written out as the PATH field.
  struct {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH_PROTOCOL end;
  } path;
};

namespace {

// Longest configuration text read (characters).
constexpr UINTN kMaxConfigLength = 1u << 20;

// The cast holds only while access is the first member of the driver structure.
BoardFormsStandIn* DriverOf(const EFI_HII_CONFIG_ACCESS_PROTOCOL* p) {
  return reinterpret_cast<BoardFormsStandIn*>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(p));
}

// Returns max when no terminator turns up within max characters; Extract and Route take that
// result as text too long to accept.
UINTN Length(const CHAR16* s, UINTN max) {
  UINTN n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Gives -1 for anything but a hex digit, so callers must test the result before shifting it.
int Nibble(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The text needs no terminator, because n bounds the comparison; a text shorter than the word does
// not match.
bool Starts(const CHAR16* s, UINTN n, const CHAR16* word) {
  UINTN i = 0;
  for (; word[i]; ++i)
    if (i >= n || s[i] != word[i]) return false;
  return true;
}

// A growing pool text; once an allocation fails it stays failed.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { fw::PoolFree(p_); }

  // Adding to a failed text does nothing, so callers can append a whole run of pieces and check
  // once at the end.
  bool Ok() const { return ok_; }
  const CHAR16* Get() const { return p_ ? p_ : u""; }
  UINTN Size() const { return n_; }
  CHAR16 Last() const { return n_ ? p_[n_ - 1] : 0; }
  void Drop() {
    if (n_) p_[--n_] = 0;
  }

  void Add(const CHAR16* s, UINTN count) {
    if (!Room(count)) return;
    fw::MemCopy(p_ + n_, s, count * sizeof(CHAR16));
    n_ += count;
    // The terminator is rewritten after each addition, and Room has already counted the space for
    // it.
    p_[n_] = 0;
  }
  void Add(const CHAR16* s) { Add(s, Length(s, kMaxConfigLength)); }
  void Char(CHAR16 c) { Add(&c, 1); }
  // Lower-case hex digits, `digits` of them, of value.
  void Hex(UINT64 value, int digits) {
    static const CHAR16 hex[] = u"0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) Char(hex[(value >> (4 * i)) & 0xF]);
  }
  // A number without leading zeros.
  void Number(UINT64 value) {
    // Zero still gives one digit, and 0x1F gives two. The limit of 16 keeps the shift below the 64
    // bits of the value.
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits))) ++digits;
    Hex(value, digits);
  }

  // Hands the text over as a pool string (null when it failed).
  CHAR16* Release() {
    // On success the caller owns the string and the text is left without a buffer, so the
    // destructor cannot free what was handed over.
    if (!ok_ || !Room(0)) return nullptr;
    CHAR16* p = p_;
    p_ = nullptr;
    n_ = cap_ = 0;
    return p;
  }

 private:
  bool Room(UINTN more) {
    if (!ok_) return false;
    if (n_ + more + 1 <= cap_) return true;
    // Capacity starts at 64 characters and doubles until text and terminator fit: a first addition
    // of 100 characters needs 101 and gets 128.
    UINTN cap = cap_ ? cap_ : 64;
    while (cap < n_ + more + 1) cap *= 2;
    auto* p = static_cast<CHAR16*>(fw::PoolRealloc(p_, cap_ * sizeof(CHAR16), cap * sizeof(CHAR16)));
    if (!p) {
      ok_ = false;
      return false;
    }
    p_ = p;
    cap_ = cap;
    return true;
  }

  CHAR16* p_ = nullptr;
  UINTN n_ = 0, cap_ = 0;
  bool ok_ = true;
};

// One section of a configuration: its header and the elements after it.
struct Section {
  UINTN start;      // of "GUID="
  UINTN bodyStart;  // of the '&' before the first element (or end)
  UINTN end;        // of the next section's '&', or the text's end
  EFI_GUID guid;
  // Holds up to 63 characters and a terminator; ReadSection refuses a longer name.
  CHAR16 name[64];
  UINTN nameLength;
};

// Reads the section starting at `at` ("GUID=...&NAME=...&PATH=..."); false
// when the header is malformed.
bool ReadSection(const CHAR16* t, UINTN n, UINTN at, Section* s) {
  s->start = at;
  if (!Starts(t + at, n - at, u"GUID=")) return false;
  UINTN i = at + 5;
  UINT8 guid[16];
  // The GUID is spelled as its 16 bytes in memory order, two digits each, and not in the usual
  // dashed form with its swapped fields.
  for (UINTN k = 0; k < 16; ++k, i += 2) {
    if (i + 2 > n || Nibble(t[i]) < 0 || Nibble(t[i + 1]) < 0) return false;
    guid[k] = UINT8(Nibble(t[i]) << 4 | Nibble(t[i + 1]));
  }
  fw::MemCopy(&s->guid, guid, sizeof guid);
  if (!Starts(t + i, n - i, u"&NAME=")) return false;
  i += 6;
  s->nameLength = 0;
  while (i < n && t[i] != u'&') {
    // Each name character takes four hex digits, so "0041" stands for 'A'. A truncated group is
    // refused before its digits are read.
    if (i + 4 > n || s->nameLength + 1 >= fw::CountOf(s->name)) return false;
    UINT32 c = 0;
    for (int k = 0; k < 4; ++k) {
      int v = Nibble(t[i + k]);
      if (v < 0) return false;
      c = c << 4 | UINT32(v);
    }
    s->name[s->nameLength++] = CHAR16(c);
    i += 4;
  }
  s->name[s->nameLength] = 0;
  if (!Starts(t + i, n - i, u"&PATH=")) return false;
  i += 6;
  UINTN digits = 0;
  // The path digits are only checked for form; they are not compared with this driver's own device
  // path.
  while (i < n && t[i] != u'&') {
    if (Nibble(t[i]) < 0) return false;
    ++i;
    ++digits;
  }
  if (digits == 0 || digits % 2) return false;
  s->bodyStart = i;
  // The section ends where the next one's header starts.
  s->end = n;
  // Only an '&' followed by "GUID=" starts a new section; other '&' signs separate elements of
  // this one. With nothing between the path and that point, end equals bodyStart, which marks a
  // bare header.
  for (UINTN k = i; k < n; ++k)
    if (t[k] == u'&' && Starts(t + k + 1, n - k - 1, u"GUID=")) {
      s->end = k;
      break;
    }
  return true;
}

// The first name is an extent inside a larger text, so its length is given; the second is
// terminated. Equal lengths are required, so a mere prefix does not match.
bool SameName(const CHAR16* a, UINTN aLength, const CHAR16* b) {
  UINTN n = Length(b, 64);
  return n == aLength && fw::MemCompare(a, b, n * sizeof(CHAR16)) == 0;
}

// The store a section names: a buffer or EFI store by GUID and name, a
// name/value store by GUID and an empty name.
const BoardFormsStore* FindStore(const BoardForms* f, const Section& s) {
  for (UINTN i = 0; i < f->storeCount; ++i) {
    const BoardFormsStore& store = f->stores[i];
    if (!(store.guid == s.guid)) continue;
    // Testing the kind lets a name/value store share its GUID with a buffer store: an empty NAME
    // picks the former, a filled one is compared with the store's name.
    if (store.kind == kBoardStoreNameValue ? s.nameLength == 0 : SameName(s.name, s.nameLength, store.name))
      return &store;
  }
  return nullptr;
}

// The variable into `data` when it has exactly `size` bytes, else the
// defaults.
void ReadVariable(EFI_SYSTEM_TABLE* st, const CHAR16* name, const EFI_GUID& guid, UINT8* data, UINTN size,
                  const UINT8* defaults) {
  UINTN got = size;
  EFI_STATUS s = st->RuntimeServices->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), nullptr, &got, data);
  // A variable of another size may hold an older layout, so the defaults replace it as a whole
  // instead of being mixed with it.
  if (EFI_ERROR(s) || got != size) fw::MemCopy(data, defaults, size);
}

bool VariableExists(EFI_SYSTEM_TABLE* st, const CHAR16* name, const EFI_GUID& guid) {
  UINTN size = 0;
  EFI_STATUS s =
      st->RuntimeServices->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), nullptr, &size, nullptr);
  // With a zero size, an existing variable answers that the buffer is too small. Other errors
  // count as existing too, so a failed lookup never leads to a variable being overwritten with
  // defaults.
  return s != EFI_NOT_FOUND;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL* Routing(EFI_SYSTEM_TABLE* st) {
  void* p = nullptr;
  if (EFI_ERROR(st->BootServices->LocateProtocol(fw::GuidPtr(kEfiHiiConfigRoutingProtocolGuid), nullptr, &p)))
    return nullptr;
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL*>(p);
}

// The element of a name/value body at `at` ('&' first): its name's
// extent and, after '=', its value's.
struct Element {
  UINTN name, nameLength;
  bool hasValue;
  UINTN value, valueLength;
  UINTN next;
};

// Offsets are into the whole text. For "&Foo=12" at 0, the name is at 1 with length 3, the value
// at 5 with length 2, and next is 7. Since next is past the starting '&', loops over elements keep
// moving.
Element ReadElement(const CHAR16* t, UINTN at, UINTN end) {
  Element e{};
  e.name = at + 1;
  UINTN i = e.name;
  while (i < end && t[i] != u'&' && t[i] != u'=') ++i;
  e.nameLength = i - e.name;
  if (i < end && t[i] == u'=') {
    e.hasValue = true;
    e.value = ++i;
    while (i < end && t[i] != u'&') ++i;
    e.valueLength = i - e.value;
  }
  e.next = i;
  return e;
}

const BoardFormsName* FindName(const BoardFormsStore& store, const CHAR16* t, const Element& e) {
  for (UINT16 k = 0; k < store.nameCount; ++k)
    if (SameName(t + e.name, e.nameLength, store.names[k].name)) return &store.names[k];
  return nullptr;
}

// A name/value entry's value: 8 bytes or fewer as a number (last byte
// first), wider ones as a UTF-16 text up to its first NUL.
void EncodeValue(Text* out, const UINT8* v, UINTN width) {
  // The bytes 0x34 0x12 come out as "1234", the usual reading of a little-endian number.
  if (width <= 8) {
    for (UINTN i = width; i-- > 0;) out->Hex(v[i], 2);
    return;
  }
  // Each pair of bytes is joined low byte first and written as four digits, so 'A' becomes "0041".
  for (UINTN i = 0; i + 1 < width; i += 2) {
    CHAR16 c = CHAR16(v[i] | v[i + 1] << 8);
    if (!c) break;
    out->Hex(c, 4);
  }
}

bool DecodeValue(const CHAR16* digits, UINTN count, UINT8* out, UINTN width) {
  // Clearing the output first means that a short number or text leaves zeros in the remaining
  // bytes.
  fw::MemZero(out, width);
  for (UINTN i = 0; i < count; ++i)
    if (Nibble(digits[i]) < 0) return false;
  if (width <= 8) {
    // Leading zeros past the width are allowed.
    UINTN skip = 0;
    while (count - skip > 2 * width && digits[skip] == u'0') ++skip;
    // For a width of 2, "001234" loses two zeros and is accepted, while "11234" is refused because
    // its extra digit is not zero.
    if (count == 0 || count - skip > 2 * width) return false;
    // Digits are taken from the right, two to a byte: "1234" fills the output with 0x34, then
    // 0x12.
    for (UINTN k = 0; k < count - skip; ++k) {
      int v = Nibble(digits[count - 1 - k]);
      out[k / 2] = UINT8(out[k / 2] | (k % 2 ? v << 4 : v));
    }
    return true;
  }
  // Wide values need whole four-digit characters that fit in the width. A text that fills the
  // width exactly is stored without a terminator.
  if (count % 4 || count / 4 * 2 > width) return false;
  for (UINTN i = 0; i < count / 4; ++i) {
    UINT32 c = 0;
    for (int k = 0; k < 4; ++k) c = c << 4 | UINT32(Nibble(digits[4 * i + k]));
    out[2 * i] = UINT8(c);
    out[2 * i + 1] = UINT8(c >> 8);
  }
  return true;
}

// Every store's request, as ExtractConfig answers a null request with.
bool AllStoresRequest(const BoardFormsStandIn* d, Text* out) {
  // The path bytes are written from the driver's own structure, so the answer names the device
  // path installed on its handle.
  const UINTN pathBytes = sizeof d->path;
  for (UINTN i = 0; i < d->forms.storeCount; ++i) {
    const BoardFormsStore& s = d->forms.stores[i];
    if (out->Size()) out->Char(u'&');
    out->Add(u"GUID=");
    const auto* g = reinterpret_cast<const UINT8*>(&s.guid);
    for (UINTN k = 0; k < sizeof(EFI_GUID); ++k) out->Hex(g[k], 2);
    out->Add(u"&NAME=");
    // A name/value store keeps NAME empty, which is how FindStore recognises it when this text is
    // parsed again.
    if (s.kind != kBoardStoreNameValue)
      for (const CHAR16* c = s.name; *c; ++c) out->Hex(*c, 4);
    out->Add(u"&PATH=");
    const auto* p = reinterpret_cast<const UINT8*>(&d->path);
    for (UINTN k = 0; k < pathBytes; ++k) out->Hex(p[k], 2);
    if (s.kind == kBoardStoreNameValue) {
      for (UINT16 k = 0; k < s.nameCount; ++k) {
        out->Char(u'&');
        out->Add(s.names[k].name);
      }
    } else {
      // Asks for the whole store as a single block; the width is in hex, so 256 bytes read
      // "WIDTH=100".
      out->Add(u"&OFFSET=0&WIDTH=");
      out->Number(s.size);
    }
  }
  return out->Ok();
}

// Builds the answer section by section and hands it over only when complete, so results stays null
// on failure. Progress starts at the request and moves to the failing section or element, or to
// the end on success.
EFI_STATUS EFIAPI Extract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* self, CONST EFI_STRING request, EFI_STRING* progress,
                          EFI_STRING* results) {
  if (!self || !progress || !results) return EFI_INVALID_PARAMETER;
  BoardFormsStandIn* d = DriverOf(self);
  *progress = request;
  *results = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = Routing(d->st);
  if (!routing) return EFI_NOT_FOUND;
  Text all;
  const CHAR16* t = request;
  if (!t) {
    if (!AllStoresRequest(d, &all)) return EFI_OUT_OF_RESOURCES;
    t = all.Get();
  }
  const UINTN n = Length(t, kMaxConfigLength);
  // Reaching the limit means that no terminator was found within it, so the text is refused
  // instead of being cut short.
  if (n == kMaxConfigLength) return EFI_INVALID_PARAMETER;
  // With a null request the text is the driver's own, and progress must not point into it because
  // it is freed on return.
  auto fail = [&](EFI_STATUS s, UINTN at) {
    if (request) *progress = request + at;
    return s;
  };
  Text out;
  for (UINTN at = 0; at < n;) {
    Section s;
    if (!ReadSection(t, n, at, &s)) return fail(EFI_INVALID_PARAMETER, at);
    const BoardFormsStore* store = FindStore(&d->forms, s);
    if (!store) return fail(EFI_NOT_FOUND, s.start);
    if (out.Size()) out.Char(u'&');
    if (store->kind != kBoardStoreNameValue) {
      Text part;
      // Copied out so that the routing protocol sees a terminated text with this section alone.
      part.Add(t + s.start, s.end - s.start);
      // A bare header asks for everything, so a block covering the whole store is added to the
      // copy.
      if (s.bodyStart == s.end) {
        part.Add(u"&OFFSET=0&WIDTH=");
        part.Number(store->size);
      }
      fw::PoolPtr<UINT8> block(static_cast<UINT8*>(fw::PoolAlloc(store->size ? store->size : 1)));
      if (!part.Ok() || !block) return EFI_OUT_OF_RESOURCES;
      ReadVariable(d->st, store->name, store->guid, block.Get(), store->size, store->defaults);
      EFI_STRING config = nullptr;
      EFI_STRING partProgress = nullptr;
      EFI_STATUS st = routing->BlockToConfig(routing, const_cast<CHAR16*>(part.Get()), block.Get(), store->size,
                                             &config, &partProgress);
      if (EFI_ERROR(st)) {
        // The routing protocol reports progress inside the copy, so it is turned into an offset in
        // the caller's text. A pointer outside the copy, or an offset in the part added above,
        // falls back to the start of the section.
        UINTN within = partProgress >= part.Get() && partProgress <= part.Get() + part.Size()
                           ? UINTN(partProgress - part.Get())
                           : 0;
        return fail(st, s.start + (within < s.end - s.start ? within : 0));
      }
      if (!config) return fail(EFI_DEVICE_ERROR, s.start);  // the firmware's answer, checked
      out.Add(config);
      // The routing protocol allocated this string and leaves it to its caller to free.
      d->st->BootServices->FreePool(config);
    } else {
      // The header, then every entry asked for (all for a bare header).
      out.Add(t + s.start, s.bodyStart - s.start);
      UINT8 value[256];
      // Writes one "&name=value" pair, taking the current variable or, failing that, the entry's
      // defaults.
      auto put = [&](const BoardFormsName& entry) {
        UINTN width = entry.width < sizeof value ? entry.width : sizeof value;
        ReadVariable(d->st, entry.name, store->guid, value, width, entry.defaults);
        out.Char(u'&');
        out.Add(entry.name);
        out.Char(u'=');
        EncodeValue(&out, value, width);
      };
      if (s.bodyStart == s.end)
        for (UINT16 k = 0; k < store->nameCount; ++k) put(store->names[k]);
      for (UINTN i = s.bodyStart; i < s.end;) {
        Element e = ReadElement(t, i, s.end);
        if (e.nameLength == 0 && e.next == s.end && !e.hasValue) break;  // a closing '&'
        const BoardFormsName* entry = FindName(*store, t, e);
        // A request lists bare names, so an element that already carries a value is refused like
        // an unknown name.
        if (!entry || e.hasValue) return fail(EFI_NOT_FOUND, i);
        put(*entry);
        i = e.next;
      }
    }
    // Steps over the '&' between sections so that the next pass starts right at "GUID=".
    at = s.end < n ? s.end + 1 : n;
  }
  *results = out.Release();
  if (!*results) return EFI_OUT_OF_RESOURCES;
  if (request) *progress = request + n;
  return EFI_SUCCESS;
}

// One variable write a configuration asks for.
struct Write {
  const CHAR16* name;
  const EFI_GUID* guid;
  UINT32 attributes;
  UINT8* data;
  UINTN size;
};

// Works in two phases: parse everything into a list of pending writes, then set the variables. A
// malformed section, unknown store or bad value therefore leaves all variables as they were.
EFI_STATUS EFIAPI Route(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* self, CONST EFI_STRING config, EFI_STRING* progress) {
  if (!self || !progress) return EFI_INVALID_PARAMETER;
  *progress = config;
  if (!config) return EFI_INVALID_PARAMETER;
  BoardFormsStandIn* d = DriverOf(self);
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = Routing(d->st);
  if (!routing) return EFI_NOT_FOUND;
  const CHAR16* t = config;
  const UINTN n = Length(t, kMaxConfigLength);
  if (n == kMaxConfigLength) return EFI_INVALID_PARAMETER;
  // At most one write per '&'-separated element.
  UINTN most = 1;
  for (UINTN i = 0; i < n; ++i) most += t[i] == u'&';
  fw::PoolPtr<Write> writes(static_cast<Write*>(fw::PoolAllocZero(most * sizeof(Write))));
  if (!writes) return EFI_OUT_OF_RESOURCES;
  UINTN count = 0;
  EFI_STATUS status = EFI_SUCCESS;
  UINTN at = 0;
  auto fail = [&](EFI_STATUS s, UINTN where) {
    *progress = config + where;
    status = s;
  };
  while (at < n && !EFI_ERROR(status)) {
    Section s;
    if (!ReadSection(t, n, at, &s)) {
      fail(EFI_INVALID_PARAMETER, at);
      break;
    }
    const BoardFormsStore* store = FindStore(&d->forms, s);
    if (!store) {
      fail(EFI_NOT_FOUND, s.start);
      break;
    }
    if (store->kind != kBoardStoreNameValue) {
      Text part;
      part.Add(t + s.start, s.end - s.start);
      auto* block = static_cast<UINT8*>(fw::PoolAlloc(store->size ? store->size : 1));
      if (!part.Ok() || !block) {
        fw::PoolFree(block);
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      // Listed before the block is filled, so that the final loop frees it even when the
      // conversion fails.
      writes[count++] = {store->name, &store->guid, store->attributes, block, store->size};
      // The block starts from the current contents because a configuration may cover only some
      // offsets; the other bytes are written back as they were.
      ReadVariable(d->st, store->name, store->guid, block, store->size, store->defaults);
      // ConfigToBlock changes the size it is given, so it gets a copy of the store's size.
      UINTN size = store->size;
      EFI_STRING partProgress = nullptr;
      EFI_STATUS st = routing->ConfigToBlock(routing, const_cast<CHAR16*>(part.Get()), block, &size, &partProgress);
      if (EFI_ERROR(st)) {
        UINTN within = partProgress >= part.Get() && partProgress <= part.Get() + part.Size()
                           ? UINTN(partProgress - part.Get())
                           : 0;
        // A value past the end of the variable is a bad configuration.
        fail(st == EFI_DEVICE_ERROR || st == EFI_BUFFER_TOO_SMALL ? EFI_INVALID_PARAMETER : st,
             s.start + (within < s.end - s.start ? within : 0));
      }
    } else {
      for (UINTN i = s.bodyStart; i < s.end && !EFI_ERROR(status);) {
        Element e = ReadElement(t, i, s.end);
        if (e.nameLength == 0 && e.next == s.end && !e.hasValue) break;  // a closing '&'
        const BoardFormsName* entry = FindName(*store, t, e);
        if (!entry) {
          fail(EFI_NOT_FOUND, i);
          break;
        }
        auto* value = static_cast<UINT8*>(fw::PoolAlloc(entry->width ? entry->width : 1));
        if (!value) {
          status = EFI_OUT_OF_RESOURCES;
          break;
        }
        // Listed before decoding, so a value that turns out bad is still freed by the final loop.
        writes[count++] = {entry->name, &store->guid, store->attributes, value, entry->width};
        if (!e.hasValue || !DecodeValue(t + e.value, e.valueLength, value, entry->width))
          fail(EFI_INVALID_PARAMETER, i);
        i = e.next;
      }
    }
    at = s.end < n ? s.end + 1 : n;
  }
  // Nothing is written unless the whole configuration was sound.
  for (UINTN i = 0; i < count; ++i) {
    // The loop runs to the end even after an error, because it also frees the buffers. If one
    // write fails, the later ones are skipped but the earlier ones stay in place.
    if (!EFI_ERROR(status)) {
      EFI_STATUS st =
          d->st->RuntimeServices->SetVariable(const_cast<CHAR16*>(writes[i].name), fw::GuidPtr(*writes[i].guid),
                                              writes[i].attributes, writes[i].size, writes[i].data);
      if (EFI_ERROR(st)) status = st;
    }
    fw::PoolFree(writes[i].data);
  }
  // After a failed write, progress still points at the start of the configuration.
  if (!EFI_ERROR(status)) *progress = config + n;
  return status;
}

EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* self, EFI_BROWSER_ACTION action, EFI_QUESTION_ID id,
                           UINT8 type, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST* request) {
  (void)id;
  (void)type;
  (void)value;
  (void)request;
  if (!self) return EFI_INVALID_PARAMETER;
  // The two default actions are declined, since this driver computes no default values of its own;
  // other actions are accepted without effect.
  return action == EFI_BROWSER_ACTION_DEFAULT_STANDARD || action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING
             ? EFI_UNSUPPORTED
             : EFI_SUCCESS;
}

bool IsPlatformStore(const BoardForms* f, const EFI_GUID& guid) {
  for (UINTN i = 0; i < f->platformStoreCount; ++i)
    if (f->platformStores[i] == guid) return true;
  return false;
}

// Creates what is missing; the number created.
UINTN CreateMissingVariables(EFI_SYSTEM_TABLE* st, const BoardForms* f) {
  UINTN created = 0;
  // Leaves an existing variable alone and counts only writes that succeeded, so a repeated run
  // does not undo saved settings.
  auto create = [&](const CHAR16* name, const EFI_GUID& guid, UINT32 attributes, const UINT8* data, UINTN size) {
    if (VariableExists(st, name, guid)) return;
    if (!EFI_ERROR(st->RuntimeServices->SetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), attributes, size,
                                                    const_cast<UINT8*>(data))))
      ++created;
  };
  for (UINTN i = 0; i < f->storeCount; ++i) {
    const BoardFormsStore& s = f->stores[i];
    // Variables under the GUIDs listed as platform stores are not created here, though Extract and
    // Route still serve those stores.
    if (IsPlatformStore(f, s.guid)) continue;
    if (s.kind == kBoardStoreNameValue) {
      for (UINT16 k = 0; k < s.nameCount; ++k)
        create(s.names[k].name, s.guid, s.attributes, s.names[k].defaults, s.names[k].width);
    } else if (s.size) {
      // An empty store is skipped, as setting a variable with no data would delete it and not
      // create it.
      create(s.name, s.guid, s.attributes, s.defaults, s.size);
    }
  }
  return created;
}

// True when the database holds a package list with this list's GUID.
bool Published(EFI_HII_DATABASE_PROTOCOL* db, const EFI_GUID& guid) {
  UINTN size = 0;
  // A null handle asks for all package lists. This first call has no buffer and is expected to
  // fail, giving the size needed.
  EFI_STATUS s = db->ExportPackageLists(db, nullptr, &size, nullptr);
  if (s != EFI_BUFFER_TOO_SMALL || size == 0) return false;
  fw::PoolPtr<UINT8> lists(static_cast<UINT8*>(fw::PoolAlloc(size)));
  if (!lists) return false;
  if (EFI_ERROR(
          db->ExportPackageLists(db, nullptr, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(lists.Get()))))
    return false;
  for (UINTN at = 0; at + sizeof(EFI_HII_PACKAGE_LIST_HEADER) <= size;) {
    auto header = fw::LoadUnaligned<EFI_HII_PACKAGE_LIST_HEADER>(lists.Get() + at);
    if (header.PackageListGuid == guid) return true;
    // A length smaller than the header could keep the walk from advancing, and one larger than the
    // rest would run past the buffer, so either ends the search.
    if (header.PackageLength < sizeof header || header.PackageLength > size - at) break;
    at += header.PackageLength;
  }
  return false;
}

}  // namespace

// On success the caller owns the driver and releases it with RemoveBoardFormsStandIn. The created
// count is optional and is set before the protocols are installed, so it can be nonzero even when
// the call fails.
EFI_STATUS InstallBoardFormsStandIn(EFI_SYSTEM_TABLE* st, const BoardForms* f, BoardFormsStandIn** out,
                                    UINTN* created) {
  if (out) *out = nullptr;
  if (created) *created = 0;
  if (!st || !st->BootServices || !st->RuntimeServices || !f || !out) return EFI_INVALID_PARAMETER;
  if (!f->packageList || f->packageListSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return EFI_INVALID_PARAMETER;
  auto header = fw::LoadUnaligned<EFI_HII_PACKAGE_LIST_HEADER>(f->packageList);
  // The list's own length must equal the given size, because the HII database goes by the length
  // in the header.
  if (header.PackageLength != f->packageListSize) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = st->BootServices;
  void* p = nullptr;
  if (EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, &p)) || !p) return EFI_NOT_FOUND;
  auto* db = static_cast<EFI_HII_DATABASE_PROTOCOL*>(p);
  // Checked before any variable is touched, so forms that are already present leave the system
  // unchanged.
  if (Published(db, header.PackageListGuid)) return EFI_ALREADY_STARTED;

  // Boot values are written on each installation, over whatever is there, and their results are
  // ignored. They must come before the missing variables are created, or a default could be
  // created first only to be replaced.
  for (UINTN i = 0; i < f->bootValueCount; ++i) {
    const BoardFormsValue& v = f->bootValues[i];
    st->RuntimeServices->SetVariable(const_cast<CHAR16*>(v.name), fw::GuidPtr(*v.guid), v.attributes, v.size,
                                     const_cast<void*>(v.data));
  }
  UINTN made = CreateMissingVariables(st, f);
  if (created) *created = made;

  auto* d = static_cast<BoardFormsStandIn*>(fw::PoolAllocZero(sizeof(BoardFormsStandIn)));
  if (!d) return EFI_OUT_OF_RESOURCES;
  d->access = {Extract, Route, Callback};
  d->st = st;
  d->forms = *f;
  // A node's length is stored as a low and a high byte; both nodes are shorter than 256 bytes, so
  // the high byte is zero.
  d->path.vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
  d->path.vendor.Guid = f->devicePathGuid;
  d->path.end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};
  EFI_STATUS s =
      bs->InstallProtocolInterface(&d->handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE, &d->path);
  d->pathInstalled = !EFI_ERROR(s);
  if (!EFI_ERROR(s)) {
    s = bs->InstallProtocolInterface(&d->handle, fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid), EFI_NATIVE_INTERFACE,
                                     &d->access);
    d->accessInstalled = !EFI_ERROR(s);
  }
  // The package list goes last because it is tied to the driver handle, which by now carries the
  // path and the config access that its forms rely on.
  if (!EFI_ERROR(s))
    s = db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(f->packageList), d->handle,
                           &d->hiiHandle);
  if (EFI_ERROR(s)) {
    // No package list was added on this path, so the handle is cleared before the shared cleanup
    // looks at it.
    d->hiiHandle = nullptr;
    RemoveBoardFormsStandIn(d);
    return s;
  }
  *out = d;
  return EFI_SUCCESS;
}

// Undoes installation in reverse order: the forms go first, so that they are not left published
// without their config access. Null is accepted, and the driver pointer is invalid afterwards.
void RemoveBoardFormsStandIn(BoardFormsStandIn* d) {
  if (!d) return;
  EFI_BOOT_SERVICES* bs = d->st->BootServices;
  void* p = nullptr;
  if (d->hiiHandle && !EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, &p)) && p) {
    auto* db = static_cast<EFI_HII_DATABASE_PROTOCOL*>(p);
    db->RemovePackageList(db, d->hiiHandle);
  }
  if (d->accessInstalled)
    bs->UninstallProtocolInterface(d->handle, fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid), &d->access);
  if (d->pathInstalled) bs->UninstallProtocolInterface(d->handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), &d->path);
  fw::PoolFree(d);
}

// Both getters accept a null driver and then return a null handle.
EFI_HII_HANDLE BoardFormsHiiHandle(const BoardFormsStandIn* d) { return d ? d->hiiHandle : nullptr; }
EFI_HANDLE BoardFormsDriverHandle(const BoardFormsStandIn* d) { return d ? d->handle : nullptr; }
