// Fragment tests of the software rasteriser: the clip rectangle, the alpha
// table, stencil tables and operations, the depth tables of single
// fragments and of depth elements, the fragment-function choice and fog.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "softrender/sw_fragment.h"
#include "sw_fixture.h"

namespace {

using swtest::SwFixture;
using swtest::fragment;

// A context with the buffers attached, validated and mapped.
struct Mapped {
  // Only builds the fixture, leaving room for a test to change the GL state before begin().
  explicit Mapped(const swtest::Layout& l = swtest::Layout{}) : f(l) {}
  // State must be set before this call, since validation derives the fragment function and its
  // tables from it. Buffer contents are set afterwards, straight into the mapped memory.
  void begin() {
    ASSERT_TRUE(f.attach());
    f.validateAll();
    f.mapDraw();
    __glSwMapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
  }
  void end() {
    __glSwUnmapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
    f.unmapDraw();
  }
  // Calls whichever function validation chose. The fragment is taken by value, so a function that
  // alters it works on a copy.
  void draw(SwFragment frag) { f.rs()->fragmentFunction(f.gc(), f.rs()->drawBuffer, &frag); }
  // Reads bits 16 to 23 of a back buffer pixel, which fits the default 32-bit masks but not
  // rgb565().
  uint32_t red(int x, int y) { return (f.pixel32(f.back(), x, y) >> 16) & 0xFF; }
  SwFixture f;
};

TEST(SwFragmentTests, TheClipRectangleKeepsItsMinimumAndDropsItsMaximum) {
  Mapped m;
  GLContext* gc = m.f.gc();
  gc->state.enables.scissorTest = 1;
  int32_t* s = gc->state.viewport.scissor;
  // Window y grows upwards and buffer rows grow downwards, so in a height of 8 the buffer row is 7
  // - y: window rows 2, 3, 4 become 5, 4, 3. The first kept row is 8 - (2 + 3) = 3.
  s[0] = 2, s[1] = 2, s[2] = 3, s[3] = 3;  // window rows 2..4: buffer rows 3..5
  // The alpha function is still GL_ALWAYS, so this test rejects nothing itself and any dropped
  // fragment is due to the rectangle.
  gc->state.enables.alphaTest = 1;          // a testing fragment function
  m.begin();
  const int32_t* r = gc->state.viewport.clipRect;
  ASSERT_EQ(r[0], 2);
  ASSERT_EQ(r[1], 3);
  // The first two cases are the inclusive corners. The others lie one step outside: x = 5 and y =
  // 6 are the excluded maxima, and x = 1 is just below the minimum.
  struct Case {
    int32_t x, y;
    bool drawn;
  } cases[] = {{2, 3, true}, {4, 5, true}, {5, 3, false}, {2, 6, false}, {1, 4, false}};
  for (const Case& c : cases) {
    // Each case has its own pixel in a zeroed buffer, so no clearing is needed between them.
    m.draw(fragment(c.x, c.y, 200, 0, 0, 255));
    EXPECT_EQ(m.red(c.x, c.y), c.drawn ? 200u : 0u) << c.x << "," << c.y;
  }
  m.end();
}

TEST(SwFragmentTests, FragmentFunctionFollowsTheEnabledTestsAndDrawBuffer) {
  struct Case {
    bool alpha, stencil, depth;
    SwFragmentFn expected;
  } cases[] = {{false, false, false, __glSwFragmentStore},
               {true, false, false, __glSwFragmentAlpha},
               {false, true, false, __glSwFragmentStencil},
               {true, true, false, __glSwFragmentAlphaStencil},
               {false, false, true, __glSwFragmentDepth},
               {true, false, true, __glSwFragmentAlphaDepth},
               {false, true, true, __glSwFragmentStencilDepth},
               {true, true, true, __glSwFragmentAlphaStencilDepth}};
  // A new fixture for each combination keeps the choice from depending on state left by the
  // previous one.
  for (const Case& c : cases) {
    SwFixture f;
    ASSERT_TRUE(f.attach());
    GLCoreState& s = f.gc()->state;
    s.enables.alphaTest = c.alpha;
    s.enables.stencilTest = c.stencil;
    s.enables.depthTest = c.depth;
    f.validateAll();
    EXPECT_EQ(f.rs()->fragmentFunction, c.expected);
    // A depth or stencil buffer is requested for mapping exactly when its test is enabled.
    EXPECT_EQ(f.rs()->buffersToMap, (c.depth ? kSwMapDepth : 0u) | (c.stencil ? kSwMapStencil : 0u));
  }
  // The second half keeps one fixture and revalidates it, so it also shows that the store function
  // follows a change of draw buffer.
  SwFixture f;
  ASSERT_TRUE(f.attach());
  // On a double-buffered drawable GL_LEFT names both the front and the back left buffer, so it
  // shares the store of GL_FRONT_AND_BACK. GL_BACK alone uses the draw buffer's own store.
  for (uint32_t buffer : {GL_NONE, GL_FRONT_AND_BACK, GL_LEFT, GL_BACK}) {
    f.gc()->state.colorBuffer.drawBuffers[0] = buffer;
    f.validateAll();
    const SwStoreFn expected = buffer == GL_NONE ? &__glSwStoreNothing
                               : buffer == GL_BACK ? f.rs()->drawBuffer->store
                                                   : &__glSwStoreFrontAndBack;
    EXPECT_EQ(f.rs()->colorStore, expected) << buffer;
  }
}

TEST(SwFragmentTests, DrawBufferNoneWritesNothing) {
  Mapped m;
  m.f.gc()->state.colorBuffer.drawBuffers[0] = GL_NONE;
  m.begin();
  // The copy covers the row padding as well as the pixels, so a stray write anywhere in the back
  // buffer would show.
  const std::vector<uint8_t> before = m.f.back().bytes;
  m.draw(fragment(1, 1, 255, 255, 255, 255));
  m.end();
  EXPECT_EQ(m.f.back().bytes, before);
}

// References and alphas both truncate to a table index. A reference of 0.5 gives 127.5, hence 127,
// so alpha 127 is equal and 128 is not; alpha 126.9 becomes 126 and fails GL_EQUAL. A reference of
// 1.0 is entry 255.
TEST(SwFragmentTests, AlphaTableByFunctionAndReference) {
  struct Case {
    uint32_t func;
    float ref;
    float alpha;
    bool passes;
  } cases[] = {{GL_EQUAL, 0.5f, 127.0f, true},  {GL_EQUAL, 0.5f, 128.0f, false},
               {GL_EQUAL, 0.5f, 126.9f, false}, {GL_LESS, 0.5f, 126.0f, true},
               {GL_LESS, 0.5f, 127.0f, false},  {GL_GEQUAL, 0.5f, 127.0f, true},
               {GL_NEVER, 0.0f, 0.0f, false},   {GL_ALWAYS, 0.0f, 0.0f, true},
               {GL_NOTEQUAL, 1.0f, 255.0f, false},
               // Unclamped alphas index within the table.
               {GL_GREATER, 0.5f, 900.0f, true}, {GL_GREATER, 0.5f, -40.0f, false},
               {GL_LEQUAL, 0.0f, -3.0f, true}};
  for (const Case& c : cases) {
    Mapped m;
    GLCoreState& s = m.f.gc()->state;
    s.enables.alphaTest = 1;
    s.colorBuffer.alphaFunc = c.func;
    s.colorBuffer.alphaRef = c.ref;
    m.begin();
    m.draw(fragment(0, 0, 100, 0, 0, c.alpha));
    // Zero is the buffer's initial content, so it means that the fragment was dropped.
    EXPECT_EQ(m.red(0, 0), c.passes ? 100u : 0u) << c.func << " " << c.alpha;
    m.end();
  }
}

// The operation works on the whole stored byte, and the mask then selects which bits change.
// GL_INCR on 0x0F under mask 0x0F gives 0x10, whose masked part is 0, so the result is 0x00 and
// not a saturated 0x0F. GL_DECR on 0x10 gives 0x0F, and with the kept high bits that makes 0x1F.
TEST(SwFragmentTests, StencilOperationsAtTheirEndsUnderAWriteMask) {
  struct Case {
    uint32_t op;
    uint8_t stored;
    uint32_t writeMask;
    uint8_t expected;
  } cases[] = {
      {GL_INCR, 255, 0xFF, 255},      {GL_INCR_WRAP, 255, 0xFF, 0},  {GL_DECR, 0, 0xFF, 0},
      {GL_DECR_WRAP, 0, 0xFF, 255},   {GL_INCR, 0x0F, 0x0F, 0x00},   {GL_INCR, 0x1F, 0xF0, 0x2F},
      {GL_INCR_WRAP, 0xFF, 0x0F, 0xF0}, {GL_DECR, 0x10, 0x0F, 0x1F}, {GL_REPLACE, 0x00, 0x0C, 0x08},
      {GL_INVERT, 0xA5, 0xFF, 0x5A},  {GL_ZERO, 0xFF, 0xF0, 0x0F},   {GL_KEEP, 0x33, 0xFF, 0x33},
  };
  for (const Case& c : cases) {
    Mapped m;
    GLCoreState& s = m.f.gc()->state;
    s.enables.stencilTest = 1;
    GLStencilFace& face = s.stencil.stencilEffective[0];
    // The stencil function is GL_ALWAYS and the depth test is off, so every fragment ends in the
    // depth-pass operation.
    face.depthPassOp = c.op;
    // Matters only to GL_REPLACE: 0x2A & 0x0C = 0x08.
    face.ref = 0x2A;
    face.writeMask = c.writeMask;
    m.begin();
    swtest::Surface& st = m.f.surface(&m.f.records()->stencil);
    st.bytes[0] = c.stored;
    m.draw(fragment(0, 0, 9, 0, 0, 255));
    EXPECT_EQ(st.bytes[0], c.expected) << c.op << " " << int(c.stored);
    m.end();
  }
}

// The reference is the left operand: GL_LESS with reference 3 and stored 4 passes because 3 < 4,
// and GL_GEQUAL with 4 and 5 fails.
TEST(SwFragmentTests, StencilTestAndFailOperations) {
  struct Case {
    uint32_t func;
    int32_t ref;
    uint8_t stored;
    bool passes;
  } cases[] = {{GL_LESS, 3, 4, true},   {GL_LESS, 4, 4, false}, {GL_EQUAL, 4, 4, true},
               {GL_GREATER, 5, 4, true}, {GL_NEVER, 0, 0, false}, {GL_GEQUAL, 4, 5, false}};
  for (const Case& c : cases) {
    Mapped m;
    GLCoreState& s = m.f.gc()->state;
    s.enables.stencilTest = 1;
    GLStencilFace& face = s.stencil.stencilEffective[0];
    face.func = c.func;
    face.ref = c.ref;
    // Inverting makes a failure visible in the stencil byte, 4 becoming 0xFB, while a pass leaves
    // it alone through the default GL_KEEP.
    face.failOp = GL_INVERT;
    m.begin();
    swtest::Surface& st = m.f.surface(&m.f.records()->stencil);
    st.bytes[0] = c.stored;
    m.draw(fragment(0, 0, 9, 0, 0, 255));
    EXPECT_EQ(m.red(0, 0), c.passes ? 9u : 0u) << c.func;
    // The cast is needed because ~ promotes to int: ~4 would be -5 and not 0xFB.
    EXPECT_EQ(st.bytes[0], c.passes ? c.stored : uint8_t(~c.stored)) << c.func;
    m.end();
  }
}

TEST(SwFragmentTests, DepthOfSingleFragments) {
  // The expected words imply two scales. In 24 bits z is shifted right by 8, so 0x40000000 becomes
  // 0x400000, which is less than 0x800000 and is stored beneath the old top byte 0xAB. In 16 bits
  // the shift is 15, giving 0x8000 for the same z, and 0x80000000 would reach 0x10000, so it
  // saturates to 0xFFFF.
  struct Case {
    int32_t bits;
    uint32_t func;
    bool writes;
    uint32_t stored;  // the whole word
    uint32_t z;       // the fragment depth
    bool passes;
    uint32_t after;
  } cases[] = {
      // 24 bits in 32-bit words: the top byte survives every write.
      {24, GL_LESS, true, 0xAB800000u, 0x40000000u, true, 0xAB400000u},
      {24, GL_LESS, true, 0xAB400000u, 0x40000000u, false, 0xAB400000u},
      {24, GL_LEQUAL, true, 0xCD400000u, 0x40000000u, true, 0xCD400000u},
      {24, GL_ALWAYS, false, 0x00123456u, 0, true, 0x00123456u},
      {24, GL_GREATER, true, 0xFF000000u, 0xFFFFFF00u, true, 0xFFFFFFFFu},
      // 16 bits: z = 1.0 (2^31 from the depth scale) stores 0xFFFF.
      {16, GL_ALWAYS, true, 0x0000, 0x80000000u, true, 0xFFFF},
      {16, GL_LESS, true, 0xFFFF, 0x80000000u, false, 0xFFFF},
      {16, GL_NOTEQUAL, true, 0x1234, 0x7FFFFFFFu, true, 0xFFFF},
      {16, GL_EQUAL, true, 0x8000, 0x40000000u, true, 0x8000},
      {16, GL_NEVER, true, 0x0001, 0, false, 0x0001},
  };
  for (const Case& c : cases) {
    swtest::Layout l;
    // Has to precede the construction of Mapped, which sizes the depth surface from the layout.
    l.depthBits = c.bits;
    Mapped m(l);
    GLCoreState& s = m.f.gc()->state;
    s.enables.depthTest = 1;
    s.depth.depthFunc = c.func;
    // Turning writes off leaves the comparison in force: the fragment still passes and colours its
    // pixel, but the stored depth stays.
    s.depth.depthWriteMask = c.writes;
    m.begin();
    swtest::Surface& d = m.f.surface(&m.f.records()->depth);
    memcpy(d.bytes.data(), &c.stored, c.bits > 16 ? 4 : 2);
    m.draw(fragment(0, 0, 50, 0, 0, 255, c.z));
    // Cleared first because the 16-bit cases fill only two of its four bytes.
    uint32_t after = 0;
    memcpy(&after, d.bytes.data(), c.bits > 16 ? 4 : 2);
    EXPECT_EQ(after, c.after) << c.bits << " " << c.func << " z " << c.z;
    EXPECT_EQ(m.red(0, 0), c.passes ? 50u : 0u) << c.bits << " " << c.func;
    m.end();
  }
}

// The three possible outcomes differ: 7 becomes 8 through the depth-fail operation, 0 through the
// depth-pass one, and stays 7 through the default stencil-fail GL_KEEP.
TEST(SwFragmentTests, DepthFailRunsTheStencilDepthFailOperation) {
  Mapped m;
  GLCoreState& s = m.f.gc()->state;
  s.enables.depthTest = s.enables.stencilTest = 1;
  s.depth.depthFunc = GL_NEVER;
  s.stencil.stencilEffective[0].depthFailOp = GL_INCR;
  s.stencil.stencilEffective[0].depthPassOp = GL_ZERO;
  m.begin();
  swtest::Surface& st = m.f.surface(&m.f.records()->stencil);
  st.bytes[0] = 7;
  m.draw(fragment(0, 0, 9, 0, 0, 255));
  EXPECT_EQ(st.bytes[0], 8);
  m.end();
}

TEST(SwDepthElement, TableByFunctionMaskAndLayout) {
  // Values here are already in the buffer's units, unlike a fragment's z. Narrow elements
  // saturate, so 65536 counts as 0xFFFF and is not greater than a stored 0xFFFF. Wide ones keep
  // the low 24 bits, so 0x1000001 is stored as 1 beneath the top byte 0x55.
  struct Case {
    uint32_t func;
    bool writesOff;
    bool wide;
    uint32_t stored, value;
    bool passes;
    uint32_t after;
  } cases[] = {
      {GL_LESS, false, false, 100, 100, false, 100},
      {GL_LEQUAL, false, false, 100, 100, true, 100},
      {GL_LESS, false, false, 100, 40, true, 40},
      {GL_LESS, true, false, 100, 40, true, 100},
      {GL_GREATER, false, false, 0xFFFF, 65536, false, 0xFFFF},
      {GL_ALWAYS, false, false, 5, 70000, true, 0xFFFF},
      {GL_NEVER, false, false, 5, 1, false, 5},
      {GL_LESS, false, true, 0xAA000010u, 0x08, true, 0xAA000008u},
      {GL_GEQUAL, false, true, 0xAA000010u, 0x08, false, 0xAA000010u},
      {GL_ALWAYS, false, true, 0x55FFFFFFu, 0x1000001u, true, 0x55000001u},
      {GL_NOTEQUAL, true, true, 0x11000002u, 0x3, true, 0x11000002u},
      {GL_EQUAL, false, true, 0x99000003u, 0x3, true, 0x99000003u},
  };
  swtest::Layout l;
  Mapped m(l);
  m.begin();
  for (const Case& c : cases) {
    // The second argument is true when writes are off, the reverse of depthWriteMask.
    const uint32_t index = __glSwDepthTestIndex(c.func, c.writesOff, c.wide ? 24 : 16);
    SwDepthElementTestFn fn = __glSwDepthElementTest(index);
    uint32_t word = c.stored;
    // The function gets a local word in place of mapped memory. A narrow test reads and writes its
    // first two bytes, the low half on a little-endian machine.
    uint8_t* element = reinterpret_cast<uint8_t*>(&word);
    EXPECT_EQ(fn(m.f.gc(), c.value, element) != 0, c.passes) << c.func << " " << c.value;
    EXPECT_EQ(c.wide ? word : (word & 0xFFFF), c.after) << c.func << " " << c.value;
  }
  m.end();
}

TEST(SwFog, FactorsAndColours) {
  SwFixture f(swtest::rgb565());
  ASSERT_TRUE(f.attach());
  GLContext* gc = f.gc();
  GLFogState& fog = gc->state.fog;
  // The fog colour is set before validation. Mode, range and density change later without another
  // one, so the factor has to come from the state at the time of the call.
  fog.color[0] = 1.0f, fog.color[1] = 0.5f, fog.color[2] = 0.0f;
  f.validateAll();
  // Linear fog is (end - |distance|) / (end - start), clamped to 0..1: distance -6 gives 4 / 8 =
  // 0.5, and 0 gives 1.25, clamped to 1. GL_EXP gives e^-(2 * 0.5) = e^-1, and GL_EXP2 gives e^-(1
  // * 2)^2 = e^-4.
  struct Case {
    uint32_t mode;
    float start, end, density, distance, factor;
  } cases[] = {{GL_LINEAR, 2.0f, 10.0f, 1.0f, 2.0f, 1.0f},   {GL_LINEAR, 2.0f, 10.0f, 1.0f, 10.0f, 0.0f},
               {GL_LINEAR, 2.0f, 10.0f, 1.0f, -6.0f, 0.5f},  {GL_LINEAR, 2.0f, 10.0f, 1.0f, 0.0f, 1.0f},
               {GL_EXP, 0.0f, 1.0f, 2.0f, 0.5f, 0.36787945f}, {GL_EXP2, 0.0f, 1.0f, 1.0f, 2.0f, 0.018315639f}};
  for (const Case& c : cases) {
    fog.mode = c.mode;
    fog.start = c.start, fog.end = c.end, fog.density = c.density;
    EXPECT_NEAR(__glSwFogFactor(gc, c.distance), c.factor, 1e-6f) << c.mode << " " << c.distance;
  }
  fog.mode = GL_LINEAR;
  fog.start = 2.0f, fog.end = 10.0f;
  // At the start the fragment keeps its colour; at the end it takes the fog
  // colour, in the buffer's scale for the scaled function.
  const float color[4] = {10.0f, 20.0f, 30.0f, 0.25f};
  float out[4];
  // The factor is exactly 1 at the start and 0 at the end, which is why exact comparison works
  // here.
  __glSwFogColor(gc, out, color, 2.0f);
  EXPECT_EQ(out[0], 10.0f);
  __glSwFogColor(gc, out, color, 10.0f);
  EXPECT_EQ(out[0], 31.0f);
  // Green has 6 bits in this layout, so 0.5 * 63 = 31.5, left unrounded; red is 1.0 * 31.
  EXPECT_EQ(out[1], 31.5f);
  EXPECT_EQ(out[2], 0.0f);
  // Fog replaces the colour but passes the fragment's alpha through.
  EXPECT_EQ(out[3], 0.25f);
  SwFragment frag = fragment(0, 0, 0.2f, 0.2f, 0.2f, 0.7f);
  // This variant changes the fragment in place and works in the 0..1 scale, so the fog colour
  // arrives as it was set, without the 31 and 63 factors.
  __glSwFogNormalizedColor(gc, &frag, 10.0f);
  EXPECT_EQ(frag.color[0], 1.0f);
  EXPECT_EQ(frag.color[1], 0.5f);
  EXPECT_EQ(frag.color[3], 0.7f);
}

}  // namespace
