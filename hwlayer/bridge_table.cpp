// The per-frame counter table of the recorded draws: one CSV line per draw
// with its identity, its GPU time and the difference of every selected
// counter between the draw's begin and end snapshots. Also the draw-type
// names, the primitive count of a draw and the two counter tables.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "counter_private.h"
#include "hwlayer/counters.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer_gen/counter_tables.h"
#include "platform/os.h"

using namespace cilcounters;

const char* const kCilDrawTypeNames[kCilDrawTypeCount] = {
    "DrawIndexed",
    "Indexed_POINTLIST",
    "Indexed_LINELIST",
    "Indexed_LINESTRIP",
    "Indexed_TRIANGLELIST",
    "Indexed_TRIANGLESTRIP",
    "Indexed_TRIANGLEFAN",
    "Draw",
    "POINTLIST",
    "LINELIST",
    "LINESTRIP",
    "TRIANGLELIST",
    "TRIANGLESTRIP",
    "TRIANGLEFAN",
    "DrawIndexed2",
    "Indexed2_POINTLIST",
    "Indexed2_LINELIST",
    "Indexed2_LINESTRIP",
    "Indexed2_TRIANGLELIST",
    "Indexed2_TRIANGLESTRIP",
    "Indexed2_TRIANGLEFAN",
    "Draw2",
    "Draw2_POINTLIST",
    "Draw2_LINELIST",
    "Draw2_LINESTRIP",
    "Draw2_TRIANGLELIST",
    "Draw2_TRIANGLESTRIP",
    "Draw2_TRIANGLEFAN",
    "Clear",
    "Clear_D",
    "Clear_Z",
    "Clear_DZ",
    "Clear_S",
    "Clear_DS",
    "Clear_ZS",
    "Clear_DZS",
    "Present",
    "DrawIndexed",
    "Draw",
    "DrawIndexedInstanced",
    "DrawInstanced",
    "DrawAuto",
    "ClearRT",
    "ClearDS",
    "Present",
    "DispatchIndexed",
    "Dispatch",
};

const char* cilDrawTypeName(uint32_t drawType) {
  return drawType < kCilDrawTypeCount ? kCilDrawTypeNames[drawType] : "";
}

uint32_t cilPrimitiveCountForDraw(uint32_t drawType, uint32_t n) {
  // Strips and fans with too few vertices draw nothing rather than wrap.
  auto less = [n](uint32_t k) { return n > k ? n - k : 0; };
  switch (drawType) {
    case 2: case 9: case 16: case 23: return n / 2;
    case 3: case 10: case 17: case 24: return less(1);
    case 4: case 11: case 18: case 25: return n / 3;
    case 5: case 6: case 12: case 13: case 19: case 20: case 26: case 27: return less(2);
    default: break;
  }
  if ((drawType >= 28 && drawType <= 36) || drawType > 40) return 1;
  return n;
}

namespace {

constexpr uint32_t kGroupMask = 7;
constexpr uint32_t kGlobalGroupShift = 4;

// Text built into a fixed buffer; what does not fit is dropped, and the
// piece is then not written.
class Text {
 public:
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (overflow_) return;
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(buffer_ + used_, sizeof buffer_ - used_, format, ap);
    va_end(ap);
    if (n < 0 || size_t(n) >= sizeof buffer_ - used_) overflow_ = true;
    else used_ += size_t(n);
  }
  // Writes the text to the file: start 1 creates or truncates it, 0
  // appends to it. A file that cannot be opened loses the piece.
  void write(const char* path, bool start) {
    if (!overflow_ && used_) osWriteTextFile(path, buffer_, uint32_t(used_), start ? 0 : 1);
  }

 private:
  char buffer_[8192];
  size_t used_ = 0;
  bool overflow_ = false;
};

uint32_t word32(const uint8_t* slot, uint32_t dword) {
  uint32_t v;
  memcpy(&v, slot + 4 * uint64_t(dword), 4);
  return v;
}
uint64_t word64(const uint8_t* slot, uint32_t dword) {
  uint64_t v;
  memcpy(&v, slot + 4 * uint64_t(dword), 8);
  return v;
}

// The header line: the identity columns, then the names of the selected
// global and per-slice counters.
void writeHeader(const char* path, uint32_t globalGroup, uint32_t sliceGroup) {
  Text t;
  t.add("%s", globalGroup ? "FrameNum,DrawNum,TriangleCnt,Type,TimeStamp,"
                          : "FrameNum,DrawNum,TriangleCnt,Type,VSPS,GS,TimeStamp,");
  for (const CilCounterTableRow* r = kCilGlobalCounterTable; r->name; ++r)
    if (r->group == globalGroup) t.add("%s,", r->name);
  for (const CilCounterTableRow* r = kCilSliceCounterTable; r->name; ++r)
    if (r->group == sliceGroup) t.add("%s,", r->name);
  t.add("\r\n");
  t.write(path, true);
}

// One row's line from its slot (2 x H dwords at slot).
void writeRow(HwDevice* device, const char* path, const CilDrawCounterRow& row,
              const uint8_t* slot, const DrawSlotLayout& layout, uint32_t globalGroup,
              uint32_t sliceGroup) {
  const uint32_t h = layout.snapshotDwords;
  Text t;
  t.add("%d,%d,%d,%s,", int(row.frame), int(row.draw), int(row.primitives),
        cilDrawTypeName(row.type));
  if (!globalGroup)
    t.add("%03d%03d, %03d,", row.identifiers[0], row.identifiers[1], row.identifiers[2]);
  t.add("%" PRId64 ",", int64_t(word64(slot, h) - word64(slot, h - 2)));

  for (const CilCounterTableRow* r = kCilGlobalCounterTable; r->name; ++r) {
    if (r->group != globalGroup) continue;
    const uint32_t begin = r->dword, end = h + kCilDrawEndGlobalDword + r->dword;
    if (r->width == 2) t.add("%" PRId64 ",", int64_t(word64(slot, end) - word64(slot, begin)));
    else t.add("%d,", int32_t(word32(slot, end) - word32(slot, begin)));
  }

  // The slices that are both present and enabled, and whose blocks the
  // slot holds.
  const uint32_t slices = sliceCount(device);
  const uint32_t all = slices >= 32 ? 0xFFFFFFFFu : (1u << slices) - 1;
  const uint32_t mask = all & device->options.Q7GDW_SliceEnableMask;
  for (const CilCounterTableRow* r = kCilSliceCounterTable; r->name; ++r) {
    if (r->group != sliceGroup) continue;
    uint64_t sum = 0;
    for (uint32_t s = 0; s < layout.slices && s < 32; ++s) {
      if (!(mask >> s & 1)) continue;
      const uint32_t at = kCilDrawSliceBlockDwords * s + r->dword;
      const uint32_t begin = kCilDrawBeginSliceDword + at, end = h + kCilDrawEndSliceDword + at;
      sum += r->width == 2 ? word64(slot, end) - word64(slot, begin)
                           : uint32_t(word32(slot, end) - word32(slot, begin));
    }
    if (r->width == 2) t.add("%" PRId64 ",", int64_t(sum));
    else t.add("%d,", int32_t(uint32_t(sum)));
  }
  t.add("\r\n");
  t.write(path, false);
}

// Walks the row list from its first record; fn gets each row.
template <typename Fn>
void eachRow(PooledList* list, Fn&& fn) {
  if (!list || __glQ7PoolListCount(list) == 0) return;
  const int32_t first = __glQ7PoolListFirst(list);
  int32_t i = first;
  do {
    fn(*static_cast<const CilDrawCounterRow*>(__glQ7PoolListItem(list, i)));
    i = __glQ7PoolListNext(list, i);
  } while (i != first && i != -1);
}

}  // namespace

void cilWriteBridgeCsv(HwDevice* device) {
  HwDrawCounterState& state = device->drawCounters;
  if (!state.rows) return;
  // Every recorded snapshot completes once its commands are submitted.
  if (device->commandManager) cmFlush(device->commandManager, 0);

  // The device's context id names the file: a stable 32-bit number of this
  // device, where its address would not fit the eight digits.
  const char* directory = device->options.dumpDirectory;
  char path[kOptionDumpDirectorySize + 64];
  const size_t length = strnlen(directory, kOptionDumpDirectorySize - 1);
  memcpy(path, directory, length);
  char id[16];
  snprintf(id, sizeof id, "0x%08X", device->serial);
  const int n = snprintf(path + length, sizeof path - length, "DUMP/%s_BRIDGE%04d.CSV", id,
                         int(device->frameNumber));
  const bool named = n > 0 && size_t(n) < sizeof path - length;

  const uint32_t mode = device->options.Q7GDW_ILACounterMode;
  const uint32_t globalGroup = (mode >> kGlobalGroupShift) & kGroupMask;
  const uint32_t sliceGroup = mode & kGroupMask;
  const DrawSlotLayout layout = drawSlotLayout(device);
  CilSlotPool* pool = counterPool(device);

  eachRow(state.rows, [&](const CilDrawCounterRow& row) {
    if (named && row.draw == 0) writeHeader(path, globalGroup, sliceGroup);
    MmMemoryFields* memory = nullptr;
    uint64_t offset = 0;
    if (named && layout.valid && pool &&
        slotAddress(device, pool, row.slotPage, row.slotIndex, &memory, &offset)) {
      MmLockRequest lock{};
      lock.allocation = memory->allocation;
      if (int32_t(mmLockResource(device, &lock)) >= 0) {
        // A slot that cannot be mapped gives no line.
        if (lock.mappedAddress)
          writeRow(device, path, row, static_cast<const uint8_t*>(lock.mappedAddress) + offset,
                   layout, globalGroup, sliceGroup);
        MmUnlockRequest unlock{1, &lock.allocation};
        mmUnlockResource(device, &unlock);
      }
    }
    if (pool) cilReleasePoolSlot(device, pool, row.slotPage, row.slotIndex);
  });
  __glQ7PoolListDestroy(state.rows);
  state.rows = nullptr;
}

void cilFreeDrawCounterRows(HwDevice* device) {
  HwDrawCounterState& state = device->drawCounters;
  if (CilSlotPool* pool = counterPool(device)) {
    eachRow(state.rows, [&](const CilDrawCounterRow& row) {
      cilReleasePoolSlot(device, pool, row.slotPage, row.slotIndex);
    });
    if (state.held) cilReleasePoolSlot(device, pool, state.slotPage, state.slotIndex);
  }
  state.held = 0;
  __glQ7PoolListDestroy(state.rows);
  state.rows = nullptr;
}
