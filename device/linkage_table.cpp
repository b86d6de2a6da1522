// Signature substitution for a linkage of shaders of different models.
#include "device/linkage_table.h"

#include <cstring>

#include "device/hwcontext.h"
#include "hwlayer/linkage.h"
#include "shaderbackend/compiled_shader.h"

namespace {

// Lets the varying linkage be built between a vertex and a pixel shader when just one of them has
// a shader model above 3. The newer shader's signature takes the fixed semantics of the older
// register layout for the length of one cilBuildVaryingLinkage call. Its rows are first copied
// into a block held by the context's savedLinkageSignature, then copied back and the block
// released, so the shader ends up as it was. Save and restore must come in pairs, because a second
// save is refused while one is held.
constexpr uint32_t kRewrittenRows = 16;

struct Semantic {
  uint32_t usage, index;
};

// Per register row, the fixed semantics of the older register layout.
constexpr Semantic kVertexRows[kRewrittenRows] = {
    {0, 0},  {10, 0}, {10, 1}, {10, 2}, {10, 3}, {6, 0}, {20, 0}, {4, 0},
    {5, 0},  {5, 1},  {5, 2},  {5, 3},  {5, 4},  {5, 5}, {5, 6},  {5, 7},
};
constexpr Semantic kPixelRows[kRewrittenRows] = {
    {0, 0},  {10, 0}, {10, 1}, {10, 2}, {10, 3}, {6, 0}, {19, 0}, {19, 1},
    {5, 0},  {5, 1},  {5, 2},  {5, 3},  {5, 4},  {5, 5}, {5, 6},  {5, 7},
};

// The rows of the side that is rewritten, and their size.
ScSignatureEntry* area(ScCompiledShader* vertex, ScCompiledShader* pixel, uint32_t vertexNewer,
                       size_t* bytes) {
  // sizeof takes the array's size from its type and never reads through the pointer, so a null
  // shader gets as far as the null return.
  if (vertexNewer) {
    *bytes = sizeof vertex->outputSignature;
    return vertex ? &vertex->outputSignature[0][0] : nullptr;
  }
  *bytes = sizeof pixel->inputSignature;
  return pixel ? &pixel->inputSignature[0][0] : nullptr;
}

bool newerModel(const ScCompiledShader* s) { return s && s->shaderModel > 3; }

}  // namespace

uint32_t __glQ7ExcAllocLinkageTable(HwContext* hwc, ScCompiledShader* vertex,
                                    ScCompiledShader* pixel, uint32_t vertexNewer, uint32_t) {
  if (!hwc || hwc->savedLinkageSignature || !hwc->head.imports.malloc) return 0;
  size_t bytes = 0;
  ScSignatureEntry* rows = area(vertex, pixel, vertexNewer, &bytes);
  if (!rows) return 0;
  void* copy = hwc->head.imports.malloc(nullptr, bytes);
  // Without a copy nothing could be restored: the signature stays as it is.
  if (!copy) return 0;
  memcpy(copy, rows, bytes);
  hwc->savedLinkageSignature = copy;
  const Semantic* table = vertexNewer ? kVertexRows : kPixelRows;
  // Any rows past 15 keep their semantics, though the copy covers the whole signature. With a
  // newer vertex shader, each used component of row 8 becomes usage 5, index 0.
  for (uint32_t r = 0; r < kRewrittenRows; ++r)
    for (uint32_t c = 0; c < kScComponents; ++c) {
      ScSignatureEntry& e = rows[r * kScComponents + c];
      if (!(e.flags & kScSignatureUsed)) continue;
      e.usage = table[r].usage;
      e.usageIndex = table[r].index;
    }
  return 1;
}

void __glQ7ExcStoreLinkageTable(HwContext* hwc, ScCompiledShader* vertex,
                                ScCompiledShader* pixel, uint32_t vertexNewer) {
  if (!hwc || !hwc->savedLinkageSignature) return;
  size_t bytes = 0;
  ScSignatureEntry* rows = area(vertex, pixel, vertexNewer, &bytes);
  if (rows) memcpy(rows, hwc->savedLinkageSignature, bytes);
  if (hwc->head.imports.free) hwc->head.imports.free(nullptr, hwc->savedLinkageSignature);
  hwc->savedLinkageSignature = nullptr;
}

void __glQ7ExcBuildLinkageRecord(HwContext* hwc, const CilLinkageRequest* request) {
  if (!hwc || !request) return;
  HwDevice* device = &hwc->head.device;
  // The signatures are rewritten in place; the request's shaders are the
  // context's own.
  auto* vertex = const_cast<ScCompiledShader*>(request->vertex);
  auto* pixel = const_cast<ScCompiledShader*>(request->pixel);
  const bool vertexNewer = newerModel(vertex);
  if (vertex && pixel && vertexNewer != newerModel(pixel)) {
    // A result of 0 means the signature was not touched; the linkage is then built from it as it
    // stands and the restore is skipped.
    const uint32_t rewritten = __glQ7ExcAllocLinkageTable(hwc, vertex, pixel, vertexNewer, 0);
    cilBuildVaryingLinkage(device, request);
    if (rewritten) __glQ7ExcStoreLinkageTable(hwc, vertex, pixel, vertexNewer);
    return;
  }
  cilBuildVaryingLinkage(device, request);
}
