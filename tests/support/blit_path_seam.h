// What the copy paths of the blit entry received, for the tests of the
// blit's callers. A program linked with qm_test_blit_seam has every call of
// the path functions below recorded here and then handed on to the real
// function.
#pragma once

#include <vector>

#include "hwlayer/resource_bind.h"

namespace qmtest {

struct BlitPathCall {
  const char* path;  // "template", "template2", "engine" or "cpu"
  CilBlitRequest request;
};

// The calling thread's calls, oldest first.
std::vector<BlitPathCall>& blitPathCalls();

}  // namespace qmtest
