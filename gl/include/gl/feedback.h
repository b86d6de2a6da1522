// The feedback and selection render modes: the feedback buffer, the name
// stack and the hit records the software rasteriser feeds.
#pragma once

#include <cstdint>

struct GLContext;
struct GLRasterState;

struct GLFeedbackState {
  uint8_t feedbackOverflow;
  float* feedbackBuffer;    // the application's array
  float* feedbackWritePtr;  // next free float
  int32_t feedbackSize;     // capacity in floats
  uint32_t feedbackType;    // GL_2D ... GL_4D_COLOR_TEXTURE
};

struct GLSelectionState {
  uint8_t selectHitPending;
  uint32_t* nameStack;  // room for the maximum name-stack depth
  uint32_t* nameTop;    // one past the top entry
  uint8_t selectOverflow;
  uint32_t selectHitCount;
  float selectMinDepth, selectMaxDepth;
  uint32_t selectWritePos;
  uint32_t selectBufferSize;  // capacity in words
  uint32_t* selectBuffer;     // the application's array
  // The software rasteriser's selection of a point, installed with its
  // function set: glWindowPos in GL_SELECT mode records its hit through it.
  void (*selectPoint)(GLContext* gc, const GLRasterState* raster);
};

void __glFeedbackPutFloat(GLContext* gc, float value);
void __glSelectUpdateDepth(GLContext* gc, float depth);
void __glWriteHitRecord(GLContext* gc);
void __glInitFeedback(GLContext* gc);
void __glInitSelection(GLContext* gc);
void __glFreeSelection(GLContext* gc);
