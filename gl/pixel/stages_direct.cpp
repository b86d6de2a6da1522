// Direct conversion stages and the fast read-back surface readers.
#include "pixel/stages_direct.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pixel/stages_unpack.h"
#include "span_util.h"

namespace {

// One pass over the span: every pixel of kIn bytes becomes one of kOut bytes.
// Pixels go in chunks through local buffers, so that the per-pixel work runs
// on memory that cannot alias and the compiler can vectorise it; a chunk is
// read whole before it is written, which keeps a conversion in place sound.
template <int kIn, int kOut, typename Pixel>
void convertSpan(const GLPixelPipeline* pipe, const void* in, void* out, Pixel pixel) {
  // Pixels handled per pass of the first loop; the stack buffers hold 32 * kIn and 32 * kOut
  // bytes. With n = 70, two chunks cover 64 pixels and the loop after them does the last 6.
  constexpr int32_t kChunk = 32;
  const uint8_t* s = static_cast<const uint8_t*>(in);
  uint8_t* d = static_cast<uint8_t*>(out);
  const int32_t n = pixelstage::spanCount(pipe);
  int32_t i = 0;
  // Input and output advance by different strides, so s and d have to move together with i; the
  // tail loop carries on from wherever all three stop.
  for (; i + kChunk <= n; i += kChunk, s += kChunk * kIn, d += kChunk * kOut) {
    uint8_t from[kChunk * kIn], to[kChunk * kOut];
    memcpy(from, s, sizeof from);
    for (int32_t j = 0; j < kChunk; ++j) pixel(from + j * kIn, to + j * kOut);
    memcpy(d, to, sizeof to);
  }
  // The tail calls pixel on the caller's memory directly, so here s and d can be the same address.
  // A zero or negative n falls through both loops and writes nothing.
  for (; i < n; ++i, s += kIn, d += kOut) pixel(s, d);
}

// Stores the low byte first whatever the host's byte order, and drops bits above 15. The address
// needs no alignment.
void put16(uint8_t* d, uint32_t v) {
  d[0] = uint8_t(v);
  d[1] = uint8_t(v >> 8);
}

// Goes through memcpy because a pixel may start at an unaligned address. The bytes are taken in
// host order, unlike put16.
uint32_t get32(const uint8_t* s) {
  uint32_t v;
  memcpy(&v, s, 4);
  return v;
}

void put32(uint8_t* d, uint32_t v) { memcpy(d, &v, 4); }

// A GL_BYTE component as the magnitude a packed field takes: negative values
// are 0, so the 5-bit field (>> 2) and the alpha bit (>> 6) keep their width.
uint32_t positive(uint8_t b) { return b & 0x80 ? 0 : b; }

// The high byte of the 16-bit component k of a pixel.
uint8_t high(const uint8_t* s, int k) { return s[2 * k + 1]; }

// Moves the fields from bits 0, 10, 20 and 30 to bits 22, 12, 2 and 0. They never overlap, so the
// sums act as ORs. For example 0xC00003FF, first field full and two-bit field 3, gives 0xFFC00003.
uint32_t rgba1010102From2101010Rev(uint32_t v) {
  return ((v & 0x3FF) << 22) + (((v >> 10) & 0x3FF) << 12) + (((v >> 20) & 0x3FF) << 2) +
         (v >> 30);
}

// Exact inverse of rgba1010102From2101010Rev: 0xFFC00003 goes back to 0xC00003FF. The top field
// needs no mask because the shift by 22 leaves just its ten bits.
uint32_t rgba2101010RevFrom1010102(uint32_t v) {
  return (v >> 22) + (((v >> 2) & 0x3FF) << 20) + (((v >> 12) & 0x3FF) << 10) + ((v & 3) << 30);
}

// Bytes a, b, c of each pixel, then 255.
template <int kA, int kB, int kC>
void bytesAndOpaque(const GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<3, 4>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[kA];
    d[1] = s[kB];
    d[2] = s[kC];
    d[3] = 255;
  });
}

// Byte k of a little-endian word, moved to byte position `to`.
template <int k, int to>
constexpr uint32_t byteTo(uint32_t v) {
  // The mask comes before the left shift, so neighbouring bytes cannot leak into the result and
  // shuffle4 can OR four of these together. With v = 0x44332211, k = 2 and to = 0 the result is
  // 0x33.
  return ((v >> (8 * k)) & 0xFFu) << (8 * to);
}

// Each pixel's bytes reordered as a word, which the compiler turns into a
// vector byte shuffle.
template <int kA, int kB, int kC, int kD>
void shuffle4(const GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<4, 4>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // The whole pixel is in v before anything is stored, so s and d may be the same pixel. The
    // template arguments are listed by output position: kA is the source byte that lands in output
    // byte 0.
    const uint32_t v = get32(s);
    put32(d, byteTo<kA, 0>(v) | byteTo<kB, 1>(v) | byteTo<kC, 2>(v) | byteTo<kD, 3>(v));
  });
}

// 4_4_4_4_REV with the first component's nibble at bit kFirst and the third's
// at bit kThird (0 and 8 for RGBA order, 8 and 0 for BGRA).
template <int kFirst, int kThird>
void to4444Rev(const GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<4, 2>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // Each byte keeps its top four bits, truncated and not rounded. The second byte's nibble
    // already sits at bits 4 to 7, so it is masked and not shifted. Bytes 0x12, 0x34, 0x56, 0x78
    // give 0x7531 with <0, 8> and 0x7135 with <8, 0>.
    put16(d, (uint32_t(s[0] >> 4) << kFirst) | (s[1] & 0xF0) | (uint32_t(s[2] >> 4) << kThird) |
                 (uint32_t(s[3] >> 4) << 12));
  });
}

// 1_5_5_5_REV from unsigned bytes: byte kRed goes to bit kRedAt, byte 1 to
// bit 5, byte kBlue to bit kBlueAt, the alpha byte's top bit to bit 15.
template <int kRed, int kRedAt, int kBlue, int kBlueAt>
void to1555Rev(const GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<4, 2>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // Colour bytes lose their low three bits, and alpha becomes a threshold: 127 gives 0, 128
    // gives 1. With <0, 10, 2, 0>, bytes 255, 128, 0, 127 give 0x7C00 | 0x0200 = 0x7E00.
    put16(d, (uint32_t(s[kRed] >> 3) << kRedAt) | (uint32_t(s[1] >> 3) << 5) |
                 (uint32_t(s[kBlue] >> 3) << kBlueAt) | (uint32_t(s[3] >> 7) << 15));
  });
}

// GL_BGRA 1_5_5_5_REV from signed bytes: red, green and blue are the bytes
// kR, kG, kB of the pixel, alpha byte kA.
template <int kR, int kG, int kB, int kA>
void signedTo1555Rev(const GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<4, 2>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // After positive() a byte is at most 127, so >> 2 yields at most 31 and alpha is set from 64
    // upwards. Without it, a byte of 0xFF would give 63 and spill into the next field. With <0, 1,
    // 2, 3>, bytes 127, 0xFF, 64, 64 give 0xFC10.
    put16(d, ((positive(s[kR]) >> 2) << 10) | ((positive(s[kG]) >> 2) << 5) |
                 (positive(s[kB]) >> 2) | ((positive(s[kA]) >> 6) << 15));
  });
}

// High bytes of the 16-bit components a, b, c, d (d < 0: 255).
template <int kIn, int kA, int kB, int kC, int kD>
void highBytes(const GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<kIn, 4>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // Only the byte at offset 2k + 1 is read, so a little-endian component is truncated: 0x80FF
    // becomes 0x80.
    d[0] = high(s, kA);
    d[1] = high(s, kB);
    d[2] = high(s, kC);
    // The inner choice keeps a negative kD from forming the index -1 in the call that is not
    // taken.
    d[3] = kD < 0 ? 255 : high(s, kD < 0 ? 0 : kD);
  });
}

template <int kOut, typename Pixel>
void readSurface(const GLPixelPipeline* pipe, void* out, Pixel pixel) {
  // Unlike the span converters, a reader has no input pointer: it gets its start from the pipe,
  // and a null start has to be handled before the loop.
  const uint8_t* s = __glPixelReadBackStart(pipe, 4);
  uint8_t* d = static_cast<uint8_t*>(out);
  if (!s) {
    // With no surface the output is still defined, as zeros for the whole width. The width test
    // matters because a negative value cast to size_t would become a huge length.
    if (pipe->width > 0) memset(out, 0, size_t(pipe->width) * kOut);
    return;
  }
  // The source step is fixed at 4 bytes and only the output step varies with kOut. The count is
  // the pipe's width itself, not spanCount.
  for (int32_t i = 0; i < pipe->width; ++i, s += 4, d += kOut) pixel(s, d);
}

}  // namespace

void __glSpanConvertRGBA8ToRGB8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<4, 3>(pipe, in, out, [](const uint8_t* s, uint8_t* d) { memcpy(d, s, 3); });
}

void __glSpanConvertRGB8ToBGR565Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  convertSpan<3, 2>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // Five, six and five bits are kept, with the first byte in the top field. Bytes 255, 128, 8
    // give 0xF800 | 0x0400 | 1 = 0xFC01, stored as 01 FC.
    put16(d, (uint32_t(s[0] >> 3) << 11) | (uint32_t(s[1] >> 2) << 5) | (s[2] >> 3));
  });
}

void __glSpanConvertBGR8ToBGR565Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  convertSpan<3, 2>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    put16(d, (uint32_t(s[2] >> 3) << 11) | (uint32_t(s[1] >> 2) << 5) | (s[0] >> 3));
  });
}

void __glSpanConvertBGR8ToRGB8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  convertSpan<3, 3>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // The copy in p is needed for a swap in place: writing d[0] first would destroy the s[0] that
    // d[2] still needs.
    const uint8_t p[3] = {s[2], s[1], s[0]};
    memcpy(d, p, 3);
  });
}

void __glSpanConvertRGB8ToRGBA8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  bytesAndOpaque<0, 1, 2>(pipe, in, out);
}
void __glSpanConvertRGB8ToBGRA8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  bytesAndOpaque<2, 1, 0>(pipe, in, out);
}
void __glSpanConvertRGB8ToBGRA8Alt(GLContext*, GLPixelPipeline* pipe, const void* in,
                                   void* out) {
  bytesAndOpaque<2, 1, 0>(pipe, in, out);
}
void __glSpanConvertBGR8ToBGRA8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The source already has the output's byte order, so the indices run straight and only the 255
  // is added.
  bytesAndOpaque<0, 1, 2>(pipe, in, out);
}

void __glSpanConvertRGBA8ToBGRA8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // Exchanging bytes 0 and 2 is its own inverse, so the same shuffle also serves the opposite
  // direction.
  shuffle4<2, 1, 0, 3>(pipe, in, out);
}
void __glSpanConvertRGBA8ToBGRA8Alt(GLContext*, GLPixelPipeline* pipe, const void* in,
                                    void* out) {
  shuffle4<2, 1, 0, 3>(pipe, in, out);
}
void __glSpanConvertReverse4(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  shuffle4<3, 2, 1, 0>(pipe, in, out);
}
void __glSpanConvertReverse4Alt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  shuffle4<3, 2, 1, 0>(pipe, in, out);
}
void __glSpanConvertRotate4(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The first byte moves to the end and the others move down one: 11 22 33 44 becomes 22 33 44 11.
  // Unlike the full reversal, applying it twice does not restore the pixel.
  shuffle4<1, 2, 3, 0>(pipe, in, out);
}
void __glSpanConvertRotate4Alt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  shuffle4<1, 2, 3, 0>(pipe, in, out);
}

void __glSpanConvertRGBA8ToRGBA4444Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  to4444Rev<0, 8>(pipe, in, out);
}
void __glSpanConvertRGBA8ToRGBA4444RevAlt(GLContext*, GLPixelPipeline* pipe, const void* in,
                                          void* out) {
  to4444Rev<0, 8>(pipe, in, out);
}
void __glSpanConvertRGBA8ToBGRA4444Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  to4444Rev<8, 0>(pipe, in, out);
}
void __glSpanConvertRGBA8ToBGRA4444RevAlt(GLContext*, GLPixelPipeline* pipe, const void* in,
                                          void* out) {
  to4444Rev<8, 0>(pipe, in, out);
}

void __glSpanConvertRGBA8ToBGRA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  to1555Rev<0, 10, 2, 0>(pipe, in, out);
}
void __glSpanConvertBGRA8ToBGRA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  // Source byte 2 goes to bit 10 and byte 0 to bit 0, so this yields the same word as the RGBA8
  // version does for the same colour.
  to1555Rev<2, 10, 0, 0>(pipe, in, out);
}
void __glSpanConvertRGBA8ToRGBA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  to1555Rev<0, 0, 2, 10>(pipe, in, out);
}
void __glSpanConvertBGRA8ToRGBA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  to1555Rev<2, 0, 0, 10>(pipe, in, out);
}

void __glSpanConvertRGBA8sToBGRA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  signedTo1555Rev<0, 1, 2, 3>(pipe, in, out);
}
void __glSpanConvertBGRA8sToBGRA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  signedTo1555Rev<2, 1, 0, 3>(pipe, in, out);
}
void __glSpanConvertABGR8sToBGRA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  // Here alpha is byte 0 and red is byte 3, so the indices run backwards.
  signedTo1555Rev<3, 2, 1, 0>(pipe, in, out);
}

void __glSpanConvertLA8sToBGRA1555Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                      void* out) {
  convertSpan<2, 2>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    // One five-bit value fills all three colour fields. For bytes 100 and 64, l is 25, the colour
    // bits are 0x6739 and the alpha bit makes it 0xE739.
    const uint32_t l = positive(s[0]) >> 2;
    put16(d, l | (l << 5) | (l << 10) | ((positive(s[1]) >> 6) << 15));
  });
}

void __glSpanConvertRGB16ToBGRA8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The -1 selects the constant 255 for the fourth byte, since a six-byte pixel has no fourth
  // component to read.
  highBytes<6, 2, 1, 0, -1>(pipe, in, out);
}
void __glSpanConvertRGB16ToRGBA8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  highBytes<6, 0, 1, 2, -1>(pipe, in, out);
}
void __glSpanConvertRGB16ToRRR8(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  highBytes<6, 0, 0, 0, -1>(pipe, in, out);
}
void __glSpanConvertRGBA16ToBGRA8(GLContext*, GLPixelPipeline* pipe, const void* in,
                                  void* out) {
  highBytes<8, 2, 1, 0, 3>(pipe, in, out);
}
void __glSpanConvertRGBA16ToRGBA8(GLContext*, GLPixelPipeline* pipe, const void* in,
                                  void* out) {
  highBytes<8, 0, 1, 2, 3>(pipe, in, out);
}
void __glSpanConvertRGBA16ToRRRA8(GLContext*, GLPixelPipeline* pipe, const void* in,
                                  void* out) {
  highBytes<8, 0, 0, 0, 3>(pipe, in, out);
}

void __glSpanConvert1010102To2101010Rev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  convertSpan<4, 4>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    put32(d, rgba2101010RevFrom1010102(get32(s)));
  });
}
void __glSpanConvert2101010RevTo1010102(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  convertSpan<4, 4>(pipe, in, out, [](const uint8_t* s, uint8_t* d) {
    put32(d, rgba1010102From2101010Rev(get32(s)));
  });
}

// ---- fast readers of the read-back surface ----

void __glSpanReadMemBGRA8ToRGB8(GLContext*, GLPixelPipeline* pipe, void* out) {
  readSurface<3>(pipe, out, [](const uint8_t* s, uint8_t* d) {
    const uint8_t p[3] = {s[2], s[1], s[0]};
    memcpy(d, p, 3);
  });
}
void __glSpanReadMemBGRA8ToRGBA8(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* s = __glPixelReadBackStart(pipe, 4);
  uint8_t* d = static_cast<uint8_t*>(out);
  const int32_t n = pipe->width;
  // The null case is handled here as in readSurface, because this reader runs its own loops.
  if (!s) {
    if (n > 0) memset(out, 0, size_t(n) * 4);
    return;
  }
  // i, s and d are shared by the loops below, each continuing where the last stopped. With SSE2 on
  // a little-endian host, n = 7 is split into 4, 2 and 1 pixels.
  int32_t i = 0;
  // The masks assume that a pixel's first byte is the low byte of its word. On other hosts the
  // byte loop at the end converts the whole row.
  if constexpr (std::endian::native == std::endian::little) {
#ifdef __SSE2__
    // Four pixels a vector, as below.
    const __m128i ga = _mm_set1_epi32(int32_t(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 4 <= n; i += 4, s += 16, d += 16) {
      // The unaligned load and store put no alignment demand on either pointer. In each lane
      // 0x44332211 splits into 0x44002200, 0x33 and 0x00110000, which combine to 0x44112233.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i swapped =
          _mm_or_si128(_mm_and_si128(v, ga),
                       _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                    _mm_slli_epi32(_mm_and_si128(v, low), 16)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), swapped);
    }
#endif
    // Two pixels a word: blue and red change places, green and alpha stay.
    for (; i + 2 <= n; i += 2, s += 8, d += 8) {
      uint64_t v;
      memcpy(&v, s, 8);
      // The right shift is masked afterwards to discard bits that crossed over from the second
      // pixel; the left shift is masked beforehand, so nothing can cross.
      v = (v & 0xFF00FF00FF00FF00ull) | (v >> 16 & 0x000000FF000000FFull) |
          (v & 0x000000FF000000FFull) << 16;
      memcpy(d, &v, 8);
    }
  }
  // Takes the remainder, at most one pixel after the word loop, and does nothing for a zero or
  // negative width.
  for (; i < n; ++i, s += 4, d += 4) {
    const uint8_t p[4] = {s[2], s[1], s[0], s[3]};
    memcpy(d, p, 4);
  }
}
void __glSpanReadMemCopy4(GLContext*, GLPixelPipeline* pipe, void* out) {
  readSurface<4>(pipe, out, [](const uint8_t* s, uint8_t* d) { memcpy(d, s, 4); });
}
void __glSpanReadMemReverse4(GLContext*, GLPixelPipeline* pipe, void* out) {
  readSurface<4>(pipe, out, [](const uint8_t* s, uint8_t* d) {
    const uint8_t p[4] = {s[3], s[2], s[1], s[0]};
    memcpy(d, p, 4);
  });
}
void __glSpanReadMem2101010RevTo1010102(GLContext*, GLPixelPipeline* pipe, void* out) {
  readSurface<4>(pipe, out, [](const uint8_t* s, uint8_t* d) {
    // get32 and put32 both use host order, so the fields move by their position in the word's
    // value, not by memory byte.
    put32(d, rgba1010102From2101010Rev(get32(s)));
  });
}
