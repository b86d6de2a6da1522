// The draw hooks around the emitter: the emitter choice, the software-path
// switch, the alpha-test resolution, the draw count and the small hooks.
#include <cmath>
#include <limits>

#include "device/flush_finish.h"
#include "draw_fixture.h"
#include "gl/drawable.h"
#include "platform/os.h"

namespace {

using drawtest::DrawContext;

// ---- the emitter choice ----

struct ChoiceCase {
  // Becomes the suffix of the test's name, so it has to be unique in the table and made of letters
  // and digits.
  const char* name;
  uint32_t mode;
  uint32_t front, back;
  uint8_t edgeFlag;
  // True gives the draw an edge-flag array. With an array present the triangles are drawn even
  // when edgeFlag is 0, as row LineTrianglesEdgeArray expects.
  bool edgeArray;
  uint8_t cull;
  uint32_t cullMode;
  // True expects the non-indexed emitter of the mode in slot 5, false the empty emitter.
  bool draws;
};

// DrawContext is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class EmitterChoice : public DrawContext, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(EmitterChoice, InstallsTheModesEmitterOrTheEmptyOne) {
  const ChoiceCase& c = GetParam();
  GLPolygonState& p = gc->state.polygon;
  p.polygonModeFront = c.front;
  p.polygonModeBack = c.back;
  p.edgeFlag = c.edgeFlag;
  const uint8_t edges[4] = {1, 1, 1, 1};
  gc->draw.drawRecord.edgeFlags = c.edgeArray ? edges : nullptr;
  gc->state.enables.cullFace = c.cull;
  p.cullFaceMode = c.cullMode;
  // Forces a fresh choice. With nothing dirty and the same kind of draw, the call would keep what
  // slot 5 holds.
  hwc->draw.primitiveDirty = 1;
  // 7 is neither 0 nor 1, so a write of either value would show.
  hwc->draw.hwDrawing = 7;  // the empty emitter leaves the flag alone

  __glQ7ExcChooseEmitter(gc, hwc, c.mode);

  // The dirty flag is used up in both outcomes, also when the empty emitter is installed.
  EXPECT_EQ(hwc->draw.primitiveDirty, 0u);
  if (c.draws) {
    EXPECT_EQ(slot5(), entry(false, c.mode));
    EXPECT_EQ(hwc->draw.hwDrawing, 1);
  } else {
    EXPECT_EQ(slot5(), &__glQ7ExcEmitNothing);
    EXPECT_EQ(hwc->draw.hwDrawing, 7);
  }
}

// Two rules empty a draw. Line mode on both faces with the edge flag off and no edge array leaves
// separate triangles, quads and polygons without an edge, while strips ignore edge flags and still
// draw. Culling both faces removes whatever has a face, adjacency strips included, but not points
// or lines. FrontLineOnly draws because its back faces are filled.
INSTANTIATE_TEST_SUITE_P(
    Draws, EmitterChoice,
    ::testing::Values(
        ChoiceCase{"FilledTriangles", GL_TRIANGLES, GL_FILL, GL_FILL, 1, false, 0, GL_BACK, true},
        ChoiceCase{"LineTrianglesNoEdges", GL_TRIANGLES, GL_LINE, GL_LINE, 0, false, 0, GL_BACK, false},
        ChoiceCase{"LineQuadsNoEdges", GL_QUADS, GL_LINE, GL_LINE, 0, false, 0, GL_BACK, false},
        ChoiceCase{"LinePolygonNoEdges", GL_POLYGON, GL_LINE, GL_LINE, 0, false, 0, GL_BACK, false},
        ChoiceCase{"LineStripNoEdges", GL_TRIANGLE_STRIP, GL_LINE, GL_LINE, 0, false, 0, GL_BACK, true},
        ChoiceCase{"LineTrianglesEdgeOn", GL_TRIANGLES, GL_LINE, GL_LINE, 1, false, 0, GL_BACK, true},
        ChoiceCase{"LineTrianglesEdgeArray", GL_TRIANGLES, GL_LINE, GL_LINE, 0, true, 0, GL_BACK, true},
        ChoiceCase{"FrontLineOnly", GL_TRIANGLES, GL_LINE, GL_FILL, 0, false, 0, GL_BACK, true},
        ChoiceCase{"CullBothTriangles", GL_TRIANGLES, GL_FILL, GL_FILL, 1, false, 1, GL_FRONT_AND_BACK, false},
        ChoiceCase{"CullBothQuads", GL_QUADS, GL_FILL, GL_FILL, 1, false, 1, GL_FRONT_AND_BACK, false},
        ChoiceCase{"CullBothTriAdjacency", GL_TRIANGLE_STRIP_ADJACENCY, GL_FILL, GL_FILL, 1, false, 1,
                   GL_FRONT_AND_BACK, false},
        ChoiceCase{"CullBothPoints", GL_POINTS, GL_FILL, GL_FILL, 1, false, 1, GL_FRONT_AND_BACK, true},
        ChoiceCase{"CullBothLines", GL_LINES, GL_FILL, GL_FILL, 1, false, 1, GL_FRONT_AND_BACK, true},
        ChoiceCase{"CullFrontTriangles", GL_TRIANGLES, GL_FILL, GL_FILL, 1, false, 1, GL_FRONT, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

TEST_F(DrawContext, AFreshContextChoosesOnItsFirstDraw) {
  // Nothing is dirty and the kind matches the initial one, but slot 5 is empty.
  __glQ7ExcChooseEmitter(gc, hwc, GL_TRIANGLES);
  EXPECT_EQ(slot5(), entry(false, GL_TRIANGLES));
  EXPECT_EQ(hwc->draw.hwDrawing, 1);
}

TEST_F(DrawContext, TheChoiceIsKeptUntilTheKindOrTheStateChanges) {
  // The empty emitter serves as a marker here: a choice made by the next call would replace it
  // with the triangle emitter.
  __glDeviceStore<kDevEmitPrimitive>(gc->deviceTable, &__glQ7ExcEmitNothing);
  __glQ7ExcChooseEmitter(gc, hwc, GL_TRIANGLES);
  EXPECT_EQ(slot5(), &__glQ7ExcEmitNothing);  // nothing dirty, same kind

  // A nonzero index count selects the indexed set, although the mode is the same and nothing was
  // marked dirty.
  gc->draw.drawRecord.indexCount = 6;  // an indexed draw forces the choice
  __glQ7ExcChooseEmitter(gc, hwc, GL_TRIANGLES);
  EXPECT_EQ(slot5(), entry(true, GL_TRIANGLES));
  EXPECT_EQ(hwc->draw.emitterIndexed, 1);

  hwc->draw.primitiveDirty = 1;
  // The index count is still 6, so the line emitter comes from the indexed set as well.
  __glQ7ExcChooseEmitter(gc, hwc, GL_LINES);
  EXPECT_EQ(slot5(), entry(true, GL_LINES));
}

// ---- the software path ----

uint32_t gSwMode = 0;
// Takes the place of the software set's prepare hook and keeps the mode it was handed, which
// proves that the hook was reached and with what.
uint32_t recordSwPrepare(GLContext*, uint32_t mode) {
  gSwMode = mode;
  return 0;
}

TEST_F(DrawContext, SelectModeDrawsOnTheSoftwareSetAndSwitchesBackAtTheEnd) {
  gc->renderMode = GL_SELECT;
  hwc->draw.primitiveDirty = 1;
  // Gives the end of the draw a value to carry over: prevVertexMode must equal it after
  // __glQ7ExcEndDraw.
  hwc->draw.vertexMode = kStageModeArb;
  gc->draw.drawRecord.vertexCount = 5;
  __glDeviceStore<kDevPrepareDraw>(gc->swDeviceFunctions, &recordSwPrepare);
  // The global outlives each test, so it is cleared first. GL_TRIANGLES is nonzero, which makes 0
  // a usable "not called".
  gSwMode = 0;

  __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
  EXPECT_EQ(hwc->draw.hwDrawing, 0);
  // deviceFunctions points at the active set. Preparing the draw moves it to the software slots,
  // and it stays there until __glQ7ExcEndDraw points it back at the hardware slots.
  EXPECT_EQ(gc->deviceFunctions, gc->swDeviceFunctions.slots);
  EXPECT_EQ(gSwMode, uint32_t(GL_TRIANGLES));
  EXPECT_EQ(hwc->draw.drawCount, 5u);  // the capture draw's vertices

  __glQ7ExcEndDraw(gc);
  EXPECT_EQ(gc->deviceFunctions, gc->deviceTable.slots);
  EXPECT_EQ(hwc->draw.prevVertexMode, kStageModeArb);
}

TEST_F(DrawContext, FeedbackOnTheHardwarePathDiscardsRasterisationAndRestoresIt) {
  gc->renderMode = GL_FEEDBACK;
  gc->draw.transformFeedbackActive = 1;
  // The application's own discard is off, so the 1 seen during the draw comes from feedback mode,
  // and the 0 afterwards is this value put back.
  gc->state.enables.rasterizerDiscard = 0;
  __glQ7ExcPrepareDraw(gc, GL_POINTS);
  EXPECT_EQ(gc->deviceFunctions, gc->deviceTable.slots);
  EXPECT_EQ(hwc->draw.rasterizerDiscard, 1);
  EXPECT_TRUE(hwc->emit.dirty.vertexVariantBits & 1);
  // Cleared between the two calls, so that the second check sees the bit raised by the end of the
  // draw and not the one left by its start.
  hwc->emit.dirty.vertexVariantBits = 0;
  __glQ7ExcEndDraw(gc);
  EXPECT_EQ(hwc->draw.rasterizerDiscard, 0);
  EXPECT_TRUE(hwc->emit.dirty.vertexVariantBits & 1);
}

TEST_F(DrawContext, TheEndOfADrawMarksTheBuffersItWrote) {
  // A front-buffer draw marks both bytes, a back-buffer draw only the first. In the last row the
  // front flag is set too, but a framebuffer object with a nonzero name is bound, so the drawable
  // is left unmarked.
  const struct {
    const char* name;
    bool front;
    uint32_t framebuffer;
    uint8_t written, frontWritten;
  } cases[] = {
      {"back buffer", false, 0, 1, 0},
      {"front buffer", true, 0, 1, 1},
      {"framebuffer object", true, 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed for each case, so marks of the case before cannot satisfy this one.
    GLDrawable drawable{};
    GLFramebufferObject fbo{};
    fbo.name = c.framebuffer;
    gc->drawDrawable = &drawable;
    gc->drawFramebuffer = &fbo;
    gc->contextFlags = c.front ? kGLFlagFrontRendering : 0;
    // Select mode sends the draw to the software set, where the recording hook answers the prepare
    // call.
    gc->renderMode = GL_SELECT;
    __glDeviceStore<kDevPrepareDraw>(gc->swDeviceFunctions, &recordSwPrepare);
    __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
    __glQ7ExcEndDraw(gc);
    EXPECT_EQ(drawable.hwBytes[kHwDrawableWrittenByte], c.written);
    EXPECT_EQ(drawable.hwBytes[kHwDrawableFrontWrittenByte], c.frontWritten);
    // Both objects die with this iteration, so the context must not keep their addresses for the
    // next case or for the teardown.
    gc->drawDrawable = nullptr;
    gc->drawFramebuffer = nullptr;
  }
}

// ---- the alpha-test resolution ----

struct AlphaCase {
  const char* name;
  uint8_t enabled;
  uint32_t func;
  float reference;
  // Nonzero when the fragment's alpha is fixed before the draw; only then does the field below
  // count. VariesGreaterHalf shows it: its alpha of 0 would fail "greater than 0.5", yet with
  // known at 0 the answer is to test.
  uint8_t known;
  float alpha;
  AlphaTestResult expected;
};

// The resolution is a function of its inputs alone, so no draw context is set up.
class AlphaResolution : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaResolution, DecidesWhatTheHardwareStillTests) {
  const AlphaCase& c = GetParam();
  const AlphaTestResult r =
      __glQ7ExcResolveAlphaTest(AlphaTestInputs{c.enabled, c.func, c.reference, c.known, c.alpha});
  EXPECT_EQ(r.hardwareTest, c.expected.hardwareTest);
  EXPECT_EQ(r.killAll, c.expected.killAll);
  EXPECT_EQ(r.resolved, c.expected.resolved);
}

// A comparison with NaN is false except for "not equal", which is why the known NaN rows kill for
// less, gequal and equal and pass for notequal.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// kPass lets every fragment through untested, kKill discards them all, and kTest leaves the
// comparison to the hardware. Only the last one is unresolved.
constexpr AlphaTestResult kPass{0, 0, 1}, kKill{0, 1, 1}, kTest{1, 0, 0};

// Varying alpha is taken to lie between 0 and 1. So lequal 1 and gequal 0 pass for any value, less
// 0 and greater 1 fail for any value, and a reference of 0.5 or NaN decides nothing. A disabled
// test passes even with GL_NEVER, and an unknown function kills when alpha is known.
INSTANTIATE_TEST_SUITE_P(
    Table, AlphaResolution,
    ::testing::Values(
        AlphaCase{"Disabled", 0, GL_NEVER, 0.5f, 0, 0, kPass},
        AlphaCase{"KnownPasses", 1, GL_GREATER, 0.5f, 1, 1.0f, kPass},
        AlphaCase{"KnownFails", 1, GL_LESS, 0.5f, 1, 1.0f, kKill},
        AlphaCase{"KnownNever", 1, GL_NEVER, 0.5f, 1, 1.0f, kKill},
        AlphaCase{"KnownAlways", 1, GL_ALWAYS, 0.5f, 1, 0.0f, kPass},
        AlphaCase{"KnownBadFunc", 1, 0x1234, 0.5f, 1, 1.0f, kKill},
        AlphaCase{"KnownNaNLess", 1, GL_LESS, kNaN, 1, 1.0f, kKill},
        AlphaCase{"KnownNaNGequal", 1, GL_GEQUAL, kNaN, 1, 1.0f, kKill},
        AlphaCase{"KnownNaNEqual", 1, GL_EQUAL, kNaN, 1, 1.0f, kKill},
        AlphaCase{"KnownNaNNotEqual", 1, GL_NOTEQUAL, kNaN, 1, 1.0f, kPass},
        AlphaCase{"VariesAlways", 1, GL_ALWAYS, 0.5f, 0, 0, kPass},
        AlphaCase{"VariesLequalOne", 1, GL_LEQUAL, 1.0f, 0, 0, kPass},
        AlphaCase{"VariesGequalZero", 1, GL_GEQUAL, 0.0f, 0, 0, kPass},
        AlphaCase{"VariesNever", 1, GL_NEVER, 0.5f, 0, 0, kKill},
        AlphaCase{"VariesLessZero", 1, GL_LESS, 0.0f, 0, 0, kKill},
        AlphaCase{"VariesGreaterOne", 1, GL_GREATER, 1.0f, 0, 0, kKill},
        AlphaCase{"VariesGreaterHalf", 1, GL_GREATER, 0.5f, 0, 0, kTest},
        AlphaCase{"VariesLequalNaN", 1, GL_LEQUAL, kNaN, 0, 0, kTest}),
    [](const ::testing::TestParamInfo<AlphaCase>& i) { return std::string(i.param.name); });

TEST_F(DrawContext, AlphaResolutionRaisesTheKeyAndOutputMergerBitsOnChange) {
  gc->state.enables.alphaTest = 1;
  gc->state.colorBuffer.alphaFunc = GL_GREATER;
  gc->state.colorBuffer.alphaRef = 1.0f;
  // Greater than 1.0 can't pass, so the draw resolves to kill-all. With the resolved flag already
  // 1, only the kill flag changes, and its key bit 6 is the only one expected.
  hwc->draw.alphaTestResolved = 1;
  __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
  EXPECT_EQ(hwc->draw.alphaKillAll, 1);
  EXPECT_EQ(hwc->emit.dirty.keyBits, 1u << 6);  // resolved did not change

  // Multisampling with alpha-to-one fixes alpha at 1.0: a clamped reference of 2.0 passes.
  hwc->emit.dirty.keyBits = 0;
  gc->state.enables.multisample = 1;
  gc->state.enables.multisampleFollowing[1] = 1;
  gc->state.colorBuffer.alphaFunc = GL_LEQUAL;
  gc->state.colorBuffer.alphaRef = 2.0f;
  gc->state.colorBuffer.effectiveClampFragment = 1;
  __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
  EXPECT_EQ(hwc->draw.alphaKillAll, 0);
  EXPECT_EQ(hwc->draw.alphaTestEnable, 0);

  // Alpha varies and the reference decides nothing: the hardware tests.
  hwc->emit.dirty = EmitDirtyState{};
  // Alpha varies again. The function is still GL_LEQUAL from the step above, and 0.5 lies inside
  // the range, so neither outcome is certain.
  gc->state.enables.multisample = 0;
  gc->state.colorBuffer.alphaRef = 0.5f;
  __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
  EXPECT_EQ(hwc->draw.alphaTestEnable, 1);
  EXPECT_EQ(hwc->draw.alphaTestResolved, 0);
  // Only bit 2 is raised: the resolved flag went from 1 to 0, while kill-all was already 0 after
  // the previous draw.
  EXPECT_EQ(hwc->emit.dirty.keyBits, 1u << 2);
  EXPECT_EQ(hwc->emit.dirty.outputMergerBits[3], 1u << 6);
  EXPECT_TRUE(hwc->draw.pixelImageChanged & kPixelImageAlphaTest);
}

// ---- the draw parameters ----

struct CountCase {
  const char* name;
  uint64_t bufferSize;
  uint64_t offset;
  uint32_t type;
  uint32_t count;
  uint32_t expected;
};

class IndexedDrawCount : public DrawContext, public ::testing::WithParamInterface<CountCase> {};

TEST_P(IndexedDrawCount, NeverReachesPastTheElementBuffer) {
  const CountCase& c = GetParam();
  GLBufferObject element{};
  element.name = 3;
  element.size = c.bufferSize;
  // The storage handle is the buffer's hardware copy.
  HwBuffer storage{};
  storage.size = uint32_t(c.bufferSize);
  element.hw = &storage;
  // The binding's name and object have to agree with the element buffer above; the draw record
  // below refers to the same buffer through its storage handle.
  gc->objects.bufferBindings[1] = {3, &element};
  GLDrawRecord& r = gc->draw.drawRecord;
  r.source = kGLDrawSourceArrays;
  r.indexCount = c.count;
  r.indexType = c.type;
  r.indexBuffer = element.hw;
  r.indexOffset = c.offset;
  __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
  EXPECT_EQ(hwc->draw.drawCount, c.expected);
}

// The expected count is the smaller of the asked count and the whole indices left after the
// offset. 20 bytes less an offset of 4 leave 16, or 8 shorts; 21 bytes hold 5 whole ints and a
// spare byte. An offset at or past the end gives 0; a plain unsigned subtraction would wrap to a
// huge remainder there.
INSTANTIATE_TEST_SUITE_P(
    Clamp, IndexedDrawCount,
    ::testing::Values(CountCase{"Fits", 64, 0, GL_UNSIGNED_SHORT, 6, 6},
                      CountCase{"MoreThanTheBufferHolds", 20, 4, GL_UNSIGNED_SHORT, 100, 8},
                      CountCase{"PartialLastIndex", 21, 0, GL_UNSIGNED_INT, 9, 5},
                      CountCase{"OffsetAtTheEnd", 20, 20, GL_UNSIGNED_SHORT, 3, 0},
                      CountCase{"OffsetBeyondTheEnd", 20, 1u << 20, GL_UNSIGNED_BYTE, 3, 0}),
    [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

TEST_F(DrawContext, DrawParametersOfAnArrayDraw) {
  // The first vertex must not enter the count: 36 vertices from vertex 4 on are still 36.
  gc->draw.drawRecord.firstVertex = 4;
  gc->draw.drawRecord.vertexCount = 36;
  gc->draw.drawInstances = 3;
  gc->state.lighting.shadeModel = GL_SMOOTH;
  __glQ7ExcPrepareDraw(gc, GL_TRIANGLES);
  EXPECT_EQ(hwc->draw.drawCount, 36u);
  EXPECT_EQ(hwc->draw.instanceCount, 3u);
  EXPECT_EQ(hwc->draw.smoothRow, 1);
}

// ---- the geometry-input query and the release hooks ----

TEST_F(DrawContext, GeometryInputComesFromTheDeclarationCode) {
  // Indexed by the field's value: 1, 2, 3, 6 and 7 name a primitive, the other values up to 9 are
  // invalid.
  const uint32_t expected[] = {GL_INVALID_ENUM,     GL_POINTS,        GL_LINES,
                               GL_TRIANGLES,        GL_INVALID_ENUM,  GL_INVALID_ENUM,
                               GL_LINES_ADJACENCY,  GL_TRIANGLES_ADJACENCY, GL_INVALID_ENUM,
                               GL_INVALID_ENUM};
  for (uint16_t field = 0; field < std::size(expected); ++field) {
    // The other bits of the declaration word do not count.
    hwc->draw.geometryDeclaration = uint16_t(field << 6 | 0xF03F);
    // The field sits above the low six bits. Field 3 gives the word 0xF0FF and must still read as
    // triangles.
    EXPECT_EQ(__glQ7ExcGetGeometryInputPrimitive(gc), expected[field]) << "field " << field;
  }
}

TEST_F(DrawContext, CachedBufferReleaseClearsOnlyThePairOfTheKind) {
  // Bare buffer headers: releasing one frees it.
  HwBuffer* fake[4];
  for (auto& b : fake) {
    void* block = nullptr;
    ASSERT_EQ(osAllocMem(sizeof(HwBuffer), 0, &block), kOsMemOk);
    b = static_cast<HwBuffer*>(block);
  }
  // A second copy of the addresses, since the hook clears the entries it releases in the array it
  // is given.
  HwBuffer* buffers[4] = {fake[0], fake[1], fake[2], fake[3]};
  // Kind k owns entries 2k and 2k+1. Kind 2 has no pair here, so it must touch nothing and still
  // return 1.
  EXPECT_EQ(__glQ7ExcReleaseCachedVertexBuffers(gc, buffers, 2), 1u);
  EXPECT_EQ(buffers[0], fake[0]);
  EXPECT_EQ(__glQ7ExcReleaseCachedVertexBuffers(gc, buffers, 1), 1u);
  EXPECT_EQ(buffers[0], fake[0]);
  EXPECT_EQ(buffers[1], fake[1]);
  EXPECT_EQ(buffers[2], nullptr);
  EXPECT_EQ(buffers[3], nullptr);
  EXPECT_EQ(__glQ7ExcReleaseCachedVertexBuffers(gc, buffers, 0), 1u);
  EXPECT_EQ(buffers[0], nullptr);
  EXPECT_EQ(buffers[1], nullptr);
}

void* gFreed = nullptr;
void* gFreeContext = nullptr;
void recordFree(void* context, void* block) {
  gFreeContext = context;
  gFreed = block;
}

TEST_F(DrawContext, ClientMemoryGoesToTheContextsFreeCallback) {
  // The recording callback frees nothing, which is why the address of a local variable can be
  // passed below.
  gc->imports.free = &recordFree;
  int block;
  __glQ7ExcFreeClientMemory(gc, &block);
  EXPECT_EQ(gFreed, &block);
  EXPECT_EQ(gFreeContext, gc);
}

}  // namespace
