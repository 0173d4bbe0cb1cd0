// tarnhttp against nginx over HTTPS with the test CA, and the failures
// that must end with a status and nothing used.
#include <gtest/gtest.h>

#include "base/services.h"
#include "client_fixture.h"
#include "update/net/http_client.h"

namespace fwtest {
namespace {

using HttpClient = NetClientTest;

// Runs the HTTP and download interfaces against a live server, first on the good path and then
// against a server of another CA, one under the wrong name, a stopped one and one that lies about
// its body. Each test starts the name server and the HTTPS server, attaches the network with a CA
// file and brings the link up, in that order. Get goes through HttpGetExchange, while the members
// of the interface work on the child that Connect returns. The failure tests seed body with a
// marker, which stays only if no data came back.
const std::string kIndex = "K310P-OSPREY 0300 /bios/k310p.zip\n";

// HTTPInit and HTTPConnect on the DHCP link, as the front end calls them.
HTTPptr* Connect(LinkInfo* link, emu::net::Network* net, EFI_STATUS* status) {
  HTTPptr* http = nullptr;
  // ASSERT_EQ can't be used in a function that returns a value, so a failed HTTPInit is recorded
  // and HTTPConnect still runs.
  EXPECT_EQ(net::gHttpInterface->HTTPInit(net::gHttpInterface, &http, link->StationAddress, link->SubnetMask),
            EFI_SUCCESS);
  *status = net::gHttpInterface->HTTPConnect(net::gHttpInterface, net->NicHandle(), link, http);
  // Returned even when the connection failed, so the caller has to look at status.
  return http;
}

// One GET through the REST service; the body as a string.
EFI_STATUS Get(const char* host, const char* path, std::string* body) {
  char url[256];
  snprintf(url, sizeof url, "https://%s%s", host, path);
  char hostIp[16];
  // The address comes from the shared net::ServerIP and not from host, so the name must have been
  // resolved before this call.
  snprintf(hostIp, sizeof hostIp, "%d.%d.%d.%d", net::ServerIP[0], net::ServerIP[1], net::ServerIP[2],
           net::ServerIP[3]);
  VOID* data = nullptr;
  UINTN size = 0;
  EFI_STATUS s = net::HttpGetExchange(url, hostIp, host, &data, &size, FALSE);
  // Tested apart from the status: data handed back together with an error would overwrite the
  // caller's marker and fail its test. The buffer is the caller's to free.
  if (data) {
    body->assign(static_cast<char*>(data), size);
    fw::gBootServices->FreePool(data);
  }
  return s;
}

TEST_F(HttpClient, FetchesOverHttpsFromNginx) {
  ASSERT_TRUE(lab->StartDnsmasq());
  // A TLS record carries at most 16384 bytes, so the 300000 bytes of big.bin need at least 19
  // records and test that the body is put together from many reads.
  ASSERT_TRUE(lab->StartNginx({{"index.txt", kIndex}, {"big.bin", std::string(300000, 'x')}}));
  Attach(lab->CaFile());
  LinkInfo link;
  LinkUp(&link);
  EFI_STATUS s;
  HTTPptr* http = Connect(&link, net, &s);
  ASSERT_EQ(s, EFI_SUCCESS);
  std::string body;
  EXPECT_EQ(Get("update.tarn.test", "/index.txt", &body), EFI_SUCCESS);
  EXPECT_EQ(body, kIndex);
  EXPECT_EQ(Get("update.tarn.test", "/big.bin", &body), EFI_SUCCESS);
  EXPECT_EQ(body.size(), 300000u);
  // The counters describe the last transfer alone: 300000 is big.bin, without the index fetched
  // before it.
  UINT64 total = 0, received = 0;
  EXPECT_EQ(net::gDownloadInterface->DownloadFileProgress(net::gDownloadInterface, &total, &received), EFI_SUCCESS);
  EXPECT_EQ(total, 300000u);
  EXPECT_EQ(received, 300000u);
  // The index GET itself, with the status codes it maps.
  char host[] = "update.tarn.test";
  char index[] = "/index.txt", missing[] = "/none.txt", error[] = "/error", evil[] = "/a\r\nX: 1";
  EXPECT_EQ(net::gHttpInterface->HttpsGet(net::gHttpInterface, http, host, index), EFI_SUCCESS);
  EXPECT_EQ(net::gHttpInterface->HttpsGet(net::gHttpInterface, http, host, missing), EFI_NOT_FOUND);
  // A server error and a refused path give the same status, so a caller can't tell them apart by
  // it.
  EXPECT_EQ(net::gHttpInterface->HttpsGet(net::gHttpInterface, http, host, error), EFI_INVALID_PARAMETER);
  EXPECT_EQ(net::gHttpInterface->HttpsGet(net::gHttpInterface, http, host, evil), EFI_INVALID_PARAMETER)
      << "a path that would add a header is refused";
  EXPECT_EQ(net::gHttpInterface->HTTPDisconnect(net::gHttpInterface, http), EFI_SUCCESS);
  // The HTTPptr is still read here, so HTTPDisconnect must leave the structure itself in place.
  EXPECT_EQ(net::gHttpInterface->HTTPDisconnect(net::gHttpInterface, http), EFI_INVALID_PARAMETER)
      << "the child is gone";
}

TEST_F(HttpClient, RefusesAServerOfAnotherCa) {
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx({{"index.txt", kIndex}}));
  // The server keeps its certificate and only the client's CA differs, so the refusal comes from
  // the chain check.
  Attach(lab->OtherCaFile());
  LinkInfo link;
  LinkUp(&link);
  std::string body = "untouched";
  EXPECT_EQ(Get("update.tarn.test", "/index.txt", &body), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(body, "untouched");
}

TEST_F(HttpClient, RefusesAWrongHostName) {
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx({{"index.txt", kIndex}}));
  Attach(lab->CaFile());
  LinkInfo link;
  LinkUp(&link);
  // mirror.tarn.test is the same server, whose certificate names only update.tarn.test.
  ASSERT_EQ(Resolve(&link, link.DnsServer, "mirror.tarn.test"), EFI_SUCCESS);
  std::string body = "untouched";
  // The CA is the right one here, so a client that checked only the chain would accept this
  // server.
  EXPECT_EQ(Get("mirror.tarn.test", "/index.txt", &body), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(body, "untouched");
}

TEST_F(HttpClient, StoppedServer) {
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx({{"index.txt", kIndex}}));
  Attach(lab->CaFile());
  LinkInfo link;
  LinkUp(&link);
  // Stopped only after the link is up, so the addresses are in place and the connection is what
  // fails.
  lab->StopNginx();
  EFI_STATUS s;
  Connect(&link, net, &s);
  EXPECT_EQ(s, EFI_CONNECTION_REFUSED);
  std::string body = "untouched";
  // HTTPConnect reports the refusal itself, while the REST path reports the same stopped server as
  // a device error.
  EXPECT_EQ(Get("update.tarn.test", "/index.txt", &body), EFI_DEVICE_ERROR);
  EXPECT_EQ(body, "untouched");
}

class LyingHttps : public NetClientTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LyingHttps, UsesNothing) {
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartPeer(std::string("https 10.77.0.1 ") + Kind(GetParam())));
  // With the right CA the TLS handshake can succeed, so the expected protocol error has to come
  // from the checks of the body.
  Attach(lab->CaFile());
  LinkInfo link;
  LinkUp(&link);
  std::string body = "untouched";
  EXPECT_EQ(Get("update.tarn.test", "/index.txt", &body), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(body, "untouched");
}

// long-length: Content-Length 1000 with 10 bytes sent; bad-chunks: a
// chunked body whose second size is not a number.
INSTANTIATE_TEST_SUITE_P(Kinds, LyingHttps, ::testing::Values("long_length", "bad_chunks"));

}  // namespace
}  // namespace fwtest
