// Server and client attribute stacks (glPushAttrib, glPopAttrib,
// glPushClientAttrib, glPopClientAttrib) and the context copy of the
// window-system layer. A level holds plain copies of the state groups.
#pragma once

#include <cstdint>

#include "gl/evaluators.h"
#include "gl/state.h"
#include "pixel/pixel_state.h"

struct GLContext;

inline constexpr int kGLAttribFixedUnits = 8;  // units with fixed-function enables

// Enables kept outside GLEnableState: per light, per clip plane and per unit.
struct GLAttribEnableSet {
  GLEnableState enables;
  uint8_t lightEnables[kGLMaxLightRecords];
  uint32_t clipPlaneMask;
  uint8_t texGenEnables[kGLAttribFixedUnits][4];
  uint8_t targetEnables[kGLAttribFixedUnits][5];
};

// One level of the server stack.
struct GLAttribStackEntry {
  uint32_t mask;
  GLAttribEnableSet enableSet;  // saved on every push
  uint32_t appliedModes, requestedModes;
  uint32_t appliedColorMasks, requestedColorMasks;

  GLAccumState accum;
  GLColorBufferState colorBuffer;
  // The draw framebuffer object bound at push time (null for the window
  // system) and its draw buffer 0 then.
  const GLFramebufferObject* drawFramebuffer;
  uint32_t drawFramebufferName;
  uint32_t framebufferDrawBuffer0;
  GLCurrentValues current;
  GLRasterState raster;
  uint8_t edgeFlag;
  GLDepthState depth;
  GLEvalGrid1 grid1;
  GLEvalGrid2 grid2;
  GLFogState fog;
  GLHintState hints;
  GLLightingState lighting;
  uint32_t clampVertexColor;
  GLLightSource lights[kGLMaxLightRecords];
  GLLineState line;
  uint32_t readBuffer, readBufferRequested;
  GLPixelTransferState pixelTransfer;  // with GL_PIXEL_MODE_BIT: scales, biases, zoom, maps' flags
  GLPointState point;
  GLPolygonState polygon;
  int32_t scissor[4];
  GLStencilState stencil;
  GLTextureUnitState textureUnits[kGLTextureUnits];
  GLTexGenCoord unitTexGen[kGLTextureUnits][4];
  GLTexEnvState unitEnv[kGLTextureUnits];
  uint32_t boundTextureNames[kGLTextureUnits][kGLTextureTargetSlots];
  GLTextureParams textureParams[kGLTextureUnits][kGLTextureTargetSlots];  // the units' copies
  uint32_t activeTextureUnit;
  uint32_t textureBufferName;
  uint32_t matrixMode;
  float clipEyePlanes[kGLMaxClipPlaneRecords][4];
  int32_t viewport[4];
  double depthRange[2];
  GLMultisampleState multisample;
};

// One level of the client stack.
struct GLClientAttribStackEntry {
  uint32_t mask;
  uint32_t packBufferName;
  uint32_t unpackBufferName;
  GLPixelStoreState pack, unpack;
  GLVertexArrayState arrays;  // the default vertex array object's record
  uint32_t arrayBufferName;
  uint32_t elementArrayBufferName;
  uint32_t clientActiveTexture;
};

// The two stacks of a context: arrays of lazily allocated levels and the
// next free slot of each.
struct GLAttribStacks {
  GLAttribStackEntry** server;
  GLAttribStackEntry** serverTop;
  int32_t serverDepthMax;
  GLClientAttribStackEntry** client;
  GLClientAttribStackEntry** clientTop;
  int32_t clientDepthMax;
};

// Depths as glGet answers them.
int32_t __glAttribStackDepth(const GLContext* gc);
int32_t __glClientAttribStackDepth(const GLContext* gc);

// GL command bodies.
void __glim_PushAttrib(uint32_t mask);
void __glim_PopAttrib();
void __glim_PushClientAttrib(uint32_t mask);
void __glim_PopClientAttrib();

// __glInitAttribStacks, __glFreeAttribStacks and __glCopyContext are
// declared with the core-state services (gl/core_state.h).
