// The raw DEFLATE decoder of the download (RFC 1951: no zlib or gzip
// wrapper): one memory buffer into another. Back references are copied
// from the output itself (there is no window), so the whole stream must
// inflate into one buffer. It allocates nothing: the dynamic blocks'
// tables live on the stack of the call (about 14 KiB), the fixed blocks'
// are built when the image is compiled.
//
// The stream is outside input: every way it can be wrong has a result
// code of its own, and nothing is read past *SourceLen bytes or written
// past *DestLen bytes of Dest.
#pragma once

#include "uefi/types.h"

namespace net {

// puff's results.
enum PuffResult : int {
  kPuffInputEnded = 2,            // the input ran out before the last block ended
  kPuffOutputFull = 1,            // the output buffer is full before the stream ended
  kPuffOk = 0,                    // the last block ended
  kPuffBadBlockType = -1,         // block type 3
  kPuffStoredLength = -2,         // a stored block's length differs from its one's complement
  kPuffTooManyCodes = -3,         // a dynamic block declares over 286 length or 30 distance codes
  kPuffBadCodeLengthCode = -4,    // the code-length code is incomplete or over-subscribed
  kPuffRepeatWithoutLength = -5,  // repeat code 16 comes first
  kPuffRepeatPastLengths = -6,    // a repeat runs past the lengths declared
  kPuffBadLiteralLengths = -7,    // literal/length code: over-subscribed, or incomplete with two codes or more
  kPuffBadDistanceLengths = -8,   // distance code: the same rule
  kPuffBadCode = -9,              // no code matches within 15 bits, or length symbol 286 or 287
  kPuffDistanceTooFar = -10,      // a distance reaches back before the start of the output
};

// Inflates the stream at Source (*SourceLen bytes) into Dest (*DestLen
// bytes of room). A null Dest counts the output's length and writes
// nothing. With a result of 0 or below, *DestLen gets the bytes written
// (or counted) and *SourceLen the bytes consumed (up to the end of the
// last block, its last byte counted whole); with 1 or 2 both stay as
// they were passed. Dest's contents past *DestLen, and all of them after
// a non-zero result, are unspecified (copies run in words of 8 bytes).
int puff(UINT8* Dest, UINTN* DestLen, const UINT8* Source, UINTN* SourceLen);

}  // namespace net
