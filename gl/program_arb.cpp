// The context's ARB program state at creation: the shared name table (unless
// the context already has one), the two default programs bound to their
// targets, no error position and no pending environment parameters.
#include <cstring>

#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/program_arb.h"
#include "gl/shading.h"

void __glInitProgramARBState(GLContext* gc) {
  if (!gc->objects.programNamesARB)
    gc->objects.programNamesARB = __glNewNameTableOfKind(gc, kGLNamesProgramsARB, nullptr);
  GLProgramARBState& s = gc->programsARB;
  s.errorPosition = -1;
  for (uint32_t t = 0; t < kGLProgramARBTargets; ++t) {
    GLProgramARB& p = s.defaults[t];
    std::memset(&p, 0, sizeof p);
    p.name = 0;
    p.target = t;
    p.errorPosition = -1;
    s.bound[t] = &p;
    std::memset(s.env[t].dirty, 0, sizeof s.env[t].dirty);
  }
}
