// Stages of the software rasteriser that are built later: the antialiased
// line with its coverage stage (nothing drawn).
#include <GL/gl.h>

#include "driver/context.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_span.h"
#include "softrender/sw_state.h"

void __glSwDrawSmoothLine(GLContext*, SwVertex*, SwVertex*) {}

uint8_t __glSwLineCoverage(GLContext*) { return 0; }
uint8_t __glSwLineCoverageMasked(GLContext*) { return 0; }
