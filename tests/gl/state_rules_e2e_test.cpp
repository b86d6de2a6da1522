// State and object queries through Mesa's loader, as GL 3.0 and 3.2 core
// require: buffer-texture bindings, the capabilities glGet answers, the
// signed-components query, fence status after glFinish, mapping access bits,
// multi-draw counts and the BGRA size of the pointer commands.
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

class StateRulesE2E : public RulesTest {};

TEST_F(StateRulesE2E, BufferTexturesCapabilitiesAndSignedComponents) {
  // Both the context and the entry points are obtained afresh for each API, so no pointer or
  // object name from one pass is used in the next.
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto genBuffers = gl<void (*)(GLsizei, GLuint*)>("glGenBuffers");
    auto bindBuffer = gl<void (*)(GLenum, GLuint)>("glBindBuffer");
    auto bufferData = gl<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
    auto genTextures = gl<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bindTexture = gl<void (*)(GLenum, GLuint)>("glBindTexture");
    auto texBuffer = gl<void (*)(GLenum, GLenum, GLuint)>("glTexBuffer");
    auto enable = gl<void (*)(GLenum)>("glEnable");
    auto getBooleanv = gl<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
    auto getIntegerv = gl<void (*)(GLenum, GLint*)>("glGetIntegerv");
    // The fatal assertion ends the test here if a lookup returned null, before any of the pointers
    // is called.
    ASSERT_TRUE(genBuffers && bindBuffer && bufferData && genTextures && bindTexture && texBuffer && enable &&
                getBooleanv && getIntegerv);
    // Drains an error left by the steps above, so the first check below sees just what its own
    // commands recorded.
    error();
    GLuint buffer = 0, tex = 0;
    genBuffers(1, &buffer);
    bindBuffer(GL_TEXTURE_BUFFER, buffer);
    bufferData(GL_TEXTURE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    // GL_TEXTURE_BUFFER as a query gives the buffer bound to the target. That is a different
    // binding from the data store attached to a texture, which is queried below.
    EXPECT_EQ(integer(GL_TEXTURE_BUFFER), GLint(buffer));
    genTextures(1, &tex);
    bindTexture(GL_TEXTURE_BUFFER, tex);
    // The new texture has no data store yet, so this must be 0 even though a buffer is bound to
    // the target. An answer equal to buffer would mean the two bindings had been mixed up.
    EXPECT_EQ(integer(GL_TEXTURE_BUFFER_DATA_STORE_BINDING), 0);
    texBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, buffer);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(integer(GL_TEXTURE_BUFFER_DATA_STORE_BINDING), GLint(buffer));
    EXPECT_EQ(integer(GL_TEXTURE_BUFFER_FORMAT_ARB), GL_RGBA8);

    // Each capability is disabled by default. It is read as an integer before enabling and as a
    // boolean after, so both query forms and both values are covered.
    for (GLenum cap : {GL_RASTERIZER_DISCARD, GL_PRIMITIVE_RESTART}) {
      SCOPED_TRACE(cap);
      EXPECT_EQ(integer(cap), 0);
      enable(cap);
      GLboolean on = GL_FALSE;
      getBooleanv(cap, &on);
      EXPECT_EQ(on, GL_TRUE);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    }
    // The query yields four values, one per RGBA component. The fifth element is a guard, and the
    // -1 fill tells an element that was never written from a real 0.
    GLint signedComponents[5] = {-1, -1, -1, -1, -1};
    getIntegerv(GL_RGBA_SIGNED_COMPONENTS_EXT, signedComponents);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signedComponents[i], 0) << i;
    // The guard must keep its -1, otherwise the query wrote past its four values.
    EXPECT_EQ(signedComponents[4], -1);
  }
}

TEST_F(StateRulesE2E, FencesMappingsMultiDrawsAndBgraPointers) {
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    const bool core = api == EglApi::Core32;
    auto fenceSync = gl<GLsync (*)(GLenum, GLbitfield)>("glFenceSync");
    auto getSynciv = gl<void (*)(GLsync, GLenum, GLsizei, GLsizei*, GLint*)>("glGetSynciv");
    auto deleteSync = gl<void (*)(GLsync)>("glDeleteSync");
    auto finish = gl<void (*)()>("glFinish");
    auto genBuffers = gl<void (*)(GLsizei, GLuint*)>("glGenBuffers");
    auto bindBuffer = gl<void (*)(GLenum, GLuint)>("glBindBuffer");
    auto bufferData = gl<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
    auto mapRange = gl<void* (*)(GLenum, GLintptr, GLsizeiptr, GLbitfield)>("glMapBufferRange");
    auto multiDrawArrays = gl<void (*)(GLenum, const GLint*, const GLsizei*, GLsizei)>("glMultiDrawArrays");
    auto multiDrawElements =
        gl<void (*)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei)>("glMultiDrawElements");
    auto attribPointer =
        gl<void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>("glVertexAttribPointer");
    auto genVertexArrays = gl<void (*)(GLsizei, GLuint*)>("glGenVertexArrays");
    auto bindVertexArray = gl<void (*)(GLuint)>("glBindVertexArray");
    ASSERT_TRUE(fenceSync && getSynciv && deleteSync && finish && genBuffers && bindBuffer && bufferData &&
                mapRange && multiDrawArrays && multiDrawElements && attribPointer && genVertexArrays &&
                bindVertexArray);
    error();
    GLsync fence = fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(fence, nullptr);
    // glFinish returns once the earlier commands, the fence among them, have completed. The status
    // must therefore already be signaled, with no wait on the fence itself.
    finish();
    // Starts at 0, which differs from GL_SIGNALED, so a query that writes nothing fails the check.
    GLint status = 0;
    GLsizei length = 0;
    getSynciv(fence, GL_SYNC_STATUS, 1, &length, &status);
    EXPECT_EQ(status, GL_SIGNALED);
    deleteSync(fence);

    GLuint vao = 0, buffer = 0;
    // A core context has no usable default vertex array. Without one bound, the pointer command
    // below would record GL_INVALID_OPERATION for that reason, and its check would pass without
    // testing the GL_BGRA rule.
    genVertexArrays(1, &vao);
    bindVertexArray(vao);
    genBuffers(1, &buffer);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    // The range 0 to 16 fits the 64-byte buffer and the write bit is legal, so the extra bit 0x100
    // is what makes the call invalid.
    EXPECT_EQ(mapRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_WRITE_BIT | 0x100), nullptr);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    // The first read cleared the error. A second one here would mean the failed mapping recorded
    // more than it should.
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

    const GLint firsts[] = {0, 0};
    // The first count is valid and the second negative, so the error has to come from checking the
    // whole array and not just its first entry.
    const GLsizei counts[] = {3, -1};
    multiDrawArrays(GL_TRIANGLES, firsts, counts, 2);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    // Here the number of draws itself is negative, so neither array has an entry to look at.
    multiDrawArrays(GL_TRIANGLES, firsts, counts, -1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    const void* offsets[] = {nullptr, nullptr};
    // The same negative count must be rejected in the indexed form. No element array buffer has
    // been bound and both offsets are null, so there are no indices to fetch.
    multiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, offsets, 2);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));

    // GL_BGRA wants unsigned bytes, in every pointer command.
    attribPointer(0, GL_BGRA, GL_FLOAT, GL_TRUE, 0, nullptr);
    // The normalized flag was GL_TRUE, which GL_BGRA also demands, so the GL_FLOAT type is what
    // gets the call refused.
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // The fixed-function pointer commands belong to the compatibility API, so a core context skips
    // them.
    if (!core) {
      auto colorPointer = gl<void (*)(GLint, GLenum, GLsizei, const void*)>("glColorPointer");
      auto secondaryPointer = gl<void (*)(GLint, GLenum, GLsizei, const void*)>("glSecondaryColorPointer");
      ASSERT_TRUE(colorPointer && secondaryPointer);
      colorPointer(GL_BGRA, GL_FLOAT, 0, nullptr);
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
      secondaryPointer(GL_BGRA, GL_UNSIGNED_SHORT, 0, nullptr);
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
      // The accepted case: with unsigned bytes the same size passes, which shows that the refusals
      // above came from the type and not from GL_BGRA itself.
      colorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, nullptr);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    }
  }
}

}  // namespace
