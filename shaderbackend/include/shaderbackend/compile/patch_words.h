// Fixed words of the vertex and geometry stage patches.
#pragma once

#include <cstdint>

#include "shaderbackend/compile/patch_rewrite.h"
#include "shaderbackend/stage_patch.h"

// The index of the system-input record among a variant's special records.
inline constexpr uint32_t kScSystemInputRecord = 4;

// ---- vertex stage words ----
inline constexpr uint64_t kScIldWord = 0x0044000001000001ull;      // ILD
// Under the scPatchWithOperation layout this is operation 0x1104 against 0x1100 for kScIldWord:
// bits 50-54 agree and only the low byte in bits 32-39 differs.
inline constexpr uint64_t kScIldSgvWord = 0x0044000401000000ull;   // ILD_SGV
inline constexpr uint64_t kScEmitWord = 0x03E2F00000010000ull;     // EMIT
// Equals kScEmitWord with bit 12 added, so a change to the shared bits has to be made in both
// words.
inline constexpr uint64_t kScEmitXWord = 0x03E2F00000011000ull;    // EMIT, x
// Has both group bits set: it joins the issue group of the word before it and pulls the next word
// in, so what is placed on either side matters.
inline constexpr uint64_t kScOffsetCldWord = 0xC042240000413000ull;   // CLD of constant 13
inline constexpr uint64_t kScOffsetIaddWord = 0x0020008400224000ull;  // IADD
// Bits 62 and 63 are set here as well as in the second CLD and the FADD, while the FMAC and the
// EMIT leave both clear. Reordering these words therefore changes which ones issue together.
inline constexpr uint64_t kScClipCldAWord = 0xF042240000400000ull;
inline constexpr uint64_t kScClipFmacWord = 0x3020000200224000ull;
inline constexpr uint64_t kScClipCldBWord = 0xC042240000400001ull;
inline constexpr uint64_t kScClipFaddWord = 0xC3A2250000224000ull;
inline constexpr uint64_t kScClipEmitWord = 0x03E2F00000411225ull;

// Attribute conversion templates; registers 0-3 are the attribute's, 4-7
// temporaries.
inline constexpr uint64_t kScConvertFixed16[] = {0x30300008447C0000ull};
// Differs from kScConvertFixed16 in bit 30 alone.
inline constexpr uint64_t kScConvertFixed8[] = {0x30300008047C0000ull};
inline constexpr uint64_t kScConvertSigned8[] = {
    0x007C040043000000ull, 0x007C0500C3800000ull, 0x0022010606004000ull, 0x0022020606004001ull,
    0x0022030606004002ull, 0x0022040606004003ull, 0x00A0000000005000ull, 0x0120010000005001ull,
    0x01A0020000005002ull, 0x0220030000005003ull};
// The last four words are identical to those of kScConvertSigned8; the first six differ. Both
// tables hold ten words, which lets scAttributeConversionWords count them alike.
inline constexpr uint64_t kScConvertSigned16[] = {
    0x007C040000000000ull, 0x007C050047800000ull, 0x0022010608004000ull, 0x0022020608004001ull,
    0x0022030608004002ull, 0x0022040608004003ull, 0x00A0000000005000ull, 0x0120010000005001ull,
    0x01A0020000005002ull, 0x0220030000005003ull};
inline constexpr uint64_t kScConvertScaleBias[] = {0x007C040030000000ull, 0x007C050030800000ull,
                                                   0x3020000100305000ull, 0x3020000000304000ull};
inline constexpr uint64_t kScConvertScale[] = {0x007C04002F800000ull, 0x3020000100304000ull};
// The kScConvertFixed16 word followed by a scale by another factor; the closing word is the same
// as in kScConvertScale.
inline constexpr uint64_t kScConvertFixedScale[] = {0x30300008447C0000ull, 0x007C040037800000ull,
                                                    0x3020000100304000ull};
// Default components w, z, y: integer (bit 13) or float.
inline constexpr uint64_t kScDefaultsInteger[] = {0x007C030000000001ull, 0x007C020000000000ull,
                                                  0x007C010000000000ull};
// Only the w word differs from the integer table: its low 32 bits hold 0x3F800000, the float 1.0,
// instead of the integer 1.
inline constexpr uint64_t kScDefaultsFloat[] = {0x007C03003F800000ull, 0x007C020000000000ull,
                                                0x007C010000000000ull};

// Words one attribute conversion word adds.
constexpr uint32_t scAttributeConversionWords(uint16_t w) {
  // The counts below mirror the lengths of the conversion templates, so a template that grows or
  // shrinks needs its count changed too.
  uint32_t n = 0;
  // The lowest set bit wins: with bit 0 or 1 set, bits 2 and 3 add nothing, and bits 2 and 3
  // together still add ten words once.
  if (w & 1) n += 1;
  else if (w & 2) n += 1;
  else if (w & 0xC) n += 10;
  // Bit 4 hides bit 5 in the same way; the four and two words match kScConvertScaleBias and
  // kScConvertScale.
  if (w & 0x10) n += 4;
  else if (w & 0x20) n += 2;
  if (w & 0x40) n += 3;
  // The top two bits add 0 to 3 default words. Bit 13 is not counted because both default tables
  // have the same length. For w = 0x8014 the sum is 10 + 4 + 2 = 16.
  return n + (w >> 14 & 3);
}

// ---- geometry stage words ----
inline constexpr uint64_t kScGsIldWord = 0x0044000001000000ull;     // ILD, entry 0
inline constexpr uint64_t kScGsCutWord = 0x03E2F002002F02F0ull;     // CUT
// Bits 32-39 hold 0x15 and bits 50-54 hold 9, which gives 9 << 8 | 0x15 = 0x915.
inline constexpr uint64_t kScGsCopyWord = 0x0027001500000200ull;    // operation 0x915
inline constexpr uint64_t kScGsFmulWord = 0x0020000100000000ull;    // FMUL

// The texture-coordinate program's templates.
inline constexpr uint64_t kScTexcoordT1[] = {
    0x007C000000000000ull, 0x007C0100FFFFFFFFull, 0x00300404002F0004ull, 0x0022018A48008004ull,
    0x0008020108000001ull, 0x0022028A0A000002ull, 0x017C030000000000ull, 0x097C0100FFFFFFFFull,
    0x0922018A46004008ull, 0x0908020108000001ull, 0x007E040000000000ull, 0x0922048A0A000002ull,
    0x007E030000000000ull, 0x0922038A04000002ull, 0x0222018A48009005ull, 0x0208020108000001ull,
    0x007E020000000000ull, 0x0222028A0A000002ull, 0x007E010000000000ull, 0x0222018A04000002ull,
    0x017C030000000000ull, 0x00FC030000000001ull, 0x01FC030000000001ull};
// This is kScTexcoordT1 without its first two words and its two 0x017C030000000000 words, 19 words
// instead of 23; the last two words end in 2 rather than 1. A change to the shared sequence
// belongs in both.
inline constexpr uint64_t kScTexcoordT2[] = {
    0x00300404002F0004ull, 0x0022018A48008004ull, 0x0008020108000001ull, 0x0022028A0A000002ull,
    0x097C0100FFFFFFFFull, 0x0922018A46004008ull, 0x0908020108000001ull, 0x007E040000000000ull,
    0x0922048A0A000002ull, 0x007E030000000000ull, 0x0922038A04000002ull, 0x0222018A48009005ull,
    0x0208020108000001ull, 0x007E020000000000ull, 0x0222028A0A000002ull, 0x007E010000000000ull,
    0x0222018A04000002ull, 0x00FC030000000002ull, 0x01FC030000000002ull};
inline constexpr uint64_t kScTexcoordT3[] = {
    0x30300004002F0000ull, 0x30300404002F0004ull, 0x3020080000004400ull, 0x307C040000000000ull,
    0x0022010608004008ull, 0x0022020608005009ull, 0x002203060800600Aull, 0x002204060800700Bull,
    0x30300404002F0000ull, 0x307C00003F800000ull, 0x30200C0000008000ull, 0x3020000000008400ull,
    0x00080C010800000Cull, 0x00080D020800100Dull, 0x00080E030800200Eull, 0x00080F040800300Full,
    0x30300004002F0004ull, 0x002201060880C808ull, 0x002202060880D809ull, 0x002203060880E80Aull,
    0x002204060880F80Bull, 0x000808010800C008ull, 0x000809020800D009ull, 0x00080A030800E00Aull,
    0x00080B040800F00Bull};

// Words the texture-coordinate program writes for the vertex variant's
// outputs and the key's replacement word (0 when it has no output to copy).
uint32_t scTexcoordGeometryProgramWords(const ScCompiledShader* vertexVariant,
                                        uint32_t texcoordReplace);
