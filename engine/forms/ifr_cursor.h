// The one way the forms engine walks IFR.
//
// IFR comes from other drivers, add-in cards' option ROMs included: it is
// outside input. Every walk over a FORMS package copy goes through an
// IfrCursor, which never reads past the end it was given, refuses an
// opcode whose length byte is below the two header bytes or below the
// fixed part its opcode needs (IfrMinimumLength), and refuses scopes
// nested deeper than kIfrMaxDepth. A refused opcode ends the walk: Next
// returns false and Error() tells why (EFI_COMPROMISED_DATA).
//
// ValidateFormPackage makes one such walk over a whole package before
// the engine keeps it, so that the walks of the parser and the accessors
// only meet well-formed opcodes; they still use the cursor, with the
// package's end as their bound.
#pragma once

#include "uefi/protocols/hii_ifr.h"
#include "uefi/uefi.h"

namespace engine {

// Scopes open at once, the FORM_SET's included. Real form sets nest a
// few levels (form set, form, condition, question, expression); a deeper
// nest is taken as damage.
inline constexpr UINT32 kIfrMaxDepth = 64;

// The fewest bytes an opcode of this kind occupies, header included: the
// fixed fields the engine reads from it. Opcodes the engine never reads
// need their header alone.
UINT8 IfrMinimumLength(UINT8 opcode);

// One opcode of a walk.
struct IfrOp {
  const UINT8* at;  // first byte
  UINT8 opcode;
  UINT8 length;  // bytes, header included (2..127)
  bool scope;    // opens a scope that a later END closes
  UINT32 depth;  // scopes open before this opcode (an END reports the depth it closes to + 1)
};

class IfrCursor {
 public:
  // A walk over [begin, end). A null begin or an end before it is an
  // empty walk.
  IfrCursor(const UINT8* begin, const UINT8* end);

  // The next opcode; false at the end or when the opcode is refused
  // (then Error() is EFI_COMPROMISED_DATA and the walk stays ended).
  bool Next(IfrOp* op);
  // The next opcode without moving on.
  bool Peek(IfrOp* op) const;
  // Moves past the scope the opcode just returned by Next opened: the
  // next opcode returned is the END that closes it. Without a scope
  // nothing moves. The opcodes stepped over are counted in *skipped
  // (when given); false when the walk ends inside the scope.
  bool SkipScope(const IfrOp& opener, UINT32* skipped = nullptr);

  const UINT8* Position() const { return at_; }
  // Where a refused opcode begins (null while nothing was refused).
  const UINT8* ErrorPosition() const { return errorAt_; }
  const UINT8* End() const { return end_; }
  UINT32 Depth() const { return depth_; }
  EFI_STATUS Error() const { return error_; }

 private:
  bool Read(const UINT8* at, IfrOp* op, EFI_STATUS* error) const;
  const UINT8* at_;
  const UINT8* end_;
  UINT32 depth_ = 0;
  EFI_STATUS error_ = EFI_SUCCESS;
  const UINT8* errorAt_ = nullptr;
};

// Walks a question's or statement's scope from its opcode: the opcode
// itself first, then every opcode inside, ending after the END that
// closes it (or at once after an opcode without a scope). Stops with an
// error like IfrCursor.
class IfrScopeWalk {
 public:
  IfrScopeWalk(const UINT8* opener, const UINT8* end);
  bool Next(IfrOp* op);
  // Depth relative to the opener: 0 for the opener, 1 inside it.
  UINT32 RelativeDepth(const IfrOp& op) const { return op.depth - base_; }
  EFI_STATUS Error() const { return cursor_.Error(); }
  IfrCursor& Cursor() { return cursor_; }

 private:
  IfrCursor cursor_;
  UINT32 base_ = 0;
  bool started_ = false;
  bool done_ = false;
};

// Checks a FORMS package copy (4-byte package header, then IFR): the
// header's type and length (the length may not exceed `size`), a first
// opcode FORM_SET and no other FORM_SET, every opcode up to the END that
// closes it through the cursor's rules, no FORM or FORM_MAP inside a
// form, FORM_MAP method lists (whole 18-byte entries, at least
// one), at most kMaxExtraDefaults DEFAULT opcodes and kMaxOptions
// ONE_OF_OPTION opcodes in one question's scope. Returns EFI_SUCCESS,
// EFI_UNSUPPORTED for a package that is not a FORMS package, or
// EFI_COMPROMISED_DATA with *faultOffset (when given) the offset of the
// refused opcode from the package start.
inline constexpr UINT32 kMaxExtraDefaults = 255;
inline constexpr UINT32 kMaxOptions = 1024;
EFI_STATUS ValidateFormPackage(const UINT8* package, UINTN size, UINTN* faultOffset = nullptr);

// Little-endian field reads inside one opcode. They return 0 when the
// field does not lie wholly inside the opcode's length.
UINT8 IfrU8(const UINT8* op, UINTN offset);
UINT16 IfrU16(const UINT8* op, UINTN offset);
UINT32 IfrU32(const UINT8* op, UINTN offset);
UINT64 IfrU64(const UINT8* op, UINTN offset);
// Copies a GUID field; false (and a zero GUID) when it does not fit.
bool IfrGuid(const UINT8* op, UINTN offset, EFI_GUID* guid);
inline UINT8 IfrLength(const UINT8* op) { return op[1] & 0x7F; }
inline bool IfrHasScope(const UINT8* op) { return (op[1] & 0x80) != 0; }
// The opcodes that begin with a question header (prompt, help, question
// id, varstore, offset, flags).
bool IsQuestionOpcode(UINT8 opcode);

}  // namespace engine
