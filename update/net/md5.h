// MD5 (RFC 1321), for CHAP's responses: the digest of a byte string,
// whole or fed in pieces. The context holds input bytes (a CHAP secret
// among them): Md5Final wipes it.
#pragma once

#include "uefi/types.h"

namespace net {

inline constexpr UINTN kMd5DigestSize = 16;

struct Md5Context {
  UINT32 State[4];
  UINT64 Length;  // bytes fed so far
  UINT8 Block[64];
  UINTN Used;  // bytes waiting in Block
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, UINTN length);
// Writes the digest and zeroes the context.
void Md5Final(Md5Context* context, UINT8 digest[kMd5DigestSize]);

void Md5(const void* data, UINTN length, UINT8 digest[kMd5DigestSize]);

}  // namespace net
