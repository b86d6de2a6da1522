// The register groups the state emission writes, in the order it calls
// them, with the hazard and acquisition steps around them. Each writes its
// packets at the write cursor of the hardware context, advances it, and
// clears the dirty words it owns.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct EmitDirtyState;

// The preparation group's steps after the staging opens.
void __glQ7ExcTrackStateHazards(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcAcquireAndSetRange(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
// Queues the sampled resources of one stage (0xFFFE vertex, 0xFFFD geometry,
// 0xFFFF pixel) that need work before the draw: a partly fast-cleared one for
// a resolve, any other in sort-key order among the pending targets.
void __glQ7ExcCollectStageResources(HwContext* hwc, EmitDirtyState* dirty, uint32_t stage);

void __glQ7ExcEmitVertexInputGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitVertexStageGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitGeometryStageGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitStreamOutGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitRasterGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitPixelStageGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitOutputMergerGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitStateKeyGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitPixelVariantGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitLinkageGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitPixelConstantsGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitVertexVariantGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitSpecialTextureGroup(GLContext* gc, HwContext* hwc);

// Whether the draw-state key, pixel-variant and vertex-variant groups would
// change and write nothing on this draw: none of their dirty words is set,
// no framebuffer object is bound and what they read stands as it was noted
// after their last full run. Noting it after a full run.
bool __glQ7ExcKeyGroupsUnchanged(const GLContext* gc, const HwContext* hwc);
void __glQ7ExcNoteKeyGroups(HwContext* hwc);

// The final group's hazard step.
void __glQ7ExcTrackBindingHazards(GLContext* gc, HwContext* hwc);

// Resource tables of a stage (stage: the program type, vertex or geometry)
// and of the pixel stage: every unit when `all`, else those of
// dirty->unitResourceMask.
void __glQ7ExcEmitStageResourceTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                     uint32_t all, uint32_t stage);
void __glQ7ExcEmitPixelResourceTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                     uint32_t all);

// What the address re-emission asks of the groups' state: whether a
// geometry shader is bound, and the bound index buffer's size in bytes (0
// without one).
bool __glQ7ExcGeometryShaderBound(const HwContext* hwc);
uint32_t __glQ7ExcIndexBufferSize(const HwContext* hwc);
