// Component expansion stages: copies, reorders and constant fills of 32-bit
// components (floats or integers alike), one pass over the span's pixels.
#include "pixel/stages_expand.h"

#include <cstdint>
#include <cstring>

#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_sizes.h"
#include "span_util.h"

namespace {

// Output slots that take a constant instead of an input component.
constexpr int kZero = -1;
// Both markers are negative so that they cannot clash with a real component index, which runs from
// 0 to 3.
constexpr int kOne = -2;

// Pixels of kIn components become R, G, B, A: slot k takes input component
// kMap[k], or zero or one.
template <int kIn, int kR, int kG, int kB, int kA>
void expand(const GLPixelPipeline* pipe, const void* in, void* out) {
  // Slot order is fixed as R, G, B, A; the template arguments say where each comes from. BGRA
  // input uses {2, 1, 0, 3}, so red is fetched from the third input component.
  constexpr int kMap[4] = {kR, kG, kB, kA};
  // The data is moved as raw 32-bit words, so the constant must carry the bit pattern of the
  // span's own type: integer 1 or the bits of 1.0f.
  const uint32_t one = __glIsIntegerPixelFormat(pipe->sourceFormat) ? 1u : 0x3F800000u;  // 1.0f
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  const int32_t n = pixelstage::spanCount(pipe);
  // Input advances by kIn components and output by four. With fewer than four inputs the output
  // overtakes the input, so the two buffers must not overlap.
  for (int32_t i = 0; i < n; ++i, src += kIn * 4, dst += 16) {
    uint32_t pixel[kIn];
    // Copying through memcpy keeps the reads valid at any byte address, and the pixel is complete
    // before its output is written.
    std::memcpy(pixel, src, sizeof pixel);
    uint32_t rgba[4];
    for (int k = 0; k < 4; ++k)
      rgba[k] = kMap[k] == kZero ? 0u : kMap[k] == kOne ? one : pixel[kMap[k]];
    std::memcpy(dst, rgba, sizeof rgba);
  }
}

}  // namespace

void __glSpanExpand_Red(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<1, 0, kZero, kZero, kOne>(pipe, in, out);
}
void __glSpanExpand_Green(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<1, kZero, 0, kZero, kOne>(pipe, in, out);
}
void __glSpanExpand_Blue(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<1, kZero, kZero, 0, kOne>(pipe, in, out);
}
void __glSpanExpand_Alpha(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The single input component lands in alpha; the colour slots become 0, and no slot needs the
  // constant one.
  expand<1, kZero, kZero, kZero, 0>(pipe, in, out);
}
void __glSpanExpand_RG(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<2, 0, 1, kZero, kOne>(pipe, in, out);
}
void __glSpanExpand_RGB(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<3, 0, 1, 2, kOne>(pipe, in, out);
}
void __glSpanExpand_BGR(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<3, 2, 1, 0, kOne>(pipe, in, out);
}
void __glSpanExpand_BGRA(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<4, 2, 1, 0, 3>(pipe, in, out);
}
void __glSpanExpand_ABGR(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<4, 3, 2, 1, 0>(pipe, in, out);
}
void __glSpanExpand_Luminance(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // Component 0 is replicated into R, G and B while alpha becomes one; Intensity differs only in
  // copying it to alpha as well.
  expand<1, 0, 0, 0, kOne>(pipe, in, out);
}
void __glSpanExpand_LuminanceAlpha(GLContext*, GLPixelPipeline* pipe, const void* in,
                                   void* out) {
  expand<2, 0, 0, 0, 1>(pipe, in, out);
}
void __glSpanExpand_Intensity(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<1, 0, 0, 0, 0>(pipe, in, out);
}

void __glSpanRedOnly(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The input here is already four components wide, so each step skips 16 bytes and drops green,
  // blue and the incoming alpha.
  expand<4, 0, kZero, kZero, kOne>(pipe, in, out);
}
void __glSpanRedOnlyAlt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  expand<4, 0, kZero, kZero, kOne>(pipe, in, out);
}
void __glSpanRedAlphaOnly(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // Keeps the incoming alpha, where __glSpanRedOnly replaces it with one.
  expand<4, 0, kZero, kZero, 3>(pipe, in, out);
}
