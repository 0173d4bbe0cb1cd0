/*
 * Tests the two calls by which drivers reach the engine's form browser. BrowserCallback lets a
 * driver, during its own callback, read or write a cached variable of its form set as OFFSET,
 * WIDTH and VALUE text; the fixture publishes forms, builds the setup tables, then the variable
 * cache, and fills one entry by hand. SendForm opens setup over a caller's list of handles; there
 * a recording function takes the place of the graphical session and notes the global state it was
 * given. Both paths depend on engine globals, so each fixture puts back what it changed.
 */
#include "engine/entry/form_browser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../forms/forms_fixture.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callback_context.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/dynamic_forms.h"
#include "engine/forms/ifr_parser.h"
#include "engine/forms/setup_tables.h"
#include "platform/emu/console/consoles.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/ui_override.h"

namespace {

using formstest::FormsTest;
using formsupport::Bytes;
using formsupport::FormsList;
using formsupport::Guid;

// Builds a form package with one 8-byte buffer variable named Cfg and a form holding one checkbox.
// The first End closes the form, the second the form set.
Bytes BufferForms(const EFI_GUID& guid) {
  ifr::Builder b;
  b.FormSet(guid, 1, 2).VarStore(1, guid, "Cfg", 8).Form(1, 3);
  b.CheckBox({4, 5, 0x100, 1, 0, 0}, EFI_IFR_CHECKBOX_DEFAULT).End().End();
  return b.Package();
}

const EFI_GUID kGuid1 = Guid(1);

// Publishes the same forms twice, so h1 and h2 agree in GUID, variable name and size, and only the
// handle tells their variables apart.
class BrowserCallbackTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    h1 = Publish(FormsList(BufferForms(Guid(1))));
    h2 = Publish(FormsList(BufferForms(Guid(1))));
    // The tables come first, as the cache has one entry for each variable found in them.
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::CreateVariableCache(&engine::gVariableCache), EFI_SUCCESS);
    for (UINT32 i = 0; i < engine::VariableCount(); ++i) {
      engine::VariableInfo* v = engine::VariableAt(i);
      // Only the variable of h1 is given data. The twin under h2 keeps an empty cache entry, which
      // the first test relies on.
      if (v->HiiHandle != h1 || v->Size != 8) continue;
      index = i;
      auto* data = static_cast<UINT8*>(fw::PoolAlloc(8));
      // The bytes run from 0x10 to 0x17, all different, so a value written to the wrong place or
      // in the wrong order shows up.
      for (int k = 0; k < 8; ++k) data[k] = UINT8(0x10 + k);
      engine::gVariableCache.entries[i] = engine::VariableCacheEntry{data, 8};
    }
    ASSERT_NE(index, ~0u);
  }
  void TearDown() override {
    // These globals stand for a driver call in progress. Left set, they would let the next test's
    // calls through.
    engine::gInsideDriverCall = 0;
    engine::gCallbackFormSetHandle = nullptr;
    engine::FreeVariableCache(&engine::gVariableCache);
    FormsTest::TearDown();
  }
  EFI_STATUS Call(const char16_t* text, BOOLEAN retrieve = FALSE) {
    std::u16string s = text;
    // The size is in bytes and includes the terminating null: 2 for each character, plus 2.
    UINTN size = (s.size() + 1) * 2;
    return engine::BrowserCallback(nullptr, &size, const_cast<CHAR16*>(s.c_str()), retrieve, &kGuid1, u"Cfg");
  }
  const UINT8* Bytes8() { return engine::gVariableCache.entries[index].Data; }
  EFI_HII_HANDLE h1 = nullptr, h2 = nullptr;
  UINT32 index = ~0u;
};

TEST_F(BrowserCallbackTest, OnlyInsideADriverCallAndOnlyTheCallersOwnVariables) {
  // The text is well formed and the variable exists, so the refusal comes from gInsideDriverCall
  // being 0.
  EXPECT_EQ(Call(u"OFFSET=0&WIDTH=1&VALUE=1"), EFI_UNSUPPORTED);
  engine::gInsideDriverCall = 1;
  engine::gCallbackFormSetHandle = h2;  // same GUID and name, another form set
  // A size of 0 makes a call that does find data answer EFI_BUFFER_TOO_SMALL, as the next test
  // shows, so EFI_NOT_FOUND here means that no entry was reached.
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
  // VALUE is written as one number with the highest byte first, so byte 7 (0x17) leads and byte 0
  // (0x10) ends it. The text has 39 characters, which makes the size (39 + 1) * 2 = 80 bytes.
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
  // BEEF at offset 4 is stored lowest byte first, as EF then BE. Lower case digits work too, and
  // the blocks need not come in rising order.
  const UINT8 after[8] = {0xAA, 0x11, 0x12, 0x13, 0xEF, 0xBE, 0x16, 0x17};
  EXPECT_EQ(std::memcmp(Bytes8(), after, 8), 0);
  // A block outside the variable, a value wider than its block, or a
  // malformed block: refused, and nothing of the text is written.
  for (const char16_t* bad : {u"OFFSET=0&WIDTH=1&VALUE=1&OFFSET=7&WIDTH=2&VALUE=1", u"OFFSET=0&WIDTH=1&VALUE=123",
                              u"OFFSET=0&WIDTH=1", u"WIDTH=1&VALUE=1", u"OFFSET=0&WIDTH=0&VALUE=0", u""}) {
    // The first text opens with a good block that would set byte 0 to 1, then has one covering
    // bytes 7 and 8 of an 8-byte variable. Byte 0 staying 0xAA shows that the whole text is
    // checked before anything is written.
    EXPECT_EQ(Call(bad), EFI_INVALID_PARAMETER) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_EQ(std::memcmp(Bytes8(), after, 8), 0);
  }
}

// SendForm over a recording session (the graphical front end is not part
// of these tests): what the session saw, and what the caller gets back.
struct SendFormRun {
  int sessions = 0;
  // A copy and not the pointer, because SendForm clears its globals before the test can look at
  // them.
  std::vector<EFI_HII_HANDLE> handles;
  const EFI_GUID* formSet = nullptr;
  EFI_STATUS nested = EFI_SUCCESS;
  // This and nest are set by the test to steer the session; the other members are filled in by the
  // recording functions.
  bool askReset = false;
  bool nest = false;
  std::vector<std::string> boxes;
};
// The recording functions are called through plain function pointers, so they can reach their
// record only as a global.
SendFormRun gRun;

EFI_STATUS RecordSession(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  ++gRun.sessions;
  gRun.handles.assign(engine::gSendFormHandles, engine::gSendFormHandles + engine::gSendFormHandleCount);
  gRun.formSet = engine::gSendFormFormSetGuid;
  // Acts as a session in which something asked for a reset; SendForm has to pass that on to its
  // caller.
  if (gRun.askReset) engine::gResetRequested = 1;
  if (gRun.nest) {
    // Calls SendForm again while the outer call is still running, with a handle that is known to
    // carry forms, so the nesting is the only reason left for a refusal.
    EFI_HII_HANDLE h = gRun.handles[0];
    UINTN action = 77;
    gRun.nested = engine::SendForm(nullptr, &h, 1, nullptr, 0, nullptr, &action);
  }
  return EFI_SUCCESS;
}

// Keeps each box as "title | message | type". Characters are narrowed one by one, which is enough
// for plain ASCII texts.
EFI_STATUS EFIAPI RecordBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8*) {
  std::string t;
  for (const CHAR16* c = title; *c; ++c) t += char(*c);
  t += " | ";
  for (const CHAR16* c = message; *c; ++c) t += char(*c);
  gRun.boxes.push_back(t + " | " + std::to_string(type));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcceptItem(UINTN, UINTN, VOID*, VOID*) { return EFI_SUCCESS; }

// Sets up what SendForm needs around it: consoles, a session function, the pointer and override
// protocols, and three package lists of which only the middle one has forms.
class SendFormTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    gRun = {};
    emu::InstallConsoles(*m, {});
    engine::BootFlowServices services{};
    services.RunGuiSession = RecordSession;
    engine::AttachBootFlowServices(services);
    // Static, as the handle database goes on holding the addresses after SetUp returns.
    static GuiPointerProtocol pointer{};
    static UiOverrideProtocol override{};
    override.MessageBox = RecordBox;
    override.SetDataItem = AcceptItem;
    EFI_HANDLE h = nullptr;
    ASSERT_EQ(
        m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kGuiPointerProtocolGuid), EFI_NATIVE_INTERFACE, &pointer),
        EFI_SUCCESS);
    // Back to null so that the second protocol gets a handle of its own.
    h = nullptr;
    ASSERT_EQ(
        m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kUiOverrideProtocolGuid), EFI_NATIVE_INTERFACE, &override),
        EFI_SUCCESS);
    // Two lists without forms around one with them.
    emu::hii::StringPackageModel strings;
    strings.language = "en-US";
    strings.strings.push_back(emu::hii::StringEntry{true, u"S1", -1});
    for (EFI_HII_HANDLE* slot : {&plain1, &forms, &plain2}) {
      // Counts on over all tests of the run, so each list without forms gets a GUID not used
      // before.
      static uint32_t lists = 0;
      const EFI_GUID kList = {0xD00D0000 + ++lists, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
      *slot = Publish(slot == &forms ? FormsList(BufferForms(Guid(5)))
                                     : emu::hii::MakePackageList(kList, {emu::hii::EncodeStringPackage(strings)}));
    }
  }
  void TearDown() override {
    engine::FreeVariableCache(&engine::gVariableCache);
    FormsTest::TearDown();
  }
  EFI_STATUS Send(UINTN* action, EFI_GUID* formSet = nullptr) {
    // The handle with forms is in the middle, so taking just the first or the last one would not
    // pass.
    EFI_HII_HANDLE handles[3] = {plain1, forms, plain2};
    return engine::SendForm(nullptr, handles, 3, formSet, 0, nullptr, action);
  }
  EFI_HII_HANDLE plain1 = nullptr, forms = nullptr, plain2 = nullptr;
};

TEST_F(SendFormTest, RunsSetupOverTheHandlesWithFormsAndAnswersAResetOnce) {
  EFI_GUID formSet = Guid(5);
  UINTN action = 77;
  // The session raises gResetRequested. SendForm must turn it into the action value and clear it,
  // so that it is answered once.
  gRun.askReset = true;
  ASSERT_EQ(Send(&action, &formSet), EFI_SUCCESS);
  EXPECT_EQ(gRun.sessions, 1);
  EXPECT_EQ(gRun.handles, std::vector<EFI_HII_HANDLE>{forms}) << "only the handle whose list has forms";
  // Compares addresses: the session sees the caller's own GUID pointer, not a copy.
  EXPECT_EQ(gRun.formSet, &formSet);
  EXPECT_EQ(action, EFI_BROWSER_ACTION_REQUEST_RESET);
  EXPECT_EQ(engine::gResetRequested, 0);
  EXPECT_EQ(engine::gSendFormHandles, nullptr) << "cleared when SendForm returns";
  EXPECT_EQ(engine::gSendFormHandleCount, 0u);
  EXPECT_EQ(engine::gSendFormFormSetGuid, nullptr);
  EXPECT_EQ(engine::gSetupRunning, 0);

  // A second run without a reset leaves the caller's action alone; a
  // notification queued meanwhile is dropped.
  gRun.askReset = false;
  // 77 is a marker. If it is still there afterwards, SendForm did not write the action at all.
  action = 77;
  // A package list published between the runs queues a notification, which must no longer be
  // pending when the second run returns.
  Publish(FormsList(BufferForms(Guid(6))));
  ASSERT_EQ(Send(&action), EFI_SUCCESS);
  EXPECT_EQ(gRun.sessions, 2);
  EXPECT_EQ(action, 77u);
  EXPECT_FALSE(engine::gPackageNotifyPending);
}

// Without the graphical front end nothing can be shown: the caller's form
// set is still parsed and reported, and the tables are released again.
TEST_F(SendFormTest, WithoutTheFrontEndTheCallersFormSetIsParsedAndReported) {
  engine::BootFlowServices services{};
  // Empty services replace those of SetUp, so there is no session function to call.
  engine::AttachBootFlowServices(services);
  UINTN action = 77;
  EXPECT_EQ(Send(&action), EFI_NOT_FOUND) << "setup cannot be shown";
  EXPECT_EQ(action, 77u);
  EXPECT_EQ(Debug("fwsetup: SendForm: 1 of 3 handles carry forms").size(), 1u);
  EXPECT_EQ(Debug("class 0 subclass 0: parsed, ").size(), 1u) << "the caller's form set alone";
  EXPECT_EQ(Debug(" dynamic form sets").size(), 1u);
  EXPECT_FALSE(engine::SetupTablesMerged()) << "the tables are released";
  EXPECT_EQ(engine::gSendFormHandles, nullptr);
}

TEST_F(SendFormTest, RefusedWhileSetupRunsFromACallerAboveApplicationPriorityOrWithoutForms) {
  // From inside the run (a driver's callback calling it again).
  gRun.nest = true;
  UINTN action = 0;
  // The outer call succeeds although the one made inside it is refused, and the session count of 1
  // shows that the inner call never got as far as a session.
  ASSERT_EQ(Send(&action), EFI_SUCCESS);
  EXPECT_EQ(gRun.nested, EFI_UNSUPPORTED);
  EXPECT_EQ(gRun.boxes, std::vector<std::string>{
                            "SendForm Unsupported | SendForm Not suppored Nestedly or from Valid Setup Context! | 1"});
  EXPECT_EQ(gRun.sessions, 1);
  gRun.nest = false;

  // From an event's notification: its priority is never lowered.
  EFI_TPL before = m.bs()->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Send(&action), EFI_UNSUPPORTED);
  // RaiseTPL returns the level in force before it, so raising to the highest level and restoring
  // at once is a way to read the current one.
  EFI_TPL now = m.bs()->RaiseTPL(TPL_HIGH_LEVEL);
  m.bs()->RestoreTPL(now);
  EXPECT_EQ(now, EFI_TPL(TPL_CALLBACK)) << "the caller's priority is what it returns with";
  m.bs()->RestoreTPL(before);

  EFI_HII_HANDLE none[2] = {plain1, plain2};
  // Handles without forms are a valid request with nothing to show, hence EFI_NOT_FOUND. A null
  // array or a count of 0, as below, is a wrong argument instead.
  EXPECT_EQ(engine::SendForm(nullptr, none, 2, nullptr, 0, nullptr, &action), EFI_NOT_FOUND);
  EXPECT_EQ(engine::SendForm(nullptr, nullptr, 1, nullptr, 0, nullptr, &action), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::SendForm(nullptr, none, 0, nullptr, 0, nullptr, &action), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRun.sessions, 1) << "nothing shown";
}

}  // namespace
