/*
 * Looks pictures up in four hash tables, one per kind of name, and decodes on a miss. A getter
 * calls Find, then a loader that fills a local bitmap, then Add, which stores a heap copy of key
 * and bitmap; when a step fails the placeholder is returned and nothing is stored. The loaders use
 * no table, so GetImageCache can decode the placeholder with one before gCache is set. Tables may
 * be null after a failed allocation: Find then misses and Add refuses.
 */
#include "gui/framework/image/image_cache.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/firmware_files.h"
#include "gfx/codec/image_decoder.h"
#include "uefi/board/image_provider.h"
#include "uefi/pi/firmware_volume2.h"

namespace gui {

// A table keyed by the exact bytes of a key: open addressing, grown at
// three quarters full; entries are never removed.
struct ImageTable {
  // A null key marks a free slot. The key is the table's own copy, and the stored hash lets Grow
  // place entries without reading their keys again.
  struct Entry {
    uint32_t hash;
    uint32_t length;
    uint8_t* key;
    gfx::Bitmap* bitmap;
  };
  Entry* slots;
  // 0 until the first Add, then 32 and its doublings. It must stay a power of two, since capacity
  // - 1 is used as the index mask.
  uint32_t capacity;
  uint32_t count;
};

namespace {

CImageCache* gCache;

// 32-bit FNV-1a: xor the byte in, then multiply, with wraparound intended.
uint32_t HashBytes(const void* key, size_t n) {
  auto* p = static_cast<const uint8_t*>(key);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

ImageTable::Entry* Find(ImageTable* t, const void* key, size_t n) {
  if (!t || !t->capacity) return nullptr;
  uint32_t h = HashBytes(key, n);
  // Probes onward from the hash's slot, wrapping at the end. The loop has no other bound than a
  // free slot, which exists because Add keeps at least a quarter of the table empty.
  for (uint32_t i = h & (t->capacity - 1);; i = (i + 1) & (t->capacity - 1)) {
    ImageTable::Entry& e = t->slots[i];
    if (!e.key) return nullptr;
    if (e.hash == h && e.length == n && fw::MemCompare(e.key, key, n) == 0) return &e;
  }
}

// Doubles the table and places the entries anew, as their slots depend on the capacity. Keys and
// bitmaps move by pointer, so Bitmap pointers already given out stay valid while Entry pointers do
// not. When the allocation fails the old table is untouched.
bool Grow(ImageTable* t) {
  uint32_t capacity = t->capacity ? t->capacity * 2 : 32;
  auto* slots = static_cast<ImageTable::Entry*>(fw::PoolAllocZero(capacity * sizeof(ImageTable::Entry)));
  if (!slots) return false;
  for (uint32_t i = 0; i < t->capacity; ++i) {
    ImageTable::Entry& e = t->slots[i];
    if (!e.key) continue;
    uint32_t j = e.hash & (capacity - 1);
    while (slots[j].key) j = (j + 1) & (capacity - 1);
    slots[j] = e;
  }
  fw::PoolFree(t->slots);
  t->slots = slots;
  t->capacity = capacity;
  return true;
}

// Adds a copy of the key with the decoded bitmap (moved into an object of
// the table's); the entry's bitmap, or null when out of memory.
gfx::Bitmap* Add(ImageTable* t, const void* key, size_t n, const gfx::Bitmap& decoded) {
  if (!t || n > 0xFFFFFFFF) return nullptr;
  // At capacity 32 the 24th entry still fits (96 > 96 is false); the 25th makes 100 > 96 and grows
  // the table to 64. The first Add grows from 0.
  if ((t->count + 1) * 4 > t->capacity * 3 && !Grow(t)) return nullptr;
  // An empty key still needs an allocation, because a null key would mark the slot as free.
  auto* copy = static_cast<uint8_t*>(fw::PoolAlloc(n ? n : 1));
  auto* bitmap = new (fw::kPool) gfx::Bitmap(decoded);
  if (!copy || !bitmap) {
    fw::PoolFree(copy);
    fw::Delete(bitmap);
    return nullptr;
  }
  fw::MemCopy(copy, key, n);
  // No check for an equal key is made here: callers add only after Find has missed.
  uint32_t h = HashBytes(key, n);
  uint32_t i = h & (t->capacity - 1);
  while (t->slots[i].key) i = (i + 1) & (t->capacity - 1);
  t->slots[i] = {h, static_cast<uint32_t>(n), copy, bitmap};
  ++t->count;
  return bitmap;
}

// All zero is a valid empty table: Find stops at capacity 0.
ImageTable* NewTable() { return static_cast<ImageTable*>(fw::PoolAllocZero(sizeof(ImageTable))); }

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool DecodeMemory(const void* data, size_t size, gfx::Bitmap* out) {
  gfx::MemoryStream* stream = new gfx::MemoryStream(data, size);
  if (!stream) return false;
  bool ok = gfx::DecodeImage(stream, out);
  stream->Release();
  return ok;
}

}  // namespace

CImageCache* GetImageCache() {
  if (gCache) return gCache;
  auto* cache = static_cast<CImageCache*>(fw::PoolAllocZero(sizeof(CImageCache)));
  if (!cache) return nullptr;
  cache->byUrl_ = NewTable();
  cache->byId_ = NewTable();
  cache->byFile_ = NewTable();
  cache->byPixels_ = NewTable();
  gfx::Bitmap placeholder;
  if (DecodeImageFromUrl("file://invalid.png", &placeholder))
    cache->placeholder_ = new (fw::kPool) gfx::Bitmap(placeholder);
  gCache = cache;
  return gCache;
}

// The key is the URL's bytes without the terminator, so two spellings of one path are two entries,
// each decoded separately.
gfx::Bitmap* CImageCache::GetByUrl(const char* url) {
  if (!url) return placeholder_;
  size_t n = Length(url);
  if (ImageTable::Entry* e = Find(byUrl_, url, n)) return e->bitmap;
  gfx::Bitmap decoded;
  if (!DecodeImageFromUrl(url, &decoded)) return placeholder_;
  gfx::Bitmap* b = Add(byUrl_, url, n, decoded);
  return b ? b : placeholder_;
}

gfx::Bitmap* CImageCache::GetByRef(const EFI_GUID* guid, uint32_t id) {
  // An id of 0x10005 is stored under 5, while the loader gets the full id. An id of 0x10000 has
  // low bits 0 and so selects the firmware file.
  uint16_t small = static_cast<uint16_t>(id);
  gfx::Bitmap decoded;
  if (small != 0) {
    if (ImageTable::Entry* e = Find(byId_, &small, sizeof small)) return e->bitmap;
    if (!DecodeImageById(guid, id, &decoded)) return placeholder_;
    gfx::Bitmap* b = Add(byId_, &small, sizeof small, decoded);
    return b ? b : placeholder_;
  }
  if (!guid) return placeholder_;
  if (ImageTable::Entry* e = Find(byFile_, guid, sizeof *guid)) return e->bitmap;
  if (!DecodeImageFromFvFile(guid, &decoded)) return placeholder_;
  gfx::Bitmap* b = Add(byFile_, guid, sizeof *guid, decoded);
  return b ? b : placeholder_;
}

gfx::Bitmap* CImageCache::GetFromPixels(const uint8_t key[16], const void* pixels, size_t size, int32_t width,
                                        int32_t height) {
  if (!key || !pixels || size == 0 || width <= 0 || height <= 0) return placeholder_;
  // The new pixels are complete before the table is touched, so a failed allocation returns the
  // placeholder and leaves an existing entry's picture as it was.
  gfx::Bitmap fresh;
  if (!fresh.SetConfig(gfx::Bitmap::Config::kARGB8888, width, height) || !fresh.AllocPixels()) return placeholder_;
  fresh.CopyPixelsIn(pixels, fw::Min(size, fresh.ByteSize()), fresh.RowBytes());
  if (ImageTable::Entry* e = Find(byPixels_, key, 16)) {
    // Same object, new pixels: the old ones go with their last holder.
    *e->bitmap = fresh;
    return e->bitmap;
  }
  gfx::Bitmap* b = Add(byPixels_, key, 16, fresh);
  return b ? b : placeholder_;
}

bool DecodeImageFromUrl(const char* url, gfx::Bitmap* out) {
  out->Reset();
  gfx::FileStream* stream = new gfx::FileStream(url);
  if (!stream) return false;
  bool ok = stream->IsOpen() && gfx::DecodeImage(stream, out);
  stream->Release();
  return ok;
}

bool DecodeImageFromFvFile(const EFI_GUID* guid, gfx::Bitmap* out) {
  out->Reset();
  if (!guid || !fw::gBootServices) return false;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), nullptr,
                                                      &count, &handles)))
    return false;
  VOID* data = nullptr;
  UINTN size = 0;
  // ReadFvRawSection frees the handle list.
  if (EFI_ERROR(engine::ReadFvRawSection(guid, &data, &size, count, handles)) || !data) return false;
  // A size of 0 counts as a failure but must not return early, or the buffer would leak.
  bool ok = size && DecodeMemory(data, size, out);
  // The file's bytes go whether or not they decoded.
  fw::PoolFree(data);
  return ok;
}

bool DecodeImageById(const EFI_GUID* guid, uint32_t id, gfx::Bitmap* out) {
  out->Reset();
  if (!fw::gBootServices) return false;
  ImageProviderProtocol* provider = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kImageProviderProtocolGuid), nullptr,
                                                  reinterpret_cast<VOID**>(&provider))) ||
      !provider)
    return false;
  VOID* data = nullptr;
  UINTN size = 0;
  EFI_STATUS s;
  // Strip frames are numbered from the strip's first id: 2390 is frame 5 of the first strip and
  // 2415 frame 0 of the second. From 2445 on, as below 2385, the id names a single picture.
  if (id >= kFirstStripId && id < kSecondStripId) {
    s = provider->GetFrame(guid, id, kImageProviderStripKind, id - kFirstStripId, &data, &size);
  } else if (id >= kSecondStripId && id < kStripEndId) {
    s = provider->GetFrame(guid, id, kImageProviderStripKind, id - kSecondStripId, &data, &size);
  } else {
    s = provider->GetImage(guid, id, &data, &size);
  }
  if (EFI_ERROR(s) || !data || size == 0) {
    // The provider's buffer is released here even when the call reports an error or a size of 0.
    if (data) fw::gBootServices->FreePool(data);
    return false;
  }
  bool ok = DecodeMemory(data, size, out);
  fw::gBootServices->FreePool(data);
  return ok;
}

}  // namespace gui
