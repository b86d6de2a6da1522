// Unpack stages by source type, the colour readers of a read-back surface and
// the destination clamps. Elements are loaded byte-wise (client rows need not
// be aligned to their element size) and results stored contiguously.
#include "pixel/stages_unpack.h"

#include <cstring>

#include "gl/conversion_tables.h"
#include "pixel/pixel_pipeline.h"
#include "span_util.h"

namespace {

// Turns client rows and read-back surface rows into tightly packed floats or 32-bit integers. An
// entry point picks the element type or bit fields, rowsOf decides how many rows and pixels the
// call covers, and scalarRows or packedRows walks them. The surface readers take no input pointer:
// they get their start from __glPixelReadBackStart and produce one row of width pixels, or zeros
// when there is no surface. The destination clamps reuse the scalar walker on spans that are
// already float.
template <typename T>
T load(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Callers name T themselves, so the value is converted to the output type before its bytes are
// copied and the bytes written always match the step of dst.
template <typename T>
void store(uint8_t* p, T v) {
  memcpy(p, &v, sizeof v);
}

// Turns a negative count into an empty loop. In the zero fills it also keeps a negative number
// from becoming a huge size_t.
int64_t atLeastZero(int64_t v) { return v > 0 ? v : 0; }

// One call's rows: in one-row mode the span's pixels as one row; in four-row
// mode min(source rows per pass, height) rows of the width, each starting one
// source row stride after the last. Rows an earlier stage gathered into a
// span lie one after another there: the span's pixels are one row again.
struct Rows {
  int64_t count;
  int64_t pixels;  // per row
  int64_t stride;  // input bytes from one row to the next
};

// fourRowMode only asks for several rows. It is granted when a pass covers at least two source
// rows and the input is still client memory; otherwise the call handles spanPixels pixels as one
// row.
Rows rowsOf(const GLPixelPipeline* pipe, bool fourRowMode, const void* in) {
  if (fourRowMode && pipe->sourceRowsPerPass >= 2 && !pixelstage::inSpans(pipe, in)) {
    // With four rows per pass and a height of 3 the count is 3, so no row beyond the height is
    // read.
    const int64_t rows =
        pipe->sourceRowsPerPass < pipe->height ? pipe->sourceRowsPerPass : pipe->height;
    return {atLeastZero(rows), atLeastZero(pipe->width), pipe->source.rowStride};
  }
  // A stride of 0 will do here because the step to a next row has no effect on a single row.
  return {1, atLeastZero(pipe->spanPixels), 0};
}

// Scalar elements: components values per pixel, each converted on its own.
template <typename T, typename Out, typename Conv>
void scalarRows(const Rows& rows, int64_t components, const void* in, void* out, Conv conv) {
  // src moves by whole strides while dst moves by one element, so row padding never reaches the
  // output. Two pixels of three bytes each give six floats, 24 bytes, per row. When elements grow
  // like this the buffers must not overlap, as the first float would cover input bytes not yet
  // read.
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  const int64_t n = rows.pixels * atLeastZero(components);
  for (int64_t r = 0; r < rows.count; ++r, src += rows.stride)
    for (int64_t i = 0; i < n; ++i, dst += sizeof(Out))
      store<Out>(dst, conv(load<T>(src + i * int64_t(sizeof(T)))));
}

// A field of a packed word, from its low bit.
struct Field {
  // Public plain members let a Field be a template argument, so shifts and masks are fixed at
  // compile time. bits must stay below 32, since shifting 1u by 32 is undefined.
  uint8_t shift, bits;
};

// For the word 0xF81F, Field{11, 5} gives 31, Field{5, 6} gives 0 and Field{0, 5} gives 31.
template <Field F>
constexpr uint32_t fieldOf(uint32_t word) {
  return (word >> F.shift) & ((1u << F.bits) - 1u);
}

// A normalised field: a single-precision division by the field maximum.
template <Field F>
float normOf(uint32_t word) {
  // The largest field value gives exactly 1: 31 / 31 for five bits, 63 / 63 for six. A five-bit 16
  // gives about 0.516.
  return float(fieldOf<F>(word)) / float((1u << F.bits) - 1u);
}

// Packed words: one word per pixel, its fields written in order.
template <typename W, bool Normalise, Field... Fs>
void packedRows(const Rows& rows, const void* in, void* out) {
  // Each field takes four output bytes, float or integer, so a pixel grows to four times its field
  // count. The order of Fs is the output order, not the order of the bits.
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  for (int64_t r = 0; r < rows.count; ++r, src += rows.stride) {
    for (int64_t i = 0; i < rows.pixels; ++i) {
      // The word is read in the machine's own byte order, so data in the other order must have
      // been swapped by an earlier stage. A byte or 16-bit word is widened with zeros above it.
      const uint32_t w = load<W>(src + i * int64_t(sizeof(W)));
      // Either branch is a comma fold, which runs from left to right, so each store uses the dst
      // left by the field before it.
      if constexpr (Normalise) {
        ((store<float>(dst, normOf<Fs>(w)), dst += 4), ...);
      } else {
        ((store<int32_t>(dst, int32_t(fieldOf<Fs>(w))), dst += 4), ...);
      }
    }
  }
}

// Asks for four-row mode on behalf of its callers; rowsOf still falls back to one row when the
// input lies in a span.
template <typename W, Field... Fs>
void packedNorm(const GLPixelPipeline* pipe, const void* in, void* out) {
  packedRows<W, true, Fs...>(rowsOf(pipe, true, in), in, out);
}

// Integer and index sources read four rows at the row stride too when the
// destination is block-compressed: the client rows are not contiguous.
template <typename W, Field... Fs>
void packedInt(const GLPixelPipeline* pipe, const void* in, void* out) {
  packedRows<W, false, Fs...>(rowsOf(pipe, true, in), in, out);
}

// conv carries the scaling for the type T, so the walk is the same for all scalar types. The
// number of values per pixel comes from the source side of the pipeline.
template <typename T, typename Conv>
void scalarNorm(const GLPixelPipeline* pipe, const void* in, void* out, Conv conv) {
  scalarRows<T, float>(rowsOf(pipe, true, in), pipe->source.components, in, out, conv);
}

// Values are widened, not scaled: a signed byte of -1 stays -1 and an unsigned byte of 255 stays
// 255.
template <typename T>
void scalarInt(const GLPixelPipeline* pipe, const void* in, void* out) {
  scalarRows<T, int32_t>(rowsOf(pipe, true, in), pipe->source.components, in, out,
                         [](T v) { return int32_t(v); });
}

float ubyteNorm(uint8_t b) { return __glUByteToFloat[b]; }
// The factor is about 1 / 127, so 127 gives 1 and -128 gives about -1.008. No clamp is applied in
// this step.
float byteNorm(int8_t b) { return float(b) * 0.007874016f; }
float ushortNorm(uint16_t v) { return float(v) * (1.0f / 65535.0f); }
float shortNorm(int16_t v) { return float(v) * (1.0f / 32767.0f); }
// Double holds any 32-bit integer exactly, whereas float has 24 significant bits. Scaling in
// double leaves the loss of precision to the final conversion.
float uintNorm(uint32_t v) { return float(double(v) * (1.0 / 4294967295.0)); }
float intNorm(int32_t v) { return float(double(v) * (1.0 / 2147483647.0)); }
// Lets float data use the same walkers as the converted types; values outside 0 to 1 pass through
// unchanged.
float copyFloat(float v) { return v; }

// ---- read-back surfaces ----

// The integer part of a position, NaN as 0 and clamped to the 32-bit range.
int64_t integerPart(float v) {
  // NaN is the one value not equal to itself. It has to be caught here because both range tests
  // below are false for it and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  // The literal rounds to 2147483648 as a float, so any float that passes this test fits in 32
  // bits.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  // The conversion drops the fraction towards zero: 2.9 gives 2 and -0.5 gives 0.
  return int64_t(v);
}

// One row of width pixels of the surface, as a single row of a pass.
Rows surfaceRow(const GLPixelPipeline* pipe) { return {1, atLeastZero(pipe->width), 0}; }

// Without a surface (none mapped, or the read-back failed) the row reads as
// zeros, so a stray call writes its count and dereferences nothing.
template <typename T, typename Out, typename Conv>
void readScalar(const GLPixelPipeline* pipe, void* out, Conv conv) {
  const int32_t components = pipe->source.components;
  const Rows row = surfaceRow(pipe);
  // The pixel size passed on is the stored one, not the output size: three 16-bit components make
  // 6 bytes per pixel.
  const uint8_t* start = __glPixelReadBackStart(pipe, components * int32_t(sizeof(T)));
  // The zero fill covers exactly the bytes scalarRows would write, so later stages find a full row
  // either way.
  if (!start)
    memset(out, 0, size_t(row.pixels * atLeastZero(components)) * sizeof(Out));
  else
    scalarRows<T, Out>(row, components, start, out, conv);
}

template <typename W, bool Normalise, Field... Fs>
void readPacked(const GLPixelPipeline* pipe, void* out) {
  const Rows row = surfaceRow(pipe);
  const uint8_t* start = __glPixelReadBackStart(pipe, int32_t(sizeof(W)));
  // Each field becomes four bytes, so a 10-pixel row of three-field words is filled with 120 zero
  // bytes.
  if (!start)
    memset(out, 0, size_t(row.pixels) * sizeof...(Fs) * 4);
  else
    packedRows<W, Normalise, Fs...>(row, start, out);
}

template <typename T>
void readInt(const GLPixelPipeline* pipe, void* out) {
  readScalar<T, int32_t>(pipe, out, [](T v) { return int32_t(v); });
}

// ---- clamps ----

template <typename Clamp>
void clampDest(const GLPixelPipeline* pipe, const void* in, void* out, Clamp clamp) {
  // The span is already contiguous, so it is one row whatever the source layout. Input and output
  // elements have the same size and each is loaded before it is stored, so this can work in place.
  const Rows rows{1, atLeastZero(pipe->spanPixels), 0};
  scalarRows<float, float>(rows, pipe->dest.components, in, out, clamp);
}

}  // namespace

// Finds the first pixel of the current row. The first read-back entry is preferred when it is
// valid and has memory, then the mapped source surface; null means neither exists, and callers
// must test for it.
const uint8_t* __glPixelReadBackStart(const GLPixelPipeline* pipe, int32_t pixelBytes) {
  const GLPixelReadBackSource& rb = pipe->readBack[0];
  const bool readBack = rb.valid && rb.memory;
  const auto* base = static_cast<const uint8_t*>(readBack ? rb.memory : pipe->sourceSurface);
  if (!base) return nullptr;
  // The stride has to come from the same place as the base, as read-back memory has its own row
  // size.
  const int64_t stride = readBack ? int64_t(rb.rowBytes) : pipe->source.rowStride;
  // Row 2 at a stride of 1024 and column 3.5 with 4-byte pixels give 2048 + 12 = 2060 bytes past
  // the base. The position must lie inside the surface, since it is not compared with any size
  // here.
  return base + integerPart(pipe->sourceY) * stride + integerPart(pipe->sourceX) * pixelBytes;
}

// ---- normalised unpack ----

void __glSpanUnpackNorm_UByte(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarNorm<uint8_t>(pipe, in, out, ubyteNorm);
}
void __glSpanUnpackNorm_Byte(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarNorm<int8_t>(pipe, in, out, byteNorm);
}
void __glSpanUnpackNorm_UShort(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarNorm<uint16_t>(pipe, in, out, ushortNorm);
}
void __glSpanUnpackNorm_Short(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarNorm<int16_t>(pipe, in, out, shortNorm);
}
void __glSpanUnpackNorm_UInt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarNorm<uint32_t>(pipe, in, out, uintNorm);
}
void __glSpanUnpackNorm_Int(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarNorm<int32_t>(pipe, in, out, intNorm);
}
// The byte 0xE3 splits into 7, 0 and 3, giving 1, 0 and 1; the two-bit field is divided by 3, not
// 7.
void __glSpanUnpackNorm_332(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint8_t, Field{5, 3}, Field{2, 3}, Field{0, 2}>(pipe, in, out);
}
// The first output comes from the low bits here, so the same byte 0xE3 splits into 3, 4 and 3,
// giving 3/7, 4/7 and 1.
void __glSpanUnpackNorm_233Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint8_t, Field{0, 3}, Field{3, 3}, Field{6, 2}>(pipe, in, out);
}
void __glSpanUnpackNorm_565(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint16_t, Field{11, 5}, Field{5, 6}, Field{0, 5}>(pipe, in, out);
}
void __glSpanUnpackNorm_565Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint16_t, Field{0, 5}, Field{5, 6}, Field{11, 5}>(pipe, in, out);
}
void __glSpanUnpackNorm_4444(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint16_t, Field{12, 4}, Field{8, 4}, Field{4, 4}, Field{0, 4}>(pipe, in, out);
}
void __glSpanUnpackNorm_4444Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint16_t, Field{0, 4}, Field{4, 4}, Field{8, 4}, Field{12, 4}>(pipe, in, out);
}
// The last field is a single bit with a maximum of 1, so it gives exactly 0 or 1: the word 0x0001
// becomes 0, 0, 0, 1.
void __glSpanUnpackNorm_5551(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint16_t, Field{11, 5}, Field{6, 5}, Field{1, 5}, Field{0, 1}>(pipe, in, out);
}
void __glSpanUnpackNorm_1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint16_t, Field{0, 5}, Field{5, 5}, Field{10, 5}, Field{15, 1}>(pipe, in, out);
}
void __glSpanUnpackNorm_8888(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint32_t, Field{24, 8}, Field{16, 8}, Field{8, 8}, Field{0, 8}>(pipe, in, out);
}
void __glSpanUnpackNorm_8888Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint32_t, Field{0, 8}, Field{8, 8}, Field{16, 8}, Field{24, 8}>(pipe, in, out);
}
// The ten-bit fields are divided by 1023 and the two-bit one by 3, so the last output can only be
// 0, 1/3, 2/3 or 1.
void __glSpanUnpackNorm_1010102(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint32_t, Field{22, 10}, Field{12, 10}, Field{2, 10}, Field{0, 2}>(pipe, in, out);
}
void __glSpanUnpackNorm_2101010Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedNorm<uint32_t, Field{0, 10}, Field{10, 10}, Field{20, 10}, Field{30, 2}>(pipe, in, out);
}
// Two floats per pixel, low four bits first: 0x4F gives 1 and about 0.267. It passes false to
// rowsOf, so it handles one row of spanPixels even when a pass covers several source rows.
void __glSpanUnpackNorm_L4A4(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedRows<uint8_t, true, Field{0, 4}, Field{4, 4}>(rowsOf(pipe, false, in), in, out);
}

// Below two rows per pass it returns without touching out, so out then holds whatever it held
// before.
void __glSpanCopyRowsFloat(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  if (pipe->sourceRowsPerPass < 2) return;
  scalarNorm<float>(pipe, in, out, copyFloat);
}

// ---- integer unpack ----

void __glSpanUnpackInt_UByte(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarInt<uint8_t>(pipe, in, out);
}
void __glSpanUnpackInt_Byte(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarInt<int8_t>(pipe, in, out);
}
void __glSpanUnpackInt_UShort(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarInt<uint16_t>(pipe, in, out);
}
void __glSpanUnpackInt_Short(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarInt<int16_t>(pipe, in, out);
}
// Values above 2147483647 keep their bits but read as negative in the int32_t output: 4294967295
// is stored as -1.
void __glSpanUnpackInt_UInt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarInt<uint32_t>(pipe, in, out);
}
void __glSpanUnpackInt_Int(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarInt<int32_t>(pipe, in, out);
}
// Fields come out as raw integers: 0xE3 gives 7, 0 and 3, with no division by the field maximum.
void __glSpanUnpackInt_332(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint8_t, Field{5, 3}, Field{2, 3}, Field{0, 2}>(pipe, in, out);
}
void __glSpanUnpackInt_233Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint8_t, Field{0, 3}, Field{3, 3}, Field{6, 2}>(pipe, in, out);
}
void __glSpanUnpackInt_565(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint16_t, Field{11, 5}, Field{5, 6}, Field{0, 5}>(pipe, in, out);
}
void __glSpanUnpackInt_565Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint16_t, Field{0, 5}, Field{5, 6}, Field{11, 5}>(pipe, in, out);
}
void __glSpanUnpackInt_4444(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint16_t, Field{12, 4}, Field{8, 4}, Field{4, 4}, Field{0, 4}>(pipe, in, out);
}
void __glSpanUnpackInt_4444Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint16_t, Field{0, 4}, Field{4, 4}, Field{8, 4}, Field{12, 4}>(pipe, in, out);
}
void __glSpanUnpackInt_5551(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint16_t, Field{11, 5}, Field{6, 5}, Field{1, 5}, Field{0, 1}>(pipe, in, out);
}
void __glSpanUnpackInt_1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint16_t, Field{0, 5}, Field{5, 5}, Field{10, 5}, Field{15, 1}>(pipe, in, out);
}
// The top byte comes first: 0x11223344 gives 0x11, 0x22, 0x33, 0x44, and the Rev variant gives
// them in the opposite order.
void __glSpanUnpackInt_8888(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint32_t, Field{24, 8}, Field{16, 8}, Field{8, 8}, Field{0, 8}>(pipe, in, out);
}
void __glSpanUnpackInt_8888Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint32_t, Field{0, 8}, Field{8, 8}, Field{16, 8}, Field{24, 8}>(pipe, in, out);
}
void __glSpanUnpackInt_1010102(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint32_t, Field{22, 10}, Field{12, 10}, Field{2, 10}, Field{0, 2}>(pipe, in, out);
}
void __glSpanUnpackInt_2101010Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  packedInt<uint32_t, Field{0, 10}, Field{10, 10}, Field{20, 10}, Field{30, 2}>(pipe, in, out);
}

// Converts the value itself with no scaling to 0 to 1, so 200 becomes 200.0. Above 16777216 a
// float cannot hold every integer, so 16777217 becomes 16777216. One-row mode only.
void __glSpanUnpackUIntToFloat(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  scalarRows<uint32_t, float>(rowsOf(pipe, false, in), pipe->source.components, in, out,
                              [](uint32_t v) { return float(v); });
}

// ---- clamps ----

void __glSpanClampDest01(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // Both comparisons are false for NaN, so NaN passes through unchanged, unlike in the depth
  // transfer, where it becomes 0.
  clampDest(pipe, in, out, [](float c) { return c > 1.0f ? 1.0f : c < 0.0f ? 0.0f : c; });
}
void __glSpanClampDestSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // Brings the -1.008 that a signed byte of -128 unpacks to back to -1.
  clampDest(pipe, in, out, [](float c) { return c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c; });
}

// ---- read-back surface readers ----

void __glSpanReadMemColor_UByte(GLContext*, GLPixelPipeline* pipe, void* out) {
  readScalar<uint8_t, float>(pipe, out, ubyteNorm);
}
void __glSpanReadMemColor_UShort(GLContext*, GLPixelPipeline* pipe, void* out) {
  readScalar<uint16_t, float>(pipe, out, ushortNorm);
}
void __glSpanReadMemColor_Float(GLContext*, GLPixelPipeline* pipe, void* out) {
  readScalar<float, float>(pipe, out, copyFloat);
}
// The first three outputs come from bits 8, 4 and 0 and the last from the top four bits: 0xA123
// gives 1/15, 2/15, 3/15 and 10/15. The client format 4444 above starts from the top bits instead.
void __glSpanReadMemColor_4444(GLContext*, GLPixelPipeline* pipe, void* out) {
  readPacked<uint16_t, true, Field{8, 4}, Field{4, 4}, Field{0, 4}, Field{12, 4}>(pipe, out);
}
void __glSpanReadMemColor_565(GLContext*, GLPixelPipeline* pipe, void* out) {
  readPacked<uint16_t, true, Field{11, 5}, Field{5, 6}, Field{0, 5}>(pipe, out);
}
// The first output is the highest five-bit field, so 0x7C00 gives 1, 0, 0, 0; the client 1555Rev
// unpack starts from the low bits.
void __glSpanReadMemColor_1555(GLContext*, GLPixelPipeline* pipe, void* out) {
  readPacked<uint16_t, true, Field{10, 5}, Field{5, 5}, Field{0, 5}, Field{15, 1}>(pipe, out);
}
void __glSpanReadMemColor_2101010(GLContext*, GLPixelPipeline* pipe, void* out) {
  readPacked<uint32_t, true, Field{0, 10}, Field{10, 10}, Field{20, 10}, Field{30, 2}>(pipe, out);
}
void __glSpanReadMemInt_Byte(GLContext*, GLPixelPipeline* pipe, void* out) {
  readInt<int8_t>(pipe, out);
}
void __glSpanReadMemInt_UByte(GLContext*, GLPixelPipeline* pipe, void* out) {
  readInt<uint8_t>(pipe, out);
}
void __glSpanReadMemInt_Short(GLContext*, GLPixelPipeline* pipe, void* out) {
  readInt<int16_t>(pipe, out);
}
void __glSpanReadMemInt_UShort(GLContext*, GLPixelPipeline* pipe, void* out) {
  readInt<uint16_t>(pipe, out);
}
void __glSpanReadMemInt_Int(GLContext*, GLPixelPipeline* pipe, void* out) {
  readInt<int32_t>(pipe, out);
}
void __glSpanReadMemInt_UInt(GLContext*, GLPixelPipeline* pipe, void* out) {
  readInt<uint32_t>(pipe, out);
}
// Same bit positions as the float reader of this layout, but left as integers: 0 to 1023 for three
// fields and 0 to 3 for the last.
void __glSpanReadMemInt_2101010Rev(GLContext*, GLPixelPipeline* pipe, void* out) {
  readPacked<uint32_t, false, Field{0, 10}, Field{10, 10}, Field{20, 10}, Field{30, 2}>(pipe, out);
}
