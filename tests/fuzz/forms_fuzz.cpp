// libFuzzer target for the forms engine: an input is one FORMS package
// (header and IFR) as a driver, or an add-in card's option ROM, publishes
// it. Each run publishes the input in a package list of its own on a
// handle of its own, beside the board's own FORMS package on another,
// with the board's setup data loaded (its built-in pages bound to the
// board's package), then builds the setup tables, reads every page and
// control the build made, and frees them.
//
// The promises checked: the build ends in success or in running out of
// pool; the board's form set is bound or parsed whatever the other
// package holds; every page's controls lie in the control block; nothing
// the build allocated is left once the tables and the variable caches
// are freed.
//
// FORMS_FUZZ_BOARD_DATA and FORMS_FUZZ_BOARD_FORMS name the board's
// compiled setup data and package list (build/emu/generated); the
// environment variables of those names override them. To find the
// allocation a leak finding left, run the input again with
// FORMS_FUZZ_NO_LEAK_CHECK=1 and -detect_leaks=1: LeakSanitizer names it.
#include <cstdio>
#include <cstdlib>

#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/setup_tables.h"
#include "forms_fuzz_support.h"

namespace {

// Reads every page and control record the build made.
void WalkTables() {
  const UINT8* list = engine::EngineTables().pageList;
  FUZZ_CHECK(list);
  UINT32 count;
  std::memcpy(&count, list, 4);
  unsigned sum = 0;
  for (UINT32 i = 0; i < count; ++i) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(i, &page)) || !page) continue;
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      engine::ControlInfo* c = engine::ControlAt(offsets[k]);
      FUZZ_CHECK(c);
      sum += c->Kind + c->Flags + c->QuestionId;
      if (c->Question) sum += c->Question[0];
    }
  }
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = (Initialize(), true);
  (void)initialized;
  gInput.assign(data, data + size);
  size_t liveBefore = gLive;

  FUZZ_CHECK(engine::LoadSetupData(&gImage) == EFI_SUCCESS);
  FUZZ_CHECK(engine::ParseSetupDataHeader() != nullptr);
  EFI_STATUS status = engine::BuildSetupTables();
  FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES);
  if (status == EFI_SUCCESS) {
    // The board's form set stands whatever the other package holds.
    const engine::SetupTableState& s = engine::TableState();
    bool boardTaken = false;
    for (UINT32 i = 0; i + 1 < s.itemCount; ++i)
      if (s.items[i].Handle == kLists[1]) boardTaken = s.items[i].Status == EFI_SUCCESS;
    FUZZ_CHECK(boardTaken);
    WalkTables();
    // FORMS_FUZZ_REPORT=1: what became of the input, for a look at a corpus.
    static const bool report = std::getenv("FORMS_FUZZ_REPORT") != nullptr;
    const engine::FormSetItem* input = nullptr;
    for (UINT32 i = 0; i + 1 < s.itemCount; ++i)
      if (s.items[i].Handle == kLists[0]) input = &s.items[i];
    if (report && input)
      std::fprintf(stderr, "forms_fuzz: input parsed: status %#llx\n", static_cast<unsigned long long>(input->Status));
    if (report && !input) std::fprintf(stderr, "forms_fuzz: input refused before parsing\n");
  }
  FUZZ_CHECK(engine::FreeSetupTables() == EFI_SUCCESS);
  FUZZ_CHECK(gNotifies == 0);
  for (engine::VariableCacheTable* t :
       {&engine::gVariableCache, &engine::gMfgDefaultsCache, &engine::gStdDefaultsCache})
    engine::FreeVariableCache(t);
  engine::FreeVariableSnapshot();
  engine::UnloadSetupData();
  static const bool leakCheck = std::getenv("FORMS_FUZZ_NO_LEAK_CHECK") == nullptr;
  if (leakCheck) FUZZ_CHECK(gLive == liveBefore);  // every block the run took came back
  return 0;
}
