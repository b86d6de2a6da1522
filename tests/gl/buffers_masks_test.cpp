// Draw and read buffers, write masks and clear values through the real
// loader. The drawable configuration, the limit and the bound framebuffer
// object are set on the context record to reach each resolution case; the
// framebuffer binding hooks are recorded.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "driver/device_table.h"
#include "gl/context.h"
#include "gl/deferred.h"
#include "gl/dirty.h"

namespace {

// Checks the buffer-selection, write-mask and clear-value calls by what they leave in the context
// record. bind() swaps three device hooks for recorders that append their slot number to
// gBindCalls, so a test can tell whether a call reached the device and by which hook. It saves
// what it replaces, and TearDown() puts the configuration, the limit and the hooks back. State is
// applied at once or left in the deferred record depending on the call and the API, and the tests
// check the dirty words to tell the two apart.
std::vector<uint32_t> gBindCalls;  // device slot of each framebuffer binding call
void recordDrawBuffers(GLContext*) { gBindCalls.push_back(kDevDrawBuffersChanged); }
void recordDrawBuffer(GLContext*) { gBindCalls.push_back(kDevDrawBufferChanged); }
void recordReadBuffer(GLContext*) { gBindCalls.push_back(kDevReadBufferChanged); }

class BuffersMasksTest : public qmtest::EglTest {
 protected:
  // Must come first in a test, because configure() and bindFbo() write to the context it sets. The
  // configuration and the hooks are saved before anything is replaced, so that TearDown() has the
  // context's own values.
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    savedConfig = gc->config;
    savedMax = gc->limits.maxDrawBuffers;
    // The index is the distance from the first slot, so this relies on the three slot numbers
    // lying together, giving 0 to 2 for the three entries of savedSlots.
    for (uint32_t s : {kDevDrawBuffersChanged, kDevDrawBufferChanged, kDevReadBufferChanged})
      savedSlots[s - kDevDrawBuffersChanged] = gc->deviceTable.slots[s];
    __glDeviceStore<kDevDrawBuffersChanged>(gc->deviceTable, &recordDrawBuffers);
    __glDeviceStore<kDevDrawBufferChanged>(gc->deviceTable, &recordDrawBuffer);
    __glDeviceStore<kDevReadBufferChanged>(gc->deviceTable, &recordReadBuffer);
    gBindCalls.clear();
    getError = proc<GLenum (*)()>("glGetError");
    drawBuffer = proc<void (*)(GLenum)>("glDrawBuffer");
    drawBuffers = proc<void (*)(GLsizei, const GLenum*)>("glDrawBuffers");
    readBuffer = proc<void (*)(GLenum)>("glReadBuffer");
    // Drops an error left over from set-up, so the first check in a test starts clear.
    getError();
  }
  // The context has to get its own hooks and configuration back before the base class takes it
  // down, otherwise that work would run against the recorders.
  void TearDown() override {
    if (gc) {
      gc->config = savedConfig;
      gc->limits.maxDrawBuffers = savedMax;
      gc->drawFramebuffer = savedDrawFbo;
      gc->readFramebuffer = savedReadFbo;
      for (uint32_t s : {kDevDrawBuffersChanged, kDevDrawBufferChanged, kDevReadBufferChanged})
        gc->deviceTable.slots[s] = savedSlots[s - kDevDrawBuffersChanged];
    }
    EglTest::TearDown();
  }
  // Changes the configuration in the context record alone; no new surface is made. This lets one
  // context play all the single, double, stereo and auxiliary cases.
  void configure(int dbl, int stereo, int aux) {
    gc->config.doubleBufferMode = dbl;
    gc->config.stereoMode = stereo;
    gc->config.numAuxBuffers = aux;
  }
  // Binds by pointer for both drawing and reading, without the device. Call it once per test: a
  // second call would save the test's own object as the one to go back to.
  void bindFbo(GLFramebufferObject* f) {
    savedDrawFbo = gc->drawFramebuffer;
    savedReadFbo = gc->readFramebuffer;
    gc->drawFramebuffer = gc->readFramebuffer = f;
  }
  uint32_t word33() const { return gc->state.pendingDirty.words[kGLDirtyFragment]; }
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }

  GLContext* gc = nullptr;
  DriConfig savedConfig{};
  int32_t savedMax = 0;
  GLDeviceFn savedSlots[3] = {};
  GLFramebufferObject* savedDrawFbo = nullptr;
  GLFramebufferObject* savedReadFbo = nullptr;
  GLenum (*getError)() = nullptr;
  void (*drawBuffer)(GLenum) = nullptr;
  void (*drawBuffers)(GLsizei, const GLenum*) = nullptr;
  void (*readBuffer)(GLenum) = nullptr;
};

TEST_F(BuffersMasksTest, DrawBufferResolvesAgainstTheConfiguration) {
  bind();
  // A mode may name several buffers, and it resolves to those that exist. GL_FRONT_AND_BACK gives
  // GL_LEFT on a double-buffered mono drawable (front left and back left), GL_FRONT_LEFT when
  // single-buffered, and GL_FRONT when single-buffered stereo. If none exists, as for GL_BACK
  // without a back buffer, the call is an invalid operation. An unknown value is an invalid enum.
  struct Case {
    int dbl, stereo, aux;
    GLenum mode;
    GLenum expect;  // the resolved buffer, or the error
    bool error;
  } cases[] = {
      {0, 0, 0, GL_BACK, GL_INVALID_OPERATION, true},
      {1, 0, 0, GL_BACK, GL_BACK_LEFT, false},
      {1, 1, 0, GL_BACK, GL_BACK, false},
      {1, 0, 0, GL_FRONT_AND_BACK, GL_LEFT, false},
      {0, 0, 0, GL_FRONT_AND_BACK, GL_FRONT_LEFT, false},
      {1, 1, 0, GL_FRONT_AND_BACK, GL_FRONT_AND_BACK, false},
      {0, 1, 0, GL_FRONT_AND_BACK, GL_FRONT, false},
      {0, 1, 0, GL_RIGHT, GL_FRONT_RIGHT, false},
      {1, 0, 0, GL_RIGHT, GL_INVALID_OPERATION, true},
      {1, 0, 0, GL_FRONT, GL_FRONT_LEFT, false},
      {0, 0, 0, GL_BACK_RIGHT, GL_INVALID_OPERATION, true},
      {0, 0, 0, GL_AUX0, GL_INVALID_OPERATION, true},
      {0, 0, 2, GL_AUX1, GL_AUX1, false},
      {0, 0, 0, GL_COLOR_ATTACHMENT0, GL_INVALID_OPERATION, true},
      {0, 0, 0, 0x1234, GL_INVALID_ENUM, true},
  };
  for (const Case& c : cases) {
    configure(c.dbl, c.stereo, c.aux);
    GLColorBufferState& cb = gc->state.colorBuffer;
    // A marker no mode resolves to, so that a refused call can be shown to have written nothing.
    cb.drawBuffers[0] = 0xABCD;
    cb.drawBufferRequested = 0xFFFF;  // so the call is never skipped as unchanged
    gBindCalls.clear();
    drawBuffer(c.mode);
    const GLenum err = getError();
    if (c.error) {
      EXPECT_EQ(err, c.expect) << std::hex << c.mode;
      EXPECT_EQ(cb.drawBuffers[0], 0xABCDu);
      EXPECT_EQ(cb.drawBufferRequested, 0xFFFFu);
      EXPECT_TRUE(gBindCalls.empty());
    } else {
      EXPECT_EQ(err, 0u) << std::hex << c.mode;
      EXPECT_EQ(cb.drawBuffers[0], c.expect) << std::hex << c.mode;
      // The mode is kept as given, next to the resolved buffer. The unchanged test works on this
      // field, so asking for GL_BACK is remembered as GL_BACK and not as GL_BACK_LEFT.
      EXPECT_EQ(cb.drawBufferRequested, c.mode);
      EXPECT_EQ(gBindCalls, std::vector<uint32_t>{kDevDrawBufferChanged});
      EXPECT_TRUE(gc->state.accumulatedDirty.words[kGLDirtyPixel] & kGLDirtyDrawBuffers);
    }
  }
  // The mode last given is skipped.
  gBindCalls.clear();
  drawBuffer(gc->state.colorBuffer.drawBufferRequested);
  EXPECT_TRUE(gBindCalls.empty());

  configure(1, 0, 0);
  // Reading takes a single buffer, so a mode naming both front and back is refused as an enum,
  // while GL_LEFT below settles on the front left buffer.
  readBuffer(GL_FRONT_AND_BACK);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  readBuffer(GL_LEFT);
  EXPECT_EQ(gc->state.colorBuffer.readBuffer, static_cast<uint32_t>(GL_FRONT_LEFT));
  readBuffer(GL_BACK);
  EXPECT_EQ(gc->state.colorBuffer.readBuffer, static_cast<uint32_t>(GL_BACK_LEFT));
  EXPECT_EQ(gBindCalls.back(), kDevReadBufferChanged);
}

TEST_F(BuffersMasksTest, DrawBuffersOnTheWindowSystemFramebuffer) {
  bind();
  configure(1, 0, 0);
  gc->limits.maxDrawBuffers = 8;
  const GLenum two[2] = {GL_FRONT_LEFT, GL_BACK_LEFT};
  const GLenum dup[2] = {GL_BACK_LEFT, GL_BACK_LEFT};
  const GLenum none[2] = {GL_NONE, GL_NONE};
  const GLenum right[1] = {GL_FRONT_RIGHT};
  // Filled with GL_NONE, which is zero, so the count of nine is the one thing wrong with this
  // list.
  const GLenum nine[9] = {};
  // Four separate refusals: no buffers at all, more than the limit of 8, the same buffer twice,
  // and a right buffer on a mono drawable.
  for (auto [n, bufs] : {std::pair{0, two}, std::pair{9, nine}, std::pair{2, dup},
                         std::pair{1, right}}) {
    drawBuffers(n, bufs);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << n;
  }
  // GL_NONE may be repeated; the duplicate rule applies to real buffers.
  drawBuffers(2, none);
  EXPECT_EQ(getError(), 0u);
  drawBuffers(2, two);
  EXPECT_EQ(gc->state.colorBuffer.drawBuffers[1], static_cast<uint32_t>(GL_BACK_LEFT));
  // The list call reports through its own hook, not through the one glDrawBuffer uses.
  EXPECT_EQ(gBindCalls.back(), kDevDrawBuffersChanged);
  // A shorter list also clears what lies past its end: slot 1 held GL_BACK_LEFT from the call
  // before and must become GL_NONE.
  drawBuffers(1, two);
  EXPECT_EQ(gc->state.colorBuffer.drawBuffers[0], static_cast<uint32_t>(GL_FRONT_LEFT));
  EXPECT_EQ(gc->state.colorBuffer.drawBuffers[1], static_cast<uint32_t>(GL_NONE));
  EXPECT_EQ(getError(), 0u);
}

// With a framebuffer object bound, n is bounded like on the window-system
// path: a negative or too large n is refused and the stored count stays
// within the eight slots.
TEST_F(BuffersMasksTest, FramebufferObjectSelectionsAndTheBoundOnN) {
  bind();
  gc->limits.maxDrawBuffers = 8;
  const uint32_t windowSlot0 = gc->state.colorBuffer.drawBuffers[0];
  GLFramebufferObject fbo{};
  fbo.name = 5;
  // Set beforehand so that an accepted selection can be seen to clear the flags.
  fbo.flags = 0x300;
  bindFbo(&fbo);
  // With a framebuffer object bound, GL_BACK is not accepted as a name at all, while GL_BACK_LEFT
  // is a known buffer that the object does not have; hence the two different errors.
  drawBuffer(GL_BACK);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  drawBuffer(GL_BACK_LEFT);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  const GLenum dup[2] = {GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT1};
  drawBuffers(2, dup);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  GLenum many[16];
  // The names wrap after eight, so each entry is a valid attachment and none is refused as an
  // unknown name.
  for (int i = 0; i < 16; ++i) many[i] = GL_COLOR_ATTACHMENT0 + (i % 8);
  for (GLsizei n : {-1, 9, 16}) {
    drawBuffers(n, many);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << n;
    // The count must not be stored before n is checked: a stored 9 or 16 would lead later loops
    // past the eight slots of the object.
    EXPECT_EQ(fbo.drawBufferCount, 0u);
  }
  const GLenum ok[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT2};
  drawBuffers(2, ok);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(fbo.drawBufferCount, 2u);
  EXPECT_EQ(fbo.drawBuffers[1], static_cast<uint32_t>(GL_COLOR_ATTACHMENT2));
  EXPECT_EQ(fbo.drawBuffers[2], static_cast<uint32_t>(GL_NONE));
  // One accepted call counts once; the refused calls before it left the counter at 0.
  EXPECT_EQ(fbo.changeCounter, 1u);
  EXPECT_EQ(fbo.flags, 0u);
  // On a framebuffer object the list call uses the single-buffer hook, unlike on the window-system
  // framebuffer. Just one entry also shows that the refused calls did not reach the device.
  EXPECT_EQ(gBindCalls, std::vector<uint32_t>{kDevDrawBufferChanged});
  EXPECT_EQ(gc->state.colorBuffer.drawBuffers[0], windowSlot0);  // the window-system slots stay

  readBuffer(GL_COLOR_ATTACHMENT3);
  EXPECT_EQ(fbo.readBuffer, static_cast<uint32_t>(GL_COLOR_ATTACHMENT3));
  // Unlike glDrawBuffer above, reading knows GL_BACK as a name, so the error here is an invalid
  // operation.
  readBuffer(GL_BACK);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  readBuffer(0x1234);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  // One step for the draw selection and one for the accepted read buffer; the two refused reads
  // add nothing.
  EXPECT_EQ(fbo.changeCounter, 2u);
}

TEST_F(BuffersMasksTest, ColorAndDepthMasksDeferOnDesktopAndApplyOnES) {
  bind();
  auto colorMask = proc<void (*)(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask");
  auto colorMaski = proc<void (*)(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMaski");
  auto depthMask = proc<void (*)(GLboolean)>("glDepthMask");
  clearDirty();
  colorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  // Four bits per draw buffer, red lowest. Green off gives binary 1101, or D, repeated for all
  // eight buffers.
  EXPECT_EQ(gc->state.deferred.requestedColorMasks, 0xDDDDDDDDu);
  EXPECT_TRUE(gc->state.deferredFlags & kGLDeferredColorMasks);
  EXPECT_EQ(gc->state.colorBuffer.colorMasks[0][1], 1);  // applied later
  colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The request is again equal to the applied masks, so there is nothing left to apply and the
  // flag is dropped.
  EXPECT_FALSE(gc->state.deferredFlags & kGLDeferredColorMasks);
  colorMaski(3, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Buffer 3 owns bits 12 to 15, so clearing its four channels zeroes the fourth digit from the
  // right.
  EXPECT_EQ(gc->state.deferred.requestedColorMasks, 0xFFFF0FFFu);
  // Eight buffers fill the 32-bit word, which makes 7 the last valid index.
  colorMaski(8, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  // Deferred mask changes mark nothing yet.
  EXPECT_EQ(word33(), 0u);

  // Works in both ways at once: the mask is stored and marked immediately, and the deferred modes
  // are flagged as well.
  depthMask(GL_FALSE);
  EXPECT_EQ(gc->state.depth.depthWriteMask, 0);
  EXPECT_EQ(word33(), kGLDirtyDepthMask);
  EXPECT_TRUE(gc->state.deferredFlags & kGLDeferredModes);

  auto stencilMaskSeparate = proc<void (*)(GLenum, GLuint)>("glStencilMaskSeparate");
  clearDirty();
  stencilMaskSeparate(GL_BACK, 0x0F);
  // Index 1 is the back face. The exact comparison below also shows that the front face was not
  // marked.
  EXPECT_EQ(gc->state.stencil.stencilSeparate[1].writeMask, 0x0Fu);
  EXPECT_EQ(word33(), kGLDirtyStencilMaskBack);
  stencilMaskSeparate(GL_LEFT, 0x0F);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));

  bind(qmtest::EglApi::ES2);
  // The new context uses another API, so the entry point is fetched again and not reused from the
  // desktop context.
  colorMask = proc<void (*)(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask");
  clearDirty();
  colorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Red of the last buffer is already off, with no deferral: the single call has reached all eight
  // buffers by the time it returns.
  EXPECT_EQ(gc->state.colorBuffer.colorMasks[7][0], 0);
  EXPECT_EQ(word33(), kGLDirtyColorMasks);
}

TEST_F(BuffersMasksTest, ClearValuesClampAndMarkOnChange) {
  bind();
  auto clearColor = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
  auto clearAccum = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearAccum");
  auto clearDepth = proc<void (*)(GLdouble)>("glClearDepth");
  auto clampColor = proc<void (*)(GLenum, GLenum)>("glClampColor");
  clearColor(2.0f, -1.0f, 0.5f, 1.0f);
  // The clear colour is stored as raw 32-bit words, so the values are turned back into floats for
  // comparison.
  const uint32_t* cc = gc->state.colorBuffer.clearColor;
  EXPECT_EQ(std::bit_cast<float>(cc[0]), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(cc[1]), 0.0f);
  EXPECT_EQ(std::bit_cast<float>(cc[2]), 0.5f);
  // Accumulation clear values clamp to -1 to 1, not 0 to 1, so -2 becomes -1 and 3 becomes 1.
  clearAccum(-2.0f, 0.5f, 3.0f, 0.0f);
  const float accum[4] = {-1.0f, 0.5f, 1.0f, 0.0f};
  EXPECT_EQ(0, std::memcmp(gc->state.accum.clearAccum, accum, sizeof accum));

  clearDepth(1.5);
  EXPECT_EQ(gc->state.depth.clearDepth, 1.0f);
  // A real change is needed to get a mark, and 0.25 differs from the 1.0 stored just before.
  clearDepth(0.25);
  EXPECT_EQ(word33() & kGLDirtyClearDepth, kGLDirtyClearDepth);
  clearDirty();
  clearDepth(0.25);
  // These are the clamped results of the first clearColor call, so they equal what is stored and
  // must not mark anything.
  clearColor(1.0f, 0.0f, 0.5f, 1.0f);
  EXPECT_EQ(word33(), 0u);

  clampColor(GL_CLAMP_READ_COLOR, GL_TRUE);
  EXPECT_EQ(word33(), 0u);
  // The read clamp has no bit of its own in the fragment word; it raises just the summary bit.
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtySummaryWord], kGLSummaryFragment);
  EXPECT_EQ(gc->state.colorBuffer.clampReadColor, static_cast<uint32_t>(GL_TRUE));
  clampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FALSE);
  EXPECT_EQ(word33(), kGLDirtyClampFragment);
  // Tests the value, which must be one of the clamp settings; the next call tests an unknown
  // target.
  clampColor(GL_CLAMP_VERTEX_COLOR, 7);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  clampColor(GL_RGBA, GL_TRUE);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  const uint8_t forward = gc->version.forwardCompatible;
  // A forward-compatible context no longer accepts the vertex clamp target, so even a good value
  // is refused. The flag is put back straight after the check.
  gc->version.forwardCompatible = 1;
  clampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  gc->version.forwardCompatible = forward;
  // Still the earlier value, so neither refused vertex call stored anything.
  EXPECT_EQ(gc->state.colorBuffer.clampVertexColor, static_cast<uint32_t>(GL_TRUE));

  gc->beginEndState = kGLInsideBeginEnd;
  clearColor(0, 0, 0, 0);
  // Goes back outside before the error is read, because glGetError is itself not allowed between
  // Begin and End.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(std::bit_cast<float>(cc[0]), 1.0f);
}

}  // namespace
