// The PPPoE link's records and the calls between its three files:
// discovery, the session frames and the tarnpppoe members
// (pppoe_client.cpp), LCP and IPCP (ppp_link.cpp), PAP and CHAP
// (ppp_auth.cpp).
//
// Everything that changes the link's state runs at TPL_CALLBACK: the MNP
// receive notification, the 0.5 s timer, and the members while they kick
// the link (they raise the TPL for that); Discovery and Session only read
// the states between MNP polls.
//
// LCP and IPCP each run the option negotiation automaton of RFC 1661 with
// its state numbers (0 Initial ... 9 Opened), a restart timer of 3 s
// counted in the 0.5 s ticks, Max-Configure 10, Max-Terminate 2 and
// Max-Failure 5. Authentication is its own phase between them; the
// account and password live in one copy in the PPP context, wiped when
// Session ends and when the instance is stopped or torn down.
#pragma once

#include "uefi/fwsetup/network.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"
#include "update/net/ppp_packet.h"

namespace net {

inline constexpr UINT64 kPppoeTick = 5'000'000;  // 0.5 s in 100 ns units
inline constexpr UINT32 kPadRetries = 5;         // PADI or PADR: the first and 5 repeats
inline constexpr UINT8 kRestartTicks = 6;        // 3 s
inline constexpr UINT8 kMaxConfigure = 10;
inline constexpr UINT8 kMaxTerminate = 2;
inline constexpr UINT8 kMaxFailure = 5;
// Session gives up after 40 s: longer than LCP's or IPCP's own give-up
// (10 requests 3 s apart), so a silent server ends in their result.
inline constexpr UINT64 kSessionBound = 40 * 10'000'000ull;
inline constexpr UINTN kMaxFrameSize = 1514;  // an Ethernet frame without its FCS

enum PppoeState : UINT16 { kPppoeIdle, kPadiSent, kPadrSent, kPppoeSession, kPppoeTerminated };
enum PppoeFailure : UINT16 {
  kFailNone,
  kFailDiscovery,
  kFailLcp,
  kFailPap,
  kFailChap,
  kFailIpcp,
};
enum PppState : UINT8 {
  kInitial,
  kStarting,
  kClosed,
  kStopped,
  kClosing,
  kStopping,
  kReqSent,
  kAckRcvd,
  kAckSent,
  kOpened,
};
enum PppPhase : UINT16 { kPhaseLcp = 1, kPhasePap, kPhaseChap, kPhaseIpcp, kPhaseDone };

}  // namespace net

// The access concentrator and the station on the wire.
struct PppoeAddress {
  UINT8 ServerMac[6];
  UINT8 ClientMac[6];
  UINT8 SessionId[2];  // as received
};

namespace net {

struct PppContext;

// The negotiation of one control protocol (LCP or IPCP).
struct PppAutomaton {
  UINT16 Protocol;
  UINT8 State;
  UINT8 RestartCount;  // requests left before the peer is given up
  UINT8 RestartTicks;  // until the restart timer expires; 0: stopped
  UINT8 NakCount;      // Configure-Naks sent since the last Ack
  UINT8 RequestIdentifier;
  BOOLEAN RequestSent;
  UINT8 RequestLength;
  UINT8 Request[18];  // the options of the last Configure-Request
};

struct LCPService {
  PppAutomaton Fsm;
  LcpRequestOptions Options;  // of the next Configure-Request
  UINT16 MRU;
  UINT16 PeerMru;
  UINT16 AuthProtocol;  // what the server's acknowledged request asked for; 0 none
  UINT16 EchoCount;
  UINT16 DiscardCount;
  UINT16 RxProtocol;
  UINT16 RxLength;
  UINT8 ReceiveIdentifier;
};

struct IPCPService {
  PppAutomaton Fsm;
  IpcpRequestOptions Options;  // LocalAddress and the DNS servers asked for
  UINT8 PeerAddress[4];        // the server's own, from its request
  BOOLEAN PeerDnsGiven[2];     // DNS servers the server's request named
  UINT8 PeerDns[2][4];
};

enum PapState : UINT8 { kPapIdle, kPapSent, kPapAcked, kPapRefused };
struct PAPService {
  UINT8 State;
  UINT8 Identifier;  // of the Authenticate-Request in flight
  UINT8 RestartTicks;
  UINT8 RestartCount;
};

enum ChapState : UINT16 { kChapIdle, kChapResponded, kChapSucceeded = 3, kChapFailed = 4 };
struct CHAPService {
  UINT16 State;
  UINT8 Identifier;  // of the last Challenge answered
};

// The account and password (printable ASCII, no terminator kept).
struct PppCredentials {
  UINT8 NameLength;
  UINT8 PasswordLength;
  CHAR8 Name[kPppoeCredentialMax];
  CHAR8 Password[kPppoeCredentialMax];
};

struct PppContext {
  UINT16 Phase;
  UINT16 LinkUp;
  UINT16 Role;  // 1: the station authenticates itself to the server
  UINT16 CurrentProtocol;
  UINT8 Identifier;         // the last identifier the station gave a request
  BOOLEAN HaveCredentials;  // false once they were wiped
  LCPService Lcp;
  IPCPService Ipcp;
  PAPService Pap;
  CHAPService Chap;
  PppCredentials Credentials;
  PppoeAddress* Address;
  PPPOEService* Owner;
};

// The posted MNP receive.
struct PppoeReceive {
  void (*Handler)(PPPOEService* instance);
  PPPOEService* Owner;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  BOOLEAN Posted;
};

}  // namespace net

struct PPPOEService {
  EFI_SERVICE_BINDING_PROTOCOL* MnpServiceBinding;
  EFI_MANAGED_NETWORK_PROTOCOL* Mnp;
  EFI_SERVICE_BINDING_PROTOCOL* Ip4ServiceBinding;
  EFI_IP4_PROTOCOL* Ip4;
  EFI_SIMPLE_NETWORK_MODE SnpMode;
  EFI_HANDLE Ip4ChildHandle;
  EFI_HANDLE MnpChildHandle;
  EFI_HANDLE ImageHandle;
  EFI_MANAGED_NETWORK_CONFIG_DATA MnpConfig;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN* CurrentRxToken;
  net::PppoeReceive* RxToken;
  EFI_EVENT Timer;
  volatile UINT16 PPPOEState;
  volatile UINT16 FailureCode;
  UINT32 PPPOEHostUniq;
  UINT32 FrameCount;
  PppoeAddress* Address;
  UINT8* DiscoveryFrame;  // the received frame being handled (kMaxFrameSize bytes)
  net::PppContext* Ppp;
  PppoeConfig* Config;
  EFI_EVENT_NOTIFY TimerFunction;
  BOOLEAN TornDown;  // stopped, or replaced by a later PPPOEInit
  BOOLEAN SessionRun;
};

namespace net {

// ---- pppoe_client.cpp ------------------------------------------------------
// Transmits a complete frame (its length is its PPPoE length plus 20) and
// takes ownership of it; the transmit's completion frees it.
EFI_STATUS PPPOE_Send_Frame(PPPOEService* instance, VOID* context, UINT8* frame);
// A PPP packet of `protocol` in a session frame to the concentrator:
// code, identifier and data (the length field is filled in). Frames of
// PAP and CHAP are never dumped to the log.
EFI_STATUS PppSendPacket(PppContext* ppp, UINT16 protocol, UINT8 code, UINT8 identifier, const UINT8* data,
                         UINTN dataLength);
// The whole packet (code to the end) as given.
EFI_STATUS PppSendRaw(PppContext* ppp, UINT16 protocol, const UINT8* packet, UINTN length);
UINT32 GetTimeBasedRandom();

// ---- ppp_link.cpp -----------------------------------------------------------
// The context's records, with the account and password copied from the
// configuration (checked by the caller).
void PppEnvironmentInit(PppContext* ppp, PPPOEService* owner, const PppoeConfig* config);
// The PADS was accepted: LCP waits in Req-Sent for Session's request.
void PppLinkUp(PppContext* ppp);
// Session: LCP's first Configure-Request (at TPL_CALLBACK).
void PppOpenLcp(PppContext* ppp);
// Back to the initial states (the session ended).
void PppReset(PppContext* ppp);
// A session frame's PPP payload.
void PppDispatch(PppContext* ppp, const UINT8* payload, UINTN length);
// One 0.5 s tick: the restart timers.
void PppTick(PppContext* ppp);
// Authentication is done (or none was asked for): IPCP starts.
void PppAuthenticated(PppContext* ppp);
UINT8 PppNextIdentifier(PppContext* ppp);
void PppWipeCredentials(PppContext* ppp);

// ---- ppp_auth.cpp -----------------------------------------------------------
// LCP opened and the server asked for PAP: the first Authenticate-Request.
void PapStart(PppContext* ppp);
void PapTick(PppContext* ppp);
void PPP_PAP_Interpret(PppContext* ppp, const ControlPacket& packet);
void PPP_CHAP_Interpret(PppContext* ppp, const ControlPacket& packet);

}  // namespace net
