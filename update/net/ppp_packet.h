// PPP packets inside PPPoE session frames (RFC 1661, 1332, 1877, 1334,
// 1994): the reader of received frames and control packets (outside
// input), the checks of the options a peer sends, and the builders of
// the station's own packets. Touches no firmware service.
//
// Every length is checked against the bytes received: a control packet
// whose length field runs past the frame, an option list that does not
// walk cleanly, a CHAP value longer than its packet are malformed and
// the caller drops them (RFC 1661: invalid packets are silently
// discarded).
#pragma once

#include "uefi/status.h"
#include "update/net/md5.h"
#include "update/net/pppoe_frame.h"

namespace net {

inline constexpr UINT16 kPppIp = 0x0021;
inline constexpr UINT16 kPppIpcp = 0x8021;
inline constexpr UINT16 kPppLcp = 0xC021;
inline constexpr UINT16 kPppPap = 0xC023;
inline constexpr UINT16 kPppChap = 0xC223;
inline constexpr UINT8 kChapMd5 = 5;
// PPPoE's largest PPP packet (RFC 2516).
inline constexpr UINT16 kPppoeMru = 1492;

enum PppCode : UINT8 {
  kConfigureRequest = 1,
  kConfigureAck = 2,
  kConfigureNak = 3,
  kConfigureReject = 4,
  kTerminateRequest = 5,
  kTerminateAck = 6,
  kCodeReject = 7,
  kProtocolReject = 8,
  kEchoRequest = 9,
  kEchoReply = 10,
  kDiscardRequest = 11,
};

enum LcpOption : UINT8 {
  kLcpMru = 1,
  kLcpAccm = 2,
  kLcpAuthProtocol = 3,
  kLcpQualityProtocol = 4,
  kLcpMagicNumber = 5,
  kLcpPfc = 7,
  kLcpAcfc = 8,
  kLcpFcsAlternatives = 9,
};

enum IpcpOption : UINT8 {
  kIpcpAddress = 3,
  kIpcpPrimaryDns = 129,
  kIpcpSecondaryDns = 131,
};

// A PPP frame: the protocol field (never compressed, except a one-byte
// 0x21 for IP) and what follows it.
struct PppFrameView {
  UINT16 protocol;
  const UINT8* information;  // after the protocol field
  UINTN informationLength;
};
bool ReadPppFrame(const UINT8* payload, UINTN length, PppFrameView* view);

// A control packet (LCP, IPCP, PAP, CHAP): code, identifier, length and
// data; the length field must be at least 4 and fit the frame (bytes
// after it are padding).
struct ControlPacket {
  UINT8 code;
  UINT8 identifier;
  UINT16 length;  // code to the end of data
  const UINT8* data;
  UINTN dataLength;
};
bool ReadControlPacket(const UINT8* information, UINTN length, ControlPacket* packet);

// One option of a Configure packet: type, length (2 or more) and value.
struct PppOption {
  UINT8 type;
  UINT8 length;
  const UINT8* value;  // length - 2 bytes
  const UINT8* start;  // the whole option
};
// Walks an option list; Next is false at the end and when an option's
// length is below 2 or runs past the list (then malformed is set).
struct OptionWalker {
  const UINT8* data;
  UINTN length;
  UINTN at = 0;
  bool malformed = false;
  bool Next(PppOption* option);
};
// True when the whole list walks cleanly.
bool OptionsWellFormed(const UINT8* data, UINTN length);

// How a received Configure-Request is answered.
enum class ConfigureReply { Ack, Nak, Reject, Drop };

// The server's LCP Configure-Request. Options with a wrong length, and
// those the station does not speak (4, 6, 0, 10 and above), are rejected;
// authentication is accepted for PAP and for CHAP with MD5 only: other
// CHAP algorithms (MS-CHAP) are Nak'd with CHAP-MD5, other protocols with
// PAP; a magic number equal to ours is Nak'd with `freshMagic`. With
// `nakAllowed` false (too many Naks sent) what would be Nak'd is
// rejected. The Nak or Reject list goes to `list` (Drop when it would
// not fit `capacity`).
struct LcpRequestCheck {
  ConfigureReply reply;
  UINTN listLength;
  UINT16 peerMru;       // 0: not given
  UINT16 authProtocol;  // 0: none asked for
};
LcpRequestCheck CheckLcpRequest(const UINT8* options, UINTN length, UINT32 ourMagic, UINT32 freshMagic, bool nakAllowed,
                                UINT8* list, UINTN capacity);

// The server's IPCP Configure-Request: its IP-Address (the server's own)
// is taken as the peer's; a non-zero DNS server option is acknowledged
// and kept as a fallback; a zero one and every other option is rejected.
struct IpcpRequestCheck {
  ConfigureReply reply;
  UINTN listLength;
  bool peerAddressGiven;
  UINT8 peerAddress[4];
  bool dnsGiven[2];
  UINT8 dns[2][4];
};
IpcpRequestCheck CheckIpcpRequest(const UINT8* options, UINTN length, UINT8* list, UINTN capacity);

// The station's own Configure-Request options.
struct LcpRequestOptions {
  bool mru;
  UINT16 mruValue;
  bool magic;
  UINT32 magicValue;
};
UINTN BuildLcpRequestOptions(const LcpRequestOptions& request, UINT8 out[10]);

struct IpcpRequestOptions {
  UINT8 address[4];
  bool primaryDns;
  UINT8 primary[4];
  bool secondaryDns;
  UINT8 secondary[4];
};
UINTN BuildIpcpRequestOptions(const IpcpRequestOptions& request, UINT8 out[18]);

// A Configure-Nak or Configure-Reject of the station's LCP request: the
// request adjusted as it asks. False for a malformed list, or a Reject
// naming an option the request did not carry. A Nak'd magic number takes
// `freshMagic`; a suggested MRU is taken when it is at most 1492.
bool ApplyLcpNak(const UINT8* options, UINTN length, UINT32 freshMagic, LcpRequestOptions* request);
bool ApplyLcpReject(const UINT8* options, UINTN length, LcpRequestOptions* request);

// The same for IPCP: a Nak's address and DNS servers are taken when they
// are unicast addresses; a Reject drops the DNS options. *addressRejected
// is set when the Reject names the IP-Address, which the station cannot
// do without.
bool ApplyIpcpNak(const UINT8* options, UINTN length, IpcpRequestOptions* request);
bool ApplyIpcpReject(const UINT8* options, UINTN length, IpcpRequestOptions* request, bool* addressRejected);

// PAP (RFC 1334). The Authenticate-Request into `out` (6 + name + password
// bytes); its length.
UINTN BuildPapRequest(UINT8 identifier, const CHAR8* name, UINT8 nameLength, const CHAR8* password,
                      UINT8 passwordLength, UINT8* out);
// An Authenticate-Ack or -Nak: its message must fit the packet.
bool PapReplyWellFormed(const ControlPacket& packet);

// CHAP (RFC 1994). A Challenge: Value-Size, Value, Name; the value must
// fit the packet (and be at least one byte).
struct ChapChallenge {
  ByteView value;
  ByteView name;
};
bool ReadChapChallenge(const ControlPacket& packet, ChapChallenge* challenge);
inline constexpr UINTN kChapResponseFixed = 4 + 1 + kMd5DigestSize;  // 21
// The Response to a Challenge into `out` (21 + name bytes): Value-Size 16,
// MD5 of identifier, secret and challenge value, then the name.
UINTN BuildChapResponse(UINT8 identifier, const ChapChallenge& challenge, const CHAR8* secret, UINTN secretLength,
                        const CHAR8* name, UINTN nameLength, UINT8* out);

}  // namespace net
