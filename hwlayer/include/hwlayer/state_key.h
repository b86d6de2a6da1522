// The depth, stencil and early-test state of a draw packed into one 8-byte
// key, compared and cached as one 64-bit value, and the register template
// built once per distinct normalised key.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;

struct CilStateKey {
  uint8_t bytes[8];
};
static_assert(sizeof(CilStateKey) == 8);

// One bit of the key: its byte and its mask within that byte.
struct CilKeyBit {
  uint8_t byte;
  uint8_t mask;
};

constexpr bool cilKeyHas(const CilStateKey& key, CilKeyBit bit) {
  return (key.bytes[bit.byte] & bit.mask) != 0;
}
constexpr void cilKeySet(CilStateKey& key, CilKeyBit bit, bool on) {
  if (on)
    key.bytes[bit.byte] |= bit.mask;
  else
    key.bytes[bit.byte] &= static_cast<uint8_t>(~bit.mask);
}

// Byte 0: depth. Function bits are set only with the depth test on; the
// write bit only when the test is on, the write mask is on and the function
// is neither NEVER nor EQUAL.
inline constexpr CilKeyBit kCilKeyDepthTest{0, 1u << 0};
inline constexpr CilKeyBit kCilKeyDepthAlways{0, 1u << 1};
inline constexpr CilKeyBit kCilKeyDepthNever{0, 1u << 2};
inline constexpr CilKeyBit kCilKeyDepthEqual{0, 1u << 3};
inline constexpr CilKeyBit kCilKeyDepthNotEqual{0, 1u << 4};
inline constexpr CilKeyBit kCilKeyDepthWrite{0, 1u << 5};
inline constexpr CilKeyBit kCilKeyDepthBounds{0, 1u << 6};
inline constexpr CilKeyBit kCilKeyStencilTest{0, 1u << 7};

// Bytes 1-2 (front face) and 2-3 (back face): the stencil test after the
// producer's pruning of operations that can never run. AlwaysPass: function
// ALWAYS, or value mask 0 with EQUAL, LEQUAL or GEQUAL; NeverPass: stencil on
// and NEVER, or value mask 0 with LESS, GREATER or NOTEQUAL; RefZero*:
// reference AND value mask is 0 with that function; *Op: that operation is
// not KEEP; DepthOpsEqual: depth-pass and depth-fail both not KEEP and equal;
// *Overwrites: that operation is ZERO or REPLACE with write mask 255.
inline constexpr CilKeyBit kCilKeyFrontAlwaysPass{1, 1u << 0};
inline constexpr CilKeyBit kCilKeyFrontNeverPass{1, 1u << 1};
inline constexpr CilKeyBit kCilKeyFrontRefZeroLequal{1, 1u << 2};
inline constexpr CilKeyBit kCilKeyFrontRefZeroGequal{1, 1u << 3};
inline constexpr CilKeyBit kCilKeyFrontFailOp{1, 1u << 4};
inline constexpr CilKeyBit kCilKeyFrontDepthPassOp{1, 1u << 5};
inline constexpr CilKeyBit kCilKeyFrontDepthFailOp{1, 1u << 6};
inline constexpr CilKeyBit kCilKeyFrontDepthOpsEqual{1, 1u << 7};
inline constexpr CilKeyBit kCilKeyFrontFailOverwrites{2, 1u << 0};
inline constexpr CilKeyBit kCilKeyFrontDepthPassOverwrites{2, 1u << 1};
inline constexpr CilKeyBit kCilKeyFrontDepthFailOverwrites{2, 1u << 2};
inline constexpr CilKeyBit kCilKeyBackAlwaysPass{2, 1u << 3};  // also set while stencil is off
inline constexpr CilKeyBit kCilKeyBackNeverPass{2, 1u << 4};
inline constexpr CilKeyBit kCilKeyBackRefZeroLequal{2, 1u << 5};
inline constexpr CilKeyBit kCilKeyBackRefZeroGequal{2, 1u << 6};
inline constexpr CilKeyBit kCilKeyBackFailOp{2, 1u << 7};
inline constexpr CilKeyBit kCilKeyBackDepthPassOp{3, 1u << 0};
inline constexpr CilKeyBit kCilKeyBackDepthFailOp{3, 1u << 1};
inline constexpr CilKeyBit kCilKeyBackDepthOpsEqual{3, 1u << 2};
inline constexpr CilKeyBit kCilKeyBackFailOverwrites{3, 1u << 3};
inline constexpr CilKeyBit kCilKeyBackDepthPassOverwrites{3, 1u << 4};
inline constexpr CilKeyBit kCilKeyBackDepthFailOverwrites{3, 1u << 5};

// Byte 4: pixel-shader properties and alpha handling.
inline constexpr CilKeyBit kCilKeyPixelFlag1Bit3{4, 1u << 0};  // second flag byte, bit 3
inline constexpr CilKeyBit kCilKeyPixelFlag0Bit1{4, 1u << 1};  // first flag byte, bit 1
inline constexpr CilKeyBit kCilKeyPixelFlag0Bit2{4, 1u << 2};  // first flag byte, bit 2
inline constexpr CilKeyBit kCilKeyHwAlphaTest{4, 1u << 3};     // alpha test on, not in the shader
inline constexpr CilKeyBit kCilKeyAlphaToCoverage{4, 1u << 4};

// Byte 5: bits 0-1 the pixel mode (bit 0 of the first flag byte, bit 1
// written 0 with it), culling, the bound surfaces.
inline constexpr uint8_t kCilKeyPixelModeByte = 5;
inline constexpr uint8_t kCilKeyPixelModeMask = 0x03;
inline constexpr CilKeyBit kCilKeyPixelMode0{5, 1u << 0};
inline constexpr CilKeyBit kCilKeyPixelMode1{5, 1u << 1};
inline constexpr CilKeyBit kCilKeyCullFront{5, 1u << 2};
inline constexpr CilKeyBit kCilKeyCullBack{5, 1u << 3};
inline constexpr CilKeyBit kCilKeyDepthSurface{5, 1u << 4};
inline constexpr CilKeyBit kCilKeyStencilSurface{5, 1u << 5};
inline constexpr CilKeyBit kCilKeyDepthCompressible{5, 1u << 6};  // no sub-resource has flag bit 4
inline constexpr CilKeyBit kCilKeyDepthViewControl{5, 1u << 7};   // depth view flag byte bit 6

// Byte 6: control bits; byte 7 is carried without being read here.
inline constexpr CilKeyBit kCilKeyStencilViewControl{6, 1u << 0};  // stencil resource flag bit 6
inline constexpr CilKeyBit kCilKeyDepthWritesOff{6, 1u << 1};
inline constexpr CilKeyBit kCilKeyStencilWritesOff{6, 1u << 2};
inline constexpr CilKeyBit kCilKeyTestModeSelect{6, 1u << 3};    // alternative test mode with a pixel mode
inline constexpr CilKeyBit kCilKeyPrimaryCodeOnly{6, 1u << 4};   // set per draw: no alternative code
inline constexpr CilKeyBit kCilKeyTestModeForce{6, 1u << 5};     // alternative test mode always
inline constexpr CilKeyBit kCilKeySummaryAdjust{6, 1u << 6};

// One cached template: count dwords of packets are copied into the command
// buffer as they are (9: the first three masked writes, 12: all four).
// summary0 places the depth, stencil and third test units in the early-test
// levels (pairs of bits 0-1, 2-3, 4-5) and holds the level-1 mode (bits
// 6-7); summary1 holds the non-overlap candidates (bits 0-2), the level-1
// depth-write and late flags (3, 4), the alternative code (5) and the
// level-1 depth mode (6-7). key is the normalised key with its first four
// bytes in canonical form.
struct CilStateTemplate {
  uint32_t count;
  uint32_t packets[12];
  uint8_t summary0;
  uint8_t summary1;
  CilStateKey key;
};
static_assert(offsetof(CilStateTemplate, packets) == 4);
static_assert(offsetof(CilStateTemplate, summary0) == 52);
static_assert(offsetof(CilStateTemplate, summary1) == 53);
static_assert(offsetof(CilStateTemplate, key) == 54);
static_assert(sizeof(CilStateTemplate) == 64);

inline constexpr uint32_t kCilTemplateCountShort = 9;
inline constexpr uint32_t kCilTemplateCountLong = 12;

// Rewrites the key in place so that state the hardware ignores does not
// tell keys apart: no depth or stencil part in use, or every face culled,
// gives key 0.
void cilNormalizeStateKey(CilStateKey* key);

// Fills every field of tmpl but key, which holds the normalised key on entry
// and its canonical form on return. Reads the device's early-test options.
void cilBuildStateTemplate(const HwDevice* device, CilStateTemplate* tmpl);
// The same with the table bytes taken from lookup instead of the built-in
// early-test table.
using CilEarlyTestLookupFn = uint8_t (*)(uint32_t code);
void cilBuildStateTemplateWithTable(const HwDevice* device, CilStateTemplate* tmpl,
                                    CilEarlyTestLookupFn lookup);

// The early-test table: a sparse map from the 14-bit early-test code to one
// byte, searched as an implicit binary tree. From node 0, seven steps go to
// child 2i+1 when the code is below the node's split, else to 2i+2; the leaf
// reached gives the byte at code - first + split.
struct CilEarlyTestNode {
  uint16_t first;
  uint16_t last;
  uint16_t split;
};
inline constexpr uint32_t kCilEarlyTestNodeCount = 255;
inline constexpr uint32_t kCilEarlyTestFirstLeaf = 127;
inline constexpr uint8_t kCilEarlyTestOutside = 0xA0;  // no early test

const CilEarlyTestNode* cilEarlyTestNodes();
const uint8_t* cilEarlyTestBytes();
uint32_t cilEarlyTestByteCount();
// The leaf node a code reaches.
uint32_t cilEarlyTestLeaf(uint32_t code);
// The table byte of a code; a code outside its leaf's range (one the key
// cannot form) gives kCilEarlyTestOutside, and *inside (when not null) says
// which it was.
uint8_t cilEarlyTestLookup(uint32_t code, bool* inside);
// The early-test code of a normalised key.
uint32_t cilEarlyTestCode(const CilStateKey* key);
