// The prepare, copy and finish steps of the template and engine paths, in
// one place for every caller (the blit entry and the resource copies). They
// sit apart from the steps themselves so that a test program can link
// recording steps in their place.
#include "hwlayer/resource_bind.h"

namespace {

const CilSubresource* subOf(const CilResource* r, uint32_t index) {
  return r && r->subresources && index < r->subresourceCount ? &r->subresources[index] : nullptr;
}

}  // namespace

int32_t cilBlitSlicesByTemplate(HwDevice* device, const CilBlitRequest* q) {
  CilBlitRequest prepared = {};
  int32_t status = cilPrepareStagedBlit(device, &prepared, q);
  if (status < 0) return status;
  // Every slice both boxes have, no further than either sub-resource's last
  // slice (a box of one slice, or none given, draws its front slice); the
  // first failing slice ends the draws.
  const int64_t sourceSlices = int64_t(q->sourceBox.back) - q->sourceBox.front;
  const int64_t destSlices = int64_t(q->destBox.back) - q->destBox.front;
  int64_t slices = sourceSlices < destSlices ? sourceSlices : destSlices;
  const struct {
    const CilResource* r;
    uint32_t index;
    int32_t front;
  } sides[2] = {{q->source, q->sourceSubresource, q->sourceBox.front},
                {q->dest, q->destSubresource, q->destBox.front}};
  for (const auto& side : sides)
    if (const CilSubresource* sub = subOf(side.r, side.index);
        sub && int64_t(sub->sliceCount) - side.front < slices)
      slices = int64_t(sub->sliceCount) - side.front;
  if (slices < 1) slices = 1;
  for (int64_t k = 0; k < slices; ++k) {
    prepared.sourceSlice = uint32_t(int64_t(q->sourceBox.front) + k);
    prepared.destSlice = uint32_t(int64_t(q->destBox.front) + k);
    status = cilBltByTemplate(device, &prepared, nullptr);
    if (status < 0) break;
  }
  const int32_t finish = cilFinishStagedBlit(device, &prepared, q);
  return status < 0 ? status : finish < 0 ? finish : status;
}

int32_t cilBlitOnceByEngine(HwDevice* device, const CilBlitRequest* q, uint32_t last) {
  CilBlitRequest prepared = {};
  // A side whose shadow cannot be made fails the copy: the engine never
  // writes memory the CPU owns.
  if (const int32_t status = cilPrepareEngineBlit(device, &prepared, q); status < 0) return status;
  const int32_t status = cilBlitByEngine(device, &prepared);
  const int32_t finish = cilFinishEngineBlit(device, &prepared, q, last);
  return status < 0 ? status : finish < 0 ? finish : status;
}
