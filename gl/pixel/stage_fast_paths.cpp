// The fast paths of the stage builder. The store table is keyed by source
// type, source format, destination format and destination type; a row names
// its base-stage rule (what fewer base components adds or changes), whether
// rows of blocks are gathered first, and up to two stages.
#include "stage_fast_paths.h"

#include "gl/context.h"
#include "pixel/pixel.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_select.h"
#include "pixel/stages_block.h"
#include "pixel/stages_depth.h"
#include "pixel/stages_dest.h"
#include "pixel/stages_direct.h"
#include "pixel/stages_framebuffer.h"
#include "pixel/stages_pack.h"
#include "pixel/stages_swap.h"
#include "pixel/stages_transfer.h"
#include "span_util.h"

namespace pixel_fast {
namespace {

// ---- the store table ----

// The base formats a base stage reduces to, in the order of the rules' columns.
constexpr uint32_t kBases[5] = {GL_RGB, GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA,
                                GL_INTENSITY};

// Maps a base format to its column in the BaseRule arrays. GL_LUMINANCE gives 2 and GL_INTENSITY
// gives 4, while a format outside kBases, such as GL_RED, gives -1, which must not be used as an
// index.
constexpr int baseIndex(uint32_t base) {
  for (int i = 0; i < 5; ++i)
    if (kBases[i] == base) return i;
  return -1;
}

// What fewer base components does to a row, per base format: a stage put
// before the row's stages, a stage put in their place, or the general path.
// A base outside the five adds nothing unless anyBaseGeneral is set.
struct BaseRule {
  // All three arrays are indexed by baseIndex, so their columns must keep the order of kBases.
  // These stages run ahead of the row's conversion and therefore see pixels still in the source
  // layout.
  GLPixelStage before[5];
  // A non-null entry drops both of the row's stages, so it has to do the whole conversion to the
  // destination layout as well as the reduction.
  GLPixelStage instead[5];
  bool general[5];
  // Covers only base formats for which baseIndex gives -1; the five known ones are governed by
  // general[], so a rule that refuses every reduction has to set both.
  bool anyBaseGeneral;
};

// Selects an entry of kBaseRules by its numeric value. The byte families follow the layout of the
// source rather than of the destination, because their stages run before the conversion:
// unsigned-byte GL_RGBA into GL_BGRA uses RGBA8, and the opposite direction uses BGRA8.
enum class Base : uint8_t {
  None,
  RGBA8,
  BGRA8,
  // GL_UNSIGNED_INT_8_8_8_8 puts the first component in the top byte of the word, so on a
  // little-endian machine an RGBA pixel lies in memory as A, B, G, R and needs base stages of its
  // own.
  ABGR8,         // GL_UNSIGNED_INT_8_8_8_8 GL_RGBA sources
  ARGB8,         // GL_UNSIGNED_INT_8_8_8_8 GL_BGRA sources
  LumRGB8,       // luminance base stage __glSpanBaseRGB8_Luminance
  LumAlphaRGB8,  // luminance-alpha base stage __glSpanBaseRGB8_Luminance
  LumBGR8,
  LumAlphaBGR8,
  UShortRGBToBGRA,
  UShortRGBToRGBA,
  UShortRGBAToBGRA,
  UShortRGBAToRGBA8,
  UShortRGBAToRGBA8888Rev,
  Count,
};

// Builds a rule with a before stage for each of the five bases. Nothing is replaced and nothing is
// sent to the general path.
constexpr BaseRule family(GLPixelStage rgb, GLPixelStage alpha, GLPixelStage lum,
                          GLPixelStage lumAlpha, GLPixelStage intensity) {
  return {{rgb, alpha, lum, lumAlpha, intensity}, {}, {}, false};
}
// Only LUMINANCE and INTENSITY get the before stage; the other three bases run the row's own
// stages unchanged.
constexpr BaseRule luminance(GLPixelStage s) { return {{nullptr, nullptr, s, nullptr, s}, {}, {}, false}; }
// Differs from luminance() only in giving LUMINANCE_ALPHA the same stage too.
constexpr BaseRule luminanceAlpha(GLPixelStage s) { return {{nullptr, nullptr, s, s, s}, {}, {}, false}; }
// Columns: RGB, ALPHA, LUMINANCE, LUMINANCE_ALPHA, INTENSITY.
constexpr BaseRule generalFor(bool rgb, bool alpha, bool lum, bool lumAlpha, bool intensity,
                              GLPixelStage lumAlphaInstead = nullptr) {
  // A base marked true abandons the row. LUMINANCE_ALPHA is the one column that can take a
  // replacement converter; if that is null and the base is not marked, the row's own stages run.
  return {{}, {nullptr, nullptr, nullptr, lumAlphaInstead, nullptr},
          {rgb, alpha, lum, lumAlpha, intensity}, false};
}

// Entries are found by position, so they must stand in the order of the Base enumerators. Example:
// US RGB into RGBA UB with a LUMINANCE_ALPHA base uses UShortRGBToRGBA at column 3, where general
// is false and instead is __glSpanConvertRGB16ToRRR8, so that stage runs in place of
// __glSpanConvertRGB16ToRGBA8. With a LUMINANCE base, general[2] is true and the row is given up.
constexpr BaseRule kBaseRules[] = {
    /* None */ {{}, {}, {}, false},
    /* RGBA8 */
    family(__glSpanBaseRGBA8_RGBAlt, __glSpanBaseRGBA8_AlphaAlt, __glSpanBaseRGBA8_Luminance,
           __glSpanBaseRGBA8_LuminanceAlpha, __glSpanBaseRGBA8_Intensity),
    /* BGRA8 */
    family(__glSpanBaseRGBA8_RGB, __glSpanBaseRGBA8_Alpha, __glSpanBaseBGRA8_Luminance,
           __glSpanBaseBGRA8_LuminanceAlpha, __glSpanBaseBGRA8_Intensity),
    /* ABGR8 */
    family(__glSpanBaseABGR8_RGBAlt, __glSpanBaseABGR8_AlphaAlt, __glSpanBaseABGR8_Luminance,
           __glSpanBaseABGR8_LuminanceAlpha, __glSpanBaseABGR8_Intensity),
    /* ARGB8 */
    family(__glSpanBaseABGR8_RGB, __glSpanBaseABGR8_Alpha, __glSpanBaseARGB8_Luminance,
           __glSpanBaseARGB8_LuminanceAlpha, __glSpanBaseARGB8_Intensity),
    /* LumRGB8 */ luminance(__glSpanBaseRGB8_Luminance),
    /* LumAlphaRGB8 */ luminanceAlpha(__glSpanBaseRGB8_Luminance),
    /* LumBGR8 */ luminance(__glSpanBaseBGR8_Luminance),
    /* LumAlphaBGR8 */ luminanceAlpha(__glSpanBaseBGR8_Luminance),
    /* UShortRGBToBGRA */ generalFor(false, false, true, false, true),
    /* UShortRGBToRGBA */
    generalFor(false, false, true, false, true, __glSpanConvertRGB16ToRRR8),
    /* UShortRGBAToBGRA */ generalFor(true, true, true, false, true),
    /* UShortRGBAToRGBA8 */
    generalFor(true, true, true, false, true, __glSpanConvertRGBA16ToRRRA8),
    /* UShortRGBAToRGBA8888Rev */ {{}, {}, {true, true, true, true, true}, true},
};
// Catches an enumerator added without its rule, or the reverse. It compares counts only, so two
// entries in the wrong order still compile.
static_assert(std::size(kBaseRules) == size_t(Base::Count));

// One direct conversion for an image store. The first four fields are the key and must all match
// exactly; the rest says which stages to append.
struct StoreRow {
  uint32_t sourceType, sourceFormat, destFormat, destType;
  // Consulted only when op->fewerBaseComponents is set; otherwise the row's stages run as listed.
  // Base::None adds no stage for any base format.
  Base base;
  bool gather;  // __glSpanCopyBlockRows first when the source rows are not packed
  // Run in array order, the second reading what the first produced. Slots a row leaves out are
  // null, and an empty list means that the source elements already have the destination's layout.
  GLPixelStage stages[2];
};

// findStoreRow compares these with pipe->destType, so they must equal the type values the rest of
// the library uses for block-compressed images; otherwise their rows can never match.
constexpr uint32_t kDXT1 = 0x1FFFFF, kDXT1A = 0x2FFFFF, kDXT3 = 0x3FFFFF, kDXT5 = 0x4FFFFF;
constexpr uint32_t kLBlock = 0x5FFFFF, kLBlockSigned = 0x6FFFFF;
constexpr uint32_t kLABlock = 0x7FFFFF, kLABlockSigned = 0x8FFFFF;

constexpr uint32_t B = GL_BYTE, UB = GL_UNSIGNED_BYTE, S = GL_SHORT, US = GL_UNSIGNED_SHORT;
constexpr uint32_t I = GL_INT, U8888 = GL_UNSIGNED_INT_8_8_8_8;
constexpr uint32_t U8888R = GL_UNSIGNED_INT_8_8_8_8_REV;
constexpr uint32_t U1555R = GL_UNSIGNED_SHORT_1_5_5_5_REV, U4444R = GL_UNSIGNED_SHORT_4_4_4_4_REV;
constexpr uint32_t U565R = GL_UNSIGNED_SHORT_5_6_5_REV;
constexpr uint32_t RGBA = GL_RGBA, BGRA = GL_BGRA, RGB = GL_RGB, BGR = GL_BGR, ABGR = GL_ABGR_EXT;
constexpr uint32_t L = GL_LUMINANCE, LA = GL_LUMINANCE_ALPHA, INT = GL_INTENSITY;

// No key appears twice, so the order of the rows has no effect on the result. Rows with the same
// type and format on both sides are still needed: storeFastPath copies such images itself only
// while the base format keeps all channels. Unsigned-byte RGBA into RGBA with a GL_RGB base comes
// here and runs just the RGBA8 rule's __glSpanBaseRGBA8_RGBAlt.
constexpr StoreRow kStoreRows[] = {
    // Signed bytes.
    {B, RGBA, BGRA, U1555R, Base::None, false, {__glSpanConvertRGBA8sToBGRA1555Rev}},
    {B, L, L, B, Base::None, false, {}},
    {B, L, L, kLBlockSigned, Base::None, true, {__glSpanEncode_LBlockSigned}},
    {B, LA, LA, B, Base::None, false, {}},
    {B, LA, LA, kLABlockSigned, Base::None, true, {__glSpanEncode_LABlockSigned}},
    {B, LA, BGRA, U1555R, Base::None, false, {__glSpanConvertLA8sToBGRA1555Rev}},
    {B, ABGR, BGRA, U1555R, Base::None, false, {__glSpanConvertABGR8sToBGRA1555Rev}},
    {B, BGRA, BGRA, U1555R, Base::None, false, {__glSpanConvertBGRA8sToBGRA1555Rev}},
    // Unsigned bytes, RGB.
    {UB, RGB, RGB, UB, Base::None, false, {}},
    {UB, RGB, RGB, kDXT1, Base::None, true, {__glSpanEncode_DXT1}},
    {UB, RGB, BGR, U565R, Base::LumRGB8, false, {__glSpanConvertRGB8ToBGR565Rev}},
    {UB, RGB, BGRA, UB, Base::LumRGB8, false, {__glSpanConvertRGB8ToBGRA8Alt}},
    {UB, RGB, BGRA, U8888R, Base::LumRGB8, false, {__glSpanConvertRGB8ToBGRA8Alt}},
    {UB, RGB, RGBA, UB, Base::LumAlphaRGB8, false, {__glSpanConvertRGB8ToRGBA8}},
    {UB, RGB, RGBA, U8888R, Base::LumAlphaRGB8, false, {__glSpanConvertRGB8ToRGBA8}},
    // Unsigned bytes, RGBA.
    {UB, RGBA, BGRA, UB, Base::RGBA8, false, {__glSpanConvertRGBA8ToBGRA8}},
    {UB, RGBA, BGRA, U8888R, Base::RGBA8, false, {__glSpanConvertRGBA8ToBGRA8}},
    {UB, RGBA, BGRA, U4444R, Base::RGBA8, false, {__glSpanConvertRGBA8ToBGRA4444RevAlt}},
    {UB, RGBA, BGRA, U1555R, Base::RGBA8, false, {__glSpanConvertRGBA8ToBGRA1555Rev}},
    {UB, RGBA, RGBA, UB, Base::RGBA8, false, {}},
    {UB, RGBA, RGBA, U8888R, Base::RGBA8, false, {}},
    {UB, RGBA, RGBA, U4444R, Base::RGBA8, false, {__glSpanConvertRGBA8ToRGBA4444Rev}},
    {UB, RGBA, RGBA, U1555R, Base::RGBA8, false, {__glSpanConvertRGBA8ToRGBA1555Rev}},
    {UB, RGBA, RGBA, kDXT1A, Base::None, true, {__glSpanEncode_DXT1A}},
    {UB, RGBA, RGBA, kDXT3, Base::None, true, {__glSpanEncode_DXT3}},
    {UB, RGBA, RGBA, kDXT5, Base::None, true, {__glSpanEncode_DXT5}},
    {UB, RGBA, RGB, UB, Base::None, false, {__glSpanConvertRGBA8ToRGB8}},
    {UB, RGBA, RGB, U8888R, Base::None, false, {__glSpanConvertRGBA8ToRGB8}},
    {UB, RGBA, RGB, kDXT1, Base::None, true, {__glSpanConvertRGBA8ToRGB8, __glSpanEncode_DXT1}},
    {UB, RGBA, L, UB, Base::None, false, {__glSpanExtract_FirstByte}},
    {UB, RGBA, INT, UB, Base::None, false, {__glSpanExtract_FirstByte}},
    // Unsigned bytes, luminance.
    {UB, L, L, UB, Base::None, false, {}},
    {UB, L, L, kLBlock, Base::None, true, {__glSpanEncode_LBlock}},
    {UB, LA, LA, UB, Base::None, false, {}},
    {UB, LA, LA, kLABlock, Base::None, true, {__glSpanEncode_LABlock}},
    // Unsigned bytes, BGR.
    {UB, BGR, RGB, UB, Base::None, false, {__glSpanConvertBGR8ToRGB8}},
    {UB, BGR, RGB, kDXT1, Base::None, true, {__glSpanConvertBGR8ToRGB8, __glSpanEncode_DXT1}},
    {UB, BGR, BGR, U565R, Base::LumBGR8, false, {__glSpanConvertBGR8ToBGR565Rev}},
    {UB, BGR, BGRA, UB, Base::LumBGR8, false, {__glSpanConvertBGR8ToBGRA8}},
    {UB, BGR, BGRA, U8888R, Base::LumBGR8, false, {__glSpanConvertBGR8ToBGRA8}},
    {UB, BGR, RGBA, UB, Base::LumAlphaBGR8, false, {__glSpanConvertRGB8ToBGRA8}},
    {UB, BGR, RGBA, U8888R, Base::LumAlphaBGR8, false, {__glSpanConvertRGB8ToBGRA8}},
    // Unsigned bytes, BGRA.
    {UB, BGRA, BGRA, UB, Base::BGRA8, false, {}},
    {UB, BGRA, BGRA, U8888R, Base::BGRA8, false, {}},
    {UB, BGRA, BGRA, U4444R, Base::BGRA8, false, {__glSpanConvertRGBA8ToRGBA4444RevAlt}},
    {UB, BGRA, BGRA, U1555R, Base::BGRA8, false, {__glSpanConvertBGRA8ToBGRA1555Rev}},
    {UB, BGRA, RGBA, UB, Base::BGRA8, false, {__glSpanConvertRGBA8ToBGRA8Alt}},
    {UB, BGRA, RGBA, U8888R, Base::BGRA8, false, {__glSpanConvertRGBA8ToBGRA8Alt}},
    {UB, BGRA, RGBA, U4444R, Base::BGRA8, false, {__glSpanConvertRGBA8ToBGRA4444Rev}},
    {UB, BGRA, RGBA, U1555R, Base::BGRA8, false, {__glSpanConvertBGRA8ToRGBA1555Rev}},
    // Signed shorts and ints into 1_5_5_5_REV.
    {S, RGBA, BGRA, U1555R, Base::None, false, {__glSpanConvertRGBA16sTo1555Rev}},
    {S, LA, BGRA, U1555R, Base::None, false, {__glSpanConvertLA16sTo1555Rev}},
    {S, ABGR, BGRA, U1555R, Base::None, false, {__glSpanConvertABGR16sTo1555Rev}},
    {S, BGRA, BGRA, U1555R, Base::None, false, {__glSpanConvertBGRA16sTo1555Rev}},
    {I, RGBA, BGRA, U1555R, Base::None, false, {__glSpanConvertRGBA32sTo1555Rev}},
    {I, LA, BGRA, U1555R, Base::None, false, {__glSpanConvertLA32sTo1555Rev}},
    {I, ABGR, BGRA, U1555R, Base::None, false, {__glSpanConvertABGR32sTo1555Rev}},
    {I, BGRA, BGRA, U1555R, Base::None, false, {__glSpanConvertBGRA32sTo1555Rev}},
    // 8_8_8_8 words.
    {U8888, RGBA, BGRA, UB, Base::ABGR8, false, {__glSpanConvertRotate4Alt}},
    {U8888, RGBA, BGRA, U8888R, Base::ABGR8, false, {__glSpanConvertRotate4Alt}},
    {U8888, RGBA, RGBA, UB, Base::ABGR8, false, {__glSpanConvertReverse4Alt}},
    {U8888, RGBA, RGBA, U8888R, Base::ABGR8, false, {__glSpanConvertReverse4Alt}},
    {U8888, BGRA, BGRA, UB, Base::ARGB8, false, {__glSpanConvertReverse4}},
    {U8888, BGRA, BGRA, U8888R, Base::ARGB8, false, {__glSpanConvertReverse4}},
    {U8888, BGRA, RGBA, UB, Base::ARGB8, false, {__glSpanConvertRotate4}},
    {U8888, BGRA, RGBA, U8888R, Base::ARGB8, false, {__glSpanConvertRotate4}},
    // 8_8_8_8_REV words.
    {U8888R, RGBA, RGBA, UB, Base::RGBA8, false, {}},
    {U8888R, RGBA, RGBA, U8888R, Base::RGBA8, false, {}},
    {U8888R, RGBA, BGRA, UB, Base::RGBA8, false, {__glSpanConvertRGBA8ToBGRA8}},
    {U8888R, RGBA, BGRA, U8888R, Base::RGBA8, false, {__glSpanConvertRGBA8ToBGRA8}},
    {U8888R, BGRA, BGRA, UB, Base::BGRA8, false, {}},
    {U8888R, BGRA, BGRA, U8888R, Base::BGRA8, false, {}},
    {U8888R, BGRA, RGBA, UB, Base::BGRA8, false, {__glSpanConvertRGBA8ToBGRA8Alt}},
    {U8888R, BGRA, RGBA, U8888R, Base::BGRA8, false, {__glSpanConvertRGBA8ToBGRA8Alt}},
    // Unsigned shorts into bytes.
    {US, RGB, BGRA, UB, Base::UShortRGBToBGRA, false, {__glSpanConvertRGB16ToBGRA8}},
    {US, RGB, BGRA, U8888R, Base::UShortRGBToBGRA, false, {__glSpanConvertRGB16ToBGRA8}},
    {US, RGB, RGBA, UB, Base::UShortRGBToRGBA, false, {__glSpanConvertRGB16ToRGBA8}},
    {US, RGB, RGBA, U8888R, Base::UShortRGBToRGBA, false, {__glSpanConvertRGB16ToRGBA8}},
    {US, RGBA, BGRA, UB, Base::UShortRGBAToBGRA, false, {__glSpanConvertRGBA16ToBGRA8}},
    {US, RGBA, BGRA, U8888R, Base::UShortRGBAToBGRA, false, {__glSpanConvertRGBA16ToBGRA8}},
    {US, RGBA, RGBA, UB, Base::UShortRGBAToRGBA8, false, {__glSpanConvertRGBA16ToRGBA8}},
    {US, RGBA, RGBA, U8888R, Base::UShortRGBAToRGBA8888Rev, false,
     {__glSpanConvertRGBA16ToRGBA8}},
    // 10_10_10_2 integer words, one order into the other.
    {GL_UNSIGNED_INT_10_10_10_2, GL_RGBA_INTEGER, GL_RGBA_INTEGER,
     GL_UNSIGNED_INT_2_10_10_10_REV, Base::None, false, {__glSpanConvert1010102To2101010Rev}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGBA_INTEGER, GL_RGBA_INTEGER,
     GL_UNSIGNED_INT_10_10_10_2, Base::None, false, {__glSpanConvert2101010RevTo1010102}},
};

// Linear search on the four-part key. Null means that no direct converter exists and sends the
// store to the general path.
const StoreRow* findStoreRow(const GLPixelPipeline* pipe) {
  for (const StoreRow& r : kStoreRows)
    if (r.sourceType == pipe->sourceType && r.sourceFormat == pipe->sourceFormat &&
        r.destFormat == pipe->destFormat && r.destType == pipe->destType)
      return &r;
  return nullptr;
}

// Tries a plain copy first, then a row of kStoreRows. Every return of None comes before the first
// append, because the general path adds its stages to the same list.
FastPath storeFastPath(GLPixelPipeline* pipe, const GLPixelOp* op) {
  // The direct stages work on whole elements in their stored form and have no step for transfer,
  // imaging or clamping, nor for addresses off the element alignment. A GL_FLOAT image stored as
  // unsigned bytes, for example, has op->clamp set when pipe->clampAllowed is, and so leaves here.
  if (op->zoomShrink || op->colorTransfer || op->indexTransfer || op->imaging ||
      op->sourceMisaligned || op->destMisaligned || op->clamp)
    return FastPath::None;

  // The formats are compared although the reformat flags are clear, since computeFlags also leaves
  // those clear for GL_LUMINANCE into GL_RED and the reverse. Such a pair is not copied here and
  // goes on to the table search.
  if (pipe->sourceType == pipe->destType && !op->sourceReformat && !op->destReformat &&
      !op->fewerBaseComponents && pipe->sourceFormat == pipe->destFormat) {
    // Copying does not depend on byte order, so the swaps of either side can follow it.
    __glPixelAppendStage(pipe, __glSpanCopy);
    return FastPath::Swaps;
  }
  // The builder appends the source swap after the stages chosen here. A converter between types
  // would then read elements still in the wrong byte order: unsigned shorts to be swapped, for
  // instance, would be reduced to bytes before the swap could put them right.
  if (pipe->sourceType != pipe->destType && op->sourceSwap) return FastPath::None;

  const StoreRow* row = findStoreRow(pipe);
  if (!row) return FastPath::None;

  // The base rule decides before anything is appended, so that a row that
  // falls back leaves the list empty for the general path.
  GLPixelStage before = nullptr, instead = nullptr;
  if (op->fewerBaseComponents) {
    const BaseRule& rule = kBaseRules[size_t(row->base)];
    // The column comes from the base format of the destination, while the rule itself comes from
    // the matched row.
    const int b = baseIndex(pipe->destBaseFormat);
    if (b < 0) {
      if (rule.anyBaseGeneral) return FastPath::None;
    } else {
      if (rule.general[b]) return FastPath::None;
      before = rule.before[b];
      instead = rule.instead[b];
    }
  }

  // The block stages read four packed rows: source rows that are not packed
  // (a row length other than the width, alignment padding, or a row worked
  // in pieces) are gathered.
  if (row->gather && !pixelstage::fourRowsPacked(pipe, pipe->source))
    __glPixelAppendStage(pipe, __glSpanCopyBlockRows);
  // The reduction must come after any gathering and before the conversion, as it expects source
  // pixels. It stays null when the base format keeps all channels or the rule has no stage for it.
  __glPixelAppendStage(pipe, before);
  if (instead) {
    __glPixelAppendStage(pipe, instead);
  } else {
    // For unsigned-byte RGBA into RGB kDXT1 this gives __glSpanConvertRGBA8ToRGB8 and then
    // __glSpanEncode_DXT1, in that order because the encoder takes three-byte pixels.
    for (GLPixelStage s : row->stages) __glPixelAppendStage(pipe, s);
  }
  return FastPath::Swaps;
}

// ---- glDrawPixels ----

FastPath drawFastPath(GLContext* gc, GLPixelPipeline* pipe, const GLPixelOp* op) {
  // The imaging stages run between unpacking and the final stage, and the paths below have no
  // place for them.
  if (op->imaging) return FastPath::None;
  // When whole is true the final stage can work from the source row itself, without a StepCopy
  // stage. At zoomX 1 both zoom flags are set, so a native row needs no stage and takes the plain
  // writer. At 2 only zoomAtLeastOne holds and the Zoom writer is used; at 0.5 only zoomWithinOne
  // holds, so a StepCopy stage precedes the plain writer.
  const bool whole = pipe->source.native && op->zoomAtLeastOne;
  const bool within = op->zoomWithinOne;
  // A reference into the context, so tables built here stay for later draws, and fastDraw is
  // shared state that each table-driven draw sets again.
  GLPixelByteTables& tables = gc->pixel.byteTables;
  const uint32_t type = pipe->sourceType, format = pipe->sourceFormat;

  if (type == GL_UNSIGNED_BYTE && (format == GL_RGB || format == GL_RGBA) &&
      gc->config.redBits == 8 && gc->config.greenBits == 8 && gc->config.blueBits == 8) {
    const bool rgb = format == GL_RGB;
    // Gathered locally first, so that a missing table can still return None with fastDraw, the
    // stage list and the final stage untouched.
    const float* installed[4];
    if (op->colorTransfer) {
      // Built on demand and reused for as long as the flag stays set. The flag is read again
      // afterwards because the build reports success only through it.
      if (!tables.colorTablesValid) __glPixelBuildUbyteColorTables(gc, &tables);
      // Tables that could not be built leave the pixels to the general path.
      if (!tables.colorTablesValid) return FastPath::None;
      for (int c = 0; c < 4; ++c) installed[c] = tables.colorTables[c];
      pipe->finalStage = rgb ? (within ? __glSpanDrawRGB8 : __glSpanDrawRGB8Zoom)
                             : (within ? __glSpanDrawRGBA8 : __glSpanDrawRGBA8Zoom);
    } else {
      // Without a colour transfer the context's own scale tables are used. All four must exist,
      // even for an RGB source that carries no alpha.
      installed[0] = tables.redScale;
      installed[1] = tables.greenScale;
      installed[2] = tables.blueScale;
      installed[3] = tables.alphaScale;
      for (const float* t : installed)
        if (!t) return FastPath::None;
      pipe->finalStage = rgb ? (within ? __glSpanDrawRGB8Default : __glSpanDrawRGB8ZoomDefault)
                             : (within ? __glSpanDrawRGBA8Default : __glSpanDrawRGBA8ZoomDefault);
    }
    // Installs pointers, not copies of the tables, so the tables must stay in place until the rows
    // have been drawn.
    for (int c = 0; c < 4; ++c) tables.fastDraw[c] = installed[c];
    pipe->stageCount = 0;
    if (!whole) __glPixelAppendStage(pipe, rgb ? __glSpanStepCopy3 : __glSpanStepCopy4);
    return FastPath::Done;
  }

  // op->colorTransfer is not tested here, because computeFlags sets it for every GL_COLOR_INDEX
  // source while the transfer applies. The index tables serve both cases, and no condition is put
  // on the colour depths of the buffer.
  if (type == GL_UNSIGNED_BYTE && format == GL_COLOR_INDEX) {
    if (!tables.indexTablesValid) __glPixelBuildUbyteIndexTables(gc, &tables);
    if (!tables.indexTablesValid) return FastPath::None;
    for (int c = 0; c < 4; ++c) tables.fastDraw[c] = tables.indexTables[c];
    pipe->stageCount = 0;
    if (!whole) __glPixelAppendStage(pipe, __glSpanStepCopy1);
    pipe->finalStage = within ? __glSpanDrawIndex8 : __glSpanDrawIndex8Zoom;
    return FastPath::Done;
  }

  // The depth words go to the fragments unchanged: only rows that need no
  // byte swapping and no column stepping can skip the general path.
  if (type == GL_UNSIGNED_INT && format == GL_DEPTH_COMPONENT && !op->colorTransfer &&
      whole && __glPixelDepthIsUnorm32(gc)) {
    // Since whole already demands a zoom of at least one in size, within is true here only at
    // exactly 1 or -1; any larger zoom takes the Zoom writer.
    pipe->finalStage = within ? __glSpanDrawDepthUInt : __glSpanDrawDepthUIntZoom;
    return FastPath::Done;
  }
  return FastPath::None;
}

// ---- glReadPixels from a mapped surface ----

// DepthWord: a 24-bit depth surface with depth in the low bits; High, in
// the high bits.
enum class Surface : uint8_t { Pair, None, DepthWord, DepthWordHigh };

// One direct reader for glReadPixels, keyed by the destination's type and format and by what the
// pixels are read from.
struct ReadRow {
  uint32_t destType, destFormat;
  Surface surface;
  uint32_t surfaceFormat, surfaceType;  // the pair, for Surface::Pair
  GLPixelSourceReader reader;
};

// The three rows for GL_UNSIGNED_INT depth exclude one another through their Surface value, and
// the other destination pairs occur once each, so at most one row matches a read and the order is
// free.
constexpr ReadRow kReadRows[] = {
    {UB, RGB, Surface::Pair, BGRA, UB, __glSpanReadMemBGRA8ToRGB8},
    {UB, RGBA, Surface::Pair, BGRA, UB, __glSpanReadMemBGRA8ToRGBA8},
    {GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, Surface::None, 0, 0, __glSpanReadFbDepthToUInt},
    {GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, Surface::DepthWord, 0, 0,
     __glSpanReadMemDepth_X8D24ToUInt},
    {GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, Surface::DepthWordHigh, 0, 0,
     __glSpanReadMemDepth_D24X8ToUInt},
    {GL_FLOAT, GL_STENCIL_INDEX, Surface::Pair, GL_STENCIL_INDEX, GL_FLOAT,
     __glSpanReadMemStencil_Float},
    {GL_FLOAT, GL_DEPTH_COMPONENT, Surface::Pair, GL_DEPTH_COMPONENT, GL_FLOAT,
     __glSpanReadMemDepth_Float},
    {GL_UNSIGNED_INT_10_10_10_2, RGBA, Surface::Pair, GL_RGBA_INTEGER,
     GL_UNSIGNED_INT_2_10_10_10_REV, __glSpanReadMem2101010RevTo1010102},
    {GL_UNSIGNED_INT_10_10_10_2, GL_RGBA_INTEGER, Surface::Pair, GL_RGBA_INTEGER,
     GL_UNSIGNED_INT_2_10_10_10_REV, __glSpanReadMem2101010RevTo1010102},
    {U8888, RGBA, Surface::Pair, GL_RGBA_INTEGER, U8888R, __glSpanReadMemReverse4},
    {U8888, GL_RGBA_INTEGER, Surface::Pair, GL_RGBA_INTEGER, U8888R, __glSpanReadMemReverse4},
    {U8888R, BGRA, Surface::Pair, BGRA, UB, __glSpanReadMemCopy4},
};

bool readRowMatches(const ReadRow& r, GLContext* gc, const GLPixelPipeline* pipe) {
  if (r.destType != pipe->destType || r.destFormat != pipe->destFormat) return false;
  const bool surface = pipe->sourceSurface != nullptr;
  // The colour rows the device staged for the read are read as a mapped
  // surface's.
  const GLPixelReadBackSource& staged = pipe->readBack[0];
  // Only the first read-back entry is looked at, and it counts only if it is valid and its rows
  // are in memory.
  const bool stagedRows = staged.valid && staged.memory;
  switch (r.surface) {
    case Surface::Pair:
      // The surface format and type are compared for staged rows as well, even with a null
      // sourceSurface, so both fields must describe the staged rows in that case.
      return (surface || stagedRows) && pipe->sourceSurfaceFormat == r.surfaceFormat &&
             pipe->sourceSurfaceType == r.surfaceType;
    case Surface::None:
      // Taken when no surface is mapped. Staged rows are not considered, and the depth buffer has
      // to pass __glPixelDepthIsUnorm.
      return !surface && __glPixelDepthIsUnorm(gc);
    case Surface::DepthWord:
      // Only the type decides for the two depth-word cases; the surface format is not compared,
      // which is why readFastPath turns away most stencil surfaces beforehand.
      return surface && pipe->sourceSurfaceType == kGLType24In32Low;
    case Surface::DepthWordHigh:
      return surface && pipe->sourceSurfaceType == kGLType24In32High;
  }
  return false;
}

// Picks a reader that delivers elements of the destination type directly. No RGBA stage lies
// between, so a transfer or imaging operation rules it out.
FastPath readFastPath(GLContext* gc, GLPixelPipeline* pipe, const GLPixelOp* op) {
  if (op->imaging || op->colorTransfer || op->indexTransfer) return FastPath::None;
  // Without this test a stencil surface of type kGLType24In32Low could match the DepthWord row,
  // which checks no surface format. A GL_FLOAT stencil surface passes, as it has a row of its own.
  if (pipe->sourceSurface && pipe->sourceSurfaceFormat == GL_STENCIL_INDEX &&
      pipe->sourceSurfaceType != GL_FLOAT)
    return FastPath::None;
  for (const ReadRow& r : kReadRows)
    if (readRowMatches(r, gc, pipe)) {
      // Only the reader is set and no stage is appended; the swaps the builder adds on
      // FastPath::Swaps are the first stages this path puts in the list.
      pipe->sourceReader = r.reader;
      return FastPath::Swaps;
    }
  return FastPath::None;
}

}  // namespace

// Dispatches on the operation number. On None the pipeline is unchanged, which the builder relies
// on when it goes on to the general path with the same pipe; at most, byte tables have been built
// in the context.
FastPath tryFastPath(GLContext* gc, GLPixelPipeline* pipe, const GLPixelOp* op) {
  switch (op->operation) {
    case 5: return storeFastPath(pipe, op);
    case 1: return drawFastPath(gc, pipe, op);
    case 2: return readFastPath(gc, pipe, op);
    default: return FastPath::None;
  }
}

}  // namespace pixel_fast
