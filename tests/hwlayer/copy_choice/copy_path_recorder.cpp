// The recording copy paths of copy_path_recorder.h.
#include "copy_path_recorder.h"

namespace hwtest {
// Holds the resolve and preparation entries of the tests' hooks as well as the copies, so its
// order shows what ran before and after a copy.
std::vector<std::string> gCalls;
Answers gAnswers;
// Filled by recordPath alone; the buffer engine and buffer CPU copies take another request type
// and show up in gCalls only.
std::vector<PathCall> gPathCalls;
// Serves as a mark that a CPU blit has already run: cilBlitByCpu only tests it for null and never
// reads through it.
const CilBlitRequest* gLastCpuBlit = nullptr;
CilBlitRequest gStencilBlit;
void record(std::string s) { gCalls.push_back(std::move(s)); }
}  // namespace hwtest

using namespace hwtest;

namespace {
void recordPath(std::string name, const CilBlitRequest* q) {
  // The name is copied here before the next line moves it away; in the other order this entry
  // would get a moved-from string.
  gPathCalls.push_back({name, *q});
  record(std::move(name));
}
}  // namespace

uint32_t cilCanCopyWholeBuffer(HwDevice*, const CilBufferCopyRequest*) { return gAnswers.wholeBuffer; }
uint32_t cilCanCopyBufferByEngine(HwDevice*, const CilBufferCopyRequest*) { return gAnswers.bufferEngine; }
// The preparation steps hand the request on unchanged and record nothing, so a path call that
// follows shows what the copy choice itself built.
int32_t cilPrepareBufferCopy(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilCopyByTemplate2(HwDevice*, CilBlitRequest* q, uint32_t**) {
  recordPath(q->drawFlags & kCilBlitDrawWholeBuffer ? "template2 whole" : "template2", q);
  return gAnswers.copyStatus;
}
int32_t cilFinishBufferCopy(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
int32_t cilPrepareBufferStaging(HwDevice*, CilBufferCopyRequest* out, const CilBufferCopyRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilCopyBufferByEngine(HwDevice*, const CilBufferCopyRequest* q) {
  // The size is part of the entry, so a test that compares the name checks the byte count with it,
  // as in "buffer engine 512".
  record("buffer engine " + std::to_string(q->size));
  return gAnswers.copyStatus;
}
int32_t cilFinishBufferStaging(HwDevice*, CilBufferCopyRequest*, const CilBufferCopyRequest*) { return 0; }
int32_t cilCopyBufferByCpu(HwDevice*, const CilBufferCopyRequest* q) {
  record("buffer cpu " + std::to_string(q->size));
  return gAnswers.copyStatus;
}
uint32_t cilCanBlitByEngine(HwDevice*, const CilBlitRequest* q, void*) {
  // A set function decides per request and the fixed answer is then ignored.
  return gAnswers.engineFor ? gAnswers.engineFor(q) : gAnswers.engine;
}
int32_t cilPrepareEngineBlit(HwDevice*, CilBlitRequest* prepared, const CilBlitRequest* request) {
  *prepared = *request;
  return 0;
}
int32_t cilBlitByEngine(HwDevice*, CilBlitRequest* q) {
  recordPath("engine", q);
  return gAnswers.copyStatus;
}
int32_t cilFinishEngineBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*, uint32_t) { return 0; }
int32_t cilPrepareStagedBlit(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilBltByTemplate(HwDevice*, CilBlitRequest* q, uint32_t**) {
  // One entry for each call, naming the slice pair: slices 0 and 1 drawn onto 1 and 2 give "staged
  // 0>1" and "staged 1>2".
  recordPath("staged " + std::to_string(q->sourceSlice) + ">" + std::to_string(q->destSlice), q);
  return gAnswers.copyStatus;
}
int32_t cilFinishStagedBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
int32_t cilCopySurfaceByCpu(HwDevice*, const CilBlitRequest* q) {
  recordPath("surface cpu", q);
  return gAnswers.copyStatus;
}
int32_t cilCopySubresourceByCpu(HwDevice*, const CilBlitRequest* q) {
  recordPath("subresource cpu", q);
  return gAnswers.copyStatus;
}
int32_t cilBlitByCpu(HwDevice*, const CilBlitRequest* q) {
  recordPath("blit cpu", q);
  // The first CPU blit after a reset only sets the mark. A later one is taken as the stencil pass
  // and copied by value, so a test can still read it after the request is gone.
  if (gLastCpuBlit) gStencilBlit = *q;
  gLastCpuBlit = q;
  return gAnswers.copyStatus;
}
int32_t cilCopySurfaceMeta(HwDevice*, const CilBlitRequest* q) {
  recordPath("meta", q);
  // A status of its own lets a test fail the metadata copy while the other copies succeed.
  return gAnswers.metaStatus;
}
uint32_t cilCanCopyLinear(HwDevice*, const CilBlitRequest*) { return gAnswers.linear; }
int32_t cilPrepareLinearCopy(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilFinishLinearCopy(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
