// Fixed words of the sampler result patches and the most words each patch
// can add per sampling word it rewrites (the patch check budgets them).
#pragma once

#include <cstdint>

namespace scsampler {

// ---- words a patch adds per rewritten sampling word ----
// Shadow compare: the move behind the sample and the compare pair.
inline constexpr uint32_t kShadowCompareWords = 3;
// Component selection: one word per result component.
inline constexpr uint32_t kSwizzleWords = 4;
// Cube scaling: up to five words plus the move that splits a group.
inline constexpr uint32_t kCubeScaleWords = 6;
inline constexpr uint32_t kSingleChannelWords = 1;
inline constexpr uint32_t kConstantResultWords = 4;
// Luminance-chroma: two words per colour component and the alpha one; the
// twelve constant loads are written once at the start.
inline constexpr uint32_t kYuvWords = 7;
inline constexpr uint32_t kYuvConstantWords = 12;
// Integer normalise: five words for the sample plus a group-split move.
inline constexpr uint32_t kIntegerWords = 5;
// Component-select sampling: thirteen words, the sample, two moves and a
// group-split move, for the one sample it replaces.
inline constexpr uint32_t kComponentSelectWords = 16;

// ---- fixed words ----
inline constexpr uint64_t kMovImm = 0x007C000000000000ull;      // MOVIMM, value in bits 0-31
inline constexpr uint64_t kMovImmOne = 0x007C00003F800000ull;   // MOVIMM 1.0
inline constexpr uint64_t kCompare = 0xC0222F0600000000ull;     // FCMP
inline constexpr uint64_t kSelect = 0x0008002F08280281ull;      // SEL
inline constexpr uint64_t kSingleChannel = 0x0027001500000200ull;  // operation 0x915
inline constexpr uint64_t kYuvMultiply = 0xA022200200008004ull;    // FMAC
inline constexpr uint64_t kYuvAdd = 0x002004008000B220ull;         // FADD

// Luminance-chroma to RGB constants, three rows of four.
inline constexpr uint32_t kYuvConstants[] = {
    0x00000000, 0x3F95A025, 0x3FCD17B6, 0xBF5FCBBB, 0xBEC95E58, 0x3F95A025,
    0xBF50EF9C, 0x3F081B5F, 0x40019BEC, 0x3F95A025, 0x00000000, 0xBF8AF5EE};

// Cube coordinates scaled by the major axis.
inline constexpr uint64_t kCubeScale[] = {
    0x8020080400804805ull,  // MAX
    0x0020080400008806ull,  // MAX
    0x00340800002F0008ull,  // RCP
    0xA020040100000000ull,  // FMUL
};

// The colour-key test behind a sample.
inline constexpr uint64_t kColourKeyTest[] = {
    0xE042240000413000ull,  // CLD
    0x2020000000624000ull,  // FADD
    0x8022200000800800ull,  // FADD
    0x0020000000800220ull,  // FADD
    0xC07E2F003B000000ull,  // MOVIMM 1/512
    0xC0222F000062F003ull,  // FADD
    0x802220060628022Full,  // FCMP
    0x0022078F00220207ull,  // AND
    0x00300004002F0000ull,  // FMOV
};

// Two-tap sampling: the sample is replaced by these words.
inline constexpr uint64_t kTwoTap[] = {
    0xC042240000411000ull,  // CLD
    0x80322008007C0224ull,  // FXTFL
    0x0020020100282220ull,  // FMUL
    0xC042240000411000ull,  // CLD
    0x80322008007C0224ull,  // FXTFL
    0x00340300002F0220ull,  // RCP
    0xC0222F0100000002ull,  // FMUL
    0x00300007047C022Full,  // FLTFX
    0xC0222F8400000000ull,  // IADD
    0x80322008007C022Full,  // FXTFL
    0x0020000000282220ull,  // FADD
    0x0020000100000003ull,  // FMUL
    0x103C040001011000ull,  // SAMP
    0x0020000000000003ull,  // FADD
    0x103C050001011000ull,  // SAMP
};

// Integer values read as normalised: one sample, or two of a pair of
// resources for the sampler before.
inline constexpr uint64_t kIntegerOne[] = {
    0x103C000000011004ull,  // SAMP
    0x80322008007C0000ull,  // FXTFL
    0xC07E2F003B808081ull,  // MOVIMM 1/255
    0x002000010022F220ull,  // FMUL
};
inline constexpr uint64_t kIntegerPair[] = {
    0x103C030001011004ull,  // SAMP
    0x103C020002011004ull,  // SAMP
    0x90322008007C0002ull,  // FXTFL
    0xD07E2F003B808081ull,  // MOVIMM 1/255
    0x102001010022F220ull,  // FMUL
};

// Component-select sampling: the words in front of the sample.
inline constexpr uint64_t kComponentSelect[] = {
    0xC042240000411000ull,  // CLD
    0x80322008007C0224ull,  // FXTFL
    0x0020000100000220ull,  // FMUL
    0x00300007047C0000ull,  // FLTFX
    0xC042240000411000ull,  // CLD
    0x80322008007C0224ull,  // FXTFL
    0x00340300002F0220ull,  // RCP
    0x80322008007C0000ull,  // FXTFL
    0x0020020000282220ull,  // FADD
    0x8022208F00284000ull,  // AND
    0x0032028A0A000220ull,  // ICMPI
    0x0020000100002003ull,  // FMUL
    0x0022028F00207202ull,  // AND
};

}  // namespace scsampler
