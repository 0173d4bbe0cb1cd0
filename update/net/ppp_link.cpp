// LCP and IPCP: the option negotiation automaton of RFC 1661 for both,
// the PPP dispatcher of session frames, and the link's phases.
//
// A Configure-Ack, -Nak or -Reject counts only when its identifier is
// that of the last request sent (and an Ack only when it echoes that
// request); anything else is dropped, as are packets whose lengths do
// not add up. After a Nak or Reject the next request is the adjusted
// one, in every state.
#include "base/memory.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/pppoe.h"

namespace net {

namespace {

// Serves our own requests and, through LcpCheckRequest, the number suggested to a peer whose magic
// number equals ours.
UINT32 FreshMagic() {
  UINT32 v = GetTimeBasedRandom();
  return v ? v : 0x5A5A0001;  // zero is no magic number (RFC 1661)
}

// What differs between LCP and IPCP.
struct ProtocolOps {
  const CHAR8* name;
  // Writes the options into `out`, which has the size of fsm.Request, and returns their length.
  UINTN (*buildRequest)(PppContext* ppp, UINT8* out);
  // The peer's Configure-Request; the Nak or Reject list into `list`.
  ConfigureReply (*checkRequest)(PppContext* ppp, const ControlPacket& packet, bool nakAllowed, UINT8* list,
                                 UINTN* listLength);
  // Both change the stored request options and return false when the packet is to be dropped.
  // IPCP's applyReject can also stop its own automaton.
  bool (*applyNak)(PppContext* ppp, const ControlPacket& packet);
  bool (*applyReject)(PppContext* ppp, const ControlPacket& packet);
  // State is already Opened when up is called, and still Opened when down is called; the new state
  // is stored afterwards.
  void (*up)(PppContext* ppp);    // this layer is open
  void (*down)(PppContext* ppp);  // it left Opened
};

// ---- the automaton's actions ----

void InitializeRestartCount(PppAutomaton& fsm, UINT8 count) { fsm.RestartCount = count; }

// Builds the options anew for every send and keeps a copy with its length and identifier, because
// a Configure-Ack is compared with exactly these bytes. A repeat has a new identifier, and for LCP
// a new magic number, so an Ack of the earlier send no longer counts.
void SendConfigureRequest(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm) {
  NetLog(fsm.Protocol == kPppLcp ? "LCP Send Config Req\n" : "NCP_IP_Send_Config_Req\n");
  UINT8 options[sizeof fsm.Request];
  UINTN length = ops.buildRequest(ppp, options);
  fw::MemCopy(fsm.Request, options, length);
  fsm.RequestLength = static_cast<UINT8>(length);
  fsm.RequestIdentifier = PppNextIdentifier(ppp);
  fsm.RequestSent = TRUE;
  // The first send counts too: a count of 10 becomes 9 here, and Timeout gives up after 10
  // requests in all. Zero stays zero instead of wrapping.
  if (fsm.RestartCount) --fsm.RestartCount;
  fsm.RestartTicks = kRestartTicks;
  // A send that fails is repeated by the restart timer.
  PppSendPacket(ppp, fsm.Protocol, kConfigureRequest, fsm.RequestIdentifier, options, length);
}

// Leaves the stored request and its identifier alone; ReceiveTerminateAck compares no identifier.
void SendTerminateRequest(PppContext* ppp, PppAutomaton& fsm) {
  if (fsm.RestartCount) --fsm.RestartCount;
  fsm.RestartTicks = kRestartTicks;
  PppSendPacket(ppp, fsm.Protocol, kTerminateRequest, PppNextIdentifier(ppp), nullptr, 0);
}

// A reply carries the identifier of the packet it answers, where the requests above take a new
// one.
void SendReply(PppContext* ppp, UINT16 protocol, UINT8 code, const ControlPacket& to, const UINT8* data, UINTN length) {
  PppSendPacket(ppp, protocol, code, to.identifier, data, length);
}

void SendCodeReject(PppContext* ppp, UINT16 protocol, const ControlPacket& packet) {
  // The rejected packet as data, cut to what a frame holds.
  UINTN length = packet.length;
  // Leaves room for the protocol field and this packet's own header: 1492 - 2 - 4 = 1486 bytes.
  if (length > kPppoeMru - 2 - 4) length = kPppoeMru - 2 - 4;
  // Stepping back four bytes reaches the code byte, because ReadControlPacket points data just
  // past the header in the same buffer. packet.length counts that header as well.
  PppSendPacket(ppp, protocol, kCodeReject, PppNextIdentifier(ppp), packet.data - 4, length);
}

void ThisLayerUp(PppContext* ppp, const ProtocolOps& ops) { ops.up(ppp); }
void ThisLayerDown(PppContext* ppp, const ProtocolOps& ops) { ops.down(ppp); }

void StopTimer(PppAutomaton& fsm) { fsm.RestartTicks = 0; }

// A new request and back to Req-Sent (leaving Opened first when open).
void Renegotiate(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm) {
  // RestartCount is not refilled here: Ack-Rcvd and Opened are reached only after an Ack, which
  // has already refilled it.
  if (fsm.State == kOpened) ThisLayerDown(ppp, ops);
  SendConfigureRequest(ppp, ops, fsm);
  fsm.State = kReqSent;
}

// ---- events ----

void ReceiveConfigureRequest(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm, const ControlPacket& p) {
  if (fsm.State < kClosed || fsm.State == kClosing || fsm.State == kStopping) return;
  // Closed refuses with a Terminate-Ack, while Stopped goes on and negotiates again below.
  if (fsm.State == kClosed) {
    SendReply(ppp, fsm.Protocol, kTerminateAck, p, nullptr, 0);
    return;
  }
  UINT8 list[kPppoeMru];
  UINTN listLength = 0;
  // Checked before the layer is taken down, so a malformed request leaves an open link as it is.
  // For LCP an acceptable request stores its AuthProtocol here, and LcpDown does not clear it, so
  // the next LcpUp uses it. Once NakCount reaches kMaxFailure, LCP rejects what it would have
  // Nak'd, which ends an endless exchange of Naks.
  ConfigureReply reply = ops.checkRequest(ppp, p, fsm.NakCount < kMaxFailure, list, &listLength);
  if (reply == ConfigureReply::Drop) {
    NetLog("%a: Configure-Request dropped\n", ops.name);
    return;
  }
  bool good = reply == ConfigureReply::Ack;
  if (fsm.State == kOpened) {
    // The peer is starting over, so both directions must be agreed again: the layer goes down and
    // our own request goes out before the answer.
    ThisLayerDown(ppp, ops);
    SendConfigureRequest(ppp, ops, fsm);
  } else if (fsm.State == kStopped) {
    // Stopped may have been reached with the count used up; without the refill the first timeout
    // would end the new attempt.
    InitializeRestartCount(fsm, kMaxConfigure);
    SendConfigureRequest(ppp, ops, fsm);
  }
  if (good) {
    NetLog("LCP Send ACK Message\n");
    // An Ack repeats the peer's options byte for byte; a Nak or Reject carries only the list made
    // by the check.
    SendReply(ppp, fsm.Protocol, kConfigureAck, p, p.data, p.dataLength);
    fsm.NakCount = 0;
  } else {
    NetLog("LCP Send NACK Message\n");
    SendReply(ppp, fsm.Protocol, reply == ConfigureReply::Nak ? kConfigureNak : kConfigureReject, p, list, listLength);
    if (reply == ConfigureReply::Nak) ++fsm.NakCount;
  }
  switch (fsm.State) {
    // Our request is already acknowledged, so accepting the peer's completes both directions. If
    // it is refused, Ack-Rcvd is kept and the timer runs on until the peer asks again.
    case kAckRcvd:
      if (good) {
        fsm.State = kOpened;
        StopTimer(fsm);
        ThisLayerUp(ppp, ops);
      }
      break;
    default:  // Stopped, Req-Sent, Ack-Sent, Opened
      // Opened and Stopped have just sent a request above, so they continue like Req-Sent.
      fsm.State = good ? kAckSent : kReqSent;
      break;
  }
}

// An Ack, Nak or Reject answers our last request only with its identifier.
bool AnswersOurRequest(const PppAutomaton& fsm, const ControlPacket& p) {
  // RequestSent matters after PppLinkUp or PppReset, when RequestIdentifier still belongs to an
  // earlier link and could match by chance.
  return fsm.RequestSent && p.identifier == fsm.RequestIdentifier;
}

void ReceiveConfigureAck(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm, const ControlPacket& p) {
  if (fsm.State < kClosed || fsm.State == kClosing || fsm.State == kStopping) return;
  // The lengths are compared first, so MemCompare stays within both buffers. An Ack with a
  // changed, missing or reordered option fails here, and during negotiation the restart timer then
  // sends a new request.
  if (!AnswersOurRequest(fsm, p) || p.dataLength != fsm.RequestLength ||
      fw::MemCompare(p.data, fsm.Request, p.dataLength) != 0) {
    NetLog("%a: Configure-Ack does not match the request\n", ops.name);
    return;
  }
  switch (fsm.State) {
    case kClosed:
    case kStopped: SendReply(ppp, fsm.Protocol, kTerminateAck, p, nullptr, 0); break;
    case kReqSent:
      // The restart timer runs on: the peer's own request is still to come.
      InitializeRestartCount(fsm, kMaxConfigure);
      fsm.State = kAckRcvd;
      break;
    case kAckRcvd: Renegotiate(ppp, ops, fsm); break;  // a second Ack: crossed connection
    // The peer's request was acknowledged earlier, so this Ack is the missing half.
    case kAckSent:
      InitializeRestartCount(fsm, kMaxConfigure);
      StopTimer(fsm);
      fsm.State = kOpened;
      ThisLayerUp(ppp, ops);
      break;
    // The request was acknowledged before the layer opened, so a further Ack shows the two sides
    // out of step and both negotiate again.
    case kOpened: Renegotiate(ppp, ops, fsm); break;
  }
}

void ReceiveConfigureNakOrReject(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm, const ControlPacket& p) {
  if (fsm.State < kClosed || fsm.State == kClosing || fsm.State == kStopping) return;
  if (!AnswersOurRequest(fsm, p)) {
    NetLog("%a: Configure-Nak/Reject for another request\n", ops.name);
    return;
  }
  // Must come before the next request is sent, because it changes the options that buildRequest
  // reads.
  bool valid = p.code == kConfigureNak ? ops.applyNak(ppp, p) : ops.applyReject(ppp, p);
  if (!valid) {
    NetLog("%a: Configure-Nak/Reject dropped\n", ops.name);
    return;
  }
  // IpcpApplyReject may have changed State during the call above. Without this return the switch
  // would answer with a Terminate-Ack.
  if (fsm.State == kStopped && fsm.Protocol == kPppIpcp) return;  // the address was rejected
  switch (fsm.State) {
    case kClosed:
    case kStopped: SendReply(ppp, fsm.Protocol, kTerminateAck, p, nullptr, 0); break;
    case kReqSent:
    case kAckSent:
      // The adjusted request gets the full number of tries. Ack-Sent is kept, since our Ack of the
      // peer's options still stands.
      InitializeRestartCount(fsm, kMaxConfigure);
      SendConfigureRequest(ppp, ops, fsm);
      break;
    case kAckRcvd: Renegotiate(ppp, ops, fsm); break;
    case kOpened: Renegotiate(ppp, ops, fsm); break;
  }
}

void ReceiveTerminateRequest(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm, const ControlPacket& p) {
  if (fsm.State < kClosed) return;
  NetLog("%a: Terminate-Request\n", ops.name);
  SendReply(ppp, fsm.Protocol, kTerminateAck, p, p.data, p.dataLength);
  // The half that was agreed no longer holds, but our request is still out and its timer runs on.
  if (fsm.State == kAckRcvd || fsm.State == kAckSent) fsm.State = kReqSent;
  if (fsm.State == kOpened) {
    ThisLayerDown(ppp, ops);
    // A zero count with a running timer waits one period after the Terminate-Ack. Timeout then
    // finds no tries left and moves to Stopped without sending a Terminate-Request.
    fsm.RestartCount = 0;
    fsm.RestartTicks = kRestartTicks;
    fsm.State = kStopping;
  }
}

// In Ack-Rcvd and Opened no Terminate-Request of ours is waiting, so this Ack means that the peer
// has dropped its side and our request must be agreed again.
void ReceiveTerminateAck(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm) {
  switch (fsm.State) {
    case kClosing:
      StopTimer(fsm);
      fsm.State = kClosed;
      break;
    case kStopping:
      StopTimer(fsm);
      fsm.State = kStopped;
      break;
    case kAckRcvd: fsm.State = kReqSent; break;
    case kOpened: Renegotiate(ppp, ops, fsm); break;
    default: break;
  }
}

// A Code-Reject of a code the protocol needs, or a Protocol-Reject of the
// protocol: the peer cannot run it.
void ReceiveCatastrophicReject(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm) {
  NetLog("%a: rejected by the peer\n", ops.name);
  switch (fsm.State) {
    case kClosing:
      StopTimer(fsm);
      fsm.State = kClosed;
      break;
    // No layer is open in these states, so the automaton stops at once and sends nothing.
    case kStopping:
    case kReqSent:
    case kAckRcvd:
    case kAckSent:
      StopTimer(fsm);
      fsm.State = kStopped;
      break;
    // An open layer is closed in order. For LCP the down step takes IPCP along, and the count is
    // set before the send because the send uses up one try.
    case kOpened:
      ThisLayerDown(ppp, ops);
      InitializeRestartCount(fsm, kMaxTerminate);
      SendTerminateRequest(ppp, fsm);
      fsm.State = kStopping;
      break;
    default: break;
  }
}

void Timeout(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm) {
  // Read before any send, because sending lowers the count: the last try still gets its full
  // waiting time.
  bool more = fsm.RestartCount > 0;
  switch (fsm.State) {
    case kClosing:
    case kStopping:
      if (more)
        SendTerminateRequest(ppp, fsm);
      else
        fsm.State = fsm.State == kClosing ? kClosed : kStopped;
      break;
    case kReqSent:
    case kAckRcvd:
    case kAckSent:
      if (more) {
        SendConfigureRequest(ppp, ops, fsm);
        // The Ack received was for the earlier request. The one just sent has a new identifier and
        // needs its own Ack.
        if (fsm.State == kAckRcvd) fsm.State = kReqSent;
      } else {
        NetLog("%a: no answer after %d requests\n", ops.name, kMaxConfigure);
        // The timer has already run out, so nothing more is sent until another event, such as a
        // Configure-Request from the peer.
        fsm.State = kStopped;
      }
      break;
    default: break;
  }
}

void Receive(PppContext* ppp, const ProtocolOps& ops, PppAutomaton& fsm, const ControlPacket& p) {
  switch (p.code) {
    case kConfigureRequest: ReceiveConfigureRequest(ppp, ops, fsm, p); break;
    case kConfigureAck: ReceiveConfigureAck(ppp, ops, fsm, p); break;
    case kConfigureNak:
    case kConfigureReject: ReceiveConfigureNakOrReject(ppp, ops, fsm, p); break;
    case kTerminateRequest: ReceiveTerminateRequest(ppp, ops, fsm, p); break;
    case kTerminateAck: ReceiveTerminateAck(ppp, ops, fsm); break;
    // The data of a Code-Reject is the rejected packet, so data[0] is its code; codes 1 to 7 are
    // those the automaton needs.
    case kCodeReject:
      // Rejecting a code LCP or IPCP cannot do without ends it; the rest
      // (echo, discard) can be lived without.
      if (p.dataLength >= 1 && p.data[0] >= kConfigureRequest && p.data[0] <= kCodeReject)
        ReceiveCatastrophicReject(ppp, ops, fsm);
      break;
    default:
      // For IPCP this includes codes 8 to 11, which ReceiveLcp takes out for LCP before it calls
      // here.
      if (fsm.State >= kClosed) SendCodeReject(ppp, fsm.Protocol, p);
      break;
  }
}

// ---- LCP ----

UINTN LcpBuildRequest(PppContext* ppp, UINT8* out) {
  LCPService& lcp = ppp->Lcp;
  // Also replaces a number just set by a Nak. The value stays in Options, where LcpCheckRequest
  // compares the peer's number with it and echo replies copy it.
  if (lcp.Options.magic) lcp.Options.magicValue = FreshMagic();
  return BuildLcpRequestOptions(lcp.Options, out);
}

ConfigureReply LcpCheckRequest(PppContext* ppp, const ControlPacket& p, bool nakAllowed, UINT8* list,
                               UINTN* listLength) {
  NetLog("LCP_Configure_Req_Check\n");
  LCPService& lcp = ppp->Lcp;
  UINT32 ours = lcp.Options.magic ? lcp.Options.magicValue : 0;
  LcpRequestCheck r = CheckLcpRequest(p.data, p.dataLength, ours, FreshMagic(), nakAllowed, list, kPppoeMru);
  *listLength = r.listLength;
  // Stored only with an Ack, so a refused request leaves the earlier values. An accepted request
  // without an authentication option stores 0, which sends LcpUp straight on to IPCP.
  if (r.reply == ConfigureReply::Ack) {
    lcp.PeerMru = r.peerMru;
    lcp.AuthProtocol = r.authProtocol;
    if (r.authProtocol == kPppChap) NetLog("PPP_CHAP_PROTOCOL\n");
    if (r.authProtocol == kPppPap) NetLog("PPP_PAP_PROTOCOL\n");
  }
  return r.reply;
}

bool LcpApplyNak(PppContext* ppp, const ControlPacket& p) {
  return ApplyLcpNak(p.data, p.dataLength, FreshMagic(), &ppp->Lcp.Options);
}

bool LcpApplyReject(PppContext* ppp, const ControlPacket& p) {
  return ApplyLcpReject(p.data, p.dataLength, &ppp->Lcp.Options);
}

void IpcpLowerDown(PppContext* ppp);

void LcpUp(PppContext* ppp) {
  ppp->Lcp.EchoCount = 0;
  NetLog("Set LCPCurrentState to OPEND\n");
  switch (ppp->Lcp.AuthProtocol) {
    case kPppPap: PapStart(ppp); break;
    // Nothing is sent here: in CHAP the peer speaks first, with a Challenge.
    case kPppChap:
      NetLog("!!PPP CHAP Configure Request!!\n");
      ppp->Phase = kPhaseChap;
      ppp->CurrentProtocol = kPppChap;
      ppp->Owner->Config->CurrentProtocol = kPppChap;
      break;
    default: PppAuthenticated(ppp); break;
  }
}

// Authentication counts for one opening of LCP only, so its state is emptied. IPCP goes back to a
// state from which PppAuthenticated can start it again.
void LcpDown(PppContext* ppp) {
  ppp->Pap = {};
  ppp->Chap = {};
  ppp->Phase = kPhaseLcp;
  IpcpLowerDown(ppp);
}

const ProtocolOps kLcpOps = {"LCP", LcpBuildRequest, LcpCheckRequest, LcpApplyNak, LcpApplyReject, LcpUp, LcpDown};

// ---- IPCP ----

UINTN IpcpBuildRequest(PppContext* ppp, UINT8* out) { return BuildIpcpRequestOptions(ppp->Ipcp.Options, out); }

// The Nak flag has no name because CheckIpcpRequest answers with Ack, Reject or Drop, never with a
// Nak.
ConfigureReply IpcpCheckRequest(PppContext* ppp, const ControlPacket& p, bool, UINT8* list, UINTN* listLength) {
  NetLog("NCP_Configure_Req_Check\n");
  IpcpRequestCheck r = CheckIpcpRequest(p.data, p.dataLength, list, kPppoeMru);
  *listLength = r.listLength;
  // A refused request stores nothing, even if some of its options were acceptable.
  if (r.reply != ConfigureReply::Ack) return r.reply;
  IPCPService& ipcp = ppp->Ipcp;
  if (r.peerAddressGiven) {
    NetLog("PPPoE NCP_IP_ADDRESS IP = %d.%d.%d.%d\n", r.peerAddress[0], r.peerAddress[1], r.peerAddress[2],
           r.peerAddress[3]);
    // The server's own address: never the station's.
    fw::MemCopy(ipcp.PeerAddress, r.peerAddress, 4);
    if (IsZeroAddress(r.peerAddress)) ++ppp->Lcp.DiscardCount;
  }
  for (int i = 0; i < 2; ++i) {
    if (!r.dnsGiven[i]) continue;
    NetLog(
        i ? "PPPoE NCP_SECONDARY_DNS_ADDRESS IP = %d.%d.%d.%d\n" : "PPPoE NCP_PRIMARY_DNS_ADDRESS IP = %d.%d.%d.%d\n",
        r.dns[i][0], r.dns[i][1], r.dns[i][2], r.dns[i][3]);
    // Kept apart from Options, which holds the addresses our own request asks for.
    ipcp.PeerDnsGiven[i] = TRUE;
    fw::MemCopy(ipcp.PeerDns[i], r.dns[i], 4);
  }
  return r.reply;
}

bool IpcpApplyNak(PppContext* ppp, const ControlPacket& p) {
  NetLog("NCP_Configure_Nak_Check\n");
  return ApplyIpcpNak(p.data, p.dataLength, &ppp->Ipcp.Options);
}

bool IpcpApplyReject(PppContext* ppp, const ControlPacket& p) {
  NetLog("NCP_IP_Configure_Reject_Check\n");
  bool addressRejected = false;
  if (!ApplyIpcpReject(p.data, p.dataLength, &ppp->Ipcp.Options, &addressRejected)) return false;
  if (addressRejected) {
    // The station cannot do without an address.
    NetLog("[NCP_IP_Configure_Reject_Check] Status = %x\n", EFI_UNSUPPORTED);
    // The caller takes this state as its sign to send nothing more, and the stopped timer keeps
    // Timeout from repeating the request.
    ppp->Ipcp.Fsm.State = kStopped;
    StopTimer(ppp->Ipcp.Fsm);
  }
  return true;
}

void IpcpUp(PppContext* ppp) {
  NetLog("IPCP Current State = OPENED\n");
  ppp->Phase = kPhaseDone;
}

void IpcpDown(PppContext* ppp) { ppp->Phase = kPhaseIpcp; }

const ProtocolOps kIpcpOps = {"IPCP",          IpcpBuildRequest, IpcpCheckRequest, IpcpApplyNak,
                              IpcpApplyReject, IpcpUp,           IpcpDown};

// LCP left Opened: IPCP's lower layer is down.
void IpcpLowerDown(PppContext* ppp) {
  PppAutomaton& fsm = ppp->Ipcp.Fsm;
  // Initial and Starting are the two states PppAuthenticated accepts, so IPCP is negotiated from
  // the beginning once LCP is open again.
  switch (fsm.State) {
    case kInitial:
    case kStarting: break;
    case kClosed:
    case kClosing: fsm.State = kInitial; break;
    case kOpened:
      IpcpDown(ppp);
      fsm.State = kStarting;
      break;
    // This includes Stopped, so an IPCP that gave up gets another try after LCP reopens.
    default: fsm.State = kStarting; break;
  }
  StopTimer(fsm);
}

void ReceiveLcp(PppContext* ppp, const ControlPacket& p) {
  NetLog("PPP_LCP_Interpret\n");
  LCPService& lcp = ppp->Lcp;
  NetLog("LCPCurrentState = %x\n", lcp.Fsm.State);
  switch (p.code) {
    case kProtocolReject:
      // The data begins with the rejected protocol. Only IPCP is acted on, and it ends through its
      // own automaton while LCP stays open.
      if (lcp.Fsm.State == kOpened && p.dataLength >= 2 && ReadBe16(p.data) == kPppIpcp)
        ReceiveCatastrophicReject(ppp, kIpcpOps, ppp->Ipcp.Fsm);
      return;
    case kEchoRequest:
      if (lcp.Fsm.State == kOpened && p.dataLength >= 4) {
        NetLog("LCP Send Echo Reply\n");
        UINT8 reply[kPppoeMru];
        // Cut to 1492 - 6 = 1486 bytes. At least four remain, as the test above requires, so the
        // magic number fits.
        UINTN length = p.dataLength > sizeof reply - 6 ? sizeof reply - 6 : p.dataLength;
        fw::MemCopy(reply, p.data, length);
        UINT32 magic = lcp.Options.magic ? lcp.Options.magicValue : 0;
        // The first four bytes held the sender's magic number; ours replaces them, high byte
        // first, so 0x5A5A0001 becomes 5A 5A 00 01. The data after them goes back unchanged.
        for (int i = 0; i < 4; ++i) reply[i] = static_cast<UINT8>(magic >> (24 - 8 * i));
        PppSendPacket(ppp, kPppLcp, kEchoReply, p.identifier, reply, length);
      }
      return;
    case kEchoReply: lcp.EchoCount = 0; return;
    case kDiscardRequest: ++lcp.DiscardCount; return;
    default: Receive(ppp, kLcpOps, lcp.Fsm, p);
  }
}

void ReceiveIpcp(PppContext* ppp, const ControlPacket& p) {
  NetLog("PPP NCP IP Interpret\n");
  // Until authentication is over, IPCP has no lower layer.
  if (ppp->Ipcp.Fsm.State < kClosed) {
    ++ppp->Lcp.DiscardCount;
    return;
  }
  Receive(ppp, kIpcpOps, ppp->Ipcp.Fsm, p);
}

}  // namespace

// One counter serves LCP and IPCP alike, so their requests do not share a number until it wraps
// from 255 to 0.
UINT8 PppNextIdentifier(PppContext* ppp) { return ++ppp->Identifier; }

// Only fills in settings. Negotiation starts with PppLinkUp and then PppOpenLcp, in that order.
void PppEnvironmentInit(PppContext* ppp, PPPOEService* owner, const PppoeConfig* config) {
  NetLog("PPP Environment Init\n");
  ppp->Role = 1;
  ppp->Owner = owner;
  ppp->Address = owner->Address;
  ppp->Lcp.Fsm.Protocol = kPppLcp;
  // A configured MRU of zero means 1492. Whether the MRU option is sent at all depends on
  // RequestMru alone.
  ppp->Lcp.MRU = config->MRU ? config->MRU : kPppoeMru;
  ppp->Lcp.Options = {config->RequestMru != 0, ppp->Lcp.MRU, true, FreshMagic()};
  ppp->Ipcp.Fsm.Protocol = kPppIpcp;
  fw::MemCopy(ppp->Ipcp.PeerAddress, config->PeerAddress, 4);
  // Both DNS servers are asked for from the start, with the configured addresses as the first
  // proposal; the server can answer with others in a Nak.
  ppp->Ipcp.Options.primaryDns = TRUE;
  ppp->Ipcp.Options.secondaryDns = TRUE;
  fw::MemCopy(ppp->Ipcp.Options.primary, config->PrimaryDns, 4);
  fw::MemCopy(ppp->Ipcp.Options.secondary, config->SecondaryDns, 4);
  // The context holds its own copy until PppWipeCredentials; PppReset leaves it in place.
  PppCredentials& c = ppp->Credentials;
  c.NameLength = config->LoginNameLength;
  c.PasswordLength = config->LoginPasswordLength;
  fw::MemCopy(c.Name, config->Login_Name, c.NameLength);
  fw::MemCopy(c.Password, config->Login_Password, c.PasswordLength);
  ppp->HaveCredentials = TRUE;
}

void PppWipeCredentials(PppContext* ppp) {
  fw::SecureZero(&ppp->Credentials, sizeof ppp->Credentials);
  ppp->HaveCredentials = FALSE;
  // A PAP request repeated after this would have no name or password to carry.
  ppp->Pap.RestartTicks = 0;
}

void PppLinkUp(PppContext* ppp) {
  ppp->Phase = kPhaseLcp;
  ppp->LinkUp = 1;
  PppAutomaton& lcp = ppp->Lcp.Fsm;
  // LCP enters Req-Sent before any request has gone out, so a Configure-Request from the peer can
  // be answered before PppOpenLcp runs. The timer stays off until then.
  lcp.State = kReqSent;
  lcp.RequestSent = FALSE;
  lcp.RestartTicks = 0;
  InitializeRestartCount(lcp, kMaxConfigure);
}

void PppOpenLcp(PppContext* ppp) {
  PppAutomaton& lcp = ppp->Lcp.Fsm;
  // Ack-Sent is allowed because the peer may have asked first. In other states, such as Initial
  // before PppLinkUp, the call does nothing.
  if (lcp.State != kReqSent && lcp.State != kAckSent) return;
  ppp->Phase = kPhaseLcp;
  ppp->CurrentProtocol = kPppLcp;
  InitializeRestartCount(lcp, kMaxConfigure);
  SendConfigureRequest(ppp, kLcpOps, lcp);
}

void PppAuthenticated(PppContext* ppp) {
  PppAutomaton& ipcp = ppp->Ipcp.Fsm;
  // A repeated call while IPCP is negotiating or open must not restart it.
  if (ipcp.State != kInitial && ipcp.State != kStarting) return;
  NetLog("!!PPP IPCP Configure Request!!\n");
  ppp->Phase = kPhaseIpcp;
  ppp->CurrentProtocol = kPppIpcp;
  ppp->Owner->Config->CurrentProtocol = kPppIpcp;
  InitializeRestartCount(ipcp, kMaxConfigure);
  ipcp.RequestSent = FALSE;
  ipcp.State = kReqSent;
  SendConfigureRequest(ppp, kIpcpOps, ipcp);
}

// Sends nothing and calls no down function. Request options, credentials and the identifier
// counter survive, so PppLinkUp can start again with the same settings.
void PppReset(PppContext* ppp) {
  ppp->Phase = 0;
  ppp->LinkUp = 0;
  ppp->Lcp.Fsm.State = kInitial;
  ppp->Lcp.Fsm.RestartTicks = 0;
  ppp->Lcp.Fsm.RequestSent = FALSE;
  ppp->Ipcp.Fsm.State = kInitial;
  ppp->Ipcp.Fsm.RestartTicks = 0;
  ppp->Ipcp.Fsm.RequestSent = FALSE;
  ppp->Pap = {};
  ppp->Chap = {};
}

void PppTick(PppContext* ppp) {
  PppAutomaton& lcp = ppp->Lcp.Fsm;
  // Zero means stopped. A value of 3 reaches Timeout on the third call, and a send there loads the
  // timer again.
  if (lcp.RestartTicks && --lcp.RestartTicks == 0) Timeout(ppp, kLcpOps, lcp);
  PppAutomaton& ipcp = ppp->Ipcp.Fsm;
  if (ipcp.RestartTicks && --ipcp.RestartTicks == 0) Timeout(ppp, kIpcpOps, ipcp);
  PapTick(ppp);
}

void PppDispatch(PppContext* ppp, const UINT8* payload, UINTN length) {
  PppFrameView frame;
  if (!ReadPppFrame(payload, length, &frame)) return;
  if (frame.protocol == kPppIp) {
    ppp->CurrentProtocol = 0x21;  // IP data: the encapsulating driver's
    return;
  }
  bool known = frame.protocol == kPppLcp || frame.protocol == kPppIpcp || frame.protocol == kPppPap ||
               frame.protocol == kPppChap;
  if (!known) {
    // Protocol-Reject: the protocol and the rejected information, only
    // while LCP is open (RFC 1661).
    if (ppp->Lcp.Fsm.State != kOpened) return;
    UINT8 data[kPppoeMru];
    UINTN info = frame.informationLength;
    // Room for the protocol field, the rejected protocol and the header: 1492 - 2 - 2 - 4 = 1484
    // bytes.
    if (info > sizeof data - 2 - 2 - 4) info = sizeof data - 2 - 2 - 4;
    WriteBe16(data, frame.protocol);
    fw::MemCopy(data + 2, frame.information, info);
    PppSendPacket(ppp, kPppLcp, kProtocolReject, PppNextIdentifier(ppp), data, info + 2);
    return;
  }
  ControlPacket packet;
  // A malformed packet is dropped before it changes anything. The views point into `payload`, so
  // they hold only during this call.
  if (!ReadControlPacket(frame.information, frame.informationLength, &packet)) return;
  if (frame.protocol == kPppLcp) {
    ppp->Lcp.RxProtocol = frame.protocol;
    ppp->Lcp.RxLength = packet.length;
    ppp->Lcp.ReceiveIdentifier = packet.identifier;
  }
  switch (frame.protocol) {
    case kPppLcp: ReceiveLcp(ppp, packet); break;
    case kPppIpcp: ReceiveIpcp(ppp, packet); break;
    case kPppPap: PPP_PAP_Interpret(ppp, packet); break;
    case kPppChap:
      // CHAP was agreed in LCP's negotiation, so it counts only while LCP is open.
      if (ppp->Lcp.Fsm.State == kOpened) PPP_CHAP_Interpret(ppp, packet);
      break;
  }
}

}  // namespace net
