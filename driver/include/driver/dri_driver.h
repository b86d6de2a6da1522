// The driver's operations behind the common layer's operation record.
#pragma once

#include "driver/dri_common.h"

// Sets up, binds and tears down screens, contexts, drawables and loader buffers, with each set-up
// call paired with one that undoes it.
const DriConfig** __driScreenInit(DriScreen* screen);
void __driScreenDestroy(DriScreen* screen);
bool __driContextCreate(int api, const DriConfig* config, DriContext* context,
                        unsigned major, unsigned minor, uint32_t flags,
                        bool notifyReset, unsigned* error, DriverContext* shared);
void __driContextDestroy(DriContext* context);
bool __driDrawableCreate(DriScreen* screen, DriDrawable* drawable,
                         const DriConfig* config, bool isPixmap);
void __driDrawableDestroy(DriDrawable* drawable);
// A read drawable that records no context of its own gets its buffers through this context.
bool __driContextBind(DriContext* context, DriDrawable* draw, DriDrawable* read);
bool __driContextUnbind(DriContext* context);
DriBuffer* __driBufferAllocate(DriScreen* screen, unsigned attachment,
                               unsigned format, int width, int height);
// Needs the screen passed in, since a DriverBuffer holds just the loader's record and the buffer
// object.
void __driBufferRelease(DriScreen* screen, DriBuffer* buffer);
