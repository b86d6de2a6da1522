// Steps of the draw validation and the draw sequence that other parts of the
// device layer implement: program selection and the GLSL program state,
// state translation, the per-draw shader and vertex set-up, hazard tracking,
// stream-out capture for the software paths and the written-texture marks.
#pragma once

#include <cstdint>

struct GLContext;
struct GLFramebufferObject;
struct GLProgramObject;
struct HwContext;

// Decides the two stage modes from the program dirty word and binds what
// they need.
void __glQ7ExcValidateProgramModes(GLContext* gc, uint32_t programDirty);
void __glQ7ExcUpdateBuiltinUniforms(GLContext* gc, HwContext* hwc, GLProgramObject* program);
void __glQ7ExcBindProgramUniformBuffers(GLContext* gc, HwContext* hwc, GLProgramObject* program);
// GL state into register images and emission dirty bits; last step of every validation.
void __glQ7ExcTranslateState(GLContext* gc);

void __glQ7ExcValidateVertexProgram(GLContext* gc, HwContext* hwc);
void __glQ7ExcSetupVertexFetch(GLContext* gc, HwContext* hwc);
void __glQ7ExcValidateShaderStages(GLContext* gc, HwContext* hwc);
// Stamps the resources of the closed draw commands.
void __glQ7ExcTrackDrawHazards(HwContext* hwc);

void __glQ7ExcPrepareStreamOutBuffers(GLContext* gc, HwContext* hwc);
void __glQ7ExcReadBackStreamOut(GLContext* gc, HwContext* hwc);
void __glQ7ExcFinishStreamOut(GLContext* gc, HwContext* hwc);

void __glQ7ExcMarkRenderedTextures(GLContext* gc, HwContext* hwc, GLFramebufferObject* framebuffer);
// Clears the draw-target-ready bit so the next draw re-checks its targets.
void __glQ7ExcClearTargetReadyFlag(HwContext* hwc);
