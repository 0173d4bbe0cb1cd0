// tarnpppoe against pppoe-server (discovery) and against the scripted
// concentrator of ppp_peer.py (LCP, PAP, CHAP, IPCP, and the wrong
// answers of bad or hostile ones), over the emulated board's managed
// network on a veth end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/guid.h"
#include "client_fixture.h"
#include "update/net/pppoe.h"

namespace fwtest {
namespace {

constexpr char kAccount[] = "tarn";
constexpr char kPassword[] = "s3cret-pass";
const uint8_t kClientIp[4] = {10, 88, 0, 50};

// Session's timeouts of tens of seconds run twenty times faster than the
// host's clock while the board waits on the NIC (the peer's answers take
// a millisecond or two of host time, the restart timer 3 s).
constexpr uint32_t kFast = 20;

class PppoeClient : public NetClientTest {
 protected:
  void AttachPppoe(uint32_t scale = 1) {
    Attach("");
    ASSERT_NE(net::gPppoeInterface, nullptr);
    (*m)->events().hostWaitScale = scale;
  }
  EFI_STATUS Init(const char* account = kAccount, const char* password = kPassword) {
    memset(&config, 0, sizeof config);
    memcpy(config.Login_Name, account, std::min(strlen(account), sizeof config.Login_Name));
    memcpy(config.Login_Password, password, std::min(strlen(password), sizeof config.Login_Password));
    return pppoe()->PPPOEInit(pppoe(), net->NicHandle(), &instance, &config);
  }
  TarnPppoeProtocol* pppoe() { return net::gPppoeInterface; }
  EFI_STATUS Discovery() { return pppoe()->Discovery(pppoe(), instance); }
  EFI_STATUS Session() {
    memset(local, 0xEE, 4);
    memset(dns, 0xEE, 4);
    uint64_t start = (*m)->clock().Now();
    EFI_STATUS s = pppoe()->Session(pppoe(), instance, local, dns);
    took = (*m)->clock().Now() - start;
    return s;
  }
  // Lets frames flow for a while (emulated time).
  void Idle(uint64_t units) {
    uint64_t end = (*m)->clock().Now() + units;
    while ((*m)->clock().Now() < end) (*m)->events().WaitForIo();
  }
  std::string Report() { return ReadFile(lab->PppReport()); }
  // The peer writes its lines as it goes: give it a moment (host time)
  // for the last ones, the board answering frames meanwhile.
  bool ReportHas(const std::string& line) {
    for (int i = 0; i < 100; ++i) {
      if (Report().find(line) != std::string::npos) return true;
      if (instance && !instance->TornDown) Idle(emu::kUnitsPerMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  size_t Logged(const std::string& what) {
    size_t n = 0;
    for (const std::string& line : (*m)->log().Lines()) n += line.find(what) != std::string::npos;
    return n;
  }
  TarnPppoeData* PppoeData() {
    VOID* p = nullptr;
    if (EFI_ERROR((*m)->BootServices()->LocateProtocol(fw::GuidPtr(kTarnPppoeDataGuid), nullptr, &p))) return nullptr;
    return static_cast<TarnPppoeData*>(p);
  }
  // The password, as text or as the log's hex dumps would write it.
  void ExpectPasswordNeverLogged() {
    std::string hex;
    char b[4];
    for (const char* c = kPassword; *c; ++c) {
      snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(*c));
      hex += b;
    }
    hex.pop_back();
    EXPECT_EQ(Logged(kPassword), 0u);
    EXPECT_EQ(Logged(hex.substr(0, 3 * 4 - 1)), 0u) << "no dump of the password's bytes";
  }

  PppoeConfig config;
  PPPOEService* instance = nullptr;
  uint8_t local[4], dns[4];
  uint64_t took = 0;
};

TEST_F(PppoeClient, DiscoveryWithPppoeServer) {
  ASSERT_TRUE(lab->StartPppoeServer());
  AttachPppoe();
  ASSERT_EQ(Init(), EFI_SUCCESS);
  ASSERT_EQ(Discovery(), EFI_SUCCESS);
  // (The PADT below may already have come.)
  EXPECT_TRUE(instance->PPPOEState == net::kPppoeSession || instance->PPPOEState == net::kPppoeTerminated);
  EXPECT_NE(instance->Address->SessionId[0] | instance->Address->SessionId[1], 0) << "a session id";
  ASSERT_NE(config.ACName, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(config.ACName), config.ACNameLength), "tarn-lab-ac");
  EXPECT_NE(config.ACCookie, nullptr) << "pppoe-server sends an AC-Cookie, the PADR returns it";
  // Its pppd cannot run a session: the concentrator ends it with a PADT.
  uint64_t end = (*m)->clock().Now() + 2 * emu::kUnitsPerSecond;
  while (instance->PPPOEState == net::kPppoeSession && (*m)->clock().Now() < end) (*m)->events().WaitForIo();
  EXPECT_EQ(instance->PPPOEState, net::kPppoeTerminated);
  EXPECT_EQ(instance->FailureCode, net::kFailDiscovery);
  EXPECT_EQ(Session(), EFI_NOT_READY);
  EXPECT_EQ(pppoe()->PPPOE_Stop(pppoe(), instance), EFI_SUCCESS);
  EXPECT_EQ(config.Login_Password[0], 0) << "nothing of the password stays";
  EXPECT_EQ(PppoeData(), nullptr) << "no session was ever up";
  ExpectPasswordNeverLogged();
}

TEST_F(PppoeClient, NoConcentrator) {
  AttachPppoe(kFast);
  ASSERT_EQ(Init(), EFI_SUCCESS);
  uint64_t start = (*m)->clock().Now();
  EXPECT_EQ(Discovery(), EFI_UNSUPPORTED);
  uint64_t tookUnits = (*m)->clock().Now() - start;
  EXPECT_EQ(instance->FailureCode, net::kFailDiscovery);
  EXPECT_EQ(Logged("code=09"), 6u) << "the first PADI and 5 repeats";
  EXPECT_GE(tookUnits, 25 * emu::kUnitsPerSecond / 10);
  EXPECT_LT(tookUnits, 35 * emu::kUnitsPerSecond / 10);
}

TEST_F(PppoeClient, CredentialsOverTheLimitsAreRefused) {
  AttachPppoe();
  const std::string longest(kPppoeCredentialMax, 'p');
  struct Case {
    const char* what;
    std::string account, password;
    EFI_STATUS status;
  } cases[] = {
      {"32 characters", kAccount, longest, EFI_SUCCESS},
      {"33 characters", kAccount, longest + "p", EFI_INVALID_PARAMETER},
      {"a long account", longest + "a", kPassword, EFI_INVALID_PARAMETER},
      {"a character beyond ASCII", kAccount, "pass\xE9", EFI_INVALID_PARAMETER},
      {"a control character", "ta\trn", kPassword, EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    instance = nullptr;
    EXPECT_EQ(Init(c.account.c_str(), c.password.c_str()), c.status) << c.what;
    if (c.status != EFI_SUCCESS) {
      EXPECT_EQ(instance, nullptr) << c.what;
    }
  }
  // No terminator within the field.
  memset(&config, 'x', sizeof config.Login_Name + sizeof config.Login_Password + 64);
  config.Login_Password[0] = 0;
  EXPECT_EQ(pppoe()->PPPOEInit(pppoe(), net->NicHandle(), &instance, &config), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pppoe()->PPPOEInit(pppoe(), nullptr, &instance, &config), EFI_INVALID_PARAMETER);
}

// The scripted concentrator's sessions: how each one ends.
struct SessionCase {
  const char* mode;
  const char* arguments;  // more of ppp_peer.py's
  EFI_STATUS status;
  uint32_t scale;
  const char* report;  // a line the peer must have written
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.mode << " " << c.arguments; }

class PppoeSession : public PppoeClient, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(PppoeSession, EndsAsItShould) {
  const SessionCase& c = GetParam();
  ASSERT_TRUE(lab->StartPppPeer(std::string(c.arguments) + " " + c.mode));
  AttachPppoe();
  ASSERT_EQ(Init(), EFI_SUCCESS);
  ASSERT_EQ(Discovery(), EFI_SUCCESS);
  (*m)->events().hostWaitScale = c.scale;
  EXPECT_EQ(Session(), c.status) << Report();
  EXPECT_LT(took, 41 * emu::kUnitsPerSecond) << "every wait is bounded";
  if (c.report) {
    EXPECT_TRUE(ReportHas(c.report)) << Report();
  }
  if (c.status == EFI_SUCCESS) {
    EXPECT_EQ(0, memcmp(local, kClientIp, 4)) << "the address the server's Nak gave";
    // A server that rejects the DNS options names none.
    EXPECT_EQ(0, memcmp(dns, std::string(c.mode) == "ipcp-reject-dns" ? "\0\0\0\0" : "\x0a\x58\x00\x35", 4));
    TarnPppoeData* data = PppoeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Active, 1);
    EXPECT_EQ(data->EtherType, 0x8864);
    EXPECT_EQ(data->VersionType, 0x11);
    EXPECT_EQ(data->SessionId, 0x3412) << "network order: 12 34 on the wire";
    EXPECT_EQ(data->PppProtocol, 0x0021);
    EXPECT_EQ(0, memcmp(data->ClientAddress, "\x02\x54\x41\x52\x4e\x01", 6));
  } else {
    EXPECT_EQ(PppoeData(), nullptr);
  }
  // The session ends: a PADT, and nothing of the account stays.
  EXPECT_EQ(pppoe()->PPPOE_Stop(pppoe(), instance), EFI_SUCCESS);
  EXPECT_EQ(config.Login_Password[0], 0);
  for (char ch : instance->Ppp->Credentials.Password) ASSERT_EQ(ch, 0);
  if (c.status == EFI_SUCCESS) {
    EXPECT_EQ(PppoeData()->Active, 0);
    EXPECT_TRUE(ReportHas("padt session=1234"));
  }
  ExpectPasswordNeverLogged();
}

// clang-format off
const SessionCase kSessions[] = {
    {"pap", "", EFI_SUCCESS, 1, "pap-request name=tarn password=right"},
    {"pap", "--password wrong-one", EFI_INVALID_PARAMETER, 1, "password=wrong"},
    {"chap", "", EFI_SUCCESS, 1, "chap-response id=7 size=16 name=tarn value=right"},
    {"chap", "--password wrong-one", EFI_INVALID_PARAMETER, 1, "value=wrong"},
    {"none", "", EFI_SUCCESS, 1, "ipcp-open"},
    // MS-CHAP is Nak'd with CHAP-MD5; a server that takes it goes on.
    {"mschap-then-md5", "", EFI_SUCCESS, 1, "lcp-nak 0305c22305"},
    // One that insists is refused after 5 Naks, until Session gives up.
    {"mschap", "", EFI_TIMEOUT, kFast, "lcp-reject 0305c22381"},
    {"silent", "", EFI_UNSUPPORTED, kFast, "ppp unanswered"},
    {"silent-pap", "", EFI_TIMEOUT, kFast, "pap-request unanswered"},
    {"silent-ipcp", "", EFI_UNSUPPORTED, kFast, "ipcp unanswered"},
    {"lcp-other-mac", "", EFI_UNSUPPORTED, kFast, "lcp-request"},
    {"padt", "", EFI_ABORTED, 1, "sending padt"},
    {"padt-other-mac", "", EFI_SUCCESS, 1, "ipcp-open"},
    {"lying-lengths", "--auth chap", EFI_SUCCESS, 1, "lie ipcp-nak"},
    {"ipcp-late-address", "", EFI_SUCCESS, 1, "ipcp-open"},
    {"ipcp-reject-address", "", EFI_UNSUPPORTED, 1, "ipcp-request"},
    {"ipcp-reject-dns", "", EFI_SUCCESS, 1, "ipcp-open"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Peers, PppoeSession, ::testing::ValuesIn(kSessions), [](const auto& param) {
  std::string name = param.param.mode;
  if (param.param.status == EFI_INVALID_PARAMETER) name += "_wrong_password";
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

TEST_F(PppoeClient, OpenLinkAnswersEchoesAndRejectsUnknownProtocols) {
  ASSERT_TRUE(lab->StartPppPeer("pap"));
  AttachPppoe();
  ASSERT_EQ(Init(), EFI_SUCCESS);
  ASSERT_EQ(Discovery(), EFI_SUCCESS);
  ASSERT_EQ(Session(), EFI_SUCCESS);
  EXPECT_TRUE(ReportHas("echo-reply magic=client")) << Report();
  EXPECT_TRUE(ReportHas("protocol-reject 0057")) << Report();
  // The server's own IP address is the peer's, never the station's.
  EXPECT_EQ(0, memcmp(instance->Ppp->Ipcp.PeerAddress, "\x0a\x58\x00\x01", 4));
  EXPECT_EQ(pppoe()->Session(pppoe(), instance, local, dns), EFI_ALREADY_STARTED);
}

// The scripted concentrator's discoveries: their result, the log line
// that shows why, how many PADIs (code 09) and PADRs (code 19) went out,
// and within how long.
struct DiscoveryCase {
  const char* mode;
  EFI_STATUS status;
  const char* logged;
  size_t padis, padrs, padts;
  uint64_t within;  // emulated 100 ns units
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.mode; }

class PppoeDiscovery : public PppoeClient, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(PppoeDiscovery, EndsAsItShould) {
  const DiscoveryCase& c = GetParam();
  ASSERT_TRUE(lab->StartPppPeer(c.mode));
  AttachPppoe(5);  // the PADO must still come within a PADI's 0.5 s
  ASSERT_EQ(Init(), EFI_SUCCESS);
  uint64_t start = (*m)->clock().Now();
  EXPECT_EQ(Discovery(), c.status);
  EXPECT_LT((*m)->clock().Now() - start, c.within);
  EXPECT_GE(Logged(c.logged), 1u) << c.logged;
  EXPECT_EQ(Logged("code=09"), c.padis);
  EXPECT_EQ(Logged("code=19"), c.padrs);
  EXPECT_EQ(Logged("PPPOE_Send_Frame: Protocol Type=8863, VersionType=11, code=a7"), c.padts);
  if (c.status == EFI_SUCCESS) {
    EXPECT_NE(0, memcmp(instance->Address->ServerMac, "\x02\xaa\xbb\xcc\xdd\xee", 6)) << "the first concentrator";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(config.ACName), config.ACNameLength), "tarn-test-ac");
  }
}

constexpr uint64_t kSecond = emu::kUnitsPerSecond;
// clang-format off
const DiscoveryCase kDiscoveries[] = {
    // A second PADO once the PADR is out.
    {"two-acs", EFI_SUCCESS, "State Error: 2", 1, 1, 0, kSecond},
    {"pado-broadcast", EFI_UNSUPPORTED, "PADO Destion is broadcast address", 6, 0, 0, 4 * kSecond},
    {"pado-wrong-uniq", EFI_UNSUPPORTED, "PPPOEHostUniq", 6, 0, 0, 4 * kSecond},
    {"pads-other-mac", EFI_UNSUPPORTED, "PADS not from the access concentrator", 1, 6, 0, 4 * kSecond},
    // A PADT goes out for the session it was offered.
    {"pads-other-service", EFI_UNSUPPORTED, "PADS names another service", 1, 1, 1, kSecond},
    // A refusal ends discovery at once.
    {"pads-error", EFI_UNSUPPORTED, "ErrorType: 201", 1, 1, 0, kSecond},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Peers, PppoeDiscovery, ::testing::ValuesIn(kDiscoveries), [](const auto& param) {
  std::string name = param.param.mode;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

TEST_F(PppoeClient, ANewAttemptReplacesTheLastOne) {
  ASSERT_TRUE(lab->StartPppPeer("pap"));
  AttachPppoe();
  ASSERT_EQ(Init(), EFI_SUCCESS);
  ASSERT_EQ(Discovery(), EFI_SUCCESS);
  PPPOEService* first = instance;
  size_t events = (*m)->events().LiveCount();
  // The front end's retry on another handle (here the same one), with the
  // same configuration.
  ASSERT_EQ(pppoe()->PPPOEInit(pppoe(), net->NicHandle(), &instance, &config), EFI_SUCCESS);
  EXPECT_NE(instance, first);
  EXPECT_EQ(pppoe()->Discovery(pppoe(), first), EFI_INVALID_PARAMETER) << "the old instance is gone";
  EXPECT_EQ(pppoe()->Session(pppoe(), first, local, dns), EFI_INVALID_PARAMETER);
  for (char ch : first->Ppp->Credentials.Password) ASSERT_EQ(ch, 0);
  EXPECT_TRUE(ReportHas("padt session=1234")) << "the old session was ended";
  EXPECT_LE((*m)->events().LiveCount(), events) << "its timer and receive event are closed";
}

}  // namespace
}  // namespace fwtest
