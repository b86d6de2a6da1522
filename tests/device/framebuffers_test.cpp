// Framebuffer objects and renderbuffers on a current context, with fixture
// framebuffers whose textures and renderbuffers sit in the context's name
// tables: the renderbuffer sample rules by chip and chip code, the format
// classes, storage per class and its failure, texture attachments prepared
// for rendering, the draw targets and read surfaces bound from them, and
// the hooks of binding and attachment changes.
#include <array>
#include <memory>

#include "device/draw_steps.h"
#include "device/framebuffers.h"
#include "device/render_targets.h"
#include "gl/nametable.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"
#include "platform/hwdevice.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

// Row numbers for __glTexFormatRow, used beside kRowRGBA8 and kRowD24S8.
constexpr uint32_t kRowD24X8 = 52, kRowS8 = 90;

// Adds renderbuffers, framebuffer records and a replaceable chip identity to the texture fixture.
// A test makes objects, writes their names into a framebuffer record, and then runs a hook. The
// results show up in hwc->targets and in the views of the attached objects. The record and the
// hook are separate steps throughout, so a test can look at the state between them.
class FboContext : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    // A fatal failure in the base SetUp returns from that function alone; without this line hwc
    // would be used although it may not be set.
    if (HasFatalFailure()) return;
    savedChip = hwc->head.device.chipIdentity;
    chip.fill(0);
    // The device reads its identity through this pointer, so writing to chip changes what later
    // calls see. TearDown has to put the old pointer back before the array is destroyed.
    hwc->head.device.chipIdentity = chip.data();
  }
  void TearDown() override {
    // hwc is null if the base set-up failed early, and then there is nothing to undo.
    if (hwc) {
      // Framebuffer records are locals of the test body, which has ended, so these pointers are
      // stale. They are cleared before the delete calls below can follow them.
      gc->drawFramebuffer = gc->readFramebuffer = nullptr;
      for (auto& rb : renderbuffers) {
        // The driver's part goes first, then the table entry, and the object itself last at
        // clear(). The reverse order would leave the table pointing at freed memory. Some tests
        // have already deleted a renderbuffer, so this call also meets objects whose hw is null.
        __glQ7ExcDeleteRenderbuffer(gc, rb.get());
        __glStoreObject(gc, gc->objects.renderbufferNames, rb->name, nullptr);
      }
      // Emptied while the base fixture still owns the textures; its TearDown runs last.
      for (auto& t : textures) __glStoreObject(gc, gc->textures.textureNames, t->obj.name, nullptr);
      hwc->head.device.chipIdentity = savedChip;
    }
    renderbuffers.clear();
    TexContext::TearDown();
  }

  // Takes effect for the calls that follow. Until a test calls this, both words are 0, as SetUp
  // clears the array.
  void setChip(uint32_t id, uint32_t code) {
    chip[kChipIdentityChipIdWord] = id;
    chip[kChipIdentityCodeWord] = code;
  }

  // A texture entered in the texture name table, its images in the given
  // internal format.
  GLTextureObject* named(const TexShape& s, uint32_t internalFormat = GL_RGBA8) {
    GLTextureObject* t = texture(s);
    // The image's internal format is separate from the shape's format row, and the two have to
    // agree. The default suits kRowRGBA8; depth rows need the second argument.
    for (auto& i : textures.back()->images) i.internalFormat = internalFormat;
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
    EXPECT_TRUE(__glStoreObject(gc, gc->textures.textureNames, t->name, t));
    return t;
  }
  // Makes the object and its empty driver record but no storage. A test that needs a view calls
  // __glQ7ExcRenderbufferStorage afterwards, which reads the size, format and requested samples
  // set here.
  GLRenderbufferObject* renderbuffer(uint32_t internalFormat, uint32_t row, int32_t w = 16,
                                     int32_t h = 16, int32_t samples = 0) {
    auto rb = std::make_unique<GLRenderbufferObject>();
    // Names run 500, 501 and so on. They stay unique because the vector does not shrink before
    // TearDown.
    rb->name = uint32_t(500 + renderbuffers.size());
    rb->internalFormat = internalFormat;
    rb->requestedSamples = samples;
    rb->width = w;
    rb->height = h;
    rb->format = __glTexFormatRow(row);
    __glQ7ExcCreateRenderbuffer(gc, rb.get());
    EXPECT_TRUE(__glStoreObject(gc, gc->objects.renderbufferNames, rb->name, rb.get()));
    renderbuffers.push_back(std::move(rb));
    // rb is empty after the move, so the pointer comes from the vector.
    return renderbuffers.back().get();
  }

  // Writes the record and calls no hook, so targets and views stay as they are until bind() or an
  // attachment hook runs. An array layer or cube face is passed in face, a 3D slice in layer.
  static void attachTexture(GLFramebufferObject& fb, uint32_t index, const GLTextureObject* t,
                            int32_t level = 0, uint32_t face = 0, int32_t layer = 0,
                            uint32_t layered = 0) {
    fb.attachments[index] = {GL_TEXTURE, t->name, level, int32_t(face), layer, uint8_t(layered)};
  }
  static void attachRenderbuffer(GLFramebufferObject& fb, uint32_t index,
                                 const GLRenderbufferObject* rb) {
    fb.attachments[index] = {GL_RENDERBUFFER, rb->name, 0, 0, 0, 0};
  }
  // One draw buffer and the read buffer, both on colour attachment 0. Tests that render to further
  // attachments extend drawBuffers themselves.
  static GLFramebufferObject framebuffer(uint32_t name) {
    GLFramebufferObject fb = {};
    fb.name = name;
    fb.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
    fb.drawBufferCount = 1;
    fb.readBuffer = GL_COLOR_ATTACHMENT0;
    return fb;
  }
  // Binds the framebuffer for drawing and reading, as the GL side does:
  // the record first, then the hooks.
  void bind(GLFramebufferObject* fb) {
    // The old bindings are read before they are overwritten, because the hooks take both old and
    // new. Passing null unbinds, which a test needs when its framebuffer goes out of scope before
    // the next bind.
    GLFramebufferObject* oldDraw = gc->drawFramebuffer;
    GLFramebufferObject* oldRead = gc->readFramebuffer;
    gc->drawFramebuffer = gc->readFramebuffer = fb;
    __glQ7ExcOnBindDrawFramebuffer(gc, oldDraw, fb);
    __glQ7ExcOnBindReadFramebuffer(gc, oldRead, fb);
  }
  // Finds the view of one slice of one level, or null when the level has no slice table or the
  // slice is past its end. Tests rely on null to show that no view was made. The texture must
  // already have its hwTexture. Layered views are kept in levelView and are not found here.
  static HwResourceView* sliceView(GLTextureObject* t, uint32_t face = 0, uint32_t level = 0,
                                   uint32_t slice = 0) {
    HwTexLevel& r = t->hwTexture->levels[face][level];
    return r.slices && slice < r.sliceCount ? r.slices[slice].view : nullptr;
  }

  // hwc points into this array during the test, so it must live as long as the fixture.
  std::array<uint32_t, kChipIdentityWords> chip{};
  uint32_t* savedChip = nullptr;
  // Owns the objects that the name table refers to by raw pointer.
  std::vector<std::unique_ptr<GLRenderbufferObject>> renderbuffers;
};

// ---- renderbuffers -------------------------------------------------------------

TEST_F(FboContext, RenderbufferSamplesByChipAndChipCode) {
  // On chip 22 with code 0 a request rounds up to 2, 4, 8 or 16, so 3 gives 4 and 5 gives 8. Code
  // 89 turns multisampling off whatever the request. Chip 30 knows 0 and 4 alone: 1 gives 0, while
  // 2 and 16 both give 4. A negative request counts as none.
  const struct {
    uint32_t chipId, chipCode;
    int32_t requested, used;
  } cases[] = {
      {22, 0, 0, 0},  {22, 0, 2, 2},   {22, 0, 3, 4},   {22, 0, 4, 4},  {22, 0, 5, 8},
      {22, 0, 6, 8},  {22, 0, 8, 8},   {22, 0, 16, 16}, {18, 0, 3, 4},  {23, 0, 7, 8},
      {22, 89, 4, 0}, {18, 89, 16, 0}, {30, 0, 0, 0},   {30, 0, 1, 0},  {30, 0, 2, 4},
      {30, 0, 16, 4}, {22, 0, -3, 0},
  };
  // One record serves all rows. No driver record is created for it, as choosing the samples needs
  // the format and the request but no storage.
  GLRenderbufferObject rb{};
  rb.name = 1;
  rb.internalFormat = GL_RGBA8;
  rb.width = rb.height = 4;
  rb.format = __glTexFormatRow(kRowRGBA8);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chipId << " code " << c.chipCode << " asks "
                                    << c.requested);
    setChip(c.chipId, c.chipCode);
    rb.requestedSamples = c.requested;
    // The return value is the format class, and the sample count comes back through rb.samples.
    EXPECT_EQ(__glQ7ExcChooseRenderbufferSamples(hwc, &rb), kHwRenderbufferColour);
    EXPECT_EQ(rb.samples, c.used);
  }
}

TEST_F(FboContext, RenderbufferFormatClasses) {
  // 2 is colour, 3 depth, 4 depth with stencil and 8 stencil alone. 0 means that a renderbuffer
  // cannot have the format, which makes the storage call fail. The three-component floats split:
  // GL_RGB32F is colour but GL_RGB16F is 0.
  const struct {
    uint32_t format, formatClass;
  } cases[] = {
      {GL_STENCIL_INDEX, 8},     {GL_STENCIL_INDEX1, 8},      {GL_STENCIL_INDEX16, 8},
      {GL_DEPTH_COMPONENT, 3},   {GL_DEPTH_COMPONENT32, 3},   {GL_DEPTH_COMPONENT32F, 3},
      {GL_DEPTH_STENCIL, 4},     {GL_DEPTH24_STENCIL8, 4},    {GL_DEPTH32F_STENCIL8, 4},
      {GL_RGB, 2},               {GL_RGBA, 2},                {GL_R3_G3_B2, 2},
      {GL_RGB4, 2},              {GL_RGBA16, 2},              {GL_R8, 2},
      {GL_RG32UI, 2},            {GL_RGB32F, 2},              {GL_RGBA16F, 2},
      {GL_R11F_G11F_B10F, 2},    {GL_SRGB8_ALPHA8, 2},        {GL_RGB565, 2},
      {GL_RGB8I, 2},             {GL_RGB10_A2UI, 2},          {GL_RGB16F, 0},
      {GL_ALPHA8, 0},            {GL_LUMINANCE8, 0},          {GL_RGB9_E5, 0},
      {GL_COMPRESSED_RGB, 0},    {0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(__glQ7ExcRenderbufferFormatClass(c.format), c.formatClass) << std::hex << c.format;
}

// Storage per class: one two-dimensional resource of the renderbuffer's
// size and format, bound as the class's target, and a view of its kind.
TEST_F(FboContext, RenderbufferStoragePerClass) {
  // The RGB8 row is stored in the RGBA8 format, so its view has alphaOne set to stand for the
  // alpha the format lacks. Depth and stencil classes share one view type and differ in view
  // format and bind flags.
  const struct {
    const char* what;
    uint32_t format, row;
    int32_t samples;
    uint32_t formatClass;
    uint64_t bind;
    uint32_t viewType, viewFormat, alphaOne;
  } cases[] = {
      {"RGBA8", GL_RGBA8, kRowRGBA8, 0, 2, kCilFlagBindRenderTarget, kHwViewRenderTarget, 28, 0},
      {"RGB8 in RGBA8", GL_RGB8, kRowRGBA8, 0, 2, kCilFlagBindRenderTarget, kHwViewRenderTarget, 28, 1},
      {"4-sample RGBA8", GL_RGBA8, kRowRGBA8, 4, 2, kCilFlagBindRenderTarget, kHwViewRenderTarget, 28, 0},
      {"depth 24", GL_DEPTH_COMPONENT24, kRowD24X8, 0, 3, kCilFlagBindDepth, kHwViewDepthStencil, 45, 0},
      {"depth 24 stencil 8", GL_DEPTH24_STENCIL8, kRowD24S8, 0, 4,
       kCilFlagBindDepth | kCilFlagBindStencil, kHwViewDepthStencil, 135, 0},
      {"stencil 8", GL_STENCIL_INDEX8, kRowS8, 0, 8, kCilFlagBindStencil, kHwViewDepthStencil, 89, 0},
  };
  // With this chip and code a request of 4 is kept as 4, so samples can be compared with the
  // request directly.
  setChip(22, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 24 by 12 rather than square, so exchanged width and height would be noticed.
    GLRenderbufferObject* rb = renderbuffer(c.format, c.row, 24, 12, c.samples);
    ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 1u);
    EXPECT_EQ(rb->formatClass, c.formatClass);
    EXPECT_EQ(rb->samples, c.samples);
    ASSERT_NE(rb->hw->holder, nullptr);
    ASSERT_NE(rb->hw->view, nullptr);
    const CilResource* r = rb->hw->holder->resource;
    EXPECT_EQ(r->kind, kCilKind2D);
    EXPECT_EQ(r->width, 24u);
    EXPECT_EQ(r->height, 12u);
    EXPECT_EQ(r->levelCount, 1u);
    EXPECT_EQ(r->subresourceCount, 1u);
    EXPECT_EQ(r->format, c.viewFormat);
    EXPECT_EQ(r->sampleCount, uint32_t(c.samples));
    EXPECT_EQ(r->sampleMode, c.samples > 1 ? 1u : 0u);
    EXPECT_EQ((r->flags & kCilFlagMultisampled) != 0, c.samples > 1);
    // Compares the render target and depth bits. In the stencil 8 row both sides come to 0, which
    // says the resource is bound as neither.
    constexpr uint64_t kTargetBits = kCilFlagBindRenderTarget | kCilFlagBindDepth;
    EXPECT_EQ(r->flags & kTargetBits, c.bind & kTargetBits);
    EXPECT_EQ(rb->hw->view->viewType, c.viewType);
    EXPECT_EQ(rb->hw->view->format, c.viewFormat);
    EXPECT_EQ(rb->hw->view->resource, r);
    if (c.viewType == kHwViewRenderTarget) {
      EXPECT_EQ(rb->hw->view->rt.alphaOne, c.alphaOne);
    }
    // A new glRenderbufferStorage replaces the storage; the old one goes.
    rb->width = 8;
    // The resource behind r is replaced by this call, so r must not be used afterwards; the new
    // one is read through the holder.
    ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 1u);
    EXPECT_EQ(rb->hw->holder->resource->width, 8u);
  }
}

TEST_F(FboContext, ChipCode91StoresAnEightSampleRequestWithFour) {
  // Compare chip 22 with code 0, where a request of 8 is used as 8.
  setChip(22, 91);
  GLRenderbufferObject* rb = renderbuffer(GL_RGBA8, kRowRGBA8, 8, 8, 8);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 1u);
  EXPECT_EQ(rb->samples, 4);
  EXPECT_EQ(rb->requestedSamples, 8) << "the request itself stays";
  // The reduction depends on the request and not on the rounded count: 6 rounds up to 8 and is
  // stored with 8 samples.
  rb->requestedSamples = 6;
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 1u);
  EXPECT_EQ(rb->samples, 8);
}

// A storage that cannot be made returns 0 and leaves the record empty: an
// unsupported format and a failed resource creation both drop the storage
// the renderbuffer had before; nothing is left allocated.
TEST_F(FboContext, StorageFailureLeavesTheRecordEmpty) {
  const struct {
    const char* what;
    uint32_t format;
    bool failCreation;
  } cases[] = {
      {"unsupported format", GL_LUMINANCE8, false},
      {"resource creation fails", GL_RGBA8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLRenderbufferObject* rb = renderbuffer(GL_RGBA8, kRowRGBA8);
    // A first, successful storage gives the failing call something to drop; otherwise the empty
    // record below would prove nothing.
    ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 1u);
    ASSERT_NE(rb->hw->view, nullptr);
    rb->internalFormat = c.format;
    // Makes the next resource creation fail. The reset after the call runs in both cases, so a
    // pending failure cannot reach the next one.
    if (c.failCreation) qmStandinFailNext("qm_bo_create_resource", 1);
    EXPECT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 0u);
    qmStandinFailNext("qm_bo_create_resource", 0);
    // The record itself survives a failure and can be used for another attempt; its holder and
    // view are what go.
    ASSERT_NE(rb->hw, nullptr);
    EXPECT_EQ(rb->hw->holder, nullptr);
    EXPECT_EQ(rb->hw->view, nullptr);
  }
}

TEST_F(FboContext, RenderbufferRecordIsMadeOnceAndDeleteFreesIt) {
  GLRenderbufferObject* rb = renderbuffer(GL_RGBA8, kRowRGBA8);
  HwRenderbuffer* record = rb->hw;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->holder, nullptr);
  EXPECT_EQ(record->view, nullptr);
  // A second create keeps the existing record. Replacing it would lose any storage it held.
  __glQ7ExcCreateRenderbuffer(gc, rb);
  EXPECT_EQ(rb->hw, record);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, rb), 1u);
  // Frees the storage together with the record. TearDown deletes this renderbuffer again, with hw
  // already null.
  __glQ7ExcDeleteRenderbuffer(gc, rb);
  EXPECT_EQ(rb->hw, nullptr);
  // An empty renderbuffer stores nothing and is no failure.
  GLRenderbufferObject* empty = renderbuffer(GL_RGBA8, kRowRGBA8, 0, 16);
  EXPECT_EQ(__glQ7ExcRenderbufferStorage(gc, empty), 1u);
  EXPECT_EQ(empty->hw->holder, nullptr);
}

// Re-defining or deleting a renderbuffer whose view is bound as a target
// or read surface unbinds it before the view is freed.
TEST_F(FboContext, FreedRenderbufferViewsLeaveTheTargets) {
  GLRenderbufferObject* colour = renderbuffer(GL_RGBA8, kRowRGBA8);
  GLRenderbufferObject* depth = renderbuffer(GL_DEPTH_COMPONENT24, kRowD24X8);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, colour), 1u);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, depth), 1u);
  GLFramebufferObject fb = framebuffer(7);
  attachRenderbuffer(fb, 0, colour);
  attachRenderbuffer(fb, kGLDepthAttachment, depth);
  // Puts the colour view into both a draw slot and the read surface, so two references have to be
  // dropped when it is freed.
  bind(&fb);
  ASSERT_EQ(hwc->targets.colour[0], colour->hw->view);
  ASSERT_EQ(hwc->targets.depth, depth->hw->view);
  ASSERT_EQ(hwc->targets.readColour, colour->hw->view);
  ASSERT_EQ(hwc->targets.width, 16u);

  colour->width = 32;
  // A new width replaces the storage and with it the view. The new view is not bound in its place:
  // the slot stays empty until the targets are bound again.
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, colour), 1u);
  EXPECT_EQ(hwc->targets.colour[0], nullptr);
  EXPECT_EQ(hwc->targets.readColour, nullptr);
  // Deleting has to release the target too, since the view is freed with the record.
  __glQ7ExcDeleteRenderbuffer(gc, depth);
  EXPECT_EQ(hwc->targets.depth, nullptr);
}

// ---- binding from attachments -------------------------------------------------------

// A depth-stencil object on both points serves both through the depth
// attachment's one view; two different objects are bound separately.
TEST_F(FboContext, DepthStencilOnBothPointsBindsOneSharedView) {
  // A shape lists kind, faces or layers, levels, width, height, depth and format row.
  GLTextureObject* colour = named({kKind2D, 1, 1, 16, 16, 1, kRowRGBA8});
  GLTextureObject* ds = named({kKind2D, 1, 1, 16, 16, 1, kRowD24S8}, GL_DEPTH24_STENCIL8);
  GLFramebufferObject fb = framebuffer(3);
  attachTexture(fb, 0, colour);
  attachTexture(fb, kGLDepthAttachment, ds);
  attachTexture(fb, kGLStencilAttachment, ds);
  bind(&fb);
  HwResourceView* view = sliceView(ds);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(__glQ7ExcIsDepthStencilFormat(view->format));
  // Both usage bits are set although a single view is made, because the texture is attached at
  // both points.
  EXPECT_EQ(hw(ds)->usage, kHwTexUsageCreated | kHwTexUsageDepth | kHwTexUsageStencil);
  // Bound as depth, with its stencil in the stencil plane.
  EXPECT_NE(storage(ds)->flags & kCilFlagBindDepth, 0u);
  ASSERT_NE(storage(ds)->depthStencilBlock, nullptr);
  EXPECT_NE(storage(ds)->depthStencilBlock->second, nullptr);
  EXPECT_EQ(hwc->targets.depth, view);
  // With a shared view the stencil slot stays null, and depthStencilShared says that stencil is
  // found in the depth view. Code that looks at targets.stencil alone would miss it. The read side
  // repeats this with readStencilInDepth.
  EXPECT_EQ(hwc->targets.stencil, nullptr);
  EXPECT_EQ(hwc->targets.depthStencilShared, 1u);
  EXPECT_EQ(hwc->targets.colour[0], sliceView(colour));
  EXPECT_EQ(hwc->targets.readDepth, view);
  EXPECT_EQ(hwc->targets.readStencil, nullptr);
  EXPECT_EQ(hwc->targets.readStencilInDepth, 1u);
  EXPECT_TRUE(__glQ7ExcAttachmentHasStencil(gc, &fb.attachments[kGLStencilAttachment]));
  EXPECT_FALSE(__glQ7ExcAttachmentHasStencil(gc, &fb.attachments[0]));

  // Two renderbuffers: each point gets its own view.
  GLRenderbufferObject* d = renderbuffer(GL_DEPTH24_STENCIL8, kRowD24S8);
  // Same format as d but another object, and the sharing goes by object. The completeness test
  // reports such a pair as unsupported, yet the hooks still bind both views.
  GLRenderbufferObject* s = renderbuffer(GL_DEPTH24_STENCIL8, kRowD24S8);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, d), 1u);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, s), 1u);
  GLFramebufferObject two = framebuffer(4);
  attachTexture(two, 0, colour);
  attachRenderbuffer(two, kGLDepthAttachment, d);
  attachRenderbuffer(two, kGLStencilAttachment, s);
  bind(&two);
  EXPECT_EQ(hwc->targets.depth, d->hw->view);
  EXPECT_EQ(hwc->targets.stencil, s->hw->view);
  // Rebinding has to clear the flag left by the first framebuffer, or the separate stencil view
  // would be ignored.
  EXPECT_EQ(hwc->targets.depthStencilShared, 0u);
  EXPECT_EQ(hwc->targets.readStencil, s->hw->view);
  EXPECT_EQ(hwc->targets.readStencilInDepth, 0u);
}

// Draw buffers map colour attachments to slots; detaching the colour
// attachment that draw buffer 2 uses unbinds slot 2 and nothing else.
TEST_F(FboContext, DetachingTheAttachmentOfDrawBuffer2UnbindsSlot2) {
  GLTextureObject* a = named({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  GLTextureObject* b = named({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  GLFramebufferObject fb = framebuffer(5);
  attachTexture(fb, 0, a);
  attachTexture(fb, 3, b);
  fb.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
  // The gap at slot 1 separates slot number from attachment number: attachment 3 is drawn through
  // slot 2.
  fb.drawBuffers[1] = GL_NONE;
  fb.drawBuffers[2] = GL_COLOR_ATTACHMENT3;
  fb.drawBufferCount = 3;
  bind(&fb);
  ASSERT_NE(sliceView(b), nullptr);
  EXPECT_EQ(hwc->targets.colour[0], sliceView(a));
  EXPECT_EQ(hwc->targets.colour[1], nullptr);
  EXPECT_EQ(hwc->targets.colour[2], sliceView(b));
  // The map goes from attachment to slot, the reverse of drawBuffers. Attachment 1 is named by no
  // draw buffer and gets kHwNoDrawBuffer.
  EXPECT_EQ(hwc->drawBufferMap[0], 0u);
  EXPECT_EQ(hwc->drawBufferMap[3], 2u);
  EXPECT_EQ(hwc->drawBufferMap[1], kHwNoDrawBuffer);

  // The record is emptied before the hook runs, so the slot to release must come from the draw
  // buffers: attachment 3 leads to slot 2. Releasing slot 3 instead would leave the old view
  // bound.
  fb.attachments[3] = {};
  __glQ7ExcFramebufferTexture(gc, &fb, 3, nullptr, 0, 0);
  EXPECT_EQ(hwc->targets.colour[2], nullptr);
  EXPECT_EQ(hwc->targets.colour[0], sliceView(a));
  // One bit per slot, so 1 means that slot 0 alone is left.
  EXPECT_EQ(hwc->targets.colourEnableMask, 1u);
  // An attachment no draw buffer uses releases nothing.
  __glQ7ExcReleaseAttachmentTarget(hwc, &fb, 5);
  EXPECT_EQ(hwc->targets.colour[0], sliceView(a));
}

// Attaching to the bound draw framebuffer prepares and re-binds only an
// image whose format suits the point.
TEST_F(FboContext, AttachmentChangesRebindOnlySuitableImages) {
  // A format suits a point when it holds what the point needs. Depth-stencil is accepted on
  // stencil, depth 24 is not, and a colour format fits neither depth nor stencil.
  const struct {
    const char* what;
    uint32_t index, internalFormat, row;
    bool rebinds;
  } cases[] = {
      {"RGBA8 on depth", kGLDepthAttachment, GL_RGBA8, kRowRGBA8, false},
      {"RGBA8 on stencil", kGLStencilAttachment, GL_RGBA8, kRowRGBA8, false},
      {"depth 24 on stencil", kGLStencilAttachment, GL_DEPTH_COMPONENT24, kRowD24X8, false},
      {"depth 24 on depth", kGLDepthAttachment, GL_DEPTH_COMPONENT24, kRowD24X8, true},
      {"depth-stencil on stencil", kGLStencilAttachment, GL_DEPTH24_STENCIL8, kRowD24S8, true},
      {"RGBA8 on colour 1", 1, GL_RGBA8, kRowRGBA8, true},
  };
  GLTextureObject* colour = named({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLFramebufferObject fb = framebuffer(6);
    // Attachment 1 is drawn through slot 1, which is why the lookup below may use the attachment
    // index as the slot.
    fb.drawBuffers[1] = GL_COLOR_ATTACHMENT1;
    attachTexture(fb, 0, colour);
    // Bound before the image is attached, so whatever happens to the new texture comes from the
    // attachment hook and not from binding.
    bind(&fb);
    ASSERT_EQ(hwc->targets.colour[0], sliceView(colour));
    GLTextureObject* t = named({kKind2D, 1, 1, 8, 8, 1, c.row}, c.internalFormat);
    attachTexture(fb, c.index, t);
    __glQ7ExcFramebufferTexture(gc, &fb, c.index, t, 0, 0);
    HwResourceView* view = sliceView(t);
    EXPECT_EQ(view != nullptr, c.rebinds);
    // Without this rule an unsuitable image would get storage made for a target it can never be.
    EXPECT_EQ(storage(t) != nullptr, c.rebinds) << "an unsuitable image is not prepared";
    HwResourceView* bound = c.index == kGLDepthAttachment ? hwc->targets.depth
                            : c.index == kGLStencilAttachment ? hwc->targets.stencil
                                                              : hwc->targets.colour[c.index];
    EXPECT_EQ(bound, c.rebinds ? view : nullptr);
    EXPECT_EQ(hwc->targets.colour[0], sliceView(colour));
    // fb ends with this pass of the loop. Left bound, it would be handed to the next bind as the
    // old framebuffer after its lifetime.
    bind(nullptr);
  }
}

// Detaching from a framebuffer bound only for reading leaves the draw
// framebuffer's targets alone; the read surfaces follow the attachments.
TEST_F(FboContext, DetachingFromTheReadFramebufferKeepsTheDrawTargets) {
  // Both framebuffers use the depth point, so a hook that ignored which of them changed would
  // release the drawing depth target by mistake.
  GLTextureObject* drawDepth = named({kKind2D, 1, 1, 8, 8, 1, kRowD24X8}, GL_DEPTH_COMPONENT24);
  GLTextureObject* readDepth = named({kKind2D, 1, 1, 8, 8, 1, kRowD24X8}, GL_DEPTH_COMPONENT24);
  GLFramebufferObject draw = framebuffer(8), read = framebuffer(9);
  attachTexture(draw, kGLDepthAttachment, drawDepth);
  attachTexture(read, kGLDepthAttachment, readDepth);
  // Done by hand because bind() puts one framebuffer on both bindings.
  gc->drawFramebuffer = &draw;
  __glQ7ExcOnBindDrawFramebuffer(gc, nullptr, &draw);
  gc->readFramebuffer = &read;
  __glQ7ExcOnBindReadFramebuffer(gc, nullptr, &read);
  ASSERT_EQ(hwc->targets.depth, sliceView(drawDepth));
  ASSERT_EQ(hwc->targets.readDepth, sliceView(readDepth));

  read.attachments[kGLDepthAttachment] = {};
  // The changed framebuffer is the read one, so the read surface is cleared while the draw target
  // with the same index stays.
  __glQ7ExcFramebufferTexture(gc, &read, kGLDepthAttachment, nullptr, 0, 0);
  EXPECT_EQ(hwc->targets.depth, sliceView(drawDepth));
  EXPECT_EQ(hwc->targets.readDepth, nullptr);
  // A framebuffer bound nowhere changes nothing.
  GLFramebufferObject other = framebuffer(10);
  __glQ7ExcFramebufferTexture(gc, &other, kGLDepthAttachment, nullptr, 0, 0);
  EXPECT_EQ(hwc->targets.depth, sliceView(drawDepth));
}

TEST_F(FboContext, DetachingARenderbufferFromTheDrawFramebufferReleasesItsTarget) {
  GLRenderbufferObject* depth = renderbuffer(GL_DEPTH_COMPONENT24, kRowD24X8);
  GLRenderbufferObject* stencil = renderbuffer(GL_STENCIL_INDEX8, kRowS8);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, depth), 1u);
  ASSERT_EQ(__glQ7ExcRenderbufferStorage(gc, stencil), 1u);
  GLFramebufferObject fb = framebuffer(11);
  attachRenderbuffer(fb, kGLDepthAttachment, depth);
  attachRenderbuffer(fb, kGLStencilAttachment, stencil);
  bind(&fb);
  ASSERT_EQ(hwc->targets.depth, depth->hw->view);
  ASSERT_EQ(hwc->targets.stencil, stencil->hw->view);
  // Attaching a renderbuffer re-binds nothing here.
  __glQ7ExcFramebufferRenderbuffer(gc, &fb, kGLDepthAttachment, depth);
  EXPECT_EQ(hwc->targets.depth, depth->hw->view);
  fb.attachments[kGLStencilAttachment] = {};
  // A null renderbuffer means detach. Stencil is released alone, as depth has its own view.
  __glQ7ExcFramebufferRenderbuffer(gc, &fb, kGLStencilAttachment, nullptr);
  EXPECT_EQ(hwc->targets.stencil, nullptr);
  EXPECT_EQ(hwc->targets.depth, depth->hw->view);
}

// ---- texture attachments prepared for rendering -------------------------------------------

// Preparing uploads a staged level before it is rendered into, marks a
// level with nothing to upload current on both sides, and gives array
// layers, 3D slices and layered attachments the views they render through.
TEST_F(FboContext, PreparedAttachmentsAreResidentWithTheirViews) {
  // Two levels, of which level 1 will be attached, so the test can tell a single-level upload from
  // an upload of the whole texture.
  GLTextureObject* staged = named({kKind2D, 1, 2, 8, 8, 1, kRowRGBA8});
  GLTextureObject* blank = named({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  for (auto& t : textures)
    if (&t->obj == blank)
      for (auto& i : t->images) {
        // Freed through the context's own imports and then set to null, so the storage is not
        // released a second time when the fixture ends.
        hwc->head.imports.free(nullptr, i.storage);
        i.storage = nullptr;
      }
  // Masks are kept per face with one bit per level. Zero says that no level of blank has a CPU
  // copy.
  blank->cpuCopyMasks[0] = 0;
  GLTextureObject* array = named({kKind2DArray, 4, 1, 8, 8, 1, kRowRGBA8});
  GLTextureObject* volume = named({kKind3D, 1, 1, 8, 8, 4, kRowRGBA8});
  GLTextureObject* cube = named({kKindCube, 6, 1, 8, 8, 1, kRowRGBA8});
  GLFramebufferObject fb = framebuffer(12);
  attachTexture(fb, 0, staged, 1);
  attachTexture(fb, 1, blank);
  // The array's layer 2 is given as the face, the volume's slice 3 on the next line as the layer.
  // The cube after it is attached as a whole through layered.
  attachTexture(fb, 2, array, 0, 2);
  attachTexture(fb, 3, volume, 0, 0, 3);
  attachTexture(fb, 4, cube, 0, 0, 0, 1);
  // Called directly with no framebuffer bound, so what follows is the work of the preparing step
  // and not of target binding.
  EXPECT_EQ(__glQ7ExcPrepareTextureAttachments(gc, hwc, &fb), 1u);

  // Bit 1 stands for level 1, giving 2. Level 0 would add 1 and must still be missing.
  EXPECT_EQ(hw(staged)->residentMasks[0] & 2u, 2u) << "the attached level is uploaded";
  EXPECT_EQ(hw(staged)->residentMasks[0] & 1u, 0u) << "other levels wait for their upload";
  // There was nothing to upload, but the level is marked current on the GPU and in the CPU copy
  // mask alike.
  EXPECT_EQ(hw(blank)->residentMasks[0], 1u);
  EXPECT_EQ(blank->cpuCopyMasks[0], 1u);
  EXPECT_NE(sliceView(staged, 0, 1), nullptr);
  EXPECT_EQ(sliceView(staged, 0, 0), nullptr) << "only the attached level wants a view";
  EXPECT_EQ(hw(staged)->usage, kHwTexUsageCreated | kHwTexUsageColour);
  EXPECT_NE(storage(staged)->flags & kCilFlagBindRenderTarget, 0u);

  HwResourceView* layer = sliceView(array, 2);
  ASSERT_NE(layer, nullptr);
  // Layer times levels plus level: 2 * 1 + 0 = 2.
  EXPECT_EQ(layer->subresource, 2u) << "layer 2 of a one-level array";
  EXPECT_EQ(sliceView(array, 1), nullptr);
  EXPECT_EQ(hw(array)->residentMasks[2], 1u);
  EXPECT_EQ(hw(array)->residentMasks[1], 0u);

  HwResourceView* slice = sliceView(volume, 0, 0, 3);
  ASSERT_NE(slice, nullptr);
  // A 3D level is one subresource, so the slice is selected by a range within the view: start 3,
  // length 1.
  EXPECT_EQ(slice->firstSlice, 3u);
  EXPECT_EQ(slice->sliceCount, 1u);

  // A layered attachment uses one view of the level covering all 6 faces, held apart from the
  // single-slice views.
  HwResourceView* layered = hw(cube)->levels[0][0].levelView;
  ASSERT_NE(layered, nullptr);
  EXPECT_EQ(layered->sliceCount, 6u);
  // Rendering may reach every face through that view, so all of them have to be resident and not
  // just face 0.
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(hw(cube)->residentMasks[f], 1u) << f;

  // The views are the ones the draw binding takes.
  for (uint32_t i = 0; i < 5; ++i) fb.drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
  gc->drawFramebuffer = &fb;
  // Binding finds the views made above and takes them by pointer, which is why the earlier checks
  // can be compared with the targets.
  __glQ7ExcBindDrawTargets(gc);
  EXPECT_EQ(hwc->targets.colour[2], layer);
  EXPECT_EQ(hwc->targets.colour[3], slice);
  EXPECT_EQ(hwc->targets.colour[4], layered);
}

// A texture whose storage was made for sampling gets storage that can be
// rendered into when it is first attached; attaching it again changes
// nothing.
TEST_F(FboContext, AttachingASampledTextureRecreatesItsStorageForRendering) {
  GLTextureObject* t = named({kKind2D, 1, 2, 8, 8, 1, kRowRGBA8});
  // Storage is made first without the render target flag, as for a texture that has so far been
  // sampled.
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 1));
  markResident(t);
  // Kept for its address. After bind() the old resource has been replaced, so it is compared and
  // no longer read.
  const CilResource* sampled = storage(t);
  EXPECT_EQ(sampled->flags & kCilFlagBindRenderTarget, 0u);
  GLFramebufferObject fb = framebuffer(14);
  attachTexture(fb, 0, t);
  bind(&fb);
  const CilResource* rendered = storage(t);
  EXPECT_NE(rendered, sampled);
  EXPECT_NE(rendered->flags & kCilFlagBindRenderTarget, 0u);
  // Both levels are kept in the new storage although level 0 alone is attached.
  EXPECT_EQ(hw(t)->levelCount, 2u);
  ASSERT_NE(sliceView(t), nullptr);
  // A view left over from the old resource would pass the null check, so its resource is compared
  // as well.
  EXPECT_EQ(sliceView(t)->resource, rendered);
  EXPECT_EQ(hwc->targets.colour[0], sliceView(t));
  HwResourceView* view = sliceView(t);
  // The storage can now be rendered into, so the second bind keeps both resource and view.
  // Remaking them each time would invalidate pointers held in the targets.
  bind(&fb);
  EXPECT_EQ(storage(t), rendered);
  EXPECT_EQ(sliceView(t), view);
}

// After rendering, the attached levels are current on the GPU and no longer
// in their CPU copies; a layered attachment marks every face.
TEST_F(FboContext, RenderedLevelsAreResidentAndTheirCopiesStale) {
  // Level 2 of three is attached: the resident mask becomes 1 << 2 = 4, and the CPU mask loses
  // that bit, going from 7 to 3.
  GLTextureObject* plain = named({kKind2D, 1, 3, 8, 8, 1, kRowRGBA8});
  GLTextureObject* cube = named({kKindCube, 6, 2, 8, 8, 1, kRowRGBA8});
  GLFramebufferObject fb = framebuffer(13);
  attachTexture(fb, 0, plain, 2);
  attachTexture(fb, 1, cube, 1, 0, 0, 1);
  // Cleared so that the resident bits seen below come from the marking call.
  for (uint32_t f = 0; f < 6; ++f) hw(cube)->residentMasks[f] = 0;
  // Changes masks from the attachment records alone, with nothing bound or drawn.
  __glQ7ExcMarkRenderedTextures(gc, hwc, &fb);
  EXPECT_EQ(hw(plain)->residentMasks[0], 4u);
  EXPECT_EQ(plain->cpuCopyMasks[0], 3u);
  for (uint32_t f = 0; f < 6; ++f) {
    // Level 1 of two gives a resident mask of 2 and takes the CPU mask from 3 to 1. The attachment
    // names face 0, but being layered it marks all six.
    EXPECT_EQ(hw(cube)->residentMasks[f], 2u) << f;
    EXPECT_EQ(cube->cpuCopyMasks[f], 1u) << f;
  }
}

}  // namespace
