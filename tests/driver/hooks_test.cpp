// Context-level device hooks: strings and limits per API kind, version
// strings of 3.x contexts, the format choosers, application flags and
// class, swap interval, interop queries, shader serials, and the flushes
// submitting to the kernel-interface stand-in.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>

#include "context_test_support.h"
#include "device/hw_shader.h"
#include "driver/hooks.h"
#include "device/hw_texture.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/nametable.h"
#include "platform/appprofile.h"
#include "screen_test_support.h"

namespace {

using qmctx::ContextEnv;

std::string str(const char* s) { return s ? s : "(null)"; }

class Hooks : public ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // Installed before a test calls create(), so the contexts made there take their strings from
    // the hook under test.
    device_.hooks.getString = __glQ7ExcGetString;
  }
  // A HwContext whose leading part carries the application record and flags.
  void attachHw(GLContext* gc, uint32_t appId, uint64_t flagWord) {
    // Clearing the whole head leaves just the two pointers set below non-null, and nothing from an
    // earlier call in the same test carries over.
    memset(&hw_, 0, sizeof hw_);
    app_ = HwAppRecord{};
    app_.applicationId = appId;
    // The flags record points at the same application record as the device part of the head, so a
    // hook sees one application id whichever way it goes.
    flags_ = HwAppFlags{&app_, flagWord};
    hw_.device.appRecord = &app_;
    hw_.appFlags = &flags_;
    // The head comes first in the hardware context record.
    __glDeviceSetHwContext(gc->deviceTable, reinterpret_cast<HwContext*>(&hw_));
  }
  // Just the head is stored here, not a full HwContext. A hook called after attachHw may therefore
  // read no further than the head.
  HwContextHead hw_;
  HwAppRecord app_;
  HwAppFlags flags_;
};

TEST_F(Hooks, StringsByApiKind) {
  struct Case {
    uint32_t api;
    const char* version;
    const char* shading;
  } cases[] = {{kGLApiDesktop, "3.2 Mesa  21.00.26", "1.50"},
               {kGLApiES1, "OpenGL ES-CM 1.1", nullptr},
               {kGLApiES2, "OpenGL ES 2.0 21.00.26", "1.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    GLContext* gc = create(c.api);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(str(gc->limits.version), c.version);
    // str maps null to "(null)" on both sides, so the ES1 row passes exactly when the context has
    // no shading-language string.
    EXPECT_EQ(str(gc->limits.shadingLanguageVersion), str(c.shading));
    EXPECT_EQ(str(gc->limits.vendor), kQmVendorString);
    EXPECT_EQ(str(gc->limits.renderer), "QM Orvan GPU");
    // The numeric version has to agree with the "3.2" at the start of the desktop string; the ES
    // rows check the strings alone.
    if (c.api == kGLApiDesktop) {
      EXPECT_EQ(gc->version.major, 3u);
      EXPECT_EQ(gc->version.minor, 2u);
    }
    __glDestroyContext(gc);
  }
}

TEST_F(Hooks, LimitsAreRaisedAndUnnamedFieldsKeepTheirDefaults) {
  GLLimits defaults = {};
  // A second set of limits filled without the device. Comparing with it, rather than with
  // written-out numbers, keeps the checks on untouched fields valid when a default changes.
  __glInitImplementationLimits(&defaults);
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  const GLLimits& l = gc->limits;
  EXPECT_EQ(l.queryCounterBits, 64);
  EXPECT_EQ(l.maxViewportWidth, 16384);
  EXPECT_EQ(l.maxViewportHeight, 8192);
  EXPECT_EQ(l.maxCombinedTextureImageUnits, 48);
  EXPECT_EQ(l.maxMipmapLevels, 15);
  EXPECT_EQ(l.maxGeometryInputComponents, 64);
  EXPECT_EQ(l.maxGeometryOutputComponents, 128);
  EXPECT_EQ(l.maxBindableUniforms[2], 12);
  EXPECT_EQ(l.maxNameStackDepth, 128);
  EXPECT_EQ(l.programMatrixStacks, 16);
  EXPECT_EQ(l.unreportedLimits[0], 32);
  // Raising works by element, not by array: entry 0 becomes 32 while entry 2 of the same array
  // keeps its default.
  EXPECT_EQ(l.unreportedLimits[2], defaults.unreportedLimits[2]);
  EXPECT_FLOAT_EQ(l.pointSizeRange[0], 0.5f);
  EXPECT_FLOAT_EQ(l.lineWidthRange[0], 0.1f);
  EXPECT_FLOAT_EQ(l.lineWidthRange[1], 128.0f);
  EXPECT_EQ(l.maxProgramParameters[1], 224);
  EXPECT_EQ(l.maxProgramEnvParameters[1], 24);
  EXPECT_EQ(l.maxProgramTexIndirections, 40);
  EXPECT_EQ(l.maxRenderbufferWidth, 9600);
  EXPECT_EQ(l.maxTransformFeedbackSeparateAttribs, 4);
  // The first three bytes become 1 and the fourth has to come through with its default, so a write
  // of the whole four-byte group would fail here.
  EXPECT_EQ(std::vector<int>(l.featureBytes, l.featureBytes + 4),
            (std::vector<int>{1, 1, 1, defaults.featureBytes[3]}));
  EXPECT_EQ(std::vector<int32_t>(l.furtherWords, l.furtherWords + 6),
            (std::vector<int32_t>{1024, 0, 8, 8, 8, 1}));
  // Not named by the device: the defaults stay.
  EXPECT_EQ(l.maxUniformBlockSize, defaults.maxUniformBlockSize);
  EXPECT_EQ(l.maxElementsVertices, defaults.maxElementsVertices);
  EXPECT_EQ(l.maxSeparable2DWidth, defaults.maxSeparable2DWidth);
  __glDestroyContext(gc);
}

TEST_F(Hooks, VersionStringsOfThreeXContexts) {
  struct Case {
    uint32_t major, minor;
    const char* version;
    const char* shading;
  } cases[] = {{3, 0, "3.0 Mesa  21.00.26", "1.30"},
               {3, 1, "3.1 Mesa  21.00.26", "1.40"},
               {3, 2, "3.2 Mesa  21.00.26", "1.50"},
               {3, 3, "kept", "kept"},
               {2, 1, "kept", "kept"}};
  for (const Case& c : cases) {
    // A zeroed context with a version is all the hook is given, which lets the table cover
    // versions that create() would not produce.
    GLContext gc = {};
    gc.version.major = c.major;
    gc.version.minor = c.minor;
    GLLimits l = {};
    // Both strings start as "kept" to tell an untouched field from a written one. For 3.3 and 2.1
    // the hook still returns 1 but leaves both alone; for 3.1 it writes "3.1 Mesa  21.00.26" and
    // "1.40".
    l.version = l.shadingLanguageVersion = "kept";
    EXPECT_EQ(__glQ7ExcGetVersionStrings(&gc, &l), 1u);
    EXPECT_EQ(str(l.version), c.version) << c.major << "." << c.minor;
    EXPECT_EQ(str(l.shadingLanguageVersion), c.shading) << c.major << "." << c.minor;
  }
}

TEST_F(Hooks, FormatChoosersByHookAndFlag) {
  // Expected answers for the render and texture choosers, each with flag 0 and then flag 1. The
  // flag can matter to one chooser and not the other: GL_COMPRESSED_RGB_S3TC_DXT1_EXT renders as
  // 55 or 44 but is 44 as a texture both times. The last row's 0x12345 gets 69 in all four
  // columns.
  struct Case {
    uint32_t format;
    uint32_t render, renderFlag, texture, textureFlag;
  } cases[] = {
      {GL_RGB8, 69, 69, 49, 49},
      {GL_RGBA, 69, 69, 69, 69},
      {GL_RGBA8, 69, 69, 69, 69},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 56, 46, 56, 46},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 55, 44, 44, 44},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, 68, 70, 117, 70},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 85, 69, 81, 69},
      {0x83A2, 58, 69, 69, 69},
      {GL_DEPTH_COMPONENT32, 54, 54, 52, 52},
      {GL_RGB565, 44, 44, 69, 69},
      {GL_RGBA16_SNORM, 69, 69, 113, 113},
      {1, 11, 11, 11, 11},
      {2, 34, 34, 34, 34},
      {GL_ALPHA, 0, 0, 0, 0},
      {GL_COMPRESSED_INTENSITY, 25, 25, 25, 25},
      {GL_SLUMINANCE8, 81, 81, 81, 81},
      {GL_STENCIL_INDEX16, 90, 90, 90, 90},
      {GL_RGB10_A2UI, 112, 112, 112, 112},
      {GL_DEPTH24_STENCIL8, 60, 60, 60, 60},
      {GL_DEPTH_COMPONENT, 52, 52, 52, 52},  // no depth surface bound for reading
      {0x12345, 69, 69, 69, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(__glQ7ExcChooseRenderFormat(c.format, 0), c.render);
    EXPECT_EQ(__glQ7ExcChooseRenderFormat(c.format, 1), c.renderFlag);
    EXPECT_EQ(__glQ7ExcChooseTextureFormat(c.format, 0), c.texture);
    EXPECT_EQ(__glQ7ExcChooseTextureFormat(c.format, 1), c.textureFlag);
  }
}

TEST_F(Hooks, ApplicationFlagsAndClass) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  // Starts at a value that is not an answer, so the 0 below proves that the hook writes its result
  // even when the context has no hardware context.
  uint64_t flags = 77;
  __glQ7ExcGetDeviceFlags(gc, &flags);  // no HwContext yet
  EXPECT_EQ(flags, 0u);
  // Without a hardware context the answer is 4, the same as for application ids 111 and 0 in the
  // table below.
  EXPECT_EQ(__glQ7ExcGetHwGeneration(gc), 4u);

  const struct {
    uint32_t appId, generation;
  } cases[] = {{89, 0}, {132, 1}, {123, 2}, {110, 3}, {111, 4}, {0, 4}};
  for (const auto& c : cases) {
    // The flag word differs from row to row, so a stale answer would show. For id 89 it is
    // 0x4000000059, whose bit 38 also proves that the upper half of the 64-bit word survives.
    attachHw(gc, c.appId, 0x4000000000ull + c.appId);
    EXPECT_EQ(__glQ7ExcGetHwGeneration(gc), c.generation) << c.appId;
    __glQ7ExcGetDeviceFlags(gc, &flags);
    EXPECT_EQ(flags, 0x4000000000ull + c.appId);
  }
  // Detached before destruction because the hardware context is a member of the fixture, not
  // something the GL context may release.
  __glDeviceSetHwContext(gc->deviceTable, nullptr);
  __glDestroyContext(gc);
}

TEST_F(Hooks, SwapInterval) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  device_.kernel.vsyncDefault = 1;
  // With vsyncDefault at 1, a flag of 0 returns the option itself, such as 3, except that
  // 0x80000000 selects the default. A nonzero flag overrides the option: option 3 with flag 7
  // gives 1.
  const struct {
    int32_t option;
    uint32_t flag, answer;
  } cases[] = {{0, 1, 1}, {0, 0, 0}, {3, 0, 3}, {3, 7, 1}, {int32_t(0x80000000u), 0, 1}};
  for (const auto& c : cases) {
    device_.kernel.vsyncOption = c.option;
    EXPECT_EQ(__glQ7ExcGetSwapInterval(gc, nullptr, c.flag), c.answer) << c.option << " " << c.flag;
  }
  // The option is still 0x80000000 from the last row. Changing the default to 5 shows that the
  // earlier 1 was read from vsyncDefault and is not a constant.
  device_.kernel.vsyncDefault = 5;
  EXPECT_EQ(__glQ7ExcGetSwapInterval(gc, nullptr, 0), 5u);
  __glDestroyContext(gc);
}

// The functions take no context, so the counters live outside any one context. The expected
// numbers hold only while nothing earlier in the same process has drawn a serial. The calls are
// interleaved to show that a vertex id does not advance the fragment or geometry count.
TEST(HookSerials, EachKindCountsFromOneOnItsOwn) {
  EXPECT_EQ(__glQ7ExcNextVertexShaderId(), 1u);
  EXPECT_EQ(__glQ7ExcNextVertexShaderId(), 2u);
  EXPECT_EQ(__glQ7ExcNextFragmentShaderId(), 1u);
  EXPECT_EQ(__glQ7ExcNextGeometryShaderId(), 1u);
  EXPECT_EQ(__glQ7ExcNextVertexShaderId(), 3u);
  EXPECT_EQ(__glQ7ExcNextFragmentShaderId(), 2u);
}

TEST_F(Hooks, InteropDeviceAndScreenInfo) {
  AdapterRecord adapter = {};
  device_.adapter = &adapter;
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  InteropInfoRequest r = {};
  // Success is 0 for the device query but 1 for the screen query below, so callers cannot share
  // one success test.
  EXPECT_EQ(__glQ7ExcInteropGetDeviceInfo(gc, &r), 0u);
  EXPECT_EQ(r.words[3], reinterpret_cast<uint64_t>(&device_));
  EXPECT_EQ(r.words[4], reinterpret_cast<uint64_t>(&adapter.info));
  // Cleared so that words left by the device query cannot satisfy the checks on the screen query,
  // which puts the same pointers at other indices.
  r = {};
  EXPECT_EQ(__glQ7ExcInteropGetScreenInfo(gc, &r), 1u);
  EXPECT_EQ(r.words[2], reinterpret_cast<uint64_t>(&device_));
  EXPECT_EQ(r.words[3], 208u);
  EXPECT_EQ(r.words[7], reinterpret_cast<uint64_t>(&adapter.info));
  EXPECT_EQ(__glQ7ExcInteropGetDeviceInfo(gc, nullptr), 4u);
  EXPECT_EQ(__glQ7ExcEmptyHook219(gc, &r), 0u);
  __glDestroyContext(gc);
  // The adapter is a local of this test, so the fixture's device must not keep its address after
  // the test returns.
  device_.adapter = nullptr;
}

TEST_F(Hooks, InteropObjectQueriesRefuseWhatDoesNotExistOrFit) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  // Fresh, empty tables replace the context's own, which guarantees that name 5 exists in none of
  // them and every lookup below misses.
  GLNameTable* textures = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr);
  GLNameTable* buffers = __glNewNameTableOfKind(gc, kGLNamesBuffers, nullptr);
  GLNameTable* renderbuffers = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
  ASSERT_TRUE(textures && buffers && renderbuffers);
  // The object state is saved as a whole and the texture table separately, because the three
  // tables sit in two parts of the context.
  GLObjectState saved = gc->objects;
  GLNameTable* savedTextures = gc->textures.textureNames;
  gc->textures.textureNames = textures;
  gc->objects.bufferNames = buffers;
  gc->objects.renderbufferNames = renderbuffers;

  InteropBufferRequest b = {5, 0, 0};
  EXPECT_EQ(__glQ7ExcInteropGetBuffer(gc, &b), 4u);
  InteropRenderbufferRequest rb = {5, 0, {}};
  EXPECT_EQ(__glQ7ExcInteropGetRenderbuffer(gc, &rb), 4u);
  const uint32_t targets[] = {GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                              GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_1D};
  for (uint32_t target : targets) {
    // The object starts null and has to stay null, so a refused query hands out no pointer. The
    // targets include a cube face and the whole cube map, which are separate enums.
    InteropTextureRequest t = {5, target, 0, 0, {}, nullptr};
    EXPECT_EQ(__glQ7ExcInteropGetTexture(gc, &t), 4u) << target;
    EXPECT_EQ(__glQ7ExcInteropGetTextureImage(gc, &t), 4u) << target;
    EXPECT_EQ(t.object, nullptr);
  }
  EXPECT_EQ(__glQ7ExcInteropGetTexture(gc, nullptr), 4u);

  InteropReleaseTarget rt = {5, 3};
  InteropReleaseRequest rel = {1, 0, &rt};
  // Releasing answers 0 even though texture 5 does not exist, unlike the queries above, which
  // answer 4.
  EXPECT_EQ(__glQ7ExcInteropReleaseTexture(gc, &rel), 0u);
  rt.bit = 40;  // outside the word: nothing to clear
  EXPECT_EQ(__glQ7ExcInteropReleaseTexture(gc, &rel), 0u);
  rel.target = nullptr;
  EXPECT_EQ(__glQ7ExcInteropReleaseTexture(gc, &rel), 0u);

  // The context's own tables go back first. Otherwise it would still point at the three tables
  // freed next when it is destroyed.
  gc->objects = saved;
  gc->textures.textureNames = savedTextures;
  __glFreeNameTable(gc, textures);
  __glFreeNameTable(gc, buffers);
  __glFreeNameTable(gc, renderbuffers);
  __glDestroyContext(gc);
}

// The flush hooks submit what the context's command manager holds.
// A complete 2D texture with a hardware record answers with its level's
// words, its record or its storage; the level must lie in its range and the
// target must be of its kind; without a hardware record it is not found.
TEST_F(Hooks, InteropTextureQueriesAnswerFromTheObject) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  GLNameTable* textures = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr);
  ASSERT_NE(textures, nullptr);
  GLNameTable* savedTextures = gc->textures.textureNames;
  gc->textures.textureNames = textures;

  // Two levels are declared but just level 0 has a size. That is enough for completeness, since
  // the GL_LINEAR minification filter set below uses no mipmaps.
  GLTextureImage levels[2] = {};
  levels[0].storedWidth = levels[0].width = 8;
  levels[0].storedHeight = levels[0].height = 4;
  levels[0].storedDepth = levels[0].depth = 1;
  levels[0].internalFormat = GL_RGBA8;
  levels[0].layerCount = 1;
  GLTextureImage* face = levels;
  HwTexture hw = {};
  // Serves purely as a distinct address: the queries hand the pointer back and the test compares
  // it.
  int storage = 0;
  hw.storage = reinterpret_cast<HwResourceRecord*>(&storage);
  GLTextureObject tex = {};
  tex.targetIndex = kGLTexture2D;
  tex.images = &face;
  tex.allocatedFaces = 1;
  tex.allocatedLevels = 2;
  tex.params.minFilter = GL_LINEAR;
  tex.params.magFilter = GL_LINEAR;
  tex.params.maxLevel = 1;
  tex.hwTexture = &hw;
  ASSERT_TRUE(__glStoreObject(gc, textures, 5, &tex));

  InteropTextureRequest t = {5, GL_TEXTURE_2D, 0, 0, {}, nullptr};
  ASSERT_EQ(__glQ7ExcInteropGetTexture(gc, &t), 0u);
  EXPECT_EQ(t.object, &hw);
  // The words are internal format, width, height and storage address of the level: GL_RGBA8, 8, 4
  // and &storage.
  EXPECT_EQ(t.levelWords[0], uint64_t(GL_RGBA8));
  EXPECT_EQ(t.levelWords[1], 8u);
  EXPECT_EQ(t.levelWords[2], 4u);
  EXPECT_EQ(t.levelWords[3], reinterpret_cast<uint64_t>(&storage));
  // The same request is reused. The image query replaces the object, until now the hardware
  // record, with the record's storage.
  ASSERT_EQ(__glQ7ExcInteropGetTextureImage(gc, &t), 0u);
  EXPECT_EQ(t.object, static_cast<void*>(&storage));
  // Two levels are allocated and maxLevel is 1, so 2 is the first level out of range. It gets its
  // own code, 5, where a wrong target or a missing object gets 4.
  t.level = 2;
  EXPECT_EQ(__glQ7ExcInteropGetTexture(gc, &t), 5u);
  t.level = 0;
  t.target = GL_TEXTURE_RECTANGLE;
  EXPECT_EQ(__glQ7ExcInteropGetTexture(gc, &t), 4u);
  // The valid target is put back so that the missing hardware record is the sole cause of the last
  // refusal. The change to tex is seen because the table refers to this object.
  t.target = GL_TEXTURE_2D;
  tex.hwTexture = nullptr;
  EXPECT_EQ(__glQ7ExcInteropGetTexture(gc, &t), 4u);

  gc->textures.textureNames = savedTextures;
  __glFreeNameTable(gc, textures);
  __glDestroyContext(gc);
}

// Flushing needs a working command manager, so this fixture creates a device through the driver
// and uses the adapter's screen state as the hardware context. No GL context is involved.
class HookFlush : public qmscreen::ScreenEnv {
 protected:
  void SetUp() override {
    ScreenEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&table_, 0, sizeof table_);
    table_.creatorPid = getpid();
    table_.fd = fd_;
    // Answered before the device is created, so that creation already sees a single engine.
    qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, 1);
    ASSERT_EQ(__glQ7CreateDevice(&table_), 1u);
    ASSERT_NE(table_.device, nullptr);
  }
  void TearDown() override {
    // The device goes before the base fixture, which owns the descriptor the device was created
    // on.
    __glQ7DestroyDevice(&table_.device);
    ScreenEnv::TearDown();
  }
  HwContext* hw() { return reinterpret_cast<HwContext*>(&table_.device->adapter->screenState); }
  void writeCommand() {
    CommandManager* cm = table_.device->adapter->screenState.commandManager;
    uint32_t* p = nullptr;
    // Reserves two dwords and receives the write position in p. The matching end call must name
    // the same two dwords once they are filled.
    CmCommandRequest begin{0, 2, 0, 1, &p, 0};
    ASSERT_EQ(cmBeginCommand(cm, &begin), 0u);
    p[0] = 0x6C010001u;
    p[1] = 0x12345678u;
    CmCommandRequest end{0, 2, 0, 0, nullptr, 0};
    cmEndCommand(cm, &end);
  }
  ScreenThreadTable table_;
};

TEST_F(HookFlush, FlushAndDeviceFlushSubmitTheOpenBuffer) {
  // Creating the device may already have submitted something, so counts are relative. The old
  // count is also the index of the next submission.
  const int before = qmStandinSubmissionCount();
  writeCommand();
  EXPECT_EQ(__glQ7ExcFlush(hw()), 0u);
  ASSERT_EQ(qmStandinSubmissionCount(), before + 1);
  QmStandinSubmission s{};
  ASSERT_EQ(qmStandinGetSubmission(before, &s), 1);
  EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
  const std::vector<uint32_t> words(s.dwords, s.dwords + s.dwordCount);
  // Guards the unsigned subtractions below, which would wrap on a shorter buffer.
  ASSERT_GE(words.size(), 3u);
  // One further dword follows the command in the submitted buffer, which puts the two command
  // dwords third and second from the end.
  EXPECT_EQ(words[words.size() - 3], 0x6C010001u);
  EXPECT_EQ(words[words.size() - 2], 0x12345678u);

  // The first flush took the earlier command with it, so a new one is written to give the device
  // flush something to submit.
  writeCommand();
  __glQ7ExcFlushDevice(hw());
  EXPECT_EQ(qmStandinSubmissionCount(), before + 2);

  // A null context counts as nothing to flush: the answer is still 0 and the submission count
  // stays.
  EXPECT_EQ(__glQ7ExcFlush(nullptr), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), before + 2);
}

}  // namespace
