// GL error recording with the first-error rule: the error a context holds
// stays until glGetError takes it; later errors are dropped.
#pragma once

#include <cstdint>

struct GLContext;

// Records code on the calling thread's current context; returns that
// context, null when the thread has none.
GLContext* __glSetError(uint32_t code);
// Records code on gc, for callers that already hold the context (or run
// before it is the thread's current one).
void __glSetErrorOn(GLContext* gc, uint32_t code);
// Clears the current context's error; returns the context.
GLContext* __glResetError();

// The device's error-reporting setting: glGetError answers GL_NO_ERROR while
// it is 0. Reporting is on until a device says otherwise.
extern uint8_t __glOptReportErrors;
