// Framebuffer completeness, blits and mipmap generation: the services other
// code calls. __glCheckFramebufferComplete is declared with the object
// services (gl/objects.h).
#pragma once

struct GLContext;
struct GLTextureObject;

// True when texture is a cube map whose six base-level images can build a
// mipmap chain: face 0 square and not empty, faces 1-5 of its internal
// format, border and size.
bool __glIsCubeComplete(GLContext* gc, GLTextureObject* texture);
