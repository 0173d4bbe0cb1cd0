// libFuzzer target for the IFR expression evaluators: an input is the
// bytes of one expression as another driver's form set holds it. The
// board's forms are parsed once (their questions, variables and working
// cache are what the expressions read and write); each run puts the
// input behind a condition or question-expression opener in a buffer of
// exactly its size and evaluates it for one of the board's controls.
//
// The first input byte picks the evaluator and opener (low 3 bits:
// SUPPRESS_IF, GRAY_OUT_IF, DISABLE_IF, NO_SUBMIT_IF, INCONSISTENT_IF,
// VALUE, READ, WRITE) and the control (the rest); the other bytes follow
// the opener.
//
// The promises checked: no byte outside the expression's buffer or a
// variable is read or written (AddressSanitizer); the evaluation ends
// with one of the statuses the evaluator documents; a question
// expression always gives success; nothing the evaluation allocated
// (texts, a result's copy) is left once the result is released.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/expressions.h"
#include "engine/forms/setup_tables.h"
#include "forms_fuzz_support.h"

namespace {

std::vector<const engine::ControlInfo*> gControls;

void Prepare() {
  Initialize();
  // List 0: a FORMS package with no opcodes.
  gInput = {4, 0, 0, EFI_HII_PACKAGE_FORMS};
  FUZZ_CHECK(engine::LoadSetupData(&gImage) == EFI_SUCCESS);
  FUZZ_CHECK(engine::ParseSetupDataHeader() != nullptr);
  FUZZ_CHECK(engine::BuildSetupTables() == EFI_SUCCESS);
  FUZZ_CHECK(engine::LoadVariableCache(&engine::gVariableCache, nullptr) == EFI_SUCCESS);
  const UINT8* list = engine::EngineTables().pageList;
  UINT32 count;
  std::memcpy(&count, list, 4);
  for (UINT32 i = 0; i < count; ++i) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(i, &page)) || !page->HiiHandle) continue;
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k)
      if (const engine::ControlInfo* c = engine::ControlAt(offsets[k])) gControls.push_back(c);
  }
  FUZZ_CHECK(!gControls.empty());
  // Every form variable's working copy at its full size, so that a SET
  // writes into it and never grows it (what the runs allocate is counted).
  for (UINT32 i = 0; i < engine::VariableCount(); ++i) {
    const engine::VariableInfo* info = engine::VariableAt(i);
    const engine::VariableCacheEntry& e = engine::gVariableCache.entries[i];
    if (!info->HiiHandle || !info->Size || e.Size >= info->Size) continue;
    std::vector<UINT8> bytes(info->Size, 0);
    if (e.Data) std::memcpy(bytes.data(), e.Data, e.Size);
    engine::StoreVariableValue(i, 0, bytes.size(), bytes.data());
  }
  // The value stack grows once to its limit and stays: fill it now, so
  // that the runs' allocations can be counted.
  engine::ExpressionValue v{};
  v.Type = engine::kExprUint8;
  while (engine::PushValue(v) == EFI_SUCCESS) {
  }
  while (engine::PopValue(&v) == EFI_SUCCESS) {
  }
}

bool Documented(EFI_STATUS s) {
  switch (s) {
    case EFI_SUCCESS:
    case EFI_ACCESS_DENIED:
    case EFI_INVALID_PARAMETER:
    case EFI_UNSUPPORTED:
    case EFI_NOT_FOUND:
    case EFI_OUT_OF_RESOURCES:
    case EFI_ABORTED:
    case EFI_NOT_STARTED:       // a check's string question still empty
    case EFI_COMPROMISED_DATA:  // a question whose range lies outside its variable
      return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool prepared = (Prepare(), true);
  (void)prepared;
  if (size < 1) return 0;
  static const UINT8 kOpeners[8] = {
      EFI_IFR_SUPPRESS_IF_OP,     EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_DISABLE_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP,
      EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_VALUE_OP,       EFI_IFR_READ_OP,       EFI_IFR_WRITE_OP};
  UINT8 opener = kOpeners[data[0] & 7];
  engine::ControlInfo probe = *gControls[(data[0] >> 3) % gControls.size()];
  // The opener (with its scope bit) and the input's expression, in a
  // block of exactly their size.
  size_t length = 2 + (size - 1);
  auto* bytes = static_cast<UINT8*>(std::malloc(length));
  bytes[0] = opener;
  bytes[1] = 0x82;
  std::memcpy(bytes + 2, data + 1, size - 1);
  probe.Condition = bytes;

  size_t liveBefore = gLive;
  engine::ExpressionValue v{};
  EFI_STATUS status;
  if (opener == EFI_IFR_READ_OP || opener == EFI_IFR_WRITE_OP) {
    status = engine::EvaluateQuestionExpression(bytes, &probe, &v, bytes + length);
    FUZZ_CHECK(status == EFI_SUCCESS);
  } else {
    UINTN consumed = 0;
    status = engine::EvaluateExpression(&probe, &v, &consumed, bytes + length);
    FUZZ_CHECK(Documented(status));
    FUZZ_CHECK(consumed <= length);
  }
  FUZZ_CHECK(v.Type <= engine::kExprUndefined);
  if (v.Type == engine::kExprString && v.Text) {
    // A string result's text is whole and terminated.
    size_t n = 0;
    while (v.Text[n]) ++n;
    FUZZ_CHECK(n <= engine::kMaxExpressionCharacters);
  }
  engine::ReleaseExpressionValue(&v);
  FUZZ_CHECK(gLive == liveBefore);  // every text and copy came back
  std::free(bytes);
  return 0;
}
