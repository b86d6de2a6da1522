// Framebuffer and renderbuffer objects and their attachments: the services
// the rest of the GL side calls.
#pragma once

#include <cstdint>

struct GLContext;
struct GLFramebufferObject;

// The internal format of the image attached at point (0-9) of framebuffer:
// a texture's image at [face][level], a renderbuffer's internal format.
// False (and 0 written) when nothing is attached or the object is gone.
bool __glGetAttachmentFormat(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point,
                             uint32_t* format);
