// Display-list stand-ins until deferred list geometry is built: deferred
// geometry never arises.
#include <GL/gl.h>

#include <cstring>

#include "api/glapi.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/lists.h"

void __glFlushDeferredListGeometry(GLContext* gc) { gc->beginEndState = kGLOutsideBeginEnd; }
void __glFreeListGeometryCache(GLContext*) {}

