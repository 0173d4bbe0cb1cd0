// tarnpppoe: PPPOEInit, Discovery, Session and PPPOE_Stop; PPPoE
// discovery (RFC 2516) and the session frames over the platform's managed
// network child; the 0.5 s timer; TarnPppoeData.
//
// The managed network child is configured once, without a protocol type
// filter, and the receive handler sorts frames by EtherType: in session
// the concentrator's PADT (discovery type) must still be heard, and a
// reconfiguration when the PADS arrives could flush the LCP request that
// follows it.
//
// Peers are checked: PADO and PADS must carry our Host-Uniq; the PADS,
// the PADT and every session frame must come from the concentrator whose
// PADO was taken, with our session id. Every wait is bounded: discovery
// by its retransmission count, Session by its 40 s limit and the PPP
// restart timers.
#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_services.h"
#include "platform/hw.h"
#include "update/net/members.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/pppoe.h"
#include "update/net/pppoe_frame.h"

namespace net {

namespace {

// The texts are matched by position: locate, create, open, close, destroy. OpenServiceChild and
// CloseServiceChild are given the same table, so a reordered entry would log the wrong step.
constexpr ChildTexts kMnpTexts = {"Locate Mnp Service Binding Fail\n", "Create Mnp Child Fail\n",
                                  "Open Mnp Protocol Fail= %r\n", "Close Mnp Protocol Fail= %r\n",
                                  "Destroy Mnp Child Fail= %r\n"};
constexpr ChildTexts kIp4Texts = {"Locate Ip Service Binding Protocol Fail\n", "Create Ip Child Handle Fail\n",
                                  "Open Ip Protocol Fail= %r\n", "Close Ip Protocol Fail= %r\n",
                                  "Destroy Ip Child Fail= %r\n"};
constexpr UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr UINT8 kNoSession[2] = {0, 0};
// Four bytes without a terminator. Its length always travels beside it, in ServiceNameLength.
constexpr CHAR8 kServiceName[4] = {'B', 'I', 'O', 'S'};
constexpr UINTN kLogBytes = 30;

// The attempt in progress; a new PPPOEInit tears the previous one down.
PPPOEService* gCurrentPppoe;

// This reads the record before comparing it with gCurrentPppoe, so the pointer must still lead to
// allocated memory. TearDown keeps the record for that reason, and FreeService runs only when
// PPPOEInit fails and hands out no instance.
bool Usable(const PPPOEService* s) { return s && !s->TornDown && s == gCurrentPppoe; }

bool SameMac(const UINT8* a, const UINT8* b) { return fw::MemCompare(a, b, 6) == 0; }

// Holds off the timer and receive notifications for the length of a scope. The destructor restores
// the old TPL on early returns too. The caller must not already be above TPL_CALLBACK, since
// RaiseTPL cannot lower the level.
class TplRaise {
 public:
  TplRaise() : old_(fw::gBootServices->RaiseTPL(TPL_CALLBACK)) {}
  ~TplRaise() { fw::gBootServices->RestoreTPL(old_); }

 private:
  EFI_TPL old_;
};

// ---- the log ----

// A frame's payload may carry an account and password (PAP) or what
// allows a guess of one (CHAP): those are never dumped.
bool MayDump(const UINT8* frame) {
  // Offset 12 holds the EtherType and offset 18 the PPPoE length. A payload under 2 bytes has no
  // room for a PPP protocol number, so the length is tested before that number is read.
  if (ReadBe16(frame + 12) != kEtherTypeSession || ReadBe16(frame + 18) < 2) return true;
  UINT16 protocol = ReadBe16(frame + kPppoeHeaderSize);
  return protocol != kPppPap && protocol != kPppChap;
}

void LogFrame(const CHAR8* format, const UINT8* frame) {
  UINT16 length = ReadBe16(frame + 18);
  NetLog(format, ReadBe16(frame + 12), frame[14], frame[15], ReadBe16(frame + 16), length);
  // The length comes from the frame itself, so it must already be known to fit the buffer.
  // Received frames get here only after ReadPppoeFrame accepted them.
  if (MayDump(frame)) NetLogHex("", frame + kPppoeHeaderSize, length < kLogBytes ? length : kLogBytes);
}

// ---- sending ----

struct TransmitRecord {
  // MNP works on the token, the transmit data and the frame until the completion event fires, so
  // they live in one pool record and not on the sender's stack.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData;
  UINT8* Frame;
  UINTN Length;
};

// Used by the completion and by the failure paths of PPPOE_Send_Frame. The event is null when its
// creation failed. Length is kept in the record because the secure free needs the frame's size.
void FreeTransmit(TransmitRecord* record) {
  // Frames may have carried credentials.
  fw::PoolFreeSecure(record->Frame, record->Length);
  if (record->Token.Event) fw::gBootServices->CloseEvent(record->Token.Event);
  fw::PoolFree(record);
}

// The transmit's status is not looked at. A lost PADI or PADR is covered by the timer's repeats,
// and lost PPP requests by the restart timers.
VOID EFIAPI TransmitDone(EFI_EVENT, VOID* context) { FreeTransmit(static_cast<TransmitRecord*>(context)); }

// ---- configuration copies ----

void FreeConfigCopies(PppoeConfig* config) {
  // The copies hang off the caller's PppoeConfig, not the instance. Nulling them makes a second
  // call harmless, and a null ACName or ACCookie tells HandlePado that nothing is on record yet.
  fw::PoolFreeAndNull(config->ACName);
  fw::PoolFreeAndNull(config->ServiceName);
  fw::PoolFreeAndNull(config->ACCookie);
  config->ACNameLength = config->ServiceNameLength = config->ACCookieLength = 0;
}

// At least one byte is allocated, so null means out of memory and nothing else. An AC-Cookie tag
// of length 0 thus gives a non-null pointer, and the PADR still echoes the empty tag.
UINT8* Copy(const ByteView& v) {
  auto* p = static_cast<UINT8*>(fw::PoolAlloc(v.length ? v.length : 1));
  if (p && v.length) fw::MemCopy(p, v.data, v.length);
  return p;
}

// ---- discovery frames ----

EFI_STATUS SendDiscovery(PPPOEService* s, UINT8 code) {
  auto* buffer = static_cast<UINT8*>(fw::PoolAlloc(kDiscoveryFrameSize));
  if (!buffer) {
    NetLog("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  PppoeConfig* config = s->Config;
  DiscoveryFrame frame;
  bool padt = code == kPadt;
  // A PADI is broadcast because no concentrator is known yet; PADR and PADT go to the one
  // HandlePado stored. Only the PADT names a session, as the id is not assigned before the PADS.
  BeginDiscoveryFrame(&frame, buffer, code == kPadi ? kBroadcast : s->Address->ServerMac, s->Address->ClientMac, code,
                      padt ? s->Address->SessionId : kNoSession);
  if (!padt) {
    // Each PADI and PADR gets a new Host-Uniq, repeats included, and HostUniqOurs accepts just the
    // latest. If the first PADI carried 1 and its repeat 2, a late PADO echoing 1 is dropped.
    ++s->PPPOEHostUniq;
    UINT8 uniq[4];
    // Low byte first, the order HostUniqOurs reads back: 0x00000102 goes out as 02 01 00 00. Both
    // loops must change together.
    for (int i = 0; i < 4; ++i) uniq[i] = static_cast<UINT8>(s->PPPOEHostUniq >> (8 * i));
    // A PADR names the service too, even an empty one (RFC 2516).
    EFI_STATUS status = AppendDiscoveryTag(&frame, kTagServiceName, config->ServiceName, config->ServiceNameLength);
    if (!EFI_ERROR(status)) status = AppendDiscoveryTag(&frame, kTagHostUniq, uniq, sizeof uniq);
    // The test is on the pointer, not the length, so a cookie that was present but empty is
    // returned as well.
    if (!EFI_ERROR(status) && code == kPadr && config->ACCookie)
      status = AppendDiscoveryTag(&frame, kTagAcCookie, config->ACCookie, config->ACCookieLength);
    if (EFI_ERROR(status)) {
      // The buffer still belongs to this function here. Once PPPOE_Send_Frame is called it has a
      // new owner, even if the send fails, and must not be freed again.
      fw::PoolFree(buffer);
      return status;
    }
  }
  return PPPOE_Send_Frame(s, nullptr, buffer);
}

// ---- the session's end ----

void PPPOETerminate(PPPOEService* s) {
  NetLog("PPPOETerminate\n");
  // An idle link has nothing to end, so repeated calls do no harm.
  if (s->PPPOEState == kPppoeIdle) {
    NetLog("PPPOE Current State is IDLE\n");
    return;
  }
  // The PADT needs the session state, the session id and a live MNP child, so it goes out before
  // the state changes and before TearDown. After the concentrator's own PADT the state is
  // kPppoeTerminated and no PADT is sent back.
  if (s->PPPOEState == kPppoeSession) SendDiscovery(s, kPadt);
  s->PPPOEState = kPppoeIdle;
  NetLog("PPPOEState set to IDLE\n");
  FreeConfigCopies(s->Config);
  PppReset(s->Ppp);
}

// The terminate leaves the state idle, which ends the polling loop in PppoeDiscovery and makes it
// return EFI_UNSUPPORTED.
void FailDiscovery(PPPOEService* s) {
  s->FailureCode = kFailDiscovery;
  PPPOETerminate(s);
}

// ---- discovery dispatch ----

bool HostUniqOurs(const PPPOEService* s, const DiscoveryTags& tags) {
  // Exactly 4 bytes are required because the loop reads data[0] to data[3].
  if (tags.hostUniqValue.length != 4) return false;
  UINT32 v = 0;
  for (int i = 0; i < 4; ++i) v |= UINT32(tags.hostUniqValue.data[i]) << (8 * i);
  return v == s->PPPOEHostUniq;
}

// The zero length is settled before MemCompare, so two empty values match without their pointers
// being used.
bool SameBytes(const UINT8* held, UINT32 heldLength, const ByteView& v) {
  return heldLength == v.length && (v.length == 0 || fw::MemCompare(held, v.data, v.length) == 0);
}

// The first PADO to pass every check wins: the state moves to kPadrSent, and DispatchDiscovery
// then turns later offers away. A failed check simply returns, leaving the PADI timer to go on
// waiting for another answer.
void HandlePado(PPPOEService* s, const PppoeFrameView& f, const DiscoveryTags& tags) {
  NetLog("PPPOE Receive PADO\n");
  PppoeConfig* config = s->Config;
  if (tags.hostUniq && tags.hostUniqValue.length != 4) {
    NetLog("Host-Uniq tag has wrong length: %x\n", tags.hostUniqValue.length);
    return;
  }
  if (!tags.hostUniq || tags.hostUniqRepeated) {
    NetLog("HaveHostUniq = 0\n");
    return;
  }
  if (!tags.acName.data) {
    NetLog("ACName == NULL\n");
    return;
  }
  if (tags.errorTag) {
    NetLog("ERROR Type\n");
    return;
  }
  if (!HostUniqOurs(s, tags)) {
    NetLog("HostUniq = %x PPPOEService->PPPOEHostUniq = %x\n", tags.hostUniqValue.data[0], s->PPPOEHostUniq);
    return;
  }
  if (!tags.serviceNameMatch) {
    NetLog("CheckPassFlag = %x\n", 0);
    return;
  }
  if (f.source[0] & 1) return;  // a group address answers nothing
  // A name can already be held while still waiting for a PADO, for example when an earlier offer's
  // name was copied but the allocation for its cookie failed. From then on just an offer with the
  // same name is taken.
  if (config->ACName && !SameBytes(config->ACName, config->ACNameLength, tags.acName)) {
    NetLog("AC Name different with earlier record\n");
    return;
  }
  if (config->ACCookie &&
      (!tags.acCookie.data || !SameBytes(config->ACCookie, config->ACCookieLength, tags.acCookie))) {
    NetLog("AC Cookie different with earlier record\n");
    return;
  }
  if (!config->ACName) {
    config->ACName = Copy(tags.acName);
    if (!config->ACName) return;
    config->ACNameLength = static_cast<UINT32>(tags.acName.length);
  }
  if (!config->ACCookie && tags.acCookie.data) {
    config->ACCookie = Copy(tags.acCookie);
    if (!config->ACCookie) return;
    config->ACCookieLength = static_cast<UINT32>(tags.acCookie.length);
  }
  // Must precede the PADR, which is addressed from this field. The PADS, the PADT and the session
  // frames are later compared with it too.
  fw::MemCopy(s->Address->ServerMac, f.source, 6);
  s->PPPOEState = kPadrSent;
  // The PADR gets its own five repeats, whatever the PADI used up. A failed send below needs no
  // handling, since the next tick sends again.
  config->RetryCount = 0;
  SendDiscovery(s, kPadr);
}

void HandlePads(PPPOEService* s, const PppoeFrameView& f, const DiscoveryTags& tags) {
  NetLog("PPPOE Receive PADS\n");
  if (!SameMac(f.source, s->Address->ServerMac)) {
    NetLog("PADS not from the access concentrator\n");
    return;
  }
  if (tags.serviceNameCount > 1) NetLog("more than one service name received\n");
  if (tags.hostUniq && tags.hostUniqValue.length != 4) {
    NetLog("Host-Uniq tag has wrong length: %d\n", tags.hostUniqValue.length);
    return;
  }
  if (!tags.hostUniq || tags.hostUniqRepeated || !tags.serviceNameCount) return;
  if (!HostUniqOurs(s, tags)) {
    NetLog("wrong Host-Uniq: 0x%x\n", tags.hostUniqValue.data[0]);
    return;
  }
  // Session id 0 is how a PADS without a session shows. The state is still kPadrSent in this
  // branch, so FailDiscovery sends no PADT.
  bool noSession = f.sessionId[0] == 0 && f.sessionId[1] == 0;
  if (tags.errorTag || noSession) {
    // The concentrator refused the session.
    NetLog("ErrorType: %x\n", tags.errorTag);
    FailDiscovery(s);
    return;
  }
  PppoeConfig* config = s->Config;
  // Stored before the service name is compared, because the PADT that rejects a wrong service must
  // carry this id.
  fw::MemCopy(s->Address->SessionId, f.sessionId, 2);
  if (config->ServiceNameLength && !SameBytes(config->ServiceName, config->ServiceNameLength, tags.serviceName)) {
    NetLog("PADS names another service\n");
    s->PPPOEState = kPppoeSession;  // so that the PADT goes out for this session
    FailDiscovery(s);
    return;
  }
  // Leaving kPadrSent ends the wait in PppoeDiscovery and lets DispatchSession accept frames. The
  // first LCP request is sent later, by PPPOE Session.
  s->PPPOEState = kPppoeSession;
  config->RetryCount = 0;
  PppLinkUp(s->Ppp);
}

void HandlePadt(PPPOEService* s, const PppoeFrameView& f) {
  if (f.sessionId[0] == 0 && f.sessionId[1] == 0) {
    NetLog("PADT with 0 session id\n");
    return;
  }
  if (s->PPPOEState != kPppoeSession) {
    NetLog("State Error: %d\n", s->PPPOEState);
    return;
  }
  if (!SameMac(f.source, s->Address->ServerMac) || fw::MemCompare(f.sessionId, s->Address->SessionId, 2) != 0) {
    NetLog("PADT not for our session\n");
    return;
  }
  NetLog("PPPOEReceivePADT\n");
  // Terminated and not idle: Session's loop sees that the session is gone and returns EFI_ABORTED,
  // while the records stay until PPPOETerminate cleans up.
  s->PPPOEState = kPppoeTerminated;
  // The first failure is kept. If kFailPap was already recorded, the PADT that follows it does not
  // replace it.
  if (!s->FailureCode) s->FailureCode = kFailDiscovery;
}

void DispatchDiscovery(PPPOEService* s, const PppoeFrameView& f) {
  DiscoveryTags tags;
  // Tags are parsed before the code is looked at, so a malformed tag list drops any discovery
  // frame, a PADT included.
  if (!ReadDiscoveryTags(f.payload, f.length, s->Config->ServiceName, s->Config->ServiceNameLength, &tags)) {
    NetLog("Tags is Invalid\n");
    return;
  }
  bool broadcast = SameMac(f.destination, kBroadcast);
  switch (f.code) {
    case kPado:
      // Only a PADO must have id 0. A PADS brings the new id and a PADT names the one to end, so
      // their handlers judge it.
      if (f.sessionId[0] || f.sessionId[1]) {
        NetLog("PADO with nonzero session id\n");
      } else if (broadcast) {
        NetLog("PADO Destion is broadcast address\n");
      } else if (s->PPPOEState != kPadiSent) {
        NetLog("State Error: %d\n", s->PPPOEState);
      } else {
        HandlePado(s, f, tags);
      }
      break;
    case kPads:
      if (broadcast) {
        NetLog("PADO Destion is broadcast address\n");
      } else if (s->PPPOEState != kPadrSent) {
        NetLog("State Error: %d\n", s->PPPOEState);
      } else {
        HandlePads(s, f, tags);
      }
      break;
    case kPadt:
      if (broadcast)
        NetLog("PADT Destion is broadcast address\n");
      else
        HandlePadt(s, f);
      break;
    default: NetLog("PPPOE Debug Message: unkown packet code 0x%x\n", f.code); break;
  }
}

void DispatchSession(PPPOEService* s, const PppoeFrameView& f) {
  if (f.code != kPppoeSessionData) {
    NetLog("Session stage packet with non-0 code\n");
    return;
  }
  // The state is tested first because SessionId means something only while a session is up. Frames
  // arriving after a PADT or a terminate stop here.
  if (s->PPPOEState != kPppoeSession || fw::MemCompare(f.sessionId, s->Address->SessionId, 2) != 0) {
    NetLog("Session id is no match\n");
    return;
  }
  if (!SameMac(f.source, s->Address->ServerMac)) {
    NetLog("Packet not from expected server\n");
    return;
  }
  if (!SameMac(f.destination, s->Address->ClientMac)) {
    NetLog("Packet is not directly for us\n");
    return;
  }
  ++s->FrameCount;
  PppDispatch(s->Ppp, f.payload, f.length);
}

// ---- receiving ----

void PostReceive(PPPOEService* s) {
  // One token is reused for every receive, so it must not be posted twice. Posted records whether
  // MNP holds it: TearDown cancels by it, and PppoeDiscovery uses it to avoid a second post.
  PppoeReceive* r = s->RxToken;
  r->Token.Status = EFI_NOT_READY;
  r->Token.Packet.RxData = nullptr;
  EFI_STATUS status = s->Mnp->Receive(s->Mnp, &r->Token);
  r->Posted = !EFI_ERROR(status);
  if (EFI_ERROR(status)) NetLog("Mnp Receive Fail = %r\n", status);
}

void Receive_PPPOE_Frame(PPPOEService* s) {
  NetLog("PPPOE Input Frame\n");
  EFI_MANAGED_NETWORK_RECEIVE_DATA* rx = s->CurrentRxToken->Packet.RxData;
  // Rebuild the frame: the addresses, the type, then the data.
  UINTN length = 0;
  // The copy goes into a buffer of kMaxFrameSize bytes, so the data may fill what the Ethernet
  // header leaves: 1514 - 14 = 1500 bytes.
  bool usable = rx->AddressLength == 6 && rx->DestinationAddress && rx->SourceAddress && rx->PacketData &&
                rx->DataLength <= kMaxFrameSize - kEthernetHeaderSize;
  if (usable) {
    UINT8* frame = s->DiscoveryFrame;
    fw::MemCopy(frame, rx->DestinationAddress, 6);
    fw::MemCopy(frame + 6, rx->SourceAddress, 6);
    // MNP reports the type in host order. It is written back in network order so that the parser
    // and the log can treat the buffer as a frame from the wire.
    WriteBe16(frame + 12, rx->ProtocolType);
    fw::MemCopy(frame + kEthernetHeaderSize, rx->PacketData, rx->DataLength);
    length = kEthernetHeaderSize + rx->DataLength;
  }
  // Signalling returns the buffers to MNP, for unusable frames as well, or its pool would run dry.
  // After this line rx must not be read, which is why the type is taken from our copy.
  if (rx->RecycleEvent) fw::gBootServices->SignalEvent(rx->RecycleEvent);
  UINT16 type = usable ? ReadBe16(s->DiscoveryFrame + 12) : 0;
  if (type == kEtherTypeDiscovery || type == kEtherTypeSession) {
    PppoeFrameView f;
    switch (ReadPppoeFrame(s->DiscoveryFrame, length, &f)) {
      case PppoeFrameError::TooShort: NetLog("Receive Discovery Packet Size Error\n"); break;
      case PppoeFrameError::WrongType:
        NetLog("Wrong Type: 0x%x\n", f.versionType);
        NetLog("Packet is Invalid\n");
        break;
      case PppoeFrameError::WrongLength:
        NetLog("Wrong Length: %d\n", f.length);
        NetLog("Packet is Invalid\n");
        break;
      case PppoeFrameError::None:
        LogFrame("Receive_PPPOE_Frame: Protocol Type=%x, VersionType=%x, code=%02x, Session ID=%04x, Length=%04x\n",
                 s->DiscoveryFrame);
        if (type == kEtherTypeDiscovery)
          DispatchDiscovery(s, f);
        else
          DispatchSession(s, f);
        break;
    }
  }
  // Reached for ignored and malformed frames too; without it, one stray frame would end reception.
  // It comes last because all frames share the one DiscoveryFrame buffer.
  PostReceive(s);
}

VOID EFIAPI ReceiveNotify(EFI_EVENT, VOID* context) {
  auto* r = static_cast<PppoeReceive*>(context);
  PPPOEService* s = r->Owner;
  // MNP has given the token back, so this is cleared before any return. Otherwise TearDown would
  // cancel a token that is not queued.
  r->Posted = FALSE;
  NetLog("~~PPPOE Frame Received~~\n");
  s->CurrentRxToken = &r->Token;
  // A cancelled token ends this way. Posting it again here would hand MNP a record that TearDown
  // is about to free.
  if (r->Token.Status == EFI_ABORTED) {
    NetLog("Frame Status Fail\n");
    return;
  }
  if (EFI_ERROR(r->Token.Status) || !r->Token.Packet.RxData) {
    NetLog("Mnp error, Status=%r.\n", r->Token.Status);
    return;
  }
  r->Handler(s);
}

// ---- the timer ----

void Retry(PPPOEService* s, UINT8 code, const CHAR8* timing, const CHAR8* sending, const CHAR8* exceeded) {
  NetLog(timing);
  // RetryCount counts repeats, not the first send. Ticks one to five find 0 to 4 and send again;
  // the sixth finds 5 and gives up. The timer runs freely, so the first tick may come sooner than
  // 0.5 s and the whole wait is 2.5 to 3 s.
  if (s->Config->RetryCount < kPadRetries) {
    NetLog(sending);
    ++s->Config->RetryCount;
    SendDiscovery(s, code);
  } else {
    NetLog(exceeded);
    FailDiscovery(s);
  }
}

VOID EFIAPI TimerTick(EFI_EVENT, VOID* context) {
  auto* s = static_cast<PPPOEService*>(context);
  switch (s->PPPOEState) {
    case kPppoeIdle: break;
    case kPadiSent:
      Retry(s, kPadi, "PPPOE Debug Message:Timing State PADI\n", "PPPOE Debug Message:sending PADI\n",
            "PPPOE Debug Message:PADI retries exceeded\n");
      break;
    case kPadrSent:
      Retry(s, kPadr, "PPPOE Debug Message:Timing State PADR\n", "PPPOE Debug Message:sending PADR\n",
            "PPPOE Debug Message:PADR retries exceeded\n");
      break;
    case kPppoeSession: {
      PppTick(s->Ppp);
      UINT8 lcp = s->Ppp->Lcp.Fsm.State, ipcp = s->Ppp->Ipcp.Fsm.State;
      // A failure already recorded, such as one from PAP or CHAP, is not overwritten by the
      // automaton states that follow from it.
      if (s->FailureCode) break;
      // States 1 to 3 (Starting, Closed, Stopped) mean the protocol is no longer negotiating.
      // Initial (0) is left out because IPCP stays there until authentication is done. LCP waits
      // in Req-Sent (6) before Session starts, so it is not counted as failed either.
      if (lcp >= kStarting && lcp <= kStopped) s->FailureCode = kFailLcp;
      if (ipcp >= kStarting && ipcp <= kStopped) s->FailureCode = kFailIpcp;
      break;
    }
    default: NetLog("PPPOE Debug Message:strange state %d\n", s->PPPOEState); break;
  }
}

// ---- set-up and teardown ----

EFI_STATUS ConfigureMnp(PPPOEService* s, UINT16 type) {
  EFI_MANAGED_NETWORK_CONFIG_DATA& c = s->MnpConfig;
  c = {};
  // A type of 0 means no filter in MNP. Multicast and promiscuous reception stay off from the
  // zeroed structure.
  c.ProtocolTypeFilter = type;
  c.EnableUnicastReceive = TRUE;
  c.EnableBroadcastReceive = TRUE;
  c.FlushQueuesOnReset = TRUE;
  return s->Mnp->Configure(s->Mnp, &c);
}

// Also cleans up a PPPOEInit that stopped halfway, hence the null checks. It must run below
// TPL_CALLBACK, or the cancelled receive's notification would be delayed until after its record is
// freed.
void TearDown(PPPOEService* s) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (s->RxToken) {
    // At the caller's TPL the cancelled token's notification runs at
    // once, before the record goes.
    if (s->RxToken->Posted && s->Mnp) s->Mnp->Cancel(s->Mnp, &s->RxToken->Token);
    if (s->RxToken->Token.Event) bs->CloseEvent(s->RxToken->Token.Event);
    fw::PoolFreeAndNull(s->RxToken);
  }
  // The timer goes before the MNP child is closed, because a tick may send through that child.
  if (s->Timer) {
    bs->SetTimer(s->Timer, TimerCancel, 0);
    bs->CloseEvent(s->Timer);
    s->Timer = nullptr;
  }
  if (s->Mnp) s->Mnp->Configure(s->Mnp, nullptr);
  CloseServiceChild(s->MnpServiceBinding, s->MnpChildHandle, kEfiManagedNetworkProtocolGuid, s->ImageHandle, kMnpTexts);
  CloseServiceChild(s->Ip4ServiceBinding, s->Ip4ChildHandle, kEfiIp4ProtocolGuid, s->ImageHandle, kIp4Texts);
  s->Mnp = nullptr;
  s->Ip4 = nullptr;
  s->MnpChildHandle = s->Ip4ChildHandle = nullptr;
  if (s->Ppp) PppWipeCredentials(s->Ppp);
  // The record itself is not freed, so a caller's old pointer can still be tested: Usable refuses
  // it and a second PPPOE_Stop returns success.
  s->TornDown = TRUE;
  // An instance whose PPPOEInit failed was never made current, so the pointer is cleared only if
  // it is this one.
  if (gCurrentPppoe == s) gCurrentPppoe = nullptr;
}

// Printable ASCII, NUL-terminated within its field, at most 32 characters.
bool CredentialLength(const CHAR8* field, UINT8* length) {
  // The loop includes index kPppoeCredentialMax so that a full-length value can still show its
  // NUL. With 32 characters the NUL is found at i = 32 and the length is 32; with 33 the loop runs
  // out and the value is refused. An empty field passes with length 0.
  for (UINTN i = 0; i <= kPppoeCredentialMax; ++i) {
    if (field[i] == 0) {
      *length = static_cast<UINT8>(i);
      return true;
    }
    if (field[i] < 0x20 || field[i] > 0x7E) return false;
  }
  return false;
}

EFI_STATUS PublishPppoeData(PPPOEService* s) {
  TarnPppoeData* d = nullptr;
  EFI_STATUS status = engine::LocateProtocolAs(kTarnPppoeDataGuid, &d);
  // The record is installed once and then reused: a later session finds it and overwrites its
  // fields. Errors other than not-found do not create a second one.
  if (status == EFI_NOT_FOUND) {
    d = static_cast<TarnPppoeData*>(fw::PoolAllocZero(sizeof(TarnPppoeData)));
    if (!d) return EFI_OUT_OF_RESOURCES;
    // InstallProtocolInterface takes the handle by address and may write to it, so it gets a local
    // copy and not the global.
    EFI_HANDLE handle = fw::gImageHandle;
    status =
        fw::gBootServices->InstallProtocolInterface(&handle, fw::GuidPtr(kTarnPppoeDataGuid), EFI_NATIVE_INTERFACE, d);
    NetLog("TarnPppoeData InstallProtocolInterface Status=%r\n", status);
    if (EFI_ERROR(status)) {
      fw::PoolFree(d);
      return status;
    }
  } else if (EFI_ERROR(status)) {
    NetLog("TarnPppoeData LocateProtocol fail Status=%r\n", status);
    return status;
  }
  fw::MemCopy(d->ClientAddress, s->Address->ClientMac, 6);
  fw::MemCopy(d->ServerAddress, s->Address->ServerMac, 6);
  d->Reserved = 0;
  d->EtherType = kEtherTypeSession;
  d->VersionType = kPppoeVersionType;
  d->Code = 0;
  // Copied as the two bytes received, without a swap, while EtherType and PppProtocol are stored
  // as plain integers.
  fw::MemCopy(&d->SessionId, s->Address->SessionId, 2);
  d->PppProtocol = kPppIp;
  d->Active = 1;
  const UINT8* c = d->ClientAddress;
  const UINT8* v = d->ServerAddress;
  NetLog("IpConfigPtr->ClientAddress = %X %X %X %X %X %X\n", c[0], c[1], c[2], c[3], c[4], c[5]);
  NetLog("IpConfigPtr->ServerAddress = %X %X %X %X %X %X\n", v[0], v[1], v[2], v[3], v[4], v[5]);
  return EFI_SUCCESS;
}

// The interface stays installed with just its flag cleared, so the next PublishPppoeData can reuse
// it. If no record was published, nothing happens.
void DeactivatePppoeData() {
  TarnPppoeData* d = nullptr;
  if (!EFI_ERROR(engine::LocateProtocolAs(kTarnPppoeDataGuid, &d))) d->Active = 0;
}

// TearDown must come first: the timer and the receive event refer to this memory. The
// configuration belongs to the caller and is not freed.
void FreeService(PPPOEService* s) {
  if (s->Ppp) PppWipeCredentials(s->Ppp);
  fw::PoolFree(s->Ppp);
  fw::PoolFree(s->Address);
  fw::PoolFree(s->DiscoveryFrame);
  fw::PoolFree(s);
}

}  // namespace

UINT32 GetTimeBasedRandom() {
  EFI_TIME t{};
  UINT32 v = 0;
  // If the clock cannot be read, v stays 0 and the time-stamp counter alone feeds the mix.
  // Otherwise the fields are packed a byte each: day 5 at 10:30:15 gives 0xF5051E0F before the
  // nanoseconds are mixed in, F5 being the inverted hour.
  if (!EFI_ERROR(fw::gRuntimeServices->GetTime(&t, nullptr)))
    v = (((((~UINT32(t.Hour) << 8) | t.Day) << 8 | t.Minute) << 8) | t.Second) ^ t.Nanosecond;
  // The clock alone repeats within a second: mix in the time-stamp counter.
  UINT64 z = hw::ReadTsc() ^ (UINT64(v) << 32);
  // The adding, shifting and multiplying steps are each reversible, so different 64-bit inputs
  // stay different until the fold to 32 bits. They spread a small change in the counter over the
  // whole value.
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<UINT32>(z ^ (z >> 32));
}

EFI_STATUS PPPOE_Send_Frame(PPPOEService* s, VOID*, UINT8* frame) {
  // The size is taken from the frame's own length field, so callers must fill it in first. A
  // payload of 16 bytes makes a frame of 20 + 16 = 36. Every exit below frees the frame or passes
  // it on.
  UINTN length = kPppoeHeaderSize + ReadBe16(frame + 18);
  LogFrame("PPPOE_Send_Frame: Protocol Type=%x, VersionType=%x, code=%02x, Session ID=%04x, Length=%04x\n", frame);
  // Mnp is null once the instance was torn down. The frame is freed here as well, since the caller
  // has already given it up.
  if (!s->Mnp || length > kMaxFrameSize) {
    fw::PoolFreeSecure(frame, length);
    return EFI_INVALID_PARAMETER;
  }
  auto* record = static_cast<TransmitRecord*>(fw::PoolAllocZero(sizeof(TransmitRecord)));
  if (!record) {
    NetLog("EFI OUT OF RESOURCES1\n");
    fw::PoolFreeSecure(frame, length);
    return EFI_OUT_OF_RESOURCES;
  }
  record->Frame = frame;
  record->Length = length;
  EFI_STATUS status =
      fw::gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TransmitDone, record, &record->Token.Event);
  if (EFI_ERROR(status)) {
    NetLog("Create Event Fail\n");
    // Makes sure FreeTransmit does not close an event that was never created.
    record->Token.Event = nullptr;
    FreeTransmit(record);
    return status;
  }
  // The single fragment holds the media header as well as the data. For a 60-byte frame
  // HeaderLength is 14, DataLength 46 and FragmentLength 60. The destination pointer in TxData
  // stays null from the zeroed allocation, which tells MNP that the header is already in the
  // buffer.
  UINT32 header = s->SnpMode.MediaHeaderSize ? s->SnpMode.MediaHeaderSize : kEthernetHeaderSize;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA& tx = record->TxData;
  tx.HeaderLength = static_cast<UINT16>(header);
  tx.DataLength = static_cast<UINT32>(length - header);
  tx.FragmentCount = 1;
  tx.FragmentTable[0].FragmentLength = static_cast<UINT32>(length);
  tx.FragmentTable[0].FragmentBuffer = frame;
  record->Token.Packet.TxData = &tx;
  record->Token.Status = EFI_NOT_READY;
  // After a successful call the notification may already have freed the record, so nothing below
  // may touch it on that path.
  status = s->Mnp->Transmit(s->Mnp, &record->Token);
  if (EFI_ERROR(status)) {
    NetLog("Mnp Transmit Fail\n");
    FreeTransmit(record);
  }
  // On success the completion's notification frees the record.
  return status;
}

EFI_STATUS PppSendPacket(PppContext* ppp, UINT16 protocol, UINT8 code, UINT8 identifier, const UINT8* data,
                         UINTN dataLength) {
  UINT8 header[4] = {code, identifier, 0, 0};
  // The length field counts its own four-byte header: 10 bytes of data give 14.
  WriteBe16(header + 2, static_cast<UINT16>(4 + dataLength));
  UINTN packet = 4 + dataLength;
  auto* buffer = static_cast<UINT8*>(fw::PoolAlloc(packet));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(buffer, header, 4);
  if (dataLength) fw::MemCopy(buffer + 4, data, dataLength);
  EFI_STATUS status = PppSendRaw(ppp, protocol, buffer, packet);
  fw::PoolFree(buffer);
  return status;
}

EFI_STATUS PppSendRaw(PppContext* ppp, UINT16 protocol, const UINT8* packet, UINTN length) {
  PPPOEService* s = ppp->Owner;
  // The PPPoE length covers the two protocol bytes too, so a packet may be at most kPppoeMru - 2
  // bytes long.
  UINTN payload = 2 + length;
  if (payload > kPppoeMru) return EFI_BAD_BUFFER_SIZE;
  auto* frame = static_cast<UINT8*>(fw::PoolAlloc(kPppoeHeaderSize + payload));
  if (!frame) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(frame, s->Address->ServerMac, 6);
  fw::MemCopy(frame + 6, s->Address->ClientMac, 6);
  WriteBe16(frame + 12, kEtherTypeSession);
  frame[14] = kPppoeVersionType;
  frame[15] = kPppoeSessionData;
  frame[16] = s->Address->SessionId[0];
  frame[17] = s->Address->SessionId[1];
  WriteBe16(frame + 18, static_cast<UINT16>(payload));
  WriteBe16(frame + kPppoeHeaderSize, protocol);
  fw::MemCopy(frame + kPppoeHeaderSize + 2, packet, length);
  return PPPOE_Send_Frame(s, nullptr, frame);
}

EFI_STATUS EFIAPI PppoeInit(TarnPppoeProtocol* This, EFI_HANDLE Controller, PPPOEService** Instance,
                            PppoeConfig* Config) {
  NetLog("PPPOE Start\n");
  if (!Controller || !Instance || !Config) return EFI_INVALID_PARAMETER;
  UINT8 nameLength = 0, passwordLength = 0;
  // Checked before the running attempt is touched, so a refused account or password leaves the
  // previous session alive.
  if (!CredentialLength(Config->Login_Name, &nameLength) ||
      !CredentialLength(Config->Login_Password, &passwordLength)) {
    NetLog("PPPOE account or password refused\n");
    return EFI_INVALID_PARAMETER;
  }
  // One attempt at a time: the previous one goes, with its session.
  if (gCurrentPppoe) {
    PPPOEService* old = gCurrentPppoe;
    {
      // The raise covers only the terminate. It ends before TearDown, which needs the receive
      // notification to run at once.
      TplRaise raise;
      PPPOETerminate(old);
    }
    TearDown(old);
  }

  NetLog("PPPOE Environment Init\n");
  auto* s = static_cast<PPPOEService*>(fw::PoolAllocZero(sizeof(PPPOEService)));
  if (!s) {
    NetLog("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  s->ImageHandle = This && This->ImageHandle ? This->ImageHandle : fw::gImageHandle;
  s->Config = Config;
  s->TimerFunction = TimerTick;
  VOID* iface = nullptr;
  EFI_STATUS status =
      OpenServiceChild(Controller, kEfiManagedNetworkServiceBindingProtocolGuid, kEfiManagedNetworkProtocolGuid,
                       s->ImageHandle, kMnpTexts, &s->MnpServiceBinding, &s->MnpChildHandle, &iface);
  s->Mnp = static_cast<EFI_MANAGED_NETWORK_PROTOCOL*>(iface);
  // Each stage runs only if the ones before it succeeded, and the failures meet in the single
  // clean-up near the end.
  if (!EFI_ERROR(status)) {
    status = OpenServiceChild(Controller, kEfiIp4ServiceBindingProtocolGuid, kEfiIp4ProtocolGuid, s->ImageHandle,
                              kIp4Texts, &s->Ip4ServiceBinding, &s->Ip4ChildHandle, &iface);
    s->Ip4 = static_cast<EFI_IP4_PROTOCOL*>(iface);
  }
  if (!EFI_ERROR(status)) {
    status = ConfigureMnp(s, 0);
    if (EFI_ERROR(status)) NetLog("Include Mnp Configuration Table Fail = %r\n", status);
  }
  if (!EFI_ERROR(status)) {
    // The mode data supplies the station's MAC address below and the media header size
    // PPPOE_Send_Frame uses.
    status = s->Mnp->GetModeData(s->Mnp, nullptr, &s->SnpMode);
    if (EFI_ERROR(status)) NetLog("Get Underlayer Mode(SnpMode) Fail = %r\n", status);
  }
  if (!EFI_ERROR(status)) {
    NetLog("Init PPPOE Configuratrion Table\n");
    // The pointers in the configuration are freed here, so on entry they must be null or come from
    // an earlier attempt.
    FreeConfigCopies(Config);  // those of an earlier attempt on this configuration
    Config->ServiceName = static_cast<UINT8*>(fw::PoolAlloc(sizeof kServiceName));
    s->DiscoveryFrame = static_cast<UINT8*>(fw::PoolAlloc(kMaxFrameSize));
    NetLog("Init PPPOE Address\n");
    s->Address = static_cast<PppoeAddress*>(fw::PoolAllocZero(sizeof(PppoeAddress)));
    s->Ppp = static_cast<PppContext*>(fw::PoolAllocZero(sizeof(PppContext)));
    // Tested together because TearDown, FreeConfigCopies and FreeService release whichever of the
    // four were obtained.
    if (!Config->ServiceName || !s->DiscoveryFrame || !s->Address || !s->Ppp) {
      NetLog("EFI OUT OF RESOURCES\n");
      status = EFI_OUT_OF_RESOURCES;
    }
  }
  if (!EFI_ERROR(status)) {
    fw::MemCopy(Config->ServiceName, kServiceName, sizeof kServiceName);
    Config->ServiceNameLength = sizeof kServiceName;
    Config->MRU = kPppoeMru;
    Config->RequestAccm = 0;
    Config->RequestLength = 14;
    Config->RequestMru = 1;
    Config->RetryCount = 0;
    // The lengths checked at the top go in before PppEnvironmentInit copies the account and
    // password from this configuration.
    Config->LoginNameLength = nameLength;
    Config->LoginPasswordLength = passwordLength;
    fw::MemCopy(s->Address->ClientMac, s->SnpMode.CurrentAddress.Addr, 6);
    PppEnvironmentInit(s->Ppp, s, Config);
    NetLog("Init Event Start\n");
    // The timer runs from here on, but its ticks do nothing while the state is idle, which it is
    // until PPPOE Discovery.
    status = fw::gBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TimerTick, s, &s->Timer);
    if (EFI_ERROR(status)) {
      NetLog("CreateEvent() = %r\n", status);
      s->Timer = nullptr;
    } else {
      status = fw::gBootServices->SetTimer(s->Timer, TimerPeriodic, kPppoeTick);
      if (EFI_ERROR(status)) NetLog("Set Timer Error, %r\n", status);
    }
    if (EFI_ERROR(status)) NetLog("Init create Callback event = %r\n", status);
  }
  if (EFI_ERROR(status)) {
    TearDown(s);
    FreeConfigCopies(Config);
    FreeService(s);
    return status;
  }
  // Set only once everything succeeded; until then the instance is not usable and the caller's
  // pointer is not written.
  gCurrentPppoe = s;
  *Instance = s;
  NetLog("PPPOE Environment Success\n");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PppoeDiscovery(TarnPppoeProtocol*, PPPOEService* s) {
  if (!Usable(s)) return EFI_INVALID_PARAMETER;
  NetLog("PPPOE Discovery Phase\n");
  EFI_STATUS result = EFI_SUCCESS;
  {
    // No tick or frame can come in while the old session is ended and the new attempt is set up.
    // The early returns below restore the TPL through the destructor.
    TplRaise raise;
    if (s->PPPOEState != kPppoeIdle) PPPOETerminate(s);
    s->FailureCode = kFailNone;
    NetLog("PPPOE Pre Receive\n");
    // A receive left posted by an earlier Discovery goes on serving this one. The PADI is still
    // sent, and a discovery that then succeeds returns EFI_ALREADY_STARTED instead of EFI_SUCCESS.
    if (s->RxToken && s->RxToken->Posted) {
      NetLog("EFI ALREADY STARTED\n");
      result = EFI_ALREADY_STARTED;
    } else {
      if (!s->RxToken) {
        auto* r = static_cast<PppoeReceive*>(fw::PoolAllocZero(sizeof(PppoeReceive)));
        if (!r) return EFI_OUT_OF_RESOURCES;
        r->Handler = Receive_PPPOE_Frame;
        r->Owner = s;
        EFI_STATUS status =
            fw::gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReceiveNotify, r, &r->Token.Event);
        if (EFI_ERROR(status)) {
          fw::PoolFree(r);
          return status;
        }
        s->RxToken = r;
      }
      PostReceive(s);
      // Without a posted receive no answer could arrive, so the attempt ends here with the state
      // still idle and no PADI sent.
      if (!s->RxToken->Posted) {
        fw::gBootServices->CloseEvent(s->RxToken->Token.Event);
        fw::PoolFreeAndNull(s->RxToken);
        return EFI_DEVICE_ERROR;
      }
    }
    // Set before the PADI goes out, since a PADO is accepted only in this state.
    s->PPPOEState = kPadiSent;
    s->Config->RetryCount = 0;
    SendDiscovery(s, kPadi);
  }
  // The timer ends the wait: a PADI or PADR goes out at most 6 times. A
  // failed discovery goes back to idle; a PADT that follows the PADS at
  // once is Session's to report.
  while (s->PPPOEState == kPadiSent || s->PPPOEState == kPadrSent) s->Mnp->Poll(s->Mnp);
  if (s->PPPOEState == kPppoeIdle) {
    NetLog("Discovery fail\n");
    return EFI_UNSUPPORTED;
  }
  return result;
}

EFI_STATUS EFIAPI PppoeSession(TarnPppoeProtocol*, PPPOEService* s, UINT8* LocalAddress, UINT8* DnsAddress) {
  if (!Usable(s) || !LocalAddress || !DnsAddress) return EFI_INVALID_PARAMETER;
  NetLog("PPPOE Session Phase start\n");
  if (s->PPPOEState != kPppoeSession) return EFI_NOT_READY;
  // SessionRun is not cleared again: an instance gets one Session, because its account and
  // password are wiped at the end. Another try needs a new PPPOEInit.
  if (s->SessionRun) return EFI_ALREADY_STARTED;
  s->SessionRun = TRUE;
  PppContext* ppp = s->Ppp;
  {
    TplRaise raise;
    NetLog("!!PPP LCP Configure Request!!\n");
    s->Config->CurrentProtocol = kPppLcp;
    s->Config->RequestLength = 14;
    PppOpenLcp(ppp);
  }
  EFI_EVENT guard;
  volatile BOOLEAN expired;
  // If the guard timer cannot be started the loop is skipped, but control still reaches the wipe
  // below before the error is returned.
  EFI_STATUS status = StartGuardTimer(&guard, &expired, kSessionBound);
  if (!EFI_ERROR(status)) {
    for (;;) {
      // Tested first, so a negotiation that completed counts as success even if a PADT or the
      // timeout arrived in the same poll.
      if (ppp->Phase == kPhaseDone) break;
      if (s->PPPOEState != kPppoeSession) {
        NetLog("PADT received\n");
        status = EFI_ABORTED;
        break;
      }
      UINT16 failure = s->FailureCode;
      if (failure == kFailLcp || failure == kFailIpcp) {
        NetLog(failure == kFailLcp ? "LCP_FAIL\n" : "IPCP_FAIL\n");
        status = EFI_UNSUPPORTED;
        break;
      }
      // A refused login gets its own status, so the caller can tell it from a failed LCP or IPCP,
      // which gives EFI_UNSUPPORTED.
      if (failure == kFailPap || failure == kFailChap) {
        NetLog(failure == kFailPap ? "PAP_FAIL\n" : "CHAP_FAIL\n");
        status = EFI_INVALID_PARAMETER;
        break;
      }
      if (expired) {
        NetLog("PPPOE Session timeout\n");
        status = EFI_TIMEOUT;
        break;
      }
      // Polled at the caller's TPL, so the receive and timer notifications can run and change the
      // state this loop reads.
      s->Mnp->Poll(s->Mnp);
    }
    StopGuardTimer(&guard);
  }
  {
    // Authentication is over, however it went.
    TplRaise raise;
    // Raised so that no PAP or CHAP work from a tick or frame runs while the account and password
    // are being cleared.
    PppWipeCredentials(ppp);
  }
  if (EFI_ERROR(status)) return status;
  const IpcpRequestOptions& ours = ppp->Ipcp.Options;
  // IPCP may finish with an address a station cannot use. The check comes before the outputs are
  // written, so the caller's buffers stay untouched on this failure.
  if (!IsUnicastAddress(ours.address)) {
    NetLog("IPCP_FAIL\n");
    return EFI_UNSUPPORTED;
  }
  fw::MemCopy(LocalAddress, ours.address, 4);
  // The DNS server our request settled on, else one the server's own
  // request named.
  if (ours.primaryDns && IsUnicastAddress(ours.primary))
    fw::MemCopy(DnsAddress, ours.primary, 4);
  else if (ppp->Ipcp.PeerDnsGiven[0])
    fw::MemCopy(DnsAddress, ppp->Ipcp.PeerDns[0], 4);
  else
    fw::MemZero(DnsAddress, 4);
  NetLog("!!PPP Connect IpConfig!!\n");
  // The addresses are already in the caller's buffers by now. A failure to publish is still
  // returned as the result of Session.
  status = PublishPppoeData(s);
  if (EFI_ERROR(status)) NetLog("Init_MnpConfig = %r\n", status);
  return status;
}

EFI_STATUS EFIAPI PppoeStop(TarnPppoeProtocol*, PPPOEService* s) {
  if (!s) return EFI_INVALID_PARAMETER;
  if (s->TornDown) return EFI_SUCCESS;
  NetLog("PPPOE_Stop start\n");
  // Cleared before the link is taken down, so the published record does not show a session as
  // active once it has ended.
  DeactivatePppoeData();
  // A failure here is remembered and returned at the end, but it does not stop the teardown.
  EFI_STATUS status = ConfigureMnp(s, kEtherTypeDiscovery);
  if (EFI_ERROR(status)) NetLog("Change Discovery Mode = %r\n", status);
  NetLog("PPPOE Stop\n");
  {
    TplRaise raise;
    // Must come before TearDown, which clears the MNP pointer the PADT is sent through.
    PPPOETerminate(s);
  }
  TearDown(s);
  // Nothing of the account stays: the configuration's password too.
  fw::SecureZero(s->Config->Login_Password, sizeof s->Config->Login_Password);
  // The caller's configuration must live until this point. To connect with it again the password
  // has to be filled in anew: PPPOEInit would accept the zeroed field as an empty password.
  s->Config->LoginPasswordLength = 0;
  return status;
}

}  // namespace net
