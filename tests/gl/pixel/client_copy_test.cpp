// Client image copies: packed sizes, the copy in under the unpack state, the
// copy out under the pack state, their round trip, and a randomised run over
// guarded buffers with extreme layouts.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/client_copy.h"
#include "pixel/pixel_sizes.h"
#include "pixel_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QM_POISON(p, n) ((void)(p), (void)(n))
#define QM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

using pixeltest::BareContext;

// A buffer of exactly n bytes between two guard zones: any write into a
// guard is found when the buffer is checked, and under the address
// sanitizer any access into one stops the test.
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  explicit Guarded(size_t n, uint8_t fill = 0, uint8_t guard = 0xA5)
      : n_(n), guard_(guard), bytes_(n + 2 * kGuard, guard) {
    memset(data(), fill, n);
    QM_POISON(bytes_.data(), kGuard);
    QM_POISON(bytes_.data() + kGuard + n, kGuard);
  }
  ~Guarded() { unpoison(); }
  uint8_t* data() { return bytes_.data() + kGuard; }
  size_t size() const { return n_; }
  bool guardsIntact() {
    unpoison();
    bool ok = true;
    for (size_t i = 0; i < kGuard; ++i)
      ok = ok && bytes_[i] == guard_ && bytes_[kGuard + n_ + i] == guard_;
    QM_POISON(bytes_.data(), kGuard);
    QM_POISON(bytes_.data() + kGuard + n_, kGuard);
    return ok;
  }

 private:
  void unpoison() {
    QM_UNPOISON(bytes_.data(), kGuard);
    QM_UNPOISON(bytes_.data() + kGuard + n_, kGuard);
  }
  size_t n_;
  uint8_t guard_;
  std::vector<uint8_t> bytes_;
};

// ---- sizes ----

TEST(ClientImageSize, PackedRowsAreNotPaddedAndOversizedImagesAreReported) {
  struct Case {
    int32_t width, height, depth;
    uint32_t format, type;
    size_t bytes;
    bool tooLarge;
  };
  const Case cases[] = {
      {10, 3, 1, GL_COLOR_INDEX, GL_BITMAP, 6, false},
      {5, 5, 1, GL_RGB, GL_UNSIGNED_BYTE, 75, false},
      {5, 5, 3, GL_RGB, GL_UNSIGNED_BYTE, 225, false},
      {3, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 24, false},
      {3, 2, 1, GL_LUMINANCE_ALPHA, GL_FLOAT, 48, false},
      {0, 5, 1, GL_RGB, GL_UNSIGNED_BYTE, 0, false},
      {5, -1, 1, GL_RGB, GL_UNSIGNED_BYTE, 0, false},
      {5, 5, 0, GL_RGB, GL_UNSIGNED_BYTE, 0, false},
      {5, 5, 1, GL_RGB, GL_DOUBLE, 0, false},
      // Products that overflow, or exceed what one object can span.
      {INT32_MAX, INT32_MAX, 1, GL_RGBA, GL_FLOAT, 0, true},
      {INT32_MAX, INT32_MAX, INT32_MAX, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, true},
      {1 << 30, 1 << 30, 8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, true},
      {INT32_MAX, INT32_MAX, 2, GL_COLOR_INDEX, GL_BITMAP, size_t(268435456) * INT32_MAX * 2,
       false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.width << " x " << t.height << " x " << t.depth);
    bool tooLarge = !t.tooLarge;
    EXPECT_EQ(__glImageSize3D(t.width, t.height, t.depth, t.format, t.type, &tooLarge), t.bytes);
    EXPECT_EQ(tooLarge, t.tooLarge);
    if (t.depth == 1) {
      EXPECT_EQ(__glImageSize(t.width, t.height, t.format, t.type), t.bytes);
    }
  }
}

// ---- copy in ----

TEST(ClientCopyIn, LayoutsOfTheUnpackState) {
  BareContext c;
  // Alignment 4: client rows of a 5-pixel RGB image are 16 bytes apart, the
  // packed rows 15.
  {
    std::vector<uint8_t> client(32);
    for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i);
    std::vector<uint8_t> packed(30, 0xEE);
    __glUnpackImage(c.gc(), 5, 2, GL_RGB, GL_UNSIGNED_BYTE, client.data(), packed.data());
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(packed[i], i);
      EXPECT_EQ(packed[15 + i], 16 + i);
    }
  }
  // Row length 8, skip pixels 2, skip rows 1: the copy starts at byte 10.
  {
    c.unpack() = {1, 0, 0, 8, 1, 2, 0, 0};
    std::vector<uint8_t> client(32);
    for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i);
    uint8_t packed[6];
    __glUnpackImage(c.gc(), 3, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, client.data(), packed);
    const uint8_t want[] = {10, 11, 12, 18, 19, 20};
    EXPECT_EQ(memcmp(packed, want, 6), 0);
  }
  // Skip images 3 and image height 7 move only the three-dimensional copy;
  // the 2D copy reads the 6 bytes of its image (exactly its buffer).
  {
    c.unpack() = {1, 0, 0, 0, 0, 0, 3, 7};
    std::vector<uint8_t> client(3 * 7 * 3 + 6);
    for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i);
    std::vector<uint8_t> image2D(client.begin(), client.begin() + 6);
    uint8_t packed[6];
    __glUnpackImage(c.gc(), 3, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, image2D.data(), packed);
    EXPECT_EQ(memcmp(packed, image2D.data(), 6), 0);
    __glUnpackImage3D(c.gc(), 3, 2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, client.data(), packed);
    EXPECT_EQ(memcmp(packed, client.data() + 63, 6), 0);
  }
  // Swap bytes reverses the bytes of two-byte elements and leaves bytes alone.
  {
    c.unpack() = {1, 1, 0, 0, 0, 0, 0, 0};
    const uint8_t client[] = {0x12, 0x34, 0x56, 0x78};
    uint8_t packed[4];
    __glUnpackImage(c.gc(), 2, 1, GL_LUMINANCE, GL_UNSIGNED_SHORT, client, packed);
    const uint8_t swapped[] = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(memcmp(packed, swapped, 4), 0);
    __glUnpackImage(c.gc(), 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, client, packed);
    EXPECT_EQ(memcmp(packed, client, 4), 0);
    const uint8_t words[] = {1, 2, 3, 4};
    __glUnpackImage(c.gc(), 1, 1, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, words, packed);
    const uint8_t reversed[] = {4, 3, 2, 1};
    EXPECT_EQ(memcmp(packed, reversed, 4), 0);
  }
  // Three dimensions: image height 4 for images of height 2 advances four
  // client rows per image; skip images 1 starts at the second.
  {
    c.unpack() = {1, 0, 0, 0, 0, 0, 1, 4};
    std::vector<uint8_t> client(3 * 4 * 2);
    for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i);
    uint8_t packed[8];
    __glUnpackImage3D(c.gc(), 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, client.data(), packed);
    const uint8_t want[] = {8, 9, 10, 11, 16, 17, 18, 19};
    EXPECT_EQ(memcmp(packed, want, 8), 0);
  }
}

TEST(ClientCopyIn, BitmapRowsAtABitOffsetAndLeastSignificantBitFirst) {
  BareContext c;
  struct Case {
    const char* name;
    int32_t skipPixels, lsbFirst, width;
    std::vector<uint8_t> client;  // one row
    std::vector<uint8_t> packed;
  };
  const Case cases[] = {
      // Skip pixels 3: the first byte is the client bits 3 to 10.
      {"skip 3", 3, 0, 16, {0b10110011, 0b01011100, 0b11100000}, {0b10011010, 0b11100111}},
      // The last byte keeps only the bits of the row; the rest are 0.
      {"skip 3, width 7", 3, 0, 7, {0b10110011, 0b01111100}, {0b10011010}},
      {"LSB first: 0x01 reads as 0x80", 0, 1, 8, {0x01}, {0x80}},
      {"LSB first with skip 3", 3, 1, 8, {0b00001000, 0b00000001}, {0b10000100}},
      {"skip 11: a whole byte and bit 3", 11, 0, 5, {0xFF, 0b00011111}, {0b11111000}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    c.unpack() = {1, 0, t.lsbFirst, 0, 0, t.skipPixels, 0, 0};
    std::vector<uint8_t> packed(t.packed.size(), 0xEE);
    ASSERT_EQ(__glImageSize(t.width, 1, GL_COLOR_INDEX, GL_BITMAP), packed.size());
    __glUnpackImage(c.gc(), t.width, 1, GL_COLOR_INDEX, GL_BITMAP, t.client.data(),
                    packed.data());
    EXPECT_EQ(packed, t.packed);
  }
}

// ---- copy out ----

TEST(ClientCopyOut, AStippleAtBitThreeKeepsItsNeighboursBits) {
  BareContext c;
  c.pack() = {1, 0, 0, 40, 0, 3, 0, 0};  // rows five bytes apart
  std::vector<uint8_t> stipple(32 * 4);
  for (size_t i = 0; i < stipple.size(); ++i) stipple[i] = uint8_t(0x5A ^ i * 13);
  // Each row of 32 bits takes bits 3 onwards of five client bytes.
  std::vector<uint8_t> client(32 * 5, 0xFF), zeros(32 * 5, 0x00);
  __glPackImage(c.gc(), 32, 32, GL_COLOR_INDEX, GL_BITMAP, stipple.data(), client.data());
  __glPackImage(c.gc(), 32, 32, GL_COLOR_INDEX, GL_BITMAP, stipple.data(), zeros.data());
  for (int row = 0; row < 32; ++row) {
    SCOPED_TRACE(row);
    const uint8_t* ones = &client[row * 5];
    const uint8_t* nils = &zeros[row * 5];
    EXPECT_EQ(ones[0] & 0xE0, 0xE0);  // bits 0-2 of the first byte kept
    EXPECT_EQ(nils[0] & 0xE0, 0x00);
    EXPECT_EQ(ones[4] & 0x1F, 0x1F);  // bits 3-7 of the fifth byte kept
    EXPECT_EQ(nils[4] & 0x1F, 0x00);
    uint64_t bits = 0, nilBits = 0;
    for (int i = 0; i < 5; ++i) bits = bits << 8 | ones[i], nilBits = nilBits << 8 | nils[i];
    uint32_t want = 0;
    for (int i = 0; i < 4; ++i) want = want << 8 | stipple[row * 4 + i];
    EXPECT_EQ(uint32_t(bits >> 5), want);
    EXPECT_EQ(uint32_t(nilBits >> 5), want);
  }
}

TEST(ClientCopyOut, PackStateLayoutsAndSwapping) {
  BareContext c;
  c.pack() = {4, 1, 0, 3, 1, 1, 5, 7};  // skip images and image height do not apply
  const uint8_t packed[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  std::vector<uint8_t> client(40, 0xEE);
  __glPackImage(c.gc(), 2, 2, GL_LUMINANCE, GL_UNSIGNED_SHORT, packed, client.data());
  // Rows of 3 two-byte pixels padded to 8 bytes; row 1, pixel 1 first.
  std::vector<uint8_t> want(40, 0xEE);
  const uint8_t rows[2][4] = {{0x22, 0x11, 0x44, 0x33}, {0x66, 0x55, 0x88, 0x77}};
  memcpy(&want[8 + 2], rows[0], 4);
  memcpy(&want[16 + 2], rows[1], 4);
  EXPECT_EQ(client, want);
}

// ---- the display-list rule and the round trip ----

TEST(ClientCopies, AnExecutingListUsesTheDefaultLayoutBothWays) {
  BareContext c;
  c.unpack() = {8, 1, 1, 9, 2, 3, 1, 5};
  c.pack() = {8, 1, 1, 9, 2, 3, 1, 5};
  c.executeList(true);
  const uint8_t image[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t in[12], out[12];
  __glUnpackImage(c.gc(), 3, 2, GL_LUMINANCE, GL_UNSIGNED_SHORT, image, in);
  EXPECT_EQ(memcmp(in, image, 12), 0);
  __glPackImage(c.gc(), 3, 2, GL_LUMINANCE, GL_UNSIGNED_SHORT, image, out);
  EXPECT_EQ(memcmp(out, image, 12), 0);
  const uint8_t bitmap[] = {0x01, 0x80, 0x0F, 0xF0};
  __glUnpackImage(c.gc(), 16, 2, GL_COLOR_INDEX, GL_BITMAP, bitmap, in);
  EXPECT_EQ(memcmp(in, bitmap, 4), 0);
}

TEST(ClientCopies, CopyInThenCopyOutGivesTheClientBytesBack) {
  struct Case {
    const char* name;
    int32_t width, height;
    uint32_t format, type;
    GLPixelStoreState store;
  };
  const Case cases[] = {
      {"bitmap, skip 3, LSB first, rows of 4 bytes", 21, 3, GL_COLOR_INDEX, GL_BITMAP,
       {4, 0, 1, 0, 1, 3, 0, 0}},
      {"bitmap, skip 13, row length 30", 9, 4, GL_COLOR_INDEX, GL_BITMAP,
       {1, 0, 0, 30, 0, 13, 0, 0}},
      {"bitmap, whole bytes", 16, 2, GL_COLOR_INDEX, GL_BITMAP, {1, 0, 0, 0, 0, 8, 0, 0}},
      {"RGB bytes, alignment 8, skips", 5, 3, GL_RGB, GL_UNSIGNED_BYTE, {8, 0, 0, 7, 2, 1, 0, 0}},
      {"swapped shorts", 3, 2, GL_RG, GL_UNSIGNED_SHORT, {2, 1, 0, 0, 0, 0, 0, 0}},
      {"swapped floats, row length 6", 4, 2, GL_RGBA, GL_FLOAT, {4, 1, 0, 6, 1, 2, 0, 0}},
  };
  std::mt19937 rng(25);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    BareContext c;
    c.unpack() = c.pack() = t.store;
    std::vector<uint8_t> client(512);
    for (uint8_t& b : client) b = uint8_t(rng());
    std::vector<uint8_t> packed(__glImageSize(t.width, t.height, t.format, t.type));
    ASSERT_FALSE(packed.empty());
    __glUnpackImage(c.gc(), t.width, t.height, t.format, t.type, client.data(), packed.data());
    // Written into a copy of the client memory, the image gives every byte
    // back: those it covers and, in bitmap rows, the bits around it.
    std::vector<uint8_t> back = client;
    for (size_t i = 0; i < back.size(); ++i) back[i] = uint8_t(~back[i]);
    __glPackImage(c.gc(), t.width, t.height, t.format, t.type, packed.data(), back.data());
    std::vector<uint8_t> again(packed.size());
    __glUnpackImage(c.gc(), t.width, t.height, t.format, t.type, back.data(), again.data());
    EXPECT_EQ(again, packed);
    std::vector<uint8_t> onto = client;
    __glPackImage(c.gc(), t.width, t.height, t.format, t.type, packed.data(), onto.data());
    EXPECT_EQ(onto, client);
  }
}

// ---- randomised layouts over guarded buffers ----

// The bytes a client layout reaches, worked out on its own in 128 bits:
// -1 when the layout is refused (a negative value, or past what one object
// can span).
__int128 clientExtent(const GLPixelStoreState& s, bool unpack, int64_t w, int64_t h, int64_t d,
                      uint32_t format, uint32_t type, int32_t* bitOffset, __int128* start,
                      __int128* rowStride, __int128* imageStride) {
  if (s.rowLength < 0 || s.skipRows < 0 || s.skipPixels < 0 || s.skipImages < 0 ||
      s.imageHeight < 0)
    return -1;
  const __int128 g = __glPixelComponents(format, type), e = __glPixelTypeSize(type);
  const bool bitmap = type == GL_BITMAP;
  const __int128 L = s.rowLength > 0 ? s.rowLength : w;
  const __int128 IH = s.imageHeight > 0 ? s.imageHeight : h;
  const __int128 a = s.alignment > 1 ? s.alignment : 1;
  __int128 r = bitmap ? (L * g + 7) / 8 : L * g * e;
  r = (r + a - 1) / a * a;
  *rowStride = r;
  *imageStride = IH * r;
  *bitOffset = bitmap ? int32_t(s.skipPixels * g % 8) : 0;
  if (bitmap)
    *start = s.skipRows * r + s.skipPixels * g / 8;
  else
    *start = (unpack ? s.skipImages * IH * r : 0) + s.skipRows * r + s.skipPixels * g * e;
  const __int128 last = bitmap ? (w * g + *bitOffset + 7) / 8 : w * g * e;
  const __int128 extent = *start + (d - 1) * IH * r + (h - 1) * r + last;
  return extent > PTRDIFF_MAX ? -1 : extent;
}

TEST(ClientCopyFuzz, RandomAndExtremeLayoutsStayInsideTheirBuffers) {
  std::mt19937 rng(0x25C0);
  bool wild = false;  // every other layout takes extreme values twice as often
  auto pick = [&](std::initializer_list<int32_t> extremes, int32_t small) {
    if (rng() % (wild ? 2 : 4) == 0) return *(extremes.begin() + rng() % extremes.size());
    return int32_t(rng() % uint32_t(small + 1));
  };
  const std::initializer_list<int32_t> kSizes = {0, -1, INT32_MIN, INT32_MAX, 1 << 16, 1 << 30};
  const std::initializer_list<int32_t> kCounts = {-1, INT32_MIN, INT32_MAX, 1 << 20, 1 << 29};
  const std::initializer_list<int32_t> kAlignments = {0, -4, 3, 16, INT32_MAX};
  struct Pair {
    uint32_t format, type;
  };
  const Pair pairs[] = {{GL_COLOR_INDEX, GL_BITMAP},        {GL_RGB, GL_UNSIGNED_BYTE},
                        {GL_RGBA, GL_UNSIGNED_SHORT},       {GL_LUMINANCE_ALPHA, GL_FLOAT},
                        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8}, {GL_DEPTH_STENCIL, 0x8DAD},
                        {GL_RG, GL_HALF_FLOAT}};
  constexpr __int128 kCap = 1 << 20;
  int copied = 0, refused = 0, overflowed = 0;  // refusals with a positive packed size
  BareContext c;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    wild = iteration % 2;
    const Pair pair = pairs[rng() % std::size(pairs)];
    const int32_t w = pick(kSizes, 40), h = pick(kSizes, 12), d = pick({0, -1, INT32_MAX}, 4);
    GLPixelStoreState s;
    s.alignment = rng() % 5 == 0 ? pick(kAlignments, 8) : int32_t(1u << (rng() % 4));
    s.swapBytes = int32_t(rng() % 2);
    s.lsbFirst = int32_t(rng() % 2);
    s.rowLength = rng() % 2 ? 0 : pick(kCounts, 60);
    s.skipRows = rng() % 2 ? 0 : pick(kCounts, 6);
    s.skipPixels = rng() % 2 ? 0 : pick(kCounts, 20);
    s.skipImages = rng() % 2 ? 0 : pick(kCounts, 3);
    s.imageHeight = rng() % 2 ? 0 : pick(kCounts, 16);
    c.unpack() = c.pack() = s;
    SCOPED_TRACE(testing::Message()
                 << "iteration " << iteration << ": " << w << " x " << h << " x " << d
                 << ", type 0x" << std::hex << pair.type << std::dec << ", alignment "
                 << s.alignment << ", row length " << s.rowLength << ", skips " << s.skipPixels
                 << "/" << s.skipRows << "/" << s.skipImages << ", image height "
                 << s.imageHeight);

    bool tooLarge = false;
    const size_t size = __glImageSize3D(w, h, d, pair.format, pair.type, &tooLarge);
    if (size > size_t(kCap)) continue;  // a size the test cannot allocate
    int32_t bitOffset;
    __int128 start, rowStride, imageStride;
    const __int128 extent = size ? clientExtent(s, true, w, h, d, pair.format, pair.type,
                                                &bitOffset, &start, &rowStride, &imageStride)
                                 : -1;
    if (extent > kCap) continue;
    // A refused layout gets empty buffers: the copy must not touch them.
    // The two guards differ, so a copy from one into the other shows.
    Guarded client(extent < 0 ? 0 : size_t(extent)), packed(extent < 0 ? 0 : size, 0, 0x5A);
    for (size_t i = 0; i < client.size(); ++i) client.data()[i] = uint8_t(rng());
    __glUnpackImage3D(c.gc(), w, h, d, pair.format, pair.type, client.data(), packed.data());
    EXPECT_TRUE(client.guardsIntact());
    ASSERT_TRUE(packed.guardsIntact());
    if (extent < 0) {
      refused += size > 0;
      overflowed += size > 0 && s.rowLength >= 0 && s.skipRows >= 0 && s.skipPixels >= 0 &&
                    s.skipImages >= 0 && s.imageHeight >= 0;
      continue;
    }
    ++copied;
    // Spot-check the copy against the layout: the first and last element.
    const int64_t e = __glPixelTypeSize(pair.type);
    const int64_t rowBytes = int64_t(size) / (int64_t(h) * d);
    if (pair.type != GL_BITMAP && !(s.swapBytes && e >= 2)) {
      const uint8_t* first = client.data() + int64_t(start);
      const uint8_t* last = client.data() + int64_t(start + (d - 1) * imageStride +
                                                    (h - 1) * rowStride) + rowBytes - 1;
      EXPECT_EQ(packed.data()[0], *first);
      EXPECT_EQ(packed.data()[size - 1], *last);
    }
    // Packed out again (two dimensions, one image) into a client buffer of
    // exactly the pack layout's extent.
    if (d == 1) {
      const __int128 packExtent = clientExtent(s, false, w, h, 1, pair.format, pair.type,
                                               &bitOffset, &start, &rowStride, &imageStride);
      if (packExtent < 0 || packExtent > kCap) continue;
      Guarded out(size_t(packExtent), 0x3C);
      __glPackImage(c.gc(), w, h, pair.format, pair.type, packed.data(), out.data());
      EXPECT_TRUE(out.guardsIntact());
    }
  }
  // Every kind of layout was met: copied, refused for a negative value, and
  // refused for a layout past what 64 bits or one object can span.
  EXPECT_GT(copied, 300);
  EXPECT_GT(refused - overflowed, 20);
  EXPECT_GT(overflowed, 5);
}

}  // namespace
