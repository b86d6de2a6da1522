// The fixed code sequences of the pixel patches, as 64-bit instruction
// words. Registers 0-3 of a template stand for the colour, higher ones for
// temporaries, unless a handler says otherwise.
#pragma once

#include <cstdint>
#include <iterator>

namespace scpixel {

// Linear to sRGB on components 0-2 of registers 0-3 (temporaries 4-7).
inline constexpr uint64_t kSrgbTemplate[] = {
    0xC07C04003B4D2E1Cull, 0x002201060222F000ull, 0x8022020602004001ull, 0x0022030602004002ull,
    0x807C0400414EB852ull, 0x08A0000100220000ull, 0x807C05003F870A3Dull, 0x0920010100004001ull,
    0x09A0020100004002ull, 0x007C04003ED55555ull, 0x80B40702002F0000ull, 0x00A0000100004007ull,
    0x80B40703002F0000ull, 0x00A0000100005007ull, 0x81340702002F0001ull, 0x0120010100004007ull,
    0x81340703002F0001ull, 0x0120010100005007ull, 0x81B40702002F0002ull, 0x01A0020100004007ull,
    0x81B40703002F0002ull, 0x01A0020100005007ull, 0x807C0600BD6147AEull, 0x00A0000000220000ull,
    0x0120010000006001ull, 0x01A0020000006002ull};
// The count is checked at build time, so a word lost or doubled while editing the list stops the
// build: six rows of four and one of two make 26. The values and their order are not checked.
static_assert(std::size(kSrgbTemplate) == 26);

// Alpha test: the device form (register operand in word 1) and the other
// devices' form (register operand in word 0); the FCMP and the AND that
// reads its predicate; the EMITMSK last.
inline constexpr uint64_t kAlphaTestDevice[] = {
    0xC042240000413000ull, 0xC0322F04802F0003ull, 0x802220060222422Full, 0x0022078F00220207ull,
    0x03E2F00580030207ull};
static_assert(std::size(kAlphaTestDevice) == 5);
// Zero-based word indexes into kAlphaTestDevice. They are tied to word positions, so inserting or
// moving a word ahead of either one means changing the index too; the size check alone does not
// notice a reordering.
inline constexpr uint32_t kAlphaTestDeviceOperand = 1, kAlphaTestDeviceCompare = 2;
inline constexpr uint64_t kAlphaTestOther[] = {
    0x00300004802F0003ull, 0xC07E2F00437F0000ull, 0x002000010022F000ull, 0xC042240000413000ull,
    0xC0322F010C2F0000ull, 0x802220060222422Full, 0x0022078F00220207ull, 0x03E2F00580030207ull};
static_assert(std::size(kAlphaTestOther) == 8);
// The last three words are the same in both alpha test forms, so the compare is third from the end
// in each: 5 - 3 = 2 for the device form and 8 - 3 = 5 here. The operand index has no such
// relation and must be chosen with the form.
inline constexpr uint32_t kAlphaTestOtherOperand = 0, kAlphaTestOtherCompare = 5;
// "Never": a kill of every fragment.
inline constexpr uint64_t kAlphaNeverKill[] = {0x007E070000000000ull, 0x03E2F00580030207ull};
// Nothing is compared here, so unlike the alpha tests this sequence has no operand or compare
// index. Its last word equals the one that ends both alpha test forms.
static_assert(std::size(kAlphaNeverKill) == 2);

// Fog by mode 1-7 (index m - 1). Registers 0-3 the colour, 4-11
// temporaries; each ends with an FMAD and an EMITCLR.
inline constexpr uint64_t kFogMode1[] = {
    0x00500401002F0000ull, 0x80522001002F0000ull, 0x00340800002F0220ull, 0x8022200100008004ull,
    0x00300404802F0220ull, 0xE042240000413002ull, 0xA0322004802F0000ull, 0x2020000000624220ull,
    0xE042240000413002ull, 0x2000002408304000ull, 0x33E2F0080001F000ull};
// Modes 2 to 7 end in the same three words. Mode 1 differs from them in the word before the last,
// so its ending cannot be exchanged with theirs.
inline constexpr uint64_t kFogMode2[] = {
    0x00500401002F0021ull, 0xE042240000413002ull, 0xA0322004802F0000ull, 0x2020000000220624ull,
    0xC042240000413001ull, 0x8022200100224004ull, 0x00340803002F0220ull, 0xE042240000413002ull,
    0x2000002408308000ull, 0x33E2F0080001F000ull};
inline constexpr uint64_t kFogMode3[] = {
    0x00500401002F0021ull, 0xE042240000413002ull, 0xA0322004802F0000ull, 0x2020000000220624ull,
    0xD042240000413001ull, 0x1020080100224304ull, 0x8022200100008009ull, 0x00340803002F0220ull,
    0xE042240000413002ull, 0x2000002408308000ull, 0x33E2F0080001F000ull};
inline constexpr uint64_t kFogMode4[] = {
    0x00500401002F0021ull, 0x1040080000413001ull, 0xE042240000413002ull, 0xA0322004802F0000ull,
    0x2020000000220624ull, 0x8022200000008404ull, 0x0020080180220009ull, 0xE042240000413002ull,
    0x2000002408308000ull, 0x33E2F0080001F000ull};
// Mode 5 is mode 2 with its first word replaced by two others: 10 - 1 + 2 = 11 words. From word 2
// on it repeats mode 2 from word 1 on, so a change to that common part belongs in both arrays.
inline constexpr uint64_t kFogMode5[] = {
    0x80522001002F0021ull, 0x00340400002F0220ull, 0xE042240000413002ull, 0xA0322004802F0000ull,
    0x2020000000220624ull, 0xC042240000413001ull, 0x8022200100224004ull, 0x00340803002F0220ull,
    0xE042240000413002ull, 0x2000002408308000ull, 0x33E2F0080001F000ull};
// The same two opening words as mode 5, followed by mode 3 from its word 1 on: 11 - 1 + 2 = 12
// words, which makes this the longest fog sequence.
inline constexpr uint64_t kFogMode6[] = {
    0x80522001002F0021ull, 0x00340400002F0220ull, 0xE042240000413002ull, 0xA0322004802F0000ull,
    0x2020000000220624ull, 0xD042240000413001ull, 0x1020080100224304ull, 0x8022200100008009ull,
    0x00340803002F0220ull, 0xE042240000413002ull, 0x2000002408308000ull, 0x33E2F0080001F000ull};
// The opening of modes 5 and 6 followed by mode 4 from its word 1 on: 10 - 1 + 2 = 11 words.
inline constexpr uint64_t kFogMode7[] = {
    0x80522001002F0021ull, 0x00340400002F0220ull, 0x1040080000413001ull, 0xE042240000413002ull,
    0xA0322004802F0000ull, 0x2020000000220624ull, 0x8022200000008404ull, 0x0020080180220009ull,
    0xE042240000413002ull, 0x2000002408308000ull, 0x33E2F0080001F000ull};
static_assert(std::size(kFogMode1) == 11 && std::size(kFogMode2) == 10 &&
              std::size(kFogMode3) == 11 && std::size(kFogMode4) == 10 &&
              std::size(kFogMode5) == 11 && std::size(kFogMode6) == 12 &&
              std::size(kFogMode7) == 11);
// The fog sequences differ in length and a plain pointer does not carry the array size, so each
// pointer travels with its count.
struct FogTemplate {
  // Points into one of the constant arrays above, which last for the whole program; there is
  // nothing to free.
  const uint64_t* words;
  // Counted in 64-bit words, not bytes.
  uint32_t length;
};
// Mode m is found at m - 1: mode 6 reads entry 5, which gives kFogMode6 and length 12. Mode 0 has
// no entry, and an unsigned 0 - 1 would wrap far past the table, so it must be ruled out before
// indexing. The lengths follow the arrays by themselves, but the order of the rows must stay the
// order of the modes.
inline constexpr FogTemplate kFogTemplates[7] = {
    {kFogMode1, uint32_t(std::size(kFogMode1))}, {kFogMode2, uint32_t(std::size(kFogMode2))},
    {kFogMode3, uint32_t(std::size(kFogMode3))}, {kFogMode4, uint32_t(std::size(kFogMode4))},
    {kFogMode5, uint32_t(std::size(kFogMode5))}, {kFogMode6, uint32_t(std::size(kFogMode6))},
    {kFogMode7, uint32_t(std::size(kFogMode7))}};
// The length of mode 6, written by hand. A longer fog sequence needs this raised as well, since it
// is not computed from the table.
inline constexpr uint32_t kFogTemplateMaxLength = 12;

// Coverage alpha for smoothed primitives, put at the start of the code.
inline constexpr uint64_t kCoverageTemplate[] = {
    0x80500000002F0004ull, 0x0020050000281620ull, 0x80500C01002F0000ull, 0x20300104002F0280ull,
    0x00500D01002F0001ull, 0x00500E01002F0002ull, 0x00500F01002F0003ull, 0x8022200100000400ull,
    0x0020040000000220ull, 0x00341100002F0005ull, 0x0020100000004004ull, 0xC0322F8A46005002ull,
    0x03E400000002122Full, 0x0030028440001002ull, 0x8022200000003003ull, 0x0020040000281220ull,
    0x00340700002F0004ull, 0x00341200002F0010ull, 0xB02220000030300Cull, 0x3020040180307220ull,
    0x0020030000287003ull, 0xB022200000404282ull, 0x3020080000E20282ull, 0x3020040608004282ull,
    0x8022048A0A280006ull, 0x0022038A0A280007ull, 0x8022028A0A280004ull, 0x0022018A0A280005ull,
    0xB022200500300008ull, 0x30300404802F0220ull, 0x3020080080700008ull, 0x3020040100004004ull,
    0xB022200180312004ull, 0x3000082088008311ull, 0x3020040000408281ull, 0x000807030800700Bull,
    0x0008040208004008ull, 0x0008050108005009ull, 0x800A20040800600Aull, 0x0020060080220007ull,
    0x0020060000406281ull, 0x8022200080005004ull, 0x0000040600006620ull, 0xC020010000004001ull,
    0x006400003FFDF200ull, 0xC07E2F003E4CCCCDull, 0x00201B010000122Full};
static_assert(std::size(kCoverageTemplate) == 47);

// The fixed replacement program.
inline constexpr uint64_t kFixedPixelProgram[] = {
    0x80522001002F0003ull, 0x00340000002F0220ull, 0x90522001002F0001ull, 0xD022250100300220ull,
    0x103C04000000F225ull, 0x03E2F00700031007ull, 0x33E2F00880031004ull};
// Word 5 differs from kEmitAlphaWord only in the register field of bits 0-9, which holds 7 here
// and 0 there.
static_assert(std::size(kFixedPixelProgram) == 7);

// Polygon stipple: the pattern in sampler slot 15 sampled at the window
// position / 32 (kStipple), fetched as a texel (kStippleFetch), or sampled
// at an interpolated input (kPatternKill); each kills where it is below 1/2.
inline constexpr uint64_t kStipple[] = {
    0x00500124001002F0ull, 0x00500024000002F0ull, 0x0040080000400000ull, 0x0020010000401008ull,
    0x007C06003D000000ull, 0x0020000100006000ull, 0x0020010100006001ull, 0x13BC02000F0FF000ull,
    0x007C0400BF000000ull, 0x1020020000304002ull, 0x007C000000000000ull, 0x0022010606000002ull,
    0x0022078F00201207ull, 0x03E2F00580030207ull};
static_assert(std::size(kStipple) == 14);
inline constexpr uint64_t kStippleFetch[] = {
    0x00500124001002F0ull, 0x00500024000002F0ull, 0x0040080000400000ull, 0x0020010000401008ull,
    0xD042240000000000ull, 0x1020000000624000ull, 0x007C020000000000ull, 0x00300107C4780001ull,
    0x00300007C4780000ull, 0x23BC02100F0FF000ull, 0x007C0400BF000000ull, 0x1020020000304002ull,
    0x007C000000000000ull, 0x0022010606000002ull, 0x0022078F00201207ull, 0x03E2F00580030207ull};
// The first four and last six words are those of kStipple; only the middle differs, six words here
// against four there, hence 16 and 14. An edit to the common head or tail belongs in both.
static_assert(std::size(kStippleFetch) == 16);
// Only the last two words match the end of the stipple sequences. Words 6, 7 and 9 differ from
// their counterparts there, so the six-word tail cannot be copied across unchanged.
inline constexpr uint64_t kPatternKill[] = {
    0x00500001002F0001ull, 0x30500401002F0000ull, 0x00340200002F0000ull, 0x0020010100002005ull,
    0x0020000100002004ull, 0x13BC04000F0FF000ull, 0x007C0100BF000000ull, 0x1020040000301004ull,
    0x007C000000000000ull, 0x0022010606000004ull, 0x0022078F00201207ull, 0x03E2F00580030207ull};
static_assert(std::size(kPatternKill) == 12);

}  // namespace scpixel
