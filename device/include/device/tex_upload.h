// Texture uploads and read-backs: level content moved between the GL side's
// CPU copies and a texture's storage through staging resources.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;

// Every non-resident level of every face, or of a 3D texture's face 0, in
// one batch; the resident bits are set and the CPU copies released.
bool __glQ7ExcUploadPendingLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
bool __glQ7ExcUploadPendingVolumeLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
