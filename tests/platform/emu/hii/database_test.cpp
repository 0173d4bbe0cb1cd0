// The HII Database: package lists in and out, malformed input refused,
// package notifications in order and with re-entry.
#include <cstring>
#include <functional>

#include "base/guid.h"
#include "hii_fixture.h"
#include "host/ifr/ifr_builder.h"

namespace fwtest {
namespace {

using emu::hii::MakePackage;
using emu::hii::MakePackageList;

// Tests the database protocol by building package lists byte by byte, handing them to it and
// comparing statuses, handles and exported bytes. The small builders make single packages,
// MakePackageList frames them, and the fixture's Add and Export carry lists in and out. Most error
// cases start from a valid package and change a few bytes, then repair the lengths around them
// where needed, so that one rule is tested at a time. The notification tests share global state:
// listeners append to gSeen and may call gReact, which re-enters the database, so both are reset
// around each such test.
std::vector<uint8_t> SimpleForms() {
  ifr::Builder b;
  b.FormSet(TestGuid(9), 1, 2).Form(1, 1).Text(1).End().End();
  return b.Package();
}

// The body opens with the 16 GUID bytes that the type-and-GUID filters compare, and data follows
// directly. With no data the package is just its header and the GUID.
std::vector<uint8_t> GuidPackage(const EFI_GUID& g, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> body(16);
  std::memcpy(body.data(), &g, 16);
  body.insert(body.end(), data.begin(), data.end());
  return MakePackage(EFI_HII_PACKAGE_TYPE_GUID, body);
}

TEST_F(HiiTest, PackageListsRoundTripThroughExportWithTheDriversDevicePath) {
  // A driver handle with a device path: the database adds it as a package.
  std::vector<uint8_t> path = {HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 4, 0, 0x7F, 0xFF, 4, 0};
  path[2] = 4;
  EFI_HANDLE driver = nullptr;
  // The protocol interface is the vector's own buffer, so path must not grow or move while the
  // database may read it through the driver handle.
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                             path.data()),
            EFI_SUCCESS);
  auto forms = SimpleForms();
  auto strings = Strings("en-US", {u"Title", u"Help"});
  auto list = MakePackageList(TestGuid(1), {forms, strings});
  EFI_HII_HANDLE h = Add(list, driver);
  ASSERT_NE(h, nullptr);

  EFI_HANDLE owner = nullptr;
  EXPECT_EQ(db->GetPackageListHandle(db, h, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, driver);

  // The device path package comes after the driver's own packages, whose order is kept. The
  // comparison is byte for byte, so the list length and END package must match too.
  auto expected = MakePackageList(TestGuid(1), {forms, strings, MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, path)});
  EXPECT_EQ(Export(h), expected);

  // Export of everything: the system font's list and ours, each whole.
  auto all = Export(nullptr);
  ASSERT_GT(all.size(), expected.size());
  // Our list was added last and is expected at the tail, so the comparison needs no knowledge of
  // how long the font's list is.
  EXPECT_EQ(std::vector<uint8_t>(all.end() - long(expected.size()), all.end()), expected);

  // A buffer one byte short is refused with the size needed.
  UINTN size = expected.size() - 1;
  std::vector<uint8_t> small(size);
  EXPECT_EQ(db->ExportPackageLists(db, h, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(small.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, expected.size());

  EXPECT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  // A removed handle is stale, and the calls report that differently: remove and export say
  // EFI_NOT_FOUND, while GetPackageListHandle says EFI_INVALID_PARAMETER.
  EXPECT_EQ(db->RemovePackageList(db, h), EFI_NOT_FOUND);
  size = 0;
  // With size 0 and no buffer a live handle would give EFI_BUFFER_TOO_SMALL, so this also shows
  // that the handle is looked up before the size is judged.
  EXPECT_EQ(db->ExportPackageLists(db, h, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(db->GetPackageListHandle(db, h, &owner), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, ListPackageListsFiltersByTypeAndGuid) {
  auto a = Add(MakePackageList(TestGuid(1), {SimpleForms()}));
  auto b = Add(MakePackageList(TestGuid(2), {Strings("en-US", {u"x"}), GuidPackage(TestGuid(7))}));
  // Sizes go in and come out in bytes, hence the division. On failure the result is empty, because
  // handles is uninitialised and size then need not describe it; the status goes back through st.
  auto list = [&](uint8_t type, const EFI_GUID* g, EFI_STATUS* st) {
    EFI_HII_HANDLE handles[8];
    UINTN size = sizeof handles;
    *st = db->ListPackageLists(db, type, g, &size, handles);
    return std::vector<EFI_HII_HANDLE>(handles, handles + (*st == EFI_SUCCESS ? size / sizeof handles[0] : 0));
  };
  EFI_STATUS st;
  EXPECT_EQ(list(EFI_HII_PACKAGE_FORMS, nullptr, &st), std::vector<EFI_HII_HANDLE>{a});
  EXPECT_EQ(list(EFI_HII_PACKAGE_STRINGS, nullptr, &st), std::vector<EFI_HII_HANDLE>{b});
  EFI_GUID g7 = TestGuid(7), g8 = TestGuid(8);
  // List b has its GUID package behind a strings package, so the filter has to look past the first
  // package.
  EXPECT_EQ(list(EFI_HII_PACKAGE_TYPE_GUID, &g7, &st), std::vector<EFI_HII_HANDLE>{b});
  list(EFI_HII_PACKAGE_TYPE_GUID, &g8, &st);
  EXPECT_EQ(st, EFI_NOT_FOUND);
  // A GUID filter is required for the GUID type and forbidden for the others; breaking either half
  // is an invalid argument, not an empty result.
  list(EFI_HII_PACKAGE_TYPE_GUID, nullptr, &st);
  EXPECT_EQ(st, EFI_INVALID_PARAMETER);
  list(EFI_HII_PACKAGE_FORMS, &g7, &st);
  EXPECT_EQ(st, EFI_INVALID_PARAMETER);
  list(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, nullptr, &st);
  EXPECT_EQ(st, EFI_NOT_FOUND);
  UINTN size = 0;
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The three are a, b and the font's list, so the size query counts lists and not packages: b
  // holds two packages but counts once.
  EXPECT_EQ(size, 3 * sizeof(EFI_HII_HANDLE));  // with the system font
}

TEST_F(HiiTest, MalformedPackageListsAreRefusedAndNothingIsKept) {
  auto good = Strings("en-US", {u"A"});
  auto truncatedIfr = [] {
    auto p = SimpleForms();
    // Bytes 0 to 3 are the package header, so byte 4 is the first opcode and byte 5 its length:
    // seven bits of length with the scope flag 0x80 on top.
    p[4 + 1] = 0x80 | 0x7F;  // FORM_SET claims 127 bytes
    return p;
  }();
  // 0x86 is length 6 plus the scope flag. The opcode fits its six bytes exactly, so the lack of a
  // closing END is all there is to refuse.
  auto unbalanced = MakePackage(EFI_HII_PACKAGE_FORMS, {EFI_IFR_FORM_OP, 0x86, 1, 0, 1, 0});
  // A walk that steps by the opcode length would never advance here.
  auto zeroLengthOp = MakePackage(EFI_HII_PACKAGE_FORMS, {EFI_IFR_TEXT_OP, 0x00});
  auto badBlock = [&] {
    auto p = good;
    p[p.size() - 1] = 0x99;  // an unknown block type instead of END
    return p;
  }();
  auto noEnd = [&] {
    auto p = good;
    p.pop_back();
    // A package header is a 24-bit length with the type in the top byte. It is rewritten for the
    // shorter package so that the absent END block is what gets refused, not a length mismatch.
    uint32_t len = uint32_t(p.size()) | (EFI_HII_PACKAGE_STRINGS << 24);
    std::memcpy(p.data(), &len, 4);
    return p;
  }();
  auto langUnterminated = [&] {
    auto p = good;
    // The fixed part of a strings package is 46 bytes, so the five letters of "en-US" sit at 46 to
    // 50 and their NUL at 51.
    p[46 + 5] = 'x';  // overwrite the language's NUL: "en-USx" runs into the blocks
    // The header size of 52 ends right after the 'x', so a search for the NUL must stop at the
    // header's end and fail.
    uint32_t hdr = 46 + 6;
    std::memcpy(p.data() + 4, &hdr, 4);
    return p;
  }();
  auto pathNoEnd = MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, {1, 3, 4, 0});
  auto unknownType = MakePackage(0x03, {1, 2, 3});
  // The counts say five narrow glyphs and no wide ones, with no glyph data behind them.
  auto badSimpleFont = MakePackage(EFI_HII_PACKAGE_SIMPLE_FONTS, {5, 0, 0, 0});
  auto badImages = MakePackage(EFI_HII_PACKAGE_IMAGES, {0xFF, 0, 0, 0, 0, 0, 0, 0});  // blocks past the end
  // A font package whose one glyph block claims a 16 x 16 bitmap it does not have.
  std::vector<uint8_t> fontBody = {28, 0, 0, 0, 28, 0, 0, 0, 8, 0, 16, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  // The block's cell is 16 wide and 16 high, which needs 2 * 16 = 32 bitmap bytes. One byte, 0xFF,
  // and the END block are all that follow.
  fontBody.insert(fontBody.end(), {EFI_HII_GIBT_GLYPH, 16, 0, 16, 0, 0, 0, 0, 0, 16, 0, 0xFF, EFI_HII_GIBT_END});
  auto badFont = MakePackage(EFI_HII_PACKAGE_FONTS, fontBody);
  // The same package with a whole 8 x 1 glyph is fine.
  std::vector<uint8_t> okFontBody(fontBody.begin(), fontBody.begin() + 24);
  // A row of 8 pixels takes one byte, so the single 0xFF is the whole bitmap and END is found
  // right after it. This guards against a check that refuses every font package.
  okFontBody.insert(okFontBody.end(), {EFI_HII_GIBT_GLYPH, 8, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0xFF, EFI_HII_GIBT_END});
  // This list stays in the database. It has a GUID of its own, so it cannot clash with the cases
  // below, and it is added before their starting count is taken.
  EXPECT_NE(Add(MakePackageList(TestGuid(40), {MakePackage(EFI_HII_PACKAGE_FONTS, okFontBody)})), nullptr);
  auto dupOfLater = MakePackage(EFI_HII_PACKAGE_STRINGS, [] {
    // Header (42 bytes after the package header), "en-US", then a block
    // duplicating string 5 before there is one.
    std::vector<uint8_t> b(42 + 6 + 4, 0);
    // Offsets in the header count from the package start, 4 bytes before b. 46 + 6 = 52 is
    // therefore both the header size and the offset of the blocks, which lie at b + 48.
    uint32_t hdr = 46 + 6;
    std::memcpy(b.data(), &hdr, 4);
    std::memcpy(b.data() + 4, &hdr, 4);
    std::memcpy(b.data() + 42, "en-US", 6);
    const uint8_t blocks[] = {EFI_HII_SIBT_DUPLICATE, 5, 0, EFI_HII_SIBT_END};
    std::memcpy(b.data() + 48, blocks, 4);
    return b;
  }());

  // what is printed when a case fails, since the lists all pass through the same loop.
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
  };
  std::vector<Case> cases = {
      {"IFR opcode overruns", MakePackageList(TestGuid(1), {truncatedIfr})},
      {"IFR scope left open", MakePackageList(TestGuid(1), {unbalanced})},
      {"IFR opcode of length 0", MakePackageList(TestGuid(1), {zeroLengthOp})},
      {"unknown string block", MakePackageList(TestGuid(1), {badBlock})},
      {"string blocks without END", MakePackageList(TestGuid(1), {noEnd})},
      {"language not terminated", MakePackageList(TestGuid(1), {langUnterminated})},
      {"duplicate of a later string", MakePackageList(TestGuid(1), {dupOfLater})},
      {"device path without end", MakePackageList(TestGuid(1), {pathNoEnd})},
      {"reserved package type", MakePackageList(TestGuid(1), {unknownType})},
      {"simple font glyphs overrun", MakePackageList(TestGuid(1), {badSimpleFont})},
      {"image blocks past the package", MakePackageList(TestGuid(1), {badImages})},
      {"glyph bitmap past the package", MakePackageList(TestGuid(1), {badFont})},
  };
  // Package-list framing.
  auto list = MakePackageList(TestGuid(1), {good});
  auto shortLength = list;
  // A list header is a 16-byte GUID and a 4-byte length, 20 bytes in all, so a length of 10 cannot
  // even cover the header.
  uint32_t len = 10;
  std::memcpy(shortLength.data() + 16, &len, 4);
  cases.push_back({"list length below its header", shortLength});
  auto withoutEnd = list;
  // The END package is a bare 4-byte header. The list length is lowered to match, so the framing
  // is consistent except for the END that is gone.
  withoutEnd.resize(withoutEnd.size() - 4);
  len = uint32_t(withoutEnd.size());
  std::memcpy(withoutEnd.data() + 16, &len, 4);
  cases.push_back({"list without END package", withoutEnd});
  auto packageOverrun = list;
  // The first package header sits at offset 20, right behind the list header. Its type stays valid
  // while its length becomes 0xFFFFF, or 1048575 bytes.
  uint32_t word = 0xFFFFF | (EFI_HII_PACKAGE_STRINGS << 24);
  std::memcpy(packageOverrun.data() + 20, &word, 4);
  cases.push_back({"package longer than the list", packageOverrun});

  size_t before = ListCount();
  for (auto& c : cases) {
    EFI_HII_HANDLE h = reinterpret_cast<EFI_HII_HANDLE>(1);
    EXPECT_EQ(db->NewPackageList(db, AsList(c.list), nullptr, &h), EFI_INVALID_PARAMETER) << c.what;
    // The count is checked per case because a list that was kept would also make the later cases
    // fail for another reason: they share one GUID, and a second list with the same GUID gets the
    // same status.
    EXPECT_EQ(ListCount(), before) << c.what;
  }
  // An update with a malformed list leaves the old one as it was.
  EFI_HII_HANDLE h = Add(list);
  auto exported = Export(h);
  // The new list has the same GUID as the old one, so its broken IFR is what is refused. It has to
  // be checked before any old package is dropped, or the export below would differ.
  EXPECT_EQ(db->UpdatePackageList(db, h, AsList(cases[0].list)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Export(h), exported);
  // A second list with the same GUID is refused; nulls are refused.
  EFI_HII_HANDLE other;
  EXPECT_EQ(db->NewPackageList(db, AsList(list), nullptr, &other), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->NewPackageList(db, nullptr, nullptr, &other), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->NewPackageList(db, AsList(list), nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// --- Notifications ---------------------------------------------------------

struct Seen {
  int who;
  uint8_t type;
  EFI_HII_HANDLE handle;
  EFI_HII_DATABASE_NOTIFY_TYPE kind;
  EFI_TPL tpl;
};
// Global because a notify function gets no context pointer through which it could reach the test.
std::vector<Seen> gSeen;
std::function<void(int, EFI_HII_HANDLE, EFI_HII_DATABASE_NOTIFY_TYPE)> gReact;

// There is no direct query for the level, but RaiseTPL returns the old one. Raising to the highest
// level is valid from any level, and the restore undoes it at once.
EFI_TPL CurrentTpl() {
  EFI_BOOT_SERVICES* bs = emu::Machine::Current().BootServices();
  EFI_TPL t = bs->RaiseTPL(TPL_HIGH_LEVEL);
  bs->RestoreTPL(t);
  return t;
}

// Each value of Who gives a distinct function, which is how a record can tell which registration
// fired.
template <int Who>
EFI_STATUS EFIAPI Listener(UINT8 type, CONST EFI_GUID*, CONST EFI_HII_PACKAGE_HEADER* pkg, EFI_HII_HANDLE h,
                           EFI_HII_DATABASE_NOTIFY_TYPE kind) {
  EXPECT_EQ(pkg->Type, type);
  // The call is recorded before gReact runs, so notifications nested inside the reaction land
  // after the one that caused them.
  gSeen.push_back({Who, type, h, kind, CurrentTpl()});
  if (gReact) gReact(Who, h, kind);
  return EFI_SUCCESS;
}

class HiiNotifyTest : public HiiTest {
 protected:
  void SetUp() override {
    HiiTest::SetUp();
    gSeen.clear();
    gReact = nullptr;
  }
  void TearDown() override {
    // The reaction captures locals of the test body by reference. They are gone by now, so it must
    // be dropped before the base teardown can touch the database.
    gReact = nullptr;
    HiiTest::TearDown();
  }
  // Returns the notify handle, which is needed only to unregister; g stays null except for the
  // GUID type.
  EFI_HANDLE Register(EFI_HII_DATABASE_NOTIFY fn, uint8_t type, EFI_HII_DATABASE_NOTIFY_TYPE kind,
                      const EFI_GUID* g = nullptr) {
    EFI_HANDLE nh = nullptr;
    EXPECT_EQ(db->RegisterPackageNotify(db, type, g, fn, kind, &nh), EFI_SUCCESS);
    return nh;
  }
};

TEST_F(HiiNotifyTest, NotificationsRunInPackageThenRegistrationOrderAtCallbackLevel) {
  Register(Listener<1>, EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  Register(Listener<2>, EFI_HII_PACKAGE_TYPE_ALL, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  Register(Listener<3>, EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  Register(Listener<4>, EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  Register(Listener<5>, EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
  EFI_GUID g7 = TestGuid(7);
  Register(Listener<6>, EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_DATABASE_NOTIFY_NEW_PACK, &g7);

  EFI_HII_HANDLE h = Add(MakePackageList(
      TestGuid(1), {SimpleForms(), Strings("en-US", {u"a"}), GuidPackage(TestGuid(8)), GuidPackage(g7)}));
  // Drains gSeen, so each call sees just the events since the previous one. It also checks level
  // and handle for every event, which is why it must come after h is set.
  auto order = [&] {
    std::vector<std::pair<int, uint8_t>> o;
    for (auto& s : gSeen) {
      o.push_back({s.who, s.type});
      EXPECT_EQ(s.tpl, TPL_CALLBACK);
      EXPECT_EQ(s.handle, h);
    }
    gSeen.clear();
    return o;
  };
  using P = std::vector<std::pair<int, uint8_t>>;
  // Packages form the outer loop and registrations the inner one: the strings package reaches 1
  // before 2. Listener 2 hears both GUID packages, while 6 is filtered and hears just the one with
  // g7.
  EXPECT_EQ(order(), (P{{2, EFI_HII_PACKAGE_FORMS},
                        {1, EFI_HII_PACKAGE_STRINGS},
                        {2, EFI_HII_PACKAGE_STRINGS},
                        {2, EFI_HII_PACKAGE_TYPE_GUID},
                        {2, EFI_HII_PACKAGE_TYPE_GUID},
                        {6, EFI_HII_PACKAGE_TYPE_GUID}}));
  EXPECT_EQ(CurrentTpl(), TPL_APPLICATION);

  // An update replaces the FORMS package: REMOVE of the old, ADD of the new.
  EXPECT_EQ(db->UpdatePackageList(db, h, AsList(MakePackageList(TestGuid(1), {SimpleForms()}))), EFI_SUCCESS);
  // Listener 2 stays silent although it takes every type: packages brought by an update are
  // announced as ADD_PACK, not NEW_PACK.
  EXPECT_EQ(order(), (P{{3, EFI_HII_PACKAGE_FORMS}, {4, EFI_HII_PACKAGE_FORMS}}));

  Export(h);
  // The update named only a FORMS package, so the strings package from the first list is still
  // there to be exported.
  EXPECT_EQ(order(), (P{{5, EFI_HII_PACKAGE_STRINGS}}));
  db->RemovePackageList(db, h);
  EXPECT_EQ(order(), (P{{3, EFI_HII_PACKAGE_FORMS}}));
}

TEST_F(HiiNotifyTest, NotifyFunctionsMayCallBackIntoTheDatabase) {
  // A NEW_PACK listener exports the list it is told about (as the form
  // engine does), an EXPORT_PACK listener exports again, and a REMOVE_PACK
  // listener removes another list and unregisters a listener.
  Register(Listener<1>, EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  // An export made from inside an export notification must not notify again, or this listener
  // would recurse without end.
  Register(Listener<2>, EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
  Register(Listener<3>, EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EFI_HANDLE late = Register(Listener<4>, EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  std::vector<uint8_t> exportedInNotify;
  EFI_HII_HANDLE victim = nullptr;
  gReact = [&](int who, EFI_HII_HANDLE h, EFI_HII_DATABASE_NOTIFY_TYPE) {
    if (who == 1) exportedInNotify = Export(h);
    if (who == 2) {
      EXPECT_FALSE(Export(h).empty());
    }
    if (who == 3) {
      // The status is not checked, because listener 3 runs three times and only the first call
      // still finds late registered.
      db->UnregisterPackageNotify(db, late);
      EFI_HII_HANDLE v = victim;
      // Cleared before the removal, which runs this listener again for the victim. The nested run
      // then sees null and does not try to remove the victim a second time.
      victim = nullptr;
      if (v) {
        EXPECT_EQ(db->RemovePackageList(db, v), EFI_SUCCESS);
      }
      // The list being removed may be removed again from its own notification.
      EXPECT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
    }
  };
  auto listA = MakePackageList(TestGuid(1), {SimpleForms(), SimpleForms()});
  EFI_HII_HANDLE a = Add(listA);
  // The list is already complete when its listeners run: the export made inside the notification
  // holds both packages.
  EXPECT_EQ(exportedInNotify, listA);
  // Two NEW_PACK, each exporting: two EXPORT_PACK per export of two packages.
  int exports = 0;
  for (auto& s : gSeen) exports += s.who == 2;
  EXPECT_EQ(exports, 4);

  victim = Add(MakePackageList(TestGuid(2), {SimpleForms()}));
  // A copy, because the reaction sets victim to null before the results are compared.
  EFI_HII_HANDLE victimHandle = victim;
  gSeen.clear();
  EXPECT_EQ(db->RemovePackageList(db, a), EFI_SUCCESS);
  // Listener 3 ran for the first package of A, removed the victim (one more
  // REMOVE_PACK, nested) and unregistered 4, which never ran.
  std::vector<std::pair<int, EFI_HII_HANDLE>> seen;
  for (auto& s : gSeen)
    if (s.kind == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) seen.push_back({s.who, s.handle});
  // The nested removal of A does not cut its notifications short: after the victim's event, the
  // second package of A is still announced.
  EXPECT_EQ(seen, (std::vector<std::pair<int, EFI_HII_HANDLE>>{{3, a}, {3, victimHandle}, {3, a}}));
  EXPECT_EQ(ListCount(), 1u);  // only the system font is left
}

TEST_F(HiiNotifyTest, RegistrationRefusesBadArguments) {
  EFI_HANDLE nh;
  EFI_GUID g = TestGuid(1);
  EXPECT_EQ(
      db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, nullptr, EFI_HII_DATABASE_NOTIFY_NEW_PACK, &nh),
      EFI_INVALID_PARAMETER);
  // The kinds are single bits, and 3 is NEW_PACK and REMOVE_PACK together; a registration takes
  // exactly one.
  EXPECT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, Listener<1>, 3, &nh), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, Listener<1>,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &nh),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, &g, Listener<1>, EFI_HII_DATABASE_NOTIFY_NEW_PACK, &nh),
      EFI_INVALID_PARAMETER);
  // The address of a local stands for a handle that was never registered.
  EXPECT_EQ(db->UnregisterPackageNotify(db, &g), EFI_NOT_FOUND);
}

TEST_F(HiiTest, KeyboardLayoutsAreFoundAndSelected) {
  // One layout: length, GUID, string offset, one descriptor, no strings.
  std::vector<uint8_t> layout;
  // 23 bytes of fixed fields (2 length, 16 GUID, 4 offset, 1 count), one 16-byte descriptor and a
  // 2-byte string count make 41.
  uint16_t len = 23 + 16 + 2;
  layout.insert(layout.end(), {uint8_t(len), uint8_t(len >> 8)});
  EFI_GUID g = TestGuid(5);
  const uint8_t* gp = reinterpret_cast<const uint8_t*>(&g);
  layout.insert(layout.end(), gp, gp + 16);
  uint32_t strings = 23 + 16;
  // The offset counts from the layout's start: 23 + 16 = 39, which fits in the one byte written.
  // The final 1 is the descriptor count.
  layout.insert(layout.end(), {uint8_t(strings), 0, 0, 0, 1});
  layout.insert(layout.end(), {0x0C, 0, 0, 0, 'a', 0, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  layout.insert(layout.end(), {0, 0});
  std::vector<uint8_t> body = {1, 0};
  body.insert(body.end(), layout.begin(), layout.end());
  Add(MakePackageList(TestGuid(1), {MakePackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, body)}));
  EFI_GUID found[4];
  UINT16 size = sizeof found;
  ASSERT_EQ(db->FindKeyboardLayouts(db, &size, found), EFI_SUCCESS);
  // size goes in as the room for four GUIDs, 64 bytes, and comes back as the 16 bytes used.
  ASSERT_EQ(size, sizeof(EFI_GUID));
  EXPECT_EQ(found[0], g);
  UINT16 klen = 0;
  EXPECT_EQ(db->GetKeyboardLayout(db, nullptr, &klen, nullptr), EFI_NOT_FOUND);  // none chosen yet
  EXPECT_EQ(db->SetKeyboardLayout(db, &g), EFI_SUCCESS);
  // A null GUID asks for the current layout. Once one is set, the zero-length query returns its
  // full length, 41, instead of EFI_NOT_FOUND.
  EXPECT_EQ(db->GetKeyboardLayout(db, nullptr, &klen, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(klen, len);
  EFI_GUID missing = TestGuid(6);
  EXPECT_EQ(db->SetKeyboardLayout(db, &missing), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace fwtest
