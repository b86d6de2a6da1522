// The depth-stencil state key: normalisation, the early-test lookup and the
// register template of a key.
#include "hwlayer/state_key.h"

#include <cstring>
#include <iterator>

#include "hwlayer_gen/early_test_table.h"
#include "platform/hwdevice.h"

// Tree walks reach nodes by index arithmetic alone, so the array must hold as many nodes as the
// generated count says.
static_assert(std::size(kCilEarlyTestNodes) == kCilEarlyTestNodeCount);

namespace {

// The first four key bytes as one dword: bit n is bit n % 8 of byte n / 8.
uint32_t lowWord(const CilStateKey& k) {
  return uint32_t(k.bytes[0]) | uint32_t(k.bytes[1]) << 8 | uint32_t(k.bytes[2]) << 16 |
         uint32_t(k.bytes[3]) << 24;
}
// Writes bytes 0 to 3 back in the order lowWord reads them; the later key bytes stay as they were.
void setLowWord(CilStateKey& k, uint32_t w) {
  for (int i = 0; i < 4; ++i) k.bytes[i] = uint8_t(w >> (8 * i));
}

constexpr bool bit(uint32_t w, int n) { return (w >> n) & 1u; }
constexpr uint32_t mask(int n) { return 1u << n; }

// Canonical form of the stencil bits: reference-zero cases folded into the
// pass/fail classes, operations that cannot run dropped, and the back face
// folded into the front face as culling allows. *liveFront / *liveBack
// (when not null) say whether that face's fail or depth-fail operation was
// live before the fold.
void canonicalise(CilStateKey& k, bool* liveFront = nullptr, bool* liveBack = nullptr) {
  // Front-face bits start at 8 and the back face repeats them 11 higher, so each step below comes
  // in pairs. Call this once per key: when neither face is culled, the fold keeps bit 8 only if
  // bit 19 is set too, then clears bit 19, so a second pass would lose bit 8 as well.
  uint32_t w = lowWord(k);
  auto orInto = [&w](int to, int from) { w |= (w >> from & 1u) << to; };
  orInto(8, 10);
  orInto(9, 11);
  orInto(19, 21);
  orInto(20, 22);
  w &= ~(mask(10) | mask(11) | mask(21) | mask(22));
  if (bit(w, 8))
    w = (w & ~mask(12)) | mask(16);
  else
    w &= ~(mask(17) | mask(18));
  if (bit(w, 19))
    w = (w & ~mask(23)) | mask(27);
  else
    w &= ~(mask(28) | mask(29));
  // Runs after the bit 8 step and has the last word on bits 16 to 18. With bit 8 alone set, bit 16
  // goes up above and is cleared again here; with both bits set it stays.
  if (bit(w, 9))
    w = (w & ~(mask(13) | mask(14) | mask(15))) | mask(17) | mask(18);
  else
    w &= ~mask(16);
  if (bit(w, 20))
    w = (w & ~(mask(24) | mask(25) | mask(26))) | mask(28) | mask(29);
  else
    w &= ~mask(27);
  // Read before the fold, which merges or replaces the front bits and clears the back ones; the
  // template's control word still needs each face's own answer.
  if (liveFront) *liveFront = bit(w, 12) || bit(w, 14);
  if (liveBack) *liveBack = bit(w, 23) || bit(w, 25);
  const bool cullFront = cilKeyHas(k, kCilKeyCullFront);
  const bool cullBack = cilKeyHas(k, kCilKeyCullBack);
  if (!cullFront && !cullBack) {
    // An operation either face can run must stay visible in the single merged face, so these bits
    // are ORed.
    for (int n : {12, 13, 14}) w |= (w >> 11 & mask(n));
    // These bits are promises that must hold for both faces, so one survives only if its
    // counterpart 11 bits up is set too.
    for (int n : {8, 9, 10, 11, 15, 16})
      if (!bit(w, n + 11)) w &= ~mask(n);
  } else if (cullFront) {
    // With the front culled, the nine bits 19 to 27 replace bits 8 to 16. When only the back is
    // culled, neither branch runs and the front bits stand.
    w = (w & ~(0x1FFu << 8)) | ((w >> 19 & 0x1FFu) << 8);
  }
  w &= ~(0x1FFu << 19);
  setLowWord(k, w);
}

// Test mode: the pixel mode, byte 4 and the two mode-select bits.
uint32_t testMode(const CilStateKey& k) {
  const uint32_t pixelMode = k.bytes[kCilKeyPixelModeByte] & kCilKeyPixelModeMask;
  const bool shaded = k.bytes[4] != 0;
  // The force bit outranks the pixel mode, while the select bit further down counts only for a
  // non-zero pixel mode. For example, pixel mode 2 with a non-zero byte 4 and neither bit set
  // gives 5.
  if (cilKeyHas(k, kCilKeyTestModeForce)) return shaded ? 7 : 6;
  if (pixelMode == 0) return shaded ? 1 : 0;
  if (cilKeyHas(k, kCilKeyTestModeSelect)) return shaded ? 7 : 6;
  if (pixelMode == 2) return shaded ? 5 : 3;
  return shaded ? 4 : 2;
}

uint32_t depthClass(const CilStateKey& k) {
  // The five bits are matched as a whole: 0x03 gives class 2, but 0x02, without bit 0, falls to
  // class 0, as does a key with two comparison bits set.
  switch (k.bytes[0] & 0x1F) {
    case 0x01: return 1;  // LESS, LEQUAL, GREATER, GEQUAL
    case 0x03: return 2;  // ALWAYS
    case 0x05: return 3;  // NEVER
    case 0x09: return 4;  // EQUAL
    case 0x11: return 5;  // NOTEQUAL
    default: return 0;
  }
}

uint32_t stencilClass(const CilStateKey& k) {
  if (!cilKeyHas(k, kCilKeyStencilTest)) return 0;
  const bool always = cilKeyHas(k, kCilKeyFrontAlwaysPass);
  const bool never = cilKeyHas(k, kCilKeyFrontNeverPass);
  // Contradictory flags are coded like a disabled test; class 1 is left for a test whose outcome
  // is not fixed.
  if (always && never) return 0;
  return always ? 2 : never ? 3 : 1;
}

// The code of a key in canonical form.
uint32_t codeOf(const CilStateKey& k) {
  // The fields sit side by side without overlap, so a code fits in 14 bits. Test mode 1, depth
  // class 1 and depth write alone give 1 + 8 + 64 = 73.
  return testMode(k) | depthClass(k) << 3 | uint32_t(cilKeyHas(k, kCilKeyDepthWrite)) << 6 |
         stencilClass(k) << 7 | uint32_t(cilKeyHas(k, kCilKeyFrontDepthFailOp)) << 9 |
         uint32_t(cilKeyHas(k, kCilKeyFrontDepthPassOp)) << 10 |
         uint32_t(cilKeyHas(k, kCilKeyFrontFailOp)) << 11 |
         uint32_t(cilKeyHas(k, kCilKeyFrontDepthOpsEqual)) << 12 |
         uint32_t(cilKeyHas(k, kCilKeyDepthBounds)) << 13;
}

// In s, bits 0-1, 2-3 and 4-5 are three pairs, each with a first and a second level; bits 0 to 2
// of r flag a pair that uses both levels.
struct Summary {
  uint8_t s;  // summary0
  uint8_t r;  // summary1
};

// The table byte of a code decoded into the two summaries, with the
// device's level options applied.
Summary decode(const HwDevice* device, CilEarlyTestLookupFn lookup, uint32_t code) {
  const uint8_t t = lookup(code);
  uint8_t s = 0xFF, r = 0;
  // Each field of the byte settles one pair, starting from all bits set. For t = 0x22 the first
  // field leaves 0xFD, the second clears 0x8C to give 0x71, and the third clears 0x30, so s ends
  // as 0x41 and r as 0.
  switch (t & 7) {
    case 0: s = 0xBC; break;
    case 1: s &= ~0x03; break;
    case 2: s = 0xFD; break;
    case 3: s = 0xFE; break;
    case 5: r |= 0x01; break;
    default: break;
  }
  switch (t >> 3 & 3) {
    case 0: s &= ~0x8C; break;
    case 1: r |= 0x02; break;
    case 2: s &= ~0x08; break;
    case 3: s &= ~0x04; break;
  }
  switch (t >> 5 & 3) {
    case 0: r |= 0x04; break;
    case 1: s &= ~0x30; break;
    case 2: s &= ~0x20; break;
    case 3: s &= ~0x10; break;
  }
  const HwOptionBlock& o = device->options;
  const uint32_t nonOverlap[3] = {o.Q7GDW_ZNonOverlapOptEnable, o.Q7GDW_SNonOverlapOptEnable,
                                  o.Q7GDW_DbNonOverlapOptEnable};
  // Applies the options pair by pair; for p = 1 the first level is 0x04 and the second 0x08. The
  // options are tested in order of precedence, so ForceZL2 matters only while ZL2Enable is
  // non-zero.
  for (int p = 0; p < 3; ++p) {
    const uint8_t second = uint8_t(2u << (2 * p)), first = uint8_t(1u << (2 * p));
    if (o.Q7GDW_ZL2Enable == 0) {
      if (s & first) s |= second;
    } else if (o.Q7GDW_ForceZL2 != 0) {
      if (s & second) s |= first;
    } else if (o.Q7GDW_ZL2ZL3BothEnable != 0) {
      // A pair flagged for both levels falls back to the second alone unless its own non-overlap
      // option is on. The flag goes with the bit, so s and r keep agreeing.
      if ((r & (1u << p)) && nonOverlap[p] == 0) {
        s &= ~first;
        r &= ~(1u << p);
      }
    } else if ((s & first) && (s & second)) {
      s &= ~first;
    }
  }
  // The both-levels flags mean something only in the mode that allows both, so in the other modes
  // they are dropped.
  if (o.Q7GDW_ZL2Enable == 0 || o.Q7GDW_ForceZL2 != 0 || o.Q7GDW_ZL2ZL3BothEnable == 0)
    r &= ~0x07;
  return {s, r};
}

}  // namespace

void cilNormalizeStateKey(CilStateKey* key) {
  CilStateKey& k = *key;
  // An ALWAYS depth test without depth write neither rejects nor stores anything, so it does not
  // count as use of the depth surface; depth bounds alone does.
  const bool depthUsed =
      cilKeyHas(k, kCilKeyDepthSurface) &&
      (cilKeyHas(k, kCilKeyDepthBounds) ||
       (cilKeyHas(k, kCilKeyDepthTest) &&
        !(cilKeyHas(k, kCilKeyDepthAlways) && !cilKeyHas(k, kCilKeyDepthWrite))));
  const bool stencilUsed = cilKeyHas(k, kCilKeyStencilTest) && cilKeyHas(k, kCilKeyStencilSurface);
  const bool allCulled = cilKeyHas(k, kCilKeyCullFront) && cilKeyHas(k, kCilKeyCullBack);
  // States with no depth or stencil effect all become the zero key, so they compare equal whatever
  // else was set.
  if ((!depthUsed && !stencilUsed) || allCulled) {
    k = CilStateKey{};
    return;
  }
  // The cull bits go too: past the check above, they only steer how the stencil faces are folded.
  if (!stencilUsed) {
    cilKeySet(k, kCilKeyStencilViewControl, false);
    cilKeySet(k, kCilKeyCullFront, false);
    cilKeySet(k, kCilKeyCullBack, false);
    cilKeySet(k, kCilKeyStencilSurface, false);
    k.bytes[1] = 0;
    k.bytes[2] = 0;
    k.bytes[3] &= 0xC0;
    cilKeySet(k, kCilKeyStencilTest, false);
  } else {
    // Clears the operation and overwrite bits of both faces but keeps their pass/fail classes,
    // since the test still runs. The flag is then redundant and is cleared, so such a key matches
    // one that had no operations to begin with.
    if (cilKeyHas(k, kCilKeyStencilWritesOff)) {
      k.bytes[3] &= 0xC4;
      cilKeySet(k, kCilKeyStencilWritesOff, false);
      k.bytes[2] &= 0x78;
      k.bytes[1] &= ~0x70;
    }
    if (!depthUsed) {
      cilKeySet(k, kCilKeyTestModeSelect, false);
      // Removes the five bits depthClass reads, among others, so the depth class of a stencil-only
      // key is 0.
      k.bytes[0] &= 0xC0;
      k.bytes[5] &= 0x2C;
      return;
    }
  }
  if (cilKeyHas(k, kCilKeyDepthWritesOff)) {
    cilKeySet(k, kCilKeyDepthWrite, false);
    cilKeySet(k, kCilKeyDepthWritesOff, false);
  }
}

const CilEarlyTestNode* cilEarlyTestNodes() { return kCilEarlyTestNodes; }
const uint8_t* cilEarlyTestBytes() { return kCilEarlyTestBytes; }
uint32_t cilEarlyTestByteCount() { return uint32_t(std::size(kCilEarlyTestBytes)); }

uint32_t cilEarlyTestLeaf(uint32_t code) {
  // The nodes form an implicit binary tree with the children of i at 2i + 1 and 2i + 2. A code
  // equal to the split goes right. The index is not checked, so the table must hold both children
  // of each inner node.
  uint32_t i = 0;
  while (i < kCilEarlyTestFirstLeaf) i = code < kCilEarlyTestNodes[i].split ? 2 * i + 1 : 2 * i + 2;
  return i;
}

uint8_t cilEarlyTestLookup(uint32_t code, bool* inside) {
  const CilEarlyTestNode& leaf = kCilEarlyTestNodes[cilEarlyTestLeaf(code)];
  // In a leaf, split is the offset of its run of bytes. With first 100, last 120 and split 40,
  // code 105 reads byte 45. The subtraction may wrap for a code below first, but the range test
  // then rejects it before the byte is read.
  const uint32_t at = code - leaf.first + leaf.split;
  const bool in = code >= leaf.first && code <= leaf.last && at < std::size(kCilEarlyTestBytes);
  if (inside) *inside = in;
  return in ? kCilEarlyTestBytes[at] : kCilEarlyTestOutside;
}

uint32_t cilEarlyTestCode(const CilStateKey* key) {
  // Works on a copy, so the caller's key keeps its form; the template builder instead rewrites the
  // key in place.
  CilStateKey k = *key;
  canonicalise(k);
  return codeOf(k);
}

static uint8_t tableByte(uint32_t code) { return cilEarlyTestLookup(code, nullptr); }

void cilBuildStateTemplate(const HwDevice* device, CilStateTemplate* tmpl) {
  cilBuildStateTemplateWithTable(device, tmpl, tableByte);
}

void cilBuildStateTemplateWithTable(const HwDevice* device, CilStateTemplate* tmpl,
                                    CilEarlyTestLookupFn lookup) {
  CilStateKey& k = tmpl->key;
  bool liveFront = false, liveBack = false;
  canonicalise(k, &liveFront, &liveBack);
  const uint32_t code = codeOf(k);
  Summary sum = decode(device, lookup, code);
  // References into sum, so assigning the alternative summary to sum further down also changes s
  // and r.
  uint8_t& s = sum.s;
  uint8_t& r = sum.r;

  // The outer two pairs move from the second level to the first, while the middle pair keeps the
  // second and drops the first. For example, s = 0xEA becomes 0xD9.
  if (cilKeyHas(k, kCilKeySummaryAdjust)) {
    if (s & 0x02) s = uint8_t((s & ~0x03) | 0x01);
    if (s & 0x08) s &= ~0x04;
    if (s & 0x20) s = uint8_t((s & ~0x30) | 0x10);
  }

  const bool depthWrite = cilKeyHas(k, kCilKeyDepthWrite);
  // A depth-fail operation alone may be placed as a depth-pass one when
  // that lets the depth and stencil tests run early.
  if (!cilKeyHas(k, kCilKeyPrimaryCodeOnly) && !depthWrite && (k.bytes[1] & 0x70) == 0x40 &&
      (s & 0x0B) == 0x0A && (r & 0x07) == 0) {
    // Moves the depth-fail bit to the depth-pass place, so 0x280 becomes 0x480. Replacing sum
    // cannot undo the adjustment above, because that leaves bit 1 of s clear and this branch needs
    // it set.
    const uint32_t altCode = (code & ~(1u << 9)) | (1u << 10);
    const Summary alt = decode(device, lookup, altCode);
    if ((alt.s & 0x09) == 0x09 && (alt.r & 0x07) == 0) {
      sum = alt;
      // Records the swap; it reaches the packet as bit 4 of packet2.
      r |= 0x20;
    }
  }

  const uint32_t packet2 = uint32_t((r >> 5) & 1) << 4 | uint32_t((r & 0x05) != 0) << 5 |
                           uint32_t((r >> 1) & 1) << 6;

  // Level 1: a hierarchical depth test ahead of the early levels.
  const uint32_t pixelMode = k.bytes[kCilKeyPixelModeByte] & kCilKeyPixelModeMask;
  uint32_t u = 0, packet4Mode = 0, level1Bits = 0;
  if (device->options.Q7GDW_ZL1Enable != 0 && cilKeyHas(k, kCilKeyDepthCompressible) &&
      (s & 0x40)) {
    const bool z = (s & 0x03) != 0;
    const bool lw = depthWrite && z;
    const bool notEqual = cilKeyHas(k, kCilKeyDepthNotEqual);
    const bool always = cilKeyHas(k, kCilKeyDepthAlways);
    const bool stencil = cilKeyHas(k, kCilKeyStencilTest);
    if (!(s & 0x02))
      u = (notEqual || (stencil && always)) ? 2 : (stencil || cilKeyHas(k, kCilKeyDepthEqual)) ? 1 : 0;
    else
      u = (notEqual || always || pixelMode == 2) ? 2 : pixelMode == 1 ? 3 : 1;
    bool late = false;
    if (u == 3 || pixelMode == 1)
      packet4Mode = 1;
    else
      late = z && !cilKeyHas(k, kCilKeyTestModeForce);
    // Fills control bits 2 to 4, which the bits array below leaves false.
    level1Bits = uint32_t((s & 0x30) != 0) << 2 | uint32_t(late) << 3 | uint32_t(lw) << 4;
    // Keeps the both-levels flags and the swap mark, then packs lw, late and the two-bit u around
    // them. With r = 0x20, lw set, late clear and u = 2, the result is 0xA8.
    r = uint8_t((r & 0x27) | uint32_t(lw) << 3 | uint32_t(late) << 4 | u << 6);
  } else {
    r &= 0x27;
  }

  // The depth-stencil control word.
  const bool s0 = s & 0x01, s1 = s & 0x02, s2 = s & 0x04, s3 = s & 0x08, s4 = s & 0x10,
             s5 = s & 0x20, s6 = s & 0x40, s7 = s & 0x80;
  const auto has = [&k](CilKeyBit b) { return cilKeyHas(k, b); };
  // The stencil outcome counts as fixed only if each operation that could still run is absent or
  // flagged as overwriting.
  const bool neverPass = has(kCilKeyFrontNeverPass) &&
                         (!has(kCilKeyFrontFailOp) || has(kCilKeyFrontFailOverwrites));
  const bool alwaysPass =
      has(kCilKeyFrontAlwaysPass) &&
      !(has(kCilKeyFrontDepthFailOp) && !has(kCilKeyFrontDepthFailOverwrites)) &&
      (!has(kCilKeyFrontDepthPassOp) || has(kCilKeyFrontDepthPassOverwrites));
  const bool a = (s2 || s3) && (has(kCilKeyStencilViewControl) || (!neverPass && !alwaysPass));
  const bool e = (k.bytes[1] & 0x70) != 0;
  const bool g = !has(kCilKeyFrontAlwaysPass);
  const bool wr = depthWrite;
  const bool h = !s4 && !s5 && ((!s0 && !s1) || has(kCilKeyDepthNever));
  const bool b = h && !wr;
  // The position in the array is the bit number in the control word, so inserting or removing an
  // entry shifts every later bit.
  const bool bits[32] = {
      !s6,
      !s7,
      false, false, false,  // level 1, below
      s4,
      s0,
      s0 && !s1 && wr,
      !h,
      !b,
      !s1 && !s5 && !b,
      s2 && g,
      s2 && !s3 && e,
      a,
      e || a,
      s2 && !s3 && (e || a),
      s1,
      s1 && wr,
      s5,
      s3 && g,
      s3 && e,
      !liveFront,
      !liveBack,
      false,
      s1 || s3 || s5,
      pixelMode != 0,
      false,
      false,
      !(wr && (s0 || s1)),
      !(s0 || s1),
      !(e && (s2 || s3)),
      !(g && (s2 || s3)),
  };
  uint32_t control = level1Bits;
  for (int n = 0; n < 32; ++n) control |= uint32_t(bits[n]) << n;

  // Groups of three: header, value, and a word covering the bits that value may set. Control bits
  // 23, 26 and 27 are outside their word and are held false above.
  const uint32_t packets[12] = {
      0x31001008, control, 0xF37FFFFF,
      0x31001004, packet2, 0x00000070,
      0x31000C08, s6 ? 0u : 0x4u, 0x00000004,
      0x31001014, u << 1 | packet4Mode << 3, 0x0000001E,
  };
  std::memcpy(tmpl->packets, packets, sizeof packets);
  tmpl->summary0 = s;
  tmpl->summary1 = r;
  // All twelve words are copied in either case; bit 6 of s only chooses the count.
  tmpl->count = s6 ? kCilTemplateCountLong : kCilTemplateCountShort;
}
