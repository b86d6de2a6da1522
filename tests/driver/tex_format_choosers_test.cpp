// The device's render and texture format choosers against the texture format
// table: every internal format they list, with and without the decompress
// flag, gets a row that holds the channels of its base format, in the
// component type of the internal format.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "driver/hooks.h"
#include "pixel/pixel.h"

namespace {

// Asks the render and the texture format chooser for a row id for each listed internal format,
// looks the row up in the texture format table and checks its channels and component types.
// groups() supplies the formats with their base format and expected type, holding() finds which
// channels of a row carry the base format, and kHooks lets the same loops run over both choosers.
// Two further tests pin exact row ids for some formats and sweep the 16-bit values outside the
// list, so groups() has to grow whenever a chooser learns a new format.
enum class Kind { Unorm, Snorm, Uint, Int, Float, DepthStencil };

// One base format and component type with the internal formats that share them. A base appears
// once for each type it has, so GL_RED has five groups.
struct Group {
  uint32_t base;
  Kind kind;
  std::vector<uint32_t> formats;
};

// The formats of GL_Q7_q7tc: two RGB, three RGBA, a luminance and a
// luminance-alpha layout.
constexpr uint32_t kQ7tc[] = {0x83A0, 0x83A1, 0x83A2, 0x83A3, 0x83A4, 0x83A5, 0x83A6};

// Built on the first call and shared by reference afterwards. The bare 1 and 2 among the luminance
// formats are the old component counts that GL accepts as internal formats. sRGB formats stand
// under Unorm, since their channels are unsigned normalised too, and GL_RGB9_E5 stands under
// Float.
const std::vector<Group>& groups() {
  static const std::vector<Group> g = {
      {GL_ALPHA, Kind::Unorm, {GL_ALPHA, GL_ALPHA4, GL_ALPHA8, GL_ALPHA12, GL_ALPHA16, GL_COMPRESSED_ALPHA}},
      {GL_ALPHA, Kind::Uint, {GL_ALPHA8UI_EXT, GL_ALPHA16UI_EXT, GL_ALPHA32UI_EXT}},
      {GL_ALPHA, Kind::Int, {GL_ALPHA8I_EXT, GL_ALPHA16I_EXT, GL_ALPHA32I_EXT}},
      {GL_ALPHA, Kind::Float, {GL_ALPHA16F_ARB, GL_ALPHA32F_ARB}},
      {GL_LUMINANCE, Kind::Unorm,
       {1, GL_LUMINANCE, GL_LUMINANCE4, GL_LUMINANCE8, GL_LUMINANCE12, GL_LUMINANCE16,
        GL_COMPRESSED_LUMINANCE, GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_SLUMINANCE, GL_SLUMINANCE8,
        GL_COMPRESSED_SLUMINANCE, kQ7tc[3]}},
      {GL_LUMINANCE, Kind::Snorm, {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT}},
      {GL_LUMINANCE, Kind::Uint, {GL_LUMINANCE8UI_EXT, GL_LUMINANCE16UI_EXT, GL_LUMINANCE32UI_EXT}},
      {GL_LUMINANCE, Kind::Int, {GL_LUMINANCE8I_EXT, GL_LUMINANCE16I_EXT, GL_LUMINANCE32I_EXT}},
      {GL_LUMINANCE, Kind::Float, {GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB}},
      {GL_INTENSITY, Kind::Unorm,
       {GL_INTENSITY, GL_INTENSITY4, GL_INTENSITY8, GL_INTENSITY12, GL_INTENSITY16,
        GL_COMPRESSED_INTENSITY}},
      {GL_INTENSITY, Kind::Uint, {GL_INTENSITY8UI_EXT, GL_INTENSITY16UI_EXT, GL_INTENSITY32UI_EXT}},
      {GL_INTENSITY, Kind::Int, {GL_INTENSITY8I_EXT, GL_INTENSITY16I_EXT, GL_INTENSITY32I_EXT}},
      {GL_INTENSITY, Kind::Float, {GL_INTENSITY16F_ARB, GL_INTENSITY32F_ARB}},
      {GL_LUMINANCE_ALPHA, Kind::Unorm,
       {2, GL_LUMINANCE_ALPHA, GL_LUMINANCE4_ALPHA4, GL_LUMINANCE6_ALPHA2, GL_LUMINANCE8_ALPHA8,
        GL_LUMINANCE12_ALPHA4, GL_LUMINANCE12_ALPHA12, GL_LUMINANCE16_ALPHA16,
        GL_COMPRESSED_LUMINANCE_ALPHA, GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, GL_SLUMINANCE_ALPHA,
        GL_SLUMINANCE8_ALPHA8, GL_COMPRESSED_SLUMINANCE_ALPHA, kQ7tc[4]}},
      {GL_LUMINANCE_ALPHA, Kind::Snorm, {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT}},
      {GL_LUMINANCE_ALPHA, Kind::Uint,
       {GL_LUMINANCE_ALPHA8UI_EXT, GL_LUMINANCE_ALPHA16UI_EXT, GL_LUMINANCE_ALPHA32UI_EXT}},
      {GL_LUMINANCE_ALPHA, Kind::Int,
       {GL_LUMINANCE_ALPHA8I_EXT, GL_LUMINANCE_ALPHA16I_EXT, GL_LUMINANCE_ALPHA32I_EXT}},
      {GL_LUMINANCE_ALPHA, Kind::Float, {GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA32F_ARB}},
      {GL_RED, Kind::Unorm, {GL_RED, GL_R8, GL_R16, GL_COMPRESSED_RED_RGTC1}},
      {GL_RED, Kind::Snorm, {GL_RED_SNORM, GL_R8_SNORM, GL_R16_SNORM, GL_COMPRESSED_SIGNED_RED_RGTC1}},
      {GL_RED, Kind::Uint, {GL_R8UI, GL_R16UI, GL_R32UI}},
      {GL_RED, Kind::Int, {GL_R8I, GL_R16I, GL_R32I}},
      {GL_RED, Kind::Float, {GL_R16F, GL_R32F}},
      {GL_RG, Kind::Unorm, {GL_RG, GL_RG8, GL_RG16, GL_COMPRESSED_RG_RGTC2}},
      {GL_RG, Kind::Snorm, {GL_RG8_SNORM, GL_RG16_SNORM, GL_COMPRESSED_SIGNED_RG_RGTC2}},
      {GL_RG, Kind::Uint, {GL_RG8UI, GL_RG16UI, GL_RG32UI}},
      {GL_RG, Kind::Int, {GL_RG8I, GL_RG16I, GL_RG32I}},
      {GL_RG, Kind::Float, {GL_RG16F, GL_RG32F}},
      {GL_RGB, Kind::Unorm,
       {GL_RGB, GL_BGR, GL_R3_G3_B2, GL_RGB4, GL_RGB5, GL_RGB8, GL_RGB10, GL_RGB12, GL_RGB16,
        GL_RGB565, GL_SRGB, GL_SRGB8, GL_COMPRESSED_SRGB, GL_COMPRESSED_RGB,
        GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, kQ7tc[0], kQ7tc[1]}},
      {GL_RGB, Kind::Snorm, {GL_RGB8_SNORM, GL_RGB16_SNORM}},
      {GL_RGB, Kind::Uint, {GL_RGB8UI, GL_RGB16UI, GL_RGB32UI}},
      {GL_RGB, Kind::Int, {GL_RGB8I, GL_RGB16I, GL_RGB32I}},
      {GL_RGB, Kind::Float, {GL_RGB16F, GL_RGB32F, GL_R11F_G11F_B10F, GL_RGB9_E5}},
      {GL_RGBA, Kind::Unorm,
       {GL_RGBA, GL_RGBA8, GL_BGRA, GL_RGBA2, GL_RGBA4, GL_RGB5_A1, GL_RGBA12, GL_RGBA16,
        GL_RGB10_A2, GL_SRGB_ALPHA, GL_SRGB8_ALPHA8, GL_COMPRESSED_SRGB_ALPHA, GL_COMPRESSED_RGBA,
        GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
        GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT,
        GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, kQ7tc[2],
        kQ7tc[5], kQ7tc[6]}},
      {GL_RGBA, Kind::Snorm, {GL_RGBA8_SNORM, GL_RGBA16_SNORM}},
      {GL_RGBA, Kind::Uint, {GL_RGBA8UI, GL_RGBA16UI, GL_RGBA32UI, GL_RGB10_A2UI}},
      {GL_RGBA, Kind::Int, {GL_RGBA8I, GL_RGBA16I, GL_RGBA32I}},
      {GL_RGBA, Kind::Float, {GL_RGBA16F, GL_RGBA32F}},
      {GL_DEPTH_COMPONENT, Kind::DepthStencil,
       {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32,
        GL_DEPTH_COMPONENT32F}},
      {GL_DEPTH_STENCIL, Kind::DepthStencil,
       {GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8}},
      {GL_STENCIL_INDEX, Kind::DepthStencil,
       {GL_STENCIL_INDEX, GL_STENCIL_INDEX1, GL_STENCIL_INDEX4, GL_STENCIL_INDEX8, GL_STENCIL_INDEX16}},
  };
  return g;
}

// A channel with zero bits is absent from the row.
bool has(const GLTexFormat& f, uint32_t channel) { return f.bits[channel] != 0; }

// The channels of the row that hold the base format's, or empty when the
// row lacks one. Luminance and intensity may be held in red, green and blue
// (and alpha, for intensity).
std::vector<uint32_t> holding(const GLTexFormat& f, uint32_t base) {
  const std::vector<uint32_t> rgb = {kGLTexRed, kGLTexGreen, kGLTexBlue};
  const std::vector<uint32_t> rgba = {kGLTexRed, kGLTexGreen, kGLTexBlue, kGLTexAlpha};
  auto all = [&](const std::vector<uint32_t>& cs) {
    for (uint32_t c : cs)
      if (!has(f, c)) return false;
    return true;
  };
  // Alternatives in order of preference; the first one that the row holds completely is returned.
  // For GL_LUMINANCE, a row with luminance bits gives that single channel, and a row with only
  // red, green and blue gives those three.
  std::vector<std::vector<uint32_t>> ways;
  switch (base) {
    case GL_ALPHA: ways = {{kGLTexAlpha}}; break;
    case GL_LUMINANCE: ways = {{kGLTexLuminance}, rgb}; break;
    case GL_INTENSITY: ways = {{kGLTexIntensity}, rgba}; break;
    case GL_LUMINANCE_ALPHA: ways = {{kGLTexLuminance, kGLTexAlpha}, rgba}; break;
    case GL_RED: ways = {{kGLTexRed}}; break;
    case GL_RG: ways = {{kGLTexRed, kGLTexGreen}}; break;
    // A row with an extra alpha channel also passes for GL_RGB. Alpha is then not among the
    // returned channels, so its type goes unchecked.
    case GL_RGB: ways = {rgb}; break;
    case GL_RGBA: ways = {rgba}; break;
    // Asks for depth alone; the test itself rejects a row that has stencil as well.
    case GL_DEPTH_COMPONENT: ways = {{kGLTexDepth}}; break;
    case GL_DEPTH_STENCIL: ways = {{kGLTexDepth, kGLTexStencil}}; break;
    case GL_STENCIL_INDEX: ways = {{kGLTexStencil}}; break;
    // An unknown base leaves no alternatives, so the result is empty and the caller's check fails.
    default: break;
  }
  for (const auto& w : ways)
    if (all(w)) return w;
  return {};
}

// True if at least one colour, alpha, luminance or intensity channel has bits. Depth and stencil
// do not count.
bool isColourRow(const GLTexFormat& f) {
  for (uint32_t c : {kGLTexRed, kGLTexGreen, kGLTexBlue, kGLTexAlpha, kGLTexLuminance, kGLTexIntensity})
    if (has(f, c)) return true;
  return false;
}

uint32_t glTypeOf(Kind k) {
  switch (k) {
    case Kind::Unorm: return GL_UNSIGNED_NORMALIZED;
    case Kind::Snorm: return GL_SIGNED_NORMALIZED;
    case Kind::Uint: return GL_UNSIGNED_INT;
    case Kind::Int: return GL_INT;
    case Kind::Float: return GL_FLOAT;
    // A placeholder: the test skips the type comparison for depth and stencil groups, so this
    // value is not compared.
    case Kind::DepthStencil: return 0;
  }
  return 0;
}

struct Hook {
  const char* name;
  // Takes the internal format and the decompress flag, and returns a row id of the texture format
  // table.
  uint32_t (*choose)(uint32_t, uint32_t);
  // Marks the render chooser, which is excused from keeping signed normalised types.
  bool render;
};
const Hook kHooks[] = {{"render", __glQ7ExcChooseRenderFormat, true},
                       {"texture", __glQ7ExcChooseTextureFormat, false}};

// Each format is tried four times, with two choosers and two flag values. The channel checks apply
// to all four; the type check at the end has exceptions.
TEST(TexFormatChoosers, EveryListedFormatGetsARowOfItsBaseFormat) {
  for (const Group& g : groups()) {
    for (uint32_t format : g.formats) {
      for (const Hook& h : kHooks) {
        for (uint32_t flag : {0u, 1u}) {
          // Names the chooser, format and flag in any failure below, which the loops would
          // otherwise hide.
          SCOPED_TRACE(testing::Message() << h.name << " hook, format 0x" << std::hex << format
                                          << ", flag " << flag);
          const uint32_t id = h.choose(format, flag);
          const GLTexFormat* f = __glTexFormatRow(id);
          // Fatal, because the row is dereferenced from here on.
          ASSERT_NE(f, nullptr) << "id " << id;
          const std::vector<uint32_t> held = holding(*f, g.base);
          EXPECT_FALSE(held.empty()) << "row " << id << " lacks a channel of base 0x" << g.base;
          const bool depthStencil = g.kind == Kind::DepthStencil;
          // Colour channels must be present exactly when the group is not depth or stencil, so a
          // mixed row fails in either direction.
          EXPECT_EQ(isColourRow(*f), !depthStencil) << "row " << id;
          if (!depthStencil) {
            EXPECT_FALSE(has(*f, kGLTexDepth) || has(*f, kGLTexStencil)) << "row " << id;
          }
          // holding() accepts additional channels, so a packed depth-stencil row would pass for
          // plain depth without this check.
          if (g.base == GL_DEPTH_COMPONENT) {
            EXPECT_FALSE(has(*f, kGLTexStencil)) << "row " << id;
          }
          // The mirror case: a stencil format must not land in a row that also has depth.
          if (g.base == GL_STENCIL_INDEX) {
            EXPECT_FALSE(has(*f, kGLTexDepth)) << "row " << id;
          }
          // The component type is kept, but where a chooser has no such
          // layout: signed normalised formats are no render targets and
          // take the default row, and decompressed shared-exponent images
          // are stored in 8-bit unsigned normalised channels.
          const bool exempt = (h.render && g.kind == Kind::Snorm) || (format == GL_RGB9_E5 && flag);
          // Excused formats skip only the type comparison. Their channels were checked above, so
          // the default row still has to hold red for GL_RED_SNORM.
          if (depthStencil || exempt) continue;
          // Only the channels that carry the base format are compared. If none were found, the
          // loop does nothing and the failure above stands alone.
          for (uint32_t c : held)
            EXPECT_EQ(f->type[c], glTypeOf(g.kind)) << "row " << id << " channel " << c;
        }
      }
    }
  }
}

// Rows named for the formats whose layout is fixed.
TEST(TexFormatChoosers, FormatsWithOneLayout) {
  // The row id must be the same from both choosers and with both flag values, so each case makes
  // four comparisons.
  struct Case {
    uint32_t format, id;
  } cases[] = {{GL_ALPHA8, 0},          {GL_DEPTH24_STENCIL8, 60}, {GL_R11F_G11F_B10F, 88},
               {GL_SRGB8_ALPHA8, 81},   {GL_LUMINANCE8_ALPHA8, 34}, {GL_RGBA16F, 79},
               {GL_DEPTH32F_STENCIL8, 111}, {GL_STENCIL_INDEX8, 90}};
  for (const Case& c : cases) {
    for (const Hook& h : kHooks) {
      for (uint32_t flag : {0u, 1u}) {
        EXPECT_EQ(h.choose(c.format, flag), c.id)
            << h.name << " hook, format 0x" << std::hex << c.format << ", flag " << flag;
      }
    }
  }
}

// The list above is the choosers' whole list: every value a chooser answers
// with anything but the default row is in it.
TEST(TexFormatChoosers, TheListCoversEveryChosenFormat) {
  // A set, because the sweep below looks up each of its values here.
  std::set<uint32_t> listed;
  for (const Group& g : groups()) listed.insert(g.formats.begin(), g.formats.end());
  // Covers 0 to 65535, which includes the component counts 1 and 2 as well as the GL enumerants in
  // the list.
  for (uint32_t v = 0; v < 0x10000; ++v) {
    // Listed formats are left out because they may have rows of their own; the first test checks
    // those.
    if (listed.count(v)) continue;
    // Row 69 is the default. A format added to a chooser but not to groups() stops the test here
    // at its first other answer, with the value in the message.
    for (const Hook& h : kHooks)
      for (uint32_t flag : {0u, 1u})
        ASSERT_EQ(h.choose(v, flag), 69u) << h.name << " hook, format 0x" << std::hex << v;
  }
}

}  // namespace
