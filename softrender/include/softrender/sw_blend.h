// Software blending: the choosers that fill the five blend slots of the
// state, and the fetch steps, pixel blends, factors and equations.
#pragma once

#include <cstdint>

#include "softrender/sw_state.h"

struct GLContext;

void __glSwChooseBlend(GLContext* gc);
void __glSwChooseSeparateBlend(GLContext* gc);
bool __glSwBlendIsMinMax(const GLContext* gc);

void __glSwBlendWithDestination(GLContext* gc, SwColorBuffer* buffer, const SwFragment* fragment,
                                float* result);
void __glSwBlendWithoutDestination(GLContext* gc, SwColorBuffer* buffer,
                                   const SwFragment* fragment, float* result);
void __glSwBlendNone(GLContext* gc, const float* source, const float* destination, float* result);
void __glSwBlendClamped(GLContext* gc, const float* source, const float* destination,
                        float* result);
void __glSwBlendUnclamped(GLContext* gc, const float* source, const float* destination,
                          float* result);
void __glSwBlendSeparate(GLContext* gc, const float* source, const float* destination,
                         float* result);
void __glSwBlendSrcAlphaZero(GLContext* gc, const float* source, const float* destination,
                             float* result);
void __glSwBlendSrcAlphaOne(GLContext* gc, const float* source, const float* destination,
                            float* result);
void __glSwBlendSrcAlphaOneMinusSrcAlpha(GLContext* gc, const float* source,
                                         const float* destination, float* result);
void __glSwBlendOneMinusSrcAlphaSrcAlpha(GLContext* gc, const float* source,
                                         const float* destination, float* result);
// The factor of one channel (0 red .. 3 alpha) for a GL blend factor, on
// normalised source, destination and constant colours; 0 for factors the
// rasteriser has no function for (the dual-source ones).
float __glSwBlendFactor(uint32_t factor, int channel, const float* source,
                        const float* destination, const float* constant);
