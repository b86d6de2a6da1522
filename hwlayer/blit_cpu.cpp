// The CPU copies: both sub-resources locked raw and the texels moved by the
// CPU at their linear or tiled addresses. The blit copies every slice of its
// box, with vertical flips, 16/32-bit depth conversion, the stencil and depth
// bytes of combined depth-stencil elements, and the packed and two-plane
// formats; the surface and sub-resource copies move boxes unchanged; the
// buffer copy moves bit ranges, in four-bit units where bytes do not fit.
#include <algorithm>
#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "blit_side.h"
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

#ifdef __x86_64__
bool gCilCpuBlitWideMoves = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool gCilCpuBlitWideMoves = false;
#endif

namespace cilblit {

#ifdef __x86_64__
namespace {

// The swizzle of eight 32-bit elements: bytes 0 and 2 of each trade places,
// and byte 3 becomes 0xFF.
template <bool kSwap, bool kOpaque>
__attribute__((target("avx2"))) inline __m256i swizzledWide(__m256i v) {
  if (kSwap)
    v = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                            4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
  if (kOpaque) v = _mm256_or_si256(v, _mm256_set1_epi32(int32_t(0xFF000000u)));
  return v;
}

// Eight units of a pair of rows: the source row pair at f with the runs of
// units u, u + 2, u + 4 and u + 6 at a, b, c and d; 64 bytes into the even
// row at ev and the odd row at od.
template <bool kSwap, bool kOpaque>
__attribute__((target("avx2"), always_inline)) inline void copyEightUnits(
    const uint8_t* f, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint8_t* ev, uint8_t* od) {
  const __m256i x =
      swizzledWide<kSwap, kOpaque>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + a)));
  const __m256i y =
      swizzledWide<kSwap, kOpaque>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + b)));
  const __m256i z =
      swizzledWide<kSwap, kOpaque>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + c)));
  const __m256i w =
      swizzledWide<kSwap, kOpaque>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + d)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ev),
                      _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x, y), 0xD8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ev + 32),
                      _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(z, w), 0xD8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(od),
                      _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(x, y), 0xD8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(od + 32),
                      _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(z, w), 0xD8));
}

// Four units of a pair of rows: the runs of units u and u + 2 at a and b;
// 32 bytes into each row.
template <bool kSwap, bool kOpaque>
__attribute__((target("avx2"), always_inline)) inline void copyFourUnits(const uint8_t* f,
                                                                       uint64_t a, uint64_t b,
                                                                       uint8_t* ev, uint8_t* od) {
  const __m256i x =
      swizzledWide<kSwap, kOpaque>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + a)));
  const __m256i y =
      swizzledWide<kSwap, kOpaque>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + b)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ev),
                      _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x, y), 0xD8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(od),
                      _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(x, y), 0xD8));
}

// copyPairsWide for P pairs of rows with the swizzle's two parts fixed. A
// 32-byte source run holds units u and u + 1 as (even pair u, odd pair u,
// even pair u + 1, odd pair u + 1) in 8-byte parts; the runs of units u and
// u + 2 give both rows' four pairs once their parts are interleaved and put
// in order. Eight units a step give each row 64 bytes in turn, a whole cache
// line where the rows are aligned.
template <uint32_t P, bool kSwap, bool kOpaque>
__attribute__((target("avx2"))) uint32_t copyPairsWideAs(const uint8_t* const* g, uint8_t* const* e,
                                                         uint8_t* const* o, const uint64_t* fo,
                                                         uint32_t u0, uint32_t u1) {
  const uint8_t* from[P];
  for (uint32_t j = 0; j < P; ++j) from[j] = g[j];
  uint32_t u = u0;
  // The rows must lie one pitch apart, as untiled destination rows do (the
  // caller copies any others 16 bytes at a time): every row is reached from
  // the first two, and the pointers stay in registers.
  const ptrdiff_t pitch = o[0] - e[0];
  for (uint32_t j = 0; j < P; ++j)
    if (e[j] != e[0] + ptrdiff_t(2 * j) * pitch || o[j] != e[j] + pitch) return u;
  uint8_t* rows = e[0] + size_t(u) * 8;
  const ptrdiff_t pitch3 = 3 * pitch;
  for (; u + 8 <= u1; u += 8, rows += 64) {
    const uint64_t a = fo[u], b = fo[u + 2], c = fo[u + 4], d = fo[u + 6];
    copyEightUnits<kSwap, kOpaque>(from[0], a, b, c, d, rows, rows + pitch);
    if constexpr (P == 4) {
      copyEightUnits<kSwap, kOpaque>(from[1], a, b, c, d, rows + 2 * pitch, rows + pitch3);
      uint8_t* const lower = rows + 4 * pitch;
      copyEightUnits<kSwap, kOpaque>(from[2], a, b, c, d, lower, lower + pitch);
      copyEightUnits<kSwap, kOpaque>(from[3], a, b, c, d, lower + 2 * pitch, lower + pitch3);
    }
  }
  for (; u + 4 <= u1; u += 4)
    for (uint32_t j = 0; j < P; ++j)
      copyFourUnits<kSwap, kOpaque>(from[j], fo[u], fo[u + 2], e[j] + size_t(u) * 8,
                                    o[j] + size_t(u) * 8);
  return u;
}

template <uint32_t P>
uint32_t copyPairsWideFor(const uint8_t* const* g, uint8_t* const* e, uint8_t* const* o,
                          const uint64_t* fo, uint32_t u0, uint32_t u1, Swizzle swizzle) {
  if (swizzle.swap)
    return swizzle.opaque ? copyPairsWideAs<P, true, true>(g, e, o, fo, u0, u1)
                          : copyPairsWideAs<P, true, false>(g, e, o, fo, u0, u1);
  return swizzle.opaque ? copyPairsWideAs<P, false, true>(g, e, o, fo, u0, u1)
                        : copyPairsWideAs<P, false, false>(g, e, o, fo, u0, u1);
}

}  // namespace
#endif

uint32_t copyPairsWide(const uint8_t* const* g, uint8_t* const* e, uint8_t* const* o,
                       uint32_t pairs, const uint64_t* fo, uint32_t u0, uint32_t u1,
                       Swizzle swizzle) {
#ifdef __x86_64__
  if (!gCilCpuBlitWideMoves) return u0;
  if (pairs == 4) return copyPairsWideFor<4>(g, e, o, fo, u0, u1, swizzle);
  if (pairs == 1) return copyPairsWideFor<1>(g, e, o, fo, u0, u1, swizzle);
#endif
  (void)g, (void)e, (void)o, (void)pairs, (void)fo, (void)u1, (void)swizzle;
  return u0;
}

}  // namespace cilblit

namespace {

using cilblit::copyBytes;
using cilblit::Side;

constexpr int32_t kFailed = int32_t(kStatusFailure);
constexpr uint8_t kAccessMultisampled = 1u << 0;  // accessFlags: useMultisampled
constexpr uint32_t kFormatDepth16To24 = 55;
constexpr uint32_t kFormatDepthStencilPacked = 135;

bool multisampled(const CilResource* r) {
  return r->sampleShift != 0 || (r->flags & kCilFlagMultisampled);
}
uint8_t packing(const CilSubresource* sub) {
  return sub->slices[0].stateBits & kCilSlicePackingMask;
}
bool supportedUnit(uint32_t bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64 || bits == 96 ||
         bits == 128 || bits == 256;
}

// The rows and slices of one side's box: a flipped box (bottom above top)
// runs from top - 1 upwards.
struct Span {
  int64_t left, first, step;  // first row and its direction
  int64_t rows;
  int64_t front;
};
Span spanOf(const CilBox& b) {
  const bool flipped = b.bottom < b.top;
  return {b.left, flipped ? int64_t(b.top) - 1 : b.top, flipped ? -1 : 1,
          flipped ? int64_t(b.top) - b.bottom : int64_t(b.bottom) - b.top, b.front};
}
// The slices of a box: at least one, from front.
int64_t sliceCountOf(const CilBox& b) { return b.back > b.front ? int64_t(b.back) - b.front : 1; }

// Whether the span's rows and slices start inside the sub-resource and its
// slices end inside it; every byte range copied is checked against the
// mapping besides.
bool spanInside(const Span& s, int64_t width, int64_t rows, int64_t slices,
                const CilSubresource* sub) {
  const int64_t lowest = s.step > 0 ? s.first : s.first - (rows - 1);
  return s.left >= 0 && width >= 0 && rows >= 0 && (rows == 0 || lowest >= 0) && s.front >= 0 &&
         s.front + slices <= sub->sliceCount;
}

// Both sides locked: the source for reading, the destination for writing.
struct Pair {
  HwDevice* device;
  Side from, to;

  int32_t lock(CilResource* s, uint32_t si, const CilBox* sb, CilResource* d, uint32_t di,
               const CilBox* db, bool useMultisampled, bool discard) {
    int32_t status = from.lock(device, s, si, kCilLockRead, useMultisampled, sb);
    if (status) return status;
    const uint8_t write = uint8_t(kCilLockWrite | (discard ? kCilLockDiscard : 0));
    status = to.lock(device, d, di, write, useMultisampled, db);
    if (status) from.unlock(device);
    return status;
  }
  int32_t unlock() {
    const int32_t a = from.unlock(device);
    const int32_t b = to.unlock(device);
    return a < 0 ? a : b < 0 ? b : 0;
  }
};

// ---- the blit -----------------------------------------------------------------------

// Which bytes of an element the blit moves between a combined depth-stencil
// element and one plane of it.
enum class Role { None, Depth, Stencil };

struct Roles {
  Role role = Role::None;
  bool planeIsSource = false;    // the tested side (a plane) is the source
  uint32_t stencilPosition = 0;  // byte of the stencil value in the combined element
  bool combinedBit11 = false;
};

uint32_t stencilPositionOf(const CilResource* r) {
  if (r->flags & cilBit(12)) return 2;
  if (r->flags & cilBit(13)) return 3;
  if (r->flags & cilBit(14)) return 4;
  return 0;
}

Roles rolesOf(const CilResource* S, const CilResource* D) {
  auto tiled = [](const CilResource* r) { return (r->flags & kCilFlagTiled) != 0; };
  const CilResource* plane = nullptr;
  const CilResource* combined = nullptr;
  if (tiled(S) && (!tiled(D) || !D->depthStencilBlock)) {
    plane = S;
    combined = D;
  } else if (tiled(D) && (!tiled(S) || !S->depthStencilBlock)) {
    plane = D;
    combined = S;
  } else {
    return {};
  }
  Roles r;
  const bool bit11 = plane->flags & cilBit(11);
  const bool stencilPlane = plane->depthStencilBlock && plane->depthStencilBlock->second;
  if ((plane->flags & kCilFlagBindDepth) && stencilPlane && bit11)
    r.role = Role::Depth;
  else if ((plane->flags & kCilFlagBindStencil) && bit11 && plane->parent)
    r.role = Role::Stencil;
  else
    return {};
  r.planeIsSource = plane == S;
  r.stencilPosition = stencilPositionOf(combined);
  r.combinedBit11 = combined->flags & cilBit(11);
  return r;
}

// One element (or unit) of the blit between two addresses.
struct ElementCopy {
  Roles roles;
  bool packedDepthStencil = false;  // format 135 on either side
  int widen = 0;                    // 1: 16-bit to 32-bit depth, -1: the reverse
  uint32_t unitBytes = 0;
  cilblit::Swizzle swizzle;  // 32-bit units between byte orders

  void operator()(Side& to, uint64_t t, const Side& from, uint64_t f) const {
    if (widen) {
      const uint32_t inBytes = widen > 0 ? 2 : 4, outBytes = widen > 0 ? 4 : 2;
      if (!from.holds(f, inBytes) || !to.holds(t, outBytes)) return;
      uint32_t v = 0;
      memcpy(&v, from.base + f, inBytes);
      v = widen > 0 ? v << 8 : v >> 8;
      memcpy(to.base + t, &v, outBytes);
      return;
    }
    switch (roles.role) {
      case Role::None:
        if (swizzle.any())
          cilblit::copySwizzled(to, t, from, f, unitBytes, swizzle);
        else
          copyBytes(to, t, from, f, unitBytes);
        return;
      case Role::Depth: {
        // Only the depth bytes; the combined element's start one byte in.
        const uint64_t in = packedDepthStencil && roles.combinedBit11 ? 1 : 0;
        const uint64_t n = roles.stencilPosition;
        if (roles.planeIsSource)
          copyBytes(to, t + in, from, f, n);
        else
          copyBytes(to, t, from, f + in, n);
        return;
      }
      case Role::Stencil: {
        const uint64_t at = packedDepthStencil ? 0 : roles.stencilPosition;
        if (roles.planeIsSource)
          copyBytes(to, t + at, from, f, unitBytes);
        else
          copyBytes(to, t, from, f + at, unitBytes);
        return;
      }
    }
  }
};

}  // namespace

int32_t cilBlitByCpu(HwDevice* device, const CilBlitRequest* q) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  if (!S->subresources || !D->subresources || q->sourceSubresource >= S->subresourceCount ||
      q->destSubresource >= D->subresourceCount)
    return kFailed;
  const Span ss = spanOf(q->sourceBox), ds = spanOf(q->destBox);
  const int64_t width = int64_t(q->destBox.right) - q->destBox.left;
  const int64_t rows = std::min(ss.rows, ds.rows);
  const int64_t slices = std::min(sliceCountOf(q->sourceBox), sliceCountOf(q->destBox));
  {
    const CilSubresource& s = S->subresources[q->sourceSubresource];
    const CilSubresource& d = D->subresources[q->destSubresource];
    if (!s.slices || !d.slices) return kFailed;
    if (!spanInside(ss, width, rows, slices, &s) || !spanInside(ds, width, rows, slices, &d))
      return kFailed;
  }
  const CilSubresource* s0 = &S->subresources[q->sourceSubresource];
  const CilSubresource* d0 = &D->subresources[q->destSubresource];
  const bool flipped = ss.step < 0 || ds.step < 0;
  // Whole: the boxes cover both sub-resources, every slice of them too.
  const bool whole = ss.left == 0 && ss.first == 0 && !flipped && ds.left == 0 && ds.first == 0 &&
                     int64_t(q->sourceBox.right) - q->sourceBox.left == s0->width &&
                     ss.rows == s0->height && width == d0->width && ds.rows == d0->height &&
                     ss.front == 0 && ds.front == 0 && slices == s0->sliceCount &&
                     slices == d0->sliceCount;
  const bool discard = whole && (D->subresourceCount == 1 || (D->flags & kCilFlagPerSubresourceA));

  Pair p{device, {}, {}};
  const bool useMultisampled = q->accessFlags & kAccessMultisampled;
  int32_t status = p.lock(S, q->sourceSubresource, &q->sourceBox, D, q->destSubresource,
                          &q->destBox, useMultisampled, discard);
  if (status) return status;
  Side& from = p.from;
  Side& to = p.to;
  const CilResource* Sr = from.r;
  const CilResource* Dr = to.r;
  const CilSubresource* s = from.sub;
  const CilSubresource* d = to.sub;

  ElementCopy copy;
  copy.roles = rolesOf(Sr, Dr);
  copy.packedDepthStencil =
      Sr->format == kFormatDepthStencilPacked || Dr->format == kFormatDepthStencilPacked;
  if (Dr->format == kFormatDepth16To24 && Dr->bitsPerElement == 32 && Sr->bitsPerElement == 16)
    copy.widen = 1;
  else if (Sr->format == kFormatDepth16To24 && Sr->bitsPerElement == 32 && Dr->bitsPerElement == 16)
    copy.widen = -1;
  const bool packedSlices = packing(s) || packing(d);
  uint32_t unit = std::min(Sr->bitsPerElement, Dr->bitsPerElement);
  if (packedSlices) unit = unit * 3 / 4;
  if ((Sr->flags & kCilFlagRgb96) || (Dr->flags & kCilFlagRgb96)) unit = 96;
  copy.unitBytes = unit / 8;
  // Elements of 32 bits between formats of other byte orders change on the
  // way, as a draw between them would change them.
  if (unit == 32 && Sr->bitsPerElement == 32 && Dr->bitsPerElement == 32)
    copy.swizzle = cilblit::swizzleOf(Sr->format, Dr->format, q->blitFlags & kCilBlitRawCopy);
  const cilblit::Swizzle swizzle = copy.swizzle;
  const bool knownUnit = supportedUnit(unit) && unit != 256;

  const bool nativeS120 = cilIsFormatNative(device, Sr);
  const bool planar =
      Sr->format == kCilFormatPlanarB && Dr->format == kCilFormatPlanarB && !nativeS120;
  const uint32_t w = uint32_t(width);
  auto srcRow = [&](int64_t i) { return uint32_t(ss.first + ss.step * i); };
  auto dstRow = [&](int64_t i) { return uint32_t(ds.first + ds.step * i); };

  const bool sameLayout = whole && !flipped && copy.roles.role == Role::None && !swizzle.any() &&
                          packing(s) == packing(d) && s->sliceSize == d->sliceSize &&
                          Sr->bitsPerElement == Dr->bitsPerElement && s->pitch == d->pitch &&
                          from.tiled == to.tiled && from.tiled3D == to.tiled3D &&
                          (!from.tiled || s->paddedHeight == d->paddedHeight);
  // The slices of a three-dimensionally tiled level share its tiles: a
  // whole copy moves the level's block at once.
  const bool wholeBlock =
      sameLayout && from.tiled3D && s->sliceStride && s->sliceStride == d->sliceStride;
  if (wholeBlock) copyBytes(to, 0, from, 0, s->sliceStride);
  for (int64_t k = 0; k < slices && !wholeBlock; ++k) {
    const uint32_t zs = uint32_t(ss.front + k), zd = uint32_t(ds.front + k);
    if (sameLayout && !from.tiled3D) {
      // (a) the slice as it lies.
      copyBytes(to, to.sliceBase(zd), from, from.sliceBase(zs), s->sliceSize);
      continue;
    }
    if (!from.tiled && !to.tiled && Sr->bitsPerElement == Dr->bitsPerElement &&
        Sr->sampleShift == Dr->sampleShift) {
      // (b) rows, with every sample of their elements.
      const uint32_t ssh = Sr->sampleShift;
      const uint64_t bytes = (uint64_t(Sr->bitsPerElement) * (uint64_t(w) << ssh) + 7) / 8;
      const uint64_t xs = (uint64_t(ss.left) << ssh) * Sr->bitsPerElement / 8;
      const uint64_t xd = (uint64_t(ds.left) << ssh) * Dr->bitsPerElement / 8;
      for (int64_t i = 0; i < rows; ++i) {
        if (swizzle.any())
          cilblit::copySwizzled(to, to.row(dstRow(i), zd) + xd, from,
                                from.row(srcRow(i), zs) + xs, bytes, swizzle);
        else
          copyBytes(to, to.row(dstRow(i), zd) + xd, from, from.row(srcRow(i), zs) + xs, bytes);
      }
      if (planar) {
        // The chroma rows follow the luma rows, one for every two (a
        // flipped box's from (top - 1) / 2 upwards).
        auto chromaRow = [](const Span& sp, uint32_t height, int64_t i) {
          return uint32_t(height + sp.first / 2 + sp.step * i);
        };
        for (int64_t i = 0; i < rows / 2; ++i)
          copyBytes(to, to.row(chromaRow(ds, d->height, i), zd) + xd, from,
                    from.row(chromaRow(ss, s->height, i), zs) + xs, bytes);
      }
      continue;
    }
    if (planar && Sr->bitsPerElement == Dr->bitsPerElement) {
      // (c) luma element by element, then the chroma plane's pairs.
      const uint64_t e = Sr->bitsPerElement / 8;
      auto luma = [&](Side& side, uint32_t x, uint32_t y, uint32_t z) {
        return side.tiled ? side.at(x, y, z, 0) : side.row(y, z) + x * e;
      };
      for (int64_t i = 0; i < rows; ++i)
        for (uint32_t x = 0; x < w; ++x)
          copyBytes(to, luma(to, uint32_t(ds.left) + x, dstRow(i), zd), from,
                    luma(from, uint32_t(ss.left) + x, srcRow(i), zs), e);
      // On a tiled side the chroma plane starts at the next 16-row boundary
      // and its pairs of units lie at the plane offsets of x 0 and x 8.
      auto chroma = [&](Side& side, const CilSubresource* sub, uint32_t c, uint32_t y, uint32_t z,
                        uint32_t half) -> uint64_t {
        if (!side.tiled) return side.row(sub->height + y, z) + (2 * c + half) * e;
        const uint32_t planeRow = (sub->height + 15) & ~15u;
        CilTiledLevel a = side.level;
        a.packing =
            uint8_t((sub->slices[z].stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift);
        const uint32_t planeOffset = cilTiledOffsetA(a, half ? 8 : 0, planeRow, 0);
        const uint32_t x = c % 8 + c / 8 * 16;
        return side.sliceBase(z) + cilTiledOffsetB(a, x, y, 0) + planeOffset;
      };
      // Chroma row i of a box: from its first row's half on (a flipped
      // box's upwards).
      auto chromaRow = [](const Span& sp, int64_t i) {
        return uint32_t(sp.first / 2 + sp.step * i);
      };
      for (int64_t i = 0; i < rows / 2; ++i)
        for (uint32_t c = 0; c < w / 2; ++c)
          for (uint32_t half = 0; half < 2; ++half)
            copyBytes(to, chroma(to, d, uint32_t(ds.left) / 2 + c, chromaRow(ds, i), zd, half),
                      from, chroma(from, s, uint32_t(ss.left) / 2 + c, chromaRow(ss, i), zs, half),
                      e);
      continue;
    }
    // Neighbouring elements of a three-dimensionally tiled level need not
    // lie side by side: such a side goes element by element too.
    const bool odd = (ss.left | ds.left | width) & 1;
    if (copy.roles.role != Role::None || copy.widen || unit == 96 || odd || multisampled(Sr) ||
        multisampled(Dr) || packedSlices || from.tiled3D || to.tiled3D) {
      // (d) element by element, every sample.
      if (!knownUnit && copy.roles.role == Role::None && !copy.widen) continue;
      const uint32_t samples = 1u << Sr->sampleShift;
      for (int64_t i = 0; i < rows; ++i)
        for (uint32_t x = 0; x < w; ++x)
          for (uint32_t smp = 0; smp < samples; ++smp)
            copy(to, to.at(uint32_t(ds.left) + x, dstRow(i), zd, smp), from,
                 from.at(uint32_t(ss.left) + x, srcRow(i), zs, smp));
      continue;
    }
    // (e) pairs of elements as one unit of twice the size; a packed source
    // without native support is addressed as 32-bit elements.
    if (!knownUnit) continue;
    const bool packed99 = Sr->format == 99 && !cilIsFormatNative(device, Sr);
    if (packed99) {
      from.setBits(device, 32);
      to.setBits(device, 32);
    }
    const uint64_t pairBytes = packed99 ? 4 : 2 * copy.unitBytes;
    const uint32_t step = packed99 ? 1 : 2;
    const uint32_t xs0 = packed99 ? uint32_t(ss.left) / 2 : uint32_t(ss.left);
    const uint32_t xd0 = packed99 ? uint32_t(ds.left) / 2 : uint32_t(ds.left);
    const uint32_t n = packed99 ? w / 2 : w;
    const uint32_t units = (n + step - 1) / step;
    // Kept on the thread: a copy of the same rows as the last one finds
    // their addresses made.
    static thread_local cilblit::RowAddresses keptFrom, keptTo;
    cilblit::RowAddresses& fromRow = keptFrom;
    cilblit::RowAddresses& toRow = keptTo;
    fromRow.init(from, zs, xs0, step, units);
    toRow.init(to, zd, xd0, step, units);
    // A tiled source that keeps each pair of an even row beside the pair
    // below it gives two untiled rows from one pass over its units, or the
    // eight rows of a group of its tile rows, block by block.
    const uint32_t together =
        pairBytes == 8 && !packed99 && toRow.packed8() && rows > 1 ? fromRow.rowsTogether() : 0;
    // The destination is untiled: its first and last rows inside the
    // mapping hold every row between them, one row pitch apart.
    bool destInside = false;
    uint64_t destTop = 0;
    int64_t destPitch = 0;
    if (together) {
      toRow.row(dstRow(0));
      destInside = toRow.rowInside(8);
      destTop = toRow.rowStart();
      toRow.row(dstRow(rows - 1));
      destInside = destInside && toRow.rowInside(8);
      destPitch = (int64_t(toRow.rowStart()) - int64_t(destTop)) / (rows - 1);
    }
    // Copies the `n` rows (2 or 8) from destination row i on, when their
    // source rows are one aligned group in either order and every row lies
    // inside its mapping; false, with nothing copied, otherwise.
    auto copyGroup = [&](int64_t i, uint32_t n) {
      const uint32_t first = srcRow(i);
      const int64_t step = ss.step;
      const uint32_t base = step > 0 ? first : first - (n - 1);
      if (base % n || (step < 0 && first < n - 1) || !destInside) return false;
      const uint64_t top = destTop + uint64_t(i * destPitch);
      const int64_t pitch = destPitch;
      uint8_t* evenRows[4];
      uint8_t* oddRows[4];
      uint64_t offsets[4] = {};
      fromRow.row(base);
      if (!(n == 8 ? fromRow.groupInside(16) : fromRow.rowInside(16))) return false;
      if (n == 8) memcpy(offsets, fromRow.groupRows(), sizeof offsets);
      for (uint32_t j = 0; j < n / 2; ++j) {
        for (uint32_t odd = 0; odd < 2; ++odd) {
          // Destination row of source row base + 2j + odd.
          const int64_t m = step > 0 ? int64_t(2 * j + odd) : int64_t(n - 1 - 2 * j - odd);
          (odd ? oddRows : evenRows)[j] = to.base + top + m * pitch;
        }
      }
      cilblit::RowAddresses::copyRowPairs(evenRows, oddRows, offsets, n / 2, from.base, fromRow,
                                          units, swizzle);
      return true;
    };
    for (int64_t i = 0; i < rows; ++i) {
      if (together == 8 && i + 8 <= rows && copyGroup(i, 8)) {
        i += 7;
        continue;
      }
      if (together && i + 2 <= rows && copyGroup(i, 2)) {
        ++i;
        continue;
      }
      fromRow.row(srcRow(i));
      toRow.row(dstRow(i));
      // A row inside both mappings copies its units without a check each.
      if (pairBytes == 8 && fromRow.rowInside(8) && toRow.rowInside(8)) {
        cilblit::RowAddresses::copyUnits8(to.base, toRow, from.base, fromRow, units, swizzle);
        continue;
      }
      for (uint32_t u = 0; u < units; ++u) {
        if (swizzle.any())
          cilblit::copySwizzled(to, toRow.at(u), from, fromRow.at(u), pairBytes, swizzle);
        else
          copyBytes(to, toRow.at(u), from, fromRow.at(u), pairBytes);
      }
    }
    if (packed99) {
      from.setBits(device, Sr->bitsPerElement);
      to.setBits(device, Dr->bitsPerElement);
    }
  }
  p.unlock();
  return 0;
}

// ---- surface and sub-resource copies -----------------------------------------------------

namespace {

bool covers(const CilBox& b, const CilSubresource* sub) {
  return b.left == 0 && b.top == 0 && b.front == 0 && int64_t(b.right) == sub->width &&
         int64_t(b.bottom) == sub->height && int64_t(b.back) == sub->sliceCount;
}
bool coversPlane(const CilBox& b, const CilSubresource* sub) {
  return b.left == 0 && b.top == 0 && int64_t(b.right) == sub->width &&
         int64_t(b.bottom) == sub->height;
}

// The destination box, with the source box's origin, inside both
// sub-resources (no flips in these copies).
bool boxesInside(const CilBlitRequest* q, const CilSubresource* s, const CilSubresource* d) {
  const CilBox& db = q->destBox;
  const int64_t w = int64_t(db.right) - db.left, h = int64_t(db.bottom) - db.top;
  const int64_t n = int64_t(db.back) - db.front;
  if (w < 0 || h < 0 || n < 0) return false;
  const Span ss{q->sourceBox.left, q->sourceBox.top, 1, h, q->sourceBox.front};
  const Span ds{db.left, db.top, 1, h, db.front};
  return spanInside(ss, w, h, n, s) && spanInside(ds, w, h, n, d);
}

uint32_t elementBits(const CilResource* s, const CilResource* d) {
  return (s->flags & kCilFlagRgb96) || (d->flags & kCilFlagRgb96) ? 96 : d->bitsPerElement;
}

// Every element of the destination box from the source box, `unitBits` at a
// time, `step` elements per copy.
void copyElements(Pair& p, const CilBlitRequest* q, uint32_t unitBits, uint32_t step) {
  if (!supportedUnit(unitBits)) return;
  const CilBox& sb = q->sourceBox;
  const CilBox& db = q->destBox;
  for (int32_t k = 0; k < db.back - db.front; ++k)
    for (int32_t y = 0; y < db.bottom - db.top; ++y)
      for (int32_t x = 0; x < db.right - db.left; x += int32_t(step))
        copyBytes(p.to,
                  p.to.at(uint32_t(db.left + x), uint32_t(db.top + y), uint32_t(db.front + k), 0),
                  p.from,
                  p.from.at(uint32_t(sb.left + x), uint32_t(sb.top + y), uint32_t(sb.front + k), 0),
                  unitBits / 8);
}

// Checks a surface copy's two sub-resources and boxes and locks both sides:
// 0, or the failure (nothing is left locked then).
int32_t lockSurfaces(HwDevice* device, const CilBlitRequest* q, Pair& p, const CilSubresource*& s,
                     const CilSubresource*& d) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  if (!S->subresources || !D->subresources || q->sourceSubresource >= S->subresourceCount ||
      q->destSubresource >= D->subresourceCount)
    return kFailed;
  s = &S->subresources[q->sourceSubresource];
  d = &D->subresources[q->destSubresource];
  if (!s->slices || !d->slices || !boxesInside(q, s, d)) return kFailed;
  return p.lock(S, q->sourceSubresource, &q->sourceBox, D, q->destSubresource, &q->destBox, false,
                false);
}

}  // namespace

int32_t cilCopySurfaceByCpu(HwDevice* device, const CilBlitRequest* q) {
  const CilSubresource* s = nullptr;
  const CilSubresource* d = nullptr;
  Pair p{device, {}, {}};
  if (const int32_t status = lockSurfaces(device, q, p, s, d)) return status;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  if (covers(q->sourceBox, s) && covers(q->destBox, d) && s->sliceStride &&
      s->sliceStride == d->sliceStride && s->sliceCount == d->sliceCount && s->pitch == d->pitch &&
      s->paddedHeight == d->paddedHeight && S->bitsPerElement == D->bitsPerElement &&
      p.from.tiled3D == p.to.tiled3D) {
    copyBytes(p.to, 0, p.from, 0, s->sliceStride);
  } else {
    copyElements(p, q, elementBits(S, D), 1);
  }
  p.unlock();
  return 0;
}

int32_t cilCopySubresourceByCpu(HwDevice* device, const CilBlitRequest* q) {
  const CilSubresource* s = nullptr;
  const CilSubresource* d = nullptr;
  Pair p{device, {}, {}};
  if (const int32_t status = lockSurfaces(device, q, p, s, d)) return status;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  Side& from = p.from;
  Side& to = p.to;
  const CilBox& sb = q->sourceBox;
  const CilBox& db = q->destBox;
  const bool sameLayout = s->sliceSize == d->sliceSize && s->pitch == d->pitch &&
                          S->bitsPerElement == D->bitsPerElement && from.tiled == to.tiled &&
                          (!from.tiled || s->paddedHeight == d->paddedHeight);
  if (covers(sb, s) && covers(db, d) && sameLayout && s->sliceCount == d->sliceCount) {
    for (uint32_t k = 0; k < s->sliceCount; ++k)
      copyBytes(to, to.sliceBase(k), from, from.sliceBase(k), s->sliceSize);
  } else if (coversPlane(sb, s) && coversPlane(db, d) && sameLayout) {
    for (int32_t k = 0; k < db.back - db.front; ++k)
      copyBytes(to, to.sliceBase(uint32_t(db.front + k)), from,
                from.sliceBase(uint32_t(sb.front + k)), d->sliceSize);
  } else if (from.tiled || to.tiled || S->bitsPerElement != D->bitsPerElement) {
    const uint32_t unit = elementBits(S, D);
    const bool pairs = unit != 96 && S->bitsPerElement == D->bitsPerElement &&
                       !((sb.left | db.left | (db.right - db.left)) & 1);
    copyElements(p, q, pairs ? unit * 2 : unit, pairs ? 2 : 1);
  } else {
    const uint64_t bytes = (uint64_t(db.right - db.left) * D->bitsPerElement + 7) / 8;
    const uint64_t xs = (uint64_t(sb.left) * S->bitsPerElement + 7) / 8;
    const uint64_t xd = (uint64_t(db.left) * D->bitsPerElement + 7) / 8;
    for (int32_t k = 0; k < db.back - db.front; ++k)
      for (int32_t y = 0; y < db.bottom - db.top; ++y)
        copyBytes(to, to.row(uint32_t(db.top + y), uint32_t(db.front + k)) + xd, from,
                  from.row(uint32_t(sb.top + y), uint32_t(sb.front + k)) + xs, bytes);
  }
  p.unlock();
  return 0;
}

// ---- buffers ----------------------------------------------------------------------------------

namespace {

bool elementBuffer(const CilResource* r) { return (r->flags & kCilFlagBufferRows) != 0; }
bool tiledElementBuffer(const CilResource* r) {
  return elementBuffer(r) && (r->flags & kCilFlagTiled);
}

// Byte of dword i of element j of a tiled element buffer: groups of 32
// elements, each dword of the group's elements side by side.
uint64_t groupedOffset(const CilResource* r, uint64_t j, uint32_t i) {
  const uint64_t rows = (uint64_t(r->bufferRows) + 3) & ~uint64_t(3);
  return j / 32 * 32 * rows + uint64_t(i) * 128 + j % 32 * 4;
}

}  // namespace

int32_t cilCopyBufferByCpu(HwDevice* device, const CilBufferCopyRequest* q) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  if (!S->subresources || !D->subresources || q->sourceSubresource >= S->subresourceCount ||
      q->destSubresource >= D->subresourceCount || !S->subresources[q->sourceSubresource].slices ||
      !D->subresources[q->destSubresource].slices)
    return kFailed;
  Pair p{device, {}, {}};
  const int32_t status =
      p.lock(S, q->sourceSubresource, nullptr, D, q->destSubresource, nullptr, false, false);
  if (status) return status;
  Side& from = p.from;
  Side& to = p.to;
  const bool tiledS = tiledElementBuffer(S), tiledD = tiledElementBuffer(D);
  if (!tiledS && !tiledD) {
    const uint64_t fromBit = uint64_t(q->sourceOffset) * (elementBuffer(S) ? S->bufferRows : 1);
    const uint64_t toBit = uint64_t(q->destOffset) * (elementBuffer(D) ? D->bufferRows : 1);
    const uint64_t bits = q->size;
    if (bits % 8 == 0 && fromBit % 8 == 0 && toBit % 8 == 0) {
      copyBytes(to, toBit / 8, from, fromBit / 8, bits / 8);
    } else if (from.holds(fromBit / 8, (fromBit % 8 + bits + 7) / 8) &&
               to.holds(toBit / 8, (toBit % 8 + bits + 7) / 8)) {
      // Four-bit units, each into its half of the destination byte.
      for (uint64_t u = 0; u < bits / 4; ++u) {
        const uint64_t f = fromBit + 4 * u, t = toBit + 4 * u;
        const uint8_t nibble = uint8_t(from.base[f / 8] >> ((f >> 2 & 1) * 4)) & 0xf;
        uint8_t& out = to.base[t / 8];
        out = (t >> 2 & 1) ? uint8_t((out & 0x0f) | nibble << 4) : uint8_t((out & 0xf0) | nibble);
      }
    }
  } else {
    const uint32_t E = tiledD ? D->bufferRows : S->bufferRows;
    if (E) {
      const uint64_t count = q->size / (uint64_t(E) * 8);
      const uint64_t firstS = tiledS ? q->sourceOffset / 8 / E : 0;
      const uint64_t firstD = tiledD ? q->destOffset / 8 / E : 0;
      const uint32_t dwords = (E + 3) / 4;
      for (uint64_t j = 0; j < count; ++j)
        for (uint32_t i = 0; i < dwords; ++i) {
          const uint32_t bytes = i + 1 < dwords ? 4 : E - 4 * (dwords - 1);
          const uint64_t f =
              tiledS ? groupedOffset(S, firstS + j, i) : q->sourceOffset / 8 + j * E + 4 * i;
          const uint64_t t =
              tiledD ? groupedOffset(D, firstD + j, i) : q->destOffset / 8 + j * E + 4 * i;
          copyBytes(to, t, from, f, bytes);
        }
    }
  }
  return p.unlock();
}
