// The resolve before a resource changes hands between units: the access is
// recorded against the engine the use kind runs on, the caches the kind
// needs are flushed, and a write to a resource other units read through
// unordered-access or counter bindings gets a cache range command over its
// allocation and the cache-invalidate bits the next draw applies.
#include "hwlayer/cache_flush.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource_bind.h"
#include "platform/cm.h"
#include "platform/os.h"
#include "sync_private.h"

CilResolveHook gCilResolveHook = nullptr;

namespace {

constexpr uint32_t kRead = 0x40000000, kWrite = 0x80000000, kKindMask = 0x3fffffff;
constexpr uint64_t kResolvedFlags = 0xbf02e08000ull;  // bits 15, 21-23, 25, 32-37, 39
constexpr uint64_t kRangeFlags = cilBit(35) | cilBit(37) | cilBit(39);
constexpr uint64_t kResolvedMark = cilBit(7);  // flags2
constexpr uint32_t kRangeStartRelocation = 66, kRangeEndRelocation = 67;
constexpr uint32_t kNoEngine = ~0u;
constexpr uint32_t kTrackQueue = 1;
// Room for everything the call may write: the pending waits, the idle
// wait, a cache flush, the fences of the collected mask, the tracked-write
// waits and the range command.
constexpr uint32_t kOwnCommandDwords = kCilFlushPendingDwords + kCilWaitIdleDwords +
                                       kCilCacheFlushDwords + kCilFlushMaskDwords +
                                       kCilResourceWaitDwords + 3;

struct KindRow {
  uint32_t mask;
  uint32_t engine;
};
constexpr KindRow kKinds[8] = {{0, kNoEngine}, {0, 5}, {8, 7}, {0x18, 4},
                               {2, 6},         {4, 6}, {1, 4}, {7, 6}};

bool any(const uint32_t (&m)[4]) { return m[0] | m[1] | m[2] | m[3]; }

void track(HwDevice* d, CilResource* r, uint32_t engine, uint32_t* collected) {
  if (!r) return;
  const CilUseRequest use{r->bindingBlock, engine, kTrackQueue};
  cilTrackResourceUse(d, &use);
  const CilBindingMasks* m = r->bindingBlock ? r->bindingBlock->masks : nullptr;
  const CilAccessRequest access{r->bindingBlock, engine, collected,
                                reinterpret_cast<const uint32_t*>(m)};
  cilRecordEngineAccess(d, &access);
}

// The invalidate bits a write leaves for the next draw, by chip family and
// by which side last wrote the resource.
uint32_t invalidateBits(const HwDevice* d, const CilResourceFences* f, const CilBindingMasks& m) {
  const bool by3d = f && f->readTracked, bySecond = f && f->writeTracked;
  const uint32_t family = cilsync::chipFamily(d);
  uint32_t bits = 0;
  const auto firstRows = [&] {
    if (by3d && any(m.m1)) bits |= 0x10;
    if (bySecond && any(m.m2)) bits |= 0x20;
  };
  if (family == 0x20000 || family == 0x90000 || family == 0x90001) {
    firstRows();
    return bits;
  }
  if (family == 0xa0000 && cilsync::chipRevision(d) > 11 && by3d) {
    if (any(m.m6) || m.e6) bits |= 0x1;
    if (any(m.m4) || m.e4) bits |= 0x4;
    if (any(m.m5) || m.e5) bits |= 0x2;
  }
  if (family == 0x40000 || family == 0xa0000) {
    if (cilsync::chipSubFamily(d) == 0x40002 && by3d && (any(m.m6) || m.e6)) bits |= 0x1;
    if (by3d && (any(m.m3) || m.e3)) bits |= 0x8;
    if (by3d && m.w1) bits |= 0x10;
    if (bySecond && m.w2) bits |= 0x20;
    firstRows();
  }
  return bits;
}

}  // namespace

int32_t cilResolveSurface(HwDevice* device, CilResource* r, uint32_t access, uint32_t** cursor) {
  if (gCilResolveHook) return gCilResolveHook(device, r, access, cursor);
  if (!r || r->usage == 1 || !(r->flags & kResolvedFlags)) return kStatusSuccess;

  static const CilBindingMasks kNoMasks{};
  CilResourceFences* block = r->bindingBlock;
  const CilBindingMasks& m = block && block->masks ? *block->masks : kNoMasks;
  const bool tracked = (access & kRead) && block &&
                       block->bankValues[2] < device->fences.last[kCilFenceWrite];
  const bool unordered =
      (r->flags & kCilFlagTiledBufferA) && ((m.targets & 0xff000) || m.unorderedAccess2);

  uint32_t kind = access & kKindMask;
  if (kind == 0) {
    if ((r->flags & kCilFlagBindRenderTarget) && (m.targets & 0xff)) kind = 2;
    else if (unordered) kind = 3;
    else if (tracked && (r->flags & kCilFlagBindStreamOutput) && (m.streamOut & 0xf)) kind = 1;
    else if ((r->flags & kCilFlagBindDepth) && (m.targets & 0x100)) kind = 7;
    else if (r->flags & kCilFlagBindStencil) kind = 5;
    else if (r->flags & kCilFlagMetadataSurface) kind = 6;
    else kind = 8;
  }
  const KindRow row = kind < 8 ? kKinds[kind] : KindRow{0, kNoEngine};
  const uint32_t readMask = (access & kRead) ? row.mask : 0;
  const uint32_t writeMask = (access & kWrite) ? row.mask : 0;

  cilsync::Command c(device, cursor);
  if (!cursor) svcSetSubmitMode(device, 1);
  if (!c.open(kOwnCommandDwords, 4, 8)) {
    if (!cursor) svcSetSubmitMode(device, 0);
    return int32_t(kStatusFailure);
  }

  uint32_t collected = 0;
  if (tracked && row.engine != kNoEngine) {
    if (kind == 7 && r->depthStencilBlock) {
      track(device, r, 6, &collected);
      track(device, r->depthStencilBlock->second, 6, &collected);
      track(device, r->depthStencilBlock->first, 4, &collected);
    } else {
      track(device, r, row.engine, &collected);
    }
  }

  cilFlushPending(device, c.at());
  if (unordered) cilEmitWaitIdle(device, c.at());
  if (readMask || writeMask) cilEmitCacheFlush(device, readMask, writeMask, c.at());
  if (collected) cilFlushMask(device, &collected, c.at());

  if ((access & kWrite) && (r->flags & kRangeFlags) && r->allocations && r->allocationCount) {
    if (block) cilEmitResourceFenceWaits(device, block, c.at());
    const CilAllocationRecord& a = r->allocations[0];
    uint32_t* w = c.p;
    w[0] = device->packetA[0];  // the range command word
    w[1] = a.gpuAddress;
    w[2] = uint32_t(a.gpuAddress + a.size + 255);
    if (CommandManager* cm = device->commandManager) {
      const CilRelocation start{0, a.allocation, 0, CilRelocationTypeTable[kRangeStartRelocation],
                                kRangeStartRelocation, 0, &w[1]};
      const CilRelocation end{0, a.allocation, 0, CilRelocationTypeTable[kRangeEndRelocation],
                              kRangeEndRelocation, a.size + 255, &w[2]};
      cmAddAllocation(cm, &start);
      cmAddAllocation(cm, &end);
    }
    c.p += 3;
    device->cacheInvalidatePending |= invalidateBits(device, block, m);
  }

  r->flags2 |= kResolvedMark;
  c.close();
  if (!cursor) {
    cmMarkCommandOffset(device->commandManager);
    svcSetSubmitMode(device, 0);
  }
  return kStatusSuccess;
}
