// The completeness check of framebuffer objects, on fixture framebuffers
// whose attachments name textures and renderbuffers of the context's name
// tables.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "device_gen/device_slot_functions.h"
#include "driver/imports.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"

namespace {

// Written to obj.targetIndex by texture(). Textures 14 (kCube) and 19 (k2DArray) both have 6 faces
// and otherwise equal fields, so a layered pair of them tests the kind alone.
constexpr uint32_t k2D = 1, k3D = 2, kCube = 3, k2DArray = 6, k2DMS = 8;

// Storage behind one name-table entry. obj.images points at faces.data(), and the entries of faces
// point into images, so neither vector may grow once texture() has finished.
struct Texture {
  GLTextureObject obj{};
  std::vector<GLTextureImage> images;
  // One pointer per face or layer, to that face's first level; its further levels follow
  // contiguously in images.
  std::vector<GLTextureImage*> faces;
};

// Positional shorthand for one attachment: index, type, name, level, face, layer, layered. {1, TX,
// 13, 0, 0, 0, 1} attaches texture 13 layered at index 1. An array's layer goes into face and a 3D
// slice into layer.
struct Attach {
  int index;
  uint32_t type;
  uint32_t name;
  int32_t level = 0;
  uint32_t face = 0;
  int32_t layer = 0;
  uint32_t layered = 0;
};

// Fills two name tables with objects of known formats, sizes and sample counts, then hands
// framebuffers made by framebuffer() straight to the completeness check. The check finds the
// objects by name through gc, so no framebuffer is bound and no storage is allocated on a device.
class Completeness : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed memory without a constructor call: whatever the fixture does not set reads as 0, and
    // the matching release is free().
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    ASSERT_NE(gc, nullptr);
    __driFillImports(&gc->imports);
    gc->textures.textureNames = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr);
    gc->objects.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
    ASSERT_TRUE(gc->textures.textureNames && gc->objects.renderbufferNames);

    renderbuffer(1, GL_RGBA8, 64, 64);
    renderbuffer(2, GL_DEPTH24_STENCIL8, 64, 64);
    renderbuffer(3, GL_DEPTH24_STENCIL8, 64, 64);
    renderbuffer(4, GL_DEPTH_COMPONENT24, 32, 32);
    // Smaller than the 64 by 64 attachments it is paired with, and depth without stencil. It
    // serves the size tests as well as the depth-only format on the stencil attachment.
    renderbuffer(5, GL_RGBA8, 64, 64, 4);
    renderbuffer(6, GL_RGBA8, 0, 0);  // no storage
    renderbuffer(7, GL_STENCIL_INDEX8, 64, 64);
    renderbuffer(8, GL_RGBA16F, 64, 64);
    renderbuffer(9, GL_RGBA8UI, 64, 64);
    texture(10, k2D, 1, 1, 64, 64, 1, GL_RGBA8);
    // Depth 4 makes slice 3 the last valid layer and 4 the first refused one.
    texture(12, k3D, 1, 1, 64, 64, 4, GL_RGBA8);
    texture(13, k2DArray, 3, 1, 64, 64, 1, GL_RGBA8);
    texture(14, kCube, 6, 1, 64, 64, 1, GL_RGBA8);
    texture(15, k2D, 1, 1, 64, 64, 1, GL_DEPTH24_STENCIL8);
    texture(16, k2D, 1, 1, 64, 64, 1, GL_SRGB8_ALPHA8);
    // 17 and 18 differ in the fixed sample location flag and nothing else, so a mismatch between
    // them cannot come from the sample count of 4.
    texture(17, k2DMS, 1, 1, 64, 64, 1, GL_RGBA8, 4, 1);
    texture(18, k2DMS, 1, 1, 64, 64, 1, GL_RGBA8, 4, 0);
    texture(19, k2DArray, 6, 1, 64, 64, 1, GL_RGBA8);
    // Same kind and layer count as 13, for the layered pair that is complete; 19 has 6 layers
    // against the 3 of 13.
    texture(20, k2DArray, 3, 1, 64, 64, 1, GL_RGBA8);
    texture(21, k2DArray, 4, 1, 64, 64, 1, GL_RGBA8);
    // Must directly follow the call that made texture 21. The table keeps 4 layer entries while 2
    // are in use, so layer 2 has an image and still has to be refused.
    textures.back()->obj.faceCount = 2;  // re-defined with fewer layers than its table has
  }
  // The tables hold raw pointers to objects owned by the two vectors. The vectors are destroyed
  // with the fixture, after this runs, so the entries still point at live objects while the tables
  // are freed.
  void TearDown() override {
    __glFreeNameTable(gc, gc->textures.textureNames);
    __glFreeNameTable(gc, gc->objects.renderbufferNames);
    free(gc);
  }

  void renderbuffer(uint32_t name, uint32_t format, int32_t w, int32_t h, int32_t samples = 0) {
    auto rb = std::make_unique<GLRenderbufferObject>();
    rb->name = name;
    rb->internalFormat = format;
    // Both counts are set by hand because no storage call runs here to derive samples from the
    // request.
    rb->requestedSamples = rb->samples = samples;
    rb->width = w;
    rb->height = h;
    ASSERT_TRUE(__glStoreObject(gc, gc->objects.renderbufferNames, name, rb.get()));
    // Moving the unique_ptr leaves the object at its address, so the pointer stored in the table
    // stays valid.
    renderbuffers.push_back(std::move(rb));
  }
  void texture(uint32_t name, uint32_t kind, uint32_t faces, uint32_t levels, int32_t w, int32_t h,
               int32_t depth, uint32_t format, uint32_t samples = 0, uint8_t fixed = 0) {
    auto t = std::make_unique<Texture>();
    t->obj.name = name;
    t->obj.targetIndex = kind;
    t->obj.faceCount = t->obj.allocatedFaces = faces;
    t->obj.allocatedLevels = levels;
    t->obj.sampleCount = samples;
    t->obj.fixedSampleLocations = fixed;
    // Sized once before pointers into it are taken; a later resize could move the images and leave
    // faces dangling.
    t->images.resize(size_t(faces) * levels);
    for (uint32_t f = 0; f < faces; ++f) {
      t->faces.push_back(&t->images[size_t(f) * levels]);
      for (uint32_t l = 0; l < levels; ++l) {
        GLTextureImage& i = t->images[size_t(f) * levels + l];
        i.width = w >> l;
        i.height = h >> l;
        i.depth = depth;
        i.internalFormat = format;
      }
    }
    // Taken after the loop, since push_back may move the array while it grows.
    t->obj.images = t->faces.data();
    ASSERT_TRUE(__glStoreObject(gc, gc->textures.textureNames, name, &t->obj));
    textures.push_back(std::move(t));
  }
  // The record starts zeroed: no flag says it was evaluated, and the draw and read buffers equal
  // GL_NONE. Tests of the attachment rules therefore meet no buffer rule unless they set buffers
  // themselves.
  static GLFramebufferObject framebuffer(std::initializer_list<Attach> attachments) {
    GLFramebufferObject fb{};
    fb.name = 1;
    // The braces follow the attachment record's own field order. The face becomes signed here,
    // which turns 0xFFFFFFFF into -1 for the negative layer case. An index listed twice keeps the
    // last entry.
    for (const Attach& a : attachments)
      fb.attachments[a.index] = {a.type, a.name, a.level, int32_t(a.face), a.layer, uint8_t(a.layered)};
    return fb;
  }

  GLContext* gc = nullptr;
  std::vector<std::unique_ptr<GLRenderbufferObject>> renderbuffers;
  std::vector<std::unique_ptr<Texture>> textures;
};

constexpr uint32_t RB = GL_RENDERBUFFER, TX = GL_TEXTURE;
constexpr int D = kGLDepthAttachment, S = kGLStencilAttachment;

// Runs one framebuffer per rule and checks return value, status and flags together. Neighbouring
// rows bracket a limit: texture 13 has layers 0 to 2, so face word 2 passes and 3 fails. Layered
// 14 and 19 have 6 layers each but differ in kind, while 13 and 19 share a kind and have 3 against
// 6.
TEST_F(Completeness, StatusOfEachFramebuffer) {
  // The lists' backing arrays live as long as cases because they are part of its aggregate
  // initialiser. Copying a list to something that outlives the table would leave it dangling.
  const struct {
    const char* what;
    std::initializer_list<Attach> attachments;
    uint32_t status;
  } cases[] = {
      {"nothing attached", {}, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT},
      {"one colour renderbuffer", {{0, RB, 1}}, GL_FRAMEBUFFER_COMPLETE},
      {"64 by 64 colour texture, 32 by 32 depth renderbuffer", {{0, TX, 10}, {D, RB, 4}},
       GL_FRAMEBUFFER_COMPLETE},
      {"two depth-stencil renderbuffers on depth and stencil", {{0, RB, 1}, {D, RB, 2}, {S, RB, 3}},
       GL_FRAMEBUFFER_UNSUPPORTED},
      {"one depth-stencil renderbuffer on both", {{0, RB, 1}, {D, RB, 2}, {S, RB, 2}},
       GL_FRAMEBUFFER_COMPLETE},
      {"one depth-stencil texture on both", {{D, TX, 15}, {S, TX, 15}}, GL_FRAMEBUFFER_COMPLETE},
      {"a stencil renderbuffer alone", {{0, RB, 1}, {S, RB, 7}}, GL_FRAMEBUFFER_COMPLETE},
      {"RGBA8 texture on the depth attachment", {{D, TX, 10}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"depth format on a colour attachment", {{0, RB, 2}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"depth-only format on the stencil attachment", {{S, RB, 4}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"renderbuffer without storage", {{0, RB, 6}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"name without an object", {{0, RB, 99}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"attachment of another type", {{0, 0x1234, 1}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"level past the texture's levels", {{0, TX, 10, 1}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"negative level", {{0, TX, 10, -1}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"3D layer inside the level", {{0, TX, 12, 0, 0, 3}}, GL_FRAMEBUFFER_COMPLETE},
      {"3D layer past the level's depth", {{0, TX, 12, 0, 0, 4}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"array layer past its slices", {{0, TX, 13, 0, 0, 3}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"negative 3D layer", {{0, TX, 12, 0, 0, -1}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      // An array's layer sits in the face word.
      {"last array layer", {{0, TX, 13, 0, 2}}, GL_FRAMEBUFFER_COMPLETE},
      {"array layer past the texture's layers", {{0, TX, 13, 0, 3}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"negative array layer", {{0, TX, 13, 0, 0xFFFFFFFFu}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"array layer in use", {{0, TX, 21, 0, 1}}, GL_FRAMEBUFFER_COMPLETE},
      {"array layer past those in use, inside the table", {{0, TX, 21, 0, 2}},
       GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"cube face 5", {{0, TX, 14, 0, 5}}, GL_FRAMEBUFFER_COMPLETE},
      {"cube face 6", {{0, TX, 14, 0, 6}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"sample counts differ", {{0, RB, 1}, {1, RB, 5}}, GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
      {"fixed sample locations differ", {{0, TX, 17}, {1, TX, 18}}, GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
      {"multisample texture and renderbuffer agree", {{0, TX, 17}, {1, RB, 5}}, GL_FRAMEBUFFER_COMPLETE},
      {"layered after a single layer", {{0, TX, 10}, {1, TX, 13, 0, 0, 0, 1}},
       GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
      {"single layer after a layered one", {{0, TX, 13, 0, 0, 0, 1}, {1, TX, 10}},
       GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
      {"layered of two kinds", {{0, TX, 14, 0, 0, 0, 1}, {1, TX, 19, 0, 0, 0, 1}},
       GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
      {"layered with two layer counts", {{0, TX, 13, 0, 0, 0, 1}, {1, TX, 19, 0, 0, 0, 1}},
       GL_FRAMEBUFFER_INCOMPLETE_LAYER_COUNT_ARB},
      {"layered of one kind and count", {{0, TX, 13, 0, 0, 0, 1}, {1, TX, 20, 0, 0, 0, 1}},
       GL_FRAMEBUFFER_COMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record per case, because a result stored by an earlier check would be returned
    // unchanged.
    GLFramebufferObject fb = framebuffer(c.attachments);
    const bool complete = c.status == GL_FRAMEBUFFER_COMPLETE;
    EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), complete ? 1u : 0u);
    EXPECT_EQ(fb.status, c.status);
    // The evaluated bit is expected for failures too, so a negative result is remembered like a
    // positive one.
    EXPECT_EQ(fb.flags & (kGLFramebufferEvaluated | kGLFramebufferComplete),
              kGLFramebufferEvaluated | (complete ? kGLFramebufferComplete : 0));
  }
}

// Attachments of different sizes make a framebuffer of their intersection;
// a draw or read buffer naming an empty attachment point is incomplete in a
// desktop context, and GL_NONE asks for nothing.
TEST_F(Completeness, DrawAndReadBuffersNeedImagesAndSizesIntersect) {
  const struct {
    const char* what;
    uint32_t draw0, draw1, read;
    uint32_t status;
  } cases[] = {
      {"draw and read buffers on attachment 0", GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT0,
       GL_FRAMEBUFFER_COMPLETE},
      {"second draw buffer on an empty point", GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
       GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER},
      {"read buffer on an empty point", GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT3,
       GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER},
      {"no buffers at all", GL_NONE, GL_NONE, GL_NONE, GL_FRAMEBUFFER_COMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Colour is 64 by 64 and depth 32 by 32, so the expected size of 32 by 32 is the smaller value
    // on each axis.
    GLFramebufferObject fb = framebuffer({{0, TX, 10}, {D, RB, 4}});
    fb.drawBuffers[0] = c.draw0;
    fb.drawBuffers[1] = c.draw1;
    fb.readBuffer = c.read;
    const bool complete = c.status == GL_FRAMEBUFFER_COMPLETE;
    EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), complete ? 1u : 0u);
    EXPECT_EQ(fb.status, c.status);
    if (complete) {
      EXPECT_EQ(fb.width, 32);
      EXPECT_EQ(fb.height, 32);
    }
  }
  // ES 2 has no draw or read buffer rule (its draw buffer is always
  // attachment 0) but still wants one size; ES 3 does not.
  const uint32_t api = gc->apiKind, major = gc->requestedMajor;
  // The same context is switched to another API; the checks below depend on apiKind and
  // requestedMajor together.
  gc->apiKind = kGLApiES2;
  gc->requestedMajor = 2;
  // Draw and read buffer name the empty colour attachment 0. The desktop rows above reject an
  // empty point, but here the framebuffer is complete.
  GLFramebufferObject fb = framebuffer({{D, RB, 4}});
  fb.drawBuffers[0] = fb.readBuffer = GL_COLOR_ATTACHMENT0;
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 1u);
  // Assigning a whole new record also clears the flags; otherwise the stored answer of the
  // previous check would come back.
  fb = framebuffer({{0, TX, 10}, {D, RB, 4}});
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 0u);
  EXPECT_EQ(fb.status, uint32_t(GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT));
  // The version alone changes: the same 64 and 32 pair that failed under major 2 now passes.
  gc->requestedMajor = 3;
  fb = framebuffer({{0, TX, 10}, {D, RB, 4}});
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 1u);
  gc->apiKind = api;
  gc->requestedMajor = major;
}

// Checks what a successful check leaves behind. Size, samples and colour kind go into the
// framebuffer, the sRGB flags into the context, so the second case also shows that the flag set by
// the first is reset.
TEST_F(Completeness, CompleteFramebufferRecordsSizeSamplesAndColourKinds) {
  const struct {
    const char* what;
    std::initializer_list<Attach> attachments;
    int32_t samples;
    // fixed is 1 in all three rows, also without multisampling. In the last, renderbuffer 5 has no
    // such flag and still agrees with texture 17, which has it set. integer and floating describe
    // the colour attachment with the highest index: 2 is float in the first row, 3 is integer in
    // the second.
    uint8_t fixed, integer, floating;
    // Indexed by colour attachment; entries not listed are 0, so {0, 1} expects sRGB on attachment
    // 1 alone.
    uint8_t srgb[8];
  } cases[] = {
      {"integer, sRGB, then float: the last colour attachment's kind",
       {{0, RB, 9}, {1, TX, 16}, {2, RB, 8}, {D, RB, 2}, {S, RB, 2}}, 0, 1, 0, 1, {0, 1}},
      {"float then integer", {{0, RB, 8}, {3, RB, 9}}, 0, 1, 1, 0, {}},
      {"multisampled", {{0, TX, 17}, {1, RB, 5}}, 4, 1, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLFramebufferObject fb = framebuffer(c.attachments);
    ASSERT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 1u);
    EXPECT_EQ(fb.width, 64);
    EXPECT_EQ(fb.height, 64);
    EXPECT_EQ(fb.samples, c.samples);
    EXPECT_EQ(fb.fixedSampleLocations, c.fixed);
    EXPECT_EQ(fb.integerColor, c.integer);
    EXPECT_EQ(fb.floatColor, c.floating);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gc->colorAttachmentSRGB[i], c.srgb[i]) << "attachment " << i;
  }
}

// The check is cached through the evaluated bit, so code that changes an attachment has to clear
// that bit before the new state counts.
TEST_F(Completeness, ResultIsKeptUntilTheEvaluatedBitIsCleared) {
  GLFramebufferObject fb = framebuffer({{0, TX, 16}, {1, RB, 8}});
  fb.flags = 0x3;  // bits of the GL side stay as they are
  ASSERT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 1u);
  EXPECT_EQ(gc->colorAttachmentSRGB[0], 1u);
  // An attachment change the GL side has not yet marked: the stored answer.
  fb.attachments[1] = {RB, 4, 0, 0, 0, 0};
  // Renderbuffer 4 has a depth format, which colour attachment 1 cannot take. The answer 1 and the
  // width of 64 therefore prove that nothing was evaluated again.
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 1u);
  EXPECT_EQ(fb.width, 64);
  // Marked: evaluated again, and an incomplete result clears what was stored.
  fb.flags &= ~(kGLFramebufferEvaluated | kGLFramebufferComplete);
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 0u);
  EXPECT_EQ(fb.status, uint32_t(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  // The two low bits survive both evaluations, and the complete bit is absent.
  EXPECT_EQ(fb.flags, 0x3u | kGLFramebufferEvaluated);
  EXPECT_EQ(fb.width, 0);
  EXPECT_EQ(fb.height, 0);
  EXPECT_EQ(fb.fixedSampleLocations, 0u);
  EXPECT_EQ(fb.floatColor, 0u);
  // Attachment 0 still names the sRGB texture; the flag drops because the framebuffer as a whole
  // is incomplete.
  EXPECT_EQ(gc->colorAttachmentSRGB[0], 0u);
  // Evaluated without complete gives the stored 0. A null framebuffer also gives 0.
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, &fb), 0u);
  EXPECT_EQ(__glQ7ExcCheckReadFramebuffer(gc, nullptr), 0u);
}

}  // namespace
