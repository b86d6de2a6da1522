// Data uploads over the stand-in's command manager: inline within the limit
// and staged beyond it (the staging object read back), the linear path's
// masked ends and row split, byte copies with nibble masks, the chunked
// rectangle path, failures that leave nothing written and the request as it
// was, and the per-draw kick.
#include "hwlayer/upload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"

namespace {

using synctest::Words;

constexpr uint32_t kEntryBase = 0x40;

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed + i / 251);
  return v;
}

class Upload : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    cilInit2dTemplates(dev.get());
    dev->hw.dwordsAvailable = 8192;  // a begun buffer of 32 KiB: the limit is 2,048 dwords
    dst = {newAllocation(0, 4096, 64), kEntryBase, 80};  // a surface of 4096 x 64 elements
    objects = qmStandinObjectCount();
  }

  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return {};
    std::vector<CsPacket> out = csDecode(submission(before), before);
    EXPECT_EQ(csProblems(out), "") << csDump(out);
    return out;
  }

  // The handles the open command buffer refers to, other than the
  // destination's: the staging objects.
  std::vector<uint32_t> stagingHandles() {
    std::vector<uint32_t> out;
    for (uint32_t i = 1; i < engine().allocationsUsed; ++i)  // entry 0 is no allocation
      if (engine().allocationList[i].handle != mmGetAllocationHandle(dst.allocation))
        out.push_back(engine().allocationList[i].handle);
    return out;
  }
  std::vector<uint8_t> readObject(uint32_t handle, size_t n) {
    std::vector<uint8_t> out(n);
    EXPECT_EQ(qmStandinReadObject(handle, 0, out.data(), uint32_t(n)), 1);
    return out;
  }

  CilUploadRequest rectangle(const void* data, uint32_t pitch, uint32_t x, uint32_t y,
                             uint32_t width, uint32_t height) {
    CilUploadRequest r{};
    r.flags = kCilUploadRectangle;
    r.destinationSurface.entry = &dst;
    r.destinationSurface.bitsPerElement = 32;
    r.destinationSurface.width = 4096;
    r.destinationSurface.height = 64;
    r.sourceSurface.data = data;
    r.sourceSurface.flags = kCilOperandSystemMemory;
    r.sourceSurface.bitsPerElement = 32;
    r.sourceSurface.width = pitch;
    r.sourceSurface.height = y + height;
    r.sourceSurface.x = x;
    r.sourceSurface.y = y;
    r.width = width;
    r.height = height;
    return r;
  }
  CilUploadRequest linear(const void* data, uint32_t offsetBytes, uint32_t bytes) {
    CilUploadRequest r{};
    r.destination = &dst;
    r.destinationOffsetBits = offsetBytes * 8;
    r.data = data;
    r.sourceFlags = kCilUploadSystemMemory;
    r.sizeBits = bytes * 8;
    return r;
  }

  static Words dwordsOf(const uint8_t* p, size_t bytes) {
    Words w((bytes + 3) / 4, 0);
    memcpy(w.data(), p, bytes);
    return w;
  }

  CilSurfaceEntry dst{};
  int objects = 0;
};

// CPU rectangles go inline up to 2,048 dwords; one dword more is staged and
// copied. The staging object holds the rectangle packed row by row, and the
// request afterwards differs only in the source's origin and pitch.
TEST_F(Upload, RectangleInlineUpToTheLimitStagedBeyond) {
  struct Case {
    uint32_t width, height;
    bool staged;
  } cases[] = {{512, 4, false}, {683, 3, true}, {2048, 1, false}, {2049, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const uint32_t pitch = c.width + 7, x = 3, y = 2;
    const std::vector<uint8_t> image = pattern(size_t(pitch) * (y + c.height) * 4, c.width);
    std::vector<uint8_t> packed;
    for (uint32_t r = 0; r < c.height; ++r) {
      const uint8_t* row = image.data() + ((size_t(y) + r) * pitch + x) * 4;
      packed.insert(packed.end(), row, row + c.width * 4);
    }
    CilUploadRequest request = rectangle(image.data(), pitch, x, y, c.width, c.height);
    CilUploadRequest want = request;
    ASSERT_EQ(cilUploadData(dev.get(), &request, nullptr), 0u);
    const std::vector<uint32_t> staging = stagingHandles();
    ASSERT_EQ(staging.size(), c.staged ? 1u : 0u);
    if (c.staged) {
      EXPECT_EQ(readObject(staging[0], packed.size()), packed);
      want.sourceSurface.x = want.sourceSurface.y = 0;
      want.sourceSurface.width = c.width;
      want.sourceSurface.height = c.height;
    }
    EXPECT_EQ(memcmp(&request.sourceSurface, &want.sourceSurface, sizeof want.sourceSurface), 0);
    EXPECT_EQ(memcmp(&request.destinationSurface, &want.destinationSurface,
                     sizeof want.destinationSurface),
              0);
    EXPECT_EQ(request.width, c.width);
    EXPECT_EQ(request.height, c.height);
    EXPECT_EQ(request.flags, kCilUploadRectangle);

    const auto packets = decodeFlush();
    const auto found = csFind<Cs2d>(packets);
    ASSERT_EQ(found.size(), 1u) << csDump(packets);
    const Cs2d& p = *found[0];
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.mask, 0xFFFFFFFFu);
    EXPECT_EQ(p.destination.address, kEntryBase);
    if (c.staged) {
      EXPECT_EQ(p.kind, Cs2dKind::Copy);
      ASSERT_TRUE(p.source && p.source->patch);
      EXPECT_EQ(p.source->patch->handle, staging[0]);
      EXPECT_EQ(p.srcX, 0u);
      EXPECT_EQ(p.srcY, 0u);
      EXPECT_EQ(p.source->pitch, c.width * 4);
    } else {
      EXPECT_EQ(p.kind, Cs2dKind::Inline);
      EXPECT_EQ(p.data, dwordsOf(packed.data(), packed.size()));
    }
    EXPECT_EQ(csFind<CsIdle>(packets).size(), 1u) << "the tail ends the upload";
    EXPECT_EQ(qmStandinObjectCount(), objects) << "the staging is released after submission";
    // Either way the rectangle lands at the destination's rows.
    std::vector<uint8_t> rows;
    for (uint32_t r = 0; r < c.height; ++r) {
      std::vector<uint8_t> row(c.width * 4);
      ASSERT_EQ(qmStandinReadObject(mmGetAllocationHandle(dst.allocation), uint64_t(r) * 4096 * 4,
                                    row.data(), uint32_t(row.size())),
                1);
      rows.insert(rows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(rows, packed);
  }
}

// Linear CPU data: a masked head up to the first 4-byte boundary, the aligned
// middle, a masked tail; each packet addresses a 32-byte-aligned base with
// the element offset in x.
TEST_F(Upload, LinearInlineSplitsMaskedHeadMiddleAndTail) {
  struct Piece {
    uint32_t base, x, width, mask;
    Words data;
  };
  struct Case {
    uint32_t offset, bytes;
    std::vector<Piece> pieces;
  };
  const std::vector<uint8_t> b = pattern(64);
  auto word = [&](uint32_t from, uint32_t n, uint32_t at) {
    uint32_t w = 0;
    memcpy(reinterpret_cast<uint8_t*>(&w) + at, b.data() + from, n);
    return w;
  };
  const Case cases[] = {
      {1, 7, {{0, 0, 1, 0xFFFFFF00u, {word(0, 3, 1)}}, {0, 1, 1, ~0u, {word(3, 4, 0)}}}},
      {0, 8, {{0, 0, 2, ~0u, {word(0, 4, 0), word(4, 4, 0)}}}},
      {2, 1, {{0, 0, 1, 0x00FF0000u, {word(0, 1, 2)}}}},
      {4, 6, {{0, 1, 1, ~0u, {word(0, 4, 0)}}, {0, 2, 1, 0x0000FFFFu, {word(4, 2, 0)}}}},
      {30, 12,
       {{0, 7, 1, 0xFFFF0000u, {word(0, 2, 2)}},
        {32, 0, 2, ~0u, {word(2, 4, 0), word(6, 4, 0)}},
        {32, 2, 1, 0x0000FFFFu, {word(10, 2, 0)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.offset);
    CilUploadRequest request = linear(b.data(), c.offset, c.bytes);
    Words words = run([&](uint32_t** p) { EXPECT_EQ(cilUploadData(dev.get(), &request, p), 0u); });
    const auto packets = decodeFlush();
    const auto found = csFind<Cs2d>(packets);
    ASSERT_EQ(found.size(), c.pieces.size()) << csDump(packets);
    for (size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      const Cs2d& p = *found[i];
      const Piece& want = c.pieces[i];
      EXPECT_EQ(p.kind, Cs2dKind::Inline);
      ASSERT_TRUE(p.destination.patch);
      EXPECT_EQ(p.destination.patch->offset, want.base);
      EXPECT_EQ(p.destination.address, want.base + kEntryBase);
      EXPECT_EQ(p.x, want.x);
      EXPECT_EQ(p.width, want.width);
      EXPECT_EQ(p.height, 1u);
      EXPECT_EQ(p.mask, want.mask);
      EXPECT_EQ(p.data, want.data);
    }
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(Words(words.end() - 3, words.end()),
              Words(dev->hw.uploadTail, dev->hw.uploadTail + 3));
  }
}

// Linear CPU data of up to 2,048 dwords ((bytes + 5) / 4) goes inline; more
// is staged and copied as bytes, and the staging holds the data from the
// source offset on.
TEST_F(Upload, LinearInlineAndStagedLimits) {
  const std::vector<uint8_t> data = pattern(8200 + 16);
  struct Case {
    uint32_t bytes;
    bool staged;
  } cases[] = {{8187, false}, {8190, false}, {8191, true}, {8200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    CilUploadRequest request = linear(data.data(), 64, c.bytes);
    request.sourceOffsetBits = 16 * 8;
    const CilUploadRequest want = request;
    ASSERT_EQ(cilUploadData(dev.get(), &request, nullptr), 0u);
    const std::vector<uint32_t> staging = stagingHandles();
    ASSERT_EQ(staging.size(), c.staged ? 1u : 0u);
    if (c.staged) {
      EXPECT_EQ(readObject(staging[0], c.bytes),
                std::vector<uint8_t>(data.begin() + 16, data.begin() + 16 + c.bytes));
    }
    EXPECT_EQ(request.source, nullptr);
    EXPECT_EQ(request.sourceOffsetBits, want.sourceOffsetBits);
    EXPECT_EQ(request.sourceFlags, kCilUploadSystemMemory);
    const auto packets = decodeFlush();
    const auto found = csFind<Cs2d>(packets);
    ASSERT_FALSE(found.empty());
    uint64_t covered = 0;
    for (const Cs2d* p : found) {
      EXPECT_EQ(p->kind, c.staged ? Cs2dKind::Copy : Cs2dKind::Inline);
      covered += uint64_t(p->width) * p->height * (c.staged ? 1 : 4);
    }
    EXPECT_EQ(covered, c.staged ? c.bytes : (c.bytes + 3) / 4 * 4);
  }
}

// Video memory to video memory: bytes, with nibble-masked single-byte copies
// where the destination starts or ends inside a byte, and rows of 16,384
// bytes for large ranges.
TEST_F(Upload, VideoMemoryCopiesAsBytesWithNibbleMasks) {
  const CilSurfaceEntry src{newAllocation(0, 16, 1024), 0x10, 80};
  struct Piece {
    uint32_t base, x, srcBase, srcX, width, height, mask;
  };
  struct Case {
    uint32_t dstBits, srcBits, sizeBits;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {0, 0, 64 * 8, {{0, 0, 0, 0, 64, 1, ~0u}}},
      {4, 4, 4 + 16 * 8 + 4,
       {{0, 0, 0, 0, 1, 1, 0xF0F0F0F0u}, {0, 1, 0, 1, 16, 1, ~0u}, {0, 17, 0, 17, 1, 1, 0x0F0F0F0Fu}}},
      {40 * 8, 3 * 8, 100 * 8, {{32, 8, 0, 3, 100, 1, ~0u}}},
      {0, 0, 40000 * 8, {{0, 0, 0, 0, 16384, 2, ~0u}, {32768, 0, 32768, 0, 40000 - 32768, 1, ~0u}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizeBits << " bits at " << c.dstBits);
    CilUploadRequest request{};
    request.destination = &dst;
    request.destinationOffsetBits = c.dstBits;
    request.source = &src;
    request.sourceOffsetBits = c.srcBits;
    request.sizeBits = c.sizeBits;
    ASSERT_EQ(cilUploadData(dev.get(), &request, nullptr), 0u);
    const auto packets = decodeFlush();
    const auto found = csFind<Cs2d>(packets);
    ASSERT_EQ(found.size(), c.pieces.size()) << csDump(packets);
    for (size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      const Cs2d& p = *found[i];
      const Piece& w = c.pieces[i];
      EXPECT_EQ(p.kind, Cs2dKind::Copy);
      ASSERT_TRUE(p.destination.patch && p.source && p.source->patch);
      EXPECT_EQ(p.destination.patch->offset, w.base);
      EXPECT_EQ(p.source->patch->offset, w.srcBase);
      EXPECT_EQ(p.source->address, w.srcBase + 0x10);
      EXPECT_EQ(p.x, w.x);
      EXPECT_EQ(p.srcX, w.srcX);
      EXPECT_EQ(p.width, w.width);
      EXPECT_EQ(p.height, w.height);
      EXPECT_EQ(p.mask, w.mask);
      EXPECT_EQ(p.destination.format, 61u);  // 8-bit elements
      if (w.height > 1) {
        EXPECT_EQ(p.destination.pitch, 16384u);
      }
    }
  }
}

// With the host-blit option CPU rectangles go out in chunks of at most the
// command buffer (8 KiB at most): parts of one row when a row is longer than
// a chunk, else whole rows; each chunk is its own inline write with the
// origin advanced, and only the last carries the third tail word.
TEST_F(Upload, ChunkedRectanglesUnderHostBlit) {
  dev->options.Q7GDW_CEHOSTBLT = 1;
  dev->hw.dwordsAvailable = 1024;  // 4,096-byte chunks
  struct Chunk {
    uint32_t x, y, width, height;
  };
  struct Case {
    uint32_t width, height;
    std::vector<Chunk> chunks;
  };
  const Case cases[] = {
      {2000, 2, {{0, 0, 1024, 1}, {1024, 0, 976, 1}, {0, 1, 1024, 1}, {1024, 1, 976, 1}}},
      {100, 25, {{0, 0, 100, 10}, {0, 10, 100, 10}, {0, 20, 100, 5}}},
      {1024, 1, {{0, 0, 1024, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<uint8_t> image = pattern(size_t(c.width) * c.height * 4, c.height);
    CilUploadRequest request = rectangle(image.data(), c.width, 0, 0, c.width, c.height);
    request.destinationSurface.x = 5;
    request.destinationSurface.y = 7;
    ASSERT_EQ(cilUploadData(dev.get(), &request, nullptr), 0u);
    EXPECT_TRUE(stagingHandles().empty());
    const auto packets = decodeFlush();
    const auto found = csFind<Cs2d>(packets);
    ASSERT_EQ(found.size(), c.chunks.size()) << csDump(packets);
    for (size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      const Cs2d& p = *found[i];
      const Chunk& w = c.chunks[i];
      EXPECT_EQ(p.kind, Cs2dKind::Inline);
      EXPECT_EQ(p.x, 5 + w.x);
      EXPECT_EQ(p.y, 7 + w.y);
      EXPECT_EQ(p.width, w.width);
      EXPECT_EQ(p.height, w.height);
      Words want;
      for (uint32_t r = 0; r < w.height; ++r) {
        const uint8_t* row = image.data() + ((size_t(w.y) + r) * c.width + w.x) * 4;
        const Words part = dwordsOf(row, w.width * 4);
        want.insert(want.end(), part.begin(), part.end());
      }
      EXPECT_EQ(p.data, want);
    }
    EXPECT_EQ(csFind<CsIdle>(packets).size(), 1u) << "one third tail word, after the last chunk";
  }

  // At a cursor, data beyond the inline limit is staged as one copy.
  const std::vector<uint8_t> big = pattern(2000 * 2 * 4);
  CilUploadRequest request = rectangle(big.data(), 2000, 0, 0, 2000, 2);
  run([&](uint32_t** p) { EXPECT_EQ(cilUploadData(dev.get(), &request, p), 0u); });
  const std::vector<uint32_t> staging = stagingHandles();
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_EQ(readObject(staging[0], big.size()), big);
  const auto packets = decodeFlush();
  const auto found = csFind<Cs2d>(packets);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->kind, Cs2dKind::Copy);
}

// A command, staging allocation or lock that cannot be had ends the upload
// with its status: nothing is written and the request is as it was.
TEST_F(Upload, FailuresWriteNothingAndLeaveTheRequest) {
  const std::vector<uint8_t> data = pattern(3 * 4096 * 4);
  struct Case {
    const char* what;
    const char* function;  // of the stand-in, failing twice
    bool rectangle;
    uint32_t size;         // dwords of the rectangle, bytes of the range
    bool noManager;
  } cases[] = {
      {"no command for inline data", nullptr, true, 16, true},
      {"no command for a range", nullptr, false, 16, true},
      {"staging allocation of a rectangle", "qm_bo_create_resource", true, 4096, false},
      {"staging allocation of a range", "qm_bo_create_resource", false, 9000, false},
      {"staging lock of a rectangle", "qm_bo_map", true, 4096, false},
      {"staging lock of a range", "qm_bo_map", false, 9000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CilUploadRequest request = c.rectangle ? rectangle(data.data(), c.size, 0, 0, c.size, 1)
                                           : linear(data.data(), 4, c.size);
    const CilUploadRequest want = request;
    if (c.noManager) dev->commandManager = nullptr;
    if (c.function) qmStandinFailNext(c.function, 2);
    ASSERT_NE(begin(1), nullptr);  // the buffer is started
    end(0);
    uint32_t* const before = engine().cursor;
    const uint32_t status = cilUploadData(dev.get(), &request, nullptr);
    if (c.function) qmStandinFailNext(c.function, 0);
    dev->commandManager = cm_;
    EXPECT_GE(status, 0x80000000u);
    if (c.noManager || std::string(c.function) == "qm_bo_create_resource") {
      EXPECT_EQ(status, 0x80000008u);
    }
    EXPECT_EQ(engine().cursor, before);
    EXPECT_EQ(memcmp(&request, &want, sizeof request), 0);
    const auto packets = decodeFlush();
    EXPECT_TRUE(csFind<Cs2d>(packets).empty());
    EXPECT_EQ(qmStandinObjectCount(), objects);
  }

  // At a cursor a field the packet cannot hold writes nothing there.
  CilUploadRequest wide = rectangle(data.data(), 8, 0, 0, 8, 1);
  wide.destinationSurface.x = 0x10000;
  const Words words =
      run([&](uint32_t** p) { EXPECT_EQ(cilUploadData(dev.get(), &wide, p), 0x80000008u); });
  EXPECT_TRUE(words.empty());
  decodeFlush();
}

// The signature mode 2 marks every upload pending for the unit counters.
TEST_F(Upload, SignatureModeTwoMarksTheUploadPending) {
  const uint32_t word = 0x12345678;
  for (uint32_t mode : {0u, 1u, 2u}) {
    dev->options.Q7GDW_SignatureMode = mode;
    dev->hw.uploadPending = 0;
    CilUploadRequest request = linear(&word, 0, 4);
    ASSERT_EQ(cilUploadData(dev.get(), &request, nullptr), 0u);
    EXPECT_EQ(dev->hw.uploadPending, mode == 2 ? 1u : 0u) << mode;
  }
  decodeFlush();
}

// Mode 0 at a buffer end: the fence values become the snapshot and the
// released slots the dirty ones. Mode 1 per draw: every Nth draw (every draw
// with N = 0) drains the pipeline and/or submits, as the options say.
TEST_F(Upload, PerDrawKick) {
  for (uint32_t i = 0; i < kHwEngineCount; ++i) dev->fences.last[i] = 100 + i;
  dev->targetSlots.releasedMask = 0x0A000005u;
  dev->targetSlots.dirtyMask = 0x10u;
  cilPerDrawKick(dev.get(), 0);
  for (uint32_t i = 0; i < kHwEngineCount; ++i) EXPECT_EQ(dev->fences.submitted[i], 100 + i);
  EXPECT_EQ(dev->targetSlots.dirtyMask, 0x0A000005u);
  EXPECT_EQ(dev->hw.drawCount, 0u) << "a buffer end is no draw";

  struct Case {
    uint32_t every, kick, drain;
    std::vector<uint32_t> acting;  // draws 1-6 that act
  } cases[] = {
      {3, 1, 0, {3, 6}}, {1, 1, 0, {1, 2, 3, 4, 5, 6}}, {0, 1, 1, {1, 2, 3, 4, 5, 6}},
      {2, 0, 1, {2, 4, 6}}, {3, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "every " << c.every << " kick " << c.kick << " drain "
                                    << c.drain);
    dev->options.Q7GDW_PerDrawNumber = c.every;
    dev->options.Q7GDW_KickOffPerDraw = c.kick;
    dev->options.Q7GDW_FlushPipePerDraw = c.drain;
    dev->hw.drawCount = 0;
    std::vector<uint32_t> acted;
    for (uint32_t draw = 1; draw <= 6; ++draw) {
      writePacket(dst.allocation, 0x5A5A0000u + draw, 2);  // the draw's commands (opaque)
      const int submissions = qmStandinSubmissionCount();
      const uint32_t requested = engine().requestedDwords;
      uint32_t* const cursor = engine().cursor;
      cilPerDrawKick(dev.get(), 1);
      const bool submitted = qmStandinSubmissionCount() != submissions;
      const bool drained = !c.kick && engine().cursor != cursor;
      EXPECT_EQ(submitted, c.kick && (c.every == 0 || draw % c.every == 0)) << draw;
      if (drained) {
        EXPECT_NE(engine().requestedDwords, requested);
        EXPECT_EQ(engine().requestedDwords, kCilDrainCommandDwords);
      }
      if (submitted || drained) acted.push_back(draw);
    }
    EXPECT_EQ(acted, c.acting);
    EXPECT_EQ(dev->hw.drawCount, 6u);
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
  }
}

}  // namespace
