// Cache flushes chosen by two flag sets, the fixed pipeline drain, the
// colour-component mask presets and the flush of a device.
#include "hwlayer/cache_flush.h"

#include "hwlayer/fences.h"
#include "platform/options.h"
#include "sync_private.h"

using cilsync::Command;

namespace {

// Where the device set-up put each word: packetA, or packetC for W5 and W5'.
struct WordPlace {
  bool inPacketC;
  uint8_t index;
};
// Indexed by the numeric value of CilFlushWord, so the order here must follow the enumerators;
// swapping two entries would emit the wrong words without any error.
constexpr WordPlace kFlushWordPlace[size_t(CilFlushWord::Count)] = {
    {false, 4},  {false, 5},  {false, 6}, {false, 9},  {false, 7}, {false, 10},
    {false, 8},  {false, 11}, {false, 20}, {false, 21}, {true, 5}, {true, 6},
    {false, 2},  {false, 1},  {false, 19}};

// The four masks of a row do not overlap and together cover 32 bits, with the top two bits in the
// last one. Row 6 splits the lower 30 bits as 2, 23 and 5: 0x3, 0x1FFFFFC, 0x3E000000.
constexpr uint32_t kPresetMasks[kCilPresetRows][4] = {
    {0x3FFFFFFF, 0, 0, 0xC0000000},          {0x3FFFFFFF, 0, 0, 0xC0000000},
    {0x3, 0x3FFFFFFC, 0, 0xC0000000},        {0x7FFF, 0x3FFF8000, 0, 0xC0000000},
    {0x3, 0, 0x3FFFFFFC, 0xC0000000},        {0xFFFFFF, 0, 0x3F000000, 0xC0000000},
    {0x3, 0x1FFFFFC, 0x3E000000, 0xC0000000}, {0x3FFF, 0x7FFC000, 0x38000000, 0xC0000000},
    {0x3FFFFFFF, 0, 0, 0xC0000000},          {0x3FFFFFFF, 0, 0, 0xC0000000},
    {0x3, 0x3FFFFFFC, 0, 0xC0000000},        {0xFFFFF, 0x3FF00000, 0, 0xC0000000},
    {0x3, 0, 0x3FFFFFFC, 0xC0000000},        {0xFFFFFF, 0, 0x3F000000, 0xC0000000},
    {0x3, 0x1FFFFC, 0x3FE00000, 0xC0000000}, {0x3FFFF, 0x3FC0000, 0x3C000000, 0xC0000000},
};

constexpr uint32_t kCacheFlushFenceUnit = 4;
constexpr uint32_t kWaitChipIdleFunction = 2;
constexpr uint32_t kWaitChipIdleCode = 3;

}  // namespace

uint32_t cilFlushWord(const HwDevice* device, CilFlushWord word) {
  if (word >= CilFlushWord::Count) return 0;
  const WordPlace at = kFlushWordPlace[size_t(word)];
  return at.inPacketC ? device->packetC[at.index] : device->packetA[at.index];
}

const uint32_t* cilPresetMasks(uint32_t row) {
  return row < kCilPresetRows ? kPresetMasks[row] : nullptr;
}

uint32_t cilEmitCacheFlush(HwDevice* device, uint32_t flags, uint32_t flags2, uint32_t** cursor) {
  Command c(device, cursor);
  // Space is asked for by a fixed upper bound before the flags are looked at, so a word added
  // below must still fit kCilCacheFlushDwords.
  if (!c.open(kCilCacheFlushDwords)) return kStatusFailure;
  auto put = [&](CilFlushWord w) { *c.p++ = cilFlushWord(device, w); };
  auto pair = [&](CilFlushWord w, CilFlushWord second) {
    put(w);
    put(second);
  };
  if (flags & 1) put(CilFlushWord::W1);
  if (flags2 & 1) put(CilFlushWord::W1Prime);
  // Bits 2 and 4 are decided together: with both set, one combined pair replaces the two separate
  // ones. Flags 14 (2 + 4 + 8) thus emit W23, W23B, W4 and W4B, four words.
  switch (flags & 6) {
    case 6: pair(CilFlushWord::W23, CilFlushWord::W23B); break;
    case 2: pair(CilFlushWord::W2, CilFlushWord::W2B); break;
    case 4: pair(CilFlushWord::W3, CilFlushWord::W3B); break;
    default: break;
  }
  if (flags & 8) pair(CilFlushWord::W4, CilFlushWord::W4B);
  if (flags & 0x10) {
    // Both fences are emitted before either wait, and the waits are handed the same two records,
    // so the records must stay alive until the second wait is written.
    CilSyncRecord f6{0, 6}, f7{0, 7};
    cilEmitSyncFence(device, &f6, c.at());
    cilEmitSyncFence(device, &f7, c.at());
    cilEmitFenceWait(device, &f6, kCacheFlushFenceUnit, c.at());
    cilEmitFenceWait(device, &f7, kCacheFlushFenceUnit, c.at());
    put(CilFlushWord::W5);
    if (cilsync::unitMaskLow12(device)) put(CilFlushWord::W5);
  }
  if (flags2 & 0x10) put(CilFlushWord::W5Prime);
  c.close();
  return kStatusSuccess;
}

uint32_t cilEmitPipelineDrain(HwDevice* device, uint32_t** cursor) {
  // Submit mode 1 is set only when no cursor was passed, so both exits below have to put it back
  // to 0 under the same test.
  if (!cursor) svcSetSubmitMode(device, 1);
  Command c(device, cursor);
  if (!c.open(kCilDrainCommandDwords)) {
    if (!cursor) svcSetSubmitMode(device, 0);
    return kStatusFailure;
  }
  // Masked to five bits because the words these are added to end in five zero bits; the sum then
  // fills that field without a carry. Code 0x25 becomes 5, and 0x75C003E0 becomes 0x75C003E5.
  const uint32_t a = cilEngineCode(device, 4) & 31;
  const uint32_t b = cilEngineCode(device, 0) & 31;
  auto word = [&](CilFlushWord w) { return cilFlushWord(device, w); };
  const uint32_t head[] = {
      0x64040C00, 0x001FFFEE, 0x75DFFFE0 + a,
      0x64040C00, 0x0000000E, 0x75C00000 + a,
      word(CilFlushWord::WA),
      0x640C0000, 0x0000002E, word(CilFlushWord::WB), word(CilFlushWord::W1),
      0x644C2400, 0x0000004E,
      0x644C1000, 0x0000008E, word(CilFlushWord::W23), word(CilFlushWord::W23B),
      0x644C1400, 0x0000010E,
      0x64601C00, 0x0000000B, word(CilFlushWord::WC), word(CilFlushWord::W4),
      word(CilFlushWord::W4B),
      0x644C1C00, 0x0000020E, 0x75C003E0 + a, word(CilFlushWord::W5)};
  for (uint32_t w : head) *c.p++ = w;
  if (cilsync::unitMaskLow12(device)) *c.p++ = word(CilFlushWord::W5);
  const uint32_t tail[] = {word(CilFlushWord::W5Prime), 0x644C1000, 0x0000040E, 0x75C007E0 + a,
                           0x75C007E0 + b};
  for (uint32_t w : tail) *c.p++ = w;
  c.close();
  if (!cursor) svcSetSubmitMode(device, 0);
  return kStatusSuccess;
}

uint32_t cilEmitPresetBlock(HwDevice* device, uint32_t row, uint32_t** cursor) {
  const uint32_t* masks = cilPresetMasks(row);
  // Checked before anything is written, so a refused call leaves the cursor where it was. No space
  // is reserved for the eight dwords below: the caller's open command must have room.
  if (!cursor || !*cursor || !masks) return kStatusFailure;
  cilEmitCacheFlush(device, 14, 14, cursor);
  cilEmitFence(device, 1, 7, cursor);
  uint32_t*& p = *cursor;
  for (uint32_t k = 0; k < 4; ++k) {
    *p++ = device->packetF[k][0];
    *p++ = masks[k];
  }
  return kStatusSuccess;
}

uint32_t cilFlushAndSync(HwDevice* device, uint32_t) {
  if (!device || !device->commandManager) return kStatusSuccess;
  CommandManager* cm = device->commandManager;
  // This first status is what the caller gets; the optional second flush and the escape call do
  // not change it.
  const uint32_t status = cmFlush(cm, 0);
  if (!cilsync::platformHookPresent() && device->options.Q7GDW_WaitChipIdlePerDraw) {
    cmFlush(cm, 0);
    // The escape layer does not serve this request; it reports it and the
    // answer stays 0.
    CmQueryEscape q{};
    q.function = kWaitChipIdleFunction;
    q.code = kWaitChipIdleCode;
    CmEscapeRequest r{cm, 0, &q, kCmQueryEscapeSize};
    cmEscapeForward(&r);
  }
  if (cilsync::noPlatformCallWord() == 0) svcCallPlatformHook(cm, 1);
  return status;
}
