// The initial register state of a hardware context, the mode blocks and
// template pairs made at context creation, and the address-block, preset and
// stage-constant emitters of the state emission.
#include "hwlayer/initial_state.h"

#include <array>
#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/state_key.h"
#include "hwlayer/upload.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"
#include "sync_private.h"

namespace {

// Family codes as cilsync::chipFamily returns them. depthModeFor and rowValue compare whole codes,
// so 0x90000 and 0x90001 are separate families that have to be listed side by side wherever both
// are meant.
constexpr uint32_t kFamily2 = 0x20000, kFamily3 = 0x30000, kFamily4 = 0x40000,
                   kFamily9 = 0x90000, kFamily9b = 0x90001, kFamilyA = 0xA0000;

// How a row's value depends on the family, chip id and options.
enum class Variant : uint8_t {
  None,
  IlaCounter,       // bits 1-3 = Q7GDW_ILACounterMode bits 4-6
  Family3OrA,       // bit 0 on families 0x30000 and 0xA0000
  AllOnesOff4,      // 0xFFFFFFFF on every family but 0x40000
  SliceOff,         // bits 0-2 = complement of h bits 0-2
  SliceOn,          // bits 0, 2, 4, 6, 8, 10 = h bits 0-5
  Not4OrA,          // bit 0 on every family but 0x40000 and 0xA0000
  StateSync,        // the device's state-sync command word, no register
  DeviceFlag,       // bit 30 = the device's initial-state flag word bit 0
  Control,          // anti-lock and drain option bits; chip 68 bits 24-26 = 1
  Chip68Units,      // chip 68: bits 27-29 = 1
  Family4Bit19,     // bit 19 on family 0x40000 only
  SsThreads,        // bits 16-23 = 2 x Q7GDW_SsMaxThreads + 1 (chip 68: 33)
  Family4Or2,       // bit 9 on 0x40000, bit 3 on 0x20000, 0x90000, 0x90001
  AsThreads,        // as SsThreads with Q7GDW_AsMaxThreads
  DepthMode,        // the depth-mode word
  PsThreads,        // bits 21-27 = Q7GDW_PsMaxThreads (chip 68: 0x10); bit 28 as Not4OrA
  DepthControl,     // bits 0-2 as SliceOff; bit 9 = Q7GDW_ZL1EndPipe bit 0
  Anisotropic,      // the filter options; bit 3 on chip id 66
};

// One packet of the default block: a plain (0x30) or masked (0x31) write of
// the header's register count, every register with the same value (and
// mask), or a bare command word. Values are those of family 0x40000 with
// the bits a variant computes cleared.
struct Row {
  // The top byte is the packet kind, bits 16-23 are the register count less one, and the low 16
  // bits are the byte address of the first register. 0x30012818 therefore writes two registers
  // from 0x2818 on.
  uint32_t header;
  uint32_t value;
  // Goes into the stream only for masked (0x31) rows; plain rows leave it 0.
  uint32_t mask;
  Variant variant;
};

// Rows are emitted in table order, and kControlRow refers to one of them by index, so a row added
// or removed ahead of that one shifts the index. Bits that rowValue merges with a plain OR have to
// be 0 here, because an OR cannot clear them.
constexpr Row kDefaultBlock[] = {
    {0x30000014, 1, 0, Variant::None},
    {0x30000000, 0, 0, Variant::IlaCounter},
    {0x31000800, 0, 3, Variant::Family3OrA},
    {0x3000081C, 0, 0, Variant::AllOnesOff4},
    {0x30006640, 0, 0, Variant::SliceOff},
    {0x31002800, 0x10200000, 0xFFE00FFF, Variant::SliceOn},
    {0x31002804, 0x03030303, 0xFFFFFFFF, Variant::None},
    {0x31002808, 0x00E00000, 0x00FFFFFF, Variant::None},
    {0x3100280C, 7, 0x00FFFFFF, Variant::None},
    {0x31002810, 7, 0x00FFFFFF, Variant::None},
    {0x31002814, 0x001FFFF8, 0x00FFFFFF, Variant::None},
    {0x30012818, 0, 0, Variant::None},
    {0x307F3000, 0, 0, Variant::None},
    {0x31003388, 0, 1, Variant::Not4OrA},
    {0, 0, 0, Variant::StateSync},
    {0x3000349C, 0x00000080, 0, Variant::DeviceFlag},
    {0x300034A0, 0x44020100, 0, Variant::None},
    {0x300034A4, 0, 0, Variant::None},
    {0x300034A8, 0x00060080, 0, Variant::None},
    {0x31003400, 0x84007210, 0xFFF1FFFF, Variant::Control},
    {0x31003490, 0, 0xF0000000, Variant::None},
    {0x31003418, 0, 0x000F3FFF, Variant::None},
    {0x31003800, 0x20700000, 0xFFF80003, Variant::Chip68Units},
    {0x31003888, 0, 0xF0000000, Variant::None},
    {0x31003810, 0, 0x00003FFF, Variant::None},
    {0x31003C00, 0, 0xC0080000, Variant::Family4Bit19},
    {0x31004000, 0x0200C000, 0xFFFFE000, Variant::SsThreads},
    {0x31004010, 0, 0x00000209, Variant::Family4Or2},
    {0x31004030, 0, 0xF0000000, Variant::None},
    {0x31004400, 0x0000C000, 0xFFFFE000, Variant::AsThreads},
    {0x31004440, 0, 0xF0000000, Variant::None},
    {0x31000C00, 0, 3, Variant::DepthMode},
    {0x30010D20, 0, 0, Variant::None},
    {0x31004800, 0x80000000, 0xFFE00000, Variant::PsThreads},
    {0x31004884, 0x02492490, 0xFFFFFFF0, Variant::None},
    {0x3100480C, 0, 0x00003FFF, Variant::None},
    {0x31001020, 0, 0x0000027F, Variant::DepthControl},
    {0x30011024, 0, 0, Variant::None},
    {0x31001428, 0, 7, Variant::None},
    {0x30002040, 0x00000FFF, 0, Variant::None},
    {0x30002044, 0x00FFF000, 0, Variant::None},
    {0x30002048, 0x0F000000, 0, Variant::None},
    {0x3000204C, 0xF0000000, 0, Variant::None},
    {0x30012050, 0, 0, Variant::None},
    {0x30012480, 0, 0, Variant::None},
    {0x31005000, 0x20700000, 0xFFF80000, Variant::Chip68Units},
    {0x3100508C, 0, 0xF0000000, Variant::None},
    {0x31007C00, 0, 0x0C000000, Variant::None},
    {0x31005400, 0x20700000, 0xFFF80000, Variant::Chip68Units},
    {0x3100548C, 0, 0xF0000000, Variant::None},
    {0x31005800, 0, 0x03FFFFFF, Variant::Anisotropic},
    {0x31071C04, 0x1C, 0x000700FF, Variant::None},
    {0x31071C4C, 0, 0xC0000000, Variant::None},
};

constexpr bool masked(const Row& r) { return (r.header >> 24) == 0x31; }
constexpr uint32_t registers(const Row& r) { return ((r.header >> 16) & 0xFF) + 1; }
// Has to agree with what writeRow emits. A masked row carries a value and a mask per register:
// 0x31071C04 covers eight registers and takes 1 + 8 * 2 = 17 dwords. The state-sync row is a
// single word whatever its header says.
constexpr uint32_t rowDwords(const Row& r) {
  return r.variant == Variant::StateSync ? 1 : 1 + registers(r) * (masked(r) ? 2 : 1);
}
constexpr uint32_t blockDwords() {
  uint32_t n = 0;
  for (const Row& r : kDefaultBlock) n += rowDwords(r);
  return n;
}
// The table is tied to the constants of the header at compile time, so a change of rows has to
// change the row and dword counts with it. The third check keeps the block plus three stage pairs
// within the size that cilGetInitialStateSize reports.
static_assert(std::size(kDefaultBlock) == kCilDefaultBlockRows);
static_assert(blockDwords() == kCilDefaultBlockDwords);
static_assert(kCilDefaultBlockDwords + 3 * kCilStagePairDwords <= kCilInitialStateDwords);

constexpr uint32_t kControlRow = 19;  // register (13, 0), whose shadow the device keeps
static_assert(kDefaultBlock[kControlRow].header == 0x31003400);

uint32_t bit(uint32_t option) { return option & 1; }
// Tests the whole option, whereas bit() looks at bit 0 only, so the two are not complements: an
// option of 2 gives 0 from both.
uint32_t notBit(uint32_t option) { return option == 0 ? 1 : 0; }
// Replaces bits first to first + bits - 1 of value and drops whatever part of x does not fit. bits
// has to stay below 32 for the shift to be defined. field(0, 1, 3, 5) gives 0xA.
uint32_t field(uint32_t value, uint32_t first, uint32_t bits, uint32_t x) {
  const uint32_t m = ((1u << bits) - 1) << first;
  return (value & ~m) | ((x << first) & m);
}

// The slices the chip has, masked by Q7GDW_SliceEnableMask.
uint32_t enabledSlices(const HwDevice* d) {
  // Without a limits record the chip counts as having one slice. The relaxed load gives an untorn
  // count but orders no other memory access.
  const auto* limits = static_cast<const CilContextLimits*>(d->hwLimits);
  const uint32_t slices = limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
  // A shift by 32 would be undefined, hence the separate case. Three slices give 7, and an enable
  // mask of 0xD then leaves 5.
  const uint32_t all = slices >= 32 ? 0xFFFFFFFFu : (1u << slices) - 1;
  return d->options.Q7GDW_SliceEnableMask & all;
}

// The default case returns the stored word, so on those families the value already in the device
// decides what the DepthMode row writes.
uint32_t depthModeFor(const HwDevice* d) {
  switch (cilsync::chipFamily(d)) {
    case kFamily4: return 3;
    case kFamily2: case kFamily9: case kFamily9b: return 2;
    case kFamilyA: return cilsync::chipRevision(d) == 12 ? 0 : 1;
    default: return d->depthModeWord;  // 0x30000 and the rest keep the previous word
  }
}

// The sum is cut to eight bits, the width of the field it goes into: option 5 gives 11, while
// option 200 gives 401 and is cut to 145. Chip 68 ignores the option.
uint32_t threads(uint32_t option, bool chip68) { return chip68 ? 33 : (2 * option + 1) & 0xFF; }

// Computes a row's value from the device alone and changes nothing. cilBuildInitialState relies on
// this when it calls it a second time for the control row and expects the value that was just
// emitted.
uint32_t rowValue(const HwDevice* d, const Row& r) {
  const HwOptionBlock& o = d->options;
  const uint32_t family = cilsync::chipFamily(d);
  const bool chip68 = cilsync::chipId(d) == 68;
  const bool not4OrA = family != kFamily4 && family != kFamilyA;
  const uint32_t h = enabledSlices(d);
  uint32_t v = r.value;
  switch (r.variant) {
    case Variant::None:
    case Variant::StateSync: break;
    case Variant::IlaCounter: v = field(v, 1, 3, o.Q7GDW_ILACounterMode >> 4); break;
    case Variant::Family3OrA: v |= family == kFamily3 || family == kFamilyA ? 1 : 0; break;
    case Variant::AllOnesOff4: if (family != kFamily4) v = 0xFFFFFFFFu; break;
    // A set bit marks a slice that is not enabled: h = 5 gives 2 in the low three bits.
    case Variant::SliceOff: v = field(v, 0, 3, ~h); break;
    case Variant::SliceOn:
      // Spreads the slice bits to every second position. h = 5 sets bits 0 and 4, which turns the
      // table's 0x10200000 into 0x10200011.
      for (uint32_t k = 0; k < 4; ++k) v |= ((h >> k) & 1) << (2 * k);
      v |= ((h >> 4) & 1) << 8 | ((h >> 5) & 1) << 10;
      break;
    case Variant::Not4OrA: v |= not4OrA ? 1 : 0; break;
    case Variant::DeviceFlag: v |= bit(d->initialStateFlags) << 30; break;
    case Variant::Control:
      v |= bit(o.Q7GDW_AntiLockForceKickoff) << 3 | bit(o.Q7GDW_AntiLockTimeOut) << 15 |
           bit(o.Q7GDW_AutoDrain) << 16;
      // The table value already holds 4 in bits 24-26, so the field is replaced; an OR would give
      // 5 instead of 1.
      if (chip68) v = field(v, 24, 3, 1);
      break;
    case Variant::Chip68Units: if (chip68) v = field(v, 27, 3, 1); break;
    case Variant::Family4Bit19: v |= family == kFamily4 ? 1u << 19 : 0; break;
    case Variant::SsThreads: v = field(v, 16, 8, threads(o.Q7GDW_SsMaxThreads, chip68)); break;
    case Variant::AsThreads: v = field(v, 16, 8, threads(o.Q7GDW_AsMaxThreads, chip68)); break;
    case Variant::Family4Or2:
      if (family == kFamily4) v |= 1u << 9;
      if (family == kFamily2 || family == kFamily9 || family == kFamily9b) v |= 1u << 3;
      break;
    // Takes the stored word as it is, so cilBuildInitialState has to update depthModeWord before
    // it writes the rows.
    case Variant::DepthMode: v = d->depthModeWord; break;
    case Variant::PsThreads:
      v = field(v, 21, 7, chip68 ? 0x10 : o.Q7GDW_PsMaxThreads);
      v |= not4OrA ? 1u << 28 : 0;
      break;
    case Variant::DepthControl:
      v = field(v, 0, 3, ~h);
      v |= bit(o.Q7GDW_ZL1EndPipe) << 9;
      break;
    case Variant::Anisotropic:
      v |= (cilsync::chipId(d) == 66 ? 1u : 0) << 3;
      // The two-level split of Q7GDW_AF_BL_Ratio_Quality_Level matters below: its bits 0-1 go to
      // bits 14-15 and its bits 2-3 to bits 18-19, around the angle level in 16-17. Level 9 gives
      // 1 and 2. The enable options are inverted, so an option of 0 sets its bit.
      v = field(v, 4, 4, o.Q7GDW_AF_TRI_Ratio_Quality_Level);
      v = field(v, 8, 4, o.Q7GDW_AF_TRI_Angle_Quality_Level);
      v |= notBit(o.Q7GDW_Enable_AF_TRI_Angle_Opt) << 12 | notBit(o.Q7GDW_Enable_AF_TRI_Odd_Opt) << 13;
      v = field(v, 14, 2, o.Q7GDW_AF_BL_Ratio_Quality_Level);
      v = field(v, 16, 2, o.Q7GDW_AF_BL_ANGLE_Quality_Level);
      v = field(v, 18, 2, o.Q7GDW_AF_BL_Ratio_Quality_Level >> 2);
      v |= notBit(o.Q7GDW_Enable_AF_BL_Angle_Opt) << 22 | notBit(o.Q7GDW_Enable_AF_BL_Odd_Opt) << 23 |
           notBit(o.Q7GDW_Enable_AF_BL_Ratio_Opt) << 24 | notBit(o.Q7GDW_Enable_AF_TRI_Ratio_Opt) << 25;
      break;
  }
  return v;
}

uint32_t* writeRow(const HwDevice* d, const Row& r, uint32_t* p) {
  // The header of this row is 0 and is not emitted; the command word comes from the device's
  // packet table instead.
  if (r.variant == Variant::StateSync) {
    *p++ = d->packetA[19];
    return p;
  }
  const uint32_t v = rowValue(d, r);
  *p++ = r.header;
  // Masked packets interleave the pairs, value then mask for each register, rather than listing
  // all values first.
  for (uint32_t k = 0; k < registers(r); ++k) {
    *p++ = v;
    if (masked(r)) *p++ = r.mask;
  }
  return p;
}

// One address word of stage memory with its relocation (a null patch when
// the block has no allocation).
uint32_t* writeStageAddress(HwDevice* d, const MmMemoryFields& block, uint32_t type, uint32_t* p) {
  // The record points at the word in the command stream, so that the address can be patched there
  // later. The current low 32 bits are written as well, and the relocation is registered even when
  // the address is already known. Without a command manager only the word is written.
  CilRelocation r{};
  r.allocation = block.allocation;
  r.patchId = CilRelocationTypeTable[type];
  r.type = type;
  r.position = p;
  *p = block.allocation ? uint32_t(mmGetAllocationAddress(block.allocation)) : 0;
  if (d->commandManager) {
    if (block.allocation)
      cmAddAllocation(d->commandManager, &r);
    else
      cmAddNullPatch(d->commandManager, &r);
  }
  return p + 1;
}

// Writes two one-register packets, parameter block then resource block, four dwords in all. The
// stage record supplies the register group, both register indices and both relocation types; group
// 5 with index 3 gives the header 0x3000140C.
uint32_t* writeStagePair(HwDevice* d, const CilStageMemory& stage, uint32_t* p) {
  // A program type below the first hardware one has no stage record, and the subtraction in the
  // next line would give an index outside the table.
  if (stage.programType < kHwProgramTypeFirst) return p;
  const CilStageRecord& s = d->stages[stage.programType - kHwProgramTypeFirst];
  const uint32_t group = s.words[10];
  *p++ = 0x30000000u | group << 10 | s.words[15] << 2;
  p = writeStageAddress(d, stage.parameterBlock, s.words[1], p);
  *p++ = 0x30000000u | group << 10 | s.words[16] << 2;
  return writeStageAddress(d, stage.resourceBlock, s.words[2], p);
}

}  // namespace

uint32_t cilGetInitialStateSize() { return kCilInitialStateDwords; }
uint32_t cilDefaultBlockRowCount() { return uint32_t(std::size(kDefaultBlock)); }
uint32_t cilDefaultBlockDwordCount() { return blockDwords(); }

// Writes the default block, then the address pairs of the stages that are given. It checks no
// space, so the caller needs cilGetInitialStateSize dwords at the cursor. A null cursor fails
// before the device is touched, and *cursor moves only once everything is written.
int32_t cilBuildInitialState(HwDevice* device, CilStageMemory* vertex, CilStageMemory* geometry,
                             CilStageMemory* pixel, uint32_t** cursor) {
  if (!cursor || !*cursor) return int32_t(0x80000008u);
  device->depthModeWord = depthModeFor(device);
  uint32_t* p = *cursor;
  for (const Row& r : kDefaultBlock) p = writeRow(device, r, p);

  const Row& control = kDefaultBlock[kControlRow];
  // Only bits that the packet writes and the override mask covers are refreshed in the shadow; the
  // others keep their value. With an override mask of 0x000F0000 the packet mask 0xFFF1FFFF leaves
  // just bit 16.
  const uint32_t update = control.mask & device->regOverrideMask;
  device->regOverrideValue =
      (device->regOverrideValue & ~update) | (rowValue(device, control) & update);

  if (!device->options.Q7GDW_BLOCKPOOL)
    for (CilStageMemory* stage : {vertex, geometry, pixel})
      if (stage) p = writeStagePair(device, *stage, p);
  *cursor = p;
  return 0;
}

// ---- blocks made at context creation ---------------------------------------------------

void cilInitContextTemplates(HwDevice* device) {
  static constexpr uint32_t kCompare[3] = {0, 1, 0x22};
  // Mode m is stored at index m - 1, where cilSelectModeBlock looks it up, so this has to run
  // before a mode is selected. Mode 2 puts 2 into the first two registers and 1, under mask 0x23,
  // into the third.
  for (uint32_t m = 1; m <= 3; ++m) {
    const uint32_t block[kCilModeBlockDwords] = {0x3000400C, m, 0x31004424, m, 3,
                                                 0x31000C08, kCompare[m - 1], 0x23};
    memcpy(device->modeBlocks[m - 1], block, sizeof block);
  }
}

void cilInitDefaultTemplatePairs(HwDevice*, uint32_t* block) {
  // Two pairs of masked writes, each pair giving one bit both of its states: bit 1 of register
  // 0x142C clear then set, bit 3 of register 0x1004 set then clear.
  static constexpr uint32_t kPairs[kCilTemplatePairWords - kCilTemplatePairFill] = {
      0x3100142C, 0, 2, 0x3100142C, 2, 2, 0x31001004, 8, 8, 0x31001004, 0, 8};
  for (uint32_t i = 0; i < kCilTemplatePairFill; ++i) block[i] = 28;
  memcpy(block + kCilTemplatePair1, kPairs, sizeof kPairs);
}

void cilSelectModeBlock(HwDevice* device, uint32_t mode, uint32_t** cursor) {
  // A mode outside 1 to 3 or a missing cursor is ignored without a status, and selectedMode keeps
  // naming the block emitted last.
  if (mode < 1 || mode > 3 || !cursor || !*cursor) return;
  memcpy(*cursor, device->modeBlocks[mode - 1], kCilModeBlockDwords * 4);
  *cursor += kCilModeBlockDwords;
  device->selectedMode = mode;
}

// ---- emitters of the state emission ------------------------------------------------

uint32_t* cilEmitAddressBlock(HwDevice* device, CmPatchLookupEntry* entries, uint32_t* cursor,
                              uint32_t group, uint32_t firstIndex, uint32_t type, uint32_t access,
                              uint32_t firstEntry, uint32_t count, uint32_t) {
  // Returns the position after the packet, or the cursor unchanged when there is nothing to write.
  // The header has eight bits for the register count, so count must not exceed 256.
  if (!entries || !cursor || type >= kCilRelocationTypes) return cursor;
  const uint32_t base = CilRelocationTypeTable[type] + firstEntry;
  const CmPatchLookupEntry* e = entries + base;
  // Trailing empty entries are trimmed, while gaps before the last used one are kept as zero words
  // so that later registers stay in place. With only entries 0 and 3 used, last is 4 and the
  // packet takes five dwords.
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (e[i].allocation) last = i + 1;
  if (!last) return cursor;
  uint32_t* p = cursor;
  *p++ = 0x30000000u | (last - 1) << 16 | group << 10 | firstIndex << 2;
  for (uint32_t i = 0; i < last; ++i, ++p) {
    __SvcAllocation* a = e[i].allocation;
    const uint64_t address = a ? mmGetAllocationAddress(a) : 0;
    if (!a) {
      *p = 0;
    } else if (address) {
      *p = uint32_t(address + e[i].offset);
    } else {
      *p = 0;
      // A relocation is recorded only when the address is not known yet; the zero word holds its
      // place. The patch id is the entry's own index in the lookup table, and access decides
      // whether the use counts as a write.
      CilRelocation r{};
      r.allocation = a;
      r.flags = access ? kCilRelocationWrite : 0;
      r.patchId = base + i;
      r.type = type;
      r.offset = e[i].offset;
      r.position = p;
      if (device->commandManager) cmAddAllocation(device->commandManager, &r);
    }
  }
  return p;
}

uint32_t cilEmitTargetPresetBlock(HwDevice* device, const CilStateKey* key,
                                  const uint8_t* outputImage, uint32_t summary0,
                                  uint32_t** cursor) {
  // Gives a row from 0 to 15: bit 0 from the output image, bits 1-2 from bits 6-7 of summary0, and
  // 8 added when the key is missing or its bit 0x20 is clear. A set image byte with summary0 =
  // 0x80 gives 5 with the key bit set and 13 without a key.
  const uint32_t row = (outputImage && outputImage[4] ? 1 : 0) + 2 * ((summary0 >> 6) & 3) +
                       (key && (key->bytes[0] & 0x20) ? 0 : 8);
  return cilEmitPresetBlock(device, row, cursor);
}

// Uploads the constants a shader defines itself. Bits 0-15 of the owned mask are float blocks, bit
// 16 the integer table and bit 17 the boolean table. The caller supplies the destination in
// request; the source fields, size and offset are overwritten for each upload. A null shader or
// request uploads nothing and still returns 0 if the command opens.
uint32_t cilEmitStageConstantBlock(HwDevice* device, const CilStageConstants* shader,
                                   CilUploadRequest* request, uint32_t** cursor) {
  const uint32_t owned = shader ? shader->ownBlocks & 0x3FFFF : 0;
  cilsync::Command c(device, cursor);
  if (!c.open(50 * (shader ? shader->constantCount : 0) + 64)) return 0x80000008u;
  uint32_t status = 0;
  auto upload = [&](const uint8_t* table, uint32_t entry, uint32_t entries, uint32_t bytes,
                    uint32_t slot) {
    // After the first failure the remaining uploads are skipped, which keeps that status for the
    // return value.
    if (!table || int32_t(status) < 0) return;
    // Clearing the rectangle flag and the source entry selects the linear form with CPU data,
    // whatever the request held before. Other flag bits stay as the caller set them.
    request->flags &= uint8_t(~kCilUploadRectangle);
    request->source = nullptr;
    request->data = table + 16 * entry;
    request->sourceOffsetBits = 0;
    request->sourceFlags |= kCilUploadSystemMemory;
    // Sizes and offsets are in bits. Source entries and destination slots are both 16 bytes apart,
    // hence 16 * entry bytes and slot * 128 bits.
    request->sizeBits = entries * bytes * 8;
    request->destinationOffsetBits = slot * 128;
    status = cilUploadData(device, request, c.at());
  };
  for (uint32_t b = 0; request && b < 18; ++b) {
    if (!(owned >> b & 1)) continue;
    const uint32_t entries = shader->ownConstants[b];
    if (b < 16) {
      for (uint32_t e = 0; e < 16;) {
        if (!(entries >> e & 1)) {
          ++e;
          continue;
        }
        // Adjacent constants are joined into one upload. For block 2 with entries 0x0070 the run
        // starts at e = 4 with f = 3: 48 bytes from table offset 512 + 64 go to slot 36, bit
        // offset 4608.
        uint32_t f = 0;
        while (e + f < 16 && (entries >> (e + f) & 1)) ++f;
        upload(shader->floatTables ? shader->floatTables + 256 * b : nullptr, e, f, 16,
               16 * b + e);
        e += f;
      }
    } else {
      // These entries go one at a time: an integer entry fills only the first 4 bytes of its
      // 16-byte slot, so a run would not be contiguous. Integers land in slots 256-271, booleans
      // in 272-287.
      for (uint32_t z = 0; z < 16; ++z)
        if (entries >> z & 1)
          upload(b == 16 ? shader->integerTable : shader->booleanTable, z, 1, b == 16 ? 4 : 16,
                 (b == 16 ? 256 : 272) + z);
    }
  }
  // Reached after a failed upload too, so an opened command is always closed.
  c.close();
  // Negative statuses are passed on; a positive one is reported as 0.
  return int32_t(status) < 0 ? status : 0;
}
