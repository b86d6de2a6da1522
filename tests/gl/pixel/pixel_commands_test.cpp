// The pixel rectangle commands on an in-process context with a recording
// device: the argument checks and the cases that do nothing, the device
// calls with their operation kinds, the pack and unpack buffer bounds, the
// CPU conversion of a surface a GPU read staged, the read-buffer preparation
// and the window-to-NDC conversions; then the entries through the loader.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "../../driver/context_test_support.h"
#include "../../support/egl_support.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"

namespace {

// One device call: the slot (100 + n for slot n of the software set) and
// its leading arguments.
struct Call {
  int slot;
  uint32_t kind;    // operation kind, or the accumulation op
  uint32_t format;  // format, or the accumulation value's bits
  int32_t width, height;
  bool operator==(const Call&) const = default;
};
std::vector<Call> gCalls;
std::vector<int> slotsOf(const std::vector<Call>& calls) {
  std::vector<int> s;
  for (const Call& c : calls) s.push_back(c.slot);
  return s;
}

uint32_t gHwRead = 1;       // what the hardware read answers
uint32_t gGeneration = 0;   // the hardware generation index
bool gMapFails = false;
std::vector<uint8_t> gMapped;  // the pack buffer's storage while mapped
uint32_t gPackNameDuringRead = ~0u;
// The surface the hardware read stages: 16 x 16 RGBA8 pixels.
std::vector<uint8_t> gSurface;
// The part of the read the hardware read staged, {x, y, width, height};
// the whole rectangle while empty.
std::vector<int32_t> gStagedRect;

void choose(GLContext*, uint32_t kind, uint32_t format) { gCalls.push_back({26, kind, format, 0, 0}); }
void freeResources(GLContext* gc, uint32_t kind) {
  gCalls.push_back({27, kind, 0, 0, 0});
  gc->deviceFunctions = gc->deviceTable.slots;
}
uint32_t hwDraw(GLContext*, int32_t w, int32_t h, uint32_t format, uint32_t, const void*) {
  gCalls.push_back({7, 0, format, w, h});
  return 0;  // not handled
}
uint32_t swDraw(GLContext*, int32_t w, int32_t h, uint32_t format, uint32_t, const void*) {
  gCalls.push_back({107, 0, format, w, h});
  return 1;
}
std::pair<int32_t, int32_t> gReadOrigin;
GLPixelStoreState gPackDuringRead{};
uint32_t hwRead(GLContext* gc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format,
                uint32_t, void*) {
  gCalls.push_back({8, 0, format, w, h});
  gReadOrigin = {x, y};
  gPackDuringRead = gc->pixel.pack;
  gPackNameDuringRead = gc->objects.bufferBindings[2].name;
  if (gHwRead && !gSurface.empty()) {
    GLPixelReadBackSource& rb = gc->pixelPipeline->readBack[0];
    rb.memory = gSurface.data();
    rb.rowBytes = 16 * 4;
    rb.valid = 1;
    rb.format = GL_RGBA;
    rb.type = GL_UNSIGNED_BYTE;
    GLPixelPipeline* pipe = gc->pixelPipeline;
    pipe->readBackX = x, pipe->readBackY = y, pipe->readBackWidth = w, pipe->readBackHeight = h;
    if (!gStagedRect.empty()) {
      pipe->readBackX = gStagedRect[0], pipe->readBackY = gStagedRect[1];
      pipe->readBackWidth = gStagedRect[2], pipe->readBackHeight = gStagedRect[3];
      rb.rowBytes = gStagedRect[2] * 4;
    }
  }
  return gHwRead;
}
uint32_t hwCopy(GLContext*, int32_t, int32_t, int32_t w, int32_t h, uint32_t format) {
  gCalls.push_back({9, 0, format, w, h});
  return 0;
}
uint32_t swCopy(GLContext*, int32_t, int32_t, int32_t w, int32_t h, uint32_t format) {
  gCalls.push_back({109, 0, format, w, h});
  return 1;
}
uint32_t hwBitmap(GLContext*, int32_t w, int32_t h, const uint8_t*, GLBufferObject*, float, float,
                  float, float) {
  gCalls.push_back({10, 0, 0, w, h});
  return 1;
}
uint32_t accum(GLContext*, uint32_t op, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  gCalls.push_back({136, op, bits, 0, 0});
  return 0;
}
uint32_t generation(GLContext*) { return gGeneration; }
bool gTransferProgram = true;  // the device has a read program for every pair
uint32_t chooseTexFormat(GLContext*, uint32_t, uint32_t, uint32_t*, uint32_t*) {
  return gTransferProgram ? 1 : 0;
}
void* mapBuffer(GLContext*, GLBufferObject* b) {
  gCalls.push_back({111, 0, 0, 0, 0});
  if (gMapFails) return nullptr;
  gMapped.assign(b->size, 0xEE);
  return gMapped.data();
}
uint32_t unmapBuffer(GLContext*, GLBufferObject*) {
  gCalls.push_back({112, 0, 0, 0, 0});
  return 1;
}

DriConfig fullConfig() {
  DriConfig c{};
  c.rgbMode = 1;
  c.redBits = c.greenBits = c.blueBits = c.alphaBits = 8;
  c.depthBits = 24;
  c.stencilBits = 8;
  c.accumRedBits = c.accumGreenBits = c.accumBlueBits = c.accumAlphaBits = 16;
  return c;
}

class PixelCommandsTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    start(fullConfig());
  }
  void TearDown() override {
    stop();
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  void start(const DriConfig& config, uint32_t api = kGLApiDesktop) {
    config_ = config;
    gc = createCurrent(api, &config_);
    ASSERT_NE(gc, nullptr);
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    gc->state.raster.positionValid = 1;
    gc->state.colorBuffer.readBuffer = GL_BACK_LEFT;
    GLDeviceTable& t = gc->deviceTable;
    __glDeviceStore<kDevChoosePixelPath>(t, &choose);
    __glDeviceStore<kDevFreePixelPathResources>(t, &freeResources);
    __glDeviceStore<kDevDrawPixels>(t, &hwDraw);
    __glDeviceStore<kDevReadPixels>(t, &hwRead);
    __glDeviceStore<kDevCopyPixels>(t, &hwCopy);
    __glDeviceStore<kDevBitmap>(t, &hwBitmap);
    __glDeviceStore<kDevAccum>(t, &accum);
    __glDeviceStore<kDevGetHwGeneration>(t, &generation);
    __glDeviceStore<kDevChooseTexFormat>(t, &chooseTexFormat);
    __glDeviceStore<kDevMapBufferObject>(t, &mapBuffer);
    __glDeviceStore<kDevUnmapBufferObject>(t, &unmapBuffer);
    __glDeviceStore<kDevDrawPixels>(gc->swDeviceFunctions, &swDraw);
    __glDeviceStore<kDevCopyPixels>(gc->swDeviceFunctions, &swCopy);
    gCalls.clear();
    gHwRead = 1;
    gGeneration = 0;
    gTransferProgram = true;
    gMapFails = false;
    gSurface.clear();
    gStagedRect.clear();
    gc->errorCode = 0;
  }
  void stop() {
    if (!gc) return;
    gc->drawDrawable = gc->readDrawable = nullptr;
    __glDestroyContext(gc);
    gc = nullptr;
  }
  // A buffer object of `size` bytes entered under `name` and bound to the
  // pack (point 2) or unpack (point 3) binding.
  void bindBuffer(int point, uint32_t name, uint64_t size) {
    auto* b = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
    b->name = name;
    b->size = size;
    ASSERT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, name, b));
    gc->objects.bufferBindings[point] = {name, b};
  }
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }

  DriConfig config_{};
  qmctx::TestDrawable drawable_{16, 16};
  GLContext* gc = nullptr;
};

// ---- the cases that do nothing, and the errors, as one table ----

struct EdgeCase {
  const char* what;
  void (*arrange)(GLContext* gc);
  void (*act)(uint8_t* buffer);
  GLenum error;
  std::vector<int> slots;
};

void nothing(GLContext*) {}
void noStencil(GLContext* gc) { gc->config.stencilBits = 0; }
void noAccum(GLContext* gc) {
  gc->config.accumRedBits = gc->config.accumGreenBits = 0;
  gc->config.accumBlueBits = gc->config.accumAlphaBits = 0;
}
void depthMaskOff(GLContext*) { __glexec_DepthMask(GL_FALSE); }
void insideBeginEnd(GLContext* gc) { gc->beginEndState = kGLInsideBeginEnd; }
void rasterInvalid(GLContext* gc) { gc->state.raster.positionValid = 0; }
void discard(GLContext* gc) { gc->state.enables.rasterizerDiscard = 1; }
void noDrawable(GLContext* gc) { gc->drawDrawable = nullptr; }

const std::vector<EdgeCase>& edgeCases() {
  static const std::vector<EdgeCase> cases = {
      {"read wholly left of the buffer", nothing,
       [](uint8_t* b) { __glexec_ReadPixels(-4, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 0, {}},
      {"read wholly below the buffer, at the lowest origin", nothing,
       [](uint8_t* b) { __glexec_ReadPixels(0, INT32_MIN, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 0,
       {}},
      {"read of width 0", nothing,
       [](uint8_t* b) { __glexec_ReadPixels(0, 0, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 0, {}},
      {"read at the buffer's width", nothing,
       [](uint8_t* b) { __glexec_ReadPixels(16, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 0, {}},
      {"read of negative height", nothing,
       [](uint8_t* b) { __glexec_ReadPixels(0, 0, 4, -1, GL_RGBA, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_VALUE, {}},
      {"read of colour indices", nothing,
       [](uint8_t* b) { __glexec_ReadPixels(0, 0, 4, 4, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_OPERATION, {}},
      {"read of stencil without stencil bits", noStencil,
       [](uint8_t* b) { __glexec_ReadPixels(0, 0, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_OPERATION, {}},
      {"read without a draw drawable", noDrawable,
       [](uint8_t* b) { __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_FRAMEBUFFER_OPERATION, {}},
      {"read inside glBegin", insideBeginEnd,
       [](uint8_t* b) { __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_OPERATION, {}},
      {"depth draw with the depth mask off", depthMaskOff,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, b); }, 0, {}},
      {"draw 5_6_5 as GL_RGBA", nothing,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, b); },
       GL_INVALID_OPERATION, {}},
      {"draw GL_BITMAP as GL_RGBA", nothing,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_RGBA, GL_BITMAP, b); }, GL_INVALID_ENUM, {}},
      {"draw of negative width", nothing,
       [](uint8_t* b) { __glim_DrawPixels(-2, 2, GL_RGBA, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_VALUE, {}},
      {"draw of stencil without stencil bits", noStencil,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_OPERATION, {}},
      {"draw without a draw drawable", noDrawable,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, b); },
       GL_INVALID_FRAMEBUFFER_OPERATION, {}},
      {"draw at an invalid raster position", rasterInvalid,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 0, {}},
      {"draw with rasterizer discard", discard,
       [](uint8_t* b) { __glim_DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 0, {}},
      {"copy of stencil without stencil bits", noStencil,
       [](uint8_t*) { __glim_CopyPixels(0, 0, 2, 2, GL_STENCIL); }, GL_INVALID_OPERATION, {}},
      {"copy of GL_ACCUM", nothing, [](uint8_t*) { __glim_CopyPixels(0, 0, 2, 2, GL_ACCUM); },
       GL_INVALID_ENUM, {}},
      {"copy of negative height", nothing,
       [](uint8_t*) { __glim_CopyPixels(0, 0, 2, -2, GL_COLOR); }, GL_INVALID_VALUE, {}},
      {"depth copy with the depth mask off", depthMaskOff,
       [](uint8_t*) { __glim_CopyPixels(0, 0, 2, 2, GL_DEPTH); }, 0, {}},
      {"bitmap of negative width", nothing,
       [](uint8_t*) { __glim_Bitmap(-1, 1, 0, 0, 5, 3, nullptr); }, GL_INVALID_VALUE, {}},
      {"bitmap inside glBegin", insideBeginEnd,
       [](uint8_t*) { __glim_Bitmap(0, 0, 0, 0, 5, 3, nullptr); }, GL_INVALID_OPERATION, {}},
      {"accumulation without accumulation bits", noAccum,
       [](uint8_t*) { __glim_Accum(GL_ACCUM, 1.0f); }, GL_INVALID_OPERATION, {}},
      {"accumulation op 0x0105", nothing, [](uint8_t*) { __glim_Accum(0x0105, 1.0f); },
       GL_INVALID_ENUM, {}},
      {"accumulation with rasterizer discard", discard,
       [](uint8_t*) { __glim_Accum(GL_LOAD, 1.0f); }, 0, {}},
  };
  return cases;
}

TEST_F(PixelCommandsTest, EdgeCasesDoNothingOrRecordTheirError) {
  for (const EdgeCase& c : edgeCases()) {
    SCOPED_TRACE(c.what);
    stop();
    drawable_.d.windowFlag = 1;
    start(fullConfig());
    c.arrange(gc);
    gCalls.clear();
    gc->errorCode = 0;
    std::vector<uint8_t> buffer(256, 0x5A);
    c.act(buffer.data());
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(slotsOf(gCalls), c.slots);
    EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0x5A));
    gc->beginEndState = kGLOutsideBeginEnd;
  }
}

// glBitmap moves the raster position up, or down on a window drawable
// stored top-down; a null bitmap draws nothing but the choice and release
// of the pixel path still run.
TEST_F(PixelCommandsTest, BitmapMovesTheRasterPosition) {
  for (int topDown : {0, 1}) {
    SCOPED_TRACE(topDown);
    drawable_.d.windowFlag = topDown;
    gc->state.raster.position[0] = 4.0f;
    gc->state.raster.position[1] = 6.0f;
    gCalls.clear();
    __glim_Bitmap(0, 0, 0, 0, 5, 3, nullptr);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(gc->state.raster.position[0], 9.0f);
    EXPECT_EQ(gc->state.raster.position[1], topDown ? 3.0f : 9.0f);
    EXPECT_EQ(gCalls, (std::vector<Call>{{26, 4, GL_RGBA, 0, 0}, {27, 4, 0, 0, 0}}));
  }
}

// A rectangle that starts left of or below the buffer reads the part
// inside: the device reads from the origin, and the client's image skips
// the pixels and rows left out, in rows of the requested width (or of the
// row length); the pack state is the client's again afterwards.
TEST_F(PixelCommandsTest, AReadBelowTheOriginReadsThePartInside) {
  const struct {
    int32_t x, y, width, height, rowLength, skipPixels, skipRows;
    int32_t readWidth, readHeight, wantRowLength, wantSkipPixels, wantSkipRows;
  } cases[] = {
      {-3, -2, 8, 6, 0, 0, 0, 5, 4, 8, 3, 2},
      {-1, 5, 20, 20, 0, 0, 0, 16, 11, 20, 1, 0},
      {4, -7, 3, 9, 10, 2, 1, 3, 2, 10, 2, 8},
      {-15, -15, 16, 16, 0, 0, 0, 1, 1, 16, 15, 15},
  };
  std::vector<uint8_t> out(64 * 64 * 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    gc->pixel.pack.rowLength = c.rowLength;
    gc->pixel.pack.skipPixels = c.skipPixels;
    gc->pixel.pack.skipRows = c.skipRows;
    const GLPixelStoreState before = gc->pixel.pack;
    gCalls.clear();
    __glexec_ReadPixels(c.x, c.y, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(error(), 0u);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[1], (Call{8, 0, GL_RGBA, c.readWidth, c.readHeight}));
    EXPECT_EQ(gReadOrigin, std::make_pair(std::max(c.x, 0), std::max(c.y, 0)));
    EXPECT_EQ(gPackDuringRead.rowLength, c.wantRowLength);
    EXPECT_EQ(gPackDuringRead.skipPixels, c.wantSkipPixels);
    EXPECT_EQ(gPackDuringRead.skipRows, c.wantSkipRows);
    EXPECT_EQ(memcmp(&gc->pixel.pack, &before, sizeof before), 0);
  }
  // Skips that the clip would carry past the integer range read nothing.
  gc->pixel.pack.skipPixels = INT32_MAX;
  gCalls.clear();
  __glexec_ReadPixels(-2, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gc->pixel.pack.skipPixels, INT32_MAX);
  gc->pixel.pack.skipPixels = 0;
}

// Each command tells the device its operation kind before and after the
// work; draws and copies the hardware set leaves undone go to the software
// set; a read is clamped to the read buffer.
TEST_F(PixelCommandsTest, DeviceCallsCarryTheOperationKind) {
  const uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t pixels[16 * 16 * 4] = {};
  const struct {
    const char* what;
    void (*act)(const uint8_t* bits, uint8_t* pixels);
    std::vector<Call> calls;
  } cases[] = {
      {"draw", [](const uint8_t*, uint8_t* p) { __glim_DrawPixels(3, 2, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       {{26, 1, GL_RGBA, 0, 0}, {7, 0, GL_RGBA, 3, 2}, {107, 0, GL_RGBA, 3, 2}, {27, 1, 0, 0, 0}}},
      {"read clamped to 16 x 16",
       [](const uint8_t*, uint8_t* p) { __glexec_ReadPixels(10, 12, 10, 10, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       {{26, 2, GL_RGBA, 0, 0}, {8, 0, GL_RGBA, 6, 4}, {27, 2, 0, 0, 0}}},
      {"colour copy", [](const uint8_t*, uint8_t*) { __glim_CopyPixels(1, 1, 4, 5, GL_COLOR); },
       {{26, 3, GL_RGBA, 0, 0}, {9, 0, GL_RGBA, 4, 5}, {109, 0, GL_RGBA, 4, 5}, {27, 3, 0, 0, 0}}},
      {"depth-stencil copy",
       [](const uint8_t*, uint8_t*) { __glim_CopyPixels(1, 1, 4, 5, GL_DEPTH_STENCIL); },
       {{26, 3, GL_DEPTH_STENCIL, 0, 0}, {9, 0, GL_DEPTH_STENCIL, 4, 5},
        {109, 0, GL_DEPTH_STENCIL, 4, 5}, {27, 3, 0, 0, 0}}},
      {"bitmap", [](const uint8_t* b, uint8_t*) { __glim_Bitmap(8, 4, 0, 0, 1, 1, b); },
       {{26, 4, GL_RGBA, 0, 0}, {10, 0, 0, 8, 4}, {27, 4, 0, 0, 0}}},
      {"accumulation", [](const uint8_t*, uint8_t*) { __glim_Accum(GL_MULT, 0.5f); },
       {{136, GL_MULT, 0x3F000000u, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    c.act(bits, pixels);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(gc->deviceFunctions, gc->deviceTable.slots);
  }
  // A failed GPU read is an error; outside GL_RENDER glAccum does nothing.
  gHwRead = 0;
  __glexec_ReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  gc->renderMode = GL_SELECT;
  gCalls.clear();
  __glim_Accum(GL_MULT, 0.5f);
  EXPECT_EQ(error(), 0u);
  EXPECT_TRUE(gCalls.empty());
  gc->renderMode = GL_RENDER;
}

// ---- pack and unpack buffers ----

// A read into a pack buffer writes only when the bytes it touches lie in the
// buffer; generation 0 maps the buffer, clears the binding for the read and
// restores it; a failed mapping is GL_OUT_OF_MEMORY.
TEST_F(PixelCommandsTest, PackBufferBoundsAndMapping) {
  // 4 x 4 RGBA8 at alignment 4: 64 bytes from the offset.
  const struct {
    uint64_t size;
    uintptr_t offset;
    GLenum error;
    bool read;
  } cases[] = {
      {64, 0, 0, true},
      {80, 16, 0, true},
      {63, 0, GL_INVALID_OPERATION, false},
      {64, 4, GL_INVALID_OPERATION, false},
      {64, 65, GL_INVALID_OPERATION, false},
      {64, uintptr_t(-8), GL_INVALID_OPERATION, false},
  };
  uint32_t name = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size * 1000 + c.offset);
    bindBuffer(2, ++name, c.size);
    gCalls.clear();
    gPackNameDuringRead = ~0u;
    __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(c.offset));
    EXPECT_EQ(error(), c.error);
    if (c.read) {
      EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{111, 26, 8, 27, 112}));
      EXPECT_EQ(gPackNameDuringRead, 0u);
    } else {
      EXPECT_TRUE(gCalls.empty());
    }
    EXPECT_EQ(gc->objects.bufferBindings[2].name, name);
  }
  // Later generations leave the buffer to the device, binding and all.
  gGeneration = 2;
  gCalls.clear();
  __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{26, 8, 27}));
  EXPECT_EQ(gPackNameDuringRead, name);
  // Unless the device's read would lay the pixels out otherwise than GL
  // does (no program for the pair, an offset off a 256-byte boundary,
  // padded rows): the read goes into the mapped buffer then.
  const struct {
    const char* name;
    bool program;
    uintptr_t offset;
    GLint alignment;
    GLsizei width;
  } mapped[] = {
      {"no program", false, 0, 4, 4},
      {"offset 16", true, 16, 4, 4},
      {"rows padded to 8 bytes", true, 0, 8, 3},
  };
  for (const auto& m : mapped) {
    SCOPED_TRACE(m.name);
    bindBuffer(2, ++name, 80);
    gTransferProgram = m.program;
    gc->pixel.pack.alignment = m.alignment;
    gCalls.clear();
    gPackNameDuringRead = ~0u;
    __glexec_ReadPixels(0, 0, m.width, 4, GL_RGBA, GL_UNSIGNED_BYTE,
                        reinterpret_cast<void*>(m.offset));
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{111, 26, 8, 27, 112}));
    EXPECT_EQ(gPackNameDuringRead, 0u);
    EXPECT_EQ(gc->objects.bufferBindings[2].name, name);
  }
  gTransferProgram = true;
  gc->pixel.pack.alignment = 4;
  gGeneration = 0;
  gMapFails = true;
  gCalls.clear();
  __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{111}));
  // A bound name without an object reads nothing.
  gc->objects.bufferBindings[2] = {999, nullptr};
  gCalls.clear();
  __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_TRUE(gCalls.empty());
  gc->objects.bufferBindings[2] = {};
}

// glBitmap and glDrawPixels read an unpack buffer only inside it; a bitmap
// refused for its buffer leaves the raster position where it was.
TEST_F(PixelCommandsTest, UnpackBufferBounds) {
  // 12 x 3 bitmap rows of 2 bytes at alignment 4: 4 + 4 + 2 = 10 bytes.
  const struct {
    uint64_t size;
    uintptr_t offset;
    GLenum error;
  } cases[] = {{10, 0, 0}, {12, 2, 0}, {9, 0, GL_INVALID_OPERATION}, {12, 3, GL_INVALID_OPERATION}};
  uint32_t name = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size * 1000 + c.offset);
    bindBuffer(3, ++name, c.size);
    gc->state.raster.position[0] = 1.0f;
    gCalls.clear();
    __glim_Bitmap(12, 3, 0, 0, 2, 0, reinterpret_cast<const GLubyte*>(c.offset));
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(gc->state.raster.position[0], c.error ? 1.0f : 3.0f);
    EXPECT_EQ(slotsOf(gCalls), c.error ? std::vector<int>() : (std::vector<int>{26, 10, 27}));
  }
  // 3 x 2 RGB8 rows at alignment 4: 12 + 9 = 21 bytes. The software draw
  // reads the mapped buffer.
  bindBuffer(3, 70, 20);
  gCalls.clear();
  __glim_DrawPixels(3, 2, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  EXPECT_TRUE(gCalls.empty());
  bindBuffer(3, 71, 21);
  __glim_DrawPixels(3, 2, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{26, 7, 111, 107, 112, 27}));
  // A bound name without an object draws nothing and moves nothing.
  gc->objects.bufferBindings[3] = {999, nullptr};
  gCalls.clear();
  __glim_Bitmap(0, 0, 0, 0, 5, 3, nullptr);
  __glim_DrawPixels(3, 2, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gc->state.raster.position[0], 1.0f);
  gc->objects.bufferBindings[3] = {};
}

// ---- the read-back a client sees ----

// A 16 x 16 surface the hardware read staged, every pixel (0x11, 0x22,
// 0x33, 0x44), converted into client memory under the pack state; the
// bytes between the rows and after the image stay as they were.
TEST_F(PixelCommandsTest, StagedSurfaceReadBack) {
  gSurface.resize(16 * 16 * 4);
  for (size_t i = 0; i < gSurface.size(); i += 4) {
    gSurface[i] = 0x11;
    gSurface[i + 1] = 0x22;
    gSurface[i + 2] = 0x33;
    gSurface[i + 3] = 0x44;
  }
  const struct {
    GLenum format;
    int32_t alignment, rowLength;
    uint8_t pixel[4];
  } cases[] = {
      {GL_RGBA, 4, 0, {0x11, 0x22, 0x33, 0x44}},
      {GL_BGRA, 4, 0, {0x33, 0x22, 0x11, 0x44}},
      {GL_RGBA, 8, 20, {0x11, 0x22, 0x33, 0x44}},
      {GL_BGRA, 8, 20, {0x33, 0x22, 0x11, 0x44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format * 100 + c.rowLength);
    gc->pixel.pack.alignment = c.alignment;
    gc->pixel.pack.rowLength = c.rowLength;
    const size_t stride = size_t(c.rowLength ? c.rowLength : 16) * 4;
    std::vector<uint8_t> out(stride * 16 + 32, 0xA5);
    __glexec_ReadPixels(0, 0, 16, 16, c.format, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(error(), 0u);
    for (size_t row = 0; row < 16; ++row)
      for (size_t b = 0; b < stride; ++b) {
        const uint8_t want = b < 64 ? c.pixel[b % 4] : 0xA5;
        ASSERT_EQ(out[row * stride + b], want) << row << " " << b;
      }
    for (size_t b = stride * 16; b < out.size(); ++b) ASSERT_EQ(out[b], 0xA5);
  }
}

// A hardware read that staged only part of the rectangle (what lay on the
// surface): its pixels land at their own place in the client's rows, and
// the client bytes of the part not staged are left alone.
TEST_F(PixelCommandsTest, PartlyStagedReadLandsInPlace) {
  gStagedRect = {3, 2, 5, 4};
  gSurface.resize(5 * 4 * 4);
  for (size_t i = 0; i < gSurface.size(); ++i) gSurface[i] = uint8_t(i);
  std::vector<uint8_t> out(16 * 16 * 4, 0xA5);
  __glexec_ReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(error(), 0u);
  for (size_t y = 0; y < 16; ++y)
    for (size_t x = 0; x < 16; ++x)
      for (size_t c = 0; c < 4; ++c) {
        const bool staged = x >= 3 && x < 8 && y >= 2 && y < 6;
        const uint8_t want = staged ? uint8_t(((y - 2) * 5 + (x - 3)) * 4 + c) : 0xA5;
        ASSERT_EQ(out[(y * 16 + x) * 4 + c], want) << x << "," << y << " " << c;
      }
}

// Skip images and image height belong to three-dimensional transfers: a
// read, a draw and their buffer checks touch only the 2D image's bytes.
TEST_F(PixelCommandsTest, SkipImagesLeaveTwoDimensionalTransfersAlone) {
  gSurface.assign(16 * 16 * 4, 0x5E);
  gc->pixel.pack.skipImages = gc->pixel.unpack.skipImages = 3;
  gc->pixel.pack.imageHeight = gc->pixel.unpack.imageHeight = 7;
  // Exactly the 4 x 4 RGBA8 image: the sanitizer build sees any byte beyond.
  std::vector<uint8_t> out(64, 0xA5);
  __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0x5E));
  // Buffers of exactly the 2D image pass their bounds checks.
  bindBuffer(2, 80, 64);
  gCalls.clear();
  __glexec_ReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{111, 26, 8, 27, 112}));
  gc->objects.bufferBindings[2] = {};
  bindBuffer(3, 81, 21);  // 3 x 2 RGB8 at alignment 4
  gCalls.clear();
  __glim_DrawPixels(3, 2, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(slotsOf(gCalls), (std::vector<int>{26, 7, 111, 107, 112, 27}));
  gc->objects.bufferBindings[3] = {};
}

// glReadnPixels reads as glReadPixels when the image fits bufSize and
// writes nothing otherwise.
TEST_F(PixelCommandsTest, ReadnPixelsChecksBufSize) {
  gSurface.assign(16 * 16 * 4, 0x7C);
  // 3 x 2 RGB8 rows at alignment 4: 12 + 9 = 21 bytes.
  for (GLsizei bufSize : {20, 21}) {
    SCOPED_TRACE(bufSize);
    std::vector<uint8_t> out(32, 0xA5);
    __glimES2_ReadnPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, bufSize, out.data());
    if (bufSize < 21) {
      EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
      EXPECT_EQ(out, std::vector<uint8_t>(32, 0xA5));
    } else {
      EXPECT_EQ(error(), 0u);
      EXPECT_EQ(out[0], 0x7C);
      EXPECT_EQ(out[20], 0x7C);
      EXPECT_EQ(out[21], 0xA5);
    }
  }
}

// ---- the format checks ----

void setExtension(uint32_t row, bool on) { __glSetExtensionEnabled(kExtTableDesktop, row, on); }
constexpr uint32_t kAbgr = 45, kInteger = 268, kSharedExp = 275, kPackedFloat = 277,
                   kPackedDS = 282, kDepthFloat = 292;

struct ExtensionsOn {
  explicit ExtensionsOn(bool on) {
    for (uint32_t r : kRows) {
      saved[n] = __glExtensionEnabled(kExtTableDesktop, r);
      setExtension(r, on);
      ++n;
    }
  }
  ~ExtensionsOn() {
    for (int i = 0; i < n; ++i) setExtension(kRows[i], saved[i]);
  }
  static constexpr uint32_t kRows[] = {kAbgr, kInteger, kSharedExp, kPackedFloat, kPackedDS,
                                       kDepthFloat};
  uint8_t saved[6] = {};
  int n = 0;
};

TEST_F(PixelCommandsTest, FormatTypeRules) {
  const struct {
    bool extensions;
    bool rgba;
    GLenum format, type, error;
  } cases[] = {
      {true, true, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {true, true, GL_LUMINANCE_ALPHA, GL_HALF_FLOAT, 0},
      {true, true, GL_R8, GL_FLOAT, GL_INVALID_ENUM},  // a sized format is no client layout
      {true, true, GL_RG16, GL_UNSIGNED_SHORT, GL_INVALID_ENUM},
      {true, true, GL_RED, 0x1234, GL_INVALID_ENUM},
      {true, true, 0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {true, true, GL_COLOR_INDEX, GL_BITMAP, 0},
      {true, true, GL_STENCIL_INDEX, GL_BITMAP, 0},
      {true, true, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
      {true, true, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0},
      {true, true, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
      {true, true, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 0},
      {true, true, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
      {true, true, GL_RGBA, GL_UNSIGNED_INT_24_8, GL_INVALID_OPERATION},
      {true, true, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0},
      {true, true, GL_RGBA, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_INVALID_OPERATION},
      {false, true, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_INVALID_ENUM},
      {true, true, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 0},
      {true, true, GL_RGBA, GL_UNSIGNED_INT_5_9_9_9_REV, GL_INVALID_OPERATION},  // four components for a three-component type
      {true, true, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 0},
      {true, true, GL_RGB_INTEGER, GL_UNSIGNED_BYTE_3_3_2, 0},
      {true, true, GL_RGBA_INTEGER, GL_FLOAT, GL_INVALID_ENUM},
      {false, true, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {true, true, GL_ABGR_EXT, GL_FLOAT, 0},
      {true, true, GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8, 0},
      {true, true, GL_ABGR_EXT, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
      {true, true, GL_ABGR_EXT, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_INVALID_OPERATION},
      {true, true, GL_ABGR_EXT, GL_UNSIGNED_INT_5_9_9_9_REV, GL_INVALID_OPERATION},
      {false, true, GL_ABGR_EXT, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {true, true, GL_ABGR_EXT, GL_BITMAP, GL_INVALID_ENUM},
      {true, true, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0},
      {true, true, GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {false, true, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_INVALID_OPERATION},
      {true, false, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {true, false, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 0},
      {true, false, GL_DEPTH_COMPONENT, GL_FLOAT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.type << " ext "
                                    << c.extensions << " rgba " << c.rgba);
    ExtensionsOn ext(c.extensions);
    gc->config.rgbMode = c.rgba;
    EXPECT_EQ(__glCheckPixelFormatType(gc, c.format, c.type), c.error ? 0 : 1);
    EXPECT_EQ(error(), c.error);
  }
}

TEST_F(PixelCommandsTest, ReadFormatTypeRules) {
  ExtensionsOn ext(true);
  const struct {
    GLenum format, type, error;
  } cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {GL_RGBA, GL_BITMAP, GL_INVALID_OPERATION},
      {GL_RGBA, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_INVALID_OPERATION},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
      {GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {GL_DEPTH_COMPONENT, GL_HALF_FLOAT, 0},
      {GL_DEPTH_COMPONENT, GL_BITMAP, GL_INVALID_ENUM},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
      {GL_STENCIL_INDEX, GL_BITMAP, 0},
      {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0},
      {GL_DEPTH_STENCIL, GL_FLOAT, GL_INVALID_ENUM},
      {GL_RG_INTEGER, GL_HALF_FLOAT, GL_INVALID_ENUM},
      {0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.type);
    EXPECT_EQ(__glCheckReadPixelsArgs(gc, 0, 0, 1, 1, c.format, c.type), c.error ? 0 : 1);
    EXPECT_EQ(error(), c.error);
    // A rectangle that reads nothing still records the format's and type's
    // errors.
    EXPECT_EQ(__glCheckReadPixelsArgs(gc, -1, -1, 1, 1, c.format, c.type), 0);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(__glCheckReadPixelsArgs(gc, 0, 0, 0, 1, c.format, c.type), 0);
    EXPECT_EQ(error(), c.error);
  }
}

// ---- services ----

std::vector<uint32_t> gPrepared;
void recordPrepare(GLContext*, GLDrawable*, void*, uint32_t code, uint32_t) {
  gPrepared.push_back(code);
}

TEST_F(PixelCommandsTest, PrepareReadBufferCallsThePrepareCallback) {
  GLDrawable& d = drawable_.d;
  d.prepareBuffer = recordPrepare;
  const struct {
    GLenum readBuffer;
    uint8_t prepare, back;
    int32_t buffers;
    bool frontRendering;
    std::vector<uint32_t> codes;
  } cases[] = {
      {GL_BACK_LEFT, 1, 1, 2, false, {0}},
      {GL_BACK, 1, 1, 2, false, {0}},
      {GL_BACK_LEFT, 1, 0, 2, false, {}},
      {GL_BACK_LEFT, 0, 1, 2, false, {}},
      {GL_BACK_LEFT, 1, 1, 1, false, {}},
      {GL_FRONT_LEFT, 1, 1, 2, true, {6}},
      {GL_FRONT, 1, 0, 2, true, {6}},
      {GL_FRONT_RIGHT, 1, 1, 2, false, {}},
      {GL_AUX0, 1, 1, 2, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readBuffer);
    gc->state.colorBuffer.readBuffer = c.readBuffer;
    d.prepareReads = c.prepare;
    d.backBufferPrepare = c.back;
    d.bufferCount = c.buffers;
    gc->contextFlags = c.frontRendering ? kGLFlagFrontRendering : 0;
    gPrepared.clear();
    __glPrepareReadBuffer(gc);
    EXPECT_EQ(gPrepared, c.codes);
  }
}

TEST_F(PixelCommandsTest, WindowToNdc) {
  gc->state.viewport.viewport[0] = 10;
  gc->state.viewport.viewport[1] = 20;
  gc->state.viewport.viewport[2] = 100;
  gc->state.viewport.viewport[3] = 40;
  const struct {
    float w, window, x, y;
  } cases[] = {
      // viewport centre (60, 40), half size (50, 20)
      {1.0f, 60.0f, 0.0f, 1.0f},
      {1.0f, 10.0f, -1.0f, -1.5f},
      {2.0f, 110.0f, 2.0f, 7.0f},
  };
  for (const auto& c : cases) {
    float x = 0, y = 0;
    __glWindowToNdcX(gc, &x, c.w, c.window);
    __glWindowToNdcY(gc, &y, c.w, c.window);
    EXPECT_FLOAT_EQ(x, c.x) << c.window;
    EXPECT_FLOAT_EQ(y, c.y) << c.window;
  }
}

// ---- through the loader ----

class PixelCommandsLoaderTest : public qmtest::EglTest {};

// Desktop and ES 2 clients without a surface see the argument errors of
// glReadPixels and glDrawPixels from the entries; a read writes nothing.
TEST_F(PixelCommandsLoaderTest, DesktopAndES2AnswerAsEntries) {
  for (auto api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto readPixels = proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(readPixels && getError);
    uint8_t out[16];
    memset(out, 0x5A, sizeof out);
    // Without a surface an ES 2 context reads from GL_NONE.
    const bool es2 = api == qmtest::EglApi::ES2;
    readPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ(getError(), es2 ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_INVALID_VALUE));
    readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ(getError(), es2 ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR));
    EXPECT_EQ(out[0], 0x5A);
    if (api != qmtest::EglApi::Compat) continue;
    auto drawPixels = proc<void (*)(GLsizei, GLsizei, GLenum, GLenum, const void*)>("glDrawPixels");
    ASSERT_TRUE(drawPixels);
    const struct {
      GLsizei width;
      GLenum format, type, error;
    } draws[] = {
        {-1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {1, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {1, 0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
    };
    for (const auto& d : draws) {
      drawPixels(d.width, 1, d.format, d.type, out);
      EXPECT_EQ(getError(), d.error) << d.format << " " << d.type;
    }
  }
}

}  // namespace

namespace {

// The bytes a client image spans, from GL's own rules: the row stride of
// the row length in groups (or the width), rounded up to the alignment when
// the element is smaller than it; for bitmaps whole bytes of bits rounded to
// the alignment; the image stride of the image height (or the height) in
// three dimensions; the extent ends at the last byte of the last group.
int64_t referenceExtent(int32_t width, int32_t height, int32_t depth, int32_t groupBytes,
                        int32_t elementBytes, bool bitmap, int32_t alignment, int32_t rowLength,
                        int32_t skipPixels, int32_t skipRows, int32_t imageHeight,
                        int32_t skipImages, bool threeD) {
  if (width == 0 || height == 0 || depth == 0) return 0;
  const int64_t l = rowLength > 0 ? rowLength : width;
  int64_t rowBytes;
  if (bitmap) {
    rowBytes = alignment * ((l + 8 * alignment - 1) / (8 * alignment));
  } else {
    const int64_t bytes = l * groupBytes;
    rowBytes = elementBytes >= alignment ? bytes : (bytes + alignment - 1) / alignment * alignment;
  }
  const int64_t rows = threeD && imageHeight > 0 ? imageHeight : height;
  const int64_t imageBytes = rowBytes * rows;
  const int64_t images = threeD ? int64_t{skipImages} + depth - 1 : 0;
  const int64_t lastRow = images * imageBytes + (int64_t{skipRows} + height - 1) * rowBytes;
  const int64_t lastPixel = int64_t{skipPixels} + width;
  return lastRow + (bitmap ? (lastPixel + 7) / 8 : lastPixel * groupBytes);
}

}  // namespace

// One bound for every client copy: the extent that the pack and unpack sides
// compute under the pixel-store state is the one GL's rules give, over
// skips, row lengths, image heights, alignments, plain, packed and bitmap
// types, in two and three dimensions (bitmaps in two).
TEST_F(PixelCommandsTest, ClientExtentsFollowTheStoreRules) {
  const struct {
    GLenum format, type;
    int32_t groupBytes, elementBytes;
    bool bitmap;
  } kinds[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, false},
      {GL_RGB, GL_UNSIGNED_BYTE, 3, 1, false},
      {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, false},
      {GL_LUMINANCE_ALPHA, GL_SHORT, 4, 2, false},
      {GL_RGB, GL_FLOAT, 12, 4, false},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 2, false},
      {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, 4, 4, false},
      {GL_STENCIL_INDEX, GL_BITMAP, 0, 0, true},
  };
  struct Store {
    int32_t alignment, rowLength, skipPixels, skipRows, imageHeight, skipImages;
  };
  const Store stores[] = {
      {4, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {8, 0, 0, 0, 0, 0},
      {4, 13, 0, 0, 0, 0}, {8, 7, 3, 2, 0, 0}, {1, 0, 5, 0, 0, 0}, {4, 0, 0, 3, 9, 2},
      {2, 9, 1, 1, 5, 1},  {8, 0, 17, 4, 0, 3},
  };
  const struct {
    int32_t width, height, depth;
  } sizes[] = {{1, 1, 1}, {3, 2, 1}, {5, 3, 2}, {17, 1, 4}, {2, 7, 3}};
  int checked = 0;
  for (const bool pack : {false, true}) {
    const GLenum base = pack ? GL_PACK_SWAP_BYTES : GL_UNPACK_SWAP_BYTES;
    for (const Store& st : stores) {
      __glexec_PixelStorei(base + (GL_PACK_ALIGNMENT - GL_PACK_SWAP_BYTES), st.alignment);
      __glexec_PixelStorei(base + (GL_PACK_ROW_LENGTH - GL_PACK_SWAP_BYTES), st.rowLength);
      __glexec_PixelStorei(base + (GL_PACK_SKIP_PIXELS - GL_PACK_SWAP_BYTES), st.skipPixels);
      __glexec_PixelStorei(base + (GL_PACK_SKIP_ROWS - GL_PACK_SWAP_BYTES), st.skipRows);
      __glexec_PixelStorei(pack ? GL_PACK_IMAGE_HEIGHT : GL_UNPACK_IMAGE_HEIGHT, st.imageHeight);
      __glexec_PixelStorei(pack ? GL_PACK_SKIP_IMAGES : GL_UNPACK_SKIP_IMAGES, st.skipImages);
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      for (const auto& k : kinds) {
        for (const auto& sz : sizes) {
          for (const bool threeD : {false, true}) {
            if (threeD && k.bitmap) continue;  // bitmaps are rectangles only
            const int32_t depth = threeD ? sz.depth : 1;
            const int64_t expected = referenceExtent(
                sz.width, sz.height, depth, k.groupBytes, k.elementBytes, k.bitmap, st.alignment,
                st.rowLength, st.skipPixels, st.skipRows, st.imageHeight, st.skipImages, threeD);
            const int64_t extent = __glPixelClientExtent(gc, pack, sz.width, sz.height, depth,
                                                         k.format, k.type, threeD);
            EXPECT_EQ(extent, expected)
                << (pack ? "pack " : "unpack ") << std::hex << k.format << " " << k.type
                << std::dec << " " << sz.width << "x" << sz.height << "x" << depth
                << (threeD ? " 3D" : " 2D") << " alignment " << st.alignment << " row length "
                << st.rowLength << " skips " << st.skipPixels << "/" << st.skipRows << "/"
                << st.skipImages << " image height " << st.imageHeight;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 2 * 10 * (7 * 5 * 2 + 5));
}
