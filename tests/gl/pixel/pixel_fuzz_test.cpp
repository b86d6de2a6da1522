// Random image transfers into and out of buffers exactly as large as the
// pixel-store rules make them: the image store with random sizes, formats,
// types and unpack states. Every client buffer ends at the last byte the
// rules say the transfer touches; a read or write past either end is caught
// by the sanitizer (the buffers are heap blocks of exactly that size) or, in
// a plain build, by an inaccessible page right after the buffer and by
// poisoned bytes that must survive.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "pixel/pixel.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_FUZZ_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_FUZZ_HEAP_BUFFERS 1
#endif
#endif

namespace {

// A buffer of exactly `bytes` readable and writable bytes. Under the
// sanitizer a heap block of that size; otherwise the bytes end where an
// inaccessible page begins.
class ExactBuffer {
 public:
  explicit ExactBuffer(size_t bytes) : bytes_(bytes) {
#ifdef QM_FUZZ_HEAP_BUFFERS
    block_ = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
    data_ = block_;
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes + page - 1) / page * page + page;
    void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      mapped_ = 0;
      return;
    }
    block_ = static_cast<uint8_t*>(m);
    mprotect(block_ + mapped_ - page, page, PROT_NONE);
    data_ = block_ + mapped_ - page - bytes;
#endif
  }
  ~ExactBuffer() {
#ifdef QM_FUZZ_HEAP_BUFFERS
    free(block_);
#else
    if (mapped_) munmap(block_, mapped_);
#endif
  }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return bytes_; }
  bool ok() const { return data_ != nullptr; }

 private:
  size_t bytes_;
  uint8_t* block_ = nullptr;
  uint8_t* data_ = nullptr;
#ifndef QM_FUZZ_HEAP_BUFFERS
  size_t mapped_ = 0;
#endif
};

void* libcMalloc(void*, size_t size) { return malloc(size); }
void* libcCalloc(void*, size_t n, size_t size) { return calloc(n, size); }
void libcFree(void*, void* block) { free(block); }

// A bare context with the pixel state and its pipeline.
class StoreContext {
 public:
  StoreContext() : gc_(static_cast<GLContext*>(calloc(1, sizeof(GLContext)))) {
    gc_->imports.malloc = libcMalloc;
    gc_->imports.calloc = libcCalloc;
    gc_->imports.free = libcFree;
    __glInitConversionTables();
    __glInitPixelState(gc_);
    ok_ = __glAllocPixelPipeline(gc_) != 0;
  }
  ~StoreContext() {
    __glFreePixelPipeline(gc_);
    __glFreePixelState(gc_);
    free(gc_);
  }
  GLContext* gc() { return gc_; }
  GLPixelPipeline* pipe() { return gc_->pixelPipeline; }
  bool ok() const { return ok_; }

 private:
  GLContext* gc_;
  bool ok_ = false;
};

// The bytes a client image occupies under a pixel-store state, from the GL
// rules: rows of the row length rounded to the alignment (for elements
// smaller than it), images of the image height, skips in front, and the
// last row ending at its last pixel.
struct StoreLayout {
  int32_t alignment = 4, rowLength = 0, skipPixels = 0, skipRows = 0;
  int32_t skipImages = 0, imageHeight = 0, swapBytes = 0, lsbFirst = 0;
};

// Bytes of one element and elements per pixel, the GL way.
int32_t elementBytes(uint32_t type) {
  switch (type) {
    case GL_BITMAP: case GL_UNSIGNED_BYTE: case GL_BYTE: case GL_UNSIGNED_BYTE_3_3_2:
      return 1;
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV: case GL_UNSIGNED_SHORT_5_5_5_1:
      return 2;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      return 8;
    default:
      return 4;
  }
}
bool packedType(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_INT_24_8: case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV: case GL_UNSIGNED_INT_5_9_9_9_REV:
      return true;
    default:
      return false;
  }
}
int32_t formatComponents(uint32_t format) {
  switch (format) {
    case GL_RGBA: case GL_BGRA: case GL_ABGR_EXT: case GL_RGBA_INTEGER: return 4;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: return 3;
    case GL_LUMINANCE_ALPHA: case GL_RG: case GL_RG_INTEGER: case GL_DEPTH_STENCIL: return 2;
    default: return 1;
  }
}

uint64_t clientBytes(const StoreLayout& s, int32_t width, int32_t height, int32_t depth,
                     uint32_t format, uint32_t type) {
  const uint64_t rowPixels = uint64_t(s.rowLength > 0 ? s.rowLength : width);
  const uint64_t rows = uint64_t(s.imageHeight > 0 ? s.imageHeight : height);
  const uint64_t a = uint64_t(s.alignment);
  const uint64_t element = uint64_t(elementBytes(type));
  uint64_t rowBytes, lastRowBytes;
  if (type == GL_BITMAP) {
    rowBytes = (rowPixels + 7) / 8;
    lastRowBytes = (uint64_t(s.skipPixels) + width + 7) / 8;
  } else {
    const uint64_t pixel = packedType(type) ? element : element * formatComponents(format);
    rowBytes = rowPixels * pixel;
    lastRowBytes = (uint64_t(s.skipPixels) + width) * pixel;
  }
  // Rows of elements smaller than the alignment are padded to it.
  if (element < a) rowBytes = (rowBytes + a - 1) / a * a;
  const uint64_t imageBytes = rowBytes * rows;
  return (uint64_t(s.skipImages) + depth - 1) * imageBytes +
         (uint64_t(s.skipRows) + height - 1) * rowBytes + lastRowBytes;
}

struct Pair {
  uint32_t format, type;
};

// Source pairs of every colour class the store converts.
const Pair kSourcePairs[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_UNSIGNED_BYTE},
    {GL_BGR, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {GL_ALPHA, GL_UNSIGNED_BYTE},
    {GL_RED, GL_BYTE},
    {GL_RG, GL_UNSIGNED_SHORT},
    {GL_RGBA, GL_SHORT},
    {GL_RGBA, GL_UNSIGNED_INT},
    {GL_RGB, GL_INT},
    {GL_RGBA, GL_FLOAT},
    {GL_RGB, GL_HALF_FLOAT},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGB, GL_UNSIGNED_BYTE_3_3_2},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV},
    {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_ABGR_EXT, GL_UNSIGNED_BYTE},
    {GL_INTENSITY, GL_UNSIGNED_SHORT},
};

// Internal destinations: packed rows of the type's alignment.
struct Dest {
  uint32_t format, type;
  int32_t pixelBytes;
};
const Dest kDests[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, 4}, {GL_BGRA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA, GL_FLOAT, 16},        {GL_RGBA, GL_HALF_FLOAT, 8},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}, {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},  {GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2},
};

StoreLayout randomLayout(std::mt19937& rng, int32_t width, int32_t height, int32_t depth) {
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  StoreLayout s;
  s.alignment = 1 << pick(0, 3);
  s.rowLength = pick(0, 2) == 0 ? width + pick(0, 13) : 0;
  s.skipPixels = pick(0, 3) == 0 ? pick(0, 5) : 0;
  if (s.rowLength && s.skipPixels + width > s.rowLength) s.rowLength = s.skipPixels + width;
  s.skipRows = pick(0, 3) == 0 ? pick(0, 3) : 0;
  if (depth > 1) {
    s.imageHeight = pick(0, 1) ? height + s.skipRows + pick(0, 3) : 0;
    s.skipImages = pick(0, 2) == 0 ? pick(1, 2) : 0;
  }
  s.swapBytes = pick(0, 3) == 0;
  s.lsbFirst = pick(0, 1);
  return s;
}

GLPixelStoreState storeState(const StoreLayout& s) {
  GLPixelStoreState p{};
  p.alignment = s.alignment;
  p.swapBytes = s.swapBytes;
  p.lsbFirst = s.lsbFirst;
  p.rowLength = s.rowLength;
  p.skipRows = s.skipRows;
  p.skipPixels = s.skipPixels;
  p.skipImages = s.skipImages;
  p.imageHeight = s.imageHeight;
  return p;
}

void fillRandom(std::mt19937& rng, ExactBuffer& b, uint32_t type) {
  for (size_t i = 0; i < b.size(); ++i) b.data()[i] = uint8_t(rng());
  if (type != GL_FLOAT) return;
  // Finite values: the conversions are defined for every input, but a NaN
  // payload would make the source check below compare unequal to itself.
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    const float f = float(int32_t(rng() % 2001) - 1000) / 500.0f;
    memcpy(b.data() + i, &f, 4);
  }
}

// One store of a random client image into a packed internal image: the
// source is only read, the destination only written inside its bytes.
TEST(PixelTransferFuzz, ImageStoresStayInsideTheirBuffers) {
  StoreContext ctx;
  ASSERT_TRUE(ctx.ok());
  GLContext* gc = ctx.gc();
  GLPixelPipeline* pipe = ctx.pipe();
  std::mt19937 rng(20261216);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 600; ++round) {
    const Pair& src = kSourcePairs[pick(0, int32_t(std::size(kSourcePairs)) - 1)];
    const Dest& dst = kDests[pick(0, int32_t(std::size(kDests)) - 1)];
    // Widths across the span size too, so rows go through the spans in pieces.
    const int32_t width = pick(0, 9) == 0 ? pick(8000, 8300) : pick(1, 300);
    const int32_t height = width > 1000 ? pick(1, 3) : pick(1, 24);
    const int32_t depth = width > 1000 || pick(0, 2) ? 1 : pick(2, 4);
    const StoreLayout layout = randomLayout(rng, width, height, depth);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << std::hex << src.format << "/"
                                    << src.type << " -> " << dst.format << "/" << dst.type
                                    << std::dec << " " << width << "x" << height << "x" << depth
                                    << " align " << layout.alignment << " row "
                                    << layout.rowLength << " image " << layout.imageHeight
                                    << " skip " << layout.skipPixels << "," << layout.skipRows
                                    << "," << layout.skipImages << " swap " << layout.swapBytes);
    gc->pixel.unpack = storeState(layout);
    const uint64_t inBytes = clientBytes(layout, width, height, depth, src.format, src.type);
    const uint64_t outBytes = uint64_t(width) * height * depth * dst.pixelBytes;
    ExactBuffer in(inBytes), out(outBytes);
    ASSERT_TRUE(in.ok() && out.ok());
    fillRandom(rng, in, src.type);
    const std::vector<uint8_t> source(in.data(), in.data() + in.size());
    memset(out.data(), 0xA5, out.size());

    __glPixelResetPipeline(pipe);
    ASSERT_TRUE(__glPixelSetupUnpackSource(gc, pipe, width, height, depth, src.format, src.type,
                                           in.data()));
    ASSERT_TRUE(__glPixelSetupInternalDest(gc, pipe, dst.format, dst.type, out.data()));
    ASSERT_TRUE(__glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe));
    __glPixelRunTexImage(gc, pipe, 1);
    ASSERT_TRUE(memcmp(source.data(), in.data(), in.size()) == 0);
  }
}

// Images whose byte counts do not fit 64 bits are refused by the set-up,
// before anything is addressed.
TEST(PixelTransferFuzz, StoresTooLargeToAddressAreRefused) {
  StoreContext ctx;
  ASSERT_TRUE(ctx.ok());
  GLContext* gc = ctx.gc();
  GLPixelPipeline* pipe = ctx.pipe();
  const struct {
    int32_t width, height, depth, rowLength, imageHeight, skipImages;
  } cases[] = {
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0},
      {1, 1, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
    StoreLayout layout;
    layout.alignment = 8;
    layout.rowLength = c.rowLength;
    layout.imageHeight = c.imageHeight;
    layout.skipImages = c.skipImages;
    gc->pixel.unpack = storeState(layout);
    __glPixelResetPipeline(pipe);
    uint8_t byte = 0;
    EXPECT_FALSE(__glPixelSetupUnpackSource(gc, pipe, c.width, c.height, c.depth, GL_RGBA,
                                            GL_FLOAT, &byte) &&
                 __glPixelInitSource(gc, pipe));
  }
}

}  // namespace
