// The tables behind the texture image checks: the internal-format rules of
// an image definition with their extension requirements, the format
// classes of multisample textures and the texel layouts of buffer textures.
// Private to gl/texture_validate.cpp.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>

#include "gl_gen/extension_tables.h"

namespace texture_validate_rules {

// Both ends count, so a single format is written by giving it as first and last. If first is
// greater than last, nothing matches.
constexpr bool in(uint32_t v, uint32_t first, uint32_t last) { return v >= first && v <= last; }

// The 36 EXT integer formats and their six alpha-only members.
constexpr bool isExtInteger(uint32_t f) { return in(f, GL_RGBA32UI, GL_LUMINANCE_ALPHA8I_EXT); }
// Groups of six from GL_RGBA32UI: RGBA, RGB, alpha, intensity, luminance,
// luminance-alpha.
constexpr uint32_t extIntegerKind(uint32_t f) { return (f - GL_RGBA32UI) % 6; }
// The range test has to come first, because the remainder alone means nothing outside the block.
// GL_BLUE_INTEGER (0x8D96) lies 38 past GL_RGBA32UI (0x8D70) and 38 % 6 is 2, so without the test
// it would pass as an alpha format. Inside the block, GL_ALPHA8I_EXT (0x8D90) lies 32 past the
// start and also gives 2.
constexpr bool isExtAlphaInteger(uint32_t f) { return isExtInteger(f) && extIntegerKind(f) == 2; }

// Desktop extension rows the checks read, and the ES 2 row of ETC1.
constexpr uint32_t kRowDriverBlocks = kExtGL_GL_Q7_q7tc;
// First requirement of every depth and depth-stencil row in kFormatRules. The two float depth rows
// there add kRowDepthBufferFloat as their second.
constexpr uint32_t kRowDepthTexture = kExtGL_GL_ARB_depth_texture;
constexpr uint32_t kRowTextureFloat = kExtGL_GL_ARB_texture_float;
constexpr uint32_t kRowDxt = kExtGL_GL_EXT_texture_compression_q7tc;
constexpr uint32_t kRowPaletted = kExtGL_GL_OES_compressed_paletted_texture;
constexpr uint32_t kRowLatc = kExtGL_GL_EXT_texture_compression_latc;
constexpr uint32_t kRowRgtc = kExtGL_GL_EXT_texture_compression_rgtc;
// Shared by both rule tables: it gates the integer formats of kFormatRules and, in kSampleRules,
// the integer formats other than GL_R8I to GL_RG32UI, which depend on kRowTextureRg there.
constexpr uint32_t kRowTextureInteger = kExtGL_GL_EXT_texture_integer;
// The two tables use this differently. In kFormatRules it gates the sRGB DXT formats, while in
// kSampleRules it gates GL_SRGB to GL_SRGB8_ALPHA8.
constexpr uint32_t kRowTextureSrgb = kExtGL_GL_EXT_texture_sRGB;
// In this header, this row and the next two serve kSampleRules alone. kFormatRules lists the same
// formats under kRowTextureRg or kRowDepthTexture, so changing a requirement in one table does not
// carry over to the other.
constexpr uint32_t kRowSharedExponent = kExtGL_GL_EXT_texture_shared_exponent;
constexpr uint32_t kRowPackedFloat = kExtGL_GL_EXT_packed_float;
constexpr uint32_t kRowPackedDepthStencil = kExtGL_GL_EXT_packed_depth_stencil;
constexpr uint32_t kRowTextureRg = kExtGL_GL_ARB_texture_rg;
constexpr uint32_t kRowDepthBufferFloat = kExtGL_GL_ARB_depth_buffer_float;
// An index into the ES 2 rows, not the desktop ones, so it is only meaningful together with
// kReqES2. Read as a desktop row, 21 would name a different extension.
constexpr uint32_t kRowES2Etc1 = kExtES2_GL_OES_compressed_ETC1_RGB8_texture;
// Pins the generated numbering, so a regenerated extension table that shifts any of these rows
// stops the build here. The last value belongs to the ES 2 numbering and is unrelated to its
// desktop neighbours.
static_assert(kRowDriverBlocks == 3 && kRowDepthTexture == 20 && kRowTextureFloat == 38 &&
              kRowDxt == 169 && kRowPaletted == 236 && kRowLatc == 266 && kRowRgtc == 267 &&
              kRowTextureInteger == 268 && kRowTextureSrgb == 274 && kRowSharedExponent == 275 &&
              kRowPackedFloat == 277 && kRowPackedDepthStencil == 282 && kRowTextureRg == 288 &&
              kRowDepthBufferFloat == 292 && kRowES2Etc1 == 21);
// A marker, not an index: test for it before looking a row up. Zero could not serve, since it is a
// possible row number.
constexpr uint32_t kNoRow = 0xFFFFFFFF;

// How a row's format rule judges the pixel format. R1: GL_RED_INTEGER is
// GL_INVALID_OPERATION; R2: GL_DEPTH_COMPONENT and GL_DEPTH_STENCIL are.
enum Rule : uint8_t {
  kRuleR2,                   // requirement, R2
  // The order decides which error is reported. With GL_RED_INTEGER and a disabled row, this rule
  // gives GL_INVALID_OPERATION, while kRuleR1R2 gives the row's own error because it looks at the
  // requirement first.
  kRuleR1ThenRequirement,    // R1, requirement, R2
  kRuleR1R2,                 // requirement, R1, R2
  // Used by the nine values 0x83A0 to 0x83A8, which are split over four rows only because their
  // legacy flags differ.
  kRuleDriverBlocks,         // requirement, R2, the colour formats of the driver's blocks
  kRuleSrgbAlphaCompressed,  // GL_RGB, GL_RGBA, GL_BGRA and the depth formats refused
  // The pixel format is not judged at all; the paletted and ETC1 rows use this.
  kRuleNone,                 // requirement only
  kRuleIntegerPixels,        // requirement, an integer pixel format
  // Names no requirement, unlike kRuleIntegerPixels; its one row, GL_RGB10_A2UI, accordingly
  // carries kNoRow.
  kRuleRgb10A2ui,            // the integer colour pixel formats
  kRuleDepth,                // requirement, a depth pixel format, the depth targets
  kRuleRefused,              // always the row's error
};

// Where a row's requirement lives.
enum Requirement : uint8_t { kReqDesktop, kReqES2, kReqAlwaysRefused };

// One row covers a run of consecutive enum values that share the same requirement, error, rule and
// legacy flag. When one value in a run needs different treatment, the run must be split, because
// overlapping rows are rejected at compile time.
struct FormatRule {
  uint32_t first, last;  // internal formats first..last
  // Both entries must be enabled when both are set; they are not alternatives.
  // GL_DEPTH_COMPONENT32F, for example, needs kRowDepthTexture and kRowDepthBufferFloat.
  uint32_t rows[2];      // rows that must be enabled (kNoRow: none)
  // Holds a Requirement value and says which extension table the indices in rows belong to.
  uint8_t table;
  uint32_t error;  // when a row is disabled (or always, for kRuleRefused)
  Rule rule;
  uint8_t legacy;  // refused where compatibility-only texture state is
};

// Builds a table row. The table argument comes last, so a row that sets it must also spell out
// row2, as the ETC1 row does with kNoRow before kReqES2.
constexpr FormatRule R(uint32_t first, uint32_t last, uint32_t row, uint32_t error, Rule rule,
                       bool legacy, uint32_t row2 = kNoRow, uint8_t table = kReqDesktop) {
  return {first, last, {row, row2}, table, error, rule, uint8_t(legacy ? 1 : 0)};
}
// Shorthand for a run of one value, unrelated to the pixel format rule R1 described at the Rule
// enum. It has no table argument, so its rows are always desktop ones; an ES 2 format has to use R
// with the value given twice.
constexpr FormatRule R1(uint32_t f, uint32_t row, uint32_t error, Rule rule, bool legacy,
                        uint32_t row2 = kNoRow) {
  return R(f, f, row, error, rule, legacy, row2);
}

// Short names that keep the table rows narrow. O appears in just the three depth-stencil rows,
// which report GL_INVALID_OPERATION when a requirement is disabled; the other rows report
// GL_INVALID_ENUM.
constexpr uint32_t E = GL_INVALID_ENUM, O = GL_INVALID_OPERATION;

// The internal formats an image definition accepts; a value in no row
// is GL_INVALID_ENUM.
inline constexpr FormatRule kFormatRules[] = {
    // Base, luminance, alpha, intensity and sized legacy formats.
    R(1, 4, kNoRow, E, kRuleR2, true),
    R1(GL_ALPHA, kNoRow, E, kRuleR2, true),
    R(GL_LUMINANCE, GL_LUMINANCE_ALPHA, kNoRow, E, kRuleR2, true),
    R(GL_ALPHA4, GL_INTENSITY16, kNoRow, E, kRuleR2, true),
    R(GL_COMPRESSED_ALPHA, GL_COMPRESSED_INTENSITY, kNoRow, E, kRuleR2, true),
    R(GL_SLUMINANCE_ALPHA, GL_SLUMINANCE8, kNoRow, E, kRuleR2, true),
    R(GL_COMPRESSED_SLUMINANCE, GL_COMPRESSED_SLUMINANCE_ALPHA, kNoRow, E, kRuleR2, true),
    R1(0xAFFFF, kNoRow, E, kRuleR2, false),
    // Float formats.
    R1(GL_ALPHA32F_ARB, kRowTextureFloat, E, kRuleR2, false),
    R(GL_INTENSITY32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, kRowTextureFloat, E, kRuleR2, true),
    R(GL_ALPHA16F_ARB, GL_ALPHA16F_ARB, kRowTextureFloat, E, kRuleR2, true),
    R(GL_INTENSITY16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, kRowTextureFloat, E, kRuleR2, true),
    R(GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, kRowLatc,
      E, kRuleR2, true),
    // Colour formats.
    R1(GL_RED, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R1(GL_RG, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_RGB, GL_RGBA, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R1(GL_R3_G3_B2, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_RGB4, GL_RGBA16, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_BGR, GL_BGRA, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_R8, GL_RG32F, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_RGBA32F, GL_RGB32F, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_RGBA16F, GL_RGB16F, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R1(GL_R11F_G11F_B10F, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R1(GL_RGB9_E5, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_SRGB, GL_SRGB8_ALPHA8, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    R(GL_R8_SNORM, GL_RGBA16_SNORM, kRowTextureRg, E, kRuleR1ThenRequirement, false),
    // Compressed formats.
    R(GL_COMPRESSED_RED, GL_COMPRESSED_RG, kRowRgtc, E, kRuleR1R2, false),
    R(GL_COMPRESSED_RGB, GL_COMPRESSED_RGBA, kRowRgtc, E, kRuleR1R2, false),
    R1(GL_COMPRESSED_SRGB, kRowRgtc, E, kRuleR1R2, false),
    R(GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2, kRowRgtc, E, kRuleR1R2, false),
    R(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kRowDxt, E, kRuleR1R2,
      false),
    R(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, kRowTextureSrgb, E,
      kRuleR1R2, false),
    R(0x83A0, 0x83A2, kRowDriverBlocks, E, kRuleDriverBlocks, false),
    R(0x83A3, 0x83A4, kRowDriverBlocks, E, kRuleDriverBlocks, true),
    R(0x83A5, 0x83A6, kRowDriverBlocks, E, kRuleDriverBlocks, false),
    R(0x83A7, 0x83A8, kRowDriverBlocks, E, kRuleDriverBlocks, true),
    R1(GL_COMPRESSED_SRGB_ALPHA, kNoRow, E, kRuleSrgbAlphaCompressed, false),
    R(GL_PALETTE4_RGB8_OES, GL_PALETTE8_RGB5_A1_OES, kRowPaletted, E, kRuleNone, false),
    R(GL_ETC1_RGB8_OES, GL_ETC1_RGB8_OES, kRowES2Etc1, E, kRuleNone, false, kNoRow, kReqES2),
    // Integer formats; the EXT ones by groups of six (RGBA, RGB, alpha,
    // intensity, luminance, luminance-alpha).
    R(GL_R8I, GL_RG32UI, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_RGBA32UI, GL_RGB32UI, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_ALPHA32UI_EXT, GL_ALPHA32UI_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_INTENSITY32UI_EXT, GL_LUMINANCE_ALPHA32UI_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_RGBA16UI, GL_RGB16UI, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_ALPHA16UI_EXT, GL_ALPHA16UI_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_INTENSITY16UI_EXT, GL_LUMINANCE_ALPHA16UI_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_RGBA8UI, GL_RGB8UI, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_ALPHA8UI_EXT, GL_ALPHA8UI_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_INTENSITY8UI_EXT, GL_LUMINANCE_ALPHA8UI_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_RGBA32I, GL_RGB32I, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_ALPHA32I_EXT, GL_ALPHA32I_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_INTENSITY32I_EXT, GL_LUMINANCE_ALPHA32I_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_RGBA16I, GL_RGB16I, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_ALPHA16I_EXT, GL_ALPHA16I_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_INTENSITY16I_EXT, GL_LUMINANCE_ALPHA16I_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_RGBA8I, GL_RGB8I, kRowTextureInteger, E, kRuleIntegerPixels, false),
    R(GL_ALPHA8I_EXT, GL_ALPHA8I_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R(GL_INTENSITY8I_EXT, GL_LUMINANCE_ALPHA8I_EXT, kRowTextureInteger, E, kRuleIntegerPixels, true),
    R1(GL_RGB10_A2UI, kNoRow, E, kRuleRgb10A2ui, false),
    // Depth and depth-stencil formats.
    R1(GL_DEPTH_COMPONENT, kRowDepthTexture, E, kRuleDepth, false),
    R(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, kRowDepthTexture, E, kRuleDepth, false),
    R1(GL_DEPTH_STENCIL, kRowDepthTexture, O, kRuleDepth, false),
    R1(GL_DEPTH24_STENCIL8, kRowDepthTexture, O, kRuleDepth, false),
    R1(GL_DEPTH_COMPONENT32F, kRowDepthTexture, E, kRuleDepth, false, kRowDepthBufferFloat),
    R1(GL_DEPTH32F_STENCIL8, kRowDepthTexture, O, kRuleDepth, false, kRowDepthBufferFloat),
};
// Counts rows, not formats: R(1, 4, ...) is one row but four internal formats.
inline constexpr uint32_t kFormatRuleRows = sizeof kFormatRules / sizeof kFormatRules[0];

// Adds up the inclusive length of each run, hence the + 1: the four rows from 0x83A0 to 0x83A8
// give 3 + 2 + 2 + 2 = 9. The sum equals the number of accepted formats only because the runs do
// not overlap.
constexpr uint32_t formatRuleValues() {
  uint32_t n = 0;
  for (const FormatRule& r : kFormatRules) n += r.last - r.first + 1;
  return n;
}
// Compares every pair of rows once. Two inclusive runs overlap when each starts no later than the
// other ends: for 0x83A0-0x83A2 and 0x83A3-0x83A4 the second start lies past the first end, so
// they are disjoint. The cost is quadratic but is paid by the compiler in the assertion below.
constexpr bool formatRulesDisjoint() {
  for (uint32_t i = 0; i < kFormatRuleRows; ++i) {
    // Swapped bounds must be caught separately. Such a row would match no format, could slip
    // through the overlap test, and would make the unsigned length in formatRuleValues wrap.
    if (kFormatRules[i].first > kFormatRules[i].last) return false;
    // Starting at i + 1 keeps a row from being compared with itself, which would always count as
    // an overlap.
    for (uint32_t j = i + 1; j < kFormatRuleRows; ++j)
      if (kFormatRules[i].first <= kFormatRules[j].last &&
          kFormatRules[j].first <= kFormatRules[i].last)
        return false;
  }
  return true;
}
// Makes the result of findRule independent of row order, so rows can be grouped for reading.
static_assert(formatRulesDisjoint(), "an internal format has one rule");

// Linear search over the runs. 0x83A4 misses the run ending at 0x83A2 and matches the next one,
// which is marked legacy. The pointer refers to the static table, so it stays valid and must not
// be freed.
constexpr const FormatRule* findRule(uint32_t f) {
  for (const FormatRule& r : kFormatRules)
    if (in(f, r.first, r.last)) return &r;
  // No row covers the value, which the table defines as GL_INVALID_ENUM; callers must test for
  // null before reading a rule.
  return nullptr;
}

// ---- multisample textures ----

enum SampleLimit : uint8_t { kSamplesNone, kSamplesColor, kSamplesDepth, kSamplesInteger };

// Leaner than FormatRule: one requirement at most, and no error code, so the caller has to choose
// the error for a disabled row.
struct SampleRule {
  uint32_t first, last;
  uint32_t row;  // kNoRow: none
  SampleLimit limit;
};

// Independent of kFormatRules, and the two accept different sets. GL_STENCIL_INDEX and the NV
// float formats appear only here, while the luminance, intensity and compressed formats appear
// only there. A new format may therefore need an entry in both.
inline constexpr SampleRule kSampleRules[] = {
    {GL_RED, GL_RED, kNoRow, kSamplesColor},
    {GL_RG, GL_RG, kNoRow, kSamplesColor},
    {GL_RGB, GL_RGBA, kNoRow, kSamplesColor},
    {GL_R3_G3_B2, GL_R3_G3_B2, kNoRow, kSamplesColor},
    {GL_RGB4, GL_RGBA16, kNoRow, kSamplesColor},
    {GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, kNoRow, kSamplesDepth},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, kNoRow, kSamplesDepth},
    {GL_STENCIL_INDEX1, GL_STENCIL_INDEX16, kNoRow, kSamplesDepth},
    {GL_R8, GL_RG32F, kRowTextureRg, kSamplesColor},
    {GL_R8I, GL_RG32UI, kRowTextureRg, kSamplesInteger},
    {GL_RGBA32F, GL_RGB32F, kRowTextureFloat, kSamplesColor},
    {GL_RGBA16F, GL_RGBA16F, kRowTextureFloat, kSamplesColor},
    {GL_FLOAT_R_NV, GL_FLOAT_RGBA_NV, kNoRow, kSamplesColor},
    {GL_RGB9_E5, GL_RGB9_E5, kRowSharedExponent, kSamplesColor},
    {GL_R11F_G11F_B10F, GL_R11F_G11F_B10F, kRowPackedFloat, kSamplesColor},
    {GL_SRGB, GL_SRGB8_ALPHA8, kRowTextureSrgb, kSamplesColor},
    {GL_RGBA32UI, GL_RGB32UI, kRowTextureInteger, kSamplesInteger},
    {GL_RGBA16UI, GL_RGB16UI, kRowTextureInteger, kSamplesInteger},
    {GL_RGBA8UI, GL_RGB8UI, kRowTextureInteger, kSamplesInteger},
    {GL_RGBA32I, GL_RGB32I, kRowTextureInteger, kSamplesInteger},
    {GL_RGBA16I, GL_RGB16I, kRowTextureInteger, kSamplesInteger},
    {GL_RGBA8I, GL_RGB8I, kRowTextureInteger, kSamplesInteger},
    {GL_RGB10_A2UI, GL_RGB10_A2UI, kRowTextureInteger, kSamplesInteger},
    {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, kRowPackedDepthStencil, kSamplesNone},
    {GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, kRowPackedDepthStencil, kSamplesNone},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH32F_STENCIL8, kRowDepthBufferFloat, kSamplesNone},
};
inline constexpr uint32_t kSampleRuleRows = sizeof kSampleRules / sizeof kSampleRules[0];

// Same inclusive count as formatRuleValues: GL_STENCIL_INDEX to GL_DEPTH_COMPONENT adds 2 and
// GL_R8I to GL_RG32UI adds 12.
constexpr uint32_t sampleRuleValues() {
  uint32_t n = 0;
  for (const SampleRule& r : kSampleRules) n += r.last - r.first + 1;
  return n;
}

// Returns the first run containing f, so if two runs here were ever to overlap, table order would
// decide between them.
constexpr const SampleRule* findSampleRule(uint32_t f) {
  for (const SampleRule& r : kSampleRules)
    if (in(f, r.first, r.last)) return &r;
  // Null means the format has no multisample rule, which differs from a found rule whose limit is
  // kSamplesNone.
  return nullptr;
}

// ---- buffer textures ----

struct BufferFormat {
  uint32_t internalFormat;
  uint8_t components;
  // Size of one component, not of the texel. A texel takes components * bytes: GL_RGBA16F is 4 * 2
  // = 8 bytes and GL_RGB32F is 3 * 4 = 12.
  uint8_t bytes;
};

// Lists single values rather than runs because neighbouring enums differ in layout: GL_R8 (0x8229)
// has 1 byte and GL_R16 (0x822A) has 2. Three-component formats occur only with 4-byte components.
// Extension requirements are not recorded here.
inline constexpr BufferFormat kBufferFormats[] = {
    // 1 x 1
    {GL_ALPHA8, 1, 1}, {GL_LUMINANCE8, 1, 1}, {GL_INTENSITY8, 1, 1}, {GL_R8, 1, 1},
    {GL_R8I, 1, 1}, {GL_R8UI, 1, 1}, {GL_ALPHA8UI_EXT, 1, 1}, {GL_INTENSITY8UI_EXT, 1, 1},
    {GL_LUMINANCE8UI_EXT, 1, 1}, {GL_ALPHA8I_EXT, 1, 1}, {GL_INTENSITY8I_EXT, 1, 1},
    {GL_LUMINANCE8I_EXT, 1, 1},
    // 1 x 2
    {GL_ALPHA16, 1, 2}, {GL_LUMINANCE16, 1, 2}, {GL_INTENSITY16, 1, 2}, {GL_R16, 1, 2},
    {GL_R16F, 1, 2}, {GL_R16I, 1, 2}, {GL_R16UI, 1, 2}, {GL_ALPHA16F_ARB, 1, 2},
    {GL_INTENSITY16F_ARB, 1, 2}, {GL_LUMINANCE16F_ARB, 1, 2}, {GL_ALPHA16UI_EXT, 1, 2},
    {GL_INTENSITY16UI_EXT, 1, 2}, {GL_LUMINANCE16UI_EXT, 1, 2}, {GL_ALPHA16I_EXT, 1, 2},
    {GL_INTENSITY16I_EXT, 1, 2}, {GL_LUMINANCE16I_EXT, 1, 2},
    // 1 x 4
    {GL_R32F, 1, 4}, {GL_R32I, 1, 4}, {GL_R32UI, 1, 4}, {GL_ALPHA32F_ARB, 1, 4},
    {GL_INTENSITY32F_ARB, 1, 4}, {GL_LUMINANCE32F_ARB, 1, 4}, {GL_ALPHA32UI_EXT, 1, 4},
    {GL_INTENSITY32UI_EXT, 1, 4}, {GL_LUMINANCE32UI_EXT, 1, 4}, {GL_ALPHA32I_EXT, 1, 4},
    {GL_INTENSITY32I_EXT, 1, 4}, {GL_LUMINANCE32I_EXT, 1, 4},
    // 2 x 1
    {GL_LUMINANCE8_ALPHA8, 2, 1}, {GL_RG8, 2, 1}, {GL_RG8I, 2, 1}, {GL_RG8UI, 2, 1},
    {GL_LUMINANCE_ALPHA8UI_EXT, 2, 1}, {GL_LUMINANCE_ALPHA8I_EXT, 2, 1},
    // 2 x 2
    {GL_LUMINANCE16_ALPHA16, 2, 2}, {GL_RG16, 2, 2}, {GL_RG16F, 2, 2}, {GL_RG16I, 2, 2},
    {GL_RG16UI, 2, 2}, {GL_LUMINANCE_ALPHA16F_ARB, 2, 2}, {GL_LUMINANCE_ALPHA16UI_EXT, 2, 2},
    {GL_LUMINANCE_ALPHA16I_EXT, 2, 2},
    // 2 x 4
    {GL_RG32F, 2, 4}, {GL_RG32I, 2, 4}, {GL_RG32UI, 2, 4}, {GL_LUMINANCE_ALPHA32F_ARB, 2, 4},
    {GL_LUMINANCE_ALPHA32UI_EXT, 2, 4}, {GL_LUMINANCE_ALPHA32I_EXT, 2, 4},
    // 3 x 4
    {GL_RGB32F, 3, 4}, {GL_RGB32UI, 3, 4}, {GL_RGB32I, 3, 4},
    // 4 x 1, 4 x 2, 4 x 4
    {GL_RGBA8, 4, 1}, {GL_RGBA8UI, 4, 1}, {GL_RGBA8I, 4, 1},
    {GL_RGBA16, 4, 2}, {GL_RGBA16F, 4, 2}, {GL_RGBA16UI, 4, 2}, {GL_RGBA16I, 4, 2},
    {GL_RGBA32F, 4, 4}, {GL_RGBA32UI, 4, 4}, {GL_RGBA32I, 4, 4},
};
inline constexpr uint32_t kBufferFormatRows = sizeof kBufferFormats / sizeof kBufferFormats[0];
// The groups above hold 12 + 16 + 12 + 6 + 8 + 6 + 3 + 10 rows. Adding or dropping one breaks the
// build until this number is updated, but a row replaced by a duplicate keeps the count and goes
// unnoticed.
static_assert(kBufferFormatRows == 73);

// Matches the exact sized format, so an unsized one such as GL_RGBA is not found even though
// GL_RGBA8 is.
constexpr const BufferFormat* findBufferFormat(uint32_t f) {
  for (const BufferFormat& r : kBufferFormats)
    if (r.internalFormat == f) return &r;
  // Null says the format has no buffer texel layout, so there is no texel size to compute with.
  return nullptr;
}

}  // namespace texture_validate_rules
