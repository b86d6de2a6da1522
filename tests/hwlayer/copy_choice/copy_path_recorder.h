// Recording versions of the hardware layer's copy paths, linked into the
// hardware-layer test program in place of their scaffold: each call is
// noted by name, the path calls keep the request they received, and the
// tests set the answers of the path tests and the status the copies return.
#pragma once

#include <string>
#include <vector>

#include "hwlayer/resource_bind.h"

namespace hwtest {

struct Answers {
  uint32_t wholeBuffer = 0, bufferEngine = 0, engine = 0;
  int32_t copyStatus = 0;
  uint32_t linear = 0;  // cilCanCopyLinear
  // When set, cilCanBlitByEngine answers by it instead of `engine`.
  uint32_t (*engineFor)(const CilBlitRequest* request) = nullptr;
  int32_t metaStatus = 0;  // cilCopySurfaceMeta
};

extern std::vector<std::string> gCalls;
extern Answers gAnswers;
// The request of every path call ("engine", "blit cpu", "staged", "template2",
// "meta", ...), in the order of gCalls' path entries.
struct PathCall {
  std::string name;
  CilBlitRequest request;
};
extern std::vector<PathCall> gPathCalls;
extern const CilBlitRequest* gLastCpuBlit;
extern CilBlitRequest gStencilBlit;
void record(std::string s);

}  // namespace hwtest
