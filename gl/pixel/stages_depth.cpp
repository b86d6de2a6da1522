// Depth and stencil stages: read-back surface readers, framebuffer readers
// and writers, and the depth and depth-stencil pack and unpack stages.
#include "pixel/stages_depth.h"

#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "pixel/stages_framebuffer.h"
#include "pixel/stages_unpack.h"
#include "span_util.h"

namespace {

// A 24-bit depth as a float: the quotient in double, rounded once, so that
// the truncating pack (x 16777215) gives every stored value back; a product
// with a single-precision 1/16777215 comes back one step low for about a
// quarter of them.
inline float depth24ToFloat(uint32_t d) { return float(double(d) / 16777215.0); }
// Single precision is enough for 16 bits at the top of the range: 65535 times this factor rounds
// to exactly 1.0.
constexpr float kInv16 = float(1.0 / 65535.0);

using pixelstage::load;

// The copy lets p be at any byte address, which a store through a uint32_t pointer would not. The
// word keeps the byte order of the machine.
void storeWord(uint8_t* p, uint32_t w) { memcpy(p, &w, 4); }

// The pixel at (source x, source y) of the read-back surface; the readers
// write zeros when there is none.
const uint8_t* surfaceStart(const GLPixelPipeline* pipe, int32_t pixelBytes, void* out,
                            int32_t n, size_t outBytes) {
  const uint8_t* start = __glPixelReadBackStart(pipe, pixelBytes);
  // n is tested first because a negative count turned into size_t would become a huge length.
  // outBytes is the size of one output pixel: 4 for a single value, 8 for a depth and stencil
  // pair.
  if (!start && n > 0) memset(out, 0, size_t(n) * outBytes);
  return start;
}

// A float depth in 0..1 scaled by max and truncated; out-of-range values and
// NaN clamp first, so the conversion to an integer is always defined.
uint32_t depthToFixed(float v, double max) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return uint32_t(max);
  // The product is formed in double because a float cannot hold every step of a large max. For max
  // = 16777215, a depth of 0.5 gives 8388607.5 and is cut to 8388607.
  return uint32_t(double(v) * max);
}

// The integer part of a stencil value, kept to the bits of mask; values
// outside the range wrap, NaN gives 0.
uint32_t stencilToBits(float s, uint32_t mask) {
  if (!(s == s)) return 0;
  constexpr float kLimit = 9.2233715e18f;  // below 2^63
  // The conversion to int64_t is undefined for values outside its range, infinities included, so
  // they are clamped before it.
  const float c = s > kLimit ? kLimit : (s < -kLimit ? -kLimit : s);
  // Going through int64_t keeps the two's complement bits of negative values. With mask 0xFF, -1
  // gives 255, 257 gives 1 and 3.9 gives 3.
  return uint32_t(uint64_t(int64_t(c))) & mask;
}

// Needs a current draw drawable: the pointer is followed without a test, which is why
// __glPixelDepthIsUnorm checks it first.
const GLSwDepthBuffer* drawDepth(const GLContext* gc) {
  return &gc->drawDrawable->sw.depthBuffer;
}
const GLSwStencilBuffer* drawStencil(const GLContext* gc) {
  return &gc->drawDrawable->sw.stencilBuffer;
}

// The read callbacks of the descriptors; a descriptor the rasteriser has not
// filled reads as 0.
uint32_t noDepth(GLContext*, const GLSwDepthBuffer*, int32_t, int32_t) { return 0; }
uint32_t noStencil(GLContext*, const GLSwStencilBuffer*, int32_t, int32_t) { return 0; }
// Chosen once before a row is walked, so the loop can call the result without testing for null at
// each pixel.
GLSwDepthRead depthRead(const GLSwDepthBuffer* d) { return d->read ? d->read : noDepth; }
GLSwStencilRead stencilRead(const GLSwStencilBuffer* s) { return s->read ? s->read : noStencil; }

// 1 / (fragment-depth scale >> stored-depth shift): the stored value that
// stands for 1.0, inverted; 0 for a descriptor without depth.
float storedDepthInverse(const GLSwDepthBuffer* d) {
  // A shift of 32 or more is undefined for a 32-bit value, so it counts as no depth. A fragment
  // scale of 0xFFFFFFFF with a shift of 8 gives m = 0xFFFFFF, the largest 24-bit depth.
  const uint32_t m = d->storedShift < 32 ? d->fragmentScale >> d->storedShift : 0;
  return m ? 1.0f / float(m) : 0.0f;
}

// Walks the framebuffer columns of one source row: consecutive columns for
// the plain readers; for the stepping readers one column per output pixel,
// then on by that pixel's zoom run, until the runs consumed reach the width.
// Either way no more than width pixels are written.
template <bool kStep, typename Emit>
void walkColumns(const GLPixelPipeline* pipe, Emit emit) {
  const int32_t x0 = int32_t(pipe->sourceX);
  const int32_t y = int32_t(pipe->sourceY);
  const int32_t n = pipe->width;
  if (!kStep) {
    for (int32_t i = 0; i < n; ++i) emit(i, x0 + i, y);
    return;
  }
  int32_t consumed = 0;
  // With a width of 6 and runs 2, 3, 2 the columns read are x0, x0 + 2 and x0 + 5; the sum is then
  // 7 and the walk ends after three pixels. The bound kGLPixelZoomRuns keeps i within the run
  // table.
  for (int32_t i = 0; i < n && i < kGLPixelZoomRuns && consumed < n; ++i) {
    emit(i, x0 + consumed, y);
    consumed += pipe->zoomRuns[i];
    // A negative sum would address columns to the left of x0.
    if (consumed < 0) break;
  }
}

// The stored integer times the inverse of the largest stored value gives the float depth. A
// descriptor without a read callback, or with an inverse of 0, yields zeros.
template <bool kStep>
void readFbDepth(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwDepthBuffer* d = drawDepth(gc);
  const GLSwDepthRead read = depthRead(d);
  const float inv = storedDepthInverse(d);
  float* o = static_cast<float*>(out);
  walkColumns<kStep>(pipe, [&](int32_t i, int32_t x, int32_t y) {
    o[i] = float(read(gc, d, x, y)) * inv;
  });
}

// Stencil values go out as their plain integer value, without scaling to 0..1.
template <bool kStep>
void readFbStencil(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwStencilBuffer* s = drawStencil(gc);
  const GLSwStencilRead read = stencilRead(s);
  float* o = static_cast<float*>(out);
  walkColumns<kStep>(pipe, [&](int32_t i, int32_t x, int32_t y) {
    o[i] = float(read(gc, s, x, y));
  });
}

// Writes two floats per pixel, depth first and stencil second, the order the depth-stencil writer
// and pack stages take them in. out therefore needs 8 bytes for each pixel.
template <bool kStep>
void readFbDepthStencil(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwDepthBuffer* d = drawDepth(gc);
  const GLSwStencilBuffer* s = drawStencil(gc);
  const GLSwDepthRead readDepth = depthRead(d);
  const GLSwStencilRead readStencil = stencilRead(s);
  const float inv = storedDepthInverse(d);
  float* o = static_cast<float*>(out);
  walkColumns<kStep>(pipe, [&](int32_t i, int32_t x, int32_t y) {
    o[2 * i] = float(readDepth(gc, d, x, y)) * inv;
    o[2 * i + 1] = float(readStencil(gc, s, x, y));
  });
}

// True when the set bits run without a gap from bit 0: 0xFFFFFF passes and 0xFFFF00 fails.
// 0xFFFFFFFF passes because the sum wraps to 0. 0 passes as well, so a caller that needs a
// non-empty mask has to test for it.
bool allOnes(uint32_t m) { return (m & (m + 1)) == 0; }

// The configured stencil bits.
uint32_t stencilMask(const GLContext* gc) {
  const int32_t bits = gc->config.stencilBits;
  // 8 bits give 0xFF. The end cases are split off because shifting by 32 or by a negative amount
  // is undefined; with no stencil bits each value is masked to 0.
  return bits >= 32 ? ~0u : bits <= 0 ? 0u : (1u << bits) - 1;
}

// Writers of one window row: prepare(in, j) takes source pixel j once,
// emit(x) writes it at column x of the row.
struct DepthFragmentWriter {
  // What is the same for the whole row, namely y, the scaled raster colour and the depth scale, is
  // set once here. After that prepare changes only z and emit only x.
  DepthFragmentWriter(GLContext* gc, int32_t y) : gc(gc), sw(gc->swRaster) {
    f.y = y;
    const float* color = gc->state.raster.color;
    for (int c = 0; c < 4; ++c) f.color[c] = color[c] * sw.drawColor.scale[c];
    scale = double(gc->drawDrawable->sw.depthBuffer.fragmentScale);
  }
  // Without a store callback drawRow leaves the row before any pixel is prepared, so emit can call
  // it untested.
  bool usable() const { return sw.storeFragment != nullptr; }
  void prepare(const void* in, int32_t j) {
    // The span may be the client's image in place, at any byte address.
    float z;
    memcpy(&z, static_cast<const uint8_t*>(in) + sizeof z * size_t(j), sizeof z);
    // The depth is scaled to the fragment range, not to the stored one; storedShift is not applied
    // here.
    f.z = depthToFixed(z, scale);
  }
  void emit(int32_t x) {
    f.x = x;
    sw.storeFragment(gc, &sw.drawColor, &f);
  }
  GLContext* gc;
  const SwRasterState& sw;
  SwFragment f{};
  double scale;
};

// Takes 32-bit depth words that already have the fragment's scale and copies them into z
// unchanged. prepare hides the base version instead of overriding it, which works because drawRow
// is instantiated with the exact writer type.
struct DepthWordFragmentWriter : DepthFragmentWriter {
  using DepthFragmentWriter::DepthFragmentWriter;
  void prepare(const void* in, int32_t j) {
    memcpy(&f.z, static_cast<const uint8_t*>(in) + 4 * size_t(j), 4);
  }
};

struct StencilWriter {
  StencilWriter(GLContext* gc, int32_t y)
      : gc(gc), s(drawStencil(gc)), y(y), mask(stencilMask(gc)) {}
  bool usable() const { return s->write != nullptr; }
  void prepare(const void* in, int32_t j) {
    // Converted once per source pixel and kept in value, since a zoom may emit it at several
    // columns.
    value = stencilToBits(static_cast<const float*>(in)[j], mask);
  }
  void emit(int32_t x) { s->write(gc, s, x, y, value); }
  GLContext* gc;
  const GLSwStencilBuffer* s;
  int32_t y;
  uint32_t mask;
  uint32_t value = 0;
};

struct DepthStencilWriter {
  DepthStencilWriter(GLContext* gc, int32_t y)
      : gc(gc), d(drawDepth(gc)), s(drawStencil(gc)), y(y), mask(stencilMask(gc)) {}
  // Both callbacks are required: with one of them missing neither plane is written, so no pixel
  // gets a new depth with an old stencil.
  bool usable() const { return d->write != nullptr && s->write != nullptr; }
  void prepare(const void* in, int32_t j) {
    // A source pixel is two floats, so pixel j starts at float 2j.
    const float* pair = static_cast<const float*>(in) + 2 * size_t(j);
    // Depth goes directly to the buffer's write callback, in fragment scale, and not through
    // storeFragment as in DepthFragmentWriter. No colour is involved.
    z = depthToFixed(pair[0], double(d->fragmentScale));
    stencil = stencilToBits(pair[1], mask);
  }
  void emit(int32_t x) {
    d->write(gc, d, x, y, z);
    s->write(gc, s, x, y, stencil);
  }
  GLContext* gc;
  const GLSwDepthBuffer* d;
  const GLSwStencilBuffer* s;
  int32_t y;
  uint32_t mask;
  uint32_t z = 0, stencil = 0;
};

// One window row of a depth or stencil final stage: the replicating members
// cover each source pixel's zoom run, the plain ones one column per pixel.
template <class Writer, bool kZoom>
void drawRow(GLContext* gc, GLPixelPipeline* pipe, const void* in, int32_t y) {
  // A new writer for each row, as y is fixed when it is built. The constructor runs before
  // usable() is asked, so the draw drawable must exist even if nothing can be written.
  Writer w(gc, y);
  if (!w.usable()) return;
  if constexpr (kZoom) {
    __glPixelZoomColumns(
        pipe, pipe->width, [&](int32_t j) { w.prepare(in, j); }, [&](int32_t x) { w.emit(x); });
  } else {
    __glPixelPlainColumns(pipe, pipe->width, [&](int32_t j, int32_t x) {
      w.prepare(in, j);
      w.emit(x);
    });
  }
}

}  // namespace

// ---- read-back surface readers ----

void __glSpanReadMemDepth_UShort(GLContext*, GLPixelPipeline* pipe, void* out) {
  // The source pixel is 2 bytes and the output pixel 4. These sizes have to match the loop below,
  // since the same call clears the output when there is no surface.
  const uint8_t* row = surfaceStart(pipe, 2, out, pipe->width, 4);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i) {
    uint16_t v;
    memcpy(&v, row + 2 * i, 2);
    o[i] = float(v) * kInv16;
  }
}

// The depth is in the low 24 bits; the mask drops the top byte, which would otherwise push the
// result above 1.0.
void __glSpanReadMemDepth_X8D24(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i)
    o[i] = float(double(load<uint32_t>(row, i) & 0xFFFFFF) / 16777215.0);
}

// The depth in bits 8-31 of each word, the layout the D24X8 pack writes.
void __glSpanReadMemDepth_D24X8(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i)
    o[i] = float(double(load<uint32_t>(row, i) >> 8) / 16777215.0);
}

void __glSpanReadMemDepth_Float(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  // The floats are copied bit for bit, so values outside 0..1 and NaN pass through. The
  // fixed-point pack stages clamp them in depthToFixed.
  if (row && pipe->width > 0) memcpy(out, row, size_t(pipe->width) * 4);
}

void __glSpanReadMemStencil_Word(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwStencilBuffer& s = gc->readDrawable->sw.stencilBuffer;
  // Masking the shift to 0..31 keeps it defined for any descriptor value.
  const uint32_t shift = s.shift & 31;
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  if (!row) return;
  // The mask applies to the bits in place, before the shift: with mask 0xFF000000 and shift 24,
  // the word 0x12345678 gives 0x12, that is 18.
  float* o = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i)
    o[i] = float((load<uint32_t>(row, i) & s.mask) >> shift);
}

void __glSpanReadMemStencil_UByte(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 1, out, pipe->width, 4);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i) o[i] = float(row[i]);
}

void __glSpanReadMemStencil_Float(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwStencilBuffer& s = gc->readDrawable->sw.stencilBuffer;
  // The largest stencil value the mask allows. With mask 0xFF and shift 0 a stored 1.0 becomes
  // 255.0; fractions are kept, as nothing is rounded here.
  const float scale = float(s.mask >> (s.shift & 31));
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i) {
    float v;
    memcpy(&v, row + 4 * i, 4);
    o[i] = v * scale;
  }
}

// The stencil is the integer value of the low byte, as every other
// depth-stencil reader and unpack stage gives it.
void __glSpanReadMemDepthStencil_24_8(GLContext*, GLPixelPipeline* pipe, void* out) {
  // The pair readers count spanPixels where the single-value readers count width, and clear 8
  // bytes per pixel for the two floats.
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->spanPixels, 8);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    const uint32_t w = load<uint32_t>(row, i);
    o[2 * i] = float(double(w >> 8) / 16777215.0);
    o[2 * i + 1] = float(w & 0xFF);
  }
}

void __glSpanReadMemDepthStencil_32F_24_8(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 8, out, pipe->spanPixels, 8);
  if (!row) return;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    memcpy(&o[2 * i], row + 8 * i, 4);
    // A pixel is two words: the float depth in word 2i and the stencil in the low byte of word 2i
    // + 1. The other 24 bits are ignored.
    o[2 * i + 1] = float(load<uint32_t>(row, 2 * i + 1) & 0xFF);
  }
}

// Depth from the read-back surface's words, stencil from the bytes of the
// converted surface (one byte per pixel, rows of the source row length).
void __glSpanReadMemDepthStencil_Planes(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwDepthBuffer& d = gc->readDrawable->sw.depthBuffer;
  const GLSwStencilBuffer& s = gc->readDrawable->sw.stencilBuffer;
  const uint32_t depthShift = d.wordShift & 31;
  const uint32_t stencilShift = s.shift & 31;
  // The mask shifted down is the largest depth the words can hold: 0xFFFFFF00 with a shift of 8
  // gives 0xFFFFFF. An empty mask would make the inverse divide by zero, so it gives 0 and each
  // depth reads as 0.
  const uint32_t max = d.mask >> depthShift;
  const double inv = max ? 1.0 / double(max) : 0.0;
  const int64_t x = int64_t(pipe->sourceX);
  const int64_t y = int64_t(pipe->sourceY);
  const uint8_t* words = surfaceStart(pipe, 4, out, pipe->spanPixels, 8);
  if (!words) return;
  const auto* plane = static_cast<const uint8_t*>(pipe->convertedSurface);
  // y and x are 64-bit, so the row offset cannot overflow 32 bits on a large surface. Without a
  // converted surface the depth is still read and the stencil becomes 0.
  const uint8_t* bytes = plane ? plane + y * pipe->sourceRowLength + x : nullptr;
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    const uint32_t w = load<uint32_t>(words, i);
    o[2 * i] = float(double((w & d.mask) >> depthShift) * inv);
    o[2 * i + 1] = bytes ? float((bytes[i] & s.mask) >> stencilShift) : 0.0f;
  }
}

void __glSpanReadMemDepth_X8D24ToUInt(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  if (!row) return;
  uint8_t* o = static_cast<uint8_t*>(out);
  // The shift moves the depth to the top and pushes the unused byte out: 0xAB123456 becomes
  // 0x12345600.
  for (int32_t i = 0; i < pipe->width; ++i) storeWord(o + 4 * i, load<uint32_t>(row, i) << 8);
}

void __glSpanReadMemDepth_D24X8ToUInt(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* row = surfaceStart(pipe, 4, out, pipe->width, 4);
  if (!row) return;
  uint8_t* o = static_cast<uint8_t*>(out);
  // The depth is already at the top, so clearing the low byte is enough: 0x123456AB becomes
  // 0x12345600, the same form as from the X8D24 layout.
  for (int32_t i = 0; i < pipe->width; ++i)
    storeWord(o + 4 * i, load<uint32_t>(row, i) & 0xFFFFFF00u);
}

// ---- framebuffer readers ----

void __glSpanReadFbDepthStep(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  readFbDepth<true>(gc, pipe, out);
}
void __glSpanReadFbDepth(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  readFbDepth<false>(gc, pipe, out);
}
void __glSpanReadFbStencilStep(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  readFbStencil<true>(gc, pipe, out);
}
void __glSpanReadFbStencil(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  readFbStencil<false>(gc, pipe, out);
}
void __glSpanReadFbDepthStencilStep(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  readFbDepthStencil<true>(gc, pipe, out);
}
void __glSpanReadFbDepthStencil(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  readFbDepthStencil<false>(gc, pipe, out);
}

// The stored depth moved to the top of a 32-bit word.
void __glSpanReadFbDepthToUInt(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const GLSwDepthBuffer* d = drawDepth(gc);
  const GLSwDepthRead read = depthRead(d);
  const int32_t bits = d->bits;
  uint32_t* o = static_cast<uint32_t*>(out);
  walkColumns<false>(pipe, [&](int32_t i, int32_t x, int32_t y) {
    const uint32_t v = read(gc, d, x, y);
    // A 16-bit depth of 0xFFFF becomes 0xFFFF0000: the low bits are filled with zeros, so full
    // depth is not all ones. The cases of 32 and of 0 bits avoid undefined shifts.
    o[i] = bits >= 32 ? v : (bits <= 0 ? 0 : v << (32 - bits));
  });
}

// ---- framebuffer final stages ----

void __glSpanDrawDepthZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  // The zoom loop calls drawRow with the window row as y, and the template arguments fix both the
  // kind of writer and whether columns are replicated. The other final stages differ only in these
  // two choices.
  __glPixelZoomLoop(gc, pipe, in, &drawRow<DepthFragmentWriter, true>);
}
void __glSpanDrawDepth(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<DepthFragmentWriter, false>);
}
void __glSpanDrawStencilZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<StencilWriter, true>);
}
void __glSpanDrawStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<StencilWriter, false>);
}
void __glSpanDrawDepthStencilZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<DepthStencilWriter, true>);
}
void __glSpanDrawDepthStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<DepthStencilWriter, false>);
}
// For spans of 32-bit depth words, not floats: the words reach the fragment without conversion.
void __glSpanDrawDepthUIntZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<DepthWordFragmentWriter, true>);
}
void __glSpanDrawDepthUInt(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<DepthWordFragmentWriter, false>);
}

// ---- pack stages ----

void __glSpanPackDepth_X8D24(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The depth fills bits 0-23 and the top byte is written as 0, since depthToFixed does not exceed
  // 0xFFFFFF here.
  const float* v = static_cast<const float*>(in);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i)
    storeWord(o + 4 * i, depthToFixed(v[i], 16777215.0));
}

void __glSpanPackDepthStencil_X8D24(GLContext*, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  // The input is pairs; the stencil at 2i + 1 is skipped and has no place in the output.
  const float* v = static_cast<const float*>(in);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i)
    storeWord(o + 4 * i, depthToFixed(v[2 * i], 16777215.0));
}

void __glSpanPackDepth_D24X8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const float* v = static_cast<const float*>(in);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i)
    storeWord(o + 4 * i, depthToFixed(v[i], 16777215.0) << 8);
}

void __glSpanPackDepthStencil_S8D24(GLContext*, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  // The shift binds tighter than the or, so only the stencil moves. Depth 1.0 with stencil 5 gives
  // 0x05FFFFFF. The 0xFF mask keeps a larger stencil to its low eight bits.
  const float* v = static_cast<const float*>(in);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i)
    storeWord(o + 4 * i,
              depthToFixed(v[2 * i], 16777215.0) | stencilToBits(v[2 * i + 1], 0xFF) << 24);
}

void __glSpanPackDepthStencil_32F_24_8(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  const float* v = static_cast<const float*>(in);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    // The float depth is stored as it is, without clamping. The stencil word behind it has zeros
    // in bits 8-31.
    memcpy(o + 8 * i, &v[2 * i], 4);
    storeWord(o + 8 * i + 4, stencilToBits(v[2 * i + 1], 0xFF));
  }
}

void __glSpanPackDepth_32F_24_8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const float* v = static_cast<const float*>(in);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    memcpy(o + 8 * i, &v[i], 4);
    // The input has one float per pixel and no stencil; the second word is still written so that
    // no stale bytes stay in the output.
    storeWord(o + 8 * i + 4, 0);
  }
}

// ---- unpack stages ----

void __glSpanUnpackNorm_24_8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    // Depth is in the upper 24 bits and stencil in the low byte, the reverse of
    // __glSpanUnpackNorm_S8D24.
    const uint32_t w = load<uint32_t>(p, i);
    o[2 * i] = depth24ToFloat(w >> 8);
    o[2 * i + 1] = float(w & 0xFF);
  }
}

void __glSpanUnpack_32F_24_8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    // in and out both use 8 bytes per pixel, but the second word changes from an integer to a
    // float, so the span cannot simply be copied whole.
    memcpy(&o[2 * i], p + 8 * i, 4);
    o[2 * i + 1] = float(load<uint32_t>(p, 2 * i + 1) & 0xFF);
  }
}

void __glSpanUnpackNorm_X8D24(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i)
    o[i] = depth24ToFloat(load<uint32_t>(p, i) & 0xFFFFFF);
}

void __glSpanUnpackNorm_S8D24(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) {
    // The inverse of __glSpanPackDepthStencil_S8D24: 0x05FFFFFF gives depth 1.0 and stencil 5.
    const uint32_t w = load<uint32_t>(p, i);
    o[2 * i] = depth24ToFloat(w & 0xFFFFFF);
    o[2 * i + 1] = float(w >> 24);
  }
}

void __glSpanUnpackNorm_D24X8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  float* o = static_cast<float*>(out);
  for (int32_t i = 0, n = pixelstage::spanCount(pipe); i < n; ++i) o[i] = depth24ToFloat(load<uint32_t>(p, i) >> 8);
}

// ---- capability tests ----

bool __glPixelDepthIsUnorm(const GLContext* gc) {
  // This test has to come before drawDepth, which follows the pointer.
  if (!gc->drawDrawable) return false;
  const GLSwDepthBuffer* d = drawDepth(gc);
  const uint32_t m = d->storedShift < 32 ? d->fragmentScale >> d->storedShift : 0;
  // The zero test is needed because allOnes accepts 0. A fragment scale of 0xFFFFFF00 with a shift
  // of 8 gives 0xFFFFFF and passes; with a shift of 4 it gives 0xFFFFFF0 and fails.
  return m != 0 && allOnes(m);
}

bool __glPixelDepthIsUnorm32(const GLContext* gc) {
  // The first test also guards the second: with no draw drawable it is false, and drawDepth is not
  // reached. The mask has to run from bit 0, so 0xFFFFFF00 fails.
  return __glPixelDepthIsUnorm(gc) && allOnes(drawDepth(gc)->mask);
}
