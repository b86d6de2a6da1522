// glQueryCounter: records a GPU timestamp into a query object, creating the
// object on first use of its name. The desktop and ES 2 dispatch entries
// (gl_gen/entries.h) both reach this body; display-list execution calls it
// with the stored arguments.
#pragma once

#include "api_gen/gl_types.h"

void __glim_QueryCounter(GLuint id, GLenum target);
