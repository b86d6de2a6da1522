// Random image transfers into and out of buffers exactly as large as the
// pixel-store rules make them: the image store with random sizes, formats,
// types and unpack states, and glReadPixels, glDrawPixels and glBitmap on an
// in-process context with client memory and buffer objects. Every client
// buffer ends at the last byte the rules say the transfer touches; a read or
// write past either end is caught by the sanitizer (the buffers are heap
// blocks of exactly that size) or, in a plain build, by an inaccessible page
// right after the buffer and by poisoned bytes that must survive.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/conversion_tables.h"
#include "gl/nametable.h"
#include "gl_gen/entries.h"
#include "pixel/pixel.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/stage_select.h"
#include "pixel/stages_swap.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_FUZZ_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_FUZZ_HEAP_BUFFERS 1
#endif
#endif

namespace {

// QM_PIXEL_FUZZ_SEED shifts every case's seed, to run the cases on other
// seeds than the fixed ones.
uint32_t fuzzSeed(uint32_t base) {
  const char* text = std::getenv("QM_PIXEL_FUZZ_SEED");
  return base + (text && *text ? uint32_t(std::strtoul(text, nullptr, 0)) : 0u);
}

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
  std::mt19937 rng(fuzzSeed(20261216));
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
    pipe->dimensionality = depth > 1 ? 3 : 2;
    ASSERT_TRUE(__glPixelSetupUnpackSource(gc, pipe, width, height, depth, src.format, src.type,
                                           in.data()));
    ASSERT_TRUE(__glPixelSetupInternalDest(gc, pipe, dst.format, dst.type, out.data()));
    ASSERT_TRUE(__glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe));
    __glPixelRunTexImage(gc, pipe, 1);
    ASSERT_TRUE(memcmp(source.data(), in.data(), in.size()) == 0);
  }
}

// Block layouts: 4x4 blocks of 8 or 16 bytes, images of whole block rows.
struct BlockLayout {
  uint32_t format, type;
  int32_t blockBytes;
};
const BlockLayout kBlockLayouts[] = {
    {GL_RGBA, 0x1FFFFF, 8},  {GL_RGBA, 0x3FFFFF, 16},          {GL_RGBA, 0x4FFFFF, 16},
    {GL_LUMINANCE, 0x5FFFFF, 8}, {GL_LUMINANCE_ALPHA, 0x7FFFFF, 16}, {GL_RED, 0x9FFFFF, 8},
    {GL_RG, 0xBFFFFF, 16},
};

// Stores into and out of block layouts with sizes that are not whole
// blocks and several images: the padded rows of each image stay inside the
// image, and the blocks are exactly as many as the image needs.
TEST(PixelTransferFuzz, BlockStoresStayInsideTheirBuffers) {
  StoreContext ctx;
  ASSERT_TRUE(ctx.ok());
  GLContext* gc = ctx.gc();
  GLPixelPipeline* pipe = ctx.pipe();
  std::mt19937 rng(fuzzSeed(20261217));
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 200; ++round) {
    const BlockLayout& block = kBlockLayouts[pick(0, int32_t(std::size(kBlockLayouts)) - 1)];
    const Pair& client = kSourcePairs[pick(0, 6)];  // the byte colour pairs
    const int32_t width = pick(1, 40), height = pick(1, 13), depth = pick(1, 3);
    const StoreLayout layout = randomLayout(rng, width, height, depth);
    const bool encode = pick(0, 1);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << std::hex << block.type
                                    << (encode ? " from " : " to ") << client.format << std::dec
                                    << " " << width << "x" << height << "x" << depth);
    const size_t blockBytes = size_t((width + 3) / 4) * size_t((height + 3) / 4) *
                              size_t(block.blockBytes) * size_t(depth);
    gc->pixel.unpack = storeState(layout);
    __glPixelResetPipeline(pipe);
    pipe->dimensionality = depth > 1 ? 3 : 2;
    if (encode) {
      ExactBuffer in(clientBytes(layout, width, height, depth, client.format, client.type));
      ExactBuffer out(blockBytes);
      fillRandom(rng, in, client.type);
      memset(out.data(), 0xA5, out.size());
      ASSERT_TRUE(__glPixelSetupUnpackSource(gc, pipe, width, height, depth, client.format,
                                             client.type, in.data()));
      ASSERT_TRUE(__glPixelSetupInternalDest(gc, pipe, block.format, block.type, out.data()));
      pipe->destBaseFormat = block.format;
      ASSERT_TRUE(__glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe));
      __glPixelRunTexImage(gc, pipe, 1);
      // The last block of the last image is written.
      const uint8_t* last = out.data() + out.size() - block.blockBytes;
      ASSERT_NE(std::count(last, last + block.blockBytes, uint8_t(0xA5)), block.blockBytes);
    } else {
      ExactBuffer in(blockBytes), out(size_t(width) * height * depth * 4);
      fillRandom(rng, in, 0);
      memset(out.data(), 0xA5, out.size());
      ASSERT_TRUE(__glPixelSetupInternalSource(gc, pipe, width, height, depth, block.format,
                                               block.type, in.data()));
      ASSERT_TRUE(__glPixelSetupInternalDest(gc, pipe, GL_RGBA, GL_UNSIGNED_BYTE, out.data()));
      pipe->destBaseFormat = GL_RGBA;
      ASSERT_TRUE(__glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe));
      __glPixelRunTexImage(gc, pipe, 0);
      // The last pixel of the last image is written.
      ASSERT_NE(memcmp(out.data() + out.size() - 4, "\xA5\xA5\xA5\xA5", 4), 0);
    }
    ASSERT_EQ(gc->errorCode, 0u);
  }
  gc->pixel.unpack = storeState(StoreLayout{});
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
    pipe->dimensionality = 3;  // the image height and skip images apply
    uint8_t byte = 0;
    EXPECT_FALSE(__glPixelSetupUnpackSource(gc, pipe, c.width, c.height, c.depth, GL_RGBA,
                                            GL_FLOAT, &byte) &&
                 __glPixelInitSource(gc, pipe));
  }
}


// A draw shrunk by the zoom steps its client row with the runs; the
// element-stepping stages stop at the row's last pixel instead of taking one
// source pixel per span pixel. Five source pixels with runs of 3 give
// pixels 0 and 3, read from a row exactly five pixels long.
TEST(PixelTransferFuzz, ShrinkingStepStagesStopAtTheEndOfTheRow) {
  const struct {
    const char* name;
    GLPixelStage stage;
    int32_t elementBytes;
    bool swap;
  } cases[] = {
      {"StepCopy1Elem", __glSpanStepCopy1Elem, 1, false},
      {"StepCopy2", __glSpanStepCopy2, 2, false},
      {"StepCopy4Elem", __glSpanStepCopy4Elem, 4, false},
      {"Swap2Step", __glSpanSwap2Step, 2, true},
      {"Swap4Step", __glSpanSwap4Step, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreContext ctx;
    GLPixelPipeline* p = ctx.pipe();
    __glPixelResetPipeline(p);
    p->width = p->spanPixels = 5;
    p->source.components = 2;
    p->source.elementSize = c.elementBytes;
    p->source.pixelSize = 2 * c.elementBytes;
    for (int16_t& run : p->zoomRuns) run = 3;
    const size_t pixel = size_t(p->source.pixelSize);
    ExactBuffer in(5 * pixel);
    for (size_t b = 0; b < in.size(); ++b) in.data()[b] = uint8_t(b + 1);
    std::vector<uint8_t> out(5 * pixel, 0xA5);
    c.stage(ctx.gc(), p, in.data(), out.data());
    for (size_t i = 0; i < 2; ++i)
      for (size_t b = 0; b < pixel; ++b) {
        const size_t e = b / size_t(c.elementBytes), k = b % size_t(c.elementBytes);
        const size_t from = e * size_t(c.elementBytes) + (c.swap ? c.elementBytes - 1 - k : k);
        EXPECT_EQ(out[i * pixel + b], in.data()[3 * i * pixel + from]) << i << " " << b;
      }
    for (size_t b = 2 * pixel; b < out.size(); ++b) EXPECT_EQ(out[b], 0xA5) << b;
  }
  // A bitmap row of 5 pixels from bit 2 of its byte (0x24 = 0010 0100, MSB
  // first): pixels 0 and 3 are its bits 2 and 5 counted from the top, and
  // nothing past them is read.
  StoreContext ctx;
  GLPixelPipeline* p = ctx.pipe();
  __glPixelResetPipeline(p);
  p->width = p->spanPixels = 5;
  p->source.bitOffset = 2;
  for (int16_t& run : p->zoomRuns) run = 3;
  ExactBuffer in(1);
  in.data()[0] = 0x24;
  std::vector<float> out(5, -1.0f);
  __glSpanUnpackBitmapStep(ctx.gc(), p, in.data(), out.data());
  EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f, -1.0f, -1.0f, -1.0f}));
}

// ---- the pixel rectangle commands ----

// The device of the command rounds: the hardware set draws nothing (the
// software set's draw path reads the client image), a hardware read stages
// an exact-size RGBA8 surface of the clamped rectangle for the CPU
// conversion, and a mapped buffer object is an exact-size buffer.
constexpr int32_t kWindowWidth = 8400, kWindowHeight = 24;
std::unique_ptr<ExactBuffer> gStaged;
std::unique_ptr<ExactBuffer> gMapped;
uint64_t gFragments = 0;
int gDeviceReads = 0;

uint8_t surfaceByte(int64_t x, int64_t y, int c) { return uint8_t(x * 7 + y * 13 + c * 61 + 1); }

void choose(GLContext*, uint32_t, uint32_t) {}
void freeResources(GLContext* gc, uint32_t) { gc->deviceFunctions = gc->deviceTable.slots; }
uint32_t declineDraw(GLContext*, int32_t, int32_t, uint32_t, uint32_t, const void*) { return 0; }
uint32_t stageRead(GLContext* gc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t, uint32_t,
                   void*) {
  ++gDeviceReads;
  gStaged = std::make_unique<ExactBuffer>(size_t(w) * h * 4);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      for (int c = 0; c < 4; ++c)
        gStaged->data()[(size_t(j) * w + i) * 4 + c] = surfaceByte(x + i, y + j, c);
  GLPixelReadBackSource& rb = gc->pixelPipeline->readBack[0];
  rb.memory = gStaged->data();
  rb.rowBytes = w * 4;
  rb.valid = 1;
  rb.format = GL_RGBA;
  rb.type = GL_UNSIGNED_BYTE;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  pipe->readBackX = x, pipe->readBackY = y, pipe->readBackWidth = w, pipe->readBackHeight = h;
  return 1;
}
uint32_t bitmapDone(GLContext*, int32_t, int32_t, const uint8_t*, GLBufferObject*, float, float,
                    float, float) {
  return 1;
}
uint32_t generationZero(GLContext*) { return 0; }
void* mapExact(GLContext*, GLBufferObject* b) {
  gMapped = std::make_unique<ExactBuffer>(size_t(b->size));
  memset(gMapped->data(), 0xA5, gMapped->size());
  return gMapped->data();
}
uint32_t unmap(GLContext*, GLBufferObject*) { return 1; }
void countFragment(GLContext*, const SwDrawColorAccessor*, const SwFragment*) { ++gFragments; }

class PixelCommandFuzz : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    DriConfig c{};
    c.rgbMode = 1;
    c.redBits = c.greenBits = c.blueBits = c.alphaBits = 8;
    c.depthBits = 24;
    c.stencilBits = 8;
    config_ = c;
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    __glUpdateScissorClip(gc);
    gc->state.raster.positionValid = 1;
    gc->state.colorBuffer.readBuffer = GL_BACK_LEFT;
    GLDeviceTable& t = gc->deviceTable;
    __glDeviceStore<kDevChoosePixelPath>(t, &choose);
    __glDeviceStore<kDevFreePixelPathResources>(t, &freeResources);
    __glDeviceStore<kDevDrawPixels>(t, &declineDraw);
    __glDeviceStore<kDevReadPixels>(t, &stageRead);
    __glDeviceStore<kDevBitmap>(t, &bitmapDone);
    __glDeviceStore<kDevGetHwGeneration>(t, &generationZero);
    __glDeviceStore<kDevMapBufferObject>(t, &mapExact);
    __glDeviceStore<kDevUnmapBufferObject>(t, &unmap);
    gc->swRaster.storeFragment = countFragment;
    gc->errorCode = 0;
    gFragments = 0;
    gDeviceReads = 0;
  }
  void TearDown() override {
    if (gc) {
      gc->drawDrawable = gc->readDrawable = nullptr;
      __glDestroyContext(gc);
    }
    gStaged.reset();
    gMapped.reset();
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // A buffer object of `size` bytes bound to the pack (point 2) or unpack
  // (point 3) binding under a fresh name.
  void bindBuffer(int point, uint64_t size) {
    auto* b = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
    b->name = ++lastName_;
    b->size = size;
    ASSERT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, b->name, b));
    gc->objects.bufferBindings[point] = {b->name, b};
  }
  void unbind(int point) { gc->objects.bufferBindings[point] = {}; }
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }

  DriConfig config_{};
  qmctx::TestDrawable drawable_{kWindowWidth, kWindowHeight};
  GLContext* gc = nullptr;
  uint32_t lastName_ = 100;
};

constexpr int kPack = 2, kUnpack = 3;

const Pair kDrawPairs[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE},         {GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_UNSIGNED_BYTE},          {GL_BGR, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE},    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {GL_ALPHA, GL_UNSIGNED_BYTE},        {GL_RED, GL_BYTE},
    {GL_GREEN, GL_SHORT},                {GL_RGBA, GL_FLOAT},
    {GL_RGB, GL_HALF_FLOAT},             {GL_RGBA, GL_UNSIGNED_INT},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5},   {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}, {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV},   {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_COLOR_INDEX, GL_UNSIGNED_BYTE},  {GL_COLOR_INDEX, GL_BITMAP},
    {GL_DEPTH_COMPONENT, GL_FLOAT},      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE}, {GL_STENCIL_INDEX, GL_BITMAP},
};

const Pair kReadPairs[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE},      {GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_UNSIGNED_BYTE},       {GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE_ALPHA, GL_FLOAT},   {GL_ALPHA, GL_UNSIGNED_SHORT},
    {GL_RED, GL_BYTE},                {GL_RG, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_FLOAT},              {GL_RGBA, GL_HALF_FLOAT},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}, {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA, GL_INT},
};

// Pairs the format check refuses, with the error each gives.
struct Refused {
  uint32_t format, type, error;
};
const Refused kRefusedDraws[] = {
    {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
    {GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
    {GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
    {0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
    {GL_RGBA, 0x1234, GL_INVALID_ENUM},
    {GL_LUMINANCE, GL_UNSIGNED_INT_8_8_8_8, GL_INVALID_OPERATION},
};
const Refused kRefusedReads[] = {
    {GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
    {GL_RGBA, GL_BITMAP, GL_INVALID_OPERATION},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
    {0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
};

struct Rect {
  int32_t x, y, width, height;
};
Rect randomRect(std::mt19937& rng) {
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  Rect r;
  r.width = pick(0, 7) == 0 ? pick(8000, 8300) : pick(1, 200);
  r.height = r.width > 1000 ? pick(1, 3) : pick(1, 30);
  r.x = pick(0, 3) == 0 ? kWindowWidth - pick(1, r.width) : pick(0, 40);
  r.y = pick(0, 3) == 0 ? kWindowHeight - pick(1, kWindowHeight) : pick(0, 4);
  return r;
}

// Where each byte of an RGBA8 (or BGRA8) client image lies under the pack
// state: the column, row and component of its pixel, or -1 for bytes
// outside every pixel.
struct PackedImage {
  std::vector<int32_t> column, row, component;
};
PackedImage locate(const StoreLayout& s, int32_t width, int32_t height, size_t bytes) {
  PackedImage m{std::vector<int32_t>(bytes, -1), std::vector<int32_t>(bytes, -1),
                std::vector<int32_t>(bytes, -1)};
  const size_t a = size_t(s.alignment);
  const size_t stride = (size_t(s.rowLength > 0 ? s.rowLength : width) * 4 + a - 1) / a * a;
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i)
      for (int c = 0; c < 4; ++c) {
        const size_t at = (size_t(s.skipRows) + j) * stride + (size_t(s.skipPixels) + i) * 4 + c;
        m.column[at] = i;
        m.row[at] = j;
        m.component[at] = c;
      }
  return m;
}

// Random reads into client memory and into pack buffers: nothing is
// written outside the image's bytes, the padding and skipped bytes keep
// their values, and an RGBA8 or BGRA8 read places every pixel of the
// window where the pack state says.
TEST_F(PixelCommandFuzz, ReadsWriteOnlyTheImage) {
  std::mt19937 rng(fuzzSeed(7001));
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    const Pair& p = kReadPairs[pick(0, int32_t(std::size(kReadPairs)) - 1)];
    const Rect r = randomRect(rng);
    const StoreLayout layout = randomLayout(rng, r.width, r.height, 1);
    const bool packBuffer = pick(0, 3) == 0;
    const uint32_t offset = packBuffer ? uint32_t(pick(0, 9)) : 0;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << std::hex << p.format << "/"
                                    << p.type << std::dec << " " << r.x << "," << r.y << " "
                                    << r.width << "x" << r.height << " align "
                                    << layout.alignment << " row " << layout.rowLength
                                    << " skip " << layout.skipPixels << "," << layout.skipRows
                                    << " pack buffer " << packBuffer << " at " << offset);
    gc->pixel.pack = storeState(layout);
    const size_t bytes = size_t(clientBytes(layout, r.width, r.height, 1, p.format, p.type));
    std::unique_ptr<ExactBuffer> client;
    uint8_t* image;
    if (packBuffer) {
      bindBuffer(kPack, offset + bytes);
      gMapped.reset();
      __glexec_ReadPixels(r.x, r.y, r.width, r.height, p.format, p.type,
                          reinterpret_cast<void*>(uintptr_t(offset)));
      unbind(kPack);
      ASSERT_EQ(error(), 0u);
      ASSERT_TRUE(gMapped);
      for (uint32_t i = 0; i < offset; ++i) ASSERT_EQ(gMapped->data()[i], 0xA5);
      image = gMapped->data() + offset;
    } else {
      client = std::make_unique<ExactBuffer>(bytes);
      memset(client->data(), 0xA5, bytes);
      __glexec_ReadPixels(r.x, r.y, r.width, r.height, p.format, p.type, client->data());
      ASSERT_EQ(error(), 0u);
      image = client->data();
    }
    const bool rgba8 = p.type == GL_UNSIGNED_BYTE && (p.format == GL_RGBA || p.format == GL_BGRA);
    if (!rgba8) continue;
    const PackedImage m = locate(layout, r.width, r.height, bytes);
    for (size_t b = 0; b < bytes; ++b) {
      const int32_t i = m.column[b], j = m.row[b];
      if (i < 0) {
        ASSERT_EQ(image[b], 0xA5) << "byte " << b << " outside every pixel";
        continue;
      }
      if (r.x + i >= kWindowWidth || r.y + j >= kWindowHeight) continue;  // undefined
      int c = m.component[b];
      if (p.format == GL_BGRA && c != 3) c = 2 - c;
      ASSERT_EQ(image[b], surfaceByte(r.x + i, r.y + j, c)) << "pixel " << i << "," << j;
    }
  }
  gc->pixel.pack = storeState(StoreLayout{});
}

// A read clipped at the read buffer's right edge keeps the client rows the
// requested width apart: 4 x 2 RGBA8 pixels from two columns before the
// edge put row 1 at byte 16, and the clipped pixels' bytes stay as they were.
TEST_F(PixelCommandFuzz, ReadClippedAtTheRightEdgeKeepsTheRequestedRowWidth) {
  const int32_t x = kWindowWidth - 2;
  std::vector<uint8_t> out(32, 0xA5);
  __glexec_ReadPixels(x, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  ASSERT_EQ(error(), 0u);
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t b = 0; b < 16; ++b) {
      const uint8_t want = b < 8 ? surfaceByte(x + b / 4, row, b % 4) : 0xA5;
      EXPECT_EQ(out[size_t(row * 16 + b)], want) << row << " " << b;
    }
}

// Random draws from client memory and from unpack buffers: the software
// draw path reads only the image's bytes and, at zoom 1, stores one
// fragment per pixel (stencil indices go to the drawable's stencil
// buffer, which the test drawable has not).
TEST_F(PixelCommandFuzz, DrawsReadOnlyTheImage) {
  std::mt19937 rng(fuzzSeed(7002));
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  const float zooms[] = {1.0f, 1.0f, 2.0f, 0.5f, 0.3f, -1.0f, -0.5f};
  for (int round = 0; round < 300; ++round) {
    const Pair& p = kDrawPairs[pick(0, int32_t(std::size(kDrawPairs)) - 1)];
    const Rect r = randomRect(rng);
    const StoreLayout layout = randomLayout(rng, r.width, r.height, 1);
    const bool unpackBuffer = pick(0, 3) == 0;
    const uint32_t offset = unpackBuffer ? uint32_t(pick(0, 9)) : 0;
    const float zoomX = zooms[pick(0, int32_t(std::size(zooms)) - 1)];
    const float zoomY = zooms[pick(0, int32_t(std::size(zooms)) - 1)];
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << std::hex << p.format << "/"
                                    << p.type << std::dec << " " << r.width << "x" << r.height
                                    << " align " << layout.alignment << " row "
                                    << layout.rowLength << " skip " << layout.skipPixels << ","
                                    << layout.skipRows << " swap " << layout.swapBytes
                                    << " zoom " << zoomX << "," << zoomY << " unpack buffer "
                                    << unpackBuffer << " at " << offset);
    gc->pixel.unpack = storeState(layout);
    gc->pixel.transfer.zoomX = zoomX;
    gc->pixel.transfer.zoomY = zoomY;
    gc->state.raster.position[0] = float(r.x % 64);
    gc->state.raster.position[1] = float(r.y);
    const size_t bytes = size_t(clientBytes(layout, r.width, r.height, 1, p.format, p.type));
    gFragments = 0;
    if (unpackBuffer) {
      bindBuffer(kUnpack, offset + bytes);
      gMapped.reset();
      __glim_DrawPixels(r.width, r.height, p.format, p.type,
                        reinterpret_cast<const void*>(uintptr_t(offset)));
      unbind(kUnpack);
      ASSERT_TRUE(gMapped);
    } else {
      ExactBuffer client(bytes);
      fillRandom(rng, client, p.type);
      const std::vector<uint8_t> before(client.data(), client.data() + bytes);
      __glim_DrawPixels(r.width, r.height, p.format, p.type, client.data());
      ASSERT_TRUE(memcmp(before.data(), client.data(), bytes) == 0);
    }
    ASSERT_EQ(error(), 0u);
    const bool fragments = p.format != GL_STENCIL_INDEX;
    if (fragments && zoomX == 1.0f && zoomY == 1.0f) {
      // One fragment per pixel inside the clip rectangle; the drawable is
      // stored top-down, so rows run down from the raster position.
      const int32_t* clip = gc->state.viewport.clipRect;
      auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        const int64_t n = std::min(a1, b1) - std::max(a0, b0);
        return uint64_t(n > 0 ? n : 0);
      };
      const int64_t x0 = r.x % 64;
      const int64_t y0 = drawable_.d.windowFlag ? int64_t(r.y) - r.height : int64_t(r.y);
      ASSERT_GT(clip[2], clip[0]);
      ASSERT_EQ(gFragments, overlap(x0, x0 + r.width, clip[0], clip[2]) *
                                overlap(y0, y0 + r.height, clip[1], clip[3]));
    }
  }
  gc->pixel.unpack = storeState(StoreLayout{});
  gc->pixel.transfer.zoomX = gc->pixel.transfer.zoomY = 1.0f;
}

// Float colour and depth images at an odd byte address (alignment 1) draw
// their pixels, read from the client's bytes as they lie.
TEST_F(PixelCommandFuzz, FloatImagesAtOddAddressesDraw) {
  gc->pixel.unpack = storeState(StoreLayout{});
  gc->pixel.unpack.alignment = 1;
  gc->state.raster.position[0] = 1.0f;
  gc->state.raster.position[1] = 20.0f;
  for (const uint32_t format : {uint32_t(GL_RGBA), uint32_t(GL_DEPTH_COMPONENT)}) {
    SCOPED_TRACE(testing::Message() << std::hex << format);
    const size_t pixelBytes = format == GL_RGBA ? 16 : 4;
    std::vector<uint8_t> bytes(1 + 3 * 2 * pixelBytes);
    for (size_t i = 1; i < bytes.size(); i += 4) {
      const float half = 0.5f;
      memcpy(&bytes[i], &half, 4);
    }
    gFragments = 0;
    __glim_DrawPixels(3, 2, format, GL_FLOAT, bytes.data() + 1);
    EXPECT_EQ(error(), 0u);
    if (format == GL_RGBA) {
      EXPECT_EQ(gFragments, 6u);
    }
  }
  gc->pixel.unpack = storeState(StoreLayout{});
}

// Refused formats and types, negative and zero sizes: an error (or
// nothing) and not a byte of the client's memory touched, for reads and
// draws alike.
TEST_F(PixelCommandFuzz, RefusedAndEmptyCommandsTouchNothing) {
  std::vector<uint8_t> buffer(4096, 0x5A);
  const std::vector<uint8_t> poison = buffer;
  for (const Refused& c : kRefusedReads) {
    SCOPED_TRACE(testing::Message() << "read " << std::hex << c.format << "/" << c.type);
    __glexec_ReadPixels(0, 0, 4, 4, c.format, c.type, buffer.data());
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(gDeviceReads, 0);
  }
  for (const Refused& c : kRefusedDraws) {
    SCOPED_TRACE(testing::Message() << "draw " << std::hex << c.format << "/" << c.type);
    __glim_DrawPixels(4, 4, c.format, c.type, buffer.data());
    EXPECT_EQ(error(), c.error);
  }
  const struct {
    int32_t width, height;
    uint32_t error;
  } sizes[] = {{-1, 4, GL_INVALID_VALUE}, {4, -1, GL_INVALID_VALUE},
               {INT32_MIN, INT32_MIN, GL_INVALID_VALUE}, {0, 4, 0}, {4, 0, 0}, {0, 0, 0}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    __glexec_ReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    EXPECT_EQ(error(), s.error);
    __glim_DrawPixels(s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    EXPECT_EQ(error(), s.error);
    __glim_Bitmap(s.width, s.height, 0, 0, 0, 0, buffer.data());
    EXPECT_EQ(error(), s.error);
  }
  EXPECT_EQ(gDeviceReads, 0);
  EXPECT_EQ(gFragments, 0u);
  EXPECT_TRUE(buffer == poison);
}

// Pack and unpack buffers one byte too small for the transfer, or whose
// transfer's byte count only fits after wrapping at 32 or 64 bits: the
// command records GL_INVALID_OPERATION and maps, reads and writes nothing.
TEST_F(PixelCommandFuzz, BuffersTooSmallForTheTransferAreRefused) {
  std::mt19937 rng(fuzzSeed(7003));
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  enum Command { kRead, kDraw, kBitmap };
  struct Case {
    Command command;
    Pair pair;
    int32_t width, height;
    StoreLayout layout;
    uint32_t offset;
    uint64_t size;  // of the buffer object
  };
  std::vector<Case> cases;
  for (int round = 0; round < 200; ++round) {
    Case c{};
    c.command = Command(pick(0, 2));
    c.pair = c.command == kRead     ? kReadPairs[pick(0, int32_t(std::size(kReadPairs)) - 1)]
             : c.command == kDraw ? kDrawPairs[pick(0, int32_t(std::size(kDrawPairs)) - 1)]
                                  : Pair{GL_COLOR_INDEX, GL_BITMAP};
    const Rect r = randomRect(rng);
    c.width = r.width;
    c.height = r.height;
    c.layout = randomLayout(rng, r.width, r.height, 1);
    c.offset = uint32_t(pick(0, 9));
    c.size = c.offset +
             clientBytes(c.layout, c.width, c.height, 1, c.pair.format, c.pair.type) - 1;
    cases.push_back(c);
  }
  // 65536 x 16385 RGBA8 rows: 2^32 + 2^18 bytes, 2^18 after a 32-bit wrap.
  cases.push_back({kRead, {GL_RGBA, GL_UNSIGNED_BYTE}, 65536, 16385, {}, 0, 1u << 18});
  cases.push_back({kDraw, {GL_RGBA, GL_UNSIGNED_BYTE}, 65536, 16385, {}, 0, 1u << 18});
  // A row length of 2^31 - 1 and 2^31 - 1 rows of RGBA32F: the byte count
  // needs 66 bits.
  StoreLayout wide;
  wide.rowLength = 0x7FFFFFFF;
  cases.push_back({kRead, {GL_RGBA, GL_FLOAT}, 1, 0x7FFFFFFF, wide, 0, 1u << 20});
  cases.push_back({kDraw, {GL_RGBA, GL_FLOAT}, 1, 0x7FFFFFFF, wide, 0, 1u << 20});
  cases.push_back({kBitmap, {GL_COLOR_INDEX, GL_BITMAP}, 0x7FFFFFFF, 0x7FFFFFFF, {}, 0, 1u << 20});
  // Offsets past the buffer, up to one that wraps the address space.
  cases.push_back({kRead, {GL_RGBA, GL_UNSIGNED_BYTE}, 1, 1, {}, 0xFFFFFFFFu, 16});
  cases.push_back({kDraw, {GL_RGBA, GL_UNSIGNED_BYTE}, 1, 1, {}, 17, 16});

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " " << std::hex
                                    << c.pair.format << "/" << c.pair.type << std::dec << " "
                                    << c.width << "x" << c.height << " align "
                                    << c.layout.alignment << " row " << c.layout.rowLength
                                    << " skip " << c.layout.skipPixels << ","
                                    << c.layout.skipRows << " at " << c.offset << " of "
                                    << c.size);
    const int point = c.command == kRead ? kPack : kUnpack;
    gc->pixel.pack = gc->pixel.unpack = storeState(c.layout);
    bindBuffer(point, c.size);
    gMapped.reset();
    gDeviceReads = 0;
    gFragments = 0;
    gc->state.raster.position[0] = 1.0f;
    const auto at = reinterpret_cast<uint8_t*>(uintptr_t(c.offset));
    if (c.command == kRead)
      __glexec_ReadPixels(0, 0, c.width, c.height, c.pair.format, c.pair.type, at);
    else if (c.command == kDraw)
      __glim_DrawPixels(c.width, c.height, c.pair.format, c.pair.type, at);
    else
      __glim_Bitmap(c.width, c.height, 0, 0, 2, 0, at);
    unbind(point);
    EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
    EXPECT_FALSE(gMapped);
    EXPECT_EQ(gDeviceReads, 0);
    EXPECT_EQ(gFragments, 0u);
    EXPECT_EQ(gc->state.raster.position[0], 1.0f);
  }
  gc->pixel.pack = gc->pixel.unpack = storeState(StoreLayout{});
}

// glReadnPixels with a bufSize one byte short of the image, or with an
// image whose byte count wraps 32 bits to fit: refused, nothing written.
TEST_F(PixelCommandFuzz, ReadnPixelsRefusesShortBuffers) {
  std::mt19937 rng(fuzzSeed(7004));
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 100; ++round) {
    const Pair& p = kReadPairs[pick(0, int32_t(std::size(kReadPairs)) - 1)];
    const Rect r = randomRect(rng);
    const StoreLayout layout = randomLayout(rng, r.width, r.height, 1);
    SCOPED_TRACE(testing::Message() << "round " << round);
    gc->pixel.pack = storeState(layout);
    const size_t bytes = size_t(clientBytes(layout, r.width, r.height, 1, p.format, p.type));
    ExactBuffer client(bytes);
    memset(client.data(), 0xA5, bytes);
    __glimES2_ReadnPixels(r.x, r.y, r.width, r.height, p.format, p.type, GLsizei(bytes - 1),
                          client.data());
    ASSERT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
    for (size_t b = 0; b < bytes; ++b) ASSERT_EQ(client.data()[b], 0xA5);
    __glimES2_ReadnPixels(r.x, r.y, r.width, r.height, p.format, p.type, GLsizei(bytes),
                          client.data());
    ASSERT_EQ(error(), 0u);
  }
  gc->pixel.pack = storeState(StoreLayout{});
  uint8_t small[64];
  memset(small, 0xA5, sizeof small);
  gDeviceReads = 0;
  // 65536 x 16385 RGBA8: 2^32 + 2^18 bytes.
  __glimES2_ReadnPixels(0, 0, 65536, 16385, GL_RGBA, GL_UNSIGNED_BYTE, 1 << 18, small);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(gDeviceReads, 0);
  for (uint8_t b : small) EXPECT_EQ(b, 0xA5);
}

}  // namespace
