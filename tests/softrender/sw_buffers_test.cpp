// The rasteriser's state and device functions and the drawables' software
// buffers: creation and its failures, the derived-state update, buffer
// selection and mapping, and the pixel stores and span writers of the
// colour layouts.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl/texture_records.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_fragment.h"
#include "sw_fixture.h"

namespace {

using swtest::SwFixture;
using swtest::fragment;

// ---- creation, destruction and allocation failures ----

TEST(SwCreate, FillsTheSetAndDestroyGivesEverythingBack) {
  // The rasteriser state exists without an attach, so the live count at the end covers that state
  // alone and no drawable buffers.
  SwFixture f;
  GLContext* gc = f.gc();
  SwRasterStateRecord* rs = f.rs();
  ASSERT_NE(rs, nullptr);
  EXPECT_NE(rs->span.colors, nullptr);
  EXPECT_NE(rs->span.secondaryColors, nullptr);
  EXPECT_NE(rs->span.mask, nullptr);
  EXPECT_EQ(rs->alphaTableSize, 256);
  const SwDeviceFunctions& s = gc->swDeviceFunctions;
  for (int slot : {0, 1, 2, 5, 7, 8, 9, 10, 11, 12, 17, 19, 20})
    EXPECT_NE(s.slots[slot], nullptr) << slot;
  for (int slot : {3, 4, 6, 13, 14, 15, 16}) EXPECT_EQ(s.slots[slot], nullptr) << slot;
  // The first call frees the state and clears the context's pointer to it; the second finds none
  // and must still report 1.
  EXPECT_EQ(__glSwDestroy(gc), 1u);
  EXPECT_EQ(f.rs(), nullptr);
  EXPECT_EQ(swtest::gAlloc.live, 0);
  // Destroy tolerates a missing state.
  EXPECT_EQ(__glSwDestroy(gc), 1u);
}

TEST(SwCreate, WithoutItsStateOrSpansTheEntriesRecordOutOfMemoryAndDrawNothing) {
  // Calls 1 to 5 of creation: the state, the two span arrays, the coverage,
  // the front-and-back save area.
  for (int failAt : {1, 2, 3, 4, 5}) {
    SwFixture f;
    GLContext* gc = f.gc();
    // The fixture comes with a working state. It is destroyed first so that the creation below
    // starts from nothing and its allocations can be counted from the current call number.
    __glSwDestroy(gc);
    // failAt is an absolute call number: with 10 calls made so far and a step of 2, call 12 fails.
    swtest::gAlloc.failAt = swtest::gAlloc.calls + failAt;
    __glSwCreateRasterizer(gc);
    swtest::gAlloc.failAt = 0;
    // GL keeps the first error until it is read, so the code is cleared before each entry point;
    // otherwise an earlier error would satisfy the check.
    gc->errorCode = 0;
    // The two entries report the failure differently: the device call returns 1, meaning handled,
    // although nothing is drawn, while beginning a primitive returns 0.
    EXPECT_EQ(__glSwDeviceCall<kDevDrawPixels>(gc, 1, 1, GL_RGBA, GL_FLOAT, nullptr), 1u);
    EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY)) << failAt;
    gc->errorCode = 0;
    EXPECT_EQ(__glSwBeginPrimitive(gc, GL_TRIANGLES), 0u);
    EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY)) << failAt;
    // Destroy has to cope with whatever part of the state was created before the failing call.
    __glSwDestroy(gc);
    EXPECT_EQ(swtest::gAlloc.live, 0) << failAt;
  }
}

TEST(SwDrawableBuffers, AFailedAllocationLeavesNoRecordsAndNothingAllocated) {
  // The hook block, the set and its flag, then the records in order.
  for (int failAt = 4; failAt <= 8; ++failAt) {
    SwFixture f;
    // Counted after the fixture's own allocations, so the difference below belongs to the attach
    // alone.
    const int before = swtest::gAlloc.live;
    swtest::gAlloc.failAt = swtest::gAlloc.calls + failAt;
    // The result is ignored on purpose, since one allocation fails in every round; what counts is
    // the state left behind.
    f.attach();
    swtest::gAlloc.failAt = 0;
    SwFramebuffer* set = f.records()->swFramebuffer;
    if (!set) continue;  // the set itself could not be had
    EXPECT_EQ(*set->allocated, 0) << failAt;
    EXPECT_EQ(set->front.record, nullptr);
    EXPECT_EQ(set->depth, nullptr);
    EXPECT_EQ(set->stencil, nullptr);
    // Hook block, set and flag stay; no record survives.
    EXPECT_EQ(swtest::gAlloc.live - before, 3) << failAt;
    // An update of the drawable does nothing for it.
    __glSwUpdateDrawable(f.gc());
  }
}

// Both front records exist in every configuration, while the back, depth and stencil records
// depend on the layout. The single-buffered case must therefore leave the back slot null.
TEST(SwDrawableBuffers, RecordsFollowTheConfiguration) {
  struct Case {
    bool doubled;
    int32_t depth, stencil;
  } cases[] = {{true, 24, 8}, {false, 16, 0}, {true, 0, 8}};
  for (const Case& c : cases) {
    swtest::Layout l;
    l.doubleBuffered = c.doubled;
    l.depthBits = c.depth;
    l.stencilBits = c.stencil;
    SwFixture f(l);
    ASSERT_TRUE(f.attach());
    SwFramebuffer* s = f.set();
    EXPECT_NE(s->front.record, nullptr);
    EXPECT_NE(s->colors[kSwSecondFrontSlot].record, nullptr);
    EXPECT_EQ(s->colors[kSwBackSlot].record != nullptr, c.doubled);
    EXPECT_EQ(s->depth != nullptr, c.depth > 0);
    EXPECT_EQ(s->stencil != nullptr, c.stencil > 0);
    if (c.depth) {
      // For 24 bits the maximum is 0xFFFFFF shifted left by 8, so the low byte stays 0; for 16
      // bits it is 0x7FFFFFFF, which leaves the top bit clear. The drawable's fragment scale must
      // agree with the record.
      EXPECT_EQ(s->depth->maxZ, c.depth == 16 ? 0x7FFFFFFFu : 0xFFFFFF00u);
      EXPECT_EQ(f.drawable()->sw.depthBuffer.fragmentScale, s->depth->maxZ);
    }
    // Called through the drawable's own hook, the update drops the whole set, so a pointer such as
    // s must not be used after it.
    f.drawable()->sw.swBufferUpdate(f.drawable(), f.records());
    EXPECT_EQ(f.set(), nullptr);
  }
}

// ---- derived state ----

TEST(SwValidate, NothingRunsWithoutDirtyState) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  f.validateAll();
  GLContext* gc = f.gc();
  // Writing the state directly does not reach the rasteriser's enables. Whoever changes GL state
  // must also set the dirty bit, as markFragment does below, or validation skips the change.
  gc->state.enables.dither = 1;  // changed without a dirty bit
  __glSwValidateIfDirty(gc);
  EXPECT_FALSE(f.rs()->enables & kSwEnableDither);
  f.markFragment(kGLDirtyDither);
  __glSwValidateIfDirty(gc);
  EXPECT_TRUE(f.rs()->enables & kSwEnableDither);
  // Validation also clears the summary word, so a second call with no new change has nothing to
  // do.
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtySummaryWord], 0u);
}

TEST(SwValidate, EnablesFollowTheirState) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  f.validateAll();
  GLContext* gc = f.gc();
  GLCoreState& s = gc->state;
  struct Case {
    const char* name;
    int word;
    uint32_t bit;
    void (*set)(GLContext*, bool);
    uint32_t enables;
  } cases[] = {
      {"dither", kGLDirtyFragment, kGLDirtyDither,
       [](GLContext* g, bool on) { g->state.enables.dither = on; }, kSwEnableDither},
      {"smooth", kGLDirtyLighting, kGLDirtyShadeModel,
       [](GLContext* g, bool on) { g->state.lighting.shadeModel = on ? GL_SMOOTH : GL_FLAT; },
       kSwEnableSmooth | kSwEnableSmoothFaces},
      {"scissor", kGLDirtyFragment, kGLDirtyScissorTest,
       [](GLContext* g, bool on) {
         g->state.enables.scissorTest = on;
         // The 2 by 2 box at (1, 1) lies well inside the 8 by 8 buffer, so the scissor really cuts
         // something off.
         int32_t* sc = g->state.viewport.scissor;
         sc[0] = 1, sc[1] = 1, sc[2] = 2, sc[3] = 2;
       },
       kSwEnableClipRect},
      {"depth test", kGLDirtyFragment, kGLDirtyDepthTest,
       [](GLContext* g, bool on) { g->state.enables.depthTest = on; },
       kSwEnableDepth | kSwEnableDepthBuffer},
      {"blend", kGLDirtyFragment, kGLDirtyBlendEnables,
       [](GLContext* g, bool on) { g->state.enables.blend[0] = on; }, kSwEnableBlend},
      {"two side", kGLDirtyLighting, kGLDirtyLightModelTwoSide,
       [](GLContext* g, bool on) { g->state.lighting.twoSide = on; }, kSwEnableTwoSide},
  };
  for (const Case& c : cases) {
    // On and off each come twice, so a bit that is set but never cleared, or cleared and not set
    // again, fails the case.
    for (bool on : {true, false, true, false}) {
      c.set(gc, on);
      s.accumulatedDirty.words[c.word] |= c.bit;
      s.accumulatedDirty.words[kGLDirtySummaryWord] |= 1;
      __glSwValidateIfDirty(gc);
      // The mask is compared as a whole: where a case names two bits, such as smooth and smooth
      // faces, they must switch together.
      EXPECT_EQ(f.rs()->enables & c.enables, on ? c.enables : 0u) << c.name << " " << on;
    }
  }
}

// Only the alpha write mask is turned off. With 8 alpha bits that is a real mask and the enable is
// set; with none, the three channels that exist are all writable and masking stays off.
TEST(SwValidate, AColourMaskWithoutAlphaCountsAsEveryChannelWithoutAlphaBits) {
  for (int32_t alphaBits : {8, 0}) {
    swtest::Layout l;
    l.alphaBits = alphaBits;
    if (!alphaBits) l.masks[3] = 0;
    SwFixture f(l);
    ASSERT_TRUE(f.attach());
    f.gc()->state.colorBuffer.colorMasks[0][3] = 0;
    f.validateAll();
    EXPECT_EQ((f.rs()->enables & kSwEnableColorMask) != 0, alphaBits != 0) << alphaBits;
  }
}

// The context keeps the raw values 2, -1 and 3, and validation makes the rasteriser's copies from
// them. For the fixed-point window they become 1, 0 and 1; for the framebuffer object with float
// colour they pass unchanged.
TEST(SwValidate, FixedOnlyClampingFollowsTheColourBuffer) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  gc->state.fog.color[0] = 2.0f;
  gc->state.colorBuffer.blendColor[0] = -1.0f;
  gc->textures.units[3].env.color[1] = 3.0f;
  GLFramebufferObject fbo{};
  fbo.name = 5;
  fbo.floatColor = 1;
  for (bool floating : {false, true}) {
    gc->drawFramebuffer = floating ? &fbo : nullptr;
    f.validateAll();
    const SwRasterStateRecord* rs = f.rs();
    EXPECT_EQ(rs->clampColors, floating ? 0 : 1);
    EXPECT_EQ(rs->fogColor[0], floating ? 2.0f : 1.0f);
    EXPECT_EQ(rs->blendColor[0], floating ? -1.0f : 0.0f);
    EXPECT_EQ(rs->envColors[3][1], floating ? 3.0f : 1.0f);
  }
  // The object is a local declared after the fixture and dies before it, so the context must not
  // still point at it when the fixture is torn down.
  gc->drawFramebuffer = nullptr;
}

TEST(SwValidate, ScaleFactorsAndComponentTablesFollowTheFrontRecord) {
  SwFixture f(swtest::rgb565());
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  // The test supplies the storage and the drawable update fills it, scaling each byte to the range
  // of its channel.
  float tables[5][256] = {};
  GLPixelByteTables& t = gc->pixel.byteTables;
  t.redScale = tables[0], t.greenScale = tables[1], t.blueScale = tables[2];
  t.alphaScale = tables[3], t.indexScale = tables[4];
  __glSwUpdateDrawable(gc);
  const SwRasterStateRecord* rs = f.rs();
  EXPECT_EQ(rs->colorMax[0], 31.0f);
  EXPECT_EQ(rs->colorMax[1], 63.0f);
  EXPECT_EQ(rs->colorMax[2], 31.0f);
  // The 565 layout has no alpha channel, yet the alpha maximum stays 255 and not 0.
  EXPECT_EQ(rs->colorMax[3], 255.0f);
  EXPECT_EQ(rs->depthMax, 4294967040.0f);
  EXPECT_FLOAT_EQ(tables[1][255], 63.0f);
  // Colour tables scale: entry 51 of red is 51 * 31 / 255 = 6.2, kept as a fraction. The index
  // table masks instead, so 37 & 31 gives 5.
  EXPECT_FLOAT_EQ(tables[0][51], 51.0f * 31.0f / 255.0f);
  EXPECT_EQ(tables[4][37], float(37 & 31));
  // The pointers lead into a local array that is destroyed before the fixture, so they are taken
  // out of the context here.
  t = GLPixelByteTables{};
}

// ---- begin-primitive and flush ----

TEST(SwPrimitive, AFramebufferObjectInstallsTheEmptyRenderFunction) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  GLFramebufferObject fbo{};
  fbo.name = 3;
  for (int side : {0, 1}) {
    // Cleared on each round so that the draw side and the read side must each install the function
    // on their own.
    f.rs()->renderFunction = nullptr;
    (side ? gc->readFramebuffer : gc->drawFramebuffer) = &fbo;
    // The primitive is accepted, with a result of 1, and then rendered by a function that draws
    // nothing; compare the 0 returned when there is no rasteriser state.
    EXPECT_EQ(__glSwBeginPrimitive(gc, GL_TRIANGLES), 1u);
    EXPECT_EQ(f.rs()->renderFunction, &__glSwEmptyRender);
    gc->drawFramebuffer = gc->readFramebuffer = nullptr;
  }
}

TEST(SwPrimitive, FlushMapsNothingInFeedbackAndSelection) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  f.rs()->renderFunction = __glSwEmptyRender;
  f.rs()->buffersToMap = kSwMapDepth | kSwMapStencil;
  // GL_RENDER has to come last. The map counters only grow, so the two modes before it can be
  // checked for 0 and the last one for exactly 1.
  for (uint32_t mode : {GL_FEEDBACK, GL_SELECT, GL_RENDER}) {
    gc->renderMode = mode;
    __glSwFlush(gc);
    const int expected = mode == GL_RENDER ? 1 : 0;
    EXPECT_EQ(f.back().maps, expected) << mode;
    EXPECT_EQ(f.surface(&f.records()->depth).maps, expected);
    EXPECT_EQ(f.surface(&f.records()->stencil).unmaps, expected);
  }
}

TEST(SwPrimitive, ReleasingATextureFreesItsSoftwareRecord) {
  SwFixture f;
  GLTextureObject object{};
  object.swData = swtest::countedCalloc(1, 64);
  __glSwReleaseObjectData(f.gc(), &object);
  EXPECT_EQ(object.swData, nullptr);
  // A second release finds a null record and must do nothing.
  __glSwReleaseObjectData(f.gc(), &object);
}

// ---- selection and mapping ----

TEST(SwSelect, DrawAndReadBuffersByNameAndDrawable) {
  // GL_FRONT leads to the second front record for a window but to the front slot for a pixmap. On
  // a single-buffered drawable, names that include the back fall to the second front as well,
  // because there is no back record.
  struct Case {
    const char* name;
    bool doubled;
    int32_t kind;
    uint32_t buffer;
    int draw;  // expected record: 0 front slot, 1 second front, 2 back
  } cases[] = {
      {"back", true, 0, GL_BACK, 2},
      {"front window", true, 0, GL_FRONT, 1},
      {"front pixmap", true, 1, GL_FRONT_LEFT, 0},
      {"back single", false, 0, GL_BACK, 1},
      {"left single", false, 0, GL_LEFT, 1},
      {"front and back single", false, 0, GL_FRONT_AND_BACK, 1},
  };
  for (const Case& c : cases) {
    swtest::Layout l;
    l.doubleBuffered = c.doubled;
    l.kind = c.kind;
    SwFixture f(l);
    ASSERT_TRUE(f.attach());
    GLContext* gc = f.gc();
    gc->state.colorBuffer.drawBuffers[0] = c.buffer;
    gc->state.colorBuffer.readBuffer = c.buffer;
    __glSwSelectDrawBuffer(gc);
    __glSwSelectReadBuffer(gc);
    SwFramebuffer* s = f.set();
    SwColorBuffer* expected[3] = {s->front.record, s->colors[kSwSecondFrontSlot].record,
                                  s->colors[kSwBackSlot].record};
    EXPECT_EQ(f.rs()->drawBuffer, expected[c.draw]) << c.name;
    EXPECT_EQ(f.rs()->readBuffer, expected[c.draw]) << c.name;
    // GL_NONE keeps the choice.
    gc->state.colorBuffer.drawBuffers[0] = GL_NONE;
    __glSwSelectDrawBuffer(gc);
    EXPECT_EQ(f.rs()->drawBuffer, expected[c.draw]) << c.name;
  }
}

TEST(SwSelect, MadeCurrentWithoutADrawableNoEarlierRecordStaysSelected) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  f.validateAll();
  ASSERT_NE(f.rs()->drawBuffer, nullptr);
  ASSERT_NE(f.rs()->readBuffer, nullptr);
  // The context goes current with no surface; the drawable's records may
  // be freed after this.
  GLContext* gc = f.gc();
  // Both the drawables and the selected buffers are cleared before the call, as when a context is
  // made current with no surface.
  gc->drawDrawable = gc->readDrawable = nullptr;
  gc->drawBuffer = gc->readBuffer = nullptr;
  __glSwMakeCurrent(gc);
  EXPECT_EQ(f.rs()->drawBuffer, nullptr);
  EXPECT_EQ(f.rs()->readBuffer, nullptr);
  // A full validation must not bring the old record back either, since it may point to freed
  // memory by then.
  f.validateAll();
  EXPECT_EQ(f.rs()->drawBuffer, nullptr);
}

TEST(SwSelect, FrontAndBackOnASingleBufferedDrawableWritesTheFrontOnce) {
  swtest::Layout l;
  l.doubleBuffered = false;
  SwFixture f(l);
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  gc->state.colorBuffer.drawBuffers[0] = GL_FRONT_AND_BACK;
  // XOR makes a double write visible: over a zero pixel, red 0xFF applied twice would give 0
  // again, while a plain store would look the same either way.
  gc->state.enables.colorLogicOp = 1;
  gc->state.colorBuffer.logicOpMode = GL_XOR;
  f.validateAll();
  EXPECT_NE(f.rs()->colorStore, &__glSwStoreFrontAndBack);
  f.mapDraw();
  SwFragment frag = fragment(1, 1, 255, 0, 0, 255);
  f.rs()->fragmentFunction(gc, f.rs()->drawBuffer, &frag);
  f.unmapDraw();
  // XOR applied once leaves the red bits set.
  EXPECT_EQ(f.pixel32(f.secondFront(), 1, 1) & 0xFF0000u, 0xFF0000u);
}

TEST(SwMap, LeftMapsTheFrontSlotTooAndDepthStencilMapsBoth) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  // GL_LEFT on a double-buffered drawable names both the front and the back, so one map call has
  // to lock two surfaces and the unmap has to release both.
  gc->state.colorBuffer.drawBuffers[0] = GL_LEFT;
  __glSwSelectDrawBuffer(gc);
  f.mapDraw();
  EXPECT_EQ(f.back().maps, 1);
  EXPECT_EQ(f.front().maps, 1);
  EXPECT_EQ(f.back().lastKind, uint32_t(GL_COLOR_INDEX));
  f.unmapDraw();
  EXPECT_EQ(f.back().unmaps, 1);
  EXPECT_EQ(f.front().unmaps, 1);
  // The data pointer is valid only between map and unmap; unmapping resets it to null.
  EXPECT_EQ(f.set()->front.record->data, nullptr);
  // The read side maps only the read buffer.
  __glSwMapBuffer(gc, GL_RGBA, 1);
  __glSwUnmapBuffer(gc, GL_RGBA, 1);
  // Still 1 from the draw side: the read mapping did not touch the front slot.
  EXPECT_EQ(f.front().maps, 1);

  // The combined format becomes two separate locks, each asked for with its own kind, and the
  // unmap must balance both.
  __glSwMapBuffer(gc, GL_DEPTH_STENCIL, 0);
  swtest::Surface& depth = f.surface(&f.records()->depth);
  swtest::Surface& stencil = f.surface(&f.records()->stencil);
  EXPECT_EQ(depth.maps, 1);
  EXPECT_EQ(depth.lastKind, uint32_t(GL_DEPTH_COMPONENT));
  EXPECT_EQ(stencil.maps, 1);
  EXPECT_EQ(stencil.lastKind, uint32_t(GL_STENCIL_INDEX));
  EXPECT_NE(f.set()->depth->data, nullptr);
  __glSwUnmapBuffer(gc, GL_DEPTH_STENCIL, 0);
  EXPECT_EQ(depth.unmaps, 1);
  EXPECT_EQ(stencil.unmaps, 1);
}

TEST(SwMap, ATwelveBytePixelGetsThePitchInPixelsOfItsBytePitch) {
  swtest::Layout l;
  l.rgbBits = 96;
  l.masks[3] = 0;
  l.alphaBits = 0;
  SwFixture f(l);
  ASSERT_TRUE(f.attach());
  f.mapDraw();
  const SwColorBuffer* b = f.rs()->drawBuffer;
  ASSERT_NE(b->data, nullptr);
  EXPECT_EQ(b->bytesPerPixel, 12);
  EXPECT_EQ(b->pitchBytes, 8 * 12 + 8);
  // The pitch is 104 bytes, which is no multiple of 12, so the division gives 8 and drops 8 bytes.
  // Row addresses must come from the byte pitch: 8 pixels of 12 bytes reach only 96.
  EXPECT_EQ(b->pitchPixels, (8 * 12 + 8) / 12);
  f.unmapDraw();
}

// ---- stores ----

TEST(SwStore, SixteenBitRoundingWithAndWithoutDither) {
  // The store adds an offset and cuts off the fraction. Without dither the offset is 0.5, so 10.5
  // gives 11. At (1, 2) it is 0.71875: 10.28 makes 10.99875 and stays 10, while 10.29 makes
  // 11.00875 and becomes 11. Values beyond the channel are limited to 0 and 31.
  struct Case {
    bool dither;
    int32_t x, y;
    float red;
    uint32_t expected;
  } cases[] = {
      {false, 1, 2, 10.4f, 10}, {false, 1, 2, 10.5f, 11},
      // D = 11 at (1, 2): offset 23/32.
      {true, 1, 2, 10.28f, 10}, {true, 1, 2, 10.29f, 11},
      // D = 0 at (0, 0): offset 1/32.
      {true, 0, 0, 10.95f, 10}, {true, 0, 0, 10.97f, 11},
      {false, 3, 3, 40.0f, 31}, {false, 3, 3, -3.0f, 0},
  };
  for (const Case& c : cases) {
    SwFixture f(swtest::rgb565());
    ASSERT_TRUE(f.attach());
    f.gc()->state.enables.dither = c.dither;
    f.validateAll();
    f.mapDraw();
    SwColorBuffer* b = f.rs()->drawBuffer;
    SwFragment frag = fragment(c.x, c.y, c.red, 0, 0, 0);
    b->store(f.gc(), b, &frag);
    f.unmapDraw();
    // Red is the top five bits of the 16-bit pixel.
    EXPECT_EQ(uint32_t(f.pixel16(f.back(), c.x, c.y) >> 11), c.expected)
        << c.red << " dither " << c.dither;
  }
}

TEST(SwStore, ColourMaskKeepsTheDisabledChannels) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  f.gc()->state.colorBuffer.colorMasks[0][1] = 0;
  f.validateAll();
  f.mapDraw();
  const uint32_t old = 0x11223344;
  memcpy(f.back().bytes.data(), &old, 4);
  SwColorBuffer* b = f.rs()->drawBuffer;
  SwFragment frag = fragment(0, 0, 0xAA, 0xBB, 0xCC, 0xDD);
  b->store(f.gc(), b, &frag);
  f.unmapDraw();
  // Green keeps the old 0x33; the other channels take the fragment's alpha 0xDD, red 0xAA and blue
  // 0xCC.
  EXPECT_EQ(f.pixel32(f.back(), 0, 0), 0xDDAA33CCu);
}

TEST(SwStore, XorTwiceRestoresTheBuffer) {
  for (const swtest::Layout& l : {swtest::Layout{}, swtest::rgb565()}) {
    SwFixture f(l);
    ASSERT_TRUE(f.attach());
    f.gc()->state.enables.colorLogicOp = 1;
    f.gc()->state.colorBuffer.logicOpMode = GL_XOR;
    f.validateAll();
    f.mapDraw();
    std::vector<uint8_t> before = f.back().bytes;
    // The surface and the snapshot are filled with the same varied pattern, so a stray write to
    // any other pixel shows up in the comparison of the whole buffer.
    for (size_t i = 0; i < before.size(); ++i) f.back().bytes[i] = before[i] = uint8_t(i * 7);
    SwColorBuffer* b = f.rs()->drawBuffer;
    SwFragment frag = fragment(2, 3, 17, 33, 9, 200);
    b->store(f.gc(), b, &frag);
    EXPECT_NE(f.back().bytes, before);
    b->store(f.gc(), b, &frag);
    f.unmapDraw();
    EXPECT_EQ(f.back().bytes, before);
  }
}

TEST(SwStore, HalfFloatsBothWays) {
  // Finite values beyond the range stop at the largest finite half, 65504, while infinity stays
  // infinity. Small values are cut, not rounded: 1e-6 is about 16.8 steps of 2^-24 and becomes
  // 0x0010. Anything under one step becomes 0.
  struct Case {
    float value;
    uint16_t half;
  } stores[] = {{70000.0f, 0x7BFF}, {-70000.0f, 0xFBFF}, {1.0f, 0x3C00},
                {INFINITY, 0x7C00}, {1.0e-6f, 0x0010}, {1.0e-9f, 0x0000}};
  for (const Case& c : stores) EXPECT_EQ(__glSwFloatToHalf(c.value), c.half) << c.value;
  EXPECT_EQ(__glSwHalfToFloat(0x0001), 5.9604644775390625e-8f);
  EXPECT_EQ(__glSwHalfToFloat(0xFC00), -INFINITY);
  const float nan = __glSwHalfToFloat(0x7E00);
  uint32_t bits;
  // A NaN never compares equal, so its bits are checked. The payload of the half is not carried
  // over.
  memcpy(&bits, &nan, 4);
  EXPECT_EQ(bits, 0x7F800001u);

  // A 64-bit buffer with unclamped colours stores the largest finite half.
  swtest::Layout l;
  l.rgbBits = 64;
  // Each mask applies to one of the pixel's two 32-bit words: red and green are the low and high
  // halves of the first, blue and alpha those of the second.
  l.masks[0] = 0xFFFF, l.masks[1] = 0xFFFF0000u, l.masks[2] = 0xFFFF, l.masks[3] = 0xFFFF0000u;
  SwFixture f(l);
  ASSERT_TRUE(f.attach());
  f.gc()->state.colorBuffer.clampFragmentColor = GL_FALSE;
  f.validateAll();
  f.mapDraw();
  SwColorBuffer* b = f.rs()->drawBuffer;
  SwFragment frag = fragment(0, 0, 70000.0f, 0.5f, 0, 1);
  b->store(f.gc(), b, &frag);
  float back[4];
  b->readPixel(f.gc(), b, 0, 0, back);
  f.unmapDraw();
  // The first word holds green 0.5 as 0x3800 above red's 0x7BFF.
  EXPECT_EQ(f.pixel32(f.back(), 0, 0), 0x38007BFFu);
  EXPECT_EQ(back[0], 65504.0f);
  EXPECT_EQ(back[1], 0.5f);
}

TEST(SwStore, ReadsWithoutAlphaGiveTheAlphaMaximum) {
  swtest::Layout l;
  l.masks[3] = 0;
  l.alphaBits = 0;
  SwFixture f(l);
  ASSERT_TRUE(f.attach());
  f.mapDraw();
  const uint32_t word = 0x00102030;
  memcpy(f.back().bytes.data(), &word, 4);
  float c[4];
  SwColorBuffer* b = f.rs()->drawBuffer;
  b->readPixel(f.gc(), b, 0, 0, c);
  f.unmapDraw();
  EXPECT_EQ(c[0], 16.0f);
  EXPECT_EQ(c[1], 32.0f);
  EXPECT_EQ(c[2], 48.0f);
  // The word's top byte is 0, but with no alpha channel it is not taken as alpha; the pixel reads
  // as opaque.
  EXPECT_EQ(c[3], 255.0f);
}

TEST(SwStore, NothingOutsideTheMappedBufferIsReached) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  f.validateAll();
  SwColorBuffer* b = f.rs()->drawBuffer;
  SwFragment inside = fragment(0, 0, 1, 2, 3, 4);
  b->store(f.gc(), b, &inside);  // not mapped: dropped
  f.mapDraw();
  const std::vector<uint8_t> before = f.back().bytes;
  // One step past each edge, then a coordinate so large that multiplying it by the pixel size
  // would overflow 32 bits if it were not rejected first.
  for (auto [x, y] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 8}, {INT32_MAX, INT32_MAX}}) {
    SwFragment out = fragment(x, y, 255, 255, 255, 255);
    b->store(f.gc(), b, &out);
    // Filled with 9 so that the 0 below proves the read wrote its result and did not simply return
    // early.
    float c[4] = {9, 9, 9, 9};
    b->readPixel(f.gc(), b, x, y, c);
    EXPECT_EQ(c[0], 0.0f);
  }
  f.unmapDraw();
  EXPECT_EQ(f.back().bytes, before);
}

// ---- spans ----

TEST(SwSpan, SixteenBitWritersLimitEachChannelToItsRange) {
  for (bool dither : {false, true}) {
    SwFixture f(swtest::rgb565());
    ASSERT_TRUE(f.attach());
    f.gc()->state.enables.dither = dither;
    f.validateAll();
    SwColorBuffer* b = f.rs()->drawBuffer;
    EXPECT_EQ(b->writeSpan, dither ? &__glSwWriteSpan16Dither : &__glSwWriteSpan16Fast);
    f.mapDraw();
    SwRasterStateRecord* rs = f.rs();
    rs->span.colorBuffer = b;
    // Two pixels run off the right edge.
    rs->span.x = 6, rs->span.y = 1, rs->span.length = 4;
    // Red 40 is limited to 31, giving 0xF800; green 70 to 63 and blue -5 to 0, giving 0x07E0.
    // Unlimited, 70 shifted into place would set the lowest red bit. The last two colours belong
    // to columns 8 and 9, which the 8-pixel row does not have.
    const float colors[4][4] = {{40, 0, 0, 0}, {0, 70, -5, 0}, {-1, -1, 33, 0}, {31, 63, 31, 0}};
    memcpy(rs->span.colors, colors, sizeof(colors));
    b->writeSpan(f.gc());
    f.unmapDraw();
    EXPECT_EQ(f.pixel16(f.back(), 6, 1), 0xF800) << dither;
    EXPECT_EQ(f.pixel16(f.back(), 7, 1), 0x07E0) << dither;
    EXPECT_EQ(f.back().bytes[size_t(f.back().pitch) * 1 + 16], 0);  // the row's padding
  }
}

TEST(SwSpan, MaskedSpanWritesCoveredPixelsOnly) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  f.validateAll();
  f.mapDraw();
  SwRasterStateRecord* rs = f.rs();
  rs->span.colorBuffer = rs->drawBuffer;
  rs->span.x = 0, rs->span.y = 0, rs->span.length = 5;
  // Colours are four floats per pixel; only red is set here, and only red is compared.
  for (int i = 0; i < 5; ++i) rs->span.colors[4 * i] = float(10 * (i + 1));
  // Covers pixels 0, 2 and 4; pixels 1 and 3 keep the buffer's 0.
  rs->span.mask[0] = 0b10101;
  __glSwWriteMaskedSpan(f.gc());
  float read[5][4];
  __glSwReadSpan(f.gc(), rs->drawBuffer, 0, 0, &read[0][0], 5);
  f.unmapDraw();
  const float expected[5] = {10, 0, 30, 0, 50};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read[i][0], expected[i]) << i;
}

}  // namespace

namespace {

TEST(SwSpan, AccumulationReturnScalesLimitsAndStoresUnblended) {
  SwFixture f;
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  gc->state.enables.blend[0] = 1;
  gc->state.colorBuffer.blendSrcRGB = gc->state.colorBuffer.blendSrcAlpha = GL_ZERO;
  f.validateAll();
  ASSERT_TRUE(f.rs()->enables & kSwEnableBlend);
  f.mapDraw();
  const int16_t values[3][4] = {{32767, 16384, 0, 32767}, {-32767, 100, 32767, 0},
                                {32767, 32767, 32767, 32767}};
  SwColorBuffer* b = f.rs()->drawBuffer;
  // 32767 stands for 1.0, so 16384 doubled is just over 1 and is limited to 255, and 100 becomes
  // 100 / 32767 * 2 * 255 = 1.56, stored as 2. Negative values stop at 0.
  b->returnAccumSpan(gc, b, 1, 2, &values[0][0], 3, 2.0f);
  float c[3][4];
  __glSwReadSpan(gc, b, 1, 2, &c[0][0], 3);
  f.unmapDraw();
  // value 2: each channel doubled, limited to [0, 255]; blending (GL_ZERO
  // source) would have written black.
  const float expected[3][4] = {{255, 255, 0, 255}, {0, 2, 255, 0}, {255, 255, 255, 255}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[i][k], expected[i][k]) << i << " " << k;
  // Blending is back on afterwards.
  EXPECT_TRUE(f.rs()->enables & kSwEnableBlend);
  // The GL state itself must also read as enabled, not just the rasteriser's derived bit.
  EXPECT_EQ(gc->state.enables.blend[0], 1);
}

TEST(SwFragmentTables, TablesThatCannotBeAllocatedRecordOutOfMemoryAndDrawNothing) {
  for (bool alpha : {true, false}) {
    SwFixture f;
    ASSERT_TRUE(f.attach());
    GLContext* gc = f.gc();
    gc->state.enables.alphaTest = alpha;
    gc->state.enables.stencilTest = !alpha;
    // The next allocation, made during validation for the alpha or stencil test's table, is the
    // one that fails.
    swtest::gAlloc.failAt = swtest::gAlloc.calls + 1;
    f.validateAll();
    swtest::gAlloc.failAt = 0;
    EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY)) << alpha;
    f.mapDraw();
    // Stencil is mapped separately from the draw buffer, so an unmapped buffer cannot be the
    // reason that nothing is drawn.
    __glSwMapBuffer(gc, GL_STENCIL_INDEX, 0);
    SwFragment frag = fragment(0, 0, 200, 0, 0, 255);
    // The fragment goes through the installed fragment function and not straight to the store,
    // because that is where a missing table has to stop it.
    f.rs()->fragmentFunction(gc, f.rs()->drawBuffer, &frag);
    __glSwUnmapBuffer(gc, GL_STENCIL_INDEX, 0);
    f.unmapDraw();
    EXPECT_EQ(f.pixel32(f.back(), 0, 0), 0u) << alpha;
  }
}

}  // namespace
