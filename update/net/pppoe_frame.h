// PPPoE frames (RFC 2516): the reader of received frames and their
// discovery tags (outside input), and the builder of the discovery frames
// the station sends. Touches no firmware service.
//
// A frame as the client handles it starts with the Ethernet header:
// destination, source, EtherType, then version/type, code, session id,
// length and the payload. The reader checks every length against the
// bytes received; views point into the frame.
#pragma once

#include "uefi/status.h"

namespace net {

inline constexpr UINT16 kEtherTypeDiscovery = 0x8863;
inline constexpr UINT16 kEtherTypeSession = 0x8864;
inline constexpr UINTN kEthernetHeaderSize = 14;
inline constexpr UINTN kPppoeHeaderSize = 20;  // Ethernet and PPPoE headers
inline constexpr UINTN kDiscoveryFrameSize = 1504;
inline constexpr UINTN kDiscoveryTagRoom = kDiscoveryFrameSize - kPppoeHeaderSize;  // 1484
inline constexpr UINT8 kPppoeVersionType = 0x11;

enum PppoeCode : UINT8 {
  kPppoeSessionData = 0x00,
  kPado = 0x07,
  kPadi = 0x09,
  kPadr = 0x19,
  kPads = 0x65,
  kPadt = 0xA7,
};

enum PppoeTag : UINT16 {
  kTagEndOfList = 0x0000,
  kTagServiceName = 0x0101,
  kTagAcName = 0x0102,
  kTagHostUniq = 0x0103,
  kTagAcCookie = 0x0104,
  kTagServiceNameError = 0x0201,
  kTagAcSystemError = 0x0202,
  kTagGenericError = 0x0203,
};

struct ByteView {
  const UINT8* data = nullptr;
  UINTN length = 0;
};

struct PppoeFrameView {
  const UINT8* destination;
  const UINT8* source;
  UINT16 etherType;
  UINT8 versionType;
  UINT8 code;
  UINT8 sessionId[2];  // as on the wire
  UINT16 length;       // of the payload
  const UINT8* payload;
};

enum class PppoeFrameError { None, TooShort, WrongType, WrongLength };

// Reads the headers; the payload length must fit the bytes received
// (Ethernet padding after it is ignored).
PppoeFrameError ReadPppoeFrame(const UINT8* frame, UINTN length, PppoeFrameView* view);

// The tags of a discovery payload. `serviceNameMatch`: some Service-Name
// tag equals `wantedService` (same length and bytes; both may be empty).
struct DiscoveryTags {
  UINTN serviceNameCount;
  ByteView serviceName;  // the last one
  bool serviceNameMatch;
  bool hostUniq;
  ByteView hostUniqValue;
  bool hostUniqRepeated;
  ByteView acName;
  ByteView acCookie;
  UINT16 errorTag;  // 0 when none
  ByteView errorText;
};

// False for a tag list that does not fit the payload: fewer than 4 bytes
// left, a value running past the end, an end-of-list tag with a length.
bool ReadDiscoveryTags(const UINT8* payload, UINTN length, const UINT8* wantedService, UINTN wantedLength,
                       DiscoveryTags* tags);

// A discovery frame being built in a buffer of kDiscoveryFrameSize bytes.
struct DiscoveryFrame {
  UINT8* buffer;
  UINT16 payloadLength;
};
void BeginDiscoveryFrame(DiscoveryFrame* frame, UINT8* buffer, const UINT8 destination[6], const UINT8 source[6],
                         UINT8 code, const UINT8 sessionId[2]);
// EFI_ABORTED (nothing added) when the tag would not fit the 1484 bytes.
EFI_STATUS AppendDiscoveryTag(DiscoveryFrame* frame, UINT16 type, const void* value, UINTN length);
// The frame's whole length (headers and payload).
inline UINTN DiscoveryFrameLength(const DiscoveryFrame& frame) { return kPppoeHeaderSize + frame.payloadLength; }

inline UINT16 ReadBe16(const UINT8* p) { return static_cast<UINT16>(p[0] << 8 | p[1]); }
inline void WriteBe16(UINT8* p, UINT16 v) {
  p[0] = static_cast<UINT8>(v >> 8);
  p[1] = static_cast<UINT8>(v);
}

}  // namespace net
