/*
 * Reads memory timings, terminations and rail voltages straight from the hardware and formats them
 * as short texts. GetLiveValueKind comes first: it looks the key up and records in gChannels which
 * channels are populated and where their register blocks lie. GetLiveValueText relies on that
 * state, so before such a call its channel texts stay empty. Tables map each key to a register
 * field; the board kind picks the DCT or the UMC table, while rail voltages come from firmware
 * protocols on any board.
 */
#include "gui/setup/board/live_values.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/board/boot_members.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/board/pci_express.h"
#include "platform/hw.h"
#include "uefi/board/rail_voltage.h"

namespace gui {

namespace {

constexpr UINT64 kSmnIndex = PciExpressAddress(0, 0, 0, 0xB8), kSmnData = PciExpressAddress(0, 0, 0, 0xBC);
constexpr UINT32 kUmcBlockA = 0x50000, kUmcBlockB = 0x150000, kUmcChannelStatus = 0x200;

// Bus 0 device 24: function 1 selects the DCT, function 2 shows it.
constexpr UINT8 kNorthBridge = 24;
// Index and data work as a pair in function 2, while the select register sits in function 1.
// Offsets above 0xFF, such as 0x10C, need the memory-mapped configuration space.
constexpr UINT16 kDctSelect = 0x10C, kDctIndex = 0x98, kDctData = 0x9C;
constexpr UINT32 kDctReady = 1u << 31;
constexpr UINTN kDctReadyPolls = 100;  // 10 us apart: about a millisecond
constexpr UINTN kDctReadyStallUs = 10;

constexpr UINT8 kBoardKindDct = 1;

// The mask applies after the shift, so it is right-aligned: {2054, 0x200, 0x3F, 24} takes bits 24
// to 29 of register 0x200.
struct Field {
  UINT16 key;
  UINT32 reg, mask, shift;
};
// A field whose place the channel decides (keys 2060 and 2240).
constexpr UINT32 kSplit = 0xFFFFFFFF;

constexpr Field kDctTimingTable[] = {
    {2048, 0x200, 0x1F, 0},      {2050, 0x200, 0x1F, 8},   {2052, 0x200, 0x1F, 16},      {2054, 0x200, 0x3F, 24},
    {2116, 0x094, 0x1, 20},      {2056, 0x204, 0x7F, 0},   {2155, 0x204, 0xF, 24},       {2157, 0x204, 0xF, 8},
    {2163, 0x204, 0xF, 12},      {2058, 0x20C, 0xF, 8},    {2165, 0x20C, 0xF, 12},       {2153, 0x20C, 0x1F, 0},
    {2159, 0x22C, 0x1F, 0},      {2161, 0x204, 0x3F, 16},  {2060, 0x2A0, 0x7FF, kSplit}, {2175, 0x218, 0x3, 30},
    {2177, 0x218, 0xF, 24},      {2179, 0x218, 0xF, 16},   {2181, 0x218, 0xF, 8},        {2183, 0x218, 0xF, 0},
    {2185, 0x21C, 0xF, 28},      {2187, 0x21C, 0xF, 24},   {2189, 0x21C, 0x1F, 16},      {2191, 0x21C, 0x1F, 8},
    {2218, 0x214, 0xF, 16},      {2220, 0x214, 0xF, 8},    {2222, 0x214, 0xF, 0},        {2224, 0x20C, 0x7FF, 20},
    {2216, 0x094, 0x1, 15},      {2226, 0x208, 0x3FF, 20}, {2228, 0x208, 0xFFFF, 0},     {2230, 0x220, 0x3F, 8},
    {2232, 0x220, 0xF, 0},       {2234, 0x224, 0xFF, 24},  {2236, 0x224, 0xF, 8},        {2238, 0x224, 0x1F, 0},
    {2240, 0x228, 0xFF, kSplit}, {2244, 0x22C, 0xFF, 24},
};
// Catches a row lost or added in an edit; a lost one would otherwise only show as a key without a
// value.
static_assert(sizeof kDctTimingTable / sizeof kDctTimingTable[0] == 38, "DCT timing table");

// Indirect DCT registers (index written to function 2 register 0x98).
constexpr Field kDctTerminationTable[] = {
    {2118, 0x3041, 0x3F, 0},  {2119, 0x209041, 0x3F, 0}, {2120, 0x4041, 0x3F, 0}, {2121, 0x102041, 0x3F, 0},
    {2122, 0x10041, 0x7F, 0}, {2123, 0x18041, 0x7F, 0},  {2124, 0x1B04D, 0xF, 0},
};

// Some keys occur in the DCT table too, with another place: 2048 is register 0x200 there and 0x204
// here. A lookup must therefore use the table of the controller present.
constexpr Field kUmcTimingTable[] = {
    {2048, 0x204, 0x3F, 0},  {2052, 0x208, 0x3F, 16}, {2054, 0x204, 0x7F, 8},   {2193, 0x204, 0x3F, 16},
    {2195, 0x204, 0x3F, 24}, {2163, 0x20C, 0x1F, 8},  {2157, 0x20C, 0x1F, 0},   {2246, 0x208, 0xFF, 0},
    {2248, 0x20C, 0x1F, 0},  {2250, 0x20C, 0x1F, 8},  {2252, 0x210, 0x7F, 0},   {2254, 0x214, 0x1F, 8},
    {2256, 0x214, 0x7F, 16}, {2258, 0x218, 0x7F, 0},  {2260, 0x21C, 0xFFF, 20}, {2262, 0x220, 0xF, 24},
    {2264, 0x224, 0xF, 24},  {2266, 0x260, 0x7FF, 0}, {2268, 0x260, 0x7FF, 11}, {2270, 0x260, 0x3FF, 22},
    {2272, 0x214, 0x3F, 0},  {2274, 0x20C, 0x1F, 24}, {2276, 0x228, 0x1F, 8},   {2278, 0x228, 0xF, 0},
    {2280, 0x224, 0xF, 16},  {2282, 0x224, 0xF, 8},   {2284, 0x224, 0xF, 0},    {2286, 0x220, 0xF, 16},
    {2288, 0x220, 0xF, 8},   {2290, 0x220, 0xF, 0},   {2292, 0x254, 0x1F, 24},
};
static_assert(sizeof kUmcTimingTable / sizeof kUmcTimingTable[0] == 31, "UMC timing table");

struct Rail {
  UINT16 key;
  const EFI_GUID* guid;
};
constexpr Rail kRailVoltageTable[] = {
    {1872, &kRailVddcrCpuGuid}, {1898, &kRailVddcrSocGuid}, {1979, &kRailDramGuid},    {1982, &kRailVppGuid},
    {1985, &kRailVttGuid},      {1988, &kRailChipsetGuid},  {1988, &kRailChipsetGuid}, {1992, &kRailCldoVddpGuid},
    {2000, &kRailCldoVddgGuid}, {2002, &kRail1V8Guid},
};

// The texts are padded to five characters, the width "%5d" gives the timings, so both kinds line
// up.
struct Termination {
  UINT8 raw;
  const CHAR16* ohms;
};
// A value with n low bits set stands for 120/n ohms: 7 has three bits, and 120/3 is 40.
constexpr Termination kTerminationA[] = {{0, u"    0"},  {1, u"  120"},  {3, u"   60"}, {7, u"   40"},
                                         {15, u"   30"}, {31, u"   24"}, {63, u"   20"}};
// Bits act like parallel resistors: bits 0 and 1 weigh 1, bits 2 and 3 weigh 2, bits 4 to 6 weigh
// 4, and the result is about 480 over the sum. For 53 (bits 0, 2, 4, 5) that is 480/11, or 43.6.
constexpr Termination kTerminationB[] = {{0, u"    0"},   {1, u"  480"},   {4, u"  240"},   {5, u"  160"},
                                         {12, u"  120"},  {13, u"   96"},  {15, u"   80"},  {21, u"   68"},
                                         {48, u"   60"},  {49, u" 53.3"},  {52, u"   48"},  {53, u" 43.6"},
                                         {112, u"   40"}, {113, u" 36.9"}, {116, u" 34.3"}, {117, u"   32"},
                                         {124, u"   30"}, {125, u" 28.2"}, {127, u" 26.7"}};

// Which channels hold DIMMs, and (family 17h) where each channel's block
// lies; refreshed by GetLiveValueKind.
struct Channels {
  // Both arrays are indexed by channel, 0 for A and 1 for B, the same numbers as the text types.
  bool present[2];
  UINT32 block[2];
};
Channels gChannels = {{false, false}, {kUmcBlockA, kUmcBlockB}};

template <UINTN N>
const Field* Find(const Field (&table)[N], UINT16 key) {
  for (const Field& f : table)
    if (f.key == key) return &f;
  return nullptr;
}

const Rail* FindRail(UINT16 key) {
  for (const Rail& r : kRailVoltageTable)
    if (r.key == key) return &r;
  return nullptr;
}

UINT32 NbRead(UINT8 function, UINT16 reg) { return hw::MmioRead32(PciExpressAddress(0, kNorthBridge, function, reg)); }
void NbWrite(UINT8 function, UINT16 reg, UINT32 v) {
  hw::MmioWrite32(PciExpressAddress(0, kNorthBridge, function, reg), v);
}

// The index write must come directly before the data read, since the data register shows whatever
// address was written last. Channel block 0x150000 with register 0x204 means writing 0x150204.
UINT32 SmnRead(UINT32 address) {
  hw::MmioWrite32(kSmnIndex, address);
  return hw::MmioRead32(kSmnData);
}

// DCT 0 (channel A) or 1 (channel B) shown in function 2.
void SelectDct(UINT8 channel) {
  UINT32 v = NbRead(1, kDctSelect);
  // Only the low three bits change: channel B turns 0x16 into 0x11, channel A turns 0x17 into
  // 0x10. The selection stays in the hardware afterwards, so each reader selects its channel
  // again.
  v = channel ? (v & ~6u) | 1u : v & ~7u;
  NbWrite(1, kDctSelect, v);
}

UINT8 BoardKind() {
  UINT8 kind = 0, flag = 0;
  // A failed query gives 0, which matches neither controller, so only rail voltages remain
  // available.
  if (EFI_ERROR(engine::GetBoardKind(&kind, &flag))) return 0;
  return kind;
}

bool IsUmcKind(UINT8 kind) { return kind >= 2 && kind <= 5; }

// The DCT's indirect register, or false when it never became ready.
bool ReadDctIndirect(UINT32 index, UINT32* value) {
  // Writing the index starts the access; the data register is read only once the ready bit shows
  // up in the index register.
  NbWrite(2, kDctIndex, index);
  for (UINTN i = 0; i < kDctReadyPolls; ++i) {
    if (NbRead(2, kDctIndex) & kDctReady) {
      *value = NbRead(2, kDctData);
      return true;
    }
    // Without boot services the polls run back to back, still limited to 100.
    if (fw::gBootServices) fw::gBootServices->Stall(kDctReadyStallUs);
  }
  return false;
}

// Zeroed memory makes a text that nobody fills in a valid empty string.
CHAR16* NewText() { return static_cast<CHAR16*>(fw::PoolAllocZero(kBoardTextChars * sizeof(CHAR16))); }

template <class... A>
void Print(CHAR16* text, const CHAR16* format, const A&... args) {
  engine::EngineSPrint(text, kBoardTextChars, format, args...);
}

void PrintRail(CHAR16* text, UINT16 key) {
  const Rail* rail = FindRail(key);
  RailVoltageProtocol* p = nullptr;
  UINT64 mv = 0;
  // The checks run in order, each needed by the next. Any failure puts mv back to 0, even if the
  // call had already stored something.
  if (!rail || EFI_ERROR(engine::LocateProtocolAs(*rail->guid, &p)) || !p->GetMillivolts ||
      EFI_ERROR(p->GetMillivolts(&mv)))
    mv = 0;
  // The remainder keeps its leading zeros: 1005 mV gives 1 and 5, printed as "1.005V".
  Print(text, u"%d.%03dV", UINT32(mv / 1000), UINT32(mv % 1000));
}

}  // namespace

bool GetLiveValueKind(UINT16 key, UINT8* kind) {
  if (!kind) return false;
  const UINT8 board = BoardKind();
  if (board == kBoardKindDct) {
    // Presence is refreshed on every call, whatever the key, and the loop leaves channel B
    // selected.
    for (UINT8 channel = 0; channel < 2; ++channel) {
      SelectDct(channel);
      gChannels.present[channel] = NbRead(2, 0x40) != 0 || NbRead(2, 0x48) != 0;
    }
    if (Find(kDctTimingTable, key) || Find(kDctTerminationTable, key)) {
      *kind = kLiveValueTiming;
      return true;
    }
  } else if (IsUmcKind(board)) {
    // Kinds 2 and 5 have the channels the other way round.
    const bool swapped = board == 2 || board == 5;
    // The blocks must be assigned before the presence loop below, which reads its status through
    // them.
    gChannels.block[0] = swapped ? kUmcBlockB : kUmcBlockA;
    gChannels.block[1] = swapped ? kUmcBlockA : kUmcBlockB;
    for (UINT8 channel = 0; channel < 2; ++channel)
      gChannels.present[channel] = (SmnRead(gChannels.block[channel] + kUmcChannelStatus) & 0x7F) != 0;
    if (Find(kUmcTimingTable, key)) {
      *kind = kLiveValueTiming;
      return true;
    }
  }
  // Reached on every board kind, since rails don't depend on the memory controller.
  if (FindRail(key)) {
    *kind = kLiveValueVoltage;
    return true;
  }
  return false;
}

UINT32 ReadDctTimingField(UINT16 key, UINT8 channel, UINT8* found) {
  const Field* f = Find(kDctTimingTable, key);
  // A field can really hold 0, so `found` is what tells an unknown key from a zero value.
  if (found) *found = f != nullptr;
  if (!f) return 0;
  SelectDct(channel);
  const UINT32 reg = NbRead(2, UINT16(f->reg));
  UINT32 shift = f->shift;
  // The marker must be replaced before shifting, as a shift by 32 or more is undefined. Channel A
  // sits at bit 0; channel B at bit 16 for key 2060 and bit 8 for 2240. With 0x01200118 in the
  // register, key 2060 gives 280 for A and 288 for B.
  if (shift == kSplit) shift = channel ? (key == 2060 ? 16 : 8) : 0;
  UINT32 value = (reg >> shift) & f->mask;
  // The single bit counts from one: 0 is shown as 1 and 1 as 2.
  if (key == 2116) value += 1;
  return value;
}

void ReadDctTerminationText(UINT16 key, UINT8 channel, CHAR16** text) {
  const Field* f = Find(kDctTerminationTable, key);
  if (!text || !*text || !f) return;
  SelectDct(channel);
  UINT32 raw = 0;
  if (!ReadDctIndirect(f->reg, &raw)) return;
  const UINT32 value = (raw >> f->shift) & f->mask;
  // Keys 2118 to 2121 use the first coding, 2122 to 2124 the second.
  const bool groupA = key <= 2121;
  const Termination* table = groupA ? kTerminationA : kTerminationB;
  const UINTN count =
      groupA ? sizeof kTerminationA / sizeof kTerminationA[0] : sizeof kTerminationB / sizeof kTerminationB[0];
  // Stays in place for a raw value that has no row, such as 2.
  const CHAR16* ohms = u"    0";
  for (UINTN i = 0; i < count; ++i)
    if (table[i].raw == value) ohms = table[i].ohms;
  Print(*text, u"%s", ohms);
}

void GetLiveValueText(UINT16 key, UINT8 type, CHAR16** text) {
  if (!text) return;
  // Freed before anything else is checked, so *text must be null or a pool allocation on entry.
  fw::PoolFreeAndNull(*text);
  CHAR16* t = NewText();
  *text = t;
  if (!t) return;
  if (type == kLiveValueVoltage) {
    PrintRail(t, key);
    return;
  }
  if (type == 4) {
    Print(t, u"%3d", 0);
    return;
  }
  // The range test has to come first, because type then indexes the two-entry channel arrays.
  if (type > 1 || !gChannels.present[type]) return;
  const UINT8 board = BoardKind();
  if (board == kBoardKindDct) {
    UINT8 found = 0;
    // Timings are tried first; a key outside that table goes on to the termination reader, which
    // writes into the same buffer.
    const UINT32 value = ReadDctTimingField(key, type, &found);
    if (found)
      Print(t, u"%5d", value);
    else
      ReadDctTerminationText(key, type, &t);
  } else if (IsUmcKind(board)) {
    const Field* f = Find(kUmcTimingTable, key);
    if (f) Print(t, u"%5d", (SmnRead(gChannels.block[type] + f->reg) >> f->shift) & f->mask);
  }
}

}  // namespace gui
