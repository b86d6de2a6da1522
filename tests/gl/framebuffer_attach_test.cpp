// Framebuffer attachments on an in-process context whose hooks are
// recorded: each attach command's checks in their order, the reference
// counts and attaching-framebuffer lists across attach, replace, detach and
// texture deletion, which framebuffers GL_FRAMEBUFFER reaches, and the
// attachment queries of framebuffer objects and of the window-system
// framebuffer; and, through the real loader, attach, query and the attach
// errors in a desktop and an ES 2 context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <functional>

#include "../support/egl_support.h"
#include "framebuffer_fixture.h"
#include "gl/share_group.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "pixel/tex_format.h"

namespace {

using qmfbo::gHooks;
using qmfbo::hooks;

// Texture names of each kind the tests attach.
enum : GLuint { k2D = 1, kCube, k3D, k2DArray, kRect, kBuffer, k1D, kMultisample, kMsArray };

// Runs the attach, detach, delete and query commands directly on an in-process context and
// compares the framebuffer's attachment points, the objects' reference counts and the recorded
// device hooks with the expected values. SetUp leaves framebuffer 10 bound, one texture of each
// kind bound to its own target, and an empty hook record, and the tests count from that state.
// Tests with two contexts switch qmctx::tCurrent and gc together, so commands and helpers mean the
// same context. The loader fixture near the end repeats the main paths through entry points looked
// up by name.
class FramebufferAttach : public qmfbo::Fixture {
 protected:
  // The order matters: the context must exist before anything is bound, and the hook record is
  // emptied last, so that a test finds in it what its own commands caused.
  void SetUp() override {
    Fixture::SetUp();
    make();
    bindTextures();
    __glexec_BindFramebuffer(GL_FRAMEBUFFER, 10);
    gHooks.clear();
  }
  // The first bind fixes a texture's kind, which the attach commands check later. Since the nine
  // targets differ, no bind displaces another, and a texture starts its test with one reference,
  // held by its binding.
  void bindTextures() {
    const struct {
      GLenum target;
      GLuint name;
    } kinds[] = {{GL_TEXTURE_2D, k2D},
                 {GL_TEXTURE_CUBE_MAP, kCube},
                 {GL_TEXTURE_3D, k3D},
                 {GL_TEXTURE_2D_ARRAY, k2DArray},
                 {GL_TEXTURE_RECTANGLE, kRect},
                 {GL_TEXTURE_BUFFER, kBuffer},
                 {GL_TEXTURE_1D, k1D},
                 {GL_TEXTURE_2D_MULTISAMPLE, kMultisample},
                 {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, kMsArray}};
    for (const auto& k : kinds) __glexec_BindTexture(k.target, k.name);
  }
  // The draw side. Where a test gives the read side a framebuffer of its own, the two are looked
  // up by name instead.
  GLFramebufferObject* bound() { return gc->drawFramebuffer; }
};

// One attach command and the error it must give. The call is held in a function so that it runs
// inside the loop, between reading the change counter and checking it.
struct AttachCase {
  const char* what;
  std::function<void()> call;
  GLenum error;
};

// Every command's checks, in their order, against the default limits.
TEST_F(FramebufferAttach, EachCommandChecksTargetObjectKindAndLevel) {
  // The level rows below are written for 13 levels, 0 to 12: level 12 must pass and level 13 must
  // fail. Another limit would make those rows wrong, so the test stops here.
  ASSERT_EQ(gc->limits.maxMipmapLevels, 13);
  // Slices of a 3D texture are bounded by the texture size and layers of an array by their own
  // limit. The rows try the last valid index and the limit itself, for example layers - 1 and
  // layers.
  const GLint max3D = gc->limits.maxTextureSize, layers = gc->limits.maxArrayTextureLayers;
  const GLenum C0 = GL_COLOR_ATTACHMENT0, F = GL_FRAMEBUFFER;
  GLuint generated = 0;
  // A generated name is only reserved, while binding creates the object. So generated stands for a
  // renderbuffer that was never bound, and 5 for one that can be attached.
  __glexec_GenRenderbuffers(1, &generated);
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 5);
  // The rows run in sequence on the same framebuffer, and the accepted ones leave their attachment
  // behind for the next. In most rows one argument is wrong and the rest are valid, so the error
  // points at one check. A name of 0 means detach, and then the texture target, the level or the
  // renderbuffer target is not looked at: 0xDEAD with level 99 passes.
  const AttachCase cases[] = {
      {"bad target", [&] { __glexec_FramebufferTexture2D(GL_TEXTURE_2D, C0, GL_TEXTURE_2D, k2D, 0); }, GL_INVALID_ENUM},
      {"bad attachment", [&] { __glexec_FramebufferTexture2D(F, GL_BACK, GL_TEXTURE_2D, k2D, 0); }, GL_INVALID_ENUM},
      {"colour 8", [&] { __glexec_FramebufferTexture2D(F, C0 + 8, GL_TEXTURE_2D, k2D, 0); }, GL_INVALID_ENUM},
      {"no texture", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_2D, 99, 0); }, GL_INVALID_OPERATION},
      {"2D on a cube", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_2D, kCube, 0); }, GL_INVALID_OPERATION},
      {"level 12", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_2D, k2D, 12); }, GL_NO_ERROR},
      {"level 13", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_2D, k2D, 13); }, GL_INVALID_VALUE},
      {"level -1", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_2D, k2D, -1); }, GL_INVALID_VALUE},
      {"cube face", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, kCube, 1); }, GL_NO_ERROR},
      {"bad textarget", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_3D, k2D, 0); }, GL_INVALID_ENUM},
      {"detach ignores textarget", [&] { __glexec_FramebufferTexture2D(F, C0, 0xDEAD, 0, 99); }, GL_NO_ERROR},
      {"rectangle level 1", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_RECTANGLE, kRect, 1); }, GL_INVALID_VALUE},
      {"multisample", [&] { __glexec_FramebufferTexture2D(F, C0, GL_TEXTURE_2D_MULTISAMPLE, kMultisample, 0); }, GL_NO_ERROR},
      {"1D textarget", [&] { __glexec_FramebufferTexture1D(F, C0, GL_TEXTURE_2D, k1D, 0); }, GL_INVALID_ENUM},
      {"1D on a 2D", [&] { __glexec_FramebufferTexture1D(F, C0, GL_TEXTURE_1D, k2D, 0); }, GL_INVALID_OPERATION},
      {"1D", [&] { __glexec_FramebufferTexture1D(F, C0, GL_TEXTURE_1D, k1D, 3); }, GL_NO_ERROR},
      {"3D last slice", [&] { __glexec_FramebufferTexture3D(F, C0, GL_TEXTURE_3D, k3D, 0, max3D - 1); }, GL_NO_ERROR},
      {"3D slice at the limit", [&] { __glexec_FramebufferTexture3D(F, C0, GL_TEXTURE_3D, k3D, 0, max3D); }, GL_INVALID_VALUE},
      {"3D negative slice", [&] { __glexec_FramebufferTexture3D(F, C0, GL_TEXTURE_3D, k3D, 0, -1); }, GL_INVALID_VALUE},
      {"3D on a 2D", [&] { __glexec_FramebufferTexture3D(F, C0, GL_TEXTURE_3D, k2D, 0, 0); }, GL_INVALID_OPERATION},
      {"layer -1", [&] { __glexec_FramebufferTextureLayer(F, C0, k2DArray, 0, -1); }, GL_INVALID_VALUE},
      {"last layer", [&] { __glexec_FramebufferTextureLayer(F, C0, k2DArray, 0, layers - 1); }, GL_NO_ERROR},
      {"layer at the limit", [&] { __glexec_FramebufferTextureLayer(F, C0, k2DArray, 0, layers); }, GL_INVALID_VALUE},
      {"3D layer at the limit", [&] { __glexec_FramebufferTextureLayer(F, C0, k3D, 0, max3D); }, GL_INVALID_VALUE},
      {"layer of a 2D", [&] { __glexec_FramebufferTextureLayer(F, C0, k2D, 0, 0); }, GL_INVALID_OPERATION},
      {"multisample array level 1", [&] { __glexec_FramebufferTextureLayer(F, C0, kMsArray, 1, 0); }, GL_INVALID_VALUE},
      {"layered buffer", [&] { __glexec_FramebufferTexture(F, C0, kBuffer, 0); }, GL_INVALID_OPERATION},
      {"layered level 13", [&] { __glexec_FramebufferTexture(F, C0, kCube, 13); }, GL_INVALID_VALUE},
      {"face enum", [&] { __glim_FramebufferTextureFace(F, C0, kCube, 0, GL_TEXTURE_2D); }, GL_INVALID_ENUM},
      {"face of a 2D", [&] { __glim_FramebufferTextureFace(F, C0, k2D, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_Y); }, GL_INVALID_OPERATION},
      {"renderbuffer never bound", [&] { __glexec_FramebufferRenderbuffer(F, C0, GL_RENDERBUFFER, generated); }, GL_INVALID_OPERATION},
      {"renderbuffer target", [&] { __glexec_FramebufferRenderbuffer(F, C0, GL_TEXTURE_2D, 5); }, GL_INVALID_ENUM},
      {"renderbuffer 0 any target", [&] { __glexec_FramebufferRenderbuffer(F, C0, GL_TEXTURE_2D, 0); }, GL_NO_ERROR},
      {"renderbuffer attachment", [&] { __glexec_FramebufferRenderbuffer(F, GL_DEPTH, GL_RENDERBUFFER, 5); }, GL_INVALID_ENUM},
  };
  // Were the generated name 5, the bind above would have created it, and the "never bound" row
  // would test an existing object.
  ASSERT_NE(generated, 5u);
  for (const AttachCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused command must leave the framebuffer unchanged, and the counter shows that. It is
    // not compared after a success, because an accepted command that repeats what a point holds
    // may leave it alone as well.
    const uint32_t before = bound()->changeCounter;
    c.call();
    EXPECT_EQ(error(), c.error);
    if (c.error != GL_NO_ERROR) {
      EXPECT_EQ(bound()->changeCounter, before);
    }
  }
  // The window-system framebuffer takes no attachments.
  __glexec_BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The read side now has framebuffer 0 while 10 stays on the draw side, so the error shows that
  // the read target was resolved to the window-system framebuffer.
  __glexec_FramebufferTexture2D(GL_READ_FRAMEBUFFER, C0, GL_TEXTURE_2D, k2D, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

// What each command stores, and what the device hears.
TEST_F(FramebufferAttach, CommandsStoreLevelFaceLayerAndLayered) {
  // The expected values follow the stored form. A cube face is kept as an index from
  // GL_TEXTURE_CUBE_MAP_POSITIVE_X, so NEGATIVE_Y is 3 and POSITIVE_Z is 4. An array layer goes
  // into the same value as a cube face, so layer 9 is the fourth number, whereas a 3D slice goes
  // into the fifth. The layered mark is set for a whole cube but not for a plain 2D texture,
  // though the same command attaches both.
  const struct {
    const char* what;
    std::function<void()> call;
    GLAttachment want;
  } cases[] = {
      {"cube face", [] { __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, kCube, 2); },
       {GL_TEXTURE, kCube, 2, 3, 0, 0}},
      {"3D slice", [] { __glexec_FramebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_3D, k3D, 1, 7); },
       {GL_TEXTURE, k3D, 1, 0, 7, 0}},
      {"array layer", [] { __glexec_FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, k2DArray, 4, 9); },
       {GL_TEXTURE, k2DArray, 4, 9, 0, 0}},
      {"3D layer", [] { __glexec_FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, k3D, 0, 5); },
       {GL_TEXTURE, k3D, 0, 0, 5, 0}},
      {"layered cube", [] { __glexec_FramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, kCube, 1); },
       {GL_TEXTURE, kCube, 1, 0, 0, 1}},
      {"unlayered 2D", [] { __glexec_FramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, k2D, 1); },
       {GL_TEXTURE, k2D, 1, 0, 0, 0}},
      {"face", [] { __glim_FramebufferTextureFace(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, kCube, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_Z); },
       {GL_TEXTURE, kCube, 0, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, as they all write point 3 and the hook checks below look at the first
    // record.
    gHooks.clear();
    c.call();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    const GLAttachment& a = bound()->attachments[3];
    EXPECT_EQ(a.type, c.want.type);
    EXPECT_EQ(a.name, c.want.name);
    EXPECT_EQ(a.level, c.want.level);
    EXPECT_EQ(a.face, c.want.face);
    EXPECT_EQ(a.layer, c.want.layer);
    EXPECT_EQ(a.layered, c.want.layered);
    // One attach must reach the device exactly once; the assertion also guards the reads of
    // gHooks[0] that follow.
    ASSERT_EQ(hooks('t'), 1);
    EXPECT_EQ(gHooks[0].point, 3u);
    EXPECT_EQ(gHooks[0].b, tex(c.want.name));
    EXPECT_EQ(gHooks[0].level, c.want.level);
    // The device receives the same face value that was stored, so for an array texture this number
    // is the layer.
    EXPECT_EQ(gHooks[0].face, uint32_t(c.want.face));
  }
}

// One reference per point, one list node per framebuffer; a repeat changes
// nothing; replacing and detaching let go of exactly what the point held.
TEST_F(FramebufferAttach, PointsCountReferencesAndFramebuffersListOnce) {
  GLTextureObject* t2 = tex(k2D);
  GLTextureObject* t1 = tex(k1D);
  ASSERT_EQ(t2->refCount, 1);  // its binding
  GLFramebufferObject* fb = bound();
  // Sets both bits beforehand, so the check after the attach proves that attaching clears them.
  fb->flags = 0x300;
  // The combined attachment fills two points, depth at 8 and stencil at 9. Each takes a reference,
  // so the count goes from 1 to 3, but the texture lists the framebuffer once, because the list is
  // per framebuffer and not per point.
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, k2D, 0);
  EXPECT_EQ(fb->attachments[8].name, GLuint(k2D));
  EXPECT_EQ(fb->attachments[9].name, GLuint(k2D));
  EXPECT_EQ(t2->refCount, 3);
  EXPECT_EQ(nodes(t2->framebufferUsers), 1);
  EXPECT_EQ(fb->flags & 0x300u, 0u);
  EXPECT_EQ(hooks('t'), 2);

  const uint32_t counter = fb->changeCounter;
  // Both points already hold exactly this image, so the command ends without a reference, a
  // counter step or a hook.
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, k2D, 0);
  EXPECT_EQ(fb->changeCounter, counter);
  EXPECT_EQ(hooks('t'), 2);
  EXPECT_EQ(t2->refCount, 3);

  // Another level of the same texture keeps its reference.
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, k2D, 1);
  EXPECT_EQ(t2->refCount, 3);
  // Replacing the depth point moves one reference: the 2D texture drops from 3 to 2 and the 1D
  // texture rises from 1 to 2.
  __glexec_FramebufferTexture1D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_1D, k1D, 0);
  EXPECT_EQ(t2->refCount, 2);
  EXPECT_EQ(nodes(t2->framebufferUsers), 1);  // the stencil point still holds it
  EXPECT_EQ(t1->refCount, 2);
  // Name 0 detaches. With the stencil point empty, no point of this framebuffer holds the 2D
  // texture, so its list node goes too and the count is back to the binding's 1.
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  EXPECT_EQ(t2->refCount, 1);
  EXPECT_EQ(t2->framebufferUsers, nullptr);
  EXPECT_EQ(fb->attachments[9].type, 0u);
  EXPECT_EQ(gHooks.back().b, nullptr);  // the device hears the detach

  // A renderbuffer replacing the texture drops the texture's reference.
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 6);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 6);
  EXPECT_EQ(t1->refCount, 1);
  EXPECT_EQ(t1->framebufferUsers, nullptr);
  // One reference from the renderbuffer binding and one from the depth point.
  EXPECT_EQ(rbo(6)->refCount, 2);
  EXPECT_EQ(hooks('b'), 1);
  // Repeating a renderbuffer attach is ignored as well: the hook count stays at 1.
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 6);
  EXPECT_EQ(hooks('b'), 1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // Destroying the framebuffer lets go of what it held.
  const GLuint name = 10;
  // fb points to the destroyed framebuffer from here on, so the remaining checks look at the
  // renderbuffer, which is left with its binding's reference and an empty list.
  __glexec_DeleteFramebuffers(1, &name);
  EXPECT_EQ(rbo(6)->refCount, 1);
  EXPECT_EQ(rbo(6)->fboRefs, nullptr);
}

// With different framebuffers on the two sides, GL_FRAMEBUFFER means the draw side for
// glFramebufferTexture2D, but both sides for glFramebufferTextureLayer and glFramebufferTexture.
TEST_F(FramebufferAttach, FramebufferTargetReachesTheReadSideOnlyForTheLayeredCommands) {
  // Moves just the read side to 11; the draw side keeps 10 from SetUp.
  __glexec_BindFramebuffer(GL_READ_FRAMEBUFFER, 11);
  GLFramebufferObject* draw = fbo(10);
  GLFramebufferObject* read = fbo(11);
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k2D, 0);
  EXPECT_EQ(draw->attachments[0].name, GLuint(k2D));
  EXPECT_EQ(read->attachments[0].type, 0u);
  __glexec_FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, k2DArray, 0, 2);
  __glexec_FramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, kCube, 0);
  for (GLFramebufferObject* f : {draw, read}) {
    EXPECT_EQ(f->attachments[1].name, GLuint(k2DArray));
    EXPECT_EQ(f->attachments[2].name, GLuint(kCube));
  }
  // One reference for the binding and one for each of the two framebuffers makes 3. There are two
  // list nodes this time, since the points belong to different framebuffers.
  EXPECT_EQ(tex(k2DArray)->refCount, 3);
  EXPECT_EQ(nodes(tex(k2DArray)->framebufferUsers), 2);
  // Naming the read target is how the 2D command reaches the read framebuffer, whose point 0 was
  // still empty above.
  __glexec_FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k2D, 0);
  EXPECT_EQ(read->attachments[0].name, GLuint(k2D));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Deleting a texture detaches it from every framebuffer that lists it and
// destroys it; a delete-pending texture goes with its last attachment.
TEST_F(FramebufferAttach, TextureDeletionDetachesAndTheLastAttachmentFreesAPendingTexture) {
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k2D, 0);
  // Binding 12 takes 10 off both sides, so the deletion below meets one framebuffer that is bound
  // and one that is bound nowhere, and has to empty a point in both.
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 12);
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT4, GL_TEXTURE_2D, k2D, 0);
  const GLuint name = k2D;
  __glexec_DeleteTextures(1, &name);
  // The current context's binding is dropped along with the two attachments, so nothing holds the
  // texture and its name is gone at once.
  EXPECT_EQ(tex(k2D), nullptr);
  EXPECT_EQ(fbo(10)->attachments[0].type, 0u);
  EXPECT_EQ(fbo(12)->attachments[4].type, 0u);

  // A texture another sharing context binds: deleted here it waits; the
  // other context attaches it, lets its binding go, and detaches it.
  GLContext* mine = gc;
  GLContext* other = make();
  // Textures and framebuffer objects are shared by separate calls; the steps below need both, as
  // they look up the texture and framebuffer 12 from the second context.
  __glShareTextures(other, mine);
  __glShareFramebufferObjects(other, mine);
  __glexec_BindTexture(GL_TEXTURE_3D, k3D);  // in other
  // Both variables have to change together: tCurrent is the context that the direct commands work
  // on, and gc is the one the fixture's helpers read.
  qmctx::tCurrent = gc = mine;
  const GLuint three = k3D;
  // This releases the binding in the first context but not the one in the other, so the object
  // stays in the table, marked as delete pending.
  __glexec_DeleteTextures(1, &three);
  GLTextureObject* t3 = tex(k3D);
  ASSERT_NE(t3, nullptr);
  EXPECT_TRUE(t3->flags & kGLObjectDeletePending);
  qmctx::tCurrent = gc = other;
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 12);
  // A delete-pending texture can still be attached by name while it lives. The attachment has to
  // be made before the unbind below, or the last reference would go with the binding and the
  // texture with it.
  __glexec_FramebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, k3D, 0, 0);
  __glexec_BindTexture(GL_TEXTURE_3D, 0);
  ASSERT_EQ(tex(k3D), t3);
  // The binding's reference is gone, and what remains is the one attachment.
  EXPECT_EQ(t3->refCount, 1);
  // Releasing the last reference destroys the pending texture. t3 is no longer valid after this,
  // so the check goes by name.
  __glexec_FramebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, 0, 0, 0);
  EXPECT_EQ(tex(k3D), nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A framebuffer bound only in another sharing context keeps a texture
// deleted here attached: that context may be drawing into it, and its
// reference keeps the texture, delete pending, until it lets it go. A
// framebuffer bound here, or bound nowhere, lets the texture go at once.
TEST_F(FramebufferAttach, TextureDeletionLeavesFramebuffersBoundOnlyInOtherContexts) {
  GLContext* mine = gc;
  GLContext* other = make();
  // Joining comes before the attach, because the second context reaches the texture by the name
  // the first one created.
  ASSERT_TRUE(__glJoinShareGroup(other, mine));  // textures and framebuffers shared
  // Framebuffer 20 is bound in the second context and nowhere else, which is the case where
  // deletion must leave the attachment in place.
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 20);  // in other
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k2D, 0);
  qmctx::tCurrent = gc = mine;  // 10 bound here, 12 bound nowhere
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, k2D, 0);
  // 12 is bound just long enough to attach to it. Going back to 10 leaves 12 bound nowhere, so the
  // test has the three cases: bound here, bound nowhere, and bound elsewhere.
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 12);
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, k2D, 0);
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 10);
  GLTextureObject* t = tex(k2D);
  ASSERT_NE(t, nullptr);

  const GLuint name = k2D;
  // Before this the texture has four references: the first context's binding and the points in
  // framebuffers 10, 12 and 20. Deletion releases the first three.
  __glexec_DeleteTextures(1, &name);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(fbo(10)->attachments[1].type, 0u);
  EXPECT_EQ(fbo(12)->attachments[2].type, 0u);
  EXPECT_EQ(fbo(20)->attachments[0].type, uint32_t(GL_TEXTURE));
  EXPECT_EQ(fbo(20)->attachments[0].name, k2D);
  ASSERT_EQ(tex(k2D), t);
  EXPECT_TRUE(t->flags & kGLObjectDeletePending);
  // The reference left is the one held by framebuffer 20's point.
  EXPECT_EQ(t->refCount, 1);

  qmctx::tCurrent = gc = other;
  // The detach happens in the context that has 20 bound, and as it gives up the last reference,
  // the pending texture is destroyed and its name disappears.
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  EXPECT_EQ(tex(k2D), nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Hands the fixture back the context it started the test with.
  qmctx::tCurrent = gc = mine;
}

TEST_F(FramebufferAttach, AttachmentFormatComesFromTheImageOrTheRenderbuffer) {
  GLFramebufferObject* fb = bound();
  GLTextureObject* cube = tex(kCube);
  // Describes the image directly instead of uploading one. The first index is the face and the
  // second the level, so [5][2] matches GL_TEXTURE_CUBE_MAP_NEGATIVE_Z at level 2 in the attach
  // below.
  cube->images[5][2].internalFormat = GL_RGBA8;
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, kCube, 2);
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 6);
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 6);
  // A point naming an object that is gone.
  fb->attachments[5] = GLAttachment{GL_TEXTURE, 77, 0, 0, 0, 0};
  // Point 0 takes its format from the cube image and point 8, depth, from the renderbuffer. The
  // lookup fails for the empty point 1, for point 5 whose name finds no texture, and for 10, the
  // first index after the stencil point.
  const struct {
    uint32_t point;
    bool found;
    uint32_t format;
  } cases[] = {{0, true, GL_RGBA8}, {8, true, GL_DEPTH_COMPONENT16}, {1, false, 0}, {5, false, 0}, {10, false, 0}};
  for (const auto& c : cases) {
    // Starts at a value that no row expects, so a 0 after a failed lookup proves that the function
    // wrote it.
    uint32_t format = 0xFFFF;
    EXPECT_EQ(__glGetAttachmentFormat(gc, fb, c.point, &format), c.found) << c.point;
    EXPECT_EQ(format, c.format) << c.point;
  }
  // The made-up point took no reference and is in no texture's list, so it is emptied before the
  // framebuffer is torn down.
  fb->attachments[5] = GLAttachment{};
}

// Framebuffer object queries: the answers of a texture and a renderbuffer
// point, and the errors of empty, mismatched and renderbuffer points.
TEST_F(FramebufferAttach, ObjectQueriesAnswerPerPointKind) {
  GLTextureObject* cube = tex(kCube);
  // Face 1 at level 3 is the image attached below through GL_TEXTURE_CUBE_MAP_NEGATIVE_X; its
  // format row is what the size and component type queries read.
  cube->images[1][3].format = __glTexFormatRow(69);  // RGBA8
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, kCube, 3);
  // The encoding answer for colour point 2 comes from this per-context entry: the table expects
  // GL_SRGB there although the image is plain RGBA8.
  gc->colorAttachmentSRGB[2] = 1;
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 6);
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 6);
  // This texture has no image at level 0, which gives the stencil rows their case: a size of 0,
  // and a component type query that raises no error but writes nothing.
  __glexec_FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, k2D, 0);
  // The expected depth size and component type are taken from the row that the storage call chose,
  // so the test does not fix how many bits that is.
  const GLTexFormat* depthRow = rbo(6)->format;
  ASSERT_NE(depthRow, nullptr);
  // Marks the output as untouched. It is negative so that it can't be mistaken for a real answer,
  // in particular for a written 0.
  constexpr GLint kKept = -5;
  // An empty point still answers its type and name with 0, but a size query on it is an invalid
  // operation. Texture questions on a renderbuffer point are invalid enums. The combined
  // depth-stencil attachment is refused while the two points hold different objects, and
  // GL_BACK_LEFT belongs to the window-system framebuffer, not to a framebuffer object. In the
  // rows with an error the output must stay at kKept.
  const struct {
    GLenum attachment, pname;
    GLenum error;
    GLint want;
  } cases[] = {
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NO_ERROR, GL_TEXTURE},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, GL_NO_ERROR, kCube},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, GL_NO_ERROR, 3},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, GL_NO_ERROR, GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, GL_NO_ERROR, 0},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_LAYERED, GL_NO_ERROR, 0},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_NO_ERROR, GL_SRGB},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, GL_UNSIGNED_NORMALIZED},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_NO_ERROR, 8},
      {GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, GL_NO_ERROR, 0},
      {GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER_WIDTH, GL_INVALID_ENUM, kKept},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NO_ERROR, 0},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, GL_NO_ERROR, 0},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_INVALID_OPERATION, kKept},
      {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NO_ERROR, GL_RENDERBUFFER},
      {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, GL_NO_ERROR, GLint(depthRow->bits[kGLTexDepth])},
      {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_NO_ERROR, GL_LINEAR},
      {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR,
       GLint(__glGetTexFormatComponentType(depthRow->id))},
      {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, GL_INVALID_ENUM, kKept},
      {GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, kKept},  // no image row
      {GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, GL_NO_ERROR, 0},
      {GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, GL_INVALID_OPERATION, kKept},
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_INVALID_ENUM, kKept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attachment << " " << c.pname);
    GLint v = kKept;
    __glexec_GetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, c.attachment, c.pname, &v);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(v, c.want);
  }
  // A depth point that already holds the renderbuffer ends the call: the
  // stencil point keeps its texture.
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 6);
  EXPECT_EQ(bound()->attachments[kGLStencilAttachment].type, GLenum(GL_TEXTURE));
  // Both points holding one renderbuffer answer for depth and stencil, but
  // not with a component type.
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 6);
  GLint v = kKept;
  __glexec_GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &v);
  EXPECT_EQ(v, 6);
  __glexec_GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The target is checked too: a texture target is no framebuffer target, even though the
  // attachment and the question are valid.
  __glexec_GetFramebufferAttachmentParameteriv(GL_TEXTURE_2D, GL_DEPTH_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
}

// The window-system framebuffer: which buffers the configuration has, and
// what each answers.
TEST_F(FramebufferAttach, DefaultFramebufferQueriesFollowTheConfiguration) {
  // Describes a double-buffered RGB configuration with depth and one auxiliary buffer, but no
  // stereo and no stencil, so the table can ask about buffers that exist and buffers that don't.
  DriConfig config = {};
  config.rgbMode = 1;
  config.doubleBufferMode = 1;
  config.depthBits = 24;
  config.stencilBits = 0;
  config.numAuxBuffers = 1;
  config.sRGBCapable = 1;
  // Replaces the context from SetUp. Nothing is bound in the new one, so the queries reach
  // framebuffer 0.
  make(kGLApiDesktop, &config);
  constexpr GLint kKept = -5;
  // A buffer that the configuration lacks is not an error. GL_FRONT_RIGHT, GL_AUX1 and GL_STENCIL
  // accept the queries here, give a size of 0 where one is asked, and leave the component type
  // unwritten. GL_SRGB is answered for the back buffer, but the missing right buffer and the depth
  // buffer answer GL_LINEAR. Framebuffer object attachments and texture questions are invalid
  // enums here.
  const struct {
    GLenum attachment, pname;
    GLenum error;
    GLint want;
  } cases[] = {
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NO_ERROR, GL_FRAMEBUFFER_DEFAULT},
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, GL_NO_ERROR, 0},
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_NO_ERROR, GL_SRGB},
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, GL_UNSIGNED_NORMALIZED},
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, GL_NO_ERROR, 0},
      {GL_FRONT_RIGHT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NO_ERROR, GL_FRAMEBUFFER_DEFAULT},
      {GL_FRONT_RIGHT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_NO_ERROR, GL_LINEAR},
      {GL_FRONT_RIGHT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, kKept},
      {GL_FRONT_RIGHT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_NO_ERROR, 0},
      {GL_AUX0, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, GL_UNSIGNED_NORMALIZED},
      {GL_AUX1, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, kKept},
      {GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, GL_UNSIGNED_NORMALIZED},
      {GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_NO_ERROR, GL_LINEAR},
      {GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_NO_ERROR, 0},
      {GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_NO_ERROR, kKept},
      {GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, GL_NO_ERROR, 0},
      {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_INVALID_ENUM, kKept},
      {GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, GL_INVALID_ENUM, kKept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attachment << " " << c.pname);
    // Reset for each row, so an answer from the row before can't pass for an unwritten one.
    GLint v = kKept;
    __glexec_GetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, c.attachment, c.pname, &v);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(v, c.want);
  }
}

// ---- through the loader ----

class FramebufferAttachLoader : public qmtest::EglTest {};

// Runs the same sequence in both APIs. Entry points are looked up again in each pass, after its
// context has been made current, and the numbers come from the context's own limits rather than
// from fixed values.
TEST_F(FramebufferAttachLoader, AttachQueryAndErrorsInDesktopAndES2) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto genT = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bindT = proc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto genF = proc<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
    auto bindF = proc<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    auto genR = proc<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    auto bindR = proc<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
    auto storage = proc<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    auto tex2D = proc<void (*)(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D");
    auto rbAttach = proc<void (*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
    auto query = proc<void (*)(GLenum, GLenum, GLenum, GLint*)>("glGetFramebufferAttachmentParameteriv");
    auto delT = proc<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    auto getInt = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(genT && bindT && genF && bindF && genR && bindR && storage && tex2D && rbAttach && query &&
                delT && getInt && getError);
    // glGetError hands back and clears one recorded error per call, so it is called until none is
    // left. Otherwise an earlier error would answer for the first check.
    while (getError() != GL_NO_ERROR) {
    }
    GLuint t = 0, f = 0, r = 0;
    genT(1, &t);
    genF(1, &f);
    genR(1, &r);
    // Binding turns the generated name into a texture object, so the error below can only come
    // from framebuffer 0 being bound.
    bindT(GL_TEXTURE_2D, t);
    // The window-system framebuffer refuses attachments and answers for itself.
    tex2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    GLint v = -1;
    query(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &v);
    if (api == qmtest::EglApi::Compat) {
      EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));  // GL_BACK names no single buffer
      query(GL_FRAMEBUFFER, GL_FRONT_LEFT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &v);
      EXPECT_EQ(v, GLint(GL_FRAMEBUFFER_DEFAULT));
    }
    // The GL_BACK answer is asserted in the desktop pass alone; this drops whatever error is still
    // recorded in either pass.
    while (getError() != GL_NO_ERROR) {
    }

    bindF(GL_FRAMEBUFFER, f);
    tex2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    // The level limit follows the largest texture: log2 of its size, plus one.
    GLint maxSize = 0;
    getInt(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Counts the levels of a full mipmap chain. For a largest size of 4096 the loop stops when 1
    // << 12 reaches it, with levels at 13, so 12 is the last valid level and 13 the first refused.
    GLint levels = 1;
    while ((1 << (levels - 1)) < maxSize) ++levels;
    tex2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, levels - 1);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    tex2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, levels);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    // Goes back to level 0. The next call uses a name that was not generated and fails, and the
    // queries below still find t, so a refused attach keeps the old attachment.
    tex2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    tex2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t + 100, 0);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    rbAttach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r);  // generated, never bound
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    // Once bound, the same name is a real renderbuffer, and the attach that was just refused
    // succeeds.
    bindR(GL_RENDERBUFFER, r);
    storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 16, 16);
    rbAttach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

    // What the accepted attaches left behind: the texture on colour 0, the renderbuffer on depth,
    // and a stencil point that was not touched and so answers type 0.
    const struct {
      GLenum attachment, pname;
      GLint want;
    } answers[] = {{GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_TEXTURE},
                   {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, GLint(t)},
                   {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_RENDERBUFFER},
                   {GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, GLint(r)},
                   {GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, 0}};
    for (const auto& a : answers) {
      // Reset before each query, so the 0 expected from the stencil point has to be written by the
      // call.
      v = -1;
      query(GL_FRAMEBUFFER, a.attachment, a.pname, &v);
      EXPECT_EQ(v, a.want) << std::hex << a.attachment << " " << a.pname;
    }
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    // Deleting the texture detaches it from the bound framebuffer.
    delT(1, &t);
    query(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &v);
    EXPECT_EQ(v, 0);
    // Leaves the window-system framebuffer bound at the end of the pass; the error check also
    // covers the deletion and the query before it.
    bindF(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
