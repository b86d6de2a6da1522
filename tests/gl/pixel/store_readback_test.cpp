// The memory-to-memory store of a client image into an internal image and
// its read-back through a mapped surface: a table of client format and type
// pairs stored into RGBA8, RGBA16F, RGBA32F, RGB565 and L8A8 under varied
// pixel-store states and compared with values computed from the GL
// conversion rules, the depth layouts, every block layout, lossless pairs
// round tripped bit for bit, the block-row store padded per image, and
// block rows read and written at the client's row stride. Client buffers
// are exactly as large as the pixel-store rules give; the bytes around a
// packed image stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "pixel/pixel.h"
#include "pixel/pixel_run.h"
#include "pixel/pixel_state.h"
#include "pixel/tex_format.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

void* testMalloc(void*, size_t n) { return malloc(n); }
void* testCalloc(void*, size_t n, size_t s) { return calloc(n, s); }
void testFree(void*, void* b) { free(b); }
int g_callocsLeft = -1;  // calloc fails once this many have succeeded (-1: never)
void* limitedCalloc(void*, size_t n, size_t s) {
  if (g_callocsLeft == 0) return nullptr;
  if (g_callocsLeft > 0) --g_callocsLeft;
  return calloc(n, s);
}

struct Store {
  int32_t alignment = 4, rowLength = 0, skipPixels = 0, skipRows = 0, swapBytes = 0;
};

// Bytes of a client image under the pixel-store rules: rows padded to the
// alignment, the last row only as long as the image.
size_t clientBytes(int32_t w, int32_t h, int32_t pixel, int32_t element, const Store& s,
                   size_t* strideOut = nullptr) {
  const int32_t len = s.rowLength > 0 ? s.rowLength : w;
  size_t stride = size_t(len) * pixel;
  if (element < s.alignment) stride = (stride + s.alignment - 1) / s.alignment * s.alignment;
  if (strideOut) *strideOut = stride;
  return (size_t(s.skipRows) + h - 1) * stride + size_t(s.skipPixels + w) * pixel;
}

void applyStore(GLPixelStoreState& state, const Store& s) {
  state = GLPixelStoreState{};
  state.alignment = s.alignment;
  state.rowLength = s.rowLength;
  state.skipPixels = s.skipPixels;
  state.skipRows = s.skipRows;
  state.swapBytes = s.swapBytes;
}

// A client pixel layout and how its channels become RGBA floats.
struct ClientPair {
  const char* name;
  uint32_t format, type;
  int32_t pixel, element;
  // The RGBA value of the pixel at p (element order of the layout).
  void (*decode)(const uint8_t* p, float rgba[4]);
};

uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
float u8(uint32_t v) { return __glUByteToFloat[v & 255]; }
// IEEE half precision, every class.
float half(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  const float sign = h & 0x8000 ? -1.0f : 1.0f;
  if (e == 0) return sign * std::ldexp(float(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(float(1024 + m), e - 25);
}
// k / 64 for 0 <= k <= 64 as a half, exactly.
uint16_t halfOf(int k) {
  if (k == 0) return 0;
  int e = 0;
  while ((k << e) < 64) ++e;
  // k / 64 = 2^-e * (k << e) / 64, with (k << e) / 64 in [1, 2).
  return uint16_t(((15 - e) << 10) | ((((k << e) - 64) << 10) / 64));
}
float bits(uint32_t v, int shift, int n) { return float((v >> shift) & ((1u << n) - 1)) / float((1u << n) - 1); }

const ClientPair kPairs[] = {
    {"RGBA/UBYTE", GL_RGBA, GL_UNSIGNED_BYTE, 4, 1,
     [](const uint8_t* p, float c[4]) { for (int i = 0; i < 4; ++i) c[i] = u8(p[i]); }},
    {"BGRA/UBYTE", GL_BGRA, GL_UNSIGNED_BYTE, 4, 1,
     [](const uint8_t* p, float c[4]) {
       c[0] = u8(p[2]), c[1] = u8(p[1]), c[2] = u8(p[0]), c[3] = u8(p[3]);
     }},
    {"RGB/UBYTE", GL_RGB, GL_UNSIGNED_BYTE, 3, 1,
     [](const uint8_t* p, float c[4]) { c[0] = u8(p[0]), c[1] = u8(p[1]), c[2] = u8(p[2]), c[3] = 1; }},
    {"LA/UBYTE", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 1,
     [](const uint8_t* p, float c[4]) { c[0] = c[1] = c[2] = u8(p[0]), c[3] = u8(p[1]); }},
    {"RGBA/USHORT", GL_RGBA, GL_UNSIGNED_SHORT, 8, 2,
     [](const uint8_t* p, float c[4]) {
       for (int i = 0; i < 4; ++i) c[i] = float(load16(p + 2 * i)) / 65535.0f;
     }},
    {"RGBA/FLOAT", GL_RGBA, GL_FLOAT, 16, 4,
     [](const uint8_t* p, float c[4]) { std::memcpy(c, p, 16); }},
    {"RGB/565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 2,
     [](const uint8_t* p, float c[4]) {
       const uint16_t v = load16(p);
       c[0] = bits(v, 11, 5), c[1] = bits(v, 5, 6), c[2] = bits(v, 0, 5), c[3] = 1;
     }},
    {"RGBA/4444", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 2,
     [](const uint8_t* p, float c[4]) {
       const uint16_t v = load16(p);
       for (int i = 0; i < 4; ++i) c[i] = bits(v, 12 - 4 * i, 4);
     }},
    {"RGBA/5551", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, 2,
     [](const uint8_t* p, float c[4]) {
       const uint16_t v = load16(p);
       c[0] = bits(v, 11, 5), c[1] = bits(v, 6, 5), c[2] = bits(v, 1, 5), c[3] = bits(v, 0, 1);
     }},
    {"BGRA/8888REV", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 4,
     [](const uint8_t* p, float c[4]) {
       const uint32_t v = load32(p);
       c[0] = u8((v >> 16) & 255), c[1] = u8((v >> 8) & 255), c[2] = u8(v & 255), c[3] = u8(v >> 24);
     }},
    {"RGBA/HALF", GL_RGBA, GL_HALF_FLOAT, 8, 2,
     [](const uint8_t* p, float c[4]) { for (int i = 0; i < 4; ++i) c[i] = half(load16(p + 2 * i)); }},
    {"RGB/HALF", GL_RGB, GL_HALF_FLOAT, 6, 2,
     [](const uint8_t* p, float c[4]) {
       for (int i = 0; i < 3; ++i) c[i] = half(load16(p + 2 * i));
       c[3] = 1;
     }},
    // Signed components: v / (2^(n-1) - 1), so the most negative value is
    // a little below -1.
    {"RGBA/BYTE", GL_RGBA, GL_BYTE, 4, 1,
     [](const uint8_t* p, float c[4]) { for (int i = 0; i < 4; ++i) c[i] = float(int8_t(p[i])) * 0.007874016f; }},
    {"LA/SHORT", GL_LUMINANCE_ALPHA, GL_SHORT, 4, 2,
     [](const uint8_t* p, float c[4]) {
       c[0] = c[1] = c[2] = float(int16_t(load16(p))) * (1.0f / 32767.0f);
       c[3] = float(int16_t(load16(p + 2))) * (1.0f / 32767.0f);
     }},
    {"RGBA/INT", GL_RGBA, GL_INT, 16, 4,
     [](const uint8_t* p, float c[4]) {
       for (int i = 0; i < 4; ++i) c[i] = float(double(int32_t(load32(p + 4 * i))) / 2147483647.0);
     }},
};

// An internal image: its layout, and the value a stored RGBA value reads
// back as in GL_RGBA floats.
struct Internal {
  const char* name;
  uint32_t format, type;
  int32_t pixel;
  float (*quantise)(float v, int channel);
  float tolerance;
};

// Floats become unsigned normalised components by adding 0.5 and
// truncating, packed fields by truncating.
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
float unorm(float v, int n) {
  const float m = float((1 << n) - 1);
  return std::trunc(clamp01(v) * m + 0.5f) / m;
}
float packedField(float v, int n) {
  const float m = float((1 << n) - 1);
  return std::trunc(clamp01(v) * m) / m;
}

const Internal kInternals[] = {
    {"RGBA8", GL_RGBA, GL_UNSIGNED_BYTE, 4, [](float v, int) { return unorm(v, 8); }, 1e-6f},
    {"RGBA16F", GL_RGBA, GL_HALF_FLOAT, 8, [](float v, int) { return v; }, 1.0f / 2048},
    {"RGBA32F", GL_RGBA, GL_FLOAT, 16, [](float v, int) { return v; }, 1e-6f},
    {"RGB565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2,
     [](float v, int c) { return packedField(v, c == 1 ? 6 : 5); }, 1e-6f},
    {"L8A8", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, [](float v, int) { return unorm(v, 8); },
     1e-6f},
};

struct StoreReadBack : ::testing::Test {
  BareContext ctx;
  GLContext* gc = ctx.gc();
  GLPixelPipeline* p = ctx.pipe();
  void SetUp() override {
    gc->imports.malloc = testMalloc;
    gc->imports.calloc = testCalloc;
    gc->imports.free = testFree;
    __glInitConversionTables();
    __glInitPixelState(gc);
    gc->config.rgbMode = 1;
  }
  void TearDown() override {
    __glFreePixelState(gc);
  }

  // Stores a client image into internal memory.
  void store(const ClientPair& c, const void* pixels, int32_t w, int32_t h, int32_t d,
             uint32_t format, uint32_t type, uint32_t base, void* internal) {
    __glPixelResetPipeline(p);
    ASSERT_EQ(__glPixelSetupClientSource(gc, p, w, h, d, c.format, c.type, pixels), 1);
    ASSERT_EQ(__glPixelSetupInternalDest(gc, p, format, type, internal), 1);
    p->destBaseFormat = base;
    ASSERT_EQ(__glPixelInitSource(gc, p), 1);
    ASSERT_EQ(__glPixelInitDest(gc, p), 1);
    __glPixelRunTexImage(gc, p, 1);
  }

  // Reads internal memory (a surface of rowBytes per row) into a client image.
  void readBack(const void* surface, int32_t rowBytes, uint32_t sformat, uint32_t stype,
                int32_t w, int32_t h, uint32_t format, uint32_t type, void* pixels) {
    __glPixelResetPipeline(p);
    ASSERT_EQ(__glPixelSetupInternalSource(gc, p, w, h, 1, sformat, stype, surface), 1);
    p->sourceAddress = 0;
    p->sourceRowStep = 1;
    p->readBack[0] = {const_cast<void*>(surface), rowBytes, 1, sformat, stype};
    ASSERT_EQ(__glPixelSetupClientDest(gc, p, format, type, pixels), 1);
    ASSERT_EQ(__glPixelInitDest(gc, p), 1);
    __glPixelRunReadPixels(gc, p, kGLPixelKindMemory);
  }
};

// A client image of w × h pixels of distinct values in the pair's layout.
std::vector<uint8_t> clientImage(const ClientPair& c, int32_t w, int32_t h, const Store& s,
                                 size_t* stride, uint32_t seed) {
  std::vector<uint8_t> img(clientBytes(w, h, c.pixel, c.element, s, stride), 0x5C);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = img.data() + (size_t(s.skipRows) + y) * *stride + size_t(s.skipPixels + x) * c.pixel;
      if (c.type == GL_HALF_FLOAT) {
        for (int32_t i = 0; i < c.pixel / 2; ++i) {
          const uint16_t v = halfOf(int((seed + 37u * uint32_t(x + 7 * y) + 11u * i) % 65u));
          std::memcpy(px + 2 * i, &v, 2);
        }
      } else if (c.type == GL_FLOAT) {
        for (int i = 0; i < 4; ++i) {
          const float v = float((seed + 37u * uint32_t(x + 7 * y) + 11u * i) % 97u) / 96.0f;
          std::memcpy(px + 4 * i, &v, 4);
        }
      } else {
        for (int32_t b = 0; b < c.pixel; ++b) px[b] = uint8_t(seed + 31 * (x + 5 * y) + 7 * b);
      }
      // A swapped layout holds each element with its bytes reversed.
      if (s.swapBytes && c.element > 1)
        for (int32_t e = 0; e < c.pixel; e += c.element)
          for (int32_t b = 0; b < c.element / 2; ++b) std::swap(px[e + b], px[e + c.element - 1 - b]);
    }
  return img;
}

// A pixel of a client image whose elements may be byte-swapped, in host order.
std::vector<uint8_t> hostPixel(const uint8_t* p, int32_t pixel, int32_t element, bool swapped) {
  std::vector<uint8_t> v(p, p + pixel);
  if (swapped && element > 1)
    for (int32_t e = 0; e + element <= pixel; e += element)
      std::reverse(v.begin() + e, v.begin() + e + element);
  return v;
}

TEST_F(StoreReadBack, StoredValuesReadBackAsTheConversionRulesGive) {
  // Unpack and pack pixel-store states: alignment, row length, skip pixels,
  // skip rows, swap bytes.
  const struct {
    Store unpack, pack;
  } states[] = {
      {{}, {1}},
      {{1, 7, 2, 1, 0}, {8, 0, 1, 2, 1}},
      {{2, 0, 1, 0, 1}, {2, 9, 0, 1, 0}},
      {{8, 6, 0, 2, 1}, {4, 6, 1, 0, 1}},
  };
  const int32_t w = 5, h = 3;
  for (const auto& st : states)
    for (const ClientPair& c : kPairs)
      for (const Internal& in : kInternals) {
        SCOPED_TRACE(std::string(c.name) + " into " + in.name + ", unpack align " +
                     std::to_string(st.unpack.alignment) + " pack align " +
                     std::to_string(st.pack.alignment));
        size_t stride, outStride;
        const std::vector<uint8_t> src = clientImage(c, w, h, st.unpack, &stride, 3);
        std::vector<uint8_t> internal(size_t(w) * h * in.pixel + 16, 0xEE);
        applyStore(ctx.unpack(), st.unpack);
        store(c, src.data(), w, h, 1, in.format, in.type, in.format, internal.data());
        for (size_t i = size_t(w) * h * in.pixel; i < internal.size(); ++i)
          ASSERT_EQ(internal[i], 0xEE) << "written past the internal image";
        std::vector<uint8_t> out(clientBytes(w, h, 16, 4, st.pack, &outStride), 0xA7);
        applyStore(ctx.pack(), st.pack);
        readBack(internal.data(), w * in.pixel, in.format, in.type, w, h, GL_RGBA, GL_FLOAT,
                 out.data());
        std::vector<uint8_t> untouched(out.size(), 0xA7);
        bool reported = false;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const size_t from = (size_t(st.unpack.skipRows) + y) * stride +
                                size_t(st.unpack.skipPixels + x) * c.pixel;
            float rgba[4];
            c.decode(hostPixel(src.data() + from, c.pixel, c.element, st.unpack.swapBytes).data(),
                     rgba);
            float want[4];
            for (int i = 0; i < 4; ++i) want[i] = in.quantise(rgba[i], i);
            // The direct RGBA store takes the high byte of a 16-bit component;
            // a swapped source takes the general path, which rounds.
            if (c.type == GL_UNSIGNED_SHORT && in.format == GL_RGBA && in.type == GL_UNSIGNED_BYTE &&
                !st.unpack.swapBytes)
              for (int i = 0; i < 4; ++i) want[i] = u8(uint32_t(std::lround(rgba[i] * 65535.0f)) >> 8);
            if (in.format == GL_RGB) want[3] = 1.0f;
            if (in.format == GL_LUMINANCE_ALPHA) want[1] = want[2] = want[0];
            // Read as a read: float components that need no unpacking are
            // clamped into GL_FLOAT, converted half components are not.
            if (in.type == GL_FLOAT)
              for (float& v : want) v = clamp01(v);
            const size_t at = (size_t(st.pack.skipRows) + y) * outStride +
                              size_t(st.pack.skipPixels + x) * 16;
            float got[4];
            std::memcpy(got, hostPixel(out.data() + at, 16, 4, st.pack.swapBytes).data(), 16);
            std::memcpy(untouched.data() + at, out.data() + at, 16);
            for (int i = 0; i < 4 && !reported; ++i)
              if (!(std::fabs(got[i] - want[i]) <= in.tolerance + 1e-7f)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " channel " << i << ": " << got[i]
                              << " for " << want[i];
                reported = true;  // one report per combination
              }
          }
        EXPECT_EQ(out, untouched) << "bytes outside the packed pixels changed";
      }
}

// Unpack skip images and image height move a three-dimensional store only;
// a one- or two-dimensional store reads the 2D image from its first row.
TEST_F(StoreReadBack, SkipImagesApplyOnlyToThreeDimensionalStores) {
  const int32_t w = 3, h = 2, skip = 3, imageHeight = 5;
  const size_t row = size_t(w) * 4, image = row * imageHeight;
  for (int32_t dimensions : {1, 2, 3}) {
    SCOPED_TRACE(dimensions);
    // Exactly the bytes the transfer may touch: the 2D image, or for 3D the
    // skipped images and the image after them.
    std::vector<uint8_t> src(dimensions == 3 ? image * skip + row * h : row * h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 11 + 5);
    ctx.unpack() = GLPixelStoreState{};
    ctx.unpack().alignment = 1;
    ctx.unpack().skipImages = skip;
    ctx.unpack().imageHeight = imageHeight;
    std::vector<uint8_t> internal(row * h + 8, 0xEE);
    __glPixelResetPipeline(p);
    p->dimensionality = dimensions;
    ASSERT_EQ(__glPixelSetupClientSource(gc, p, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, src.data()),
              1);
    ASSERT_EQ(__glPixelSetupInternalDest(gc, p, GL_RGBA, GL_UNSIGNED_BYTE, internal.data()), 1);
    p->destBaseFormat = GL_RGBA;
    __glPixelRunTexImage(gc, p, 1);
    const size_t first = dimensions == 3 ? image * skip : 0;
    EXPECT_EQ(std::memcmp(internal.data(), src.data() + first, row * h), 0);
    for (size_t i = row * h; i < internal.size(); ++i) ASSERT_EQ(internal[i], 0xEE) << i;
  }
}

// ---- depth rows ----

// GL_DEPTH_COMPONENT in unsigned short, unsigned int and float stored into
// each depth layout of the format table and read back as floats: the value
// the layout's bits hold, within one step of them.
TEST_F(StoreReadBack, DepthRowsStoreAndReadBackWithinTheLayoutsPrecision) {
  const struct {
    const char* name;
    uint32_t type;
    int32_t bytes;
    int32_t bits;  // depth bits the layout keeps
  } layouts[] = {
      {"D16", GL_UNSIGNED_SHORT, 2, 16},
      {"D24X8", kGLType24In32Low, 4, 24},
      {"X8D24", kGLType24In32High, 4, 24},
      {"D32F", GL_FLOAT, 4, 32},
  };
  const struct {
    const char* name;
    uint32_t type;
    int32_t bytes;
  } clients[] = {{"USHORT", GL_UNSIGNED_SHORT, 2}, {"UINT", GL_UNSIGNED_INT, 4}, {"FLOAT", GL_FLOAT, 4}};
  const int32_t w = 7, h = 3, n = w * h;
  applyStore(ctx.unpack(), Store{1});
  applyStore(ctx.pack(), Store{1});
  for (const auto& c : clients)
    for (const auto& l : layouts) {
      SCOPED_TRACE(std::string(c.name) + " into " + l.name);
      std::vector<uint8_t> src(size_t(n) * c.bytes);
      std::vector<double> value(n);
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t r = uint32_t(i) * 2654435761u;
        if (c.type == GL_UNSIGNED_SHORT) {
          const uint16_t v = i == 0 ? 0 : i == 1 ? 0xFFFF : uint16_t(r >> 16);
          std::memcpy(&src[size_t(i) * 2], &v, 2);
          value[i] = v / 65535.0;
        } else if (c.type == GL_UNSIGNED_INT) {
          const uint32_t v = i == 0 ? 0 : i == 1 ? 0xFFFFFFFFu : r;
          std::memcpy(&src[size_t(i) * 4], &v, 4);
          value[i] = v / 4294967295.0;
        } else {
          const float v = i == 0 ? 0.0f : i == 1 ? 1.0f : float(r >> 8) / 16777216.0f;
          std::memcpy(&src[size_t(i) * 4], &v, 4);
          value[i] = v;
        }
      }
      const ClientPair pair{c.name, GL_DEPTH_COMPONENT, c.type, c.bytes, c.bytes, nullptr};
      std::vector<uint8_t> internal(size_t(n) * l.bytes + 16, 0xEE);
      store(pair, src.data(), w, h, 1, GL_DEPTH_COMPONENT, l.type, GL_DEPTH_COMPONENT,
            internal.data());
      for (size_t i = size_t(n) * l.bytes; i < internal.size(); ++i)
        ASSERT_EQ(internal[i], 0xEE) << "written past the depth image";
      std::vector<float> got(size_t(n) + 2, -5.0f);
      readBack(internal.data(), w * l.bytes, GL_DEPTH_COMPONENT, l.type, w, h, GL_DEPTH_COMPONENT,
               GL_FLOAT, got.data());
      const double step = l.bits == 32 ? 1e-6 : 1.0 / double((1u << l.bits) - 1);
      for (int32_t i = 0; i < n; ++i)
        if (std::fabs(got[i] - value[i]) > step * 1.01) {
          ADD_FAILURE() << "pixel " << i << ": " << got[i] << " for " << value[i];
          break;  // one report per combination
        }
      EXPECT_EQ(got[0], 0.0f);
      EXPECT_EQ(got[1], 1.0f);
      EXPECT_EQ(got[n], -5.0f);
      EXPECT_EQ(gc->errorCode, 0u);
    }
}

// ---- lossless round trips ----

struct Lossless {
  const char* name;
  uint32_t format, type;
  int32_t pixel, element;
  // The internal layout that keeps every bit.
  uint32_t internalFormat, internalType;
  int32_t internalPixel;
};

const Lossless kLossless[] = {
    {"RGBA/UBYTE", GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"BGRA/UBYTE", GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"BGRA/8888REV", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"RGB/565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {"RGBA/FLOAT", GL_RGBA, GL_FLOAT, 16, 4, GL_RGBA, GL_FLOAT, 16},
};

TEST_F(StoreReadBack, LosslessPairsRoundTripBitForBitUnderPixelStoreStates) {
  struct States {
    Store unpack, pack;
  };
  const States states[] = {
      {{1}, {1}},
      {{8, 7, 2, 1, 0}, {4}},
      {{2, 0, 0, 0, 1}, {8, 9, 1, 2, 1}},
      {{4, 6, 1, 2, 1}, {2, 0, 3, 0, 0}},
  };
  const int32_t w = 5, h = 3;
  for (const Lossless& c : kLossless)
    for (const States& st : states) {
      SCOPED_TRACE(std::string(c.name) + " unpack align " + std::to_string(st.unpack.alignment) +
                   " pack align " + std::to_string(st.pack.alignment));
      const ClientPair pair{c.name, c.format, c.type, c.pixel, c.element, nullptr};
      size_t srcStride, dstStride;
      std::vector<uint8_t> src = clientImage(pair, w, h, st.unpack, &srcStride, 9);
      const int32_t internalPixel = c.internalPixel;
      std::vector<uint8_t> internal(size_t(w) * h * internalPixel);
      applyStore(ctx.unpack(), st.unpack);
      store(pair, src.data(), w, h, 1, c.internalFormat, c.internalType, c.internalFormat,
            internal.data());
      std::vector<uint8_t> dst(clientBytes(w, h, c.pixel, c.element, st.pack, &dstStride), 0xA7);
      applyStore(ctx.pack(), st.pack);
      readBack(internal.data(), w * internalPixel, c.internalFormat, c.internalType, w, h, c.format,
               c.type, dst.data());
      std::vector<uint8_t> untouched(dst.size(), 0xA7);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = src.data() + (size_t(st.unpack.skipRows) + y) * srcStride +
                              size_t(st.unpack.skipPixels) * c.pixel;
        const size_t at = (size_t(st.pack.skipRows) + y) * dstStride +
                          size_t(st.pack.skipPixels) * c.pixel;
        std::vector<uint8_t> want(from, from + size_t(w) * c.pixel);
        if (st.unpack.swapBytes != st.pack.swapBytes)
          for (size_t e = 0; e + c.element <= want.size(); e += c.element)
            std::reverse(want.begin() + e, want.begin() + e + c.element);
        EXPECT_EQ(std::memcmp(dst.data() + at, want.data(), want.size()), 0) << "row " << y;
        std::memcpy(untouched.data() + at, dst.data() + at, size_t(w) * c.pixel);
      }
      EXPECT_EQ(dst, untouched) << "bytes outside the packed pixels changed";
    }
}

// ---- block rows: a height that is not a whole number of block rows ----

constexpr uint32_t kDXT5 = 0x4FFFFF;  // 16 bytes per 4x4 block

// RGBA8 rows of w pixels: row r of image k, every pixel distinct.
std::vector<uint8_t> rgbaRows(int32_t w, int32_t h, int32_t images) {
  std::vector<uint8_t> v(size_t(w) * h * images * 4);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 13 + (i >> 4) * 29);
  return v;
}

// The same images with the last row of each repeated up to a multiple of 4.
std::vector<uint8_t> paddedRows(const std::vector<uint8_t>& rows, int32_t w, int32_t h,
                                int32_t images) {
  const int32_t padded = (h + 3) / 4 * 4;
  const size_t row = size_t(w) * 4;
  std::vector<uint8_t> v;
  for (int32_t k = 0; k < images; ++k)
    for (int32_t r = 0; r < padded; ++r) {
      const uint8_t* from = rows.data() + (size_t(k) * h + (r < h ? r : h - 1)) * row;
      v.insert(v.end(), from, from + row);
    }
  return v;
}

TEST_F(StoreReadBack, ABlockStorePadsEachImageByRepeatingItsLastRow) {
  const ClientPair& rgba = kPairs[0];
  applyStore(ctx.unpack(), Store{1});
  for (int32_t images : {1, 3}) {
    SCOPED_TRACE(images);
    const int32_t w = 4, h = 10;
    const std::vector<uint8_t> src = rgbaRows(w, h, images);
    const std::vector<uint8_t> reference = paddedRows(src, w, h, images);
    const size_t blockBytes = size_t(3) * 16 * images;  // three block rows per image
    std::vector<uint8_t> got(blockBytes + 32, 0xEE), want(blockBytes, 0);
    store(rgba, src.data(), w, h, images, GL_RGBA, kDXT5, GL_RGBA, got.data());
    store(rgba, reference.data(), w, 12, images, GL_RGBA, kDXT5, GL_RGBA, want.data());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + blockBytes), want);
    for (size_t i = blockBytes; i < got.size(); ++i) ASSERT_EQ(got[i], 0xEE) << i;
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

TEST_F(StoreReadBack, ABlockSourceWritesOnlyTheRowsOfEachImage) {
  const int32_t w = 4, h = 10, images = 2;
  applyStore(ctx.unpack(), Store{1});
  const std::vector<uint8_t> src = paddedRows(rgbaRows(w, h, images), w, h, images);
  std::vector<uint8_t> blocks(size_t(3) * 16 * images);
  store(kPairs[0], src.data(), w, 12, images, GL_RGBA, kDXT5, GL_RGBA, blocks.data());
  // Decoding the blocks of the 12-row images gives the reference rows.
  std::vector<uint8_t> full(size_t(w) * 12 * 4 * images);
  auto decode = [&](int32_t height, void* out) {
    __glPixelResetPipeline(p);
    ASSERT_EQ(__glPixelSetupInternalSource(gc, p, w, height, images, GL_RGBA, kDXT5,
                                           blocks.data()), 1);
    ASSERT_EQ(__glPixelSetupInternalDest(gc, p, GL_RGBA, GL_UNSIGNED_BYTE, out), 1);
    p->destBaseFormat = GL_RGBA;
    ASSERT_EQ(__glPixelInitSource(gc, p), 1);
    ASSERT_EQ(__glPixelInitDest(gc, p), 1);
    __glPixelRunTexImage(gc, p, 0);
  };
  decode(12, full.data());
  const size_t imageBytes = size_t(w) * h * 4;
  std::vector<uint8_t> got(imageBytes * images + 32, 0xEE);
  decode(h, got.data());
  for (int32_t k = 0; k < images; ++k)
    EXPECT_EQ(std::memcmp(got.data() + k * imageBytes, full.data() + k * size_t(w) * 12 * 4,
                          imageBytes), 0)
        << "image " << k;
  for (size_t i = imageBytes * images; i < got.size(); ++i) ASSERT_EQ(got[i], 0xEE) << i;
}

// The w x h pixels of a client image whose rows lie stride bytes apart,
// packed and in host byte order.
std::vector<uint8_t> packedPixels(const std::vector<uint8_t>& img, int32_t w, int32_t h,
                                  int32_t pixel, int32_t element, size_t stride, bool swapped) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const std::vector<uint8_t> px =
          hostPixel(img.data() + size_t(y) * stride + size_t(x) * pixel, pixel, element, swapped);
      v.insert(v.end(), px.begin(), px.end());
    }
  return v;
}

// Column slices narrow enough to be worked in one piece.
constexpr int32_t kSlice = 1024;

// Four-row passes of a block destination read each client row at its
// stride, also when the rows are byte-swapped (a row length below or above
// the width, alignment padding), when the height is no whole number of
// block rows and when a row is worked in pieces: the blocks are those of
// the same pixels packed.
TEST_F(StoreReadBack, ABlockStoreReadsEveryRowAtItsStride) {
  const ClientPair& rgba16 = kPairs[4];
  const ClientPair& rgba8 = kPairs[0];
  struct Case {
    const ClientPair* pair;
    int32_t w, h;
    Store s;
  };
  const Case cases[] = {
      {&rgba16, 5, 4, Store{2, 3, 0, 0, 1}},   // rows overlap
      {&rgba16, 5, 6, Store{2, 3, 0, 0, 1}},   // and the image is padded
      {&rgba16, 5, 4, Store{2, 7, 0, 0, 1}},   // rows apart
      {&rgba16, 5, 2, Store{2, 7, 0, 0, 1}},
      {&rgba8, 5, 6, Store{1, 3}},             // overlapping rows, padded, not swapped
      {&rgba8, 2052, 4, Store{4}},             // two pieces of packed rows
      {&rgba16, 2052, 4, Store{2, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pair->name) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + " row length " + std::to_string(c.s.rowLength));
    size_t stride = 0;
    applyStore(ctx.unpack(), c.s);
    const std::vector<uint8_t> src = clientImage(*c.pair, c.w, c.h, c.s, &stride, 3);
    const size_t blockBytes = size_t((c.w + 3) / 4) * ((c.h + 3) / 4) * 16;
    std::vector<uint8_t> got(blockBytes, 0), want(blockBytes, 0);
    store(*c.pair, src.data(), c.w, c.h, 1, GL_RGBA, kDXT5, GL_RGBA, got.data());
    const std::vector<uint8_t> packed =
        packedPixels(src, c.w, c.h, c.pair->pixel, c.pair->element, stride, c.s.swapBytes);
    applyStore(ctx.unpack(), Store{1});
    if (c.w <= kSlice) {
      store(*c.pair, packed.data(), c.w, c.h, 1, GL_RGBA, kDXT5, GL_RGBA, want.data());
    } else {
      // One block row: the blocks of column slices, one after another.
      ASSERT_EQ(c.h, 4);
      size_t at = 0;
      for (int32_t x = 0; x < c.w; x += kSlice) {
        const int32_t n = std::min(kSlice, c.w - x);
        std::vector<uint8_t> slice;
        for (int32_t y = 0; y < c.h; ++y) {
          const auto row = packed.begin() + (size_t(y) * c.w + x) * c.pair->pixel;
          slice.insert(slice.end(), row, row + size_t(n) * c.pair->pixel);
        }
        store(*c.pair, slice.data(), n, c.h, 1, GL_RGBA, kDXT5, GL_RGBA, want.data() + at);
        at += size_t((n + 3) / 4) * 16;
      }
    }
    EXPECT_EQ(got, want);
  }
}

// A block source writes the four rows of each pass at the client's row
// stride: rows that overlap (a row length below the width) are written in
// order, alignment padding stays as it was, and rows worked in pieces land
// in their own columns.
TEST_F(StoreReadBack, ABlockSourceWritesEveryRowAtItsStride) {
  struct Case {
    int32_t w, h;
    Store s;
  };
  const Case cases[] = {
      {5, 4, Store{1, 3}}, {5, 6, Store{1, 3}}, {5, 4, Store{8}}, {5, 2, Store{8, 7}},
      {2052, 4, Store{4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " row length " +
                 std::to_string(c.s.rowLength) + " alignment " + std::to_string(c.s.alignment));
    std::vector<uint8_t> blocks(size_t((c.w + 3) / 4) * ((c.h + 3) / 4) * 16);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 37 + (i >> 3) * 11);
    auto decode = [&](int32_t w, const uint8_t* from, const Store& s, std::vector<uint8_t>& out) {
      applyStore(ctx.pack(), s);
      __glPixelResetPipeline(p);
      ASSERT_EQ(__glPixelSetupInternalSource(gc, p, w, c.h, 1, GL_RGBA, kDXT5, from), 1);
      ASSERT_EQ(__glPixelSetupClientDest(gc, p, GL_RGBA, GL_UNSIGNED_BYTE, out.data()), 1);
      ASSERT_EQ(__glPixelInitSource(gc, p), 1);
      ASSERT_EQ(__glPixelInitDest(gc, p), 1);
      __glPixelRunTexImage(gc, p, 0);
    };
    std::vector<uint8_t> packed(size_t(c.w) * c.h * 4);
    if (c.w <= kSlice) {
      decode(c.w, blocks.data(), Store{1}, packed);
    } else {
      // One block row: column slices decoded from their blocks.
      ASSERT_EQ(c.h, 4);
      for (int32_t x = 0; x < c.w; x += kSlice) {
        const int32_t n = std::min(kSlice, c.w - x);
        std::vector<uint8_t> slice(size_t(n) * c.h * 4);
        decode(n, blocks.data() + size_t(x / 4) * 16, Store{1}, slice);
        for (int32_t y = 0; y < c.h; ++y)
          std::memcpy(packed.data() + (size_t(y) * c.w + x) * 4, slice.data() + size_t(y) * n * 4,
                      size_t(n) * 4);
      }
    }
    size_t stride = 0;
    std::vector<uint8_t> got(clientBytes(c.w, c.h, 4, 1, c.s, &stride), 0x5C);
    std::vector<uint8_t> want = got;
    for (int32_t y = 0; y < c.h; ++y)
      std::memcpy(want.data() + y * stride, packed.data() + size_t(y) * c.w * 4, size_t(c.w) * 4);
    decode(c.w, blocks.data(), c.s, got);
    EXPECT_EQ(got, want);
  }
  applyStore(ctx.pack(), Store{});
}

// A block layout stored into the same block layout is copied row of blocks
// by row of blocks: exactly the image's blocks are read and written, also
// when a wide row is worked in pieces and the height is not a whole number
// of block rows.
TEST_F(StoreReadBack, ASameTypeBlockStoreCopiesExactlyTheImagesBlocks) {
  constexpr uint32_t kDXT1 = 0x1FFFFF;  // 8 bytes per 4x4 block
  struct Case {
    int32_t w, h, images;
  };
  const Case cases[] = {{4, 4, 1}, {8, 12, 1}, {5, 10, 2}, {8200, 4, 1}, {8196, 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.images));
    const size_t bytes = size_t((c.w + 3) / 4) * ((c.h + 3) / 4) * 8 * c.images;
    std::vector<uint8_t> src(bytes);
    for (size_t i = 0; i < bytes; ++i) src[i] = uint8_t(i * 7 + (i >> 8));
    std::vector<uint8_t> dst(bytes + 64, 0xEE);
    __glPixelResetPipeline(p);
    ASSERT_EQ(__glPixelSetupInternalSource(gc, p, c.w, c.h, c.images, GL_RGB, kDXT1, src.data()),
              1);
    ASSERT_EQ(__glPixelSetupInternalDest(gc, p, GL_RGB, kDXT1, dst.data()), 1);
    p->destBaseFormat = GL_RGB;
    __glPixelRunTexImage(gc, p, 0);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), bytes), 0);
    for (size_t i = bytes; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << "written past at " << i;
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

// Every block layout of the format table: a smooth RGBA8 image stored into
// it and decoded back into RGBA floats comes back within the format's error,
// with the channels the layout's format has and the others at their
// defaults.
TEST_F(StoreReadBack, EveryBlockLayoutStoresAndDecodesBackWithinItsError) {
  std::vector<uint32_t> seen;
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) {
    const GLTexFormat* f = __glTexFormatRow(id);
    if (!f || !f->compressed) continue;
    if (std::find(seen.begin(), seen.end(), f->glType) == seen.end()) seen.push_back(f->glType);
    const bool dxt = f->glType <= 0x4FFFFF;
    // Colour endpoints of 5:6:5 and 4-bit alpha against 3-bit palettes of
    // 8-bit endpoints.
    const float tolerance = dxt ? 0.07f : 0.03f;
    for (const auto& [w, h] : {std::pair<int32_t, int32_t>{8, 8}, {6, 5}}) {
      SCOPED_TRACE(::testing::Message() << "format row " << id << " " << w << "x" << h);
      std::vector<uint8_t> src(size_t(w) * h * 4);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < 4; ++c)
            src[(size_t(y) * w + x) * 4 + c] =
                c == 3 && f->glType == 0x2FFFFF ? 255 : uint8_t(50 + 9 * c + 6 * x + 5 * y);
      const size_t blockBytes = size_t(f->bitsPerTexel / 8);
      const size_t bytes = size_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
      std::vector<uint8_t> blocks(bytes + 16, 0xEE);
      applyStore(ctx.unpack(), Store{1});
      store(kPairs[0], src.data(), w, h, 1, f->glFormat, f->glType, f->glFormat, blocks.data());
      for (size_t i = bytes; i < blocks.size(); ++i) ASSERT_EQ(blocks[i], 0xEE) << i;
      std::vector<float> got(size_t(w) * h * 4 + 4, -9.0f);
      __glPixelResetPipeline(p);
      ASSERT_EQ(__glPixelSetupInternalSource(gc, p, w, h, 1, f->glFormat, f->glType,
                                             blocks.data()), 1);
      ASSERT_EQ(__glPixelSetupInternalDest(gc, p, GL_RGBA, GL_FLOAT, got.data()), 1);
      p->destBaseFormat = GL_RGBA;
      __glPixelRunTexImage(gc, p, 0);
      EXPECT_EQ(gc->errorCode, 0u);
      for (size_t i = size_t(w) * h * 4; i < got.size(); ++i) ASSERT_EQ(got[i], -9.0f);
      bool reported = false;
      for (int32_t i = 0; i < w * h && !reported; ++i) {
        const uint8_t* s8 = &src[size_t(i) * 4];
        float want[4] = {u8(s8[0]), u8(s8[1]), u8(s8[2]), u8(s8[3])};
        switch (f->glFormat) {
          case GL_RGB: want[3] = 1; break;
          case GL_LUMINANCE: want[1] = want[2] = want[0], want[3] = 1; break;
          case GL_LUMINANCE_ALPHA: want[1] = want[2] = want[0]; break;
          case GL_RED: want[1] = want[2] = 0, want[3] = 1; break;
          case GL_RG: want[2] = 0, want[3] = 1; break;
          default: break;
        }
        for (int c = 0; c < 4; ++c)
          if (!(std::fabs(got[size_t(i) * 4 + c] - want[c]) <= tolerance)) {
            ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << got[size_t(i) * 4 + c]
                          << " for " << want[c];
            reported = true;
            break;
          }
      }
    }
  }
  EXPECT_EQ(seen.size(), 12u) << "block layouts of the format table";
}

TEST_F(StoreReadBack, AFailedBlockTemporaryWritesNothingAndReportsOutOfMemory) {
  applyStore(ctx.unpack(), Store{1});
  const std::vector<uint8_t> src = rgbaRows(4, 10, 1);
  gc->imports.calloc = limitedCalloc;
  g_callocsLeft = 0;
  std::vector<uint8_t> got(3 * 16, 0xEE);
  store(kPairs[0], src.data(), 4, 10, 1, GL_RGBA, kDXT5, GL_RGBA, got.data());
  g_callocsLeft = -1;
  EXPECT_EQ(got, std::vector<uint8_t>(3 * 16, 0xEE));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY));
}

}  // namespace
