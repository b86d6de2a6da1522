// Client image size, copy in and copy out.
#include "pixel/client_copy.h"

#include <array>
#include <cstring>

#include "checked_size.h"
#include "gl/context.h"
#include "pixel/pixel_sizes.h"

namespace {

using pixel_size::add;
using pixel_size::mul;

// Entry n has the n most significant bits set, so kTopBits[3] is 0xE0. An index must stay within 0
// to 8.
constexpr uint8_t kTopBits[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
constexpr uint8_t kLowBits[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// Each byte with its bit order mirrored, computed at compile time: 0xC4 (11000100) gives 0x23
// (00100011). It lets the bitmap code work in most-significant-first order and turn LSB-first
// client bytes at the edges only.
constexpr std::array<uint8_t, 256> kReverse = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    t[b] = r;
  }
  return t;
}();
static_assert(kReverse[0x01] == 0x80 && kReverse[0xC4] == 0x23);
static_assert((kLowBits[5] | uint8_t(kTopBits[3])) == 0xFF);

// The client side of a copy, all in 64 bits.
struct ClientLayout {
  int64_t rowStride;
  // Left at 0 when the product overflows but no image is stepped or skipped, in which case it is
  // only multiplied by 0.
  int64_t imageStride;
  int64_t start;      // bytes from the client address to the first element
  int32_t bitOffset;  // GL_BITMAP: first bit of a row, from the most significant
  int64_t rowBytes;   // bytes of one packed row
  int64_t extent;     // bytes from the client address to the end of the last byte used
};

// On false the contents of out must not be used. The address serves only for the range check at
// the end; nothing is read through it.
bool clientLayout(const GLContext* gc, const GLPixelStoreState& state, bool unpack, int32_t width,
                  int32_t height, int32_t depth, uint32_t format, uint32_t type,
                  uintptr_t address, ClientLayout* out) {
  const int64_t g = __glPixelComponents(format, type);
  const int64_t e = __glPixelTypeSize(type);
  const bool bitmap = type == GL_BITMAP;
  GLPixelStoreState s = state;
  // While a list executes, the application's pixel-store state is ignored. The copy functions
  // switch off swapBytes and lsbFirst under the same condition, and the two must stay in step.
  if (gc && gc->list.listExecuting) s = GLPixelStoreState{1, 0, 0, 0, 0, 0, 0, 0};
  if (s.rowLength < 0 || s.skipRows < 0 || s.skipPixels < 0 || s.skipImages < 0 ||
      s.imageHeight < 0)
    return false;
  const int64_t L = s.rowLength > 0 ? s.rowLength : width;
  const int64_t IH = s.imageHeight > 0 ? s.imageHeight : height;
  // Alignments of 0 or less become 1, which keeps the remainder below from dividing by zero.
  const int64_t a = s.alignment > 1 ? s.alignment : 1;

  bool ok = true;
  int64_t r = bitmap ? add(mul(L, g, ok), 7, ok) / 8 : mul(mul(L, g, ok), e, ok);
  // Pads the row up to the alignment: 15 bytes at alignment 4 leave a remainder of 3, so 1 is
  // added and the stride is 16.
  if (r % a) r = add(r, a - r % a, ok);
  out->rowStride = r;
  // The image stride counts only where images are stepped or skipped.
  bool imageOk = true;
  out->imageStride = mul(IH, r, imageOk);
  if (depth > 1 || (unpack && s.skipImages > 0)) ok = ok && imageOk;
  out->bitOffset = 0;
  const int64_t bits = mul(width, g, ok);
  if (bitmap) {
    // A bitmap skip is counted in bits and split in two: 13 skipped bits move the start by 1 whole
    // byte and leave a bit offset of 5.
    out->start = add(mul(s.skipRows, r, ok), mul(s.skipPixels, g, ok) / 8, ok);
    out->bitOffset = int32_t(mul(s.skipPixels, g, ok) % 8);
    out->rowBytes = add(bits, 7, ok) / 8;
  } else {
    const int64_t images = unpack ? mul(s.skipImages, out->imageStride, ok) : 0;
    out->start = add(add(images, mul(s.skipRows, r, ok), ok), mul(mul(s.skipPixels, g, ok), e, ok),
                     ok);
    out->rowBytes = mul(bits, e, ok);
  }
  // With a bit offset the last row can touch one byte more than its packed form: 10 bits at offset
  // 7 span 3 client bytes but pack into 2.
  const int64_t lastRow = bitmap ? add(bits, out->bitOffset + 7, ok) / 8 : out->rowBytes;
  // Full strides count for all but the last image and row, and the last row adds only its own
  // bytes. Two rows of 15 bytes with stride 16 thus need 31 bytes, not 32.
  out->extent = add(add(add(out->start, mul(depth - 1, out->imageStride, ok), ok),
                        mul(height - 1, r, ok), ok),
                    lastRow, ok);
  return ok && pixel_size::fitsAt(address, out->extent);
}

// Reverses the bytes inside each element of e bytes. Source and destination must not overlap,
// since a reversed byte would overwrite one still to be read.
void copySwapped(uint8_t* dst, const uint8_t* src, int64_t bytes, int64_t e) {
  for (int64_t i = 0; i + e <= bytes; i += e)
    for (int64_t b = 0; b < e; ++b) dst[i + b] = src[i + e - 1 - b];
}

// One GL_BITMAP row from the client (bit offset o, LSB first) into packed
// bytes, most significant bit first; the bits past the row are 0.
void unpackBitmapRow(uint8_t* dst, const uint8_t* src, int64_t bits, int32_t o, bool lsbFirst) {
  const int64_t out = (bits + 7) / 8;
  const int64_t in = (bits + o + 7) / 8;
  auto client = [&](int64_t k) -> uint8_t {
    // The last output byte may ask for the byte after the row; answering 0 avoids a read past the
    // client's data.
    if (k >= in) return 0;
    return lsbFirst ? kReverse[src[k]] : src[k];
  };
  for (int64_t k = 0; k < out; ++k) {
    uint8_t v = client(k);
    // Joins two neighbouring client bytes: at offset 3, 0x1F and 0x80 give 0xF8 | 0x04 = 0xFC.
    if (o) v = uint8_t((v << o) | (client(k + 1) >> (8 - o)));
    // At least 1 for every byte written. For a row of 10 bits the second byte has 2 left and is
    // masked with 0xC0.
    const int64_t left = bits - 8 * k;
    dst[k] = left >= 8 ? v : uint8_t(v & kTopBits[left]);
  }
}

// One packed GL_BITMAP row out to the client at bit offset o; the client
// bits outside the row's bits keep their values.
void packBitmapRow(uint8_t* dst, const uint8_t* src, int64_t bits, int32_t o, bool lsbFirst) {
  const int64_t in = (bits + 7) / 8;
  const int64_t out = (bits + o + 7) / 8;
  auto packed = [&](int64_t k) -> uint8_t { return k >= 0 && k < in ? src[k] : 0; };
  for (int64_t j = 0; j < out; ++j) {
    // At offset 3 a client byte takes the low 3 bits of the previous packed byte, then the top 5
    // of the current one. Before the first byte packed() supplies 0.
    const uint8_t v = o ? uint8_t((packed(j - 1) << (8 - o)) | (packed(j) >> o)) : packed(j);
    // Client bit i (from the most significant) of byte j holds row bit 8j - o + i.
    const int64_t first = o - 8 * j > 0 ? o - 8 * j : 0;
    const int64_t end = bits + o - 8 * j < 8 ? bits + o - 8 * j : 8;
    // Selects the bits this row owns. For 10 bits at offset 3 the masks are 0x1F for the first
    // byte and 0xF8 for the second.
    const uint8_t mask = uint8_t(kTopBits[end] & ~kTopBits[first]);
    // The client byte is read, merged in most-significant-first order and turned back, so
    // neighbouring bits survive in either bit order.
    uint8_t c = lsbFirst ? kReverse[dst[j]] : dst[j];
    c = uint8_t((c & ~mask) | (v & mask));
    dst[j] = lsbFirst ? kReverse[c] : c;
  }
}

}  // namespace

size_t __glImageSize(int32_t width, int32_t height, uint32_t format, uint32_t type,
                     bool* tooLarge) {
  return __glImageSize3D(width, height, 1, format, type, tooLarge);
}

// Size of the tightly packed image, without any pixel-store state. 0 means either an empty image
// or sizeless type, or a size that does not fit; only tooLarge tells them apart.
size_t __glImageSize3D(int32_t width, int32_t height, int32_t depth, uint32_t format,
                       uint32_t type, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const int64_t g = __glPixelComponents(format, type);
  const int64_t e = __glPixelTypeSize(type);
  if (width <= 0 || height <= 0 || depth <= 0 || e == 0) return 0;
  bool ok = true;
  const int64_t row = type == GL_BITMAP ? add(mul(width, g, ok), 7, ok) / 8
                                        : mul(mul(width, g, ok), e, ok);
  const int64_t bytes = mul(mul(row, height, ok), depth, ok);
  if (!ok || !pixel_size::fitsAt(0, bytes)) {
    if (tooLarge) *tooLarge = true;
    return 0;
  }
  return size_t(bytes);
}

namespace {

// The copy in under the given unpack state.
void unpackImage(GLContext* gc, const GLPixelStoreState& s, int32_t width, int32_t height,
                 int32_t depth, uint32_t format, uint32_t type, const void* src, void* dst) {
  // Past this test all three dimensions are at least 1, which the height - 1 and depth - 1 terms
  // of the layout rely on. A refused image leaves dst untouched and records no error here.
  if (!src || !dst || __glImageSize3D(width, height, depth, format, type) == 0) return;
  ClientLayout c;
  if (!clientLayout(gc, s, true, width, height, depth, format, type,
                    reinterpret_cast<uintptr_t>(src), &c))
    return;
  const bool defaults = gc->list.listExecuting != nullptr;
  const bool swap = !defaults && s.swapBytes;
  const bool lsbFirst = !defaults && s.lsbFirst;
  const int64_t e = __glPixelTypeSize(type);
  const int64_t bits = int64_t(width) * __glPixelComponents(format, type);

  const auto* in = static_cast<const uint8_t*>(src) + c.start;
  auto* out = static_cast<uint8_t*>(dst);
  for (int32_t image = 0; image < depth; ++image) {
    const uint8_t* row = in + image * c.imageStride;
    // Without padding between rows, swapping or bit work, a whole image moves in one copy. The
    // image stride still applies from one image to the next.
    if (type != GL_BITMAP && !(swap && e >= 2) && c.rowStride == c.rowBytes) {
      memcpy(out, row, size_t(c.rowBytes * height));
      out += c.rowBytes * height;
      continue;
    }
    // The source steps by the padded stride and the destination by the packed row, which removes
    // the padding.
    for (int32_t y = 0; y < height; ++y, row += c.rowStride, out += c.rowBytes) {
      if (type == GL_BITMAP)
        unpackBitmapRow(out, row, bits, c.bitOffset, lsbFirst);
      else if (swap && e >= 2)
        copySwapped(out, row, c.rowBytes, e);
      else
        memcpy(out, row, size_t(c.rowBytes));
    }
  }
}

}  // namespace

void __glUnpackImage3D(GLContext* gc, int32_t width, int32_t height, int32_t depth,
                       uint32_t format, uint32_t type, const void* src, void* dst) {
  unpackImage(gc, gc->pixel.unpack, width, height, depth, format, type, src, dst);
}

// A two-dimensional image is one image wherever skip images and image
// height point.
void __glUnpackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const void* src, void* dst) {
  // Works on a copy so that the context's unpack state stays as the application set it.
  GLPixelStoreState s = gc->pixel.unpack;
  s.skipImages = 0;
  s.imageHeight = 0;
  unpackImage(gc, s, width, height, 1, format, type, src, dst);
}

// The reverse of __glUnpackImage: packed rows go out at the client's stride, and here the range
// check covers the destination address.
void __glPackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   const void* src, void* dst) {
  if (!src || !dst || __glImageSize(width, height, format, type) == 0) return;
  ClientLayout c;
  if (!clientLayout(gc, gc->pixel.pack, false, width, height, 1, format, type,
                    reinterpret_cast<uintptr_t>(dst), &c))
    return;
  const GLPixelStoreState& s = gc->pixel.pack;
  const bool defaults = gc->list.listExecuting != nullptr;
  const bool swap = !defaults && s.swapBytes;
  const bool lsbFirst = !defaults && s.lsbFirst;
  const int64_t e = __glPixelTypeSize(type);
  const int64_t bits = int64_t(width) * __glPixelComponents(format, type);

  const auto* in = static_cast<const uint8_t*>(src);
  uint8_t* row = static_cast<uint8_t*>(dst) + c.start;
  // Only the row's own bytes are written; skipped rows and the padding between rows keep their
  // contents.
  for (int32_t y = 0; y < height; ++y, row += c.rowStride, in += c.rowBytes) {
    if (type == GL_BITMAP)
      packBitmapRow(row, in, bits, c.bitOffset, lsbFirst);
    else if (swap && e >= 2)
      copySwapped(row, in, c.rowBytes, e);
    else
      memcpy(row, in, size_t(c.rowBytes));
  }
}
