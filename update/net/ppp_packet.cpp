/*
 * Turns received PPP bytes into bounded views, judges or applies the options in them, and writes
 * the station's own packets into caller buffers. A payload goes through ReadPppFrame and
 * ReadControlPacket, and the data of the resulting packet then goes to the option, PAP or CHAP
 * functions. The option functions first walk the whole list once, so their second walk cannot stop
 * halfway. The functions that adjust a request work on a copy and store it only on success. No
 * state is kept between calls, and the views point into the caller's bytes, which must outlive
 * them.
 */
#include "update/net/ppp_packet.h"

#include "base/memory.h"
#include "update/net/net_internal.h"

namespace net {

namespace {

void Be32(UINT8* p, UINT32 v) {
  p[0] = UINT8(v >> 24);
  p[1] = UINT8(v >> 16);
  p[2] = UINT8(v >> 8);
  p[3] = UINT8(v);
}
// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// when shifted by 24.
UINT32 ReadBe32(const UINT8* p) { return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3]; }

// A list of options being built into a caller's buffer; `full` once an
// option did not fit.
struct OptionList {
  UINT8* out;
  UINTN capacity;
  UINTN length = 0;
  bool full = false;
  void Add(const UINT8* option, UINTN size) {
    // length never exceeds capacity, so the subtraction cannot wrap. With capacity 10 and length
    // 6, a 6-byte option exceeds the 4 left and sets `full`. A shorter option could still be added
    // later, so callers discard the whole list once `full` is set.
    if (size > capacity - length) {
      full = true;
      return;
    }
    fw::MemCopy(out + length, option, size);
    length += size;
  }
};

}  // namespace

bool ReadPppFrame(const UINT8* payload, UINTN length, PppFrameView* view) {
  if (!payload || length < 1) return false;
  // The first byte of a two-byte protocol field is even, so 0x21 can only be the short form. 00 21
  // takes the path below and gives the same kPppIp.
  if (payload[0] == 0x21) {  // IP with a compressed protocol field
    *view = {kPppIp, payload + 1, length - 1};
    return true;
  }
  if (length < 2) return false;
  *view = {ReadBe16(payload), payload + 2, length - 2};
  return true;
}

bool ReadControlPacket(const UINT8* information, UINTN length, ControlPacket* packet) {
  if (length < 4) return false;
  UINT16 declared = ReadBe16(information + 2);
  // With 20 bytes received and a declared length of 8, dataLength is 4 and the last 12 bytes are
  // ignored as padding.
  if (declared < 4 || declared > length) return false;
  *packet = {information[0], information[1], declared, information + 4, UINTN(declared) - 4};
  return true;
}

bool OptionWalker::Next(PppOption* option) {
  if (malformed || at >= length) return false;
  // Two bytes must remain before the length byte is read. A length below 2 would make the value
  // size negative, and zero would never advance the walk. For 01 04 05 D4 the option has type 1,
  // length 4 and the value 05 D4, which is 1492.
  if (length - at < 2 || data[at + 1] < 2 || data[at + 1] > length - at) {
    malformed = true;
    return false;
  }
  *option = {data[at], data[at + 1], data + at + 2, data + at};
  at += option->length;
  return true;
}

// An empty list is well formed, so a Configure-Request without options can be acknowledged.
bool OptionsWellFormed(const UINT8* data, UINTN length) {
  OptionWalker walk{data, length};
  PppOption o;
  while (walk.Next(&o)) {
  }
  return !walk.malformed;
}

LcpRequestCheck CheckLcpRequest(const UINT8* options, UINTN length, UINT32 ourMagic, UINT32 freshMagic, bool nakAllowed,
                                UINT8* list, UINTN capacity) {
  LcpRequestCheck r{ConfigureReply::Ack, 0, 0, 0};
  if (!OptionsWellFormed(options, length)) {
    r.reply = ConfigureReply::Drop;
    return r;
  }
  // What each option needs: 0 acceptable, 1 a Nak, 2 a Reject.
  auto judge = [&](const PppOption& o) -> int {
    switch (o.type) {
      case kLcpMru: return o.length == 4 ? 0 : 2;
      case kLcpAccm: return o.length == 6 ? 0 : 2;
      case kLcpAuthProtocol: {
        // Shorter options do not hold the two protocol bytes read next.
        if (o.length < 4) return 2;
        UINT16 protocol = ReadBe16(o.value);
        int verdict = 1;
        if (protocol == kPppPap && o.length == 4) verdict = 0;
        // The length test comes first, so value[2] is read only when the algorithm byte exists.
        if (protocol == kPppChap && o.length == 5 && o.value[2] == kChapMd5) verdict = 0;
        return verdict == 1 && !nakAllowed ? 2 : verdict;
      }
      case kLcpMagicNumber:
        if (o.length != 6) return 2;
        // A number equal to ours may be our own request coming back over a looped link.
        if (ReadBe32(o.value) != ourMagic) return 0;
        return nakAllowed ? 1 : 2;
      case kLcpPfc:
      case kLcpAcfc: return o.length == 2 ? 0 : 2;
      case kLcpFcsAlternatives: return o.length == 3 ? 0 : 2;
      default: return 2;  // 0, 4 Quality-Protocol, 6, 10 and above
    }
  };
  OptionList out{list, capacity};
  int worst = 0;
  // The first pass finds the worst verdict and the second lists only the options with that
  // verdict. With MRU (0), MS-CHAP (1) and option 4 (2), the worst is 2, so the Reject names
  // option 4 alone and the Nak waits for the peer's next request.
  for (int pass = 0; pass < 2; ++pass) {
    OptionWalker walk{options, length};
    PppOption o;
    while (walk.Next(&o)) {
      int verdict = judge(o);
      if (pass == 0) {
        if (verdict > worst) worst = verdict;
        // If an accepted option appears twice, the last one counts.
        if (verdict == 0 && o.type == kLcpMru) r.peerMru = ReadBe16(o.value);
        if (verdict == 0 && o.type == kLcpAuthProtocol) r.authProtocol = ReadBe16(o.value);
        continue;
      }
      if (verdict != worst) continue;
      if (worst == 2) {
        // A Reject returns the option unchanged, where a Nak puts an acceptable value in its
        // place.
        out.Add(o.start, o.length);
      } else if (o.type == kLcpMagicNumber) {
        UINT8 nak[6] = {kLcpMagicNumber, 6};
        Be32(nak + 2, freshMagic);
        out.Add(nak, sizeof nak);
      } else if (o.type == kLcpAuthProtocol) {
        // MS-CHAP and other CHAP algorithms: CHAP with MD5; the rest: PAP.
        bool chap = ReadBe16(o.value) == kPppChap;
        const UINT8 kChapNak[5] = {kLcpAuthProtocol, 5, 0xC2, 0x23, kChapMd5};
        const UINT8 kPapNak[4] = {kLcpAuthProtocol, 4, 0xC0, 0x23};
        if (chap)
          out.Add(kChapNak, sizeof kChapNak);
        else
          out.Add(kPapNak, sizeof kPapNak);
      }
    }
    if (pass == 0 && worst == 0) break;
  }
  if (worst == 0) return r;
  // A list that did not fit is dropped whole, since a shortened one would hide refused options
  // from the peer.
  r.reply = out.full ? ConfigureReply::Drop : worst == 2 ? ConfigureReply::Reject : ConfigureReply::Nak;
  r.listLength = out.full ? 0 : out.length;
  r.peerMru = 0;
  r.authProtocol = 0;
  return r;
}

IpcpRequestCheck CheckIpcpRequest(const UINT8* options, UINTN length, UINT8* list, UINTN capacity) {
  IpcpRequestCheck r{};
  r.reply = ConfigureReply::Ack;
  if (!OptionsWellFormed(options, length)) {
    r.reply = ConfigureReply::Drop;
    return r;
  }
  OptionList out{list, capacity};
  OptionWalker walk{options, length};
  PppOption o;
  while (walk.Next(&o)) {
    bool address = o.type == kIpcpAddress || o.type == kIpcpPrimaryDns || o.type == kIpcpSecondaryDns;
    // A zero address is refused for DNS servers only; the peer's own IP-Address may be zero here.
    if (!address || o.length != 6 || (o.type != kIpcpAddress && IsZeroAddress(o.value))) {
      out.Add(o.start, o.length);
      continue;
    }
    if (o.type == kIpcpAddress) {
      r.peerAddressGiven = true;
      fw::MemCopy(r.peerAddress, o.value, 4);
    } else {
      int i = o.type == kIpcpPrimaryDns ? 0 : 1;
      r.dnsGiven[i] = true;
      fw::MemCopy(r.dns[i], o.value, 4);
    }
  }
  // `full` is tested too, because a first option that does not fit leaves length at zero. The new
  // result drops any addresses gathered from the acceptable options.
  if (out.length || out.full) {
    IpcpRequestCheck rejected{};
    rejected.reply = out.full ? ConfigureReply::Drop : ConfigureReply::Reject;
    rejected.listLength = out.full ? 0 : out.length;
    return rejected;
  }
  return r;
}

// At most 4 + 6 = 10 bytes. With both options off the result is 0, an empty request.
UINTN BuildLcpRequestOptions(const LcpRequestOptions& request, UINT8 out[10]) {
  UINTN at = 0;
  if (request.mru) {
    out[at] = kLcpMru;
    out[at + 1] = 4;
    WriteBe16(out + at + 2, request.mruValue);
    at += 4;
  }
  if (request.magic) {
    out[at] = kLcpMagicNumber;
    out[at + 1] = 6;
    Be32(out + at + 2, request.magicValue);
    at += 6;
  }
  return at;
}

UINTN BuildIpcpRequestOptions(const IpcpRequestOptions& request, UINT8 out[18]) {
  UINTN at = 0;
  auto add = [&](UINT8 type, const UINT8* address) {
    out[at] = type;
    out[at + 1] = 6;
    fw::MemCopy(out + at + 2, address, 4);
    at += 6;
  };
  // The IP-Address is sent in every request; with both DNS options the length is 18. A zero
  // address asks the server to assign one in its Nak.
  add(kIpcpAddress, request.address);
  if (request.primaryDns) add(kIpcpPrimaryDns, request.primary);
  if (request.secondaryDns) add(kIpcpSecondaryDns, request.secondary);
  return at;
}

bool ApplyLcpNak(const UINT8* options, UINTN length, UINT32 freshMagic, LcpRequestOptions* request) {
  if (!OptionsWellFormed(options, length)) return false;
  LcpRequestOptions next = *request;
  OptionWalker walk{options, length};
  PppOption o;
  while (walk.Next(&o)) {
    if (o.type == kLcpMru && o.length == 4) {
      UINT16 mru = ReadBe16(o.value);
      // PPPoE carries at most 1492; a smaller MRU than the minimum of
      // RFC 1661 would not hold our own requests.
      if (mru <= kPppoeMru && mru >= 128) {
        next.mru = true;
        next.mruValue = mru;
      }
    } else if (o.type == kLcpMagicNumber && o.length == 6) {
      next.magic = true;
      next.magicValue = freshMagic;
    }
    // ACCM, authentication and the rest: the station asks for none.
  }
  *request = next;
  return true;
}

bool ApplyLcpReject(const UINT8* options, UINTN length, LcpRequestOptions* request) {
  if (!OptionsWellFormed(options, length)) return false;
  LcpRequestOptions next = *request;
  OptionWalker walk{options, length};
  PppOption o;
  while (walk.Next(&o)) {
    // Tested against the request as sent, not the copy, so an option named twice is no error.
    if (o.type == kLcpMru && request->mru)
      next.mru = false;
    else if (o.type == kLcpMagicNumber && request->magic)
      next.magic = false;
    else
      return false;  // not an option of the request
  }
  *request = next;
  return true;
}

bool ApplyIpcpNak(const UINT8* options, UINTN length, IpcpRequestOptions* request) {
  if (!OptionsWellFormed(options, length)) return false;
  IpcpRequestOptions next = *request;
  OptionWalker walk{options, length};
  PppOption o;
  while (walk.Next(&o)) {
    // An unusable suggestion is skipped without failing the Nak, and the earlier address is asked
    // for again.
    if (o.length != 6 || !IsUnicastAddress(o.value)) continue;
    if (o.type == kIpcpAddress) fw::MemCopy(next.address, o.value, 4);
    if (o.type == kIpcpPrimaryDns && request->primaryDns) fw::MemCopy(next.primary, o.value, 4);
    if (o.type == kIpcpSecondaryDns && request->secondaryDns) fw::MemCopy(next.secondary, o.value, 4);
  }
  *request = next;
  return true;
}

bool ApplyIpcpReject(const UINT8* options, UINTN length, IpcpRequestOptions* request, bool* addressRejected) {
  *addressRejected = false;
  if (!OptionsWellFormed(options, length)) return false;
  IpcpRequestOptions next = *request;
  OptionWalker walk{options, length};
  PppOption o;
  while (walk.Next(&o)) {
    // The flag can be set even if a later option makes the result false, so callers must test the
    // result first.
    if (o.type == kIpcpAddress)
      *addressRejected = true;
    else if (o.type == kIpcpPrimaryDns && request->primaryDns)
      next.primaryDns = false;
    else if (o.type == kIpcpSecondaryDns && request->secondaryDns)
      next.secondaryDns = false;
    else
      return false;
  }
  *request = next;
  return true;
}

// `out` needs up to 6 + 255 + 255 = 516 bytes. For a 3-byte name and a 4-byte password, the
// password length is at out[8], the password starts at out[9] and the total is 13.
UINTN BuildPapRequest(UINT8 identifier, const CHAR8* name, UINT8 nameLength, const CHAR8* password,
                      UINT8 passwordLength, UINT8* out) {
  UINTN length = 6u + nameLength + passwordLength;
  out[0] = 1;  // Authenticate-Request
  out[1] = identifier;
  WriteBe16(out + 2, static_cast<UINT16>(length));
  out[4] = nameLength;
  fw::MemCopy(out + 5, name, nameLength);
  out[5 + nameLength] = passwordLength;
  fw::MemCopy(out + 6 + nameLength, password, passwordLength);
  return length;
}

bool PapReplyWellFormed(const ControlPacket& packet) {
  if (packet.dataLength < 1) return false;
  // data[0] is the message length; the test above keeps the subtraction from wrapping.
  return packet.data[0] <= packet.dataLength - 1;
}

bool ReadChapChallenge(const ControlPacket& packet, ChapChallenge* challenge) {
  if (packet.dataLength < 1) return false;
  UINTN size = packet.data[0];
  // With 20 data bytes and a size of 16, the value takes 16 and the name the remaining 3. The name
  // may be empty.
  if (size == 0 || size > packet.dataLength - 1) return false;
  challenge->value = {packet.data + 1, size};
  challenge->name = {packet.data + 1 + size, packet.dataLength - 1 - size};
  return true;
}

UINTN BuildChapResponse(UINT8 identifier, const ChapChallenge& challenge, const CHAR8* secret, UINTN secretLength,
                        const CHAR8* name, UINTN nameLength, UINT8* out) {
  UINTN length = kChapResponseFixed + nameLength;
  out[0] = 2;  // Response
  out[1] = identifier;
  WriteBe16(out + 2, static_cast<UINT16>(length));
  out[4] = kMd5DigestSize;
  // Fed in pieces, so the secret is copied nowhere but into the
  // context, which Md5Final wipes.
  Md5Context md5;
  Md5Init(&md5);
  // RFC 1994 fixes this order, and the peer computes the same digest. The identifier hashed must
  // be the one in the header. The digest fills out[5] to out[20], just before the name.
  Md5Update(&md5, &identifier, 1);
  Md5Update(&md5, secret, secretLength);
  Md5Update(&md5, challenge.value.data, challenge.value.length);
  Md5Final(&md5, out + 5);
  fw::MemCopy(out + kChapResponseFixed, name, nameLength);
  return length;
}

}  // namespace net
