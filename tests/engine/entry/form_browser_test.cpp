#include "engine/entry/form_browser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../forms/forms_fixture.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callback_context.h"
#include "engine/forms/config_routing.h"

namespace {

using formstest::FormsTest;
using formsupport::Bytes;
using formsupport::FormsList;
using formsupport::Guid;

Bytes BufferForms(const EFI_GUID& guid) {
  ifr::Builder b;
  b.FormSet(guid, 1, 2).VarStore(1, guid, "Cfg", 8).Form(1, 3);
  b.CheckBox({4, 5, 0x100, 1, 0, 0}, EFI_IFR_CHECKBOX_DEFAULT).End().End();
  return b.Package();
}

const EFI_GUID kGuid1 = Guid(1);

class BrowserCallbackTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    h1 = Publish(FormsList(BufferForms(Guid(1))));
    h2 = Publish(FormsList(BufferForms(Guid(1))));
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::CreateVariableCache(&engine::gVariableCache), EFI_SUCCESS);
    for (UINT32 i = 0; i < engine::VariableCount(); ++i) {
      engine::VariableInfo* v = engine::VariableAt(i);
      if (v->HiiHandle != h1 || v->Size != 8) continue;
      index = i;
      auto* data = static_cast<UINT8*>(fw::PoolAlloc(8));
      for (int k = 0; k < 8; ++k) data[k] = UINT8(0x10 + k);
      engine::gVariableCache.entries[i] = engine::VariableCacheEntry{data, 8};
    }
    ASSERT_NE(index, ~0u);
  }
  void TearDown() override {
    engine::gInsideDriverCall = 0;
    engine::gCallbackFormSetHandle = nullptr;
    engine::FreeVariableCache(&engine::gVariableCache);
    FormsTest::TearDown();
  }
  EFI_STATUS Call(const char16_t* text, BOOLEAN retrieve = FALSE) {
    std::u16string s = text;
    UINTN size = (s.size() + 1) * 2;
    return engine::BrowserCallback(nullptr, &size, const_cast<CHAR16*>(s.c_str()), retrieve, &kGuid1, u"Cfg");
  }
  const UINT8* Bytes8() { return engine::gVariableCache.entries[index].Data; }
  EFI_HII_HANDLE h1 = nullptr, h2 = nullptr;
  UINT32 index = ~0u;
};

TEST_F(BrowserCallbackTest, OnlyInsideADriverCallAndOnlyTheCallersOwnVariables) {
  EXPECT_EQ(Call(u"OFFSET=0&WIDTH=1&VALUE=1"), EFI_UNSUPPORTED);
  engine::gInsideDriverCall = 1;
  engine::gCallbackFormSetHandle = h2;  // same GUID and name, another form set
  UINTN size = 0;
  EXPECT_EQ(engine::BrowserCallback(nullptr, &size, nullptr, TRUE, &kGuid1, u"Cfg"), EFI_NOT_FOUND)
      << "another form set's entry is never reached (its cache entry is empty here)";
  engine::gCallbackFormSetHandle = h1;
  EXPECT_EQ(engine::BrowserCallback(nullptr, &size, nullptr, TRUE, &kGuid1, u"Nope"), EFI_NOT_FOUND);
  EXPECT_EQ(engine::BrowserCallback(nullptr, nullptr, nullptr, TRUE, &kGuid1, u"Cfg"), EFI_INVALID_PARAMETER);
}

TEST_F(BrowserCallbackTest, RetrieveGivesTheWholeVariableAndStoreWritesExactlyTheBlocks) {
  engine::gInsideDriverCall = 1;
  engine::gCallbackFormSetHandle = h1;
  UINTN size = 0;
  ASSERT_EQ(engine::BrowserCallback(nullptr, &size, nullptr, TRUE, &kGuid1, u"Cfg"), EFI_BUFFER_TOO_SMALL);
  std::u16string expect = u"OFFSET=0&WIDTH=8&VALUE=1716151413121110";
  EXPECT_EQ(size, (expect.size() + 1) * 2);
  std::u16string got(size / 2, u'\0');
  ASSERT_EQ(engine::BrowserCallback(nullptr, &size, got.data(), TRUE, &kGuid1, u"Cfg"), EFI_SUCCESS);
  EXPECT_EQ(got.substr(0, expect.size()), expect);
  // The retrieved text stored again changes nothing.
  EXPECT_EQ(Call(expect.c_str()), EFI_SUCCESS);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Bytes8()[k], 0x10 + k);

  // The offset is honoured; bytes outside the block stay.
  EXPECT_EQ(Call(u"OFFSET=4&WIDTH=2&VALUE=BEEF&OFFSET=0&WIDTH=1&VALUE=aa"), EFI_SUCCESS);
  const UINT8 after[8] = {0xAA, 0x11, 0x12, 0x13, 0xEF, 0xBE, 0x16, 0x17};
  EXPECT_EQ(std::memcmp(Bytes8(), after, 8), 0);
  // A block outside the variable, a value wider than its block, or a
  // malformed block: refused, and nothing of the text is written.
  for (const char16_t* bad : {u"OFFSET=0&WIDTH=1&VALUE=1&OFFSET=7&WIDTH=2&VALUE=1", u"OFFSET=0&WIDTH=1&VALUE=123",
                              u"OFFSET=0&WIDTH=1", u"WIDTH=1&VALUE=1", u"OFFSET=0&WIDTH=0&VALUE=0", u""}) {
    EXPECT_EQ(Call(bad), EFI_INVALID_PARAMETER) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_EQ(std::memcmp(Bytes8(), after, 8), 0);
  }
}

}  // namespace
