// Pixel transfer stages: colour scale, bias and maps (with the source
// layout turned into RGBA), depth scale and bias, stencil and colour-index
// shift, offset and maps.
#include "pixel/stages_transfer.h"

#include <GL/gl.h>

#include <cstring>

#include "gl/context.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_state.h"
#include "transfer_rules.h"

using namespace pixel_transfer;

namespace {

// Applies the context's pixel-transfer state to one span of float elements. Each colour entry
// point is transferColors with a list of output channels, one per input component, so the
// different source layouts all leave as four floats in RGBA order. Colour and stencil settings are
// gathered into a small struct before the loop, which then runs over spanPixels pixels, a negative
// count being taken as zero. Depth and stencil pairs share one template that changes either half
// or both. Colour indices leave as RGBA or as a single index, depending on destFormat.
int32_t spanCount(const GLPixelPipeline* pipe) {
  return pipe->spanPixels > 0 ? pipe->spanPixels : 0;
}

// The test v > 0 comes first because it is false for NaN, which sends NaN to the final 0 instead
// of through the upper test.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// The colour transfer of one operation, read once per span.
struct ColorTransfer {
  float scale[4];
  float bias[4];
  const GLPixelMap* map[4];  // R_TO_R..A_TO_A, null while GL_MAP_COLOR is off
  float missing[4];          // the value of a component the source lacks
};

// Works out beforehand what an absent component becomes, since that value is the same for the
// whole span. An absent alpha goes in as 1, so alphaScale 0.5 and alphaBias 0.25 give 0.75; an
// absent red goes in as 0, so its scale drops out and only the bias counts.
ColorTransfer loadColorTransfer(const GLPixelState& ps) {
  const GLPixelTransferState& s = ps.transfer;
  ColorTransfer t{{s.redScale, s.greenScale, s.blueScale, s.alphaScale},
                  {s.redBias, s.greenBias, s.blueBias, s.alphaBias},
                  {},
                  {}};
  // Absent red, green and blue count as 0 and alpha as 1 before the
  // transfer; with the maps off the results are clamped.
  if (s.mapColor) {
    // Relies on the four colour maps lying one after another from kRtoR in RGBA order. The
    // pointers refer to the context's own maps, so the struct must not outlive the call.
    for (int c = 0; c < 4; ++c) t.map[c] = &ps.maps[kRtoR + c];
    for (int c = 0; c < 3; ++c) t.missing[c] = missingMapAt(*t.map[c], t.bias[c]);
    t.missing[3] = missingMapAt(*t.map[3], s.alphaScale + s.alphaBias);
  } else {
    for (int c = 0; c < 3; ++c) t.missing[c] = clamp01(t.bias[c]);
    t.missing[3] = clamp01(s.alphaScale + s.alphaBias);
  }
  return t;
}

// Scale and bias come before the map lookup. With scale 2 and bias -0.5, an x of 0.75 becomes 1.0,
// and that is the value looked up.
float transferComponent(const ColorTransfer& t, int c, float x) {
  const float v = x * t.scale[c] + t.bias[c];
  return t.map[c] ? colorMapAt(*t.map[c], v) : v;
}

// Output channel of each input component; kLuminance feeds red, green and
// blue, each with its own channel's transfer.
constexpr int kLuminance = -1;

// Writes one input component into px, leaving the other channels alone. A luminance of 0.5 with
// red, green and blue scales of 1, 0.5 and 0 and no bias gives 0.5, 0.25 and 0.
void place(const ColorTransfer& t, int channel, float x, float* px) {
  if (channel == kLuminance) {
    for (int c = 0; c < 3; ++c) px[c] = transferComponent(t, c, x);
  } else {
    px[channel] = transferComponent(t, channel, x);
  }
}

// The place of a number in Channels is the input position and its value is the output channel: <2,
// 1, 0, 3> sends src[0] to px[2], which is blue.
template <int... Channels>
void transferColors(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  constexpr int kIn = sizeof...(Channels);
  const ColorTransfer t = loadColorTransfer(gc->pixel);
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i, src += kIn, dst += 4) {
    // Starting from the missing values means that a channel not named in Channels keeps its
    // default, with no test per pixel.
    float px[4] = {t.missing[0], t.missing[1], t.missing[2], t.missing[3]};
    // The comma fold below runs from left to right, so k++ takes the input components in the order
    // of Channels.
    int k = 0;
    (place(t, Channels, src[k++], px), ...);
    // The pixel is stored only after its inputs are read, so a four-component layout can work in
    // place. With fewer inputs the output outruns the input: one red value per pixel would have
    // src[1] to src[3] overwritten by the first pixel.
    std::memcpy(dst, px, sizeof px);
  }
}

// With scale 2 and bias -0.25, a depth of 0.5 gives 0.75, while 0.75 gives 1.25 and is clamped to
// 1.
float transferDepth(const GLPixelTransferState& s, float d) {
  return clamp01(d * s.depthScale + s.depthBias);
}

// The stencil transfer of one operation.
struct StencilTransfer {
  int32_t shift;
  int32_t offset;
  const GLPixelMap* map;  // S_TO_S, null while GL_MAP_STENCIL is off
};

// Shift and offset are the index settings, which __glSpanTransfer_ColorIndex reads too; the bit
// count that bounds the shift differs.
StencilTransfer loadStencilTransfer(const GLContext* gc) {
  const GLPixelTransferState& s = gc->pixel.transfer;
  return {boundedIndexShift(s.indexShift, gc->config.stencilBits), s.indexOffset,
          s.mapStencil ? &gc->pixel.maps[kStoS] : nullptr};
}

// The order is round, shift, offset, then map. A value of 3 with a shift of 1 and an offset of 2
// gives 8, which then selects the map entry.
float transferStencil(const StencilTransfer& t, float v) {
  const int64_t j = offsetIndex(shiftIndex(roundTiesEven(v), t.shift), t.offset);
  if (t.map) return static_cast<float>(t.map->values.index[indexMapSlot(j, t.map->size)]);
  return static_cast<float>(j);
}

// Each pixel is a pair, depth first and stencil second. A half whose flag is false is copied, so
// the pair stays complete for the next stage.
template <bool kDepth, bool kStencil>
void transferDepthStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  const GLPixelTransferState& s = gc->pixel.transfer;
  const StencilTransfer st = loadStencilTransfer(gc);
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i, src += 2, dst += 2) {
    // Both halves are read before either is written, so in and out may be the same buffer.
    const float d = src[0], v = src[1];
    dst[0] = kDepth ? transferDepth(s, d) : d;
    dst[1] = kStencil ? transferStencil(st, v) : v;
  }
}

}  // namespace

void __glSpanTransfer_RGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<0, 1, 2, 3>(gc, pipe, in, out);
}
void __glSpanTransfer_ABGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<3, 2, 1, 0>(gc, pipe, in, out);
}
void __glSpanTransfer_BGRA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<2, 1, 0, 3>(gc, pipe, in, out);
}
void __glSpanTransfer_Red(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<0>(gc, pipe, in, out);
}
void __glSpanTransfer_Green(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<1>(gc, pipe, in, out);
}
void __glSpanTransfer_Blue(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<2>(gc, pipe, in, out);
}
void __glSpanTransfer_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<3>(gc, pipe, in, out);
}
void __glSpanTransfer_RG(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<0, 1>(gc, pipe, in, out);
}
void __glSpanTransfer_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<0, 1, 2>(gc, pipe, in, out);
}
void __glSpanTransfer_BGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<2, 1, 0>(gc, pipe, in, out);
}
void __glSpanTransfer_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  transferColors<kLuminance>(gc, pipe, in, out);
}
void __glSpanTransfer_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                     void* out) {
  transferColors<kLuminance, 3>(gc, pipe, in, out);
}

void __glSpanTransfer_Depth(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  const GLPixelTransferState& s = gc->pixel.transfer;
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) dst[i] = transferDepth(s, src[i]);
}

void __glSpanTransfer_Stencil(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  const StencilTransfer t = loadStencilTransfer(gc);
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) dst[i] = transferStencil(t, src[i]);
}

void __glSpanTransfer_DepthStencilD(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  transferDepthStencil<true, false>(gc, pipe, in, out);
}
void __glSpanTransfer_DepthStencilS(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  transferDepthStencil<false, true>(gc, pipe, in, out);
}
void __glSpanTransfer_DepthStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out) {
  transferDepthStencil<true, true>(gc, pipe, in, out);
}

void __glSpanTransfer_ColorIndex(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                 void* out) {
  const GLPixelTransferState& s = gc->pixel.transfer;
  const GLPixelMap* maps = gc->pixel.maps;
  // The configuration's buffer size bounds the shift: it is the index depth
  // of a colour-index visual.
  const int32_t shift = boundedIndexShift(s.indexShift, gc->config.rgbBits);
  // This choice also sets the output size: four floats per pixel for RGBA, one for an index. The
  // RGBA path goes through the maps whether or not mapColor is set, because an index has no colour
  // without them.
  const bool toRgba = pipe->destFormat != GL_COLOR_INDEX;
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t j = offsetIndex(shiftIndex(roundTiesEven(src[i]), shift), s.indexOffset);
    // Going through uint32_t keeps the low 32 bits of the 64-bit sum: 4294967297 becomes 1 and
    // 4294967295 becomes -1.
    const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(j));  // 32-bit result
    if (toRgba) {
      for (int c = 0; c < 4; ++c) {
        // The four index-to-colour maps must follow kItoR in RGBA order. Each has its own size, so
        // the slot is worked out per channel.
        const GLPixelMap& m = maps[kItoR + c];
        dst[4 * i + c] = m.values.color[indexMapSlot(index, m.size)];
      }
    } else if (s.mapColor) {
      const GLPixelMap& m = maps[kItoI];
      dst[i] = static_cast<float>(m.values.index[indexMapSlot(index, m.size)]);
    } else {
      dst[i] = static_cast<float>(index);
    }
  }
}
