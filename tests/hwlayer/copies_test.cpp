// The copy entries: which path a buffer copy takes (engine, CPU, whole
// buffer through the second template), which pairs the second-template copy
// takes, CPU buffer copies and mip-chain copies read back from the
// stand-in's memory, engine buffer copies as decoded packets (and a failing
// upload failing the copy), and region copies refused without a trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cs_decoder.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "slot_fixture.h"
#include "template2_fixture.h"

namespace {

// ---- the choices, on records of their own ----

struct Side {
  // Usage 2 is memory of the video side and usage 1 memory owned by the CPU. The defaults describe
  // a plain 4096-byte buffer in video memory, so a case names just the fields in which its side
  // departs from that.
  uint32_t usage = 2;
  uint64_t flags = 0;
  uint64_t flags2 = 0;
  uint32_t format = 28;
  uint32_t pool = 0;
  uint32_t kind = kCilKindBuffer;
  uint32_t width = 4096;
};

// The resource points at the allocation record held in the same object. Build a Record in place
// and don't copy it: the copy's r.allocations would still lead to the first object's rec.
struct Record {
  CilResource r{};
  CilAllocationRecord rec{};
  explicit Record(const Side& s) {
    r.usage = s.usage;
    r.kind = s.kind;
    r.flags = s.flags;
    r.flags2 = s.flags2;
    r.format = s.format;
    r.width = s.width;
    r.bufferRows = 4;
    // The pool sits in the allocation's descriptor words rather than in the resource. It is all
    // that separates the "pooled source into CPU memory" case, refused, from "video memory into
    // CPU memory", accepted.
    rec.descriptorWords[1] = s.pool;
    r.allocations = &rec;
    r.allocationCount = 1;
  }
};

// Both bits matter together: with kCilFlagBufferRows alone the "destination untiled" case is
// refused.
constexpr uint64_t kTiledElements = kCilFlagTiled | kCilFlagBufferRows;
// These are bits of flags2, not of flags. Either one on the source lifts the length limit in the
// table below, and bit 9 on the destination outweighs the request for CPU blits.
constexpr uint64_t kF2Bit9 = kCilFlag2No3DTilingB, kF2Bit10 = kCilFlag2WholeHead;

TEST(BufferCopyChoice, EngineOrCpu) {
  const Side gpu, cpu{.usage = 1}, tiledElements{.flags = kTiledElements};
  struct Case {
    const char* name;
    Side source, dest;
    // Sizes and offsets are in bits. 0x38000000 bits are 112 MiB, far more than the 4096-byte
    // records hold, and two such cases still expect the engine, so this choice does not check
    // ranges. Offsets 4 and 12 both leave 4 modulo 8 and agree inside a byte; 4 and 0 do not. For
    // a CPU source 8190 bytes still go to the engine and 8191 do not.
    uint32_t sizeBits = 8 * 256, sourceOffset = 0, destOffset = 0, copyFlags = 0;
    int32_t force = 0;
    // A want of 1 means the engine and 0 the CPU. As 1 is the default, a case that expects the CPU
    // has to say so.
    uint32_t useCpuBlt = 0, subFamily = 0, want = 1;
  } cases[] = {
      {.name = "video memory to video memory", .source = gpu, .dest = gpu},
      {.name = "forced", .source = cpu, .dest = cpu, .force = 1, .useCpuBlt = 1},
      {.name = "predicated", .source = gpu, .dest = gpu, .copyFlags = 1, .useCpuBlt = 1},
      {.name = "CPU blits asked for", .source = gpu, .dest = gpu, .useCpuBlt = 1, .want = 0},
      {.name = "CPU blits asked for, bit 9 on the destination", .source = gpu,
       .dest = {.flags2 = kF2Bit9}, .useCpuBlt = 1},
      {.name = "too long", .source = gpu, .dest = gpu, .sizeBits = 0x38000000, .want = 0},
      {.name = "too long, bit 10", .source = {.flags2 = kF2Bit10}, .dest = gpu, .sizeBits = 0x38000000},
      {.name = "too long, bit 9", .source = {.flags2 = kF2Bit9}, .dest = gpu, .sizeBits = 0x38000000},
      {.name = "one side a tiled element buffer", .source = gpu, .dest = tiledElements, .want = 0},
      {.name = "both tiled element buffers", .source = tiledElements, .dest = tiledElements},
      {.name = "CPU source within the inline limit", .source = cpu, .dest = gpu,
       .sizeBits = 8 * (2048 * 4 - 2)},
      {.name = "CPU source past the inline limit", .source = cpu, .dest = gpu,
       .sizeBits = 8 * (2048 * 4 - 1), .want = 0},
      {.name = "formats differ", .source = gpu, .dest = {.format = 30}, .want = 0},
      {.name = "offsets differ inside a byte", .source = gpu, .dest = gpu, .sourceOffset = 4,
       .want = 0},
      {.name = "offsets agree inside a byte", .source = gpu, .dest = gpu, .sourceOffset = 4,
       .destOffset = 12},
      {.name = "both CPU-owned", .source = cpu, .dest = cpu, .want = 0},
      {.name = "pooled source into CPU memory", .source = {.pool = 4}, .dest = cpu, .want = 0},
      {.name = "video memory into CPU memory", .source = gpu, .dest = cpu},
      {.name = "into CPU memory on sub-family 0x40002", .source = gpu, .dest = cpu,
       .subFamily = 0x40002, .want = 0},
  };
  // A zeroed device is enough, since the choice is a plain question about fields: options are off
  // and conditional states are clear until a case sets them.
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  // The inline limit cases depend on the room in the command stream, so it gets the same value
  // here as in the fixture further down.
  d->hw.dwordsAvailable = 8192;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record s(c.source), t(c.dest);
    // The device is shared by the whole table, so each pass writes both fields, even when the case
    // leaves them at zero; otherwise a value would leak into the next case.
    d->options.Q7GDW_UseCPUBlt = c.useCpuBlt;
    d->chipSubFamily = c.subFamily;
    // The initializer goes by position: after the two zeros come source offset, destination
    // offset, size, copy flags and force. Both offsets are plain integers, so swapping them would
    // compile without a word.
    const CilBufferCopyRequest q{&s.r, &t.r, 0, 0, c.sourceOffset, c.destOffset, c.sizeBits,
                                 c.copyFlags, c.force};
    EXPECT_EQ(cilCanCopyBufferByEngine(d, &q), c.want);
  }
  free(d);
}

TEST(BufferCopyChoice, WholeBufferIntoTiledElementBuffer) {
  const Side plain, into{.flags = kTiledElements};
  struct Case {
    const char* name;
    Side source, dest;
    // 4096 * 8 bits is exactly the default width in bytes, which makes the copy whole. One byte
    // less, 4095 * 8, is refused, and so is the full size when the source is 8192 wide, as that
    // covers half of it.
    uint32_t sizeBits = 4096 * 8, sourceOffset = 0;
    uint32_t useCpuBlt = 0, want = 1;
  } cases[] = {
      {.name = "whole buffer", .source = plain, .dest = into},
      {.name = "CPU blits asked for", .source = plain, .dest = into, .useCpuBlt = 1, .want = 0},
      {.name = "destination untiled", .source = plain, .dest = {.flags = kCilFlagBufferRows}, .want = 0},
      {.name = "destination CPU-owned", .source = plain,
       .dest = {.usage = 1, .flags = kTiledElements}, .want = 0},
      {.name = "element buffer source in video memory", .source = {.flags = kCilFlagBufferRows},
       .dest = into, .want = 0},
      {.name = "element buffer source in CPU memory",
       .source = {.usage = 1, .flags = kCilFlagBufferRows}, .dest = into},
      {.name = "widths differ", .source = {.width = 8192}, .dest = into, .want = 0},
      {.name = "part of the buffer", .source = plain, .dest = into, .sizeBits = 4095 * 8, .want = 0},
      {.name = "from an offset", .source = plain, .dest = into, .sourceOffset = 8, .want = 0},
      {.name = "a surface source", .source = {.kind = kCilKind2D}, .dest = into, .want = 0},
  };
  // Unlike the engine choice above, this one is asked with no command stream room set; the
  // accepted cases pass with it at zero.
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record s(c.source), t(c.dest);
    d->options.Q7GDW_UseCPUBlt = c.useCpuBlt;
    // The destination offset, the copy flags and force stay zero in every case here; the table
    // varies the source offset alone.
    const CilBufferCopyRequest q{&s.r, &t.r, 0, 0, c.sourceOffset, 0, c.sizeBits, 0, 0};
    EXPECT_EQ(cilCanCopyWholeBuffer(d, &q), c.want);
  }
  free(d);
}

// A 20 x 20 sub-resource of four slices on each side.
struct Level {
  // As with Record, r points into its own object through r.subresources, so a Level must stay
  // where it was built.
  CilResource r{};
  CilSubresource sub{};
  // The defaults match the 20 x 20 x 4 box of the table, so a default Level is covered whole by a
  // default case.
  explicit Level(uint64_t flags, uint32_t bits = 32, uint32_t slices = 4, uint32_t width = 20) {
    r.flags = flags;
    r.bitsPerElement = bits;
    r.subresourceCount = 1;
    r.subresources = &sub;
    sub.width = width;
    sub.height = 20;
    sub.sliceCount = slices;
  }
};

TEST(LinearCopyChoice, WholeSubresourceIntoThreeDimensionalTiling) {
  // A destination needs the 3D bit as well: the case with kCilFlagTiled alone is refused.
  constexpr uint64_t T3 = kCilFlagTiled | kCilFlagTiled3D, BC = kCilFlagBlockCompressed;
  struct Case {
    const char* name;
    // The defaults form the accepted pair, untiled into 3D tiled, and each refused case spoils one
    // condition of it.
    uint64_t sourceFlags = 0, destFlags = T3;
    uint32_t sourceBits = 32, destBits = 32, destSlices = 4, destWidth = 20;
    uint32_t enable3D = 1, conditional = 0;
    // A box is left, top, right, bottom, then first slice and end slice, with the ends exclusive:
    // 0, 4 is four slices, and 1, 4 misses the first.
    CilBox box = {0, 0, 20, 20, 0, 4};
    // Here the default is a refusal, the reverse of the two tables above, so the accepted cases
    // are the ones that name want.
    uint32_t want = 0;
  } cases[] = {
      {.name = "untiled into 3D tiling", .want = 1},
      {.name = "128-bit elements", .sourceBits = 128, .destBits = 128, .want = 1},
      {.name = "3D tiling off", .enable3D = 0},
      {.name = "both 3D tiled", .sourceFlags = T3},
      {.name = "destination not 3D tiled", .destFlags = kCilFlagTiled},
      {.name = "conditional rendering", .conditional = 1},
      {.name = "one destination slice", .destSlices = 1, .box = {0, 0, 20, 20, 0, 1}},
      {.name = "block-compressed source", .sourceFlags = BC},
      {.name = "block-compressed destination", .destFlags = T3 | BC},
      {.name = "widths differ", .destWidth = 24},
      {.name = "16-bit elements", .sourceBits = 16, .destBits = 16},
      {.name = "element sizes differ", .destBits = 64},
      {.name = "part of the level", .box = {0, 0, 20, 19, 0, 4}},
      {.name = "part of the slices", .box = {0, 0, 20, 20, 1, 4}},
  };
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level s(c.sourceFlags, c.sourceBits), t(c.destFlags, c.destBits, c.destSlices, c.destWidth);
    // The source loses its slices too, so both sides and the box still agree. The refusal then
    // comes from the single slice and not from a mismatch of slice counts.
    if (c.destSlices == 1) s.sub.sliceCount = 1;
    d->options.Q7GDW_Enable3DTiling = c.enable3D;
    d->hw.conditionalRender = c.conditional;
    CilBlitRequest q{};
    q.source = &s.r;
    q.dest = &t.r;
    q.subresourceCount = 1;
    q.sourceBox = c.box;
    // The destination box covers the destination level, so "part of the level" and "part of the
    // slices" cut the source box alone.
    q.destBox = {0, 0, int32_t(c.destWidth), 20, 0, int32_t(c.destSlices)};
    // With a destination 24 wide the box stays 20 wide like the source's: the boxes match, and
    // what differs is the level itself.
    if (c.destWidth != 20 || c.destSlices == 1) q.destBox = c.box;
    EXPECT_EQ(cilCanCopyLinear(d, &q), c.want);
  }
  free(d);
}

// ---- copies of resources in the stand-in's memory ----

class Copies : public hwtest::SlotDeviceFixture {
 protected:
  // The base class goes first because it provides the device that dev() returns. With noTiling
  // set, created textures are untiled, which the shadow and region tests rely on.
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    dev()->clientKind = kCilChipFamilyB;
    dev()->hw.noTiling = 1;
    dev()->hw.dwordsAvailable = 8192;
    cilInitSurfaceCaps(dev());
    cilInit2dTemplates(dev());
    t2test::setUpTemplate(dev());
  }
  // Runs after a failed ASSERT as well, so tests can leave early without releasing what create()
  // made. The resources go before the base class takes the device down, because destroying them
  // needs it; the record itself came from calloc and is freed separately.
  void TearDown() override {
    for (CilResource* r : records_) {
      cilDestroyResource(dev(), r);
      free(r);
    }
    SlotDeviceFixture::TearDown();
  }

  // Returns a resource the fixture owns; a test must not destroy or free it. Kind, flags, levels
  // and format appear in both the descriptor and the record and have to agree, since the record's
  // size is worked out from the descriptor.
  CilResource* create(uint32_t kind, uint32_t width, uint32_t height, uint32_t levels, uint64_t flags) {
    CilResourceDesc desc{flags, 0, levels, 1, kind, 28};
    // The library decides how large a record is, so sizeof(CilResource) must not stand in for it.
    const uint32_t size = cilGetResourceRecordSize(dev(), &desc);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = 2;
    r->kind = kind;
    r->width = width;
    r->height = height;
    r->depth = 1;
    r->levelCount = levels;
    r->arraySize = 1;
    r->subresourceCount = levels;
    r->flags = flags;
    r->format = 28;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
    records_.push_back(r);
    return r;
  }
  CilResource* buffer(uint32_t bytes) { return create(kCilKindBuffer, bytes, 1, 1, 0); }
  // Levels halve from 64 x 48: 32 x 24, 16 x 12, 8 x 6.
  CilResource* texture(uint32_t levels) {
    return create(kCilKind2D, 64, 48, levels, kCilFlagBindShaderResource);
  }

  // The bytes of a sub-resource's first slice (pitch x height), written or read.
  uint8_t* map(CilResource* r, uint32_t sub, uint8_t flags) {
    uint64_t address = 0;
    CilLockRequest q{r, sub, flags, kCilLockRaw, nullptr, &address, nullptr, nullptr};
    EXPECT_EQ(cilLockSurface(dev(), &q), 0);
    return reinterpret_cast<uint8_t*>(uintptr_t(address));
  }
  void unmap(CilResource* r, uint32_t sub) {
    CilUnlockRequest q{r, sub, 0, kCilUnlockRaw};
    cilUnlockSurface(dev(), &q);
  }
  // Writes the padding up to the pitch too. As 7 is odd, any 256 bytes in a row hold 256 different
  // values, so data landing at a wrong offset shows; different seeds tell sub-resources apart at
  // the same position.
  void fill(CilResource* r, uint32_t sub, uint32_t seed) {
    const CilSubresource& s = r->subresources[sub];
    uint8_t* p = map(r, sub, kCilLockWrite);
    for (uint32_t i = 0; i < s.pitch * s.height; ++i) p[i] = uint8_t(i * 7 + seed);
    unmap(r, sub);
  }
  // Packs the rows tightly, leaving out the padding beyond the width, so results compare equal
  // whatever the pitches are.
  std::vector<uint8_t> rows(CilResource* r, uint32_t sub) {
    const CilSubresource& s = r->subresources[sub];
    std::vector<uint8_t> out;
    const uint8_t* p = map(r, sub, kCilLockRead);
    for (uint32_t y = 0; y < s.height; ++y)
      out.insert(out.end(), p + y * s.pitch, p + y * s.pitch + s.width * r->bitsPerElement / 8);
    unmap(r, sub);
    return out;
  }
  // The count before the flush is the index of the submission the flush makes. When nothing was
  // pending there is none: the result is empty and *out is left untouched, so callers initialize
  // it. Work submitted before this call is not seen.
  std::vector<CsPacket> decodeFlush(QmStandinSubmission* out = nullptr) {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return {};
    const QmStandinSubmission s = submission(before);
    if (out) *out = s;
    return csDecode(s, before);
  }

 private:
  std::vector<CilResource*> records_;
};

// A byte range through the CPU lands at the destination offset; the bytes
// around it stay; a range past either end is refused before anything moves.
TEST_F(Copies, CpuBufferCopyRoundTrip) {
  // Two video-memory buffers would otherwise go to the engine.
  dev()->options.Q7GDW_UseCPUBlt = 1;
  CilResource* s = buffer(256);
  CilResource* d = buffer(256);
  fill(s, 0, 3);
  uint8_t* p = map(d, 0, kCilLockWrite);
  memset(p, 0xee, 256);
  unmap(d, 0);
  // 100 bytes from byte 8 to byte 24. With seed 3, source byte 8 is 8 * 7 + 3 = 59, and that is
  // what destination byte 24 must read.
  const CilBufferCopyRequest q{s, d, 0, 0, 8 * 8, 24 * 8, 100 * 8, 0, 0};
  ASSERT_EQ(cilCopyBufferResource(dev(), &q), 0);
  const std::vector<uint8_t> from = rows(s, 0), to = rows(d, 0);
  for (uint32_t i = 0; i < 256; ++i) {
    // Destination bytes 24 to 123 come from source bytes 8 to 107, hence the shift of 16.
    const uint8_t want = i >= 24 && i < 124 ? from[i - 16] : 0xee;
    ASSERT_EQ(to[i], want) << i;
  }
  // 200 + 100 = 300 bytes runs past the 256 of the source in the first request and of the
  // destination in the second.
  for (const CilBufferCopyRequest bad : {CilBufferCopyRequest{s, d, 0, 0, 200 * 8, 0, 100 * 8, 0, 0},
                                        CilBufferCopyRequest{s, d, 0, 0, 0, 200 * 8, 100 * 8, 0, 0}})
    EXPECT_EQ(cilCopyBufferResource(dev(), &bad), int32_t(0x80000008u));
  EXPECT_EQ(rows(d, 0), to);
}

// Between two video-memory buffers the engine's byte copies read the source
// and write the destination, as many bytes as asked; a predicated copy sets
// the packets' flag.
TEST_F(Copies, EngineBufferCopyPackets) {
  for (const uint32_t predicated : {0u, 1u}) {
    SCOPED_TRACE(predicated);
    CilResource* s = buffer(4096);
    CilResource* d = buffer(4096);
    // The loop value goes in as the copy flags; force stays 0, so the engine is chosen by the
    // ordinary rules.
    const CilBufferCopyRequest q{s, d, 0, 0, 64 * 8, 128 * 8, 256 * 8, predicated, 0};
    ASSERT_EQ(cilCopyBufferResource(dev(), &q), 0);
    const std::vector<CsPacket> packets = decodeFlush();
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    // The copy may be spread over several packets or rows, so the test adds up width times height
    // instead of expecting one packet of a given shape.
    uint64_t bytes = 0;
    for (const Cs2d* c : csFind<Cs2d>(packets)) {
      if (c->kind != Cs2dKind::Copy) continue;
      // Stops here if a side has no patch, as the lines below dereference both.
      ASSERT_TRUE(c->destination.patch && c->source && c->source->patch);
      EXPECT_EQ(c->destination.patch->handle, mmGetAllocationHandle(d->allocations[0].allocation));
      EXPECT_EQ(c->source->patch->handle, mmGetAllocationHandle(s->allocations[0].allocation));
      EXPECT_EQ(c->flagA, predicated == 1);
      bytes += uint64_t(c->width) * c->height;
    }
    EXPECT_EQ(bytes, 256u);
  }
}

// CPU data the engine cannot upload (a length inside a byte) fails the copy
// instead of reporting a copy that did not happen.
TEST_F(Copies, FailingUploadFailsTheEngineCopy) {
  // The CPU resource is put together by hand on the stack and never passes through create or
  // destroy. Its slice carries the address of host as the place of the data.
  uint8_t host[64] = {};
  CilSliceLayout slice{};
  slice.offset64 = uint64_t(uintptr_t(host));
  CilSubresource sub{};
  sub.width = 64;
  sub.sliceCount = 1;
  sub.slices = &slice;
  CilResource cpu{};
  cpu.usage = 1;
  cpu.kind = kCilKindBuffer;
  cpu.width = 64;
  cpu.format = 28;
  cpu.flags = kCilFlagCallerMemory;
  cpu.subresourceCount = 1;
  cpu.subresources = &sub;
  CilResource* d = buffer(256);
  struct Case {
    uint32_t sizeBits;
    int32_t want;
  } cases[] = {{16 * 8, 0}, {12, int32_t(0x80000008u)}};
  // The same buffers serve both lengths: 128 bits are 16 whole bytes and succeed, 12 bits end in
  // the middle of the second byte and fail. The final 1 in the request forces the engine, so the
  // CPU path cannot take over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeBits);
    const CilBufferCopyRequest q{&cpu, d, 0, 0, 0, 0, c.sizeBits, 0, 1};
    EXPECT_EQ(cilCopyBufferResource(dev(), &q), c.want);
  }
}

// The engine never writes CPU memory: a CPU-owned destination is staged in
// a shadow in video memory that the engine writes, the shadow is copied back
// and destroyed; a copy back that fails fails the copy.
TEST_F(Copies, EngineCopyIntoCpuMemoryGoesThroughAShadow) {
  // The resource uses this memory directly, so the vector must outlive it and must not be resized
  // until the resource is destroyed below.
  std::vector<uint8_t> host(256, 0x5a);
  const CilResourceDesc desc{kCilFlagCallerMemory, 0, 1, 1, kCilKindBuffer, 28};
  const uint32_t size = cilGetResourceRecordSize(dev(), &desc);
  // Made without create(), which handles video-memory resources alone; the fixture does not know
  // this record, so the test destroys and frees it itself.
  auto* cpu = static_cast<CilResource*>(calloc(1, size));
  cpu->usage = 1;
  cpu->kind = kCilKindBuffer;
  cpu->width = 256;
  cpu->height = cpu->depth = cpu->levelCount = cpu->arraySize = cpu->subresourceCount = 1;
  cpu->flags = desc.flags;
  cpu->format = 28;
  cpu->recordSize = size;
  CilLayoutEntry layout = {256, 1, 1, uint64_t(uintptr_t(host.data())), 256, 256};
  CilCreateRequest request{};
  request.resource = cpu;
  request.source = uint64_t(uintptr_t(&layout));
  request.initialData = host.data();
  ASSERT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
  CilResource* s = buffer(256);

  const CilBufferCopyRequest q{s, cpu, 0, 0, 0, 0, 64 * 8, 0, 1};
  // Taken before the copy and not before the flush, because a submission made inside the copy
  // call, ahead of the copy back, has to be decoded too. decodeFlush() would miss it.
  const int first = qmStandinSubmissionCount();
  ASSERT_EQ(cilCopyBufferResource(dev(), &q), 0);
  EXPECT_EQ(cpu->shadow, nullptr);
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  const std::vector<CsPacket> packets = csDecodeAll(first);
  std::vector<uint32_t> written;
  for (const Cs2d* c : csFind<Cs2d>(packets))
    if (c->kind == Cs2dKind::Copy && c->destination.patch) written.push_back(c->destination.patch->handle);
  ASSERT_FALSE(written.empty()) << csDump(packets);
  // The shadow is already destroyed, so its handle can no longer be looked up. It is identified by
  // elimination: a real allocation that is not the source.
  for (uint32_t handle : written) {
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, mmGetAllocationHandle(s->allocations[0].allocation));
  }

  // A copy back that cannot map the shadow fails the copy.
  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_LT(cilCopyBufferResource(dev(), &q), 0);
  cilDestroyResource(dev(), cpu);
  free(cpu);
}

// A whole buffer into a tiled element buffer of the same width goes through
// the second template; with CPU blits asked for it does not.
TEST_F(Copies, WholeBufferCopyThroughTheSecondTemplate) {
  for (const uint32_t useCpu : {0u, 1u}) {
    SCOPED_TRACE(useCpu);
    dev()->options.Q7GDW_UseCPUBlt = useCpu;
    CilResource* s = buffer(4096);
    CilResource* d = buffer(4096);
    // The flags are put on after creation, so the memory underneath is that of an ordinary buffer.
    // The test therefore checks the commands and not the copied bytes.
    d->flags |= kTiledElements;
    d->bufferRows = 16;
    const CilBufferCopyRequest q{s, d, 0, 0, 0, 0, 4096 * 8, 0, 0};
    ASSERT_EQ(cilCopyBufferResource(dev(), &q), 0);
    // Starts out zeroed because decodeFlush() leaves it alone when the flush submits nothing; the
    // null check on dwords below depends on that.
    QmStandinSubmission sub{};
    decodeFlush(&sub);
    const size_t copies = sub.dwords ? t2test::templateStarts(sub).size() : 0;
    EXPECT_EQ(copies, useCpu ? 0u : 1u);
    if (copies) {
      EXPECT_EQ(t2test::word(sub.dwords + t2test::templateStarts(sub)[0], 700), t2test::kAdapter[7]);
    }
  }
}

// Three pairs from level 0 of a mip chain copy levels 0, 1 and 2 with the
// box halved each time, and each destination level gets the drawn-contents
// access state; level 3 is left alone.
TEST_F(Copies, MipChainCopiesLevelByLevel) {
  dev()->options.Q7GDW_UseCPUBlt = 1;
  // The first box covers level 0 whole. The second covers a quarter of it, 32 x 24, then 16 x 12
  // and 8 x 6, so each copied level also has bytes that must survive.
  for (const CilBox box : {CilBox{0, 0, 64, 48, 0, 1}, CilBox{0, 0, 32, 24, 0, 1}}) {
    SCOPED_TRACE(box.right);
    CilResource* s = texture(4);
    CilResource* d = texture(4);
    // Contents of the destination levels before the copy, the expected value for everything
    // outside the box.
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t i = 0; i < 4; ++i) {
      fill(s, i, 1 + i);
      fill(d, i, 100 + i);
      before.push_back(rows(d, i));
    }
    // The writes above left their own access state; the copy's is told apart.
    for (uint32_t i = 0; i < 4; ++i) d->subresources[i].stateBits &= uint16_t(~kCilSubContentsMask);
    CilBlitRequest q{};
    q.source = s;
    q.dest = d;
    q.subresourceCount = 3;
    q.sourceBox = q.destBox = box;
    ASSERT_EQ(cilCopyResource(dev(), &q), 0);
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const CilSubresource& sub = d->subresources[i];
      // Level 3 gets an empty box, so each of its bytes is compared with the earlier contents.
      const uint32_t w = i < 3 ? uint32_t(box.right) >> i : 0, h = i < 3 ? uint32_t(box.bottom) >> i : 0;
      const std::vector<uint8_t> from = rows(s, i), to = rows(d, i);
      for (uint32_t y = 0; y < sub.height; ++y)
        for (uint32_t x = 0; x < sub.width * 4; ++x) {
          // Four bytes per element, rows packed as rows() returns them: on level 1, 32 wide, byte
          // 5 of row 2 is 2 * 128 + 5 = 261.
          const size_t k = size_t(y) * sub.width * 4 + x;
          ASSERT_EQ(to[k], x < w * 4 && y < h ? from[k] : before[i][k]) << x << "," << y;
        }
      // Levels 0 to 2 must read 2; level 3 keeps the 0 left by the clearing above. The state is
      // read after rows() has locked the level, so a read lock must not change it.
      EXPECT_EQ((sub.stateBits & kCilSubContentsMask) >> kCilSubContentsShift, i < 3 ? 2u : 0u);
    }
    // No pairs: nothing is copied.
    q.subresourceCount = 0;
    // After the copy of the full box both level 0s are equal, so the source gets new contents
    // first; otherwise a copy that wrongly ran would go unnoticed.
    fill(s, 0, 77);
    EXPECT_EQ(cilCopyResource(dev(), &q), 0);
    EXPECT_NE(rows(d, 0), rows(s, 0));
  }
}

// The second-template copies work on tiled memory: an untiled source is
// read through its shadow (unless the caller keeps the staging off), an
// untiled format-99 destination of a format-120 copy is written through its
// shadow, and nothing is redirected for tiled sides.
TEST_F(Copies, LinearCopyPreparationUsesShadowsForUntiledSides) {
  struct Case {
    const char* name;
    uint32_t sourceFormat, destFormat;
    bool sourceTiled, noWriteBack;
    // At most one side is redirected in each case. In the last one the source is untiled as well
    // and still stays itself.
    bool sourceShadow, destShadow;
  } cases[] = {
      {"untiled source", 28, 28, false, false, true, false},
      {"untiled source, no write-back", 28, 28, false, true, false, false},
      {"tiled source", 28, 28, true, false, false, false},
      {"format 120 into an untiled format 99", 120, 99, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CilResource* s = texture(1);
    CilResource* d = texture(1);
    // Formats and the tiled flag are changed on finished 64 x 48 textures; the preparation goes by
    // these fields.
    s->format = c.sourceFormat;
    d->format = c.destFormat;
    if (c.sourceTiled) s->flags |= kCilFlagTiled;
    CilBlitRequest q{};
    q.source = s;
    q.dest = d;
    q.subresourceCount = 1;
    q.sourceBox = q.destBox = {0, 0, 64, 48, 0, 1};
    // Bit 5 of the access flags is how the caller keeps the staging off.
    if (c.noWriteBack) q.accessFlags = 1u << 5;
    // The redirected request goes into a separate record; q keeps naming the caller's own
    // resources.
    CilBlitRequest prepared{};
    ASSERT_EQ(cilPrepareLinearCopy(dev(), &prepared, &q), 0);
    EXPECT_EQ(prepared.source, c.sourceShadow ? s->shadow : s);
    EXPECT_EQ(prepared.dest, c.destShadow ? d->shadow : d);
    if (c.sourceShadow || c.destShadow) {
      const CilResource* shadow = c.sourceShadow ? s->shadow : d->shadow;
      // Without this check a missing shadow could pass, as a null prepared side would equal a null
      // shadow pointer.
      ASSERT_NE(shadow, nullptr);
      EXPECT_EQ((shadow->flags & kCilFlagSurfaceClassMask) >> kCilFlagSurfaceClassShift, 3u);
    }
  }
}

// Two untiled surfaces are no pair for the second template: the region copy
// refuses them without mapping or writing anything; no pairs is no work.
TEST_F(Copies, RegionCopyOfUntiledSurfacesIsRefused) {
  CilResource* s = texture(1);
  CilResource* d = texture(1);
  CilBlitRequest q{};
  q.source = s;
  q.dest = d;
  q.subresourceCount = 1;
  q.sourceBox = q.destBox = {0, 0, 64, 48, 0, 1};
  // Counted after the textures exist, so that mappings made while creating them don't matter.
  const int maps = qmStandinCallCount("qm_bo_map");
  EXPECT_EQ(cilCopySubresourceRegion(dev(), &q, nullptr), int32_t(0x80000008u));
  // The same untiled pair is now accepted, since with no pairs to copy there is nothing to refuse.
  q.subresourceCount = 0;
  EXPECT_EQ(cilCopySubresourceRegion(dev(), &q, nullptr), 0);
  // Covers both calls: neither the refusal nor the empty request may have mapped memory.
  EXPECT_EQ(qmStandinCallCount("qm_bo_map"), maps);
  EXPECT_TRUE(decodeFlush().empty());
}

}  // namespace
