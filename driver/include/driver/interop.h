// What the DRI layer needs of the GL side for video-surface interop.
#pragma once

#include <cstdint>

#include "gl/objects.h"
#include "gl/strings.h"

struct VideoSurfaceDesc;

// The interop library's private describe call.
using VdpPrivateDescribeFn = uint32_t (*)(void* device, uint32_t flags, VideoSurfaceDesc* desc);
