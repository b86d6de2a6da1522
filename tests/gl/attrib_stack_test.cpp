// Attribute stacks and the context copy through the real loader: each group
// comes back with its marks, enables come back only with their group, the
// depth limits and Begin/End refusal, and the framebuffer and buffer-object
// cases where a pop must not write into the wrong object or revive a name.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/attrib_stack.h"
#include "gl/dirty.h"
#include "gl/objects.h"

namespace {

// Drives attribute-stack entry points taken from the loader while reading and writing the
// GLContext record directly. A test first calls bind(), which makes a context current and fills
// the function pointers. It then pushes, alters state, pops, and compares the record, the error
// field and the dirty words with what the pop should leave. The tests write straight into the
// record where an entry point would defer the change or send it to another object. Dirty marks are
// split between a pending and an accumulated set, so the marks have to be cleared just before the
// pop whose marks are checked.
class AttribStackTest : public qmtest::EglTest {
 protected:
  // Makes a context current and looks the entry points up anew, so a second call repoints gc at
  // the newer context; the copy test uses this to obtain two contexts. The error field is zeroed
  // last, so that nothing recorded during set-up counts against the first check of a test.
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    pushAttrib = proc<void (*)(GLbitfield)>("glPushAttrib");
    popAttrib = proc<void (*)()>("glPopAttrib");
    pushClient = proc<void (*)(GLbitfield)>("glPushClientAttrib");
    popClient = proc<void (*)()>("glPopClientAttrib");
    enable = proc<void (*)(GLenum)>("glEnable");
    disable = proc<void (*)(GLenum)>("glDisable");
    isEnabled = proc<GLboolean (*)(GLenum)>("glIsEnabled");
    gc->errorCode = 0;
  }
  // Reads the field and clears it in one step, bypassing glGetError, so a check sees what was
  // recorded since the previous one. It also works between Begin and End, where glGetError is
  // itself an error.
  uint32_t takeError() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Clears both sets, because a pop marks some groups in the pending words and the pixel groups in
  // the accumulated ones.
  void clearDirty() {
    std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty);
    std::memset(&gc->state.accumulatedDirty, 0, sizeof gc->state.accumulatedDirty);
  }
  // Looks at the pending set; marks in the accumulated set have to be read from
  // gc->state.accumulatedDirty.
  uint32_t word(int w) const { return gc->state.pendingDirty.words[w]; }

  GLContext* gc = nullptr;
  void (*pushAttrib)(GLbitfield) = nullptr;
  void (*popAttrib)() = nullptr;
  void (*pushClient)(GLbitfield) = nullptr;
  void (*popClient)() = nullptr;
  void (*enable)(GLenum) = nullptr;
  void (*disable)(GLenum) = nullptr;
  GLboolean (*isEnabled)(GLenum) = nullptr;
};

// One row of the group table. restored must hold on a context with default values and must fail
// after change; the loop checks both. The rows run in turn on a single context, so a row that left
// its change behind would upset later rows that use the same field.
struct GroupCase {
  const char* name;
  GLbitfield mask;
  std::function<void(GLContext*)> change;    // alters a value the group saves
  std::function<bool(GLContext*)> restored;  // the value is back
  int word;                                  // pending word the pop marks, or -1
  // Bits that must at least be set in that word; further bits set by the pop are not an error.
  uint32_t bits;
};

TEST_F(AttribStackTest, EveryGroupComesBackWithItsMarks) {
  bind();
  const GroupCase cases[] = {
      {"accum", GL_ACCUM_BUFFER_BIT, [](GLContext* g) { g->state.accum.clearAccum[1] = 0.5f; },
       [](GLContext* g) { return g->state.accum.clearAccum[1] == 0.0f; }, kGLDirtyFragment,
       0x8000000},
      {"color", GL_COLOR_BUFFER_BIT,
       [](GLContext* g) {
         g->state.colorBuffer.blendSrcRGB = GL_SRC_ALPHA;
         g->state.colorBuffer.colorMasks[0][2] = 0;
         // The alpha-test switch is stored with the other enables, yet it is saved and restored
         // with the colour group.
         g->state.enables.alphaTest = 1;
       },
       [](GLContext* g) {
         return g->state.colorBuffer.blendSrcRGB == GL_ONE && g->state.colorBuffer.colorMasks[0][2] == 1 &&
                !g->state.enables.alphaTest;
       },
       kGLDirtyFragment, 0x80001ffc},
      {"current", GL_CURRENT_BIT,
       [](GLContext* g) {
         g->state.current.color[0] = 0.25f;
         // The raster position and its valid flag belong to the current group although they sit in
         // a record of their own. The flag starts at 1, so change has to clear it.
         g->state.raster.positionValid = 0;
         g->state.raster.position[0] = 7.0f;
       },
       [](GLContext* g) {
         return g->state.current.color[0] == 1.0f && g->state.raster.positionValid == 1 &&
                g->state.raster.position[0] == 0.0f;
       },
       -1, 0},
      {"depth", GL_DEPTH_BUFFER_BIT, [](GLContext* g) { g->state.depth.depthFunc = GL_GREATER; },
       [](GLContext* g) { return g->state.depth.depthFunc == GL_LESS; }, kGLDirtyFragment, 0x3001e000},
      {"enable", GL_ENABLE_BIT,
       [](GLContext* g) {
         // The enable group gathers switches from four places: the enables record, the lights, the
         // clip-plane mask and the texture units. One is changed in each, so a pop that forgets a
         // place is noticed. The clip mask 0x5 turns on planes 0 and 2.
         g->state.enables.dither = 0;
         g->state.lights[3].enabled = 1;
         g->state.clip.enabledMask = 0x5;
         g->state.textureUnits[2].targetEnables[1] = 1;
       },
       [](GLContext* g) {
         return g->state.enables.dither == 1 && !g->state.lights[3].enabled && g->state.clip.enabledMask == 0 &&
                !g->state.textureUnits[2].targetEnables[1];
       },
       kGLDirtyFragment, 0x24809288},
      {"eval", GL_EVAL_BIT,
       [](GLContext* g) {
         // The evaluator grids live outside gc->state, while the map switches are in the enables
         // record; the group has to cover both.
         g->evaluators.grid1.n = 9;
         g->state.enables.map2[4] = 1;
       },
       [](GLContext* g) { return g->evaluators.grid1.n == 1 && !g->state.enables.map2[4]; },
       kGLDirtyTransform, 0x1c00},
      {"fog", GL_FOG_BIT,
       [](GLContext* g) {
         g->state.fog.density = 3.0f;
         g->state.enables.fog = 1;
       },
       [](GLContext* g) { return g->state.fog.density == 1.0f && !g->state.enables.fog; }, kGLDirtyRaster, 0xff},
      {"hint", GL_HINT_BIT, [](GLContext* g) { g->state.hints.hints[2] = GL_NICEST; },
       [](GLContext* g) { return g->state.hints.hints[2] == GL_DONT_CARE; }, kGLDirtyTransform, 0x4000},
      {"lighting", GL_LIGHTING_BIT,
       [](GLContext* g) {
         g->state.lighting.shadeModel = GL_FLAT;
         g->state.lights[1].spotExponent = 9.0f;
         // A light's switch comes back with the lighting group as well as with the enable group,
         // so it is tested in both rows.
         g->state.lights[1].enabled = 1;
       },
       [](GLContext* g) {
         return g->state.lighting.shadeModel == GL_SMOOTH && g->state.lights[1].spotExponent == 0.0f &&
                !g->state.lights[1].enabled;
       },
       kGLDirtyLighting, 0x1fffff},
      {"line", GL_LINE_BIT, [](GLContext* g) { g->state.line.lineStipplePattern = 0x0F0F; },
       [](GLContext* g) { return g->state.line.lineStipplePattern == 0xFFFF; }, kGLDirtyRaster, 0x780000},
      {"point", GL_POINT_BIT, [](GLContext* g) { g->state.point.pointSize = 4.0f; },
       [](GLContext* g) { return g->state.point.pointSize == 1.0f; }, kGLDirtyRaster, 0x7f800000},
      {"polygon", GL_POLYGON_BIT,
       [](GLContext* g) {
         g->state.polygon.cullFaceMode = GL_FRONT;
         g->state.enables.cullFace = 1;
       },
       [](GLContext* g) { return g->state.polygon.cullFaceMode == GL_BACK && !g->state.enables.cullFace; },
       kGLDirtyRaster, 0x5ff00},
      {"stipple", GL_POLYGON_STIPPLE_BIT, [](GLContext* g) { g->state.polygon.polygonStipplePattern[5] = 0; },
       [](GLContext* g) { return g->state.polygon.polygonStipplePattern[5] == 0xFF; }, kGLDirtyRaster, 0x60000},
      {"scissor", GL_SCISSOR_BIT,
       [](GLContext* g) {
         g->state.viewport.scissor[2] = 3;
         g->state.enables.scissorTest = 1;
       },
       [](GLContext* g) { return g->state.viewport.scissor[2] != 3 && !g->state.enables.scissorTest; },
       kGLDirtyFragment, 0x6000000},
      {"stencil", GL_STENCIL_BUFFER_BIT, [](GLContext* g) { g->state.stencil.stencilClear = 9; },
       [](GLContext* g) { return g->state.stencil.stencilClear == 0; }, kGLDirtyFragment, 0x1fe0000},
      {"texture", GL_TEXTURE_BIT,
       [](GLContext* g) {
         // The state of this group is spread over the texture units, the texgen switches, the
         // active unit and a buffer binding, and the row touches one of each.
         g->textures.units[1].env.mode = GL_DECAL;
         g->state.textureUnits[1].texGenEnables[2] = 1;
         g->activeTextureUnit = 3;
         // Slot 5 is the texture-buffer binding. It held name 0 at the push, so the pop must
         // unbind 31 again.
         __glBindBufferObject(g, 5, 31);
       },
       [](GLContext* g) {
         return g->textures.units[1].env.mode != GL_DECAL && !g->state.textureUnits[1].texGenEnables[2] &&
                g->activeTextureUnit == 0 && g->objects.bufferBindings[5].name == 0;
       },
       -1, 0},
      {"transform", GL_TRANSFORM_BIT,
       [](GLContext* g) {
         g->state.clip.eyePlanes[2][1] = 4.0f;
         g->state.enables.normalize = 1;
       },
       [](GLContext* g) { return g->state.clip.eyePlanes[2][1] == 0.0f && !g->state.enables.normalize; },
       kGLDirtyFragment, 0x18},
      {"viewport", GL_VIEWPORT_BIT,
       [](GLContext* g) {
         g->state.viewport.viewport[0] = 11;
         // The depth range is stored in the depth record but is saved with the viewport group, not
         // with the depth group.
         g->state.depth.depthRange[1] = 0.5;
       },
       [](GLContext* g) { return g->state.viewport.viewport[0] == 0 && g->state.depth.depthRange[1] == 1.0; },
       kGLDirtyFragment, 0x3},
      {"multisample", GL_MULTISAMPLE_BIT,
       [](GLContext* g) {
         g->state.multisample.sampleCoverageValue = 0.5f;
         // Multisampling is on by default, so the change here is to switch it off.
         g->state.enables.multisample = 0;
       },
       [](GLContext* g) {
         return g->state.multisample.sampleCoverageValue == 1.0f && g->state.enables.multisample == 1;
       },
       kGLDirtyTransform, 0x18003e0},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Also shows that the earlier rows put back the fields this row depends on.
    ASSERT_TRUE(c.restored(gc)) << "fresh context";
    pushAttrib(c.mask);
    EXPECT_EQ(__glAttribStackDepth(gc), 1);
    c.change(gc);
    // Without this check, a change that restored cannot see would let the row pass even if the pop
    // did nothing.
    EXPECT_FALSE(c.restored(gc));
    // Has to come after the change and before the pop, so that the bits read below are the pop's
    // own.
    clearDirty();
    popAttrib();
    EXPECT_EQ(takeError(), 0u);
    EXPECT_EQ(__glAttribStackDepth(gc), 0);
    EXPECT_TRUE(c.restored(gc));
    if (c.word >= 0) {
      // Passes when all wanted bits are present. For the viewport row, 0x3 asks for bits 0 and 1
      // and ignores the others.
      EXPECT_EQ(word(c.word) & c.bits, c.bits);
      // Marking a word is not enough: its bit in the summary word has to be set along with it.
      EXPECT_NE(word(kGLDirtySummaryWord) & __glDirtySummaryBit(c.word), 0u);
    }
  }
  // The texture group marks every fixed-function unit.
  clearDirty();
  // Nothing is altered between push and pop, so the marks expected below do not depend on a value
  // having changed.
  pushAttrib(GL_TEXTURE_BIT);
  popAttrib();
  // The low eight bits stand for units 0 to 7; unit 7's own word is then compared in full, so an
  // extra bit there fails too.
  EXPECT_EQ(gc->state.pendingDirty.unitMask & 0xffu, 0xffu);
  EXPECT_EQ(gc->state.pendingDirty.unitWords[7], 0x7ffffffffffff6ull);

  // The current values become the deferred ones, with nothing left waiting.
  pushAttrib(GL_CURRENT_BIT);
  // Raises two deferred flags by hand, as if current values were still waiting. Were they left up
  // after the pop, a later apply could replace the restored colour with an older one.
  gc->state.deferredFlags |= 0xc;
  popAttrib();
  EXPECT_EQ(gc->state.deferred.deferredColor[0], 1.0f);
  EXPECT_EQ(gc->state.deferredFlags & 0xc, 0);

  // The colour and pixel-mode groups also mark the accumulated pixel word.
  clearDirty();
  // Two groups saved in one level, restored together by a single pop.
  pushAttrib(GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT);
  popAttrib();
  // These marks go to the accumulated set, which word() does not read.
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel] & 0x1bu, 0x1bu);
  EXPECT_NE(gc->state.accumulatedDirty.words[kGLDirtySummaryWord] & kGLSummaryPixel, 0u);
}

TEST_F(AttribStackTest, EnablesComeBackOnlyWithTheirGroup) {
  bind();
  enable(GL_DEPTH_TEST);
  enable(GL_BLEND);
  pushAttrib(GL_DEPTH_BUFFER_BIT);
  disable(GL_DEPTH_TEST);
  disable(GL_BLEND);
  popAttrib();
  // Depth test is part of the depth group, so it returns to on. Blend belongs to the colour and
  // enable groups, neither of which was pushed, so it stays off.
  EXPECT_TRUE(isEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(isEnabled(GL_BLEND));

  pushAttrib(GL_FOG_BIT);
  disable(GL_DEPTH_TEST);
  popAttrib();
  // Depth test was on at the push, but a fog level does not carry it, so the later disable stands.
  EXPECT_FALSE(isEnabled(GL_DEPTH_TEST));

  // A level of mask 0 restores nothing but re-arms the array paths.
  enable(GL_BLEND);
  // An empty mask still takes up a level, so the pop below is a valid one and raises no underflow.
  pushAttrib(0);
  disable(GL_BLEND);
  gc->imm.immNeededStale = 0;
  // Flipping the bit makes the requested modes differ from their earlier value, whichever that
  // was.
  gc->state.deferred.requestedModes ^= 0x8;  // a mode change still waiting ...
  gc->state.deferredFlags = 0;                // ... whose flag was lost
  popAttrib();
  // The mask covers two bits: bit 0 must have been raised by the pop, and bit 4 must be clear.
  EXPECT_EQ(gc->state.deferredFlags & 0x11, 0x1);  // before a query applies it
  EXPECT_FALSE(isEnabled(GL_BLEND));
  EXPECT_EQ(gc->imm.immNeededStale, 1);
  EXPECT_EQ(takeError(), 0u);
}

TEST_F(AttribStackTest, DepthLimitsAndBeginEndRefusal) {
  bind();
  using Push = void (*)(GLbitfield);
  using Pop = void (*)();
  using Depth = int32_t (*)(const GLContext*);
  // The server and client stacks follow the same rules, so one loop runs both. The rows copy the
  // function pointers, which bind() must have filled in first.
  struct StackCase {
    const char* name;
    Push push;
    Pop pop;
    Depth depth;
    GLbitfield mask;
  } stacks[] = {
      {"server", pushAttrib, popAttrib, __glAttribStackDepth, GL_ALL_ATTRIB_BITS},
      {"client", pushClient, popClient, __glClientAttribStackDepth, GL_CLIENT_ALL_ATTRIB_BITS},
  };
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  for (const StackCase& s : stacks) {
    SCOPED_TRACE(s.name);
    // Popping an empty stack records the error and leaves the depth alone: had it dropped below
    // zero, the sixteen pushes that follow would not end at 16.
    s.pop();
    EXPECT_EQ(takeError(), static_cast<uint32_t>(GL_STACK_UNDERFLOW));
    for (int i = 0; i < 16; ++i) s.push(s.mask);
    EXPECT_EQ(takeError(), 0u);
    EXPECT_EQ(s.depth(gc), 16);
    // The limit is 16 levels, so the seventeenth push is refused and the depth stays where it was.
    s.push(s.mask);
    EXPECT_EQ(takeError(), static_cast<uint32_t>(GL_STACK_OVERFLOW));
    EXPECT_EQ(s.depth(gc), 16);

    begin(GL_POINTS);
    s.pop();
    EXPECT_EQ(takeError(), static_cast<uint32_t>(GL_INVALID_OPERATION));
    // The stack is still full here, yet the error is GL_INVALID_OPERATION and not
    // GL_STACK_OVERFLOW: the Begin/End check comes before the depth check.
    s.push(0);
    EXPECT_EQ(takeError(), static_cast<uint32_t>(GL_INVALID_OPERATION));
    end();
    EXPECT_EQ(s.depth(gc), 16);
    // Exactly sixteen pops succeed, so the refused pushes left no level behind and the refused pop
    // removed none.
    for (int i = 0; i < 16; ++i) s.pop();
    EXPECT_EQ(takeError(), 0u);
    EXPECT_EQ(s.depth(gc), 0);
  }
}

TEST_F(AttribStackTest, ColorPopWritesTheFramebufferDrawBufferOnlyIntoItsOwnFramebuffer) {
  bind();
  // The framebuffer bound on a new context; it stands for the window-system case and is bound
  // again before the test ends, since a and b live on the stack.
  GLFramebufferObject* windowFb = gc->drawFramebuffer;
  const GLDeviceFn bindDraw = gc->deviceTable.slots[34];
  gc->deviceTable.slots[34] = nullptr;  // the device must not see the test's framebuffers

  GLFramebufferObject a{}, b{};
  a.name = 5;
  b.name = 6;
  a.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
  b.drawBuffers[0] = GL_COLOR_ATTACHMENT2;
  // Both flag bits are set beforehand, so that a pop which changes the selection can be told from
  // one that leaves the object alone.
  a.flags = b.flags = 0x300;
  // The context's own selection, which must stay the same while a framebuffer object is bound.
  const uint32_t ownDraw = gc->state.colorBuffer.drawBuffers[0];

  // Bound by pointer and not through glBindFramebuffer, as these objects have no entry in a name
  // table.
  gc->drawFramebuffer = &a;
  pushAttrib(GL_COLOR_BUFFER_BIT);
  a.drawBuffers[0] = GL_COLOR_ATTACHMENT1;
  popAttrib();
  EXPECT_EQ(a.drawBuffers[0], static_cast<uint32_t>(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(a.flags & 0x300u, 0u);  // the selection changed: validate again
  // The restored selection went into a and not into the context's slots as well.
  EXPECT_EQ(gc->state.colorBuffer.drawBuffers[0], ownDraw);

  // Pushed with framebuffer a (or none), popped with b bound: b keeps its selection.
  pushAttrib(GL_COLOR_BUFFER_BIT);
  // The saved selection belongs to a. Written into b, it would replace GL_COLOR_ATTACHMENT2 with
  // GL_COLOR_ATTACHMENT0.
  gc->drawFramebuffer = &b;
  popAttrib();
  EXPECT_EQ(b.drawBuffers[0], static_cast<uint32_t>(GL_COLOR_ATTACHMENT2));
  // Flags still at 0x300 show that b was not touched at all, not even to have it validated again.
  EXPECT_EQ(b.flags, 0x300u);
  gc->drawFramebuffer = windowFb;
  pushAttrib(GL_COLOR_BUFFER_BIT);
  // The reverse mix: the level holds the window-system selection, which must not reach a
  // framebuffer object either.
  gc->drawFramebuffer = &b;
  popAttrib();
  EXPECT_EQ(b.drawBuffers[0], static_cast<uint32_t>(GL_COLOR_ATTACHMENT2));

  // Popped on the window-system framebuffer: the context's own words come back.
  gc->drawFramebuffer = windowFb;
  pushAttrib(GL_COLOR_BUFFER_BIT);
  // Changes the context's own slot, which is where the pop has to write when the window-system
  // framebuffer is bound.
  gc->state.colorBuffer.drawBuffers[0] = GL_NONE;
  popAttrib();
  EXPECT_EQ(gc->state.colorBuffer.drawBuffers[0], ownDraw);
  // Put back once neither local framebuffer is bound, so that later work on this context reaches
  // the device again.
  gc->deviceTable.slots[34] = bindDraw;
  EXPECT_EQ(takeError(), 0u);
}

TEST_F(AttribStackTest, PopsRestoreBufferBindingsButDoNotReviveDeletedBuffers) {
  bind();
  auto vertexPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto bindVertexArray = proc<void (*)(GLuint)>("glBindVertexArray");
  auto genVertexArrays = proc<void (*)(GLsizei, GLuint*)>("glGenVertexArrays");
  // Both pointers lead into the context, so the checks below see the present state without
  // fetching it again. Slot 0 is the array buffer, 2 and 3 the pixel bindings, 5 the texture
  // buffer.
  GLBufferBinding* bindings = gc->objects.bufferBindings;
  GLNameTable* names = gc->objects.bufferNames;

  // Pixel pack and unpack bindings.
  __glBindBufferObject(gc, 2, 21);
  __glBindBufferObject(gc, 3, 22);
  pushClient(GL_CLIENT_PIXEL_STORE_BIT);
  // One binding is dropped and the other replaced, so the pop has to bind again in both
  // situations.
  __glBindBufferObject(gc, 2, 0);
  __glBindBufferObject(gc, 3, 23);
  popClient();
  EXPECT_EQ(bindings[2].name, 21u);
  EXPECT_EQ(bindings[3].name, 22u);

  // The default object's arrays are saved and restored while another is bound.
  __glBindBufferObject(gc, 0, 7);
  // With buffer 7 bound, the pointer argument is a byte offset into it, so the array records
  // offset 16 together with name 7.
  vertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(16));
  auto* seven = static_cast<GLBufferObject*>(bindings[0].object);
  ASSERT_NE(seven, nullptr);
  GLuint vao = 0;
  genVertexArrays(1, &vao);
  // From here on, array calls go to vao, so the default object can be changed only by writing its
  // record directly, as is done below.
  bindVertexArray(vao);
  pushClient(GL_CLIENT_VERTEX_ARRAY_BIT);
  GLVertexArrayState& def = gc->vertexArrays.defaultArrayState;
  def.arrays[0].size = 2;
  popClient();
  EXPECT_EQ(def.arrays[0].size, 3);
  EXPECT_EQ(def.arrays[0].bufferName, 7u);
  // The object pointer has to come back along with the name, and it must be the same object as
  // before the push.
  EXPECT_EQ(def.buffers[0], seven);
  bindVertexArray(0);

  // Buffer 7 is deleted between push and pop: the pop leaves it dead, and
  // the array's offset into it does not come back as a client address.
  auto deleteBuffers = proc<void (*)(GLsizei, const GLuint*)>("glDeleteBuffers");
  // This level is saved with buffer 7 still alive, so it is taken with name 7 and offset 16.
  pushClient(GL_CLIENT_VERTEX_ARRAY_BIT);
  const GLuint sevenName = 7;
  deleteBuffers(1, &sevenName);
  ASSERT_EQ(__glLookupObject(gc, names, 7), nullptr);
  // The delete itself already detaches the buffer from the array. Checking this first separates
  // what the delete does from what the pop does.
  EXPECT_EQ(def.buffers[0], nullptr);
  EXPECT_EQ(def.arrays[0].bufferName, 0u);
  EXPECT_EQ(def.arrays[0].pointer, nullptr);
  popClient();
  EXPECT_EQ(__glLookupObject(gc, names, 7), nullptr);
  EXPECT_EQ(def.arrays[0].bufferName, 0u);
  // With name 0, the pointer would be read as a client address. Had the pop restored the saved 16
  // without its buffer, a later draw would fetch vertices from address 16.
  EXPECT_EQ(def.arrays[0].pointer, nullptr);
  EXPECT_EQ(def.buffers[0], nullptr);
  EXPECT_EQ(def.bufferMask & 1u, 0u);
  // The array-buffer binding was 7 at the push as well; the pop has to leave it at zero and not
  // bind the dead name, which would create a new buffer 7.
  EXPECT_EQ(bindings[0].name, 0u);
  EXPECT_EQ(bindings[0].object, nullptr);

  // The same for the texture-buffer binding of the texture group.
  __glBindBufferObject(gc, 5, 32);
  // Binding an unused name creates its object. This makes sure it exists, so that the null found
  // after the delete is the delete's doing.
  ASSERT_NE(bindings[5].object, nullptr);
  pushAttrib(GL_TEXTURE_BIT);
  const GLuint thirtyTwo = 32;
  deleteBuffers(1, &thirtyTwo);
  ASSERT_EQ(bindings[5].object, nullptr);
  popAttrib();
  // The name must stay unused: binding 32 again during the pop would bring it back as a new, empty
  // buffer.
  EXPECT_EQ(__glLookupObject(gc, names, 32), nullptr);
  EXPECT_EQ(bindings[5].name, 0u);
  EXPECT_EQ(takeError(), 0u);
}

TEST_F(AttribStackTest, CopyContextCopiesGroupsWithItsOwnDifferences) {
  bind();
  GLContext* dst = gc;
  // The second call creates another context and moves gc to it, so the source is current during
  // the copy and the destination is not.
  bind();
  GLContext* src = gc;
  src->state.fog.density = 2.5f;
  src->state.enables.fog = 1;
  src->state.viewport.scissor[0] = 4;
  src->state.enables.scissorTest = 1;
  src->state.multisample.sampleCoverageValue = 0.25f;
  src->state.depth.depthBounds[0] = 0.5;
  src->state.depth.depthFunc = GL_EQUAL;
  // The copy marks the destination, so its pending words are the ones to clear.
  std::memset(&dst->state.pendingDirty, 0, sizeof dst->state.pendingDirty);

  // Called through the source's export table with both contexts passed in. The four groups include
  // three whose copy differs from a push and pop: scissor, multisample and depth.
  src->exports.copyContext(dst, src,
                           GL_FOG_BIT | GL_SCISSOR_BIT | GL_MULTISAMPLE_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(dst->state.fog.density, 2.5f);
  EXPECT_EQ(dst->state.enables.fog, 1);
  EXPECT_EQ(dst->state.viewport.scissor[0], 4);
  EXPECT_EQ(dst->state.enables.scissorTest, 0);  // the box only
  EXPECT_EQ(dst->state.multisample.sampleCoverageValue, 1.0f);  // copies nothing
  EXPECT_EQ(dst->state.depth.depthFunc, static_cast<uint32_t>(GL_EQUAL));
  EXPECT_EQ(dst->state.depth.depthBounds[0], 0.0);  // bounds stay
  const uint32_t* w = dst->state.pendingDirty.words;
  EXPECT_EQ(w[kGLDirtyRaster] & 0xffu, 0xffu);
  // A scissor pop marks both of these bits. The copy takes the box but not the scissor-test
  // switch, and marks 0x2000000 alone.
  EXPECT_EQ(w[kGLDirtyFragment] & 0x6000000u, 0x2000000u);
  // The multisample group copies no value, so it must not mark anything either.
  EXPECT_EQ(w[kGLDirtyTransform] & 0x18003e0u, 0u);
  EXPECT_EQ(dst->errorCode, 0u);
  EXPECT_EQ(src->errorCode, 0u);
}

}  // namespace

namespace {

// GL_PIXEL_MODE_BIT saves the pixel-transfer state (scales, biases, zoom,
// index shift and offset, map switches) and GL_CLIENT_PIXEL_STORE_BIT the
// pack and unpack pixel-store state; a pop brings them back and marks them.
TEST_F(AttribStackTest, PixelModeAndPixelStoreComeBackWithTheirBits) {
  bind();
  auto pixelTransferf = proc<void (*)(GLenum, GLfloat)>("glPixelTransferf");
  auto pixelTransferi = proc<void (*)(GLenum, GLint)>("glPixelTransferi");
  auto pixelZoom = proc<void (*)(GLfloat, GLfloat)>("glPixelZoom");
  auto pixelStorei = proc<void (*)(GLenum, GLint)>("glPixelStorei");
  ASSERT_TRUE(pixelTransferf && pixelTransferi && pixelZoom && pixelStorei);

  // Values other than the defaults are set before the push, so a pop that merely reset the state
  // would fail.
  pixelTransferf(GL_RED_SCALE, 2.0f);
  pixelTransferi(GL_INDEX_SHIFT, 3);
  pixelTransferi(GL_MAP_COLOR, GL_TRUE);
  pixelZoom(2.0f, -1.0f);
  // The whole record is kept and compared byte by byte, so a field the pop misses shows up without
  // being named. The blue bias, for instance, is first changed after the push.
  const GLPixelTransferState saved = gc->pixel.transfer;
  pushAttrib(GL_PIXEL_MODE_BIT);
  pixelTransferf(GL_RED_SCALE, 0.5f);
  pixelTransferf(GL_POST_COLOR_MATRIX_BLUE_BIAS, 0.25f);
  pixelTransferi(GL_INDEX_SHIFT, -1);
  pixelTransferi(GL_MAP_COLOR, GL_FALSE);
  pixelZoom(1.0f, 1.0f);
  // The pixel calls above may leave marks of their own; the clear makes the check below see those
  // of the pop.
  clearDirty();
  popAttrib();
  EXPECT_EQ(std::memcmp(&gc->pixel.transfer, &saved, sizeof saved), 0);
  EXPECT_NE(gc->state.accumulatedDirty.words[kGLDirtyPixel] & kGLDirtyPixelTransfer, 0u);

  pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  pixelStorei(GL_PACK_ROW_LENGTH, 64);
  // Pack and unpack are separate records that one client bit saves together.
  const GLPixelStoreState pack = gc->pixel.pack, unpack = gc->pixel.unpack;
  pushClient(GL_CLIENT_PIXEL_STORE_BIT);
  pixelStorei(GL_UNPACK_ALIGNMENT, 8);
  // Skip rows was not set before the push, so this tests that a field left at its earlier value is
  // restored too.
  pixelStorei(GL_UNPACK_SKIP_ROWS, 5);
  pixelStorei(GL_PACK_ROW_LENGTH, 0);
  clearDirty();
  popClient();
  EXPECT_EQ(std::memcmp(&gc->pixel.pack, &pack, sizeof pack), 0);
  EXPECT_EQ(std::memcmp(&gc->pixel.unpack, &unpack, sizeof unpack), 0);
  EXPECT_NE(gc->state.accumulatedDirty.words[kGLDirtyPixel] & kGLDirtyPixelStore, 0u);

  // Another group's pop leaves the pixel state alone.
  pushAttrib(GL_LINE_BIT);
  pixelTransferf(GL_RED_SCALE, 4.0f);
  popAttrib();
  // The scale was 2.0 at the push of the line group, so a value of 4.0 shows that the pop did not
  // write it back.
  EXPECT_EQ(gc->pixel.transfer.redScale, 4.0f);
  EXPECT_EQ(takeError(), 0u);
}

}  // namespace
