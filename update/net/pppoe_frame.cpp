/*
 * Turns received bytes into a checked view of the headers, walks a discovery payload tag by tag,
 * and builds outgoing discovery frames in a caller's buffer. Nothing is copied on the reading
 * side, so the views last only as long as the received bytes. When building, BeginDiscoveryFrame
 * must run first, since AppendDiscoveryTag places each tag by the running payload length it
 * resets.
 */
#include "update/net/pppoe_frame.h"

#include "base/memory.h"

namespace net {

PppoeFrameError ReadPppoeFrame(const UINT8* frame, UINTN length, PppoeFrameView* view) {
  if (!frame || length < kPppoeHeaderSize) return PppoeFrameError::TooShort;
  view->destination = frame;
  view->source = frame + 6;
  view->etherType = ReadBe16(frame + 12);
  view->versionType = frame[14];
  view->code = frame[15];
  view->sessionId[0] = frame[16];
  view->sessionId[1] = frame[17];
  view->length = ReadBe16(frame + 18);
  view->payload = frame + kPppoeHeaderSize;
  if (view->versionType != kPppoeVersionType) return PppoeFrameError::WrongType;
  // The subtraction cannot wrap, as shorter frames were refused above. A 60-byte frame leaves 40,
  // so a length of 12 passes with 28 bytes of padding.
  if (view->length > length - kPppoeHeaderSize) return PppoeFrameError::WrongLength;
  return PppoeFrameError::None;
}

bool ReadDiscoveryTags(const UINT8* payload, UINTN length, const UINT8* wantedService, UINTN wantedLength,
                       DiscoveryTags* tags) {
  *tags = {};
  UINTN at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    UINT16 type = ReadBe16(payload + at);
    UINT16 size = ReadBe16(payload + at + 2);
    const UINT8* value = payload + at + 4;
    // Compared by subtraction so nothing can overflow: with 12 bytes left, size 8 fits and 9
    // fails. Tags read before a failure stay in `tags`.
    if (size > length - at - 4) return false;
    if (type == kTagEndOfList) {
      if (size != 0) return false;
      // Leaves the loop, so bytes after the end-of-list tag are not examined.
      break;
    }
    switch (type) {
      case kTagServiceName:
        ++tags->serviceNameCount;
        tags->serviceName = {value, size};
        if (size == wantedLength && (size == 0 || fw::MemCompare(value, wantedService, size) == 0))
          tags->serviceNameMatch = true;
        break;
      case kTagHostUniq:
        // The concentrator echoes the one we sent; two are no echo.
        if (tags->hostUniq) tags->hostUniqRepeated = true;
        tags->hostUniq = true;
        tags->hostUniqValue = {value, size};
        break;
      case kTagAcName:
        // The first tag wins even when empty, because its data pointer is still set.
        if (!tags->acName.data) tags->acName = {value, size};
        break;
      case kTagAcCookie:
        if (!tags->acCookie.data) tags->acCookie = {value, size};
        break;
      case kTagServiceNameError:
      case kTagAcSystemError:
      case kTagGenericError:
        if (!tags->errorTag) {
          tags->errorTag = type;
          tags->errorText = {value, size};
        }
        break;
      default: break;  // Relay-Session-Id, vendor tags: nothing the station uses
    }
    at += 4 + static_cast<UINTN>(size);
  }
  return true;
}

void BeginDiscoveryFrame(DiscoveryFrame* frame, UINT8* buffer, const UINT8 destination[6], const UINT8 source[6],
                         UINT8 code, const UINT8 sessionId[2]) {
  // Also leaves the length field zero, which is right for a frame without tags.
  fw::MemZero(buffer, kDiscoveryFrameSize);
  fw::MemCopy(buffer, destination, 6);
  fw::MemCopy(buffer + 6, source, 6);
  WriteBe16(buffer + 12, kEtherTypeDiscovery);
  buffer[14] = kPppoeVersionType;
  buffer[15] = code;
  buffer[16] = sessionId[0];
  buffer[17] = sessionId[1];
  frame->buffer = buffer;
  frame->payloadLength = 0;
}

EFI_STATUS AppendDiscoveryTag(DiscoveryFrame* frame, UINT16 type, const void* value, UINTN length) {
  // Testing `length` alone first keeps the sum from wrapping. With 1400 bytes used, an 80-byte
  // value just fits (1484).
  if (length > kDiscoveryTagRoom || frame->payloadLength + 4 + length > kDiscoveryTagRoom) return EFI_ABORTED;
  UINT8* at = frame->buffer + kPppoeHeaderSize + frame->payloadLength;
  WriteBe16(at, type);
  WriteBe16(at + 2, static_cast<UINT16>(length));
  if (length) fw::MemCopy(at + 4, value, length);
  frame->payloadLength = static_cast<UINT16>(frame->payloadLength + 4 + length);
  WriteBe16(frame->buffer + 18, frame->payloadLength);
  return EFI_SUCCESS;
}

}  // namespace net
