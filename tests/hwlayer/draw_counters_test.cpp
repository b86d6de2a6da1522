// Per-draw counters: the counter tables and draw types, the begin and end
// packets decoded from the stand-in's submissions, the rows they record,
// the draw whose slot could not be taken, and the table the rows become.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/counters.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/fences.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_create.h"

namespace {

using synctest::Words;

constexpr uint32_t kSlotBytes = 512;
constexpr uint32_t kH = 64;  // the snapshot size set-up gives

// ---- tables ----------------------------------------------------------------------

TEST(CounterTables, RowsPerTableAndGroup) {
  struct Case {
    const CilCounterTableRow* table;
    uint32_t rows;
    std::vector<uint32_t> perGroup;
    std::vector<uint32_t> wide;  // 64-bit rows per group
  } cases[] = {
      {kCilGlobalCounterTable, 157, {32, 31, 21, 29, 11, 11, 11, 11}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {kCilSliceCounterTable, 125, {10, 19, 18, 19, 19, 18, 14, 8}, {10, 1, 1, 1, 1, 1, 1, 1}},
  };
  EXPECT_EQ(kCilGlobalCounterRows, 157u);
  EXPECT_EQ(kCilSliceCounterRows, 125u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    std::vector<uint32_t> perGroup(8), wide(8);
    uint32_t n = 0;
    for (const CilCounterTableRow* r = c.table; r->name; ++r, ++n) {
      ASSERT_LT(r->group, 8u) << r->name;
      ++perGroup[r->group];
      if (r->width == 2) ++wide[r->group];
      EXPECT_STREQ(r->description, "");
    }
    EXPECT_EQ(n, c.rows);
    EXPECT_EQ(c.table[c.rows].name, nullptr);
    EXPECT_EQ(perGroup, c.perGroup);
    EXPECT_EQ(wide, c.wide);
  }
  // Table order is column order: group 1 of the global table skips dword 20.
  const CilCounterTableRow& g1 = kCilGlobalCounterTable[32 + 19];
  EXPECT_STREQ(g1.name, "MXU_PAGE_HEADER_ACCESS_COUNT");
  EXPECT_EQ(kCilGlobalCounterTable[32 + 20].dword, 21u);
  EXPECT_STREQ(kCilSliceCounterTable[9].name, "FF_MS_OCCLUSION_COUNTER");
  EXPECT_EQ(kCilSliceCounterTable[9].dword, 18u);
}

TEST(DrawTypes, NamesAndPrimitiveCounts) {
  EXPECT_EQ(kCilDrawTypeCount, 47u);
  const std::map<uint32_t, const char*> names = {
      {0, "DrawIndexed"}, {6, "Indexed_TRIANGLEFAN"}, {7, "Draw"}, {11, "TRIANGLELIST"},
      {15, "Indexed2_POINTLIST"}, {21, "Draw2"}, {27, "Draw2_TRIANGLEFAN"}, {28, "Clear"},
      {31, "Clear_DZ"}, {35, "Clear_DZS"}, {36, "Present"}, {39, "DrawIndexedInstanced"},
      {46, "Dispatch"}, {47, ""}, {1000, ""}};
  for (const auto& [type, name] : names) EXPECT_STREQ(cilDrawTypeName(type), name) << type;

  struct Case {
    uint32_t type, n, primitives;
  } cases[] = {
      {0, 9, 9},    {7, 9, 9},     {1, 9, 9},    {8, 9, 9},      // indexed, draw, points
      {2, 9, 4},    {9, 9, 4},     {16, 9, 4},   {23, 9, 4},     // line lists
      {3, 9, 8},    {10, 9, 8},    {17, 9, 8},   {24, 9, 8},     // line strips
      {4, 9, 3},    {11, 10, 3},   {18, 9, 3},   {25, 9, 3},     // triangle lists
      {5, 9, 7},    {6, 9, 7},     {12, 9, 7},   {13, 9, 7},     // strips and fans
      {19, 9, 7},   {20, 9, 7},    {26, 9, 7},   {27, 9, 7},
      {3, 0, 0},    {24, 1, 0},    {5, 1, 0},    {13, 2, 0},     // too few vertices
      {28, 0, 1},   {35, 100, 1},  {36, 5, 1},   {41, 5, 1},     // clears, present, above 40
      {46, 0, 1},   {37, 5, 5},    {40, 5, 5},   {14, 5, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cilPrimitiveCountForDraw(c.type, c.n), c.primitives) << c.type << " " << c.n;
}

// ---- begin and end -----------------------------------------------------------------

class DrawCounters : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    ASSERT_EQ(cilInitCounterPools(dev.get()), 0u);
    dev->hw.counterSnapshotDwords = kH;
    dev->options.Q7GDW_BridgeTimeStamp = 1;
    dev->options.Q7GDW_SliceEnableMask = 0xFFFFFFFFu;
    char tmpl[] = "/tmp/qm-bridge-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/DUMP");
    snprintf(dev->options.dumpDirectory, sizeof dev->options.dumpDirectory, "%s/", dir_.c_str());
  }
  void TearDown() override {
    cmFlush(cm_, 0);
    cilFreeCounterPools(dev.get());
    EXPECT_EQ(dev->drawCounters.rows, nullptr);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    StandinDevice::TearDown();
  }

  // One recorded draw at a cursor: begin, a stand-in draw word, end.
  void draw(uint32_t type, uint32_t n) {
    run([&](uint32_t** p) {
      cilBeginDrawCounters(dev.get(), type, n, p);
      *(*p)++ = kCilIdleWord;
      cilEndDrawCounters(dev.get(), p);
      return 0u;
    });
  }
  std::vector<CsPacket> submitted(int first) {
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "");
    return packets;
  }
  std::vector<CilDrawCounterRow> rows() {
    std::vector<CilDrawCounterRow> out;
    PooledList* list = dev->drawCounters.rows;
    if (!list || __glQ7PoolListCount(list) == 0) return out;
    const int32_t first = __glQ7PoolListFirst(list);
    int32_t i = first;
    do {
      out.push_back(*static_cast<const CilDrawCounterRow*>(__glQ7PoolListItem(list, i)));
      i = __glQ7PoolListNext(list, i);
    } while (i != first && i != -1);
    return out;
  }
  std::string path() const {
    char name[64];
    snprintf(name, sizeof name, "/DUMP/0x%08X_BRIDGE%04d.CSV", dev.d->serial, int(dev.d->frameNumber));
    return dir_ + name;
  }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  uint32_t usedSlots() {
    CilSlotPool* pool = dev->hw.slotPools[kCilPoolCounter];
    uint32_t used = 0;
    for (uint32_t i = 0; i < __glQ7PoolListCount(pool->pages); ++i) {
      auto* page = static_cast<CilPoolPage*>(__glQ7PoolListItem(pool->pages, int32_t(i)));
      used += __glQ7PoolListCount(page->slots);
    }
    return used;
  }

  std::string dir_;
};

// The begin half writes the global group select, a drain, the global
// snapshot to the slot start, a fence of engine 2, the per-slice snapshot
// to dword 32, a fence of engine 3, three waits and the timestamp to dword
// H - 2; the end half the drain, the timestamp to H, the snapshots to H + 2
// and H + 34 with the same fences and waits. The row joins the list.
TEST_F(DrawCounters, BeginAndEndWriteTheirHalvesOfTheSlot) {
  dev->options.Q7GDW_ILACounterMode = 0x35;  // global group 3, per-slice group 5
  dev->drawNumber = 0;
  dev->frameNumber = 4;
  dev->drawCounters.shaderIds[0] = 7;
  dev->hw.counterControl = 0xE0 | 5;  // another group selected for both halves
  const int first = qmStandinSubmissionCount();
  draw(kCilDrawTypeDraw, 12);
  const std::vector<CsPacket> packets = submitted(first);

  const auto writes = csFind<CsRegWrite>(packets);
  ASSERT_FALSE(writes.empty()) << csDump(packets);
  EXPECT_TRUE(writes[0]->masked);
  EXPECT_EQ(writes[0]->block, 0u);
  EXPECT_EQ(writes[0]->values, std::vector<uint32_t>{6});
  EXPECT_EQ(writes[0]->masks, std::vector<uint32_t>{14});
  // The halves no longer share a group: the next sample selects its own.
  EXPECT_EQ(dev->hw.counterControl, 0xE0 | 0x1F);

  const auto snaps = csFind<CsCounterSnapshot>(packets);
  const auto stamps = csFind<CsTimestampWrite>(packets);
  ASSERT_EQ(snaps.size(), 4u) << csDump(packets);
  ASSERT_EQ(stamps.size(), 2u);
  const uint32_t base = snaps[0]->patch->offset;
  EXPECT_EQ(base % kSlotBytes, 0u);
  struct Expect {
    uint32_t header, dword;
  } expect[] = {{kCilGlobalCounterHeader, 0},
                {kCilSliceCounterHeader, 32},
                {kCilGlobalCounterHeader, kH + 2},
                {kCilSliceCounterHeader, kH + 34}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snaps[i]->header, expect[i].header);
    ASSERT_TRUE(snaps[i]->patch && !snaps[i]->patch->null());
    EXPECT_EQ(snaps[i]->patch->type, kCilCounterRelocation);
    EXPECT_EQ(snaps[i]->patch->offset, base + 4 * expect[i].dword);
  }
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(stamps[i]->patch && !stamps[i]->patch->null());
    EXPECT_EQ(stamps[i]->patch->type, kCilCounterRelocation);
    EXPECT_EQ(stamps[i]->patch->offset, base + 4 * (i ? kH : kH - 2));
  }
  // Order: begin snapshots, begin timestamp, the draw, end timestamp, end snapshots.
  EXPECT_LT(writes[0]->pos, snaps[0]->pos);
  EXPECT_LT(snaps[1]->pos, stamps[0]->pos);
  EXPECT_LT(stamps[1]->pos, snaps[2]->pos);
  const auto flushes = csFind<CsFlush>(packets);
  ASSERT_FALSE(flushes.empty());
  EXPECT_LT(flushes.front()->pos, snaps[0]->pos);  // the begin drain
  EXPECT_LT(flushes.back()->pos, stamps[1]->pos);  // the end drain

  // Per half: engine 2 between the snapshots, engine 3 after them, then the
  // waits for 2, 2 and 3.
  std::vector<std::pair<uint32_t, uint32_t>> fences;  // engine, pos
  for (const CsFenceWrite* f : csFind<CsFenceWrite>(packets))
    if (f->engine == 2 || f->engine == 3) fences.push_back({f->engine, f->pos});
  ASSERT_EQ(fences.size(), 4u) << csDump(packets);
  for (size_t half = 0; half < 2; ++half) {
    EXPECT_EQ(fences[2 * half].first, 2u);
    EXPECT_EQ(fences[2 * half + 1].first, 3u);
    EXPECT_GT(fences[2 * half].second, snaps[2 * half]->pos);
    EXPECT_LT(fences[2 * half].second, snaps[2 * half + 1]->pos);
  }
  std::vector<uint32_t> waited;  // the drains' own waits are on another engine
  for (const CsWait* w : csFind<CsWait>(packets))
    if (w->engine == 2 || w->engine == 3) waited.push_back(w->engine);
  EXPECT_EQ(waited, (std::vector<uint32_t>{2, 2, 3, 2, 2, 3}));

  const std::vector<CilDrawCounterRow> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].frame, 4u);
  EXPECT_EQ(r[0].draw, 0u);
  EXPECT_EQ(r[0].type, kCilDrawTypeDraw);
  EXPECT_EQ(r[0].primitives, 12u);
  EXPECT_EQ(r[0].identifiers[0], 7u);
  EXPECT_EQ(r[0].slotIndex * kSlotBytes, base);
  EXPECT_EQ(dev->drawNumber, 1u);
  EXPECT_EQ(usedSlots(), 1u);
  cilFreeDrawCounterRows(dev.get());
  EXPECT_EQ(usedSlots(), 0u);
}

// A draw whose slot cannot be taken writes no packet and records no row,
// its end writes nothing either; the next draw is recorded as draw 0.
TEST_F(DrawCounters, ADrawWithoutASlotIsNotRecorded) {
  struct Case {
    const char* why;
    void (*breakIt)(HwDevice*);
    void (*mendIt)(HwDevice*);
  } cases[] = {
      {"no slot", [](HwDevice*) { qmStandinFailNext("qm_bo_create_resource", 1); }, [](HwDevice*) {}},
      {"snapshots larger than a half slot", [](HwDevice* d) { d->hw.counterSnapshotDwords = 65; },
       [](HwDevice* d) { d->hw.counterSnapshotDwords = kH; }},
      {"snapshots too small for the timestamps",
       [](HwDevice* d) { d->hw.counterSnapshotDwords = 33; },
       [](HwDevice* d) { d->hw.counterSnapshotDwords = kH; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.breakIt(dev.get());
    const Words w = run([&](uint32_t** p) {
      cilBeginDrawCounters(dev.get(), 0, 3, p);
      EXPECT_EQ(dev->drawCounters.failed, 1u);
      cilEndDrawCounters(dev.get(), p);
      return 0u;
    });
    EXPECT_TRUE(w.empty()) << w.size();
    EXPECT_EQ(dev->drawCounters.rows, nullptr);
    EXPECT_EQ(dev->drawNumber, 0u);
    EXPECT_EQ(dev->drawCounters.failed, 0u);
    c.mendIt(dev.get());
  }
  cilWriteBridgeCsv(dev.get());
  EXPECT_FALSE(std::filesystem::exists(path()));
  draw(kCilDrawTypeIndexed, 3);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].draw, 0u);
}

// ---- the table ---------------------------------------------------------------------

// Global group 4 (the short header), per-slice group 7: per draw the GPU
// time of the stand-in's clock step, the global differences as 32-bit
// numbers (the stand-in's steps), the per-slice sums with the 64-bit
// occlusion counter; the slots go back and the list is destroyed.
TEST_F(DrawCounters, TheTableHoldsOneLinePerDrawWithTheDifferences) {
  dev->options.Q7GDW_ILACounterMode = 0x47;
  qmStandinSetCounterValues(kCilGlobalCounterHeader, 0xFFFFFFF0u, 0xFFFFFFFFu);  // -1 a draw
  qmStandinSetCounterValues(kCilSliceCounterHeader, 1000, 3);
  draw(kCilDrawTypeDraw, 6);
  draw(kCilDrawTypeIndexed, 7);
  draw(kCilDrawTypeClear + 5, 0);
  EXPECT_EQ(usedSlots(), 3u);
  cilWriteBridgeCsv(dev.get());
  EXPECT_EQ(dev->drawCounters.rows, nullptr);
  EXPECT_EQ(usedSlots(), 0u);

  const std::string header =
      "FrameNum,DrawNum,TriangleCnt,Type,TimeStamp,MXU_TOTAL_SYSTEM_READ_COUNT,"
      "MXU_TOTAL_SYSTEM_WRITE_COUNT,MXU_TOTAL_VIDEO_READ_COUNT,MXU_TOTAL_VIDEO_WRITE_COUNT,"
      "MXU_WAIT_BLC_BUSY_TIME,MXU_BL_REQ_COUNT,MXU_TOTAL_FLAG_READ_WRITE_COUNT,"
      "MXU_TOTAL_L2_VIDEO_COUNT,MXU_TOTAL_L2_SYSTEM_COUNT,MXU_TOTAL_FLAG_MISS_COUNT,"
      "MXU_WAIT_FOR_FENCE_TIME,EU_LD_COUNT,EU_ST_COUNT,EU_GM_REDUCTION_COUNT,"
      "EU_SM_REDUCTION_COUNT,EU_ACT_THREAD_NUMBER,WBU_LD_COUNT_AFTER_SPLIT,"
      "WBU_ST_COUNT_AFTER_SPLIT,FF_MS_OCCLUSION_COUNTER,\r\n";
  // 11 global values of -1, 7 per-slice values of 3, the 64-bit one
  // 3 + 3 << 32.
  const std::string values =
      "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,3,3,3,3,3,3,3,12884901891,\r\n";
  EXPECT_EQ(read(), header + "0,0,6,Draw,4096," + values + "0,1,7,DrawIndexed,4096," + values +
                        "0,2,1,Clear_DS,4096," + values);
}

// The long header with global group 0, the identifier fields; slices
// outside the enable mask add nothing (mask 0 prints 0) and a slice the
// slot cannot hold is not read.
TEST_F(DrawCounters, SliceMaskAndTheLongHeader) {
  CilContextLimits limits{};
  dev->hwLimits = &limits;
  qmStandinSetCounterValues(kCilSliceCounterHeader, 50, 2);
  struct Case {
    uint32_t slices, mask;
    const char* sums;  // per-slice group 7: seven 32-bit counters and the 64-bit one
  } cases[] = {
      {1, 0xFFFFFFFFu, "2,2,2,2,2,2,2,8589934594,"},
      {1, 0, "0,0,0,0,0,0,0,0,"},
      {1, 0xFFFFFFFEu, "0,0,0,0,0,0,0,0,"},
      {2, 0xFFFFFFFFu, "2,2,2,2,2,2,2,8589934594,"},  // slice 1 does not fit the slot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    limits.units = c.slices;
    dev->options.Q7GDW_SliceEnableMask = c.mask;
    dev->options.Q7GDW_ILACounterMode = 0x07;
    dev->drawNumber = 0;
    draw(kCilDrawTypeDraw, 3);
    cilWriteBridgeCsv(dev.get());
    const std::string text = read();
    const std::string head = "FrameNum,DrawNum,TriangleCnt,Type,VSPS,GS,TimeStamp,CSP_WAIT_DRV_TIME,";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    const size_t line = text.find("\r\n") + 2;
    const std::string row = text.substr(line);
    // 32 global values of the stand-in's step 0 between the identity and the sums.
    std::string expected = "0,0,3,Draw,000000, 000,4096,";
    for (int i = 0; i < 32; ++i) expected += "0,";
    EXPECT_EQ(row, expected + c.sums + "\r\n");
  }
  dev->hwLimits = nullptr;
}

// A row of draw 0 starts the file afresh; rows of later draws of the frame
// append to it, and append to nothing when the file is gone. Nothing
// recorded touches no file; a symbolic link at the file's name is not
// followed.
TEST_F(DrawCounters, DrawZeroStartsTheFileLaterRowsAppend) {
  dev->options.Q7GDW_ILACounterMode = 0x11;
  { std::ofstream(path()) << "stale text of an earlier run\n"; }
  draw(kCilDrawTypeDraw, 3);
  cilWriteBridgeCsv(dev.get());
  const std::string once = read();
  ASSERT_NE(once.find("0,0,3,Draw,"), std::string::npos) << once;
  EXPECT_EQ(once.find("stale"), std::string::npos);
  draw(kCilDrawTypeDraw, 3);
  cilWriteBridgeCsv(dev.get());
  const std::string twice = read();
  EXPECT_EQ(twice.compare(0, once.size(), once), 0);
  EXPECT_EQ(twice.substr(once.size(), 11), "0,1,3,Draw,");
  EXPECT_EQ(twice.find("FrameNum", 1), std::string::npos);  // one header

  std::filesystem::remove(path());
  draw(kCilDrawTypeDraw, 3);
  cilWriteBridgeCsv(dev.get());
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_EQ(usedSlots(), 0u);

  // No rows: no file, no submission.
  dev->frameNumber = 1;
  const int submissions = qmStandinSubmissionCount();
  cilWriteBridgeCsv(dev.get());
  EXPECT_EQ(qmStandinSubmissionCount(), submissions);
  EXPECT_FALSE(std::filesystem::exists(path()));

  const std::string target = dir_ + "/target";
  { std::ofstream(target) << "kept"; }
  std::filesystem::create_symlink(target, path());
  dev->drawNumber = 0;
  draw(kCilDrawTypeDraw, 3);
  cilWriteBridgeCsv(dev.get());
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");
  EXPECT_EQ(usedSlots(), 0u);
}

// A slot that cannot be mapped gives no line, but its header still starts
// the frame's file and its slot goes back.
TEST_F(DrawCounters, AFailedLockLosesOnlyThatRowsLine) {
  dev->options.Q7GDW_ILACounterMode = 0x11;
  draw(kCilDrawTypeDraw, 3);
  draw(kCilDrawTypeDraw, 4);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  qmStandinFailNext("qm_bo_map", 1);
  cilWriteBridgeCsv(dev.get());
  const std::string text = read();
  ASSERT_EQ(text.compare(0, 9, "FrameNum,"), 0) << text;
  const size_t line = text.find("\r\n") + 2;
  EXPECT_EQ(text.compare(line, 11, "0,1,4,Draw,"), 0) << text;
  EXPECT_EQ(text.find("\r\n", line), text.size() - 2);  // that line alone
  EXPECT_EQ(usedSlots(), 0u);
}

// A surface lock and a resource's destruction write the pending table
// first when the counters are on, and leave the rows alone when not.
TEST_F(DrawCounters, LocksAndDestructionWriteThePendingTable) {
  dev->hw.noTiling = 1;
  cilInitSurfaceCaps(dev.get());
  auto texture = [&] {
    CilResourceDesc d{kCilFlagBindShaderResource, 0, 1, 1, kCilKind2D, 28};
    const uint32_t size = cilGetResourceRecordSize(dev.get(), &d);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = 2;
    r->kind = kCilKind2D;
    r->width = r->height = 16;
    r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
    r->flags = d.flags;
    r->format = 28;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    EXPECT_EQ(cilCreateResource(dev.get(), &request), kStatusSuccess);
    return r;
  };
  dev->options.Q7GDW_ILACounterMode = 0x11;
  for (uint32_t on : {0u, 1u}) {
    SCOPED_TRACE(on);
    CilResource* r = texture();
    dev->options.Q7GDW_BridgeTimeStamp = on;
    dev->drawNumber = 0;
    draw(kCilDrawTypeDraw, 3);
    uint64_t address = 0;
    CilLockRequest q{r, 0, kCilLockWrite, 0, nullptr, &address, nullptr, nullptr};
    ASSERT_EQ(cilLockSurface(dev.get(), &q), 0);
    EXPECT_EQ(dev->drawCounters.rows == nullptr, on == 1);
    CilUnlockRequest u{r, 0, 0, 0};
    cilUnlockSurface(dev.get(), &u);
    draw(kCilDrawTypeDraw, 4);
    EXPECT_EQ(cilDestroyResource(dev.get(), r), kStatusSuccess);
    free(r);
    EXPECT_EQ(dev->drawCounters.rows == nullptr, on == 1);
    if (on) {
      const std::string text = read();
      EXPECT_NE(text.find("\r\n0,0,3,Draw,"), std::string::npos) << text;
      EXPECT_NE(text.find("\r\n0,1,4,Draw,"), std::string::npos) << text;
    } else {
      EXPECT_EQ(__glQ7PoolListCount(dev->drawCounters.rows), 2u);
      cilFreeDrawCounterRows(dev.get());
    }
  }
  EXPECT_EQ(usedSlots(), 0u);
}

}  // namespace
