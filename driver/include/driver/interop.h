// What the DRI layer needs of the GL side for video-surface interop.
#pragma once

#include <cstdint>

struct GLContext;
struct VideoSurfaceDesc;

// The interop library's get-procedure function and its private describe call.
using VdpGetProcAddressFn = uint32_t (*)(void* device, uint32_t functionId, void** function);
using VdpPrivateDescribeFn = uint32_t (*)(void* device, uint32_t flags, VideoSurfaceDesc* desc);

// The interop device and get-procedure function handed to glVDPAUInitNV.
void __glGetVideoInterop(GLContext* gc, void** device, VdpGetProcAddressFn* getProc);

// Extension-table rows the DRI layer switches on.
inline constexpr unsigned kExtRowNvVdpauInterop = 314;
void __glEnableDesktopExtension(unsigned row);
