// The GL context record: creation with its defaults and limits, the static
// images and the blocks derived from them, the device-table defaults, and
// taking everything back at destruction or after a refused creation.
#include <GL/gl.h>

#include <set>

#include "api/entry.h"
#include "api_gen/slot_numbers.h"
#include "context_test_support.h"
#include "driver/device_table.h"
#include "gl_gen/entries.h"
#include "gl/modules.h"
#include "gl/nametable.h"

namespace {

using qmctx::ContextEnv;

// Casts a function of whatever signature to the table's common entry type, so that a slot can be
// compared with a named function. The result is compared here and not called.
template <typename Fn>
GLEntryPoint ep(Fn* f) {
  return reinterpret_cast<GLEntryPoint>(f);
}

// Adds one for each non-null slot, since the comparison yields 0 or 1. The image totals checked
// further down come from this count.
int filled(const GLDispatchTable& t) {
  int n = 0;
  for (GLEntryPoint p : t.slots) n += p != nullptr;
  return n;
}

TEST_F(ContextEnv, CreationGivesTheDefaultConfigurationAndDrawBuffer) {
  // Starts from the default configuration and changes the buffering alone, so a difference between
  // the two cases comes from that one field. A null configuration must draw to the front and set
  // the front-rendering flag; the double-buffered one must draw to the back with the flag clear.
  DriConfig doubled = {};
  __glInitDefaultConfig(&doubled);
  doubled.doubleBufferMode = 1;
  struct Case {
    const DriConfig* config;
    uint32_t drawBuffer;
    bool frontRendering;
  } cases[] = {{nullptr, GL_FRONT, true}, {&doubled, GL_BACK, false}};
  for (const Case& c : cases) {
    GLContext* gc = create(kGLApiDesktop, c.config);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->config.rgbMode, 1);
    EXPECT_EQ(gc->configIndexBits, 0);  // an RGBA configuration has no index bits
    EXPECT_EQ(gc->config.rgbBits, 32);
    EXPECT_EQ(gc->config.redMask, 0xFF0000u);
    EXPECT_EQ(gc->config.visualRating, 0x8000);
    EXPECT_EQ(gc->config.transparentIndex, -1);
    EXPECT_EQ(gc->config.bindToTextureTargets, 7);
    EXPECT_EQ(gc->config.yInverted, 1);
    EXPECT_EQ(gc->state.colorBuffer.drawBuffers[0], c.drawBuffer);
    EXPECT_EQ(gc->state.colorBuffer.drawBufferRequested, c.drawBuffer);
    EXPECT_EQ((gc->contextFlags & kGLFlagFrontRendering) != 0, c.frontRendering);
    EXPECT_TRUE(gc->contextFlags & kGLFlagFirstMakeCurrent);
    EXPECT_EQ(gc->renderMode, GLenum(GL_RENDER));
    EXPECT_EQ(gc->threadSlot, -1);
    EXPECT_EQ(gc->dispatchOffset, 0u);
    // One comparison covers all four vertex-cache fields, which creation leaves at zero.
    EXPECT_EQ(gc->vertexCacheEnable + gc->vertexCacheRecord + gc->vertexCacheActive +
                  gc->vertexCacheDraw,
              0);
    // The function pointer must lead into the record's own table: each context then has device
    // functions that can be changed without touching another context.
    EXPECT_EQ(gc->deviceFunctions, gc->deviceTable.slots);
    EXPECT_EQ(__glDestroyContext(gc), 0u);  // the empty device refuses; the record still goes
  }
  // The count rises with each counted calloc or malloc and falls with each non-null free, so zero
  // after both cases means that neither context kept a block.
  EXPECT_EQ(qmctx::gLiveBlocks, 0);
}

TEST_F(ContextEnv, AColourIndexConfigurationKeepsItsIndexBits) {
  DriConfig indexed = {};
  __glInitDefaultConfig(&indexed);
  // With RGB mode off, the colour depth is taken as index bits: 8 here, where the default
  // configuration gives 0 in spite of its 32 colour bits.
  indexed.rgbMode = 0;
  indexed.rgbBits = 8;
  GLContext* gc = create(kGLApiDesktop, &indexed);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->configIndexBits, 8);
  __glDestroyContext(gc);
  EXPECT_EQ(qmctx::gLiveBlocks, 0);
}

TEST_F(ContextEnv, EsContextsMarkTheirConfigurationCopy) {
  // Pairs an API kind with the ES major version expected in the context. Desktop expects 0, so
  // that field alone also tells a desktop context from an ES one.
  const uint32_t kinds[][2] = {{kGLApiDesktop, 0}, {kGLApiES1, 1}, {kGLApiES2, 2}};
  for (auto [kind, major] : kinds) {
    GLContext* gc = create(kind);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->apiKind, kind);
    EXPECT_EQ(gc->configES, kind != kGLApiDesktop);
    EXPECT_EQ(gc->configESMajor, major);
    __glDestroyContext(gc);
  }
}

// One API slot has a different function depending on the state the context is in. Color4f shows
// this best, with an entry of its own in the inside, outside, vertex-cache and ES1 blocks, while
// Begin is the same inside and outside and End differs between the two.
TEST_F(ContextEnv, BlocksHoldTheirAttributeVariants) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->insideBlock.slots[kSlotColor4f], ep(&__glim_Color4f));
  EXPECT_EQ(gc->insideBlock.slots[kSlotBegin], ep(&__glim_Begin));
  EXPECT_EQ(gc->insideBlock.slots[kSlotEnd], ep(&__glim_End));
  EXPECT_EQ(gc->outsideBlock.slots[kSlotColor4f], ep(&__glimCurrent_Color4f));
  EXPECT_EQ(gc->outsideBlock.slots[kSlotBegin], ep(&__glim_Begin));
  EXPECT_EQ(gc->outsideBlock.slots[kSlotEnd], ep(&__glim_EndOutside));
  EXPECT_EQ(gc->vertexCacheBlock.slots[kSlotColor4f], ep(&__glimCompare_Color4f));
  EXPECT_EQ(gc->vertexCacheBlock.slots[kSlotBegin], ep(&__glimCompare_Begin));
  // Slots no variant writes keep the desktop image's entry in all three.
  EXPECT_EQ(gc->outsideBlock.slots[kSlotGetIntegeri_v], __glDesktopImage.slots[kSlotGetIntegeri_v]);
  EXPECT_EQ(gc->insideBlock.slots[kSlotGetIntegeri_v], __glDesktopImage.slots[kSlotGetIntegeri_v]);
  // ES 1 has no glBegin, so the slot stays null, although the neighbouring colour call has an ES 1
  // variant.
  EXPECT_EQ(gc->es1Block.slots[kSlotBegin], nullptr);
  EXPECT_EQ(gc->es1Block.slots[kSlotColor4f], ep(&__glimES1_Color4f));
  // Goes through the whole entry list and not a sample: each slot it names must hold exactly the
  // listed entry in the ES2 block.
  for (const GLSlotEntry& e : __glnopEs2Entries) EXPECT_EQ(gc->es2Block.slots[e.slot], e.entry);
  EXPECT_EQ(gc->insideBlockOffset, GL_BLOCK_OFFSET(insideBlock));
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, StaticImagesFillTheDocumentedSlots) {
  GLContext* gc = create();  // the first creation fills the execute-at-once slots
  ASSERT_NE(gc, nullptr);
  // The desktop and list images must fill equally many slots. The 870 list entries split below
  // into 257 run at once, 74 ignored and 539 saved, and 257 + 74 + 539 = 870, so a change to one
  // of these figures has to be balanced in another.
  EXPECT_EQ(filled(__glDesktopImage), 870);
  EXPECT_EQ(filled(__glListCompileImage), 870);
  EXPECT_EQ(filled(__glES1Image), 195);
  EXPECT_EQ(filled(__glES2Image), 403);
  EXPECT_EQ(filled(__glNoopImage), 846);
  // Together with the count of 846 above, this shows that the no-op image fills exactly slots 0 to
  // 845 and nothing after them. The assertion stops at the first gap and prints its slot.
  for (uint32_t s = 0; s < 846; ++s) ASSERT_NE(__glNoopImage.slots[s], nullptr) << s;
  EXPECT_EQ(__glDesktopImage.header, 336u);
  EXPECT_EQ(__glListCompileImage.header, 336u);
  EXPECT_EQ(__glNoopImage.header, 336u);
  EXPECT_EQ(__glES1Image.header, 102u);
  EXPECT_EQ(__glES2Image.header, 102u);

  // The set drops duplicates, so its size is the number of distinct slots. A slot listed twice
  // would make it smaller than the list.
  std::set<uint32_t> exec(std::begin(__glListExecSlots), std::end(__glListExecSlots));
  EXPECT_EQ(exec.size(), 257u);
  int save = 0, ignore = 0;
  for (uint32_t s = 0; s < kGLDispatchSlotCount; ++s) {
    GLEntryPoint list = __glListCompileImage.slots[s];
    // A slot must be empty in both images or filled in both. Were it filled in one only, a call
    // would gain or lose its entry when list compilation starts.
    ASSERT_EQ(list == nullptr, __glDesktopImage.slots[s] == nullptr) << s;
    if (!list) continue;
    // Membership in the execute list is tested first, because such a slot must hold the desktop
    // function itself. Of the rest, a slot holds either the shared do-nothing entry or a function
    // that differs from the desktop one, which is counted as a save function.
    if (exec.count(s)) {
      EXPECT_EQ(list, __glDesktopImage.slots[s]) << s;
    } else if (list == ep(&__glListExecNop)) {
      ++ignore;
    } else {
      EXPECT_NE(list, __glDesktopImage.slots[s]) << s;
      ++save;
    }
  }
  EXPECT_EQ(save, 539);
  EXPECT_EQ(ignore, 74);
  // The indexed queries run at once while a list is compiled.
  for (uint32_t s : {uint32_t(kSlotGetIntegeri_v), uint32_t(kSlotGetBooleani_v),
                     uint32_t(kSlotIsEnabledi), uint32_t(kSlotGetInteger64i_v)})
    EXPECT_TRUE(exec.count(s)) << s;
  // Checks the context's own block as well as the static image: the colour call must reach the
  // save function there too.
  EXPECT_EQ(gc->listCompileBlock.slots[kSlotColor4f], ep(&__glsave_Color4f));
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, GlobalTablesAreBuiltOnceWithTheirValues) {
  GLContext* first = create();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(__glGlobalInitPending, 0u);
  EXPECT_EQ(__glUByteToFloat[0], 0.0f);
  // 51 / 255 is 0.2, a value well inside the table, so a wrong divisor such as 256 would show here
  // as well as at the end.
  EXPECT_FLOAT_EQ(__glUByteToFloat[51], 0.2f);
  EXPECT_FLOAT_EQ(__glUByteToFloat[255], 1.0f);
  EXPECT_EQ(__glInt2ToFloat[0], 0.0f);
  EXPECT_EQ(__glInt2ToFloat[1], 1.0f);
  // Signed two-bit codes are two's complement: code 2 is -2 and code 3 is -1. The divisor is 1, so
  // code 2 would give -2.0 and is held at -1.0, which is why both codes give the same value.
  EXPECT_EQ(__glInt2ToFloat[2], -1.0f);
  EXPECT_EQ(__glInt2ToFloat[3], -1.0f);
  EXPECT_FLOAT_EQ(__glUInt2ToFloat[1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(__glUInt10ToFloat[1023], 1.0f);
  EXPECT_EQ(__glInt10ToFloat[511], 1.0f);
  // Code 512 is -512 in ten bits, and -512 / 511 lies just below -1, so it is held at -1.0. Code
  // 1023 is -1 and gives -1 / 511.
  EXPECT_EQ(__glInt10ToFloat[512], -1.0f);
  EXPECT_FLOAT_EQ(__glInt10ToFloat[1023], -1.0f / 511.0f);

  // A later creation leaves the list image as the first one filled it.
  const uint32_t slot = __glListExecSlots[0];
  // Empties one slot that the first creation filled. If the second creation filled the image
  // again, the slot would no longer be null.
  GLEntryPoint kept = __glListCompileImage.slots[slot];
  __glListCompileImage.slots[slot] = nullptr;
  GLContext* second = create();
  EXPECT_EQ(__glListCompileImage.slots[slot], nullptr);
  // The image is shared by the whole process, so the entry must go back before other tests use it.
  // The check above is an EXPECT, which lets this line run even when it fails.
  __glListCompileImage.slots[slot] = kept;
  __glDestroyContext(second);
  __glDestroyContext(first);
}

TEST_F(ContextEnv, ContextsHoldAndGiveBackOneUseOfEachSharedMutex) {
  // The mutexes are globals whose use counts may not start at zero, so the test compares with the
  // counts found on entry: two contexts add 2, and destroying both takes 2 away.
  const int32_t textures = __glSharedTextureMutex.useCount;
  const int32_t buffers = __glSharedBufferMutex.useCount;
  GLContext* a = create();
  GLContext* b = create();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(__glSharedTextureMutex.useCount, textures + 2);
  EXPECT_EQ(__glSharedBufferMutex.useCount, buffers + 2);
  __glDestroyContext(a);
  __glDestroyContext(b);
  EXPECT_EQ(__glSharedTextureMutex.useCount, textures);
  EXPECT_EQ(__glSharedBufferMutex.useCount, buffers);
  EXPECT_EQ(qmctx::gLiveBlocks, 0);
}

TEST_F(ContextEnv, ARefusedDeviceHookTakesBackTheWholeContext) {
  const int32_t textures = __glSharedTextureMutex.useCount;
  // The device hook refuses by returning 0. Its call count of 1 below shows that creation got as
  // far as the device, so the blocks and the mutex use gained before that point have to be given
  // back.
  qmctx::gCreateHookResult = 0;
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(qmctx::gCreateHookCalls, 1);
  EXPECT_EQ(qmctx::gLiveBlocks, 0);  // record and name tables alike
  EXPECT_EQ(__glSharedTextureMutex.useCount, textures);
}

// Refuses the matrix-stack blocks (calloc of GLMatrix records) and counts
// every other block as the fixture does.
void* refuseMatrixStacks(void* ctx, size_t n, size_t size) {
  // Picks out the matrix stacks by element size alone. It returns before the counting function is
  // reached, so a refused request leaves the live count unchanged.
  if (size == sizeof(GLMatrix)) return nullptr;
  return qmctx::countedCalloc(ctx, n, size);
}

TEST_F(ContextEnv, FailedMatrixStacksFailCreationAndLeaveNothing) {
  const int32_t textures = __glSharedTextureMutex.useCount;
  // Has to be replaced before create(), which hands these imports to the new context.
  imports_.calloc = refuseMatrixStacks;
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(qmctx::gCreateHookCalls, 0);  // the device never saw the context
  EXPECT_EQ(qmctx::gLiveBlocks, 0);
  EXPECT_EQ(__glSharedTextureMutex.useCount, textures);
}

TEST_F(ContextEnv, AContextWithoutADriContextHoldsOnlyItsFrame) {
  // The DRI context decides how much is built. Without it the record gets its API kind and exports
  // but no name tables and no device functions, and the device hook is not called.
  imports_.driContext = nullptr;
  GLContext* gc = create(kGLApiES2);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->apiKind, kGLApiES2);
  EXPECT_NE(gc->exports.makeCurrent, nullptr);
  EXPECT_EQ(gc->textures.textureNames, nullptr);
  EXPECT_FALSE(__glDeviceHas<kDevMakeCurrent>(gc));
  EXPECT_EQ(qmctx::gCreateHookCalls, 0);
  // Destruction answers 1 here, against 0 for the contexts of the first test, which were created
  // with a DRI context and an empty device.
  EXPECT_EQ(__glDestroyContext(gc), 1u);
  EXPECT_EQ(qmctx::gLiveBlocks, 0);
}

TEST_F(ContextEnv, DeviceTableDefaultsFillSlotsZeroTo195) {
  GLDeviceTable t = {};
  __glInitDeviceTableDefaults(&t);
  // The expected table is written out as three sets of slot numbers; a slot in none of them is
  // expected to do nothing. Slot 0 returns 1, slot 68 returns 0, slot 4 is empty and slot 5 is a
  // no-op.
  const std::set<int> ones = {0, 1};
  const std::set<int> zeros = {68, 112, 137, 151, 167, 168, 169, 170, 171, 172, 178, 183, 187, 188, 189, 193};
  const std::set<int> empty = {4,   18,  20,  21,  23,  24,  25,  32,  69,  70,  73,  74,  91,  115,
                               116, 117, 118, 119, 120, 121, 122, 123, 124, 128, 129, 130, 134, 135,
                               144, 180, 181, 182, 190, 191, 192};
  for (int s = 0; s < int(kGLDeviceSlotCount); ++s) {
    GLDeviceDefault want = GLDeviceDefault::kNop;
    if (ones.count(s)) want = GLDeviceDefault::kReturn1;
    if (zeros.count(s)) want = GLDeviceDefault::kReturn0;
    // Comes last so that it overrides the earlier choices: from slot 196 on there is no default,
    // whatever the sets say.
    if (empty.count(s) || s >= 196) want = GLDeviceDefault::kNone;
    EXPECT_EQ(__glDeviceSlotInfo[s].defaultKind, want) << "slot " << s;
    // Compares the filled table with the same expectation, so the descriptive rows and the
    // function that does the filling cannot drift apart.
    EXPECT_EQ(t.slots[s] != nullptr, want != GLDeviceDefault::kNone) << "slot " << s;
  }
}

TEST_F(ContextEnv, LimitsAndDefaultStateBeforeTheDeviceRaisesThem) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  const GLLimits& l = gc->limits;
  EXPECT_EQ(l.maxTextureSize, 64);
  // The limit is kept in components. Divided by four it gives vectors, so 128 here means 512
  // stored components.
  EXPECT_EQ(l.maxVertexUniformComponents / 4, 128);
  EXPECT_EQ(l.maxViewportWidth, 1024);
  EXPECT_EQ(l.maxDrawBuffers, 1);
  EXPECT_EQ(l.maxCombinedUniformComponents[2], 58368);
  EXPECT_EQ(l.unreportedLimits[2], 2048);
  EXPECT_EQ(l.maxProgramParameters[1], 24);
  EXPECT_EQ(l.pointSizeRange[1], 1.0f);
  EXPECT_NE(l.extensions, nullptr);  // built at creation

  const GLCoreState& s = gc->state;
  EXPECT_EQ(s.point.pointSizeMax, 100.0f);  // above the range until the device raises it
  EXPECT_EQ(s.point.pointSpriteCoordOrigin, GLenum(GL_UPPER_LEFT));
  EXPECT_EQ(s.line.lineWidthClamped, 1.0f);
  EXPECT_EQ(s.line.lineStipplePattern, 0xFFFF);
  EXPECT_EQ(s.polygon.cullFaceMode, GLenum(GL_BACK));
  // The stipple is 32 by 32 bits, or 128 bytes. Checking the last byte catches a fill that stops
  // short.
  EXPECT_EQ(s.polygon.polygonStipplePattern[127], 0xFF);
  EXPECT_EQ(s.depth.depthFunc, GLenum(GL_LESS));
  EXPECT_EQ(s.depth.clearDepth, 1.0f);
  EXPECT_EQ(s.stencil.stencilSeparate[1].valueMask, 0xFFFFFFFFu);
  EXPECT_EQ(s.stencil.stencilExtTwoSide[0].depthPassOp, GLenum(GL_KEEP));
  EXPECT_EQ(s.stencil.activeStencilFace, GLenum(GL_FRONT));
  EXPECT_EQ(s.colorBuffer.blendDstAlpha, GLenum(GL_ZERO));
  EXPECT_EQ(s.colorBuffer.clampReadColor, 0x891Du);
  EXPECT_EQ(s.colorBuffer.colorMasks[7][3], 1);
  for (uint32_t h : s.hints.hints) EXPECT_EQ(h, GLenum(GL_DONT_CARE));
  EXPECT_EQ(s.current.color[0], 1.0f);
  EXPECT_EQ(s.current.genericAttribs[15][3], 1.0f);
  EXPECT_EQ(s.raster.distance, 1.0f);
  EXPECT_EQ(s.multisample.sampleCoverageValue, 1.0f);
  EXPECT_EQ(s.enables.multisample, 1);
  EXPECT_EQ(s.enables.dither, 1);
  EXPECT_EQ(s.rasterFeatures[0], 4u);
  EXPECT_EQ(s.rasterFeatures[1], 4u);
  EXPECT_EQ(s.rasterMasks[1], 0xFFFFFFFFu);
  EXPECT_EQ(gc->textures.proxies[11].params.depthTextureMode, GLenum(GL_LUMINANCE));
  __glDestroyContext(gc);
}

}  // namespace

namespace {

// Fails the allocation numbered gFailAt (counted from 0) and every later
// one, so that each step of context creation meets a failure in turn.
int gAllocations = 0;
int gFailAt = -1;
// Nothing is refused or numbered while gFailAt is negative, because the test ends at its first
// half. With gFailAt at 2, allocations 0 and 1 succeed and numbers 2, 3 and so on fail.
bool refuse() { return gFailAt >= 0 && gAllocations++ >= gFailAt; }
// A refused request does not reach the counting function, so the live count covers only blocks
// that were really handed out.
void* sweepMalloc(void* ctx, size_t size) { return refuse() ? nullptr : qmctx::countedMalloc(ctx, size); }
void* sweepCalloc(void* ctx, size_t n, size_t size) {
  return refuse() ? nullptr : qmctx::countedCalloc(ctx, n, size);
}

}  // namespace

TEST_F(ContextEnv, EveryFailedAllocationDuringCreationIsSurvived) {
  imports_.malloc = sweepMalloc;
  imports_.calloc = sweepCalloc;
  int created = 0;
  // Moves the first failure one allocation later each round. Creation may already succeed with
  // some blocks refused, so the sweep goes on until three contexts have been made, with 400 rounds
  // as an upper bound.
  for (int n = 0; n < 400 && created < 3; ++n) {
    SCOPED_TRACE(n);
    gAllocations = 0;
    gFailAt = n;
    // Starts each round from zero, so a leak in one round is reported there and not again in the
    // later ones.
    qmctx::gLiveBlocks = 0;
    GLContext* gc = create();
    // Turns the refusals off before destruction, so the round tests failures during creation
    // alone.
    gFailAt = -1;
    // Either no context and nothing left behind, or a context whose
    // destruction gives everything back.
    if (gc) {
      ++created;
      __glDestroyContext(gc);
    }
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
  }
}

namespace {

void* refuseCalloc(void*, size_t, size_t) { return nullptr; }
void* refuseMalloc(void*, size_t) { return nullptr; }
void* refuseRealloc(void*, void*, size_t) { return nullptr; }

}  // namespace

// Each module row meets failing allocations in its initialiser in turn, on a
// context built the way creation builds it: the rows before it succeed, the
// rows after it run normally, and the free functions of every row then give
// back everything, whatever the failing row managed to build.
TEST_F(ContextEnv, EveryModuleInitialiserFailingLeavesNothingBehind) {
  imports_.driContext = nullptr;  // the frame only: the rows are run here
  for (size_t failing = 0; failing < kGLModuleCount; ++failing) {
    const GLModule& row = kGLModules[failing];
    if (!row.init) continue;
    SCOPED_TRACE(row.name);
    qmctx::gLiveBlocks = 0;
    GLContext* gc = create();
    ASSERT_NE(gc, nullptr);
    // A copy by value of the context's own imports, kept to undo the refusing functions installed
    // for the failing row.
    const GLImports working = gc->imports;
    // Both run while the imports still work, so the first refused allocation of a round belongs to
    // the row under test.
    __glInitImplementationLimits(&gc->limits);
    __glInitObjectDefaults(gc);
    for (size_t i = 0; i < kGLModuleCount; ++i) {
      if (!kGLModules[i].init) continue;
      if (i == failing) {
        gc->imports.calloc = refuseCalloc;
        gc->imports.malloc = refuseMalloc;
        gc->imports.realloc = refuseRealloc;
      }
      kGLModules[i].init(gc);
      // Restored after each row, which confines the refusals to the failing one and lets the rows
      // after it allocate normally.
      gc->imports = working;
    }
    // The rows were run by hand, so their state is freed by hand as well. It must go before the
    // record that holds it, which the next line releases.
    __glFreeModules(gc);
    gc->imports.free(nullptr, gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
  }
}

TEST(ModuleRows, OrdersFollowTheRanksAndEveryRowAppearsOnce) {
  // Creation order is the row order; destruction and sharing name each row
  // with a free or share function exactly once, in rank order.
  std::set<uint8_t> freed(kGLModuleFreeOrder.begin(), kGLModuleFreeOrder.end());
  std::set<uint8_t> shared(kGLModuleShareOrder.begin(), kGLModuleShareOrder.end());
  EXPECT_EQ(freed.size(), kGLModuleFreeOrder.size());
  EXPECT_EQ(shared.size(), kGLModuleShareOrder.size());
  // Ranks count from 1, so position 0 must name the row with rank 1. Rank 0 is left to mean that a
  // row has no such function.
  for (size_t i = 0; i < kGLModuleFreeOrder.size(); ++i)
    EXPECT_EQ(kGLModules[kGLModuleFreeOrder[i]].freeRank, i + 1);
  for (size_t i = 0; i < kGLModuleShareOrder.size(); ++i)
    EXPECT_EQ(kGLModules[kGLModuleShareOrder[i]].shareRank, i + 1);
  for (const GLModule& m : kGLModules) {
    // Function and rank must be given together: a function without a rank would have no place in
    // the order, and a rank without a function would put a null pointer there.
    EXPECT_EQ(m.free != nullptr, m.freeRank != 0) << m.name;
    EXPECT_EQ(m.share != nullptr, m.shareRank != 0) << m.name;
  }
  // Pins the two ends of both orders by name, so renumbering the ranks consistently but in another
  // order still fails if an end moves.
  EXPECT_EQ(kGLModules[kGLModuleFreeOrder.front()].free, &__glFreeAttribStacks);
  EXPECT_EQ(kGLModules[kGLModuleFreeOrder.back()].free, &__glFreeVdpauState);
  EXPECT_EQ(kGLModules[kGLModuleShareOrder.front()].share, &__glShareListState);
  EXPECT_EQ(kGLModules[kGLModuleShareOrder.back()].share, &__glShareSyncObjects);
}
