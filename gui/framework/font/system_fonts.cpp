#include "gui/framework/font/system_fonts.h"

#include "gfx/font/font_host.h"
#include "gfx/font/font_registry.h"

namespace gui {

namespace {

const char* const kSansAliases[] = {"sans-serif", "arial", "helvetica", "tahoma", "verdana", nullptr};
const char* const kSerifAliases[] = {"serif", "times",   "times new roman", "palatino",        "georgia", "baskerville",
                                     "goudy", "fantasy", "cursive",         "ITC Stone Serif", nullptr};
const char* const kMonoAliases[] = {"monospace", "courier", "courier new", "monaco", nullptr};

const SystemFontRecord kSystemFonts[] = {
    {"DroidSans.ttf", kSansAliases},  {"DroidSans-Bold.ttf", nullptr},    {"DroidSerif-Regular.ttf", kSerifAliases},
    {"DroidSerif-Bold.ttf", nullptr}, {"DroidSerif-Italic.ttf", nullptr}, {"DroidSansMono.ttf", kMonoAliases},
};

// Whether the table has been registered: set before the first record, so
// the registration runs once per boot however it ends.
bool gSystemFontsLoaded;

}  // namespace

const SystemFontRecord* SystemFontTable(int* count) {
  *count = static_cast<int>(sizeof kSystemFonts / sizeof kSystemFonts[0]);
  return kSystemFonts;
}

gfx::Typeface* CreateTypefaceFromStream(gfx::Stream* stream) {
  if (!stream || stream->Length() == 0) return nullptr;
  gfx::FontInfo info;
  if (!gfx::ReadFontInfo(stream, &info) || !info.familyName[0]) return nullptr;
  gfx::Typeface* t = gfx::Typeface::CreateFromStream(stream, info.style, info.fixedPitch);
  if (!t) return nullptr;
  if (!gfx::JoinFamily(t, nullptr)) {
    t->Release();
    return nullptr;
  }
  // A full chain keeps its 19 fonts; the typeface still draws by itself.
  gfx::AppendFallbackFont(t->Id());
  return t;
}

}  // namespace gui

void LoadSystemFonts() {
  using namespace gfx;
  if (gui::gSystemFontsLoaded) return;
  gui::gSystemFontsLoaded = true;
  if (DefaultTypeface()) return;
  FamilyRecord* family = nullptr;
  for (const gui::SystemFontRecord& record : gui::kSystemFonts) {
    // A record with aliases starts a family of its own.
    if (record.aliases) family = nullptr;
    auto* stream = new FileStream(record.fileName);
    FontInfo info;
    bool isFont = stream && stream->Length() > 0 && ReadFontInfo(stream, &info);
    SafeRelease(stream);
    // A file that cannot be opened or is not a font is skipped.
    if (!isFont) continue;
    Typeface* t = Typeface::CreateSystem(record.fileName, info.style, info.fixedPitch);
    if (!t) continue;
    FamilyRecord* joined = JoinFamily(t, family);
    if (!joined || !AddSystemTypeface(t)) {
      t->Release();
      continue;
    }
    // The system array holds the reference from here on.
    t->Release();
    if (record.aliases) {
      family = joined;
      if (record.aliases == gui::kSansAliases) SetDefaultFamily(joined);
      for (const char* const* a = record.aliases; *a; ++a) AddFamilyAlias(*a, joined);
    }
  }
  // The default: the best face of the default family; without it (a
  // damaged built-in font) the first system font loaded, else the first
  // stream font.
  Typeface* best = BestFace(DefaultFamily());
  if (!best) best = SystemTypeface(0);
  if (!best) best = Typeface::FindById(FallbackFontAt(0));
  if (best) SetDefaultTypeface(best);
}
