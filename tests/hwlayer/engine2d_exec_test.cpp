// The stand-in GPU's two-dimensional engine against the hardware layer: its
// tiled addressing agrees with the layer's for every element size and tile
// arrangement the driver emits; a seeded random run of fills, rectangle
// uploads and copies, linear uploads and byte copies, buffer writes and copy
// descriptors, built by the layer's entry points, leaves the bytes that a
// reference computed here gives; bad packets are refused with nothing
// written; the switch turns the engine off.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fence_fixture.h"
#include "hwlayer/blit_paths.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/tiling.h"
#include "hwlayer/upload.h"

namespace {

constexpr uint32_t kElementBits[] = {8, 16, 32, 64, 128};

uint32_t log2Ceil(uint32_t v) { return cil_tiling::ceilLog2(v); }

// The level the hardware layer addresses for an operand of the driver's: a
// whole-tile level (tiles per row), or one smaller than a tile, addressed
// along its smaller side.
CilTiledLevel levelOf(HwDevice* d, const CilSurfaceOperand& o) {
  CilTiledLevel l{};
  EXPECT_TRUE(cilInitTiledLevel(d, o.bitsPerElement, 0, &l));
  l.width = o.width;
  l.height = o.height;
  const uint32_t tw = 1u << l.tileWidthShift, th = 1u << l.tileHeightShift;
  l.smallLevel = o.width < tw || o.height < th;
  if (l.smallLevel) {
    const uint32_t lw = log2Ceil(o.width), lh = log2Ceil(o.height);
    l.tileInfo = (lw <= lh ? lw : lh) | (lw <= lh ? 8u : 0u);
  } else {
    l.tileInfo = o.width / tw;
  }
  return l;
}

// The packet's surface dword of an operand, as the driver writes it.
uint32_t surfaceWord(const CilSurfaceOperand& o) {
  uint32_t code = 0;
  uint8_t flags = 0;
  EXPECT_TRUE(cil2dPitchCode(o, &code, &flags));
  return code | cil2dFormatCode(o.bitsPerElement) << 20 | uint32_t(flags) << 24;
}

class Engine2dExec : public synctest::StandinDevice {
 protected:
  static constexpr uint32_t kObjectBytes = 256 * 1024;

  void SetUp() override {
    StandinDevice::SetUp();
    cilInit2dTemplates(dev.get());
    dev->hw.dwordsAvailable = 8192;
    for (int i = 0; i < 2; ++i) {
      entries[i] = {newAllocation(0, 256, 256), 0, 0};  // 1024-byte rows: 256 KiB
      reference[i].assign(kObjectBytes, 0);
      ASSERT_EQ(qmStandinReadObject(handle(i), 0, reference[i].data(), kObjectBytes), 1);
    }
  }

  uint32_t handle(int i) { return mmGetAllocationHandle(entries[i].allocation); }

  CilSurfaceOperand tiledOperand(int object, uint32_t bits, uint32_t width, uint32_t height,
                                 uint32_t offset) {
    CilSurfaceOperand o{};
    o.entry = &entries[object];
    o.offset = offset;
    o.bitsPerElement = bits;
    o.width = width;
    o.height = height;
    o.flags = kCilOperandTiled;
    o.tileWidth = cilGetSizeClassCapsA(dev.get(), bits, 0);
    o.tileHeight = cilGetSizeClassCapsB(dev.get(), bits, 0);
    if (width < o.tileWidth || height < o.tileHeight) o.flags |= kCilOperandPowerOfTwoTiles;
    return o;
  }

  // Byte of element (x, y) in the operand's object, by the hardware layer's
  // addressing.
  uint64_t address(const CilSurfaceOperand& o, uint32_t x, uint32_t y) {
    if (!(o.flags & kCilOperandTiled))
      return o.offset + uint64_t(y) * o.width * (o.bitsPerElement / 8) + uint64_t(x) * (o.bitsPerElement / 8);
    return o.offset + cilTiledOffsetB(levelOf(dev.get(), o), x, y, 0);
  }
  int objectOf(const CilSurfaceOperand& o) { return o.entry == &entries[0] ? 0 : 1; }

  void store(int object, uint64_t at, const uint8_t* element, uint32_t bytes, uint32_t mask) {
    for (uint32_t k = 0; k < bytes; ++k) {
      const uint8_t m = uint8_t(mask >> ((at + k) % 4 * 8));
      uint8_t& b = reference[object][at + k];
      b = uint8_t((b & ~m) | (element[k] & m));
    }
  }

  // With keepNone the stand-in keeps no submission and reads each in place;
  // its acceptance is then the result of its last qmRender.
  void flushAndCompare(const char* what, bool keepNone = false) {
    const int before = qmStandinSubmissionCount();
    ASSERT_EQ(cmFlush(cm_, 0), 0u) << what;
    for (int i = before; i < qmStandinSubmissionCount() && !keepNone; ++i)
      EXPECT_EQ(submission(i).reason, uint32_t(QM_STANDIN_ACCEPTED)) << what;
    QmStandinCall render{};
    if (keepNone && qmStandinSubmissionCount() > before) {
      ASSERT_GE(qmStandinLastCall("qmRender", &render), 0) << what;
      EXPECT_EQ(render.result, 0) << what;
    }
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> got(kObjectBytes);
      ASSERT_EQ(qmStandinReadObject(handle(i), 0, got.data(), kObjectBytes), 1);
      size_t first = 0;
      while (first < got.size() && got[first] == reference[i][first]) ++first;
      EXPECT_EQ(first, got.size()) << what << ": object " << i << " differs first at byte "
                                   << first;
    }
  }

  CilSurfaceEntry entries[2]{};
  std::vector<uint8_t> reference[2];
};

TEST(Engine2dTiling, TheStandInAddressesTiledSurfacesAsTheHardwareLayer) {
  synctest::BareDevice dev;
  for (uint32_t bits : kElementBits) {
    const uint32_t tw = cilGetSizeClassCapsA(dev.get(), bits, 0);
    const uint32_t th = cilGetSizeClassCapsB(dev.get(), bits, 0);
    struct Shape {
      uint32_t width, height;
    };
    std::vector<Shape> shapes;
    // Whole tiles, with odd and even numbers of tiles per row.
    for (uint32_t perRow : {1u, 2u, 3u, 4u})
      for (uint32_t rows : {1u, 2u, 3u}) shapes.push_back({perRow * tw, rows * th});
    // Levels smaller than a tile, narrower or flatter than they are long.
    for (uint32_t lw = 0; (1u << lw) <= 2 * tw; ++lw)
      for (uint32_t lh = 0; (1u << lh) <= 2 * th; ++lh)
        if ((1u << lw) < tw || (1u << lh) < th) shapes.push_back({1u << lw, 1u << lh});
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << s.width << "x" << s.height);
      CilSurfaceOperand o{};
      o.bitsPerElement = bits;
      o.width = s.width;
      o.height = s.height;
      o.flags = kCilOperandTiled;
      o.tileWidth = tw;
      o.tileHeight = th;
      if (s.width < tw || s.height < th) o.flags |= kCilOperandPowerOfTwoTiles;
      const uint32_t word = surfaceWord(o);
      const CilTiledLevel level = levelOf(dev.get(), o);
      uint32_t wrong = 0;
      for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x)
          if (qmStandinTiledOffset(word, x, y) != cilTiledOffsetB(level, x, y, 0)) ++wrong;
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(qmStandinTiledOffset(word, s.width, 0), 0xFFFFFFFFu) << "outside the surface";
    }
  }
  // A linear surface dword is no tiled surface.
  EXPECT_EQ(qmStandinTiledOffset(64 | 80u << 20, 0, 0), 0xFFFFFFFFu);
}

TEST_F(Engine2dExec, SeededRandomOperationsMatchTheReference) {
  const struct {
    uint32_t seed;
    bool keepNone;
  } runs[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false},
              {7, true},  {8, true}};
  // The stand-in keeps every submission again however the test ends.
  struct KeepAll {
    ~KeepAll() { qmStandinKeepSubmissions(0); }
  } keepAll;
  for (const auto& run : runs) {
    const uint32_t seed = run.seed;
    SCOPED_TRACE(testing::Message() << "seed " << seed << (run.keepNone ? ", none kept" : ""));
    qmStandinKeepSubmissions(run.keepNone ? -1 : 0);
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto bytesOf = [&](size_t n) {
      std::vector<uint8_t> v(n);
      for (uint8_t& b : v) b = uint8_t(rng());
      return v;
    };
    // A random surface of `bits` in an object: linear with a random pitch,
    // whole tiles, or a level smaller than a tile.
    auto surface = [&](int object, uint32_t bits) {
      const uint32_t tw = cilGetSizeClassCapsA(dev.get(), bits, 0);
      const uint32_t th = cilGetSizeClassCapsB(dev.get(), bits, 0);
      const uint32_t b = bits / 8;
      switch (pick(3)) {
        case 0: {
          const uint32_t width = 1 + pick(4096 / b);
          const uint32_t rows = 1 + pick(std::min<uint32_t>(64, (kObjectBytes / 2) / (width * b)));
          CilSurfaceOperand o{};
          o.entry = &entries[object];
          o.offset = 4 * pick(1024);
          o.bitsPerElement = bits;
          o.width = width;
          o.height = rows;
          return o;
        }
        case 1:
          return tiledOperand(object, bits, tw * (1 + pick(3)), th * (1 + pick(2)), 16384 * pick(4));
        default: {
          uint32_t lw = pick(log2Ceil(tw) + 1), lh = pick(log2Ceil(th) + 1);
          if ((1u << lw) == tw && (1u << lh) == th) lh = pick(log2Ceil(th));
          return tiledOperand(object, bits, 1u << lw, 1u << lh, 256 * pick(256));
        }
      }
    };
    auto rectangleIn = [&](const CilSurfaceOperand& o, uint32_t* x, uint32_t* y, uint32_t* w,
                           uint32_t* h) {
      *w = 1 + pick(std::min<uint32_t>(o.width, 96));
      *h = 1 + pick(std::min<uint32_t>(o.height, 24));
      *x = pick(o.width - *w + 1);
      *y = pick(o.height - *h + 1);
    };
    auto mask = [&] { return pick(3) ? ~0u : uint32_t(rng()); };

    for (int round = 0; round < 40; ++round) {
      const uint32_t bits = kElementBits[pick(5)];
      const uint32_t b = bits / 8;
      const int object = int(pick(2));
      const uint32_t kind = pick(6);
      switch (kind) {
        case 0: {  // fill
          CilSurfaceOperand d = surface(object, bits);
          uint32_t x, y, w, h;
          rectangleIn(d, &x, &y, &w, &h);
          d.x = x, d.y = y;
          const uint32_t value = uint32_t(rng()), m = mask();
          ASSERT_EQ(cil2dFill(dev.get(), &d, w, h, 0, value, m, nullptr), kStatusSuccess);
          uint8_t element[16];
          for (uint32_t k = 0; k < b; ++k) element[k] = uint8_t(value >> (k % 4 * 8));
          for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) store(object, address(d, x + i, y + j), element, b, m);
          break;
        }
        case 1: {  // CPU rectangle, inline or staged
          CilSurfaceOperand d = surface(object, bits);
          uint32_t x, y, w, h;
          rectangleIn(d, &x, &y, &w, &h);
          d.x = x, d.y = y;
          const uint32_t pitch = w + pick(8), sx = pitch - w == 0 ? 0 : pick(pitch - w + 1);
          const uint32_t sy = pick(3);
          const std::vector<uint8_t> image = bytesOf(size_t(pitch) * (sy + h) * b);
          CilUploadRequest r{};
          r.flags = kCilUploadRectangle;
          r.destinationSurface = d;
          r.sourceSurface.data = image.data();
          r.sourceSurface.flags = kCilOperandSystemMemory;
          r.sourceSurface.bitsPerElement = bits;
          r.sourceSurface.width = pitch;
          r.sourceSurface.height = sy + h;
          r.sourceSurface.x = sx;
          r.sourceSurface.y = sy;
          r.width = w;
          r.height = h;
          ASSERT_EQ(cilUploadData(dev.get(), &r, nullptr), 0u);
          for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i)
              store(object, address(d, x + i, y + j),
                    image.data() + ((size_t(sy) + j) * pitch + sx + i) * b, b, ~0u);
          break;
        }
        case 2: {  // rectangle copy between (or within) the objects
          CilSurfaceOperand s = surface(int(pick(2)), bits), d = surface(object, bits);
          uint32_t x, y, w, h;
          rectangleIn(d, &x, &y, &w, &h);
          w = std::min(w, s.width);
          h = std::min(h, s.height);
          const uint32_t sx = pick(s.width - w + 1), sy = pick(s.height - h + 1);
          s.x = sx, s.y = sy, d.x = x, d.y = y;
          CilUploadRequest r{};
          r.flags = kCilUploadRectangle;
          r.destinationSurface = d;
          r.sourceSurface = s;
          r.width = w;
          r.height = h;
          ASSERT_EQ(cilUploadData(dev.get(), &r, nullptr), 0u);
          // The whole source is read before anything is written.
          const int so = objectOf(s);
          std::vector<uint8_t> rect(size_t(w) * h * b);
          for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i)
              memcpy(&rect[(size_t(j) * w + i) * b], &reference[so][address(s, sx + i, sy + j)], b);
          for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i)
              store(object, address(d, x + i, y + j), &rect[(size_t(j) * w + i) * b], b, ~0u);
          break;
        }
        case 3: {  // CPU bytes at a byte offset
          const uint32_t size = 1 + pick(pick(4) ? 200 : 12000);
          const uint32_t at = pick(kObjectBytes - size);
          const std::vector<uint8_t> data = bytesOf(size);
          CilUploadRequest r{};
          r.destination = &entries[object];
          r.destinationOffsetBits = at * 8;
          r.data = data.data();
          r.sourceFlags = kCilUploadSystemMemory;
          r.sizeBits = size * 8;
          ASSERT_EQ(cilUploadData(dev.get(), &r, nullptr), 0u);
          memcpy(&reference[object][at], data.data(), size);
          break;
        }
        case 4: {  // video memory bytes, whole or from a half byte on
          const int from = int(pick(2));
          const uint32_t size = 1 + pick(pick(4) ? 300 : 70000);
          uint32_t at = pick(kObjectBytes - size - 1), src = pick(kObjectBytes - size - 1);
          if (from == object) src = at + size + pick(kObjectBytes - at - 2 * size > 0 ? 64 : 1);
          if (from == object && src + size + 1 > kObjectBytes) src = 0, at = size + 1;
          const uint32_t nibble = pick(4) == 0 ? 4 : 0;
          const uint32_t bitsSize = size * 8 - (nibble && size > 1 ? 8 - nibble : 0);
          CilUploadRequest r{};
          r.destination = &entries[object];
          r.destinationOffsetBits = at * 8 + nibble;
          r.source = &entries[from];
          r.sourceOffsetBits = src * 8 + nibble;
          r.sizeBits = bitsSize;
          ASSERT_EQ(cilUploadData(dev.get(), &r, nullptr), 0u);
          const std::vector<uint8_t> copy = reference[from];
          for (uint32_t k = 0; k < bitsSize; k += 4) {
            const uint32_t sb = src * 8 + nibble + k, db = at * 8 + nibble + k;
            const uint8_t v = uint8_t((copy[sb / 8] >> (sb % 8)) & 0xF);
            uint8_t& t = reference[object][db / 8];
            t = uint8_t((t & ~(0xF << (db % 8))) | v << (db % 8));
          }
          break;
        }
        default: {  // a buffer write of pieces, or a copy descriptor between slices
          if (pick(2)) {
            const uint32_t count = 1 + pick(3);
            const uint32_t piece = 4 * (1 + pick(40));
            const uint32_t at = 4 * pick((kObjectBytes - piece * count) / 4);
            std::vector<std::vector<uint8_t>> data;
            std::vector<const void*> sources;
            for (uint32_t i = 0; i < count; ++i) {
              data.push_back(bytesOf(piece));
              sources.push_back(pick(4) ? data.back().data() : nullptr);
            }
            std::vector<uint32_t> offsets(count, 0);
            const CilBufferPieces pieces{sources.data(), offsets.data(), count};
            const CilLinearTransfer t{&entries[object], at * 8, nullptr, 0, &pieces,
                                      piece * count * 8};
            uint32_t* start = begin(64 + piece * count / 4, 4, 8);
            ASSERT_NE(start, nullptr);
            uint32_t* p = start;
            ASSERT_EQ(cilSetupBufferDescriptor(dev.get(), &t, &p), kStatusSuccess);
            end(p - start);
            for (uint32_t i = 0; i < count; ++i) {
              if (sources[i])
                memcpy(&reference[object][at + i * piece], data[i].data(), piece);
              else
                memset(&reference[object][at + i * piece], 0, piece);
            }
          } else {
            CilSurfaceOperand s = surface(int(pick(2)), bits), d = surface(object, bits);
            uint32_t x, y, w, h;
            rectangleIn(d, &x, &y, &w, &h);
            w = std::min(w, s.width);
            h = std::min(h, s.height);
            const uint32_t sx = pick(s.width - w + 1), sy = pick(s.height - h + 1);
            CilAllocationRecord records[2]{};
            records[0].allocation = entries[objectOf(d)].allocation;
            records[1].allocation = entries[objectOf(s)].allocation;
            CilCopyDescriptor desc{};
            desc.flags = kCilCopySurface;
            CilCopySurfaceFields& f = desc.surface;
            auto tiling = [](const CilSurfaceOperand& o) {
              return uint8_t(((o.flags & kCilOperandTiled) ? kCilCopySideTiled : 0) |
                             ((o.flags & kCilOperandPowerOfTwoTiles) ? kCilCopySideSmallTiled : 0));
            };
            f.destination = &records[0];
            f.destinationTiling = tiling(d);
            f.destinationX = x, f.destinationY = y;
            f.destinationBits = bits;
            f.destinationPaddedWidth = d.width, f.destinationPaddedHeight = d.height;
            f.destinationSliceOffset = d.offset;
            f.source = &records[1];
            f.sourceTiling = tiling(s);
            f.sourceX = sx, f.sourceY = sy;
            f.sourceBits = bits;
            f.sourcePaddedWidth = s.width, f.sourcePaddedHeight = s.height;
            f.sourceSliceOffset = s.offset;
            f.width = w, f.height = h;
            ASSERT_EQ(cilUploadData(dev.get(), &desc, nullptr), 0u);
            const int so = objectOf(s);
            std::vector<uint8_t> rect(size_t(w) * h * b);
            for (uint32_t j = 0; j < h; ++j)
              for (uint32_t i = 0; i < w; ++i)
                memcpy(&rect[(size_t(j) * w + i) * b], &reference[so][address(s, sx + i, sy + j)], b);
            for (uint32_t j = 0; j < h; ++j)
              for (uint32_t i = 0; i < w; ++i)
                store(object, address(d, x + i, y + j), &rect[(size_t(j) * w + i) * b], b, ~0u);
          }
          break;
        }
      }
      // Each operation is submitted and compared on its own, so that the
      // order of the command buffer is the reference's.
      flushAndCompare(("operation " + std::to_string(kind) + " of round " + std::to_string(round)).c_str(),
                      run.keepNone);
      if (HasFatalFailure() || HasFailure()) break;
    }
    if (HasFatalFailure() || HasFailure()) break;
  }
}

TEST_F(Engine2dExec, BadPacketsAreRefusedWithNothingWritten) {
  struct Edit {
    uint32_t dword, value;
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;  // dwords of a 16 x 1 fill of 64-byte rows changed after it is built
    uint32_t reason;
  } cases[] = {
      {"unknown format code", {{9, 64 | 7u << 20}}, QM_STANDIN_REFUSED_ENGINE_PACKET},
      {"power-of-two tiles without tiling", {{9, 64 | 80u << 20 | 0x20u << 24}},
       QM_STANDIN_REFUSED_ENGINE_PACKET},
      {"unknown engine packet", {{0, 0x8C060015u}}, QM_STANDIN_REFUSED_ENGINE_PACKET},
      {"rectangle wider than the pitch", {{21, 17 | 1u << 16}}, QM_STANDIN_REFUSED_ENGINE_RECTANGLE},
      {"tiled rectangle outside its tiles",
       {{9, (1 | 1u << 10) | 80u << 20 | 0x08u << 24}, {21, 65 | 1u << 16}},
       QM_STANDIN_REFUSED_ENGINE_RECTANGLE},
      {"rows past the object", {{20, 5000u << 16}}, QM_STANDIN_REFUSED_ENGINE_ADDRESS},
      {"tiles past the object", {{9, (4 | 8u << 10) | 80u << 20 | 0x08u << 24}, {20, 500u << 16}},
       QM_STANDIN_REFUSED_ENGINE_ADDRESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CilSurfaceOperand d{};
    d.entry = &entries[0];
    d.bitsPerElement = 32;
    d.width = 16;
    d.height = 4;
    uint32_t* start = begin(64, 4, 8);
    ASSERT_NE(start, nullptr);
    uint32_t* p = start;
    ASSERT_EQ(cilWrite2dFill(dev.get(), &d, 16, 1, 0, 0x12345678u, ~0u, &p), kStatusSuccess);
    for (uint32_t t : dev->hw.uploadTail) *p++ = t;
    for (const Edit& e : c.edits) start[e.dword] = e.value;
    end(p - start);
    const int before = qmStandinSubmissionCount();
    EXPECT_NE(cmFlush(cm_, 0), 0u);
    ASSERT_EQ(qmStandinSubmissionCount(), before + 1);
    EXPECT_EQ(submission(before).reason, c.reason);
    std::vector<uint8_t> got(kObjectBytes);
    ASSERT_EQ(qmStandinReadObject(handle(0), 0, got.data(), kObjectBytes), 1);
    EXPECT_EQ(got, reference[0]);
  }
}

// A 64-byte object lives in a page of its own; rows past its 64 bytes are
// outside it all the same, and one row is not.
TEST_F(Engine2dExec, AnObjectEndsAtItsSizeNotAtItsPage) {
  CilSurfaceEntry small{newAllocation(0, 16, 1), 0, 0};
  const uint32_t h = mmGetAllocationHandle(small.allocation);
  for (const uint32_t rows : {2u, 1u}) {
    SCOPED_TRACE(testing::Message() << rows << " rows");
    CilSurfaceOperand d{};
    d.entry = &small;
    d.bitsPerElement = 32;
    d.width = 16;
    d.height = rows;
    uint32_t* start = begin(64, 4, 8);
    ASSERT_NE(start, nullptr);
    uint32_t* p = start;
    ASSERT_EQ(cilWrite2dFill(dev.get(), &d, 16, rows, 0, 0x12345678u, ~0u, &p), kStatusSuccess);
    for (uint32_t t : dev->hw.uploadTail) *p++ = t;
    end(p - start);
    const int before = qmStandinSubmissionCount();
    const uint32_t flushed = cmFlush(cm_, 0);
    ASSERT_EQ(qmStandinSubmissionCount(), before + 1);
    uint32_t first = 0;
    ASSERT_EQ(qmStandinReadObject(h, 0, &first, 4), 1);
    if (rows == 2) {
      EXPECT_NE(flushed, 0u);
      EXPECT_EQ(submission(before).reason, uint32_t(QM_STANDIN_REFUSED_ENGINE_ADDRESS));
      EXPECT_EQ(first, 0u);
    } else {
      EXPECT_EQ(flushed, 0u);
      EXPECT_EQ(submission(before).reason, uint32_t(QM_STANDIN_ACCEPTED));
      EXPECT_EQ(first, 0x12345678u);
    }
  }
}

// While objects are watched, a submission keeps each small object it names
// as it is before each engine packet and after the last: a command between
// two fills reads the first fill's bytes. Objects above the size are not
// kept, nor are any once the watch ends.
TEST_F(Engine2dExec, AWatchedSubmissionKeepsTheBytesEachOfItsCommandsFinds) {
  CilSurfaceEntry small{newAllocation(0, 16, 1), 0, 0};
  const uint32_t h = mmGetAllocationHandle(small.allocation);
  CilSurfaceOperand d{};
  d.entry = &small;
  d.bitsPerElement = 32;
  d.width = 16;
  d.height = 1;
  for (const uint32_t watch : {64u, 0u}) {
    SCOPED_TRACE(watch);
    qmStandinWatchObjects(watch);
    uint32_t* start = begin(128, 4, 8);
    ASSERT_NE(start, nullptr);
    uint32_t* p = start;
    ASSERT_EQ(cilWrite2dFill(dev.get(), &d, 16, 1, 0, 0x11111111u, ~0u, &p), kStatusSuccess);
    ASSERT_EQ(cilWrite2dFill(dev.get(), &d, 16, 1, 0, 0x22222222u, ~0u, &p), kStatusSuccess);
    for (uint32_t t : dev->hw.uploadTail) *p++ = t;
    end(p - start);
    const int index = qmStandinSubmissionCount();
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    const QmStandinSubmission sub = submission(index);
    ASSERT_EQ(sub.reason, uint32_t(QM_STANDIN_ACCEPTED));
    std::vector<uint32_t> fills;
    for (uint32_t i = 0; i < sub.dwordCount; ++i)
      if (sub.dwords[i] == 0x8C010015u) fills.push_back(i);
    ASSERT_EQ(fills.size(), 2u);
    struct Case {
      uint32_t pos;
      uint32_t value;
    };
    for (const Case& c : {Case{0, 0}, Case{fills[0], 0}, Case{fills[0] + 1, 0x11111111u},
                          Case{fills[1], 0x11111111u}, Case{fills[1] + 1, 0x22222222u},
                          Case{~0u - 1, 0x22222222u}}) {
      uint32_t got = 0;
      EXPECT_EQ(qmStandinReadSubmittedObject(index, c.pos, h, 60, &got, 4), watch ? 1 : 0)
          << c.pos;
      if (watch) {
        EXPECT_EQ(got, c.value) << c.pos;
      }
    }
    uint32_t got = 0;
    EXPECT_EQ(qmStandinReadSubmittedObject(index, 0, h, 61, &got, 4), 0) << "past the object's end";
    EXPECT_EQ(qmStandinReadSubmittedObject(index, 0, handle(0), 0, &got, 4), 0)
        << "an object above the watched size";
  }
}

TEST_F(Engine2dExec, TheSwitchTurnsTheEngineOff) {
  CilSurfaceOperand d{};
  d.entry = &entries[1];
  d.bitsPerElement = 8;
  d.width = 64;
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    qmStandinSetCopyExecution(on);
    ASSERT_EQ(cil2dFill(dev.get(), &d, 8, 2, 0, 0xA5, ~0u, nullptr), kStatusSuccess);
    if (on)
      for (uint32_t y = 0; y < 2; ++y) memset(&reference[1][y * 64], 0xA5, 8);
    flushAndCompare(on ? "on" : "off");
  }
}

}  // namespace
