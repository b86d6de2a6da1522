// The uniform buffers of the GLSL stages: the hardware context's 15 slots per
// stage (vertex, geometry, pixel), the binding bookkeeping of the buffers in
// them, and the per-draw synchronisation with the current program's buffers.
#pragma once

#include <cstdint>

struct GLContext;
struct GLProgramObject;
struct HwBuffer;
struct HwContext;

// The kind a caller binds for.
inline constexpr uint32_t kHwUniformKindVertex = 0;
inline constexpr uint32_t kHwUniformKindFragment = 1;
inline constexpr uint32_t kHwUniformKindGeometry = 2;

// Stores the buffer in slot `slot` (0-14) of the kind's stage, marks the
// slot dirty and counts one more binding of the buffer.
void __glQ7ExcBindStageResource(HwContext* hwc, HwBuffer* buffer, uint32_t slot, uint32_t kind);
// Empties the slot, marks it dirty and drops one binding; the last binding
// records the buffer's last use (a write for the fragment kind).
void __glQ7ExcUnbindStageResource(HwContext* hwc, HwBuffer* buffer, uint32_t slot, uint32_t kind);
