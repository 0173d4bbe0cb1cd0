// Live values beside some questions of the platform's overclocking forms
// on the advanced pages and in the favourites: the DRAM timing or
// termination in force in the memory controller, or a rail's voltage,
// read when the row is drawn. A question is chosen by its prompt string
// id (the key).
//
// The memory controller is read directly, through PCI Express
// configuration space (ECAM at 0xF8000000): the family 15h controller's
// DCT registers on bus 0 device 24 (functions 1 and 2, extended registers
// included), the family 17h controllers' UMC registers through the system
// management network's index and data registers (bus 0 device 0 function
// 0, registers 0xB8 and 0xBC). Which controller the board has comes from
// the board kind register (GetBoardKind). The DCT's indirect termination
// read waits for its ready bit for at most about a millisecond; a
// register that never gets ready gives an empty text.
//
// Both operations are reached through gBoardInfoHooks.
#pragma once

#include "uefi/uefi.h"

namespace gui {

// Value kinds a question can have.
inline constexpr UINT8 kLiveValueTiming = 1;     // per channel: types 0 (A) and 1 (B)
inline constexpr UINT8 kLiveValueVoltage = 255;  // type 255

// Whether the question of prompt `key` has a live value, and of which
// kind. Also takes which memory channels hold DIMMs, for the texts.
bool GetLiveValueKind(UINT16 key, UINT8* kind);

// The live value of prompt `key` as a text: type 0 channel A, 1 channel
// B ("%5d", empty for a channel without DIMMs or a key without a
// register), 4 "  0", 255 the rail voltage ("1.005V"; "0.000V" without
// the rail). Other types give an empty text. The previous text in *text
// is freed; the new one (kBoardTextChars) belongs to the caller (null
// when memory ran out).
void GetLiveValueText(UINT16 key, UINT8 type, CHAR16** text);

// The family 15h readers of GetLiveValueText: a timing field of a
// channel (*found false for a key not in the timing table), and a
// termination text into *text (left empty when the register never got
// ready or the key is no termination key).
UINT32 ReadDctTimingField(UINT16 key, UINT8 channel, UINT8* found);
void ReadDctTerminationText(UINT16 key, UINT8 channel, CHAR16** text);

}  // namespace gui
