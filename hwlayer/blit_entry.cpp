// The blit entry: the format refusal, the resources a blit works on, the
// resolves, and per sub-resource pair the unit conversion, the
// classification, the access preparation, the choice among the five copy
// paths and the companion data carried along (metadata, the write-back of a
// multisampled destination, the stencil plane and the depth metadata plane).
#include <cstdlib>
#include <tuple>

#include "blit_side.h"
#include "hwlayer/blit.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/formats.h"
#include "hwlayer/surfaces.h"
#include "platform/os.h"
#include "sync_private.h"

namespace {

constexpr uint32_t kFormatPacked = 99;
constexpr uint32_t kFormatTwoPlane = 120;
constexpr uint32_t kFormatDepth19 = 19;
constexpr uint64_t kFlagNoStencilPass = cilBit(29);

bool cpuOwned(const CilResource* r) { return r->usage == 1; }
bool tiled(const CilResource* r) { return (r->flags & kCilFlagTiled) != 0; }
bool tiled3D(const CilResource* r) { return (r->flags & kCilFlagTiled3D) != 0; }
bool blockCompressed(const CilResource* r) { return (r->flags & kCilFlagBlockCompressed) != 0; }
bool packed422(const CilResource* r) { return (r->flags & kCilFlagPacked422) != 0; }
bool multisampled(const CilResource* r) { return (r->flags & kCilFlagMultisampled) != 0; }
// Untiled three-component surfaces: the engine refuses them, and cilPreferCpuBlit counts them
// among those that require the CPU.
bool rgb96Untiled(const CilResource* r) { return (r->flags & kCilFlagRgb96) && !tiled(r); }
uint64_t accessScheme(const CilResource* r) { return r->flags & kCilFlagAccessMask; }
bool noCopyByCpuFlags2(const CilResource* r) {
  return (r->flags2 & (kCilFlag2No3DTilingB | kCilFlag2WholeHead)) != 0;
}

// The pool of the first allocation record: 2, 4 and 6 are video memory the
// CPU reaches slowly.
bool slowPool(const CilResource* r) {
  if (!r->allocations) return false;
  const uint32_t pool = r->allocations[0].descriptorWords[1];
  return pool == 2 || pool == 4 || pool == 6;
}

// Checks the index only. A sub-resource without slices is still returned, so slices has to be
// tested before it is read.
const CilSubresource* subOf(const CilResource* r, uint32_t index) {
  return r && r->subresources && index < r->subresourceCount ? &r->subresources[index] : nullptr;
}

CilResource* stencilPlaneOf(const CilResource* r) {
  return r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}
CilResource* depthMetaPlaneOf(const CilResource* r) {
  return r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
}
CilResource* twinOf(const CilResource* r) { return r->msaaBlock ? r->msaaBlock->twin : nullptr; }

// The carry can push the field past 7, and the mask wraps it: 7 plus 1 gives 0.
uint32_t transformCode(const CilBlitRequest* q) {
  return (((q->blitFlags & kCilBlitTransformMask) >> kCilBlitTransformShift) +
          ((q->blitFlags & kCilBlitTransformCarry) ? 1u : 0u)) &
         7u;
}
bool plainTransform(const CilBlitRequest* q) { return transformCode(q) <= 1; }

int64_t boxWidth(const CilBox& b) { return int64_t(b.right) - b.left; }
// Height is absolute because bottom may lie above top in a vertical flip. Width keeps its sign, so
// a box mirrored in x does not match an ordinary one of the same size.
int64_t boxHeight(const CilBox& b) { return std::llabs(int64_t(b.bottom) - b.top); }

// One-sided: only the copyFormat of the source is consulted, so swapping the two resources can
// change the answer. The raw copy flag makes any two formats count as related.
bool sameFormatFamily(const CilResource* s, const CilResource* d, const CilBlitRequest* q) {
  return s->format == d->format || cilFormatInfo(s->format).copyFormat == d->format ||
         (q->blitFlags & kCilBlitRawCopy);
}

// Texel boxes become element boxes: 4 x 4 blocks, or pairs of 4:2:2 texels
// in x.
void toElements(const CilResource* r, CilBox* b) {
  // The low edge rounds down and the high edge up, so a touched block is copied whole: x from 5 to
  // 10 becomes blocks 1 to 3. In a flipped box top is the high edge, so the roundings trade
  // places: top 8 and bottom 0 become 2 and 0.
  if (blockCompressed(r)) {
    b->left /= 4;
    b->right = int32_t((int64_t(b->right) + 3) / 4);
    if (b->bottom >= b->top) {
      b->bottom = int32_t((int64_t(b->bottom) + 3) / 4);
      b->top /= 4;
    } else {
      b->top = int32_t((int64_t(b->top) + 3) / 4);
      b->bottom /= 4;
    }
  }
  // Edges move out to even positions but stay in texels: 3 to 7 becomes 2 to 8.
  if (packed422(r)) {
    b->left &= ~1;
    b->right = int32_t((int64_t(b->right) + 1) & ~int64_t(1));
  }
}

// Compares with the size of the sub-resource in elements, so the box must have been through
// toElements. A flipped box still counts as covering. Slices are not looked at.
bool coversSub(const CilBox& b, const CilSubresource& s) {
  const int32_t low = b.top < b.bottom ? b.top : b.bottom;
  return b.left == 0 && int64_t(b.right) == s.width && low == 0 && boxHeight(b) == s.height;
}

// The metadata blocks of one slice of a sub-resource start at start + slice
// x count.
bool metaEntryOf(const CilResource* r, uint32_t index, CilMetaEntry* out) {
  // On false the output is left untouched, so callers start from a zeroed entry.
  if (!r->meta || !r->meta->entries || index >= r->subresourceCount) return false;
  *out = r->meta->entries[index];
  return true;
}

int32_t prepareSurface(HwDevice* device, CilResource* r, uint32_t index) {
  return cilPrepareSurfaceAccess(device, r, index, 0, nullptr);
}

// Once the preparation has succeeded, the finishing step runs even if the copy fails, so that
// whatever was prepared gets completed. The error of the copy takes precedence over one from the
// finish. A failed preparation returns before either.
int32_t copyLinear(HwDevice* device, const CilBlitRequest* q) {
  CilBlitRequest prepared = {};
  int32_t status = cilPrepareLinearCopy(device, &prepared, q);
  if (status < 0) return status;
  status = cilCopyByTemplate2(device, &prepared, nullptr);
  const int32_t finish = cilFinishLinearCopy(device, &prepared, q);
  return status < 0 ? status : finish < 0 ? finish : status;
}


enum class Path { Engine, Cpu, Draw };

// The companion passes: the copy engine when it can, else the CPU when it
// is preferred, else a draw.
Path companionPath(HwDevice* device, const CilBlitRequest* q) {
  if (cilCanBlitByEngine(device, q, nullptr)) return Path::Engine;
  return cilPreferCpuBlit(device, q) ? Path::Cpu : Path::Draw;
}

// The last flag reaches the engine path alone; the CPU and draw paths take no such hint.
int32_t runPath(HwDevice* device, Path path, const CilBlitRequest* q, bool last) {
  switch (path) {
    case Path::Engine: return cilBlitOnceByEngine(device, q, last ? 1 : 0);
    case Path::Cpu: return cilBlitByCpu(device, q);
    case Path::Draw: break;
  }
  return cilBlitSlicesByTemplate(device, q);
}

// What the whole call knows of its resources.
struct Sides {
  // The resources the paths read and write: a single-sample twin where one is used, otherwise the
  // caller's own.
  CilResource* source;      // worked on
  CilResource* dest;
  CilResource* realSource;  // the multisampled resources behind them, or null
  CilResource* realDest;
  bool useMultisampled;
};

// Swaps a multisampled side for its twin unless the caller asked to work on the multisampled data.
// The real pointer is set whenever the side is multisampled, even if no twin replaced it, so code
// that needs to know whether a swap took place has to compare the two pointers, as cilBlt does
// before writeBack.
Sides pickResources(const CilBlitRequest* request) {
  Sides s{request->source, request->dest, nullptr, nullptr,
          (request->accessFlags & kCilBlitUseMultisampled) != 0};
  CilResource* S = request->source;
  CilResource* D = request->dest;
  // A multisampled resource without its twin is worked on itself.
  if (multisampled(S)) {
    if (!s.useMultisampled && twinOf(S)) s.source = twinOf(S);
    s.realSource = S;
  }
  if (multisampled(D)) {
    if (!s.useMultisampled && twinOf(D)) s.dest = twinOf(D);
    s.realDest = D;
  }
  return s;
}

// The stencil plane pass of a pair: between the two planes, or between one
// plane and the other side itself.
int32_t copyStencilPlane(HwDevice* device, const Sides& sides, const CilBlitRequest* pair, bool last) {
  // The planes belong to the resources being worked on, so a twin brings its own plane and not
  // that of the multisampled resource behind it.
  CilResource* sourcePlane = stencilPlaneOf(sides.source);
  CilResource* destPlane = stencilPlaneOf(sides.dest);
  CilBlitRequest q = *pair;
  if (sourcePlane && destPlane) {
    q.source = sourcePlane;
    q.dest = destPlane;
  } else if (destPlane) {
    // With a plane on one side only, the other side takes part itself, unless its
    // kFlagNoStencilPass says there is nothing to do.
    if (sides.source->flags & kFlagNoStencilPass) return 0;
    q.dest = destPlane;
  } else if (sourcePlane) {
    if (sides.dest->flags & kFlagNoStencilPass) return 0;
    q.source = sourcePlane;
  } else {
    return 0;
  }
  // A plane without the pair's sub-resource has nothing to copy.
  if (!subOf(q.source, q.sourceSubresource) || !subOf(q.dest, q.destSubresource)) return 0;
  const bool bothMeta = q.source->meta && q.dest->meta;
  CilMetaEntry se{}, de{};
  // Slices with different metadata block counts cannot share metadata entry for entry, so such a
  // pair is drawn.
  const bool countsDiffer = metaEntryOf(q.source, q.sourceSubresource, &se) &&
                            metaEntryOf(q.dest, q.destSubresource, &de) && se.count != de.count;
  const Path path = countsDiffer ? Path::Draw : companionPath(device, &q);
  const int32_t status = runPath(device, path, &q, last);
  // The engine and the CPU move the stored contents, so the metadata describing them has to follow
  // when both planes have it. The draw path gets no metadata copy.
  if (status < 0 || path == Path::Draw || !bothMeta) return status;
  return cilCopySurfaceMeta(device, &q);
}

// Draws the single-sample twin's sub-resource back into the multisampled
// destination.
int32_t writeBack(HwDevice* device, CilResource* twin, CilResource* real, uint32_t index) {
  // The boxes span the full width and height of the real resource and its first slice, whatever
  // area the caller asked for. Both view formats are that of the real resource, so the draw does
  // not reinterpret the texels.
  CilBlitRequest q = {};
  q.source = twin;
  q.dest = real;
  q.sourceSubresource = q.destSubresource = index;
  q.subresourceCount = 1;
  q.sourceBox = q.destBox = {0, 0, int32_t(real->width), int32_t(real->height), 0, 1};
  q.sourceViewFormat = q.destViewFormat = real->format;
  return cilBlitSlicesByTemplate(device, &q);
}

}  // namespace

// Moves a texel box on to sub-resource index, given the box used for the one before. If index is
// the next smaller level, the box is halved; otherwise, as when a new chain of levels starts, it
// becomes the whole sub-resource. An unknown index leaves the box alone.
void cilAdvanceBlitBox(const CilResource* r, uint32_t index, CilBox* box) {
  const CilSubresource* sub = subOf(r, index);
  if (!sub || !box) return;
  const CilSubresource* previous = index ? subOf(r, index - 1) : nullptr;
  if (previous && sub->level == previous->level + 1) {
    // Low edges round down and high edges up, so the smaller box still covers what the larger one
    // did: 3 to 5 becomes 1 to 3. The 64-bit sum keeps a coordinate of INT32_MAX from overflowing.
    box->left >>= 1;
    box->top >>= 1;
    box->front >>= 1;
    box->right = int32_t((int64_t(box->right) + 1) >> 1);
    box->bottom = int32_t((int64_t(box->bottom) + 1) >> 1);
    box->back = int32_t((int64_t(box->back) + 1) >> 1);
    // A box that has collapsed is widened to one texel, row or slice, so that small levels still
    // get something to copy.
    if (box->right == box->left) box->right = box->left + 1;
    if (box->bottom == box->top) box->bottom = box->top + 1;
    if (box->back == box->front) box->back = box->front + 1;
    // Sizes of compressed sub-resources are counted in blocks while the box is in texels, so the
    // clamping below would compare different units.
    if (blockCompressed(r)) return;
    // Slides the box back inside the level and keeps its size where there is room. On a level of
    // width 2 the box 1 to 3 hangs over by 1 and becomes 0 to 2. The low edge stops at 0, so a box
    // wider than the level is cut to it.
    auto pullBack = [](int32_t& low, int32_t& high, uint32_t size) {
      if (int64_t(high) <= int64_t(size)) return;
      const int64_t overhang = int64_t(high) - size;
      high = int32_t(size);
      low = int32_t(int64_t(low) - overhang < 0 ? 0 : int64_t(low) - overhang);
    };
    pullBack(box->left, box->right, sub->width);
    pullBack(box->top, box->bottom, sub->height);
    pullBack(box->front, box->back, sub->sliceCount);
    return;
  }
  // The result has to be in texels like the caller's box, so block counts are multiplied by 4;
  // toElements divides them again later.
  const uint32_t scale = blockCompressed(r) ? 4 : 1;
  *box = {0, 0, int32_t(sub->width * scale), int32_t(sub->height * scale), 0,
          int32_t(sub->sliceCount)};
}

// True for a CPU-owned source that fills a whole sub-resource of a shader-readable destination
// with metadata. cilBlt then draws the upload instead of trying the linear, engine or CPU paths.
// The request is expected to be complete: the resources are read without null checks.
uint32_t cilCanUploadIntoCompressed(HwDevice* device, const CilBlitRequest* q) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  if (!device->options.Q7GDW_TexCompression) return 0;
  if (!(d->flags & kCilFlagBindShaderResource) || !d->meta) return 0;
  if (accessScheme(d) || (d->flags & (kCilFlagBindDepth | kCilFlagBindStencil))) return 0;
  if (!cpuOwned(s) || s->bitsPerElement != d->bitsPerElement) return 0;
  const CilSubresource* ss = subOf(s, q->sourceSubresource);
  const CilSubresource* ds = subOf(d, q->destSubresource);
  if (!ss || !ds) return 0;
  if (ss->width != ds->width || ss->height != ds->height || ss->sliceCount != ds->sliceCount) return 0;
  if (!sameFormatFamily(s, d, q)) return 0;
  // Edges are compared with element sizes and all slices must be included. A flipped box fails
  // because its top is not 0. Together with the equal sizes checked above, this rules out scaling.
  auto whole = [](const CilBox& b, const CilSubresource& sub) {
    return b.left == 0 && b.top == 0 && b.front == 0 && int64_t(b.right) == sub.width &&
           int64_t(b.bottom) == sub.height && int64_t(b.back) == sub.sliceCount;
  };
  if (!whole(q->sourceBox, *ss) || !whole(q->destBox, *ds)) return 0;
  return (q->drawFlags & (kCilBlitDrawOnlyA | kCilBlitDrawOnlyB)) ? 0 : 1;
}

// Answers 1 when the CPU should do the copy. Except for the two-plane case, the copy must first be
// one the CPU can do element for element, which is what exact records; a copy that is not exact
// gives 0 even where the CPU is required, and cilBlt then draws it.
uint32_t cilPreferCpuBlit(HwDevice* device, const CilBlitRequest* q) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const HwOptionBlock& o = device->options;

  // A copy out of a B, G, R surface (80, 81: the window's) that the CPU
  // converts into another byte order counts as the same family: its copy
  // gives what a draw would.
  const bool formats = sameFormatFamily(s, d, q) ||
                       ((s->format == 80 || s->format == 81) &&
                        cilblit::cpuSwizzles(s, subOf(s, q->sourceSubresource), d,
                                             subOf(d, q->destSubresource),
                                             q->blitFlags & kCilBlitRawCopy));
  if (s->format == kFormatTwoPlane && d->format == kFormatTwoPlane && !cilIsFormatNative(device, s) &&
      !cilIsFormatNative(device, d))
    return 1;
  const uint32_t transform = transformCode(q);
  // Same family, same samples, same size, no predication and no flag that demands a draw. Heights
  // are compared as absolute values, so a vertical flip can still be exact, while transform codes
  // 3, 5 and 6 cannot.
  const bool exact =
      formats && s->sampleShift == d->sampleShift && boxWidth(q->sourceBox) == boxWidth(q->destBox) &&
      boxHeight(q->sourceBox) == boxHeight(q->destBox) && !(q->accessFlags & kCilBlitPredicated) &&
      !o.Q7GDW_AvoidMemoryOverlap && !noCopyByCpuFlags2(s) && !noCopyByCpuFlags2(d) &&
      !(q->drawFlags & (kCilBlitDrawOnlyA | kCilBlitDrawOnlyB | kCilBlitDrawOnlyC)) &&
      transform != 3 && transform != 5 && transform != 6;

  bool preferred = o.Q7GDW_UseCPUBlt || cilsync::platformHookPresent();
  // Memory to memory belongs on the CPU, and so does an upload into a slow pool, except on variant
  // 72 with a tiled destination.
  if (!preferred && cpuOwned(s))
    preferred = cpuOwned(d) || (slowPool(d) && (device->hw.chipVariant != 72 || !tiled(d)));
  if (!preferred && slowPool(s) && cpuOwned(d)) preferred = true;

  auto untiledDepth = [device](const CilResource* r) {
    return !tiled(r) && ((r->flags >> kCilFlagDepthClassShift) & 7) &&
           cilsync::chipSubFamily(device) != 0x40002;
  };
  // These layouts ask for the CPU regardless of the pools and options, so Q7GDW_Force3DBlt does
  // not turn them away; it only overrides a mere preference.
  const bool cpuRequired = tiled3D(s) || tiled3D(d) || untiledDepth(s) || untiledDepth(d) ||
                           rgb96Untiled(s) || rgb96Untiled(d) ||
                           ((d->flags & kCilFlagBindDepth) && d->format == kFormatDepth19);
  if (cpuRequired) return exact ? 1 : 0;
  return preferred && !o.Q7GDW_Force3DBlt && exact ? 1 : 0;
}

// Resolves both sides once, then carries each sub-resource pair through the same steps: box
// conversion, access preparation, one copy path, metadata, write-back, stencil plane, depth
// metadata plane and state. A negative status ends the call at once, and the pairs done before it
// stay copied. A refused format returns 1 before anything is touched.
int32_t cilBlt(HwDevice* device, const CilBlitRequest* request) {
  if (!device || !request || !request->source || !request->dest) return int32_t(kStatusFailure);
  const CilResource* S = request->source;
  const CilResource* D = request->dest;

  // Packed 4:2:2 and the special formats: only 120 or 99 into 99.
  if (((S->flags | D->flags) & (kCilFlagPacked422 | kCilFlagSpecialFormat)) &&
      !((S->format == kFormatTwoPlane || S->format == kFormatPacked) && D->format == kFormatPacked))
    return 1;

  const Sides sides = pickResources(request);
  CilResource* ws = sides.source;
  CilResource* wd = sides.dest;

  // The internal request: the working resources, one pair at a time, every
  // word of the caller's carried over; the paths fill the view formats and
  // slices.
  CilBlitRequest q = *request;
  // Later steps work on q. The caller's request is still needed for its original destination, its
  // sub-resource range and its flags.
  q.source = ws;
  q.dest = wd;
  q.subresourceCount = 1;
  q.sourceViewFormat = q.destViewFormat = 0;
  q.sourceSlice = q.destSlice = 0;

  if (device->options.Q7GDW_SignatureMode == 2 && (S->flags & kCilFlagBindRenderTarget))
    cilEmitUnitCounters(device, nullptr);

  const bool sourceMeta = ws->meta != nullptr;
  const bool destMeta = wd->meta != nullptr;
  CilResource* sourceDepthMeta = depthMetaPlaneOf(ws);
  CilResource* destDepthMeta = depthMetaPlaneOf(wd);
  // Taken from the caller's destination and not from a twin, because its state is set next to that
  // of request->dest at the end of each pair.
  CilResource* destStencil = stencilPlaneOf(request->dest);

  // Resolves apply to the multisampled resource where there is one, even when the paths then work
  // on its twin.
  CilResource* readSide = sides.realSource ? sides.realSource : ws;
  CilResource* writeSide = sides.realDest ? sides.realDest : wd;
  if (!cpuOwned(readSide)) {
    const int32_t status = cilResolveSurface(device, readSide, kCilResolveRead, nullptr);
    if (status < 0) return status;
  }
  if (!cpuOwned(writeSide)) {
    const int32_t status = cilResolveSurface(device, writeSide, kCilResolveWrite, nullptr);
    if (status < 0) return status;
  }

  // These two stay in texels from pair to pair. toElements changes only the copies in q; halving a
  // box already turned into blocks would give the wrong area on the next level.
  CilBox sourceBox = request->sourceBox;
  CilBox destBox = request->destBox;
  int32_t status = 0;
  for (uint32_t i = 0; i < request->subresourceCount; ++i) {
    // The sums are 64-bit, so a first index near the top of the 32-bit range fails the bounds test
    // instead of wrapping round to a low sub-resource.
    const uint64_t si64 = uint64_t(request->sourceSubresource) + i;
    const uint64_t di64 = uint64_t(request->destSubresource) + i;
    if (si64 >= ws->subresourceCount || di64 >= wd->subresourceCount || !ws->subresources ||
        !wd->subresources)
      return int32_t(kStatusFailure);
    const uint32_t si = uint32_t(si64), di = uint32_t(di64);
    const bool last = i + 1 == request->subresourceCount;
    if (i) {
      cilAdvanceBlitBox(ws, si, &sourceBox);
      cilAdvanceBlitBox(wd, di, &destBox);
    }
    q.sourceSubresource = si;
    q.destSubresource = di;
    q.sourceBox = sourceBox;
    q.destBox = destBox;
    // Both bits are taken from the caller again for each pair, so a change to them in q would not
    // carry over to the next one.
    q.stagingFlags = uint8_t((q.stagingFlags & ~(kCilBlitSourceInPlace | kCilBlitDiscardDest)) |
                             (request->stagingFlags & (kCilBlitSourceInPlace | kCilBlitDiscardDest)));
    toElements(ws, &q.sourceBox);
    toElements(wd, &q.destBox);

    const CilSubresource& ss = ws->subresources[si];
    const CilSubresource& ds = wd->subresources[di];
    // Measured after the conversion to elements, so a compressed side and an uncompressed one
    // compare block against element.
    const bool stretched = boxWidth(q.sourceBox) != boxWidth(q.destBox) ||
                           boxHeight(q.sourceBox) != boxHeight(q.destBox);
    const bool partial = !coversSub(q.sourceBox, ss) || !coversSub(q.destBox, ds);
    const bool padded = ss.paddedWidth != ss.width || ss.paddedHeight != ss.height ||
                        ds.paddedWidth != ds.width || ds.paddedHeight != ds.height;
    bool metaMismatch = false;
    CilMetaEntry se{}, de{};
    if (metaEntryOf(ws, si, &se) && metaEntryOf(wd, di, &de)) {
      // The first metadata block of each box must have the same position within a group of eight.
      // With 5 blocks per slice and boxes starting at slice 1, starts of 0 and 8 give 5 and 13;
      // their XOR is 8, whose low three bits are clear, so they match. Starts of 0 and 16 with
      // boxes at slices 1 and 0 give 5 and 16 and do not.
      const uint64_t sourceStart = se.start + uint64_t(uint32_t(q.sourceBox.front)) * se.count;
      const uint64_t destStart = de.start + uint64_t(uint32_t(q.destBox.front)) * de.count;
      metaMismatch = se.count != de.count || ((sourceStart ^ destStart) & 7);
    }

    // Access preparation.
    bool plain = false;
    // plain records that the stored contents can move as they are, with their metadata copied
    // after them. Here that holds when both sides have metadata or neither has; otherwise the side
    // that has it is resolved first.
    if (sides.useMultisampled) {
      if (sourceMeta == destMeta) {
        plain = true;
      } else {
        CilResource* r = sourceMeta ? ws : wd;
        const uint32_t index = sourceMeta ? si : di;
        if (r->renderTwinBlock) {
          const CilPrepareRequest p{kCilAccessPrepareColour, r, index};
          status = cilResolveColorSurface(device, &p, nullptr);
        } else if (r->depthStencilBlock) {
          const CilPrepareRequest p{kCilAccessPrepareDepthStencil, r, index};
          status = cilResolveDepthStencilSurface(device, &p, nullptr);
        }
        if (status < 0) return status;
      }
    } else {
      bool prepareDest = true;
      if (sides.realSource) {
        status = prepareSurface(device, sides.realSource, si);
      } else if (!sides.realDest && !stretched && !partial && !metaMismatch &&
                 ws->format == wd->format && sourceMeta == destMeta &&
                 accessScheme(ws) == accessScheme(wd) && !padded) {
        // With everything about the two surfaces in agreement, neither needs preparing. The
        // exception is a source with metadata under a transform code above 1, which is prepared
        // even so.
        plain = true;
        prepareDest = false;
        if (!plainTransform(&q) && sourceMeta) status = prepareSurface(device, ws, si);
      }
      // A failed source preparation skips the destination and is returned just below. A
      // destination with neither a multisampled resource behind it nor metadata needs no
      // preparation.
      if (status >= 0 && prepareDest) {
        if (sides.realDest)
          status = prepareSurface(device, sides.realDest, di);
        else if (destMeta)
          status = prepareSurface(device, wd, di);
      }
      if (status < 0) return status;
    }

    // The path: a forced draw, an upload into a compressed surface, the
    // second template, the copy engine, the CPU, else a draw.
    if (q.drawFlags & kCilBlitForceDraw) {
      // Tested first, so a forced draw overrides whatever the other paths would accept.
      status = cilBlitSlicesByTemplate(device, &q);
      if (status < 0) return status;
    } else if (cilCanUploadIntoCompressed(device, &q)) {
      status = cilBlitSlicesByTemplate(device, &q);
    } else if (cilCanCopyLinear(device, &q)) {
      status = copyLinear(device, &q);
    } else if (cilCanBlitByEngine(device, &q, nullptr)) {
      // On a pair that is not plain no metadata is copied afterwards, so the slice bits for fast
      // clear and compression are cleared below. On a plain pair they stay, as cilCopySurfaceMeta
      // follows.
      status = cilBlitOnceByEngine(device, &q, last ? 1 : 0);
      // The engine wrote uncompressed data.
      if (status >= 0 && !plain && destMeta && ds.slices)
        for (uint32_t k = 0; k < ds.sliceCount; ++k)
          ds.slices[k].stateBits &= uint8_t(~(kCilSliceFastClear | kCilSliceCompressed));
    } else if (cilPreferCpuBlit(device, &q)) {
      status = cilBlitByCpu(device, &q);
    } else {
      status = cilBlitSlicesByTemplate(device, &q);
      if (status < 0) return status;
    }
    if (status < 0) return status;
    // Both sides must have metadata, since plain is also true when neither does. This comes after
    // the path so that contents and metadata move in order, and it applies whichever path ran.
    if (sourceMeta && destMeta && plain) {
      status = cilCopySurfaceMeta(device, &q);
      if (status < 0) return status;
    }

    // Needed only when the copy went into the twin. Without a twin, wd is the multisampled
    // destination itself and already holds the result.
    if (sides.realDest && !sides.useMultisampled && wd != sides.realDest) {
      status = writeBack(device, wd, sides.realDest, di);
      if (status < 0) return status;
    }

    // Uses the same element boxes as the main copy; a pair without stencil planes returns 0 at
    // once.
    status = copyStencilPlane(device, sides, &q, last);
    if (status < 0) return status;

    // The depth metadata plane follows a whole copy; anything else leaves
    // the destination's plane stale.
    const CilSubresource* destPlaneSub = destDepthMeta ? subOf(destDepthMeta, di) : nullptr;
    if (destPlaneSub) {
      const CilSubresource* sourcePlaneSub = sourceDepthMeta ? subOf(sourceDepthMeta, si) : nullptr;
      // A source plane already marked stale has nothing worth copying. Clearing the pointer drops
      // it for the remaining pairs of this call too, so their destination planes are marked stale
      // as well.
      if (sourcePlaneSub && (sourcePlaneSub->stateBits & kCilSubOverwritten)) {
        sourceDepthMeta = nullptr;
        sourcePlaneSub = nullptr;
      }
      CilSubresource& planeSub = destDepthMeta->subresources[di];
      if (!sourcePlaneSub || stretched || partial) {
        planeSub.stateBits |= kCilSubOverwritten;
      } else {
        // The plane is about to receive the source's data, so its stale mark goes. The new request
        // starts as a copy of q and swaps in the two planes.
        planeSub.stateBits &= uint16_t(~kCilSubOverwritten);
        CilBlitRequest plane = q;
        plane.source = sourceDepthMeta;
        plane.dest = destDepthMeta;
        // Two elements per 16 by 16 tile.
        for (CilBox* b : {&plane.sourceBox, &plane.destBox}) {
          // A width of 100 touches 7 tiles, (100 + 15) >> 4, and gives 14 elements. The left edge
          // needs no conversion: partial copies were excluded above, so it is 0.
          b->right = int32_t(((int64_t(b->right) + 15) >> 4) * 2);
          b->bottom = int32_t(((int64_t(b->bottom) + 15) >> 4) * 2);
        }
        status = runPath(device, companionPath(device, &plane), &plane, last);
        if (status < 0) return status;
      }
    }

    // The state is set on the caller's destination, even when a twin was the resource worked on.
    cilSetSubresourceState(device, request->dest, di, 1, 2);
    if (destStencil) cilSetSubresourceState(device, destStencil, di, 1, 2);
  }
  // The status of the last step that set it. A request for zero sub-resources gets here with 0
  // after the resolves alone.
  return status;
}
