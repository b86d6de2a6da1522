// Operations on a created resource: the per-context binding rows of its
// metadata companions, the access state of its sub-resources, and copying
// one resource's contents into another by whichever copy path fits. The copy
// paths, resolves and access preparation it chooses between are declared
// here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwlayer/resource.h"

struct HwResourceView;

// ---- requests -------------------------------------------------------------------------

// Right, bottom and back are exclusive; bottom above top is a flipped box.
struct CilBox {
  int32_t left, top, right, bottom, front, back;
};
static_assert(offsetof(CilBox, top) == 4);
static_assert(offsetof(CilBox, right) == 8);
static_assert(offsetof(CilBox, bottom) == 12);
static_assert(offsetof(CilBox, front) == 16);
static_assert(offsetof(CilBox, back) == 20);
static_assert(sizeof(CilBox) == 24);

// blitFlags: bits 3-5 plus bit 6, modulo 8, are the transform code (0 and 1
// plain copies); bit 7 the copy engine's variant.
inline constexpr uint8_t kCilBlitRawCopy = 1u << 0;
inline constexpr uint8_t kCilBlitSameViewFormats = 1u << 1;  // set by the draw path
inline constexpr unsigned kCilBlitTransformShift = 3;
inline constexpr uint8_t kCilBlitTransformMask = 7u << kCilBlitTransformShift;
inline constexpr uint8_t kCilBlitTransformCarry = 1u << 6;
inline constexpr uint8_t kCilBlitEngineVariant = 1u << 7;
// accessFlags.
inline constexpr uint8_t kCilBlitUseMultisampled = 1u << 0;
inline constexpr uint8_t kCilBlitPredicated = 1u << 4;
inline constexpr uint8_t kCilBlitNoWriteBack = 1u << 5;
// drawFlags: bits 0, 1 and 7 keep a blit off the CPU and engine paths.
inline constexpr uint8_t kCilBlitDrawOnlyA = 1u << 0;
inline constexpr uint8_t kCilBlitDrawOnlyB = 1u << 1;
inline constexpr uint8_t kCilBlitDrawWholeBuffer = 1u << 4;
inline constexpr uint8_t kCilBlitForceDraw = 1u << 5;
inline constexpr uint8_t kCilBlitDrawOnlyC = 1u << 7;
// stagingFlags.
inline constexpr uint8_t kCilBlitSourceInPlace = 1u << 2;  // the engine skips its CPU-memory check
inline constexpr uint8_t kCilBlitDiscardDest = 1u << 3;

// The request of every blit and copy between two resources; callers zero it
// and fill what they use.
struct CilBlitRequest {
  CilResource* source;
  CilResource* dest;
  uint32_t sourceSubresource;
  uint32_t destSubresource;
  uint32_t subresourceCount;
  CilBox sourceBox;
  CilBox destBox;
  uint32_t filter;
  uint32_t engineWord;
  uint8_t blitFlags;
  uint8_t accessFlags;
  uint8_t drawFlags;
  uint8_t stagingFlags;
  uint32_t sourceViewFormat;
  uint32_t destViewFormat;
  uint32_t sourceSlice;
  uint32_t destSlice;
  uint8_t drawParameters[32];
};
static_assert(offsetof(CilBlitRequest, source) == 0);
static_assert(offsetof(CilBlitRequest, dest) == 8);
static_assert(offsetof(CilBlitRequest, sourceSubresource) == 16);
static_assert(offsetof(CilBlitRequest, destSubresource) == 20);
static_assert(offsetof(CilBlitRequest, subresourceCount) == 24);
static_assert(offsetof(CilBlitRequest, sourceBox) == 28);
static_assert(offsetof(CilBlitRequest, destBox) == 52);
static_assert(offsetof(CilBlitRequest, filter) == 76);
static_assert(offsetof(CilBlitRequest, engineWord) == 80);
static_assert(offsetof(CilBlitRequest, blitFlags) == 84);
static_assert(offsetof(CilBlitRequest, accessFlags) == 85);
static_assert(offsetof(CilBlitRequest, drawFlags) == 86);
static_assert(offsetof(CilBlitRequest, stagingFlags) == 87);
static_assert(offsetof(CilBlitRequest, sourceViewFormat) == 88);
static_assert(offsetof(CilBlitRequest, destViewFormat) == 92);
static_assert(offsetof(CilBlitRequest, sourceSlice) == 96);
static_assert(offsetof(CilBlitRequest, destSlice) == 100);
static_assert(offsetof(CilBlitRequest, drawParameters) == 104);
static_assert(sizeof(CilBlitRequest) == 136);

// A copy of a bit range between two buffers.
struct CilBufferCopyRequest {
  CilResource* source;
  CilResource* dest;
  uint32_t sourceSubresource;
  uint32_t destSubresource;
  uint32_t sourceOffset;  // bits
  uint32_t destOffset;    // bits
  uint32_t size;          // bits
  uint32_t copyFlags;     // bit 0: predicated
  int32_t forceEngine;
};
static_assert(offsetof(CilBufferCopyRequest, source) == 0);
static_assert(offsetof(CilBufferCopyRequest, dest) == 8);
static_assert(offsetof(CilBufferCopyRequest, sourceSubresource) == 16);
static_assert(offsetof(CilBufferCopyRequest, destSubresource) == 20);
static_assert(offsetof(CilBufferCopyRequest, sourceOffset) == 24);
static_assert(offsetof(CilBufferCopyRequest, destOffset) == 28);
static_assert(offsetof(CilBufferCopyRequest, size) == 32);
static_assert(offsetof(CilBufferCopyRequest, copyFlags) == 36);
static_assert(offsetof(CilBufferCopyRequest, forceEngine) == 40);
static_assert(sizeof(CilBufferCopyRequest) == 48);

// What an access preparation resolves: request bits, the resource and the
// sub-resource index.
struct CilPrepareRequest {
  uint16_t bits;
  CilResource* resource;
  uint32_t index;
};
inline constexpr uint16_t kCilAccessPrepareColour = 0x0d;
inline constexpr uint16_t kCilAccessPrepareDepthStencil = 0x35;

// Access words of cilResolveSurface.
inline constexpr uint32_t kCilResolveRead = 0x40000000;
inline constexpr uint32_t kCilResolveWrite = 0xc0000000;

// ---- binding rows, access state, contents -----------------------------------------------

// Gives the current context a binding row in the resource's metadata
// companion and, for a depth resource, in its stencil plane's at the same row
// number. 0, or 0x80000008 when the tables cannot grow (they stay as they
// were and the context gets no row).
uint32_t cilAddContextBinding(HwDevice* device, CilResource* resource);
// Unbinds the resource from the current context's target slots and frees the
// context's rows. Returns 0.
uint32_t cilRemoveContextBinding(HwDevice* device, CilResource* resource);
// Sets the two-bit access state of `count` sub-resources from `index`, one
// per array slice (one only for a three-dimensional resource); indexes past
// the resource are left alone.
void cilSetSubresourceState(HwDevice* device, CilResource* resource, uint32_t index, uint32_t count,
                            uint32_t state);
// Copies the request's source sub-resource into the destination's, through
// the first copy path that can take the pair. The status of the last copy.
int32_t cilCopyResourceContents(HwDevice* device, const CilBlitRequest* request);

// ---- what the choice above calls --------------------------------------------------------

// Makes the resource coherent for a use by another unit (access: bit 31
// write, bit 30 read, bits 0-29 the use kind). Writes at the cursor, or in a
// command of its own: 0, or 0x80000008 when no command space can be had.
int32_t cilResolveSurface(HwDevice* device, CilResource* resource, uint32_t access, uint32_t** cursor);
// When set, cilResolveSurface hands every call to it instead (for tests that
// check what their callers ask for).
using CilResolveHook = int32_t (*)(HwDevice* device, CilResource* resource, uint32_t access,
                                   uint32_t** cursor);
extern CilResolveHook gCilResolveHook;
// Points the register pair at the toggle allocation's halves for `mode`
// when that differs from the last mode sent; nothing without a toggle
// allocation. 0, or 0x80000008 when no command space can be had.
int32_t cilEmitRegisterToggle(HwDevice* device, uint32_t** cursor, uint32_t mode);
// The resolve sequences of access preparation: rectangle draws that write
// pending fast clears and compressed contents out (and a multisampled
// sub-resource into its single-sample twin), at the cursor or in commands of
// their own. 0, or 0x80000008 when no command space can be had.
int32_t cilResolveColorSurface(HwDevice* device, const CilPrepareRequest* request, uint32_t** cursor);
int32_t cilResolveDepthStencilSurface(HwDevice* device, const CilPrepareRequest* request,
                                      uint32_t** cursor);
// When set, the resolve above of its aspect hands every call to it instead
// (for tests that check what their callers ask for).
using CilPrepareResolveHook = int32_t (*)(HwDevice* device, const CilPrepareRequest* request,
                                          uint32_t** cursor);
extern CilPrepareResolveHook gCilColorResolveHook;
extern CilPrepareResolveHook gCilDepthStencilResolveHook;
// One colour resolve of the slices of a render-target view (built by
// cilBuildRenderTargetView), with the resolve view of the single-sample
// twin's same slices when a multisampled read resolves into it (else null).
struct CilColorResolveRequest {
  uint16_t bits;  // the preparation's request bits
  HwResourceView* target;
  HwResourceView* resolve;
};
// Writes at the open cursor; 0. Nothing while the device's resolves are off
// or before the resource's access state was written.
int32_t cilEmitColorResolve(HwDevice* device, const CilColorResolveRequest* request,
                            uint32_t** cursor);
uint32_t cilUnbindResourceTargets(HwDevice* device, CilResource* resource, uint32_t** cursor);
// Makes the next draw emit again every binding that the written resource
// records (its render-target, unordered-access and shader-resource slots):
// the bindings its masks hold are ORed into the device's dirty words. Only
// resources with a metadata companion record bindings.
void cilMarkResourceWritten(HwDevice* device, CilResource* resource);

// ---- resource, region and buffer copies ---------------------------------------------

// Copies `subresourceCount` pairs of boxes between two surfaces without
// stretching: the boxes move down a mip chain level by level, and each pair
// takes the first copy path that can do it. 0, or the negative status that
// stopped it.
int32_t cilCopyResource(HwDevice* device, const CilBlitRequest* request);
// Copies the pairs only through the second blit template, writing at the
// cursor (or in commands of their own): 0, or the status of the first pair
// that failed; 0x80000008 for a pair that copy cannot take (nothing is done
// for it). No resolve and no access state.
int32_t cilCopySubresourceRegion(HwDevice* device, const CilBlitRequest* request, uint32_t** cursor);

// Copies a range (offsets and size in bits) between two buffer resources: as
// a whole-buffer copy through the second blit template, by the copy engine
// or by the CPU. 0 or a negative status.
int32_t cilCopyBufferResource(HwDevice* device, const CilBufferCopyRequest* request);
// Whether the copy is a whole buffer into a tiled element buffer of the same
// width.
uint32_t cilCanCopyWholeBuffer(HwDevice* device, const CilBufferCopyRequest* request);
// 1 for the copy engine, 0 for the CPU.
uint32_t cilCanCopyBufferByEngine(HwDevice* device, const CilBufferCopyRequest* request);
int32_t cilPrepareBufferCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in);
int32_t cilFinishBufferCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in);
// Redirects a CPU-owned destination to its shadow (made with the current
// contents); 0 or the shadow's failure.
int32_t cilPrepareBufferStaging(HwDevice* device, CilBufferCopyRequest* out,
                                const CilBufferCopyRequest* in);
// The copy engine's linear copy of the range: 0, or the negative status of a
// flush or of the upload.
int32_t cilCopyBufferByEngine(HwDevice* device, const CilBufferCopyRequest* request);
// Copies a redirected destination's shadow back and destroys it.
int32_t cilFinishBufferStaging(HwDevice* device, CilBufferCopyRequest* out,
                               const CilBufferCopyRequest* in);
int32_t cilCopyBufferByCpu(HwDevice* device, const CilBufferCopyRequest* request);

// ---- copies through the second blit template ------------------------------------------

// Whether the pair is a whole sub-resource copy of equal sizes and equal
// element sizes of at least 32 bits from a resource without the
// three-dimensional tiled layout into one with it.
uint32_t cilCanCopyLinear(HwDevice* device, const CilBlitRequest* request);
// Copies the request and redirects an untiled side to its shadow; 0 or the
// shadow's failure.
int32_t cilPrepareLinearCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in);
// Copies a destination shadow back into the real destination.
int32_t cilFinishLinearCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in);
// The copy through the second template (drawFlags bit 4: a raw copy of a
// buffer range): the template copied into the command buffer and patched,
// at the cursor or in a command of its own. 0, or 0x80000008 when the copy
// is refused (nothing is written then) or no command space can be had.
int32_t cilCopyByTemplate2(HwDevice* device, CilBlitRequest* request, uint32_t** cursor);
inline constexpr uint32_t kCilTemplate2Bytes = 800;
// Writes the copy's constants, surface fields and group counts into a copy
// of the second template. status 0, or 0x80000008 (nothing written) for an
// element size other than 32, 64 or 128 bits, a raw copy between buffers of
// different widths, or sizes the copy cannot describe. value: the passes of
// a raw copy, else the template's byte 676 bit 0.
struct CilCopyDescriptorResult {
  int32_t status;
  uint32_t value;
};
CilCopyDescriptorResult cilFillCopyDescriptor(const CilBlitRequest* request, uint8_t* tmpl,
                                              void* ignored, uint32_t capsA, uint32_t capsB,
                                              uint32_t tileWord);

// Surface copies.
// The copy engine: 1 when it can take the request's pair. The preparation
// copies the request and points CPU-owned sides at their shadows (0, or the
// status of a shadow that could not be made: the engine then must not run,
// and no shadow is left); the blit hands one copy per slice to the engine;
// the finish copies a destination shadow back and releases the shadows
// (the source's only on the `last` pair).
uint32_t cilCanBlitByEngine(HwDevice* device, const CilBlitRequest* request, void* extra);
int32_t cilPrepareEngineBlit(HwDevice* device, CilBlitRequest* prepared, const CilBlitRequest* request);
int32_t cilBlitByEngine(HwDevice* device, CilBlitRequest* prepared);
int32_t cilFinishEngineBlit(HwDevice* device, CilBlitRequest* prepared, const CilBlitRequest* request,
                            uint32_t last);
// Copies the metadata blocks of the source box's slices between two
// resources that both have metadata companions, and the slices' compression
// and clear state with them. The status of the block copy.
int32_t cilCopySurfaceMeta(HwDevice* device, const CilBlitRequest* request);
int32_t cilPrepareStagedBlit(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in);
int32_t cilBltByTemplate(HwDevice* device, CilBlitRequest* request, uint32_t** cursor);
// When set, cilBltByTemplate hands every call to it instead (for tests that
// check what their callers ask for).
using CilTemplateBlitHook = int32_t (*)(HwDevice* device, CilBlitRequest* request, uint32_t** cursor);
extern CilTemplateBlitHook gCilTemplateBlitHook;
int32_t cilFinishStagedBlit(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in);
// The template path for a pair: prepared, drawn slice by slice (every slice
// both boxes and both sub-resources have) and finished; the first failure.
int32_t cilBlitSlicesByTemplate(HwDevice* device, const CilBlitRequest* request);
// The engine path for a pair: prepared (a shadow that cannot be made fails
// it), copied and finished; the first failure.
int32_t cilBlitOnceByEngine(HwDevice* device, const CilBlitRequest* request, uint32_t last);
// The CPU copies, through raw locks of both sides: 0, or the status of a
// lock that failed (0x80000008 for a box outside either sub-resource). The
// surface copy takes three-dimensionally tiled layouts, the sub-resource copy
// any other; the blit copies every slice of its box with flips, depth
// widening, stencil-plane roles and the packed and two-plane formats.
int32_t cilCopySurfaceByCpu(HwDevice* device, const CilBlitRequest* request);
int32_t cilCopySubresourceByCpu(HwDevice* device, const CilBlitRequest* request);
int32_t cilBlitByCpu(HwDevice* device, const CilBlitRequest* request);
// Whether the CPU copies out of tiled memory may move 32 bytes at a time
// (set where the processor has 256-bit integer moves); a test clears it to
// check the 16-byte moves.
extern bool gCilCpuBlitWideMoves;
