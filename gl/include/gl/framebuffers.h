// Framebuffer and renderbuffer objects: the services other commands call.
#pragma once

#include <cstdint>

struct GLContext;
struct GLFramebufferObject;

// The internal format of the image attached at point of framebuffer; false
// when nothing is attached there.
bool __glGetAttachmentFormat(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point,
                             uint32_t* format);
