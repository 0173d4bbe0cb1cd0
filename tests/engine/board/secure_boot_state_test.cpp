// The secure-boot key state: the signature-list walk over malformed key
// variables, and the six states as the hooks after loading defaults and
// previous values write them into "SecureVarPresent" on the demo board.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/board/secure_boot_state.h"
#include "engine/core/hooks.h"
#include "platform/emu/board/boot_time_services.h"
#include "support/boot_board.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/image_security.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using boottest::Bytes;
namespace eb = emu::board;

constexpr uint32_t kNvBsRt = boottest::kNvBsRt;

// Gives the bare 28-byte list header: a 16-byte type GUID, then three 32-bit sizes. The sizes are
// taken as given and never checked against what follows, so a test can build lists whose numbers
// disagree with their contents.
Bytes Header(const EFI_GUID& type, uint32_t listSize, uint32_t headerSize, uint32_t signatureSize) {
  EFI_SIGNATURE_LIST h{type, listSize, headerSize, signatureSize};
  return Bytes(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof h);
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Each signature takes 48 bytes, a 16-byte owner GUID and a 32-byte hash. Since the hashes are
// identical, lists of different counts differ only in their list size and length.
Bytes Sha256List(int count) {
  return eb::SignatureList(kEfiCertSha256Guid, std::vector<Bytes>(count, Bytes(32, 0x5C)));
}

TEST(CountSignatures, MalformedListsAreViolationsAndTrailingPartsEndTheWalk) {
  Bytes good = Sha256List(2);  // 28 + 2 x 48
  Bytes shortTail = Concat({good, Bytes(27, 0xAA)});
  // The 40 bytes hold a whole header that still claims 124 bytes.
  Bytes cutList = Concat({good, Bytes(good.begin(), good.begin() + 40)});
  Bytes huge(0x20001, 0);
  // An incomplete tail ends the walk quietly only after at least one whole list; with nothing
  // counted before it, the same cut is a violation. Several bad rows keep their sizes consistent
  // so that one field alone is wrong: with header size 4, 28 + 4 + 48 gives the stated 80. The
  // 44-byte list is 28 + 16, which leaves room for an owner GUID but no signature data.
  struct Case {
    const char* what;
    Bytes data;
    EFI_STATUS status;
    UINTN count;
  } cases[] = {
      {"two lists", Concat({good, Sha256List(3)}), EFI_SUCCESS, 5},
      {"an X.509 list", eb::SignatureList(kEfiCertX509Guid, {eb::PlatformKeyCertificate()}), EFI_SUCCESS, 1},
      {"a tail too short for a list header", shortTail, EFI_SUCCESS, 2},
      {"a tail shorter than its list", cutList, EFI_SUCCESS, 2},
      {"only a cut list", Bytes(good.begin(), good.begin() + 60), EFI_SECURITY_VIOLATION, 0},
      {"only a cut header", Bytes(good.begin(), good.begin() + 20), EFI_SECURITY_VIOLATION, 0},
      {"an unknown type", Concat({Header(kEfiCertSha1Guid, 76, 0, 48), Bytes(48, 1)}), EFI_SECURITY_VIOLATION, 0},
      {"a list of 44 bytes", Concat({Header(kEfiCertSha256Guid, 44, 0, 16), Bytes(16, 1)}), EFI_SECURITY_VIOLATION, 0},
      {"header size 4", Concat({Header(kEfiCertSha256Guid, 80, 4, 48), Bytes(52, 1)}), EFI_SECURITY_VIOLATION, 0},
      {"signature size 0", Concat({Header(kEfiCertSha256Guid, 76, 0, 0), Bytes(48, 1)}), EFI_SECURITY_VIOLATION, 0},
      {"a good list, then a bad one", Concat({good, Header(kEfiCertSha256Guid, 76, 0, 0), Bytes(48, 1)}),
       EFI_SECURITY_VIOLATION, 0},
      {"more than 0x20000 bytes", huge, EFI_SECURITY_VIOLATION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly the bytes of the case on the heap: a read past them is seen.
    std::vector<uint8_t> exact(c.data);
    // A marker value: on a violation the caller's count must stay untouched, even when a good list
    // came before the bad one. The count in the failing rows is therefore not compared.
    UINTN count = 0xDEAD;
    EXPECT_EQ(engine::CountSignatures(exact.data(), exact.size(), &count), c.status);
    EXPECT_EQ(count, c.status == EFI_SUCCESS ? c.count : 0xDEAD);
  }
  UINTN count = 0;
  // No data is a violation too, not a success with zero signatures.
  EXPECT_EQ(engine::CountSignatures(nullptr, 100, &count), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(engine::CountSignatures(good.data(), 0, &count), EFI_SECURITY_VIOLATION);
}

class SecureBootState : public ::testing::Test {
 protected:
  // Without the hash service the board is otherwise the same, which isolates the states that
  // depend on recognising a certificate.
  void Make(std::function<void(emu::Nvram&)> nvram = {}, bool hash = true) {
    BoardSettings s;
    s.bootUi = false;
    s.nvram = std::move(nvram);
    board = std::make_unique<Board>(std::move(s));
    board->SetUp();
    if (hash) eb::InstallHashService(**board);
  }
  void TearDown() override {
    // The pointer is null after a test that checks and releases its boards itself.
    if (board) board->ExpectNoFaults();
  }
  // "SecureVarPresent" as stored, empty when it was not written.
  Bytes Stored() {
    const emu::Variable* v = (*board)->nvram().Find(u"SecureVarPresent", kSecureVarPresentGuid);
    return v ? v->data : Bytes{};
  }
  std::unique_ptr<Board> board;
};

// dbx, dbt, dbr, db, KEK, PK.
TEST_F(SecureBootState, TheBoardsKeysAreTheirDefaultsAndItsOwnCertificates) {
  Make();
  engine::RunHook(engine::HookId::AfterLoadDefaultsHook);
  // KEK and PK reach 4 only with the hash service; db and dbx match their defaults and get 2.
  EXPECT_EQ(Stored(), (Bytes{2, 0, 0, 2, 4, 4}));
  const emu::Variable* v = (*board)->nvram().Find(u"SecureVarPresent", kSecureVarPresentGuid);
  ASSERT_NE(v, nullptr);
  // Neither non-volatile nor visible at runtime, so the state has to be worked out again on each
  // boot.
  EXPECT_EQ(v->attributes, uint32_t(EFI_VARIABLE_BOOTSERVICE_ACCESS));
}

TEST_F(SecureBootState, WithoutTheHashServiceNoCertificateIsRecognised) {
  Make({}, false);
  engine::RunHook(engine::HookId::AfterLoadPreviousHook);
  // KEK and PK fall back from 4 to 2, the state of a key equal to its default.
  EXPECT_EQ(Stored(), (Bytes{2, 0, 0, 2, 2, 2}));
}

TEST_F(SecureBootState, AKeyThatStartsWithItsDefaultOrDiffersFromIt) {
  Make([](emu::Nvram& n) {
    // This list must equal the board's default for db: the extra list appended to it then gives
    // state 3 instead of 1.
    Bytes db = eb::SignatureList(kEfiCertSha256Guid, {Bytes(32, 0x11), Bytes(32, 0x22)});
    n.Put(u"db", kEfiImageSecurityDatabaseGuid, kNvBsRt, Concat({db, Sha256List(1)}));
    n.Put(u"dbx", kEfiImageSecurityDatabaseGuid, kNvBsRt, Sha256List(2));
    n.Put(u"dbt", kEfiImageSecurityDatabaseGuid, kNvBsRt, Sha256List(1));
  });
  engine::RunHook(engine::HookId::AfterLoadDefaultsHook);
  EXPECT_EQ(Stored(), (Bytes{1, 1, 0, 3, 4, 4}));
}

// Key variables are outside input: every walk stays inside the variable
// (the sanitizers watch the reads), and a malformed one leaves
// "SecureVarPresent" as it was.
TEST_F(SecureBootState, MalformedKeyVariablesAreReadWithinTheirBytes) {
  Bytes pk = eb::SignatureList(kEfiCertX509Guid, {eb::PlatformKeyCertificate()});
  // The first signature claims more than its list holds.
  Bytes overlong = pk;
  // The whole list's size, header included, is 28 bytes more than the space left for signatures.
  uint32_t signatureSize = uint32_t(pk.size());
  // Offset 24 is the signature size, after the GUID, list size and header size.
  std::memcpy(&overlong[24], &signatureSize, 4);
  // A default longer than the variable, and one that runs past the end at
  // the second list boundary.
  Bytes one = Sha256List(1);
  // In the last row key and default are both 200 bytes, but the key's second list starts at 76, so
  // a default compared from there would end at 276.
  struct Case {
    const char* what;
    const char16_t* name;
    Bytes value;
    // Null keeps the default the board already has.
    const char16_t* defaultName;
    Bytes defaultValue;
    Bytes want;  // empty: not written
  } cases[] = {
      {"header size 4", u"db", Concat({Header(kEfiCertSha256Guid, 80, 4, 48), Bytes(52, 1)}), nullptr, {}, {}},
      {"a signature past its list", u"PK", overlong, nullptr, {}, Bytes{2, 0, 0, 2, 4, 1}},
      {"a default longer than the key", u"db", one, u"dbDefault", Concat({one, one}), Bytes{2, 0, 0, 1, 4, 4}},
      {"a default running past the end", u"db", Concat({one, Sha256List(2)}), u"dbDefault",
       Concat({Sha256List(2), one}), Bytes{2, 0, 0, 1, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // PK belongs to the global namespace, db to the image security one; defaults are stored in the
    // global one for either.
    const EFI_GUID& guid = std::u16string(c.name) == u"PK" ? kEfiGlobalVariableGuid : kEfiImageSecurityDatabaseGuid;
    Make([&](emu::Nvram& n) {
      n.Put(c.name, guid, kNvBsRt, c.value);
      if (c.defaultName) n.Put(c.defaultName, kEfiGlobalVariableGuid, kNvBsRt, c.defaultValue);
    });
    // Called directly because the status matters here: only the row without a wanted value fails,
    // and it must write nothing.
    EXPECT_EQ(engine::RefreshSecureBootKeys(), c.want.empty() ? EFI_SECURITY_VIOLATION : EFI_SUCCESS);
    EXPECT_EQ(Stored(), c.want);
    board->ExpectNoFaults();
    // Released before the next round, as the assignment in Make would otherwise build the new
    // board while the old one still exists.
    board.reset();
  }
}

}  // namespace
