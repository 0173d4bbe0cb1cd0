// PAP and CHAP with MD5: the station authenticates itself to the server
// with the account and password of the PPP context; it never asks the
// server to authenticate. Nothing here logs a packet's contents.
//
// PAP's Authenticate-Request is repeated on the restart timer (3 s, at
// most 10 times) until the server answers; CHAP's server repeats its
// own Challenge. An Ack, Nak, Success or Failure counts only with the
// identifier of the request or Challenge answered.
#include "base/memory.h"
#include "update/net/net_log.h"
#include "update/net/pppoe.h"

namespace net {

namespace {

void SendPapRequest(PppContext* ppp) {
  if (!ppp->HaveCredentials) return;
  NetLog("PAP Send Authentication\n");
  PAPService& pap = ppp->Pap;
  const PppCredentials& c = ppp->Credentials;
  UINT8 packet[6 + 2 * kPppoeCredentialMax];
  UINTN length = BuildPapRequest(pap.Identifier, c.Name, c.NameLength, c.Password, c.PasswordLength, packet);
  PppSendRaw(ppp, kPppPap, packet, length);
  fw::SecureZero(packet, sizeof packet);
  if (pap.RestartCount) --pap.RestartCount;
  pap.RestartTicks = pap.RestartCount ? kRestartTicks : 0;
}

}  // namespace

void PapStart(PppContext* ppp) {
  NetLog("!!PPP PAP Configure Request!!\n");
  ppp->Phase = kPhasePap;
  ppp->CurrentProtocol = kPppPap;
  ppp->Owner->Config->CurrentProtocol = kPppPap;
  PAPService& pap = ppp->Pap;
  pap.State = kPapSent;
  pap.Identifier = PppNextIdentifier(ppp);
  pap.RestartCount = kMaxConfigure;
  SendPapRequest(ppp);
}

void PapTick(PppContext* ppp) {
  PAPService& pap = ppp->Pap;
  if (pap.State != kPapSent || !pap.RestartTicks || --pap.RestartTicks) return;
  SendPapRequest(ppp);
}

void PPP_PAP_Interpret(PppContext* ppp, const ControlPacket& packet) {
  NetLog("PPP_PAP_Interpret\n");
  PAPService& pap = ppp->Pap;
  // Requests from the server (it asking us to authenticate it) are ignored.
  if (packet.code != 2 && packet.code != 3) return;
  if (pap.State != kPapSent || packet.identifier != pap.Identifier || !PapReplyWellFormed(packet)) return;
  pap.RestartTicks = 0;
  if (packet.code == 2) {
    NetLog("Authentication Success\n");
    pap.State = kPapAcked;
    PppAuthenticated(ppp);
  } else {
    NetLog("PAP refused\n");
    pap.State = kPapRefused;
    if (!ppp->Owner->FailureCode) ppp->Owner->FailureCode = kFailPap;
  }
}

void PPP_CHAP_Interpret(PppContext* ppp, const ControlPacket& packet) {
  NetLog("PPP_CHAP_Interpret\n");
  CHAPService& chap = ppp->Chap;
  switch (packet.code) {
    case 1: {  // Challenge
      // After Session the credentials are gone: a later Challenge goes
      // unanswered.
      if (ppp->Lcp.AuthProtocol != kPppChap || chap.State == kChapSucceeded || chap.State == kChapFailed ||
          !ppp->HaveCredentials)
        return;
      ChapChallenge challenge;
      if (!ReadChapChallenge(packet, &challenge)) {
        NetLog("CHAP Challenge malformed\n");
        return;
      }
      const PppCredentials& c = ppp->Credentials;
      UINT8 response[kChapResponseFixed + kPppoeCredentialMax];
      UINTN length =
          BuildChapResponse(packet.identifier, challenge, c.Password, c.PasswordLength, c.Name, c.NameLength, response);
      chap.Identifier = packet.identifier;
      chap.State = kChapResponded;
      PppSendRaw(ppp, kPppChap, response, length);
      fw::SecureZero(response, sizeof response);
      return;
    }
    case 3:  // Success
      if (chap.State != kChapResponded || packet.identifier != chap.Identifier) return;
      NetLog("CHAP Success\n");
      chap.State = kChapSucceeded;
      PppAuthenticated(ppp);
      return;
    case 4:  // Failure
      if (chap.State != kChapResponded || packet.identifier != chap.Identifier) return;
      NetLog("CHAP Failure\n");
      chap.State = kChapFailed;
      if (!ppp->Owner->FailureCode) ppp->Owner->FailureCode = kFailChap;
      return;
    default:  // a Response from the server: the station authenticates no one
      return;
  }
}

}  // namespace net
