// GLSL shader and program objects on an in-process context whose
// allocations are counted, over a compiler table of the test's own that
// keeps source copies, counts attachments and can refuse: creation,
// source with its measured and joined strings, attachment and its growth,
// deletion while attached or current, the object queries with their error
// order, info logs, the configuration words, and the ES entries.
#include "gl/shader_objects.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/shading.h"
#include "gl_gen/entries.h"

namespace {

// The test's compiler: shader and program records it owns and counts.
struct FakeShader {
  int32_t stageCode;
  // One reference belongs to the creator and one to each program it is attached to, so a shader
  // released by its creator lives on while a program still lists it.
  int refs = 1;
  std::string source;
  bool hasSource = false;
};
struct FakeProgram {
  int refs = 1;
  std::vector<FakeShader*> attached;
  // The arguments of the last fakeParameter call; -1 means that no call came through since the
  // last reset.
  int parameter = -1, code = -1;
};

// The compiler table holds plain functions with no room for user data, so the fakes reach this
// per-test state through gFake.
struct FakeCompiler {
  int liveShaders = 0, livePrograms = 0;
  // Each flag makes one kind of call fail before it changes anything, as a compiler short of
  // memory would.
  bool refuseAttach = false, refuseDetach = false, refuseCreate = false, refuseSource = false;
  // Handed out for whatever status is asked for. The log tests set it to the text's length with
  // its NUL, for example 8 for "warning".
  int32_t status = 1;
  const char* log = "";
  int initCalls = 0, releaseCalls = 0;
  // A copy of the words from the last Initialize call, kept so that a test can read them after the
  // call has returned.
  OGL_CompilerConfig config{};
  int32_t lastProfile = -1;
};
// Points at the running test's fake and is null between tests, so a fake function called outside a
// test would crash at once.
FakeCompiler* gFake = nullptr;

// The driver treats the result as an opaque handle, so the record is simply cast. A refusal
// returns before the count is raised, which keeps the number of live shaders right.
ShaderObject* fakeCreateShader(int32_t code) {
  if (gFake->refuseCreate) return nullptr;
  ++gFake->liveShaders;
  auto* s = new FakeShader;
  s->stageCode = code;
  return reinterpret_cast<ShaderObject*>(s);
}
// Shared by release and detach, so whichever of them drops the last reference frees the shader and
// lowers the live count.
void dropShader(FakeShader* s) {
  if (--s->refs == 0) {
    --gFake->liveShaders;
    delete s;
  }
}
int32_t fakeReleaseShader(ShaderObject* s) {
  dropShader(reinterpret_cast<FakeShader*>(s));
  return 1;
}
// A refusal leaves the previous source and profile untouched. Non-empty text is stored with a
// newline added, so "abc" has length 4; empty text is recorded as no source and has length 0.
bool fakeShaderSource(ShaderObject* o, const char* text, int32_t profile) {
  if (gFake->refuseSource) return false;
  auto* s = reinterpret_cast<FakeShader*>(o);
  s->hasSource = text[0] != 0;
  s->source = s->hasSource ? std::string(text) + "\n" : std::string();
  gFake->lastProfile = profile;
  return true;
}
uint32_t fakeSourceLength(ShaderObject* o) {
  return uint32_t(reinterpret_cast<FakeShader*>(o)->source.size());
}
// Returns null, not an empty string, when there is no source, so a caller has to handle both.
const char* fakeSource(ShaderObject* o) {
  auto* s = reinterpret_cast<FakeShader*>(o);
  return s->hasSource ? s->source.c_str() : nullptr;
}
ProgramObject* fakeCreateProgram() {
  if (gFake->refuseCreate) return nullptr;
  ++gFake->livePrograms;
  return reinterpret_cast<ProgramObject*>(new FakeProgram);
}
// The attached shaders are not released here. A driver that freed a program without detaching them
// first would leave their references behind, and TearDown would find liveShaders above zero.
int32_t fakeReleaseProgram(ProgramObject* o) {
  auto* p = reinterpret_cast<FakeProgram*>(o);
  if (--p->refs == 0) {
    --gFake->livePrograms;
    delete p;
  }
  return 1;
}
// Takes a reference of its own, so deleting the shader's name does not free a shader that this
// list still points to.
bool fakeAttach(ProgramObject* o, ShaderObject* s) {
  if (gFake->refuseAttach) return false;
  auto* shader = reinterpret_cast<FakeShader*>(s);
  ++shader->refs;
  reinterpret_cast<FakeProgram*>(o)->attached.push_back(shader);
  return true;
}
bool fakeDetach(ProgramObject* o, ShaderObject* s) {
  if (gFake->refuseDetach) return false;
  auto& list = reinterpret_cast<FakeProgram*>(o)->attached;
  auto* shader = reinterpret_cast<FakeShader*>(s);
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == shader) {
      // The entry is removed before the reference is dropped, so the list does not point to a
      // freed shader. The loop must stop here because erase invalidates the iterator.
      list.erase(it);
      dropShader(shader);
      break;
    }
  return true;
}
int32_t fakeStatus(void*, int32_t) { return gFake->status; }
const char* fakeLog(void*, int32_t) { return gFake->log; }
int32_t fakeParameter(ProgramObject* o, int32_t parameter, int32_t code) {
  auto* p = reinterpret_cast<FakeProgram*>(o);
  p->parameter = parameter;
  p->code = code;
  return 1;
}
int32_t fakeInitialize(const OGL_CompilerConfig* c) {
  ++gFake->initCalls;
  // Copied whole, because the pointer is not relied on after the call.
  gFake->config = *c;
  return 1;
}
int32_t fakeRelease() {
  ++gFake->releaseCalls;
  return 1;
}

// Tests work on two sets of books: the driver's records, read through the name table, and the fake
// compiler's own lists and counts. Comparing them shows whether an operation updated both sides or
// neither.
class ShaderObjects : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The compiler table is global, so it is saved before any entry is replaced and put back in
    // TearDown; otherwise later tests would call into a fake that no longer exists.
    saved_ = __glCompilerInterface;
    gFake = &fake;
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    installFake();
    // Discards any error left from setting up.
    error();
  }
  void TearDown() override {
    // Must come first: destroying the context releases the remaining shaders and programs through
    // the fake table, which needs both the table and gFake. Only afterwards can the three counts
    // be expected to be zero.
    if (gc) __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    EXPECT_EQ(fake.liveShaders, 0);
    EXPECT_EQ(fake.livePrograms, 0);
    __glCompilerInterface = saved_;
    gFake = nullptr;
    ContextEnv::TearDown();
  }
  // Replaces only the entries named here; the others keep the functions they had.
  void installFake() {
    OGL_CompilerInterface& c = __glCompilerInterface;
    c.CreateShader = fakeCreateShader;
    c.ReleaseShader = fakeReleaseShader;
    c.ShaderSource = fakeShaderSource;
    c.GetSourceLength = fakeSourceLength;
    c.GetSource = fakeSource;
    c.CreateProgram = fakeCreateProgram;
    c.ReleaseProgram = fakeReleaseProgram;
    c.AttachShader = fakeAttach;
    c.DetachShader = fakeDetach;
    c.GetStatus = fakeStatus;
    c.GetInfoLog = fakeLog;
    c.ProgramParameter = fakeParameter;
    c.Initialize = fakeInitialize;
    c.Release = fakeRelease;
  }
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Shaders and programs share one name table and this cast does not check the kind, so the caller
  // has to know that the name is a shader. An absent name gives null.
  GLShaderObject* shaderRecord(GLuint name) {
    return reinterpret_cast<GLShaderObject*>(__glLookupShaderProgram(gc, name));
  }
  GLProgramObject* programRecord(GLuint name) {
    return reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
  }
  // The record is dereferenced at once, so the name must be that of an existing program.
  FakeProgram* fakeProgram(GLuint name) {
    return reinterpret_cast<FakeProgram*>(programRecord(name)->header.compilerObject);
  }
  // -7 is not an answer the tests expect from any query, so getting it back means that nothing was
  // written.
  GLint shaderiv(GLuint s, GLenum pname) {
    GLint v = -7;
    __glexec_GetShaderiv(s, pname, &v);
    return v;
  }
  GLint programiv(GLuint p, GLenum pname) {
    GLint v = -7;
    __glexec_GetProgramiv(p, pname, &v);
    return v;
  }
  // The geometry values a program keeps for its next link (glGetProgramiv
  // answers them only after a link with a geometry shader).
  GLint geometryValue(GLuint p, GLenum pname) {
    // Any pname other than the first two falls through to the output type, so callers must pass
    // one of the three geometry names.
    const GLProgramObject* r = programRecord(p);
    return pname == GL_GEOMETRY_VERTICES_OUT ? r->geometryVerticesOut
           : pname == GL_GEOMETRY_INPUT_TYPE ? GLint(r->geometryInputType)
                                              : GLint(r->geometryOutputType);
  }
  // Null lengths make the driver measure the text up to its NUL.
  void source(GLuint s, const char* text) { __glexec_ShaderSource(s, 1, &text, nullptr); }

  // A member of the fixture, so it outlives the context, which TearDown destroys while the fake is
  // still needed.
  FakeCompiler fake;
  OGL_CompilerInterface saved_{};
  GLContext* gc = nullptr;
};

// The four names run 1 to 4 across both kinds, which works only if shaders and programs draw from
// the same table. It also means a name can be asked about as the wrong kind, so each kind's test
// has to answer false for the other.
TEST_F(ShaderObjects, CreateNamesBothKindsInOneTable) {
  const GLuint vs = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint gs = __glexec_CreateShader(GL_GEOMETRY_SHADER);
  const GLuint fs = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  const GLuint prog = __glexec_CreateProgram();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<GLuint>({vs, gs, fs, prog}), std::vector<GLuint>({1, 2, 3, 4}));
  // The compiler is asked for its own stage codes.
  EXPECT_EQ(reinterpret_cast<FakeShader*>(shaderRecord(gs)->header.compilerObject)->stageCode,
            kCreateShaderGeometry);
  EXPECT_EQ(reinterpret_cast<FakeShader*>(shaderRecord(fs)->header.compilerObject)->stageCode,
            kCreateShaderFragment);
  EXPECT_TRUE(__glexec_IsShader(vs));
  EXPECT_FALSE(__glexec_IsProgram(vs));
  EXPECT_TRUE(__glexec_IsProgram(prog));
  EXPECT_FALSE(__glexec_IsShader(prog));
  EXPECT_FALSE(__glexec_IsShader(0));
  EXPECT_FALSE(__glexec_IsShader(99));
  EXPECT_EQ(shaderiv(gs, GL_SHADER_TYPE), GL_GEOMETRY_SHADER);
  // Creation values of a program.
  EXPECT_EQ(geometryValue(prog, GL_GEOMETRY_INPUT_TYPE), GL_TRIANGLES);
  EXPECT_EQ(geometryValue(prog, GL_GEOMETRY_OUTPUT_TYPE), GL_TRIANGLE_STRIP);
  // Not linked: glGetProgramiv refuses the geometry values; a name that is
  // neither a shader nor a program is an invalid value.
  EXPECT_EQ(programiv(prog, GL_GEOMETRY_INPUT_TYPE), -7);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(programiv(4321, GL_LINK_STATUS), -7);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(programiv(prog, GL_TRANSFORM_FEEDBACK_BUFFER_MODE), GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(programRecord(prog)->attachCapacity, 32u);
  // Neither 48 nor -1 is zero, so a record that was merely zeroed at creation would fail here.
  EXPECT_EQ(programRecord(prog)->samplerBindings[47], 48u);
  EXPECT_EQ(programRecord(prog)->attributeMap[39], -1);

  // An unsupported stage returns 0 with an error instead of creating a shader.
  EXPECT_EQ(__glexec_CreateShader(GL_TESS_CONTROL_SHADER), 0u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // The state between glBegin and glEnd is set by hand and has to be put back, or the calls that
  // follow would be refused as well.
  gc->beginEndState = kGLInsideBeginEnd;
  EXPECT_EQ(__glexec_CreateProgram(), 0u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
}

// A name and a compiler object are both needed. When the second is refused, the first must be
// given back, or every failed creation would use up a name.
TEST_F(ShaderObjects, RefusedCompilerObjectReleasesTheName) {
  fake.refuseCreate = true;
  EXPECT_EQ(__glexec_CreateShader(GL_VERTEX_SHADER), 0u);
  EXPECT_EQ(__glexec_CreateProgram(), 0u);
  // The refusal shows only in the returned 0; no GL error is recorded.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  fake.refuseCreate = false;
  EXPECT_EQ(__glexec_CreateProgram(), 1u);  // the name was given back
}

TEST_F(ShaderObjects, SourceJoinsMeasuredAndCountedStrings) {
  const GLuint s = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  const char* parts[] = {"void ", "main(){}XXX", nullptr, "emb\0edded"};
  // The pieces give 5 measured characters, the first 8 of the second string, nothing for the null
  // string although its length says 4, and the 3 before the embedded NUL. That makes 16, and 17
  // with the newline.
  const GLint lengths[] = {-1, 8, 4, 9};
  __glexec_ShaderSource(s, 4, parts, lengths);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The stored copy gets a newline; an embedded NUL ends its piece.
  EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), GLint(strlen("void main(){}emb\n")));

  char buf[64];
  GLsizei len = -1;
  __glexec_GetShaderSource(s, sizeof buf, &len, buf);
  EXPECT_STREQ(buf, "void main(){}emb\n");  // desktop keeps the newline
  EXPECT_EQ(len, 17);
  // A buffer of 5 holds 4 characters and the NUL, and the reported length leaves the NUL out.
  __glexec_GetShaderSource(s, 5, &len, buf);
  EXPECT_STREQ(buf, "void");
  EXPECT_EQ(len, 4);
  // With a size of 0 there is no room even for a NUL, so the buffer must stay untouched while the
  // length is still written as 0.
  buf[0] = 'x';
  __glexec_GetShaderSource(s, 0, &len, buf);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(len, 0);

  // A count of 0 replaces the source with an empty one, and no newline is added to it.
  __glexec_ShaderSource(s, 0, parts, nullptr);
  EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), 0);
  __glexec_GetShaderSource(s, sizeof buf, &len, buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0);
}

TEST_F(ShaderObjects, SourceErrorsStoreNothing) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  // The four letters and the newline make 5, the length that must still be found after each
  // refused call.
  source(s, "kept");
  const char* one[] = {"x"};
  // A null string is refused when its length has to be measured. With an explicit length, as in
  // the joining test above, it counts as an empty piece.
  const char* null[] = {"a", nullptr};
  const GLint nullMeasured[] = {1, -1};
  const char* huge[] = {"a", "b", "c"};
  // The three lengths add up to 6442450941, which does not fit 32 bits; a 32-bit sum would wrap to
  // 2147483645. The strings hold one character each, so it is the total that is refused, not the
  // text.
  const GLint hugeLengths[] = {INT_MAX, INT_MAX, INT_MAX};
  struct Case {
    const char* what;
    GLuint name;
    GLsizei count;
    const char* const* strings;
    const GLint* lengths;
    GLenum error;
  } cases[] = {
      {"negative count", s, -1, one, nullptr, GL_INVALID_VALUE},
      {"null strings", s, 1, nullptr, nullptr, GL_INVALID_VALUE},
      {"name 0", 0, 1, one, nullptr, GL_INVALID_VALUE},
      {"absent name", 77, 1, one, nullptr, GL_INVALID_VALUE},
      {"a program", p, 1, one, nullptr, GL_INVALID_OPERATION},
      {"null string measured, no lengths", s, 2, null, nullptr, GL_INVALID_VALUE},
      {"null string measured, negative length", s, 2, null, nullptr, GL_INVALID_VALUE},
      {"total too large", s, 3, huge, hugeLengths, GL_INVALID_VALUE},
  };
  // Gives the row named "negative length" its lengths array. The index counts rows, so a row
  // inserted above it means changing this number.
  cases[6].lengths = nullMeasured;
  for (const Case& c : cases) {
    __glexec_ShaderSource(c.name, c.count, c.strings, c.lengths);
    EXPECT_EQ(error(), c.error) << c.what;
    // Read through the query after each row, so a call that raised the right error but had already
    // replaced the text still fails.
    EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), 5) << c.what;
  }
}

TEST_F(ShaderObjects, SourceResetsOnlyAnUnattachedCompiledShader) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  GLShaderObject* rec = shaderRecord(s);
  // The fake table has no compile step here, so the state is written straight into the record.
  rec->compileState = kGLShaderCompiled;
  void* before = rec->header.compilerObject;
  __glexec_AttachShader(p, s);
  source(s, "a");
  // A program still lists this compiler object, so the new text goes into the same object and the
  // compile status stays as it was.
  EXPECT_EQ(rec->header.compilerObject, before);
  EXPECT_EQ(shaderiv(s, GL_COMPILE_STATUS), 1);
  __glexec_DetachShader(p, s);
  source(s, "b");
  // With no program holding it, the compiled object is replaced. Addresses tell the two apart
  // reliably only if the new object is made while the old one still exists, and that order is also
  // what lets a refused source keep the old one.
  EXPECT_NE(rec->header.compilerObject, before);
  EXPECT_EQ(shaderiv(s, GL_COMPILE_STATUS), 0);
  EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), 2);
  rec->compileState = kGLShaderCompileFailed;
  source(s, "c");
  // Only a compiled shader is reset. A failed one keeps its state and takes the new text, and the
  // single live shader shows that the object replaced earlier was released.
  EXPECT_EQ(rec->compileState, kGLShaderCompileFailed);
  EXPECT_EQ(fake.liveShaders, 1);

  // A source the compiler cannot take leaves a compiled shader as it was.
  rec->compileState = kGLShaderCompiled;
  void* compiled = rec->header.compilerObject;
  // The shader is unattached and compiled, so this call would replace its object. When the
  // compiler refuses the text, the old object, status and length must all survive.
  fake.refuseSource = true;
  source(s, "longer");
  fake.refuseSource = false;
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(rec->header.compilerObject, compiled);
  EXPECT_EQ(shaderiv(s, GL_COMPILE_STATUS), 1);
  EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), 2);
  // One live shader means that nothing created for the refused source was left behind.
  EXPECT_EQ(fake.liveShaders, 1);
}

// Slots keep their position: detaching leaves a hole, the next attach fills it, and the list of
// attached shaders is read in slot order. Code that closed the gap or appended at the end would
// fail here.
TEST_F(ShaderObjects, AttachGrowsAndDetachReusesSlots) {
  const GLuint p = __glexec_CreateProgram();
  std::vector<GLuint> shaders;
  for (int i = 0; i < 33; ++i) {
    shaders.push_back(__glexec_CreateShader(GL_VERTEX_SHADER));
    __glexec_AttachShader(p, shaders.back());
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  GLProgramObject* rec = programRecord(p);
  // A program starts with 32 slots, so the 33rd shader doubles the array to 64.
  EXPECT_EQ(rec->attachCapacity, 64u);
  EXPECT_EQ(programiv(p, GL_ATTACHED_SHADERS), 33);
  EXPECT_EQ(fakeProgram(p)->attached.size(), 33u);
  __glexec_DetachShader(p, shaders[3]);
  const GLuint extra = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  __glexec_AttachShader(p, extra);
  // Slot 3 was the one emptied, and the new shader takes it rather than slot 33.
  EXPECT_EQ(rec->attached[3], shaderRecord(extra));

  GLuint names[40];
  GLsizei count = -1;
  __glexec_GetAttachedObjectsARB(p, 2, &count, names);
  // The count reports the names written, not the total: 2 here because of the limit, and 33 when
  // the array has room for 40.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names[1], shaders[1]);
  __glexec_GetAttachedObjectsARB(p, 40, &count, names);
  EXPECT_EQ(count, 33);
  EXPECT_EQ(names[3], extra);
}

TEST_F(ShaderObjects, AttachAndDetachErrors) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint s2 = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  // This single attachment is the baseline: after each refused row, both the driver's list and the
  // compiler's list must still hold exactly one shader.
  __glexec_AttachShader(p, s);
  struct Case {
    const char* what;
    bool attach;
    GLuint program, shader;
    GLenum error;
  } cases[] = {
      {"program 0", true, 0, s2, GL_INVALID_VALUE},
      {"shader 0", true, p, 0, GL_INVALID_VALUE},
      {"absent shader looked up first", true, 99, 98, GL_INVALID_VALUE},
      {"shader names a program", true, 99, p, GL_INVALID_OPERATION},
      {"absent program", true, 99, s2, GL_INVALID_VALUE},
      {"program names a shader", true, s, s2, GL_INVALID_OPERATION},
      {"attached twice", true, p, s, GL_INVALID_OPERATION},
      {"detach of an unattached shader", false, p, s2, GL_INVALID_OPERATION},
      {"detach from a shader", false, s2, s, GL_INVALID_OPERATION},
  };
  // The order of the lookups shows in the row with program 99 and a program's name as the shader.
  // An absent program alone gives GL_INVALID_VALUE, yet GL_INVALID_OPERATION comes back, so the
  // shader is examined first.
  for (const Case& c : cases) {
    (c.attach ? __glexec_AttachShader : __glexec_DetachShader)(c.program, c.shader);
    EXPECT_EQ(error(), c.error) << c.what;
    EXPECT_EQ(programiv(p, GL_ATTACHED_SHADERS), 1) << c.what;
    EXPECT_EQ(fakeProgram(p)->attached.size(), 1u) << c.what;
  }
}

// The driver and the compiler each keep a list of attachments. If one side changed when the other
// refused, a later attach or detach would be judged against the wrong list, so a refusal has to
// leave both as they were.
TEST_F(ShaderObjects, RefusedAttachOrDetachKeepsBothListsTogether) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  fake.refuseAttach = true;
  __glexec_AttachShader(p, s);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(programiv(p, GL_ATTACHED_SHADERS), 0);
  // The shader's own count must not have risen either, since a delete would then wait for a detach
  // that could not come.
  EXPECT_EQ(shaderRecord(s)->attachCount, 0);
  fake.refuseAttach = false;
  __glexec_AttachShader(p, s);  // not listed before, so attaching now works
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  fake.refuseDetach = true;
  __glexec_DetachShader(p, s);
  // A refused detach is reported as GL_INVALID_OPERATION, while a refused attach gives
  // GL_OUT_OF_MEMORY.
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(programiv(p, GL_ATTACHED_SHADERS), 1);
  EXPECT_EQ(shaderRecord(s)->attachCount, 1);
  EXPECT_EQ(fakeProgram(p)->attached.size(), 1u);
  fake.refuseDetach = false;
  __glexec_DetachShader(p, s);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(fakeProgram(p)->attached.size(), 0u);

  // A full array is grown only when the compiler takes the shader.
  for (int i = 0; i < 32; ++i) __glexec_AttachShader(p, __glexec_CreateShader(GL_VERTEX_SHADER));
  // The 32 shaders just attached fill the array exactly, so the next attach would need it to grow.
  fake.refuseAttach = true;
  __glexec_AttachShader(p, s);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(programRecord(p)->attachCapacity, 32u);
  fake.refuseAttach = false;
}

// A delete only flags a shader while its attachment count is above zero. The step that brings the
// count to zero finishes the job and frees the record, the compiler object and the name.
TEST_F(ShaderObjects, DeleteWaitsForTheLastDetach) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  __glexec_AttachShader(p, s);
  __glexec_DeleteShader(s);
  EXPECT_TRUE(__glexec_IsShader(s));
  EXPECT_EQ(shaderiv(s, GL_DELETE_STATUS), 1);
  __glexec_DetachShader(p, s);
  EXPECT_FALSE(__glexec_IsShader(s));
  EXPECT_EQ(fake.liveShaders, 0);
  // Getting the same number back shows that the name was released together with the object.
  EXPECT_EQ(__glexec_CreateShader(GL_VERTEX_SHADER), s);  // the name is free again

  // Deleting a program detaches its shaders, taking delete-pending ones along.
  const GLuint s2 = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  __glexec_AttachShader(p, s);
  __glexec_AttachShader(p, s2);
  __glexec_DeleteShader(s2);
  // The program's deletion acts as a detach for each shader it lists: the flagged s2 reaches zero
  // and disappears, while s merely drops back to a count of 0.
  __glexec_DeleteProgram(p);
  EXPECT_FALSE(__glexec_IsProgram(p));
  EXPECT_FALSE(__glexec_IsShader(s2));
  EXPECT_TRUE(__glexec_IsShader(s));
  EXPECT_EQ(shaderRecord(s)->attachCount, 0);
  EXPECT_EQ(fake.livePrograms, 0);
}

// Past the direct slots names share hash buckets, and a program's delete
// takes a delete-pending shader along, which may sit next to the program in
// its bucket: in front of it or behind it. The pairs left alive go with the
// context's teardown, which must free them too (the fixture checks).
TEST_F(ShaderObjects, AProgramsDeleteTakesAPendingShaderOfItsBucket) {
  // Names that differ by a multiple of 512 fall into the same bucket, which lets the test choose
  // bucket neighbours by number alone.
  constexpr GLuint kBuckets = 512;
  std::vector<GLuint> fillers;
  // Creates shaders until the next name handed out is the one asked for. It relies on new names
  // being consecutive, and the assertion in the loop checks that the pair really landed as
  // planned.
  auto fillTo = [&](GLuint name) {
    while (fillers.empty() || fillers.back() + 1 < name)
      fillers.push_back(__glexec_CreateShader(GL_VERTEX_SHADER));
  };
  fillTo(1100);  // past the direct slots
  // The two flags give four cases: which of the pair was created first, and whether the program is
  // deleted now or left to the context's teardown.
  for (const bool programFirst : {true, false})
    for (const bool deleteNow : {true, false}) {
      SCOPED_TRACE(testing::Message() << programFirst << deleteNow);
      GLuint p = 0, s = 0;
      if (programFirst) {
        p = __glexec_CreateProgram();
        fillTo(p + kBuckets);
        s = __glexec_CreateShader(GL_FRAGMENT_SHADER);
      } else {
        s = __glexec_CreateShader(GL_FRAGMENT_SHADER);
        fillTo(s + kBuckets);
        p = __glexec_CreateProgram();
      }
      // The subtraction is unsigned and wraps when the program has the smaller name, but 2 to the
      // 32nd is a multiple of 512, so the remainder holds. For 1100 and 1612 it is 0.
      ASSERT_EQ((p - s) % kBuckets, 0u) << p << " " << s;
      __glexec_AttachShader(p, s);
      __glexec_DeleteShader(s);
      EXPECT_TRUE(__glexec_IsShader(s));
      // Leaves the program and its flagged shader alive, so destroying the context has to free
      // them while walking the bucket.
      if (!deleteNow) continue;
      __glexec_DeleteProgram(p);
      EXPECT_FALSE(__glexec_IsProgram(p));
      EXPECT_FALSE(__glexec_IsShader(s));
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      // The bucket still finds what is left in it.
      const GLuint other = std::min(p, s) - kBuckets;
      // The name 512 below the pair is a third member of the bucket, such as filler 588 for a pair
      // starting at 1100. Finding it shows that removing two neighbours did not break the chain.
      EXPECT_TRUE(__glexec_IsShader(other) || __glexec_IsProgram(other));
    }
}

TEST_F(ShaderObjects, DeleteOfACurrentProgramIsPending) {
  const GLuint p = __glexec_CreateProgram();
  GLProgramObject* rec = programRecord(p);
  // The program is made current by hand, with no link. The use count, the current pointer and the
  // shadowed name have to agree, since they describe the same use.
  rec->header.useCount = 1;
  gc->state.shading.currentProgram = rec;
  gc->state.shadow.programName = p;
  __glexec_DeleteProgram(p);
  EXPECT_TRUE(__glexec_IsProgram(p));
  EXPECT_EQ(programiv(p, GL_DELETE_STATUS), 1);
  // The delete overwrites the shadowed name while the program stays current. The handle query
  // below still answers p, so it cannot be reading the shadow.
  EXPECT_EQ(gc->state.shadow.programName, 0xFFFFFFFFu);
  EXPECT_EQ(__glim_GetHandleARB(GL_PROGRAM_OBJECT_ARB), p);
  // The handle query answers 0 for a shader object, and without an error.
  EXPECT_EQ(__glim_GetHandleARB(GL_SHADER_OBJECT_ARB), 0u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Destroying the context drops its use and with it the program.
}

// Three outcomes are told apart: name 0 is ignored by glDeleteShader, an absent name is an invalid
// value, and a name of the other kind is an invalid operation.
TEST_F(ShaderObjects, DeleteErrors) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  struct Case {
    const char* what;
    void (*fn)(GLuint);
    GLuint name;
    GLenum error;
  } cases[] = {
      {"shader 0", __glexec_DeleteShader, 0, GL_NO_ERROR},
      {"absent shader", __glexec_DeleteShader, 50, GL_INVALID_VALUE},
      {"shader of a program", __glexec_DeleteShader, p, GL_INVALID_OPERATION},
      {"program of a shader", __glexec_DeleteProgram, s, GL_INVALID_OPERATION},
      {"absent object", __glim_DeleteObjectARB, 50, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    c.fn(c.name);
    EXPECT_EQ(error(), c.error) << c.what;
  }
  EXPECT_TRUE(__glexec_IsShader(s));
  // The ARB delete takes either kind, finding out from the record which one the name stands for.
  __glim_DeleteObjectARB(s);
  __glim_DeleteObjectARB(p);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(__glexec_IsShader(s));
  EXPECT_FALSE(__glexec_IsProgram(p));
}

// Several rows carry two mistakes and so pin down the order of the checks. A log query with size 0
// and an absent name raises nothing, which means the size is looked at before the name.
TEST_F(ShaderObjects, QueryErrors) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  GLint v = -7;
  GLfloat f = -7;
  char log[8];
  struct Case {
    const char* what;
    // A std::function, since the calls capture the names and output variables of the test.
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"shaderiv of 0", [&] { __glexec_GetShaderiv(0, GL_SHADER_TYPE, &v); }, GL_INVALID_VALUE},
      {"shaderiv null", [&] { __glexec_GetShaderiv(s, GL_SHADER_TYPE, nullptr); },
       GL_INVALID_VALUE},
      {"shaderiv absent", [&] { __glexec_GetShaderiv(9, GL_SHADER_TYPE, &v); }, GL_INVALID_VALUE},
      {"shaderiv program", [&] { __glexec_GetShaderiv(p, GL_SHADER_TYPE, &v); },
       GL_INVALID_OPERATION},
      {"shaderiv pname", [&] { __glexec_GetShaderiv(s, GL_LINK_STATUS, &v); }, GL_INVALID_ENUM},
      {"programiv of 0", [&] { __glexec_GetProgramiv(0, GL_LINK_STATUS, &v); }, GL_INVALID_VALUE},
      {"programiv shader", [&] { __glexec_GetProgramiv(s, GL_LINK_STATUS, &v); },
       GL_INVALID_OPERATION},
      {"programiv pname", [&] { __glexec_GetProgramiv(p, GL_SHADER_TYPE, &v); }, GL_INVALID_ENUM},
      {"shader log null", [&] { __glexec_GetShaderInfoLog(s, 8, nullptr, nullptr); },
       GL_INVALID_VALUE},
      {"shader log bufSize 0", [&] { __glexec_GetShaderInfoLog(9, 0, nullptr, log); }, GL_NO_ERROR},
      {"shader log absent", [&] { __glexec_GetShaderInfoLog(9, 8, nullptr, log); },
       GL_INVALID_VALUE},
      {"program log shader", [&] { __glexec_GetProgramInfoLog(s, 8, nullptr, log); },
       GL_INVALID_OPERATION},
      {"source program", [&] { __glexec_GetShaderSource(p, 8, nullptr, log); },
       GL_INVALID_OPERATION},
      {"source null", [&] { __glexec_GetShaderSource(s, 8, nullptr, nullptr); }, GL_INVALID_VALUE},
      {"source negative size", [&] { __glexec_GetShaderSource(s, -1, nullptr, log); },
       GL_INVALID_VALUE},
      {"attached null", [&] { __glexec_GetAttachedObjectsARB(p, 1, nullptr, nullptr); },
       GL_INVALID_VALUE},
      {"attached negative", [&] { __glexec_GetAttachedObjectsARB(p, -1, nullptr, nullptr); },
       GL_INVALID_VALUE},
      {"object subtype of a program",
       [&] { __glim_GetObjectParameterivARB(p, GL_OBJECT_SUBTYPE_ARB, &v); }, GL_INVALID_OPERATION},
      {"object link status of a shader",
       [&] { __glim_GetObjectParameterfvARB(s, GL_OBJECT_LINK_STATUS_ARB, &f); },
       GL_INVALID_OPERATION},
      {"object absent", [&] { __glim_GetObjectParameterivARB(9, GL_OBJECT_TYPE_ARB, &v); },
       GL_INVALID_VALUE},
      {"object null params",
       [&] { __glim_GetObjectParameterivARB(s, GL_OBJECT_TYPE_ARB, nullptr); }, GL_INVALID_VALUE},
      {"object pname", [&] { __glim_GetObjectParameterivARB(s, GL_SHADER_TYPE + 1, &v); },
       GL_INVALID_ENUM},
      {"object attributes of a shader",
       [&] { __glim_GetObjectParameterivARB(s, GL_ACTIVE_ATTRIBUTES, &v); }, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    // Reset before each row, so a refused query that wrote its output cannot hide behind an
    // earlier row.
    v = -7;
    c.call();
    EXPECT_EQ(error(), c.error) << c.what;
    if (c.error != GL_NO_ERROR) {
      EXPECT_EQ(v, -7) << c.what;
    }
  }
  // This depends on the attributes row being the last in the table: it raises no error, so the
  // loop does not check its output.
  EXPECT_EQ(v, -7);  // the quiet shader case writes nothing
  __glim_GetObjectParameterfvARB(s, GL_OBJECT_TYPE_ARB, &f);
  // The float form returns the same enum converted to a float.
  EXPECT_EQ(f, GLfloat(GL_SHADER_OBJECT_ARB));
  __glim_GetObjectParameterivARB(p, GL_OBJECT_TYPE_ARB, &v);
  EXPECT_EQ(v, GL_PROGRAM_OBJECT_ARB);
}

TEST_F(ShaderObjects, InfoLogsCountTheTextTheyHold) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  char buf[16];
  GLsizei len = -1;
  // Never compiled: length 1 and an empty log whatever the compiler holds.
  fake.log = "ignored";
  // A status of 8 and a text are ready in the fake, so the length of 1 and the empty log below
  // show that the compiler's answer is not used before a compile.
  fake.status = 8;
  EXPECT_EQ(shaderiv(s, GL_INFO_LOG_LENGTH), 1);
  __glexec_GetShaderInfoLog(s, sizeof buf, &len, buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0);

  // Marks the shader as compiled without success, after which the log does come from the compiler.
  shaderRecord(s)->compileState = kGLShaderCompileFailed;
  fake.log = "warning";  // 7 characters, length 8 with its NUL
  EXPECT_EQ(shaderiv(s, GL_INFO_LOG_LENGTH), 8);
  __glexec_GetShaderInfoLog(s, sizeof buf, &len, buf);
  EXPECT_STREQ(buf, "warning");
  EXPECT_EQ(len, 7);
  // Room for 4 gives "war" and the NUL, and the length counts the 3 characters.
  __glexec_GetShaderInfoLog(s, 4, &len, buf);
  EXPECT_STREQ(buf, "war");
  EXPECT_EQ(len, 3);

  fake.log = "";
  // A status of 1 stands for the NUL alone, so the reported length is 0.
  fake.status = 1;
  __glexec_GetShaderInfoLog(s, sizeof buf, &len, buf);
  EXPECT_EQ(len, 0);
  // Set by hand so that the program has been through a link and its log is looked up.
  programRecord(p)->linked = 1;
  __glexec_GetProgramInfoLog(p, sizeof buf, &len, buf);
  EXPECT_EQ(len, 0);

  // The ARB log: a negative maxLength is refused, a null log not written,
  // and the length reported never negative.
  fake.log = "abc";
  fake.status = 4;
  len = -1;
  // A maxLength of 0 leaves no room for the NUL. Taking 1 from it would give -1, the value len
  // already holds, so the expected 0 shows that it was held at zero.
  __glim_GetInfoLogARB(p, 0, &len, buf);
  EXPECT_EQ(len, 0);
  __glim_GetInfoLogARB(s, 16, &len, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Set to -1 again so that the refused call can be seen to leave it alone.
  len = -1;
  __glim_GetInfoLogARB(s, -1, &len, buf);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(len, -1);
  __glim_GetInfoLogARB(s, 16, &len, buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(len, 3);
  __glim_GetInfoLogARB(0, 16, &len, buf);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ShaderObjects, ProgramParameterStoresAndPassesCodes) {
  const GLuint p = __glexec_CreateProgram();
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  struct Case {
    GLenum pname;
    GLint value;
    GLenum error;
    // What the compiler should receive: a parameter number and its own code for the value. The
    // vertex count passes through as 256, while enums are translated, for example
    // GL_LINES_ADJACENCY to 3.
    int parameter, code;
  } cases[] = {
      {GL_GEOMETRY_VERTICES_OUT, 256, GL_NO_ERROR, 0, 256},
      {GL_GEOMETRY_VERTICES_OUT, 257, GL_INVALID_VALUE, -1, -1},
      {GL_GEOMETRY_VERTICES_OUT, -1, GL_INVALID_VALUE, -1, -1},
      {GL_GEOMETRY_INPUT_TYPE, GL_LINES_ADJACENCY, GL_NO_ERROR, 1, 3},
      {GL_GEOMETRY_INPUT_TYPE, GL_TRIANGLES_ADJACENCY, GL_NO_ERROR, 1, 6},
      {GL_GEOMETRY_INPUT_TYPE, GL_LINE_STRIP, GL_INVALID_VALUE, -1, -1},
      {GL_GEOMETRY_OUTPUT_TYPE, GL_LINE_STRIP, GL_NO_ERROR, 2, 2},
      {GL_GEOMETRY_OUTPUT_TYPE, GL_TRIANGLES, GL_INVALID_VALUE, -1, -1},
      {GL_LINK_STATUS, 0, GL_INVALID_VALUE, -1, -1},
  };
  for (const Case& c : cases) {
    FakeProgram* f = fakeProgram(p);
    // Cleared before each row, so the -1 pair expected after a refusal proves that the compiler
    // was not called.
    f->parameter = f->code = -1;
    // GL_LINK_STATUS has no geometry field to compare, so any valid one is read in its place, and
    // the result is not used for that row.
    const GLint before =
        geometryValue(p, c.pname == GL_LINK_STATUS ? GL_GEOMETRY_VERTICES_OUT : c.pname);
    __glexec_ProgramParameteri(p, c.pname, c.value);
    EXPECT_EQ(error(), c.error) << c.pname << " " << c.value;
    EXPECT_EQ(f->parameter, c.parameter);
    EXPECT_EQ(f->code, c.code);
    if (c.error == GL_NO_ERROR) {
      // The record keeps the GL value, not the compiler's code, so the two can differ for the same
      // call.
      EXPECT_EQ(geometryValue(p, c.pname), c.value);
    } else if (c.pname != GL_LINK_STATUS) {
      EXPECT_EQ(geometryValue(p, c.pname), before);
    }
  }
  __glexec_ProgramParameteri(s, GL_GEOMETRY_VERTICES_OUT, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_ProgramParameteri(0, GL_GEOMETRY_VERTICES_OUT, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ShaderObjects, ActiveCountsComeFromTheBindingTables) {
  const GLuint p = __glexec_CreateProgram();
  // The table is filled by hand in place of a link, with counts chosen to show which fields each
  // query draws on.
  ProgramBindingTables& t = programRecord(p)->bindingTables;
  t.userRowCount = 3;
  t.locatableRowCount = 4;  // one bindable-buffer row
  t.uniformRowCount = 6;
  t.samplerRowCount = 2;
  t.uniformNameLength = 5;
  t.samplerNameLength = 9;
  t.activeAttributeCount = 2;
  t.attributeRowCount = 5;
  EXPECT_EQ(programiv(p, GL_ACTIVE_UNIFORMS), 7);
  // The longest name is taken across both kinds: 9 for the samplers against 5 for the uniforms.
  EXPECT_EQ(programiv(p, GL_ACTIVE_UNIFORM_MAX_LENGTH), 9);
  // glGetProgramiv reports the 2 active attributes, while the ARB query below reports all 5 rows
  // for the same enum, so the two entries must not share one answer.
  EXPECT_EQ(programiv(p, GL_ACTIVE_ATTRIBUTES), 2);
  GLint v = 0;
  __glim_GetObjectParameterivARB(p, GL_ACTIVE_ATTRIBUTES, &v);
  EXPECT_EQ(v, 5);  // the row count bounds glGetActiveAttrib
  __glim_GetObjectParameterivARB(p, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &v);
  EXPECT_EQ(v, 7);
  // These counts have no rows behind them, so they are cleared before TearDown frees the program
  // and its tables.
  t = ProgramBindingTables{};
}

TEST_F(ShaderObjects, ConfigurationWordsFollowTheContextLimits) {
  GLLimits& l = gc->limits;
  // The three stages get different values on purpose: the driver's stage order and the order of
  // the compiler's words differ, and equal numbers would hide a swap.
  l.maxUniformBlocks[kGLStageVertex] = 11;
  l.maxUniformBlocks[kGLStageGeometry] = 13;
  l.maxUniformBlocks[kGLStageFragment] = 12;
  l.maxTextureLodBias = 4;
  // Only the increase is checked, so an earlier call during setup would not matter.
  const int before = fake.initCalls;
  __glInitShaderCompiler(gc);
  EXPECT_EQ(fake.initCalls, before + 1);
  const uint32_t* w = fake.config.words;
  EXPECT_EQ(w[0], 8u);
  EXPECT_EQ(w[1], 4u);
  EXPECT_EQ(w[2], uint32_t(l.maxVertexAttribs));
  EXPECT_EQ(w[3], 8u);
  // The smallest texel offset is negative, so the unsigned word is converted back to a signed one
  // before comparing.
  EXPECT_EQ(int32_t(w[4]), l.minProgramTexelOffset);
  EXPECT_EQ(w[5], uint32_t(l.maxProgramTexelOffset));
  EXPECT_EQ(w[6], uint32_t(l.maxGeometryTotalOutputComponents));
  EXPECT_EQ(w[7], uint32_t(l.maxTransformFeedbackInterleavedComponents));
  EXPECT_EQ(w[8], uint32_t(l.maxTransformFeedbackSeparateComponents));
  // Vertex, fragment, geometry: the compiler's stage order.
  EXPECT_EQ(w[9], 11u);
  EXPECT_EQ(w[10], 12u);
  // The geometry value lands after the fragment value, although it was set between the vertex and
  // fragment ones above.
  EXPECT_EQ(w[11], 13u);
  EXPECT_EQ(w[12], 0u);
}

TEST_F(ShaderObjects, ProfileCodeOfTheContext) {
  EXPECT_EQ(__glShaderProfileCode(gc), 0);
  EXPECT_EQ(__glShaderESFlag(gc), 0);
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  source(s, "x");
  // The fake starts with -1, so a 0 shows that the profile code really was passed along with the
  // source.
  EXPECT_EQ(fake.lastProfile, 0);
  // The core flag is switched by hand and put back, since the rest of the driver reads the same
  // context.
  gc->version.core = 1;
  EXPECT_EQ(__glShaderProfileCode(gc), 1);
  gc->version.core = 0;
}

TEST_F(ShaderObjects, SubstitutedTextNeedsTheDeviceBit) {
  // The constants have to equal the real lengths of the strings, so whoever edits either text must
  // change its constant too.
  EXPECT_EQ(strlen(__glShaderMatchText), kGLShaderMatchTextLength);
  EXPECT_EQ(strlen(__glShaderReplacementText), kGLShaderReplacementTextLength);
  EXPECT_EQ(__glShaderMatchText[kGLShaderMatchTextLength - 1], '\n');
  EXPECT_EQ(__glShaderReplacementText[kGLShaderReplacementTextLength - 1], '}');
  // Line 20 of the replacement ends in a blank.
  const char* line = __glShaderReplacementText;
  for (int i = 1; i < 20; ++i) line = strchr(line, '\n') + 1;
  EXPECT_EQ(std::string(line, strchr(line, '\n')).back(), ' ');
  // Without the device's bit the match text is kept as given.
  const GLuint s = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  source(s, __glShaderMatchText);
  // The stored length is that of the text as given plus the added newline, so the text reached the
  // compiler unreplaced.
  EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), GLint(kGLShaderMatchTextLength + 1));
}

TEST_F(ShaderObjects, EsEntries) {
  const GLuint vs = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint vs2 = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint fs = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  const GLuint p = __glexec_CreateProgram();
  const char bin[4] = {};
  // No binary format is offered, so a call that passes every check still ends in GL_INVALID_ENUM.
  // The other errors therefore show which check comes earlier, such as two shaders of one stage
  // being refused before the format is.
  struct Case {
    const char* what;
    GLsizei n;
    std::vector<GLuint> names;
    const void* binary;
    GLsizei length;
    GLenum error;
  } cases[] = {
      {"negative n", -1, {vs}, bin, 4, GL_INVALID_VALUE},
      {"negative length", 1, {vs}, bin, -1, GL_INVALID_VALUE},
      {"null binary", 1, {vs}, nullptr, 4, GL_INVALID_VALUE},
      {"n 0", 0, {vs}, bin, 4, GL_NO_ERROR},
      {"n 4", 4, {99, 98, 97, 96}, bin, 4, GL_NO_ERROR},
      {"absent name", 1, {99}, bin, 4, GL_INVALID_VALUE},
      {"a program", 1, {p}, bin, 4, GL_INVALID_OPERATION},
      {"two vertex shaders", 2, {vs, vs2}, bin, 4, GL_INVALID_OPERATION},
      {"length 0 stops after the first", 2, {vs, 99}, bin, 0, GL_INVALID_ENUM},
      {"no format is offered", 2, {vs, fs}, bin, 4, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    // With a length of 0 the second name, the absent 99, goes unreported. With a count of 4 the
    // absent names raise nothing at all.
    __glimES2_ShaderBinary(c.n, c.names.data(), 0, c.binary, c.length);
    EXPECT_EQ(error(), c.error) << c.what;
  }
  __glimES2_ShaderBinary(1, nullptr, 0, bin, 4);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // None of the calls may have marked the shader as compiled.
  EXPECT_EQ(shaderiv(vs, GL_COMPILE_STATUS), 0);

  __glimES2_ReleaseShaderCompiler();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Outside glBegin and glEnd the release succeeds quietly; between them it is refused like other
  // commands.
  gc->beginEndState = kGLInsideBeginEnd;
  __glimES2_ReleaseShaderCompiler();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;

  // The answers do not depend on the precision asked for: floats give 127, 127 and 23, the figures
  // of a 32-bit float, and integers give 31, 30 and 0.
  struct Precision {
    GLenum shader, precision;
    GLint range0, range1, bits;
    GLenum error;
  } precisions[] = {
      {GL_VERTEX_SHADER, GL_LOW_FLOAT, 127, 127, 23, GL_NO_ERROR},
      {GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, 127, 127, 23, GL_NO_ERROR},
      {GL_FRAGMENT_SHADER, GL_HIGH_INT, 31, 30, 0, GL_NO_ERROR},
      {GL_VERTEX_SHADER, GL_MEDIUM_INT, 31, 30, 0, GL_NO_ERROR},
      {GL_GEOMETRY_SHADER, GL_HIGH_INT, -1, -1, -1, GL_INVALID_ENUM},
      {GL_VERTEX_SHADER, GL_HIGH_INT + 1, -1, -1, -1, GL_INVALID_ENUM},
  };
  for (const Precision& c : precisions) {
    // The -1 values must survive a refused query, which may write neither the range nor the bits.
    GLint range[2] = {-1, -1}, bits = -1;
    __glimES2_GetShaderPrecisionFormat(c.shader, c.precision, range, &bits);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(range[0], c.range0);
    EXPECT_EQ(range[1], c.range1);
    EXPECT_EQ(bits, c.bits);
  }
  // Null outputs are accepted and skipped without an error.
  __glimES2_GetShaderPrecisionFormat(GL_VERTEX_SHADER, GL_LOW_INT, nullptr, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// ES contexts leave the added newline out of the source they hand back.
class ShaderObjectsES : public ShaderObjects {
 protected:
  // Calls ContextEnv's SetUp directly because the parent's version would create a desktop context
  // first. The other steps have to match the parent's, since its TearDown is inherited and undoes
  // them.
  void SetUp() override {
    ContextEnv::SetUp();
    saved_ = __glCompilerInterface;
    gFake = &fake;
    gc = createCurrent(kGLApiES2);
    ASSERT_NE(gc, nullptr);
    installFake();
    error();
  }
};

TEST_F(ShaderObjectsES, SourceCountLeavesOutTheNewline) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  source(s, "abc");
  // The stored text is "abc" and the newline, 4 in all, although only 3 characters are handed back
  // below.
  EXPECT_EQ(shaderiv(s, GL_SHADER_SOURCE_LENGTH), 4);
  char buf[16];
  GLsizei len = -1;
  __glexec_GetShaderSource(s, sizeof buf, &len, buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(len, 3);
  // A buffer of 3 holds 2 characters and the NUL, so the limit applies to the text without its
  // newline.
  __glexec_GetShaderSource(s, 3, &len, buf);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(__glShaderESFlag(gc), 1);
}

}  // namespace

namespace {

// Through Mesa's loader: program objects and the ES entries in desktop and
// ES 2 contexts.
class ShaderObjectsLoader : public qmtest::EglTest {};

// The outcome is judged through the API alone, so this checks that the loader's entry points reach
// the same rules as the direct calls in the tests above.
TEST_F(ShaderObjectsLoader, ProgramsAndEsEntries) {
  using qmtest::EglApi;
  for (EglApi api : {EglApi::Compat, EglApi::Core32, EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto createProgram = proc<GLuint (*)()>("glCreateProgram");
    auto isProgram = proc<GLboolean (*)(GLuint)>("glIsProgram");
    auto isShader = proc<GLboolean (*)(GLuint)>("glIsShader");
    auto deleteProgram = proc<void (*)(GLuint)>("glDeleteProgram");
    auto getProgramiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
    auto attachShader = proc<void (*)(GLuint, GLuint)>("glAttachShader");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(createProgram && isProgram && isShader && deleteProgram && getProgramiv &&
                attachShader && getError);
    const GLuint p = createProgram();
    EXPECT_NE(p, 0u);
    EXPECT_TRUE(isProgram(p));
    EXPECT_FALSE(isShader(p));
    GLint v = -1;
    getProgramiv(p, GL_ATTACHED_SHADERS, &v);
    EXPECT_EQ(v, 0);
    getProgramiv(p, GL_LINK_STATUS, &v);
    EXPECT_EQ(v, 0);
    getProgramiv(p, GL_SHADER_TYPE, &v);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    // The program's own name is passed as the shader. It exists but is of the wrong kind, which is
    // an invalid operation, whereas 0 on the next attach is an invalid value.
    attachShader(p, p);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    attachShader(p, 0);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    deleteProgram(p);
    EXPECT_FALSE(isProgram(p));
    // The first delete freed the name at once, as the program was not current, so the second one
    // finds it absent.
    deleteProgram(p);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

    // The entries below are tried only in the ES 2 context; the desktop rounds end here.
    if (api != EglApi::ES2) continue;
    auto precision = proc<void (*)(GLenum, GLenum, GLint*, GLint*)>("glGetShaderPrecisionFormat");
    auto binary =
        proc<void (*)(GLsizei, const GLuint*, GLenum, const void*, GLsizei)>("glShaderBinary");
    auto release = proc<void (*)()>("glReleaseShaderCompiler");
    ASSERT_TRUE(precision && binary && release);
    GLint range[2] = {}, bits = -1;
    precision(GL_FRAGMENT_SHADER, GL_HIGH_INT, range, &bits);
    EXPECT_EQ(range[0], 31);
    EXPECT_EQ(range[1], 30);
    EXPECT_EQ(bits, 0);
    precision(GL_GEOMETRY_SHADER, GL_HIGH_INT, range, &bits);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    release();
    const GLuint none[4] = {};
    const char data[4] = {};
    // Four names are passed, all 0, and no error results. With a count of 1 the null binary is
    // refused.
    binary(4, none, 0, data, 4);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    binary(1, none, 0, nullptr, 4);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  }
}

// Shaders through the loader: source with its added newline, the source
// counts of desktop and ES, attachment, queries, info logs and deletes that
// wait for the last detach.
TEST_F(ShaderObjectsLoader, ShadersAreSourcedAttachedQueriedAndDeleted) {
  using qmtest::EglApi;
  for (EglApi api : {EglApi::Compat, EglApi::Core32, EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource =
        proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto getShaderSource = proc<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderSource");
    auto getShaderInfoLog =
        proc<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderInfoLog");
    auto getProgramInfoLog =
        proc<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog");
    auto createProgram = proc<GLuint (*)()>("glCreateProgram");
    auto attachShader = proc<void (*)(GLuint, GLuint)>("glAttachShader");
    auto detachShader = proc<void (*)(GLuint, GLuint)>("glDetachShader");
    auto getAttached = proc<void (*)(GLuint, GLsizei, GLsizei*, GLuint*)>("glGetAttachedShaders");
    auto getProgramiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
    auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
    auto deleteProgram = proc<void (*)(GLuint)>("glDeleteProgram");
    auto isShader = proc<GLboolean (*)(GLuint)>("glIsShader");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(createShader && shaderSource && getShaderiv && getShaderSource &&
                getShaderInfoLog && getProgramInfoLog && createProgram && attachShader &&
                detachShader && getAttached && getProgramiv && deleteShader && deleteProgram &&
                isShader && getError);
    // ES hands the source back without the added newline; the other expectations are the same in
    // the three contexts.
    const bool es = api == EglApi::ES2;

    const GLuint vs = createShader(GL_VERTEX_SHADER);
    const GLuint fs = createShader(GL_FRAGMENT_SHADER);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    EXPECT_TRUE(isShader(vs));
    // The returned name is ignored, as only the error for a target that is no shader stage
    // matters.
    createShader(GL_TEXTURE_2D);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    GLint v = -1;
    getShaderiv(vs, GL_SHADER_TYPE, &v);
    EXPECT_EQ(v, GL_VERTEX_SHADER);

    const char* parts[] = {"void main()", "{}"};
    shaderSource(vs, 2, parts, nullptr);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    getShaderiv(vs, GL_SHADER_SOURCE_LENGTH, &v);
    EXPECT_EQ(v, GLint(strlen("void main(){}\n")));
    char buf[64];
    GLsizei len = -1;
    getShaderSource(vs, sizeof buf, &len, buf);
    EXPECT_STREQ(buf, es ? "void main(){}" : "void main(){}\n");
    // The two pieces make 13 characters. Desktop adds the newline for 14, while the source length
    // query answers 14 in both.
    EXPECT_EQ(len, es ? 13 : 14);
    shaderSource(vs, 1, nullptr, nullptr);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    getShaderiv(vs, GL_SHADER_SOURCE_LENGTH, &v);
    EXPECT_EQ(v, 14) << "a refused source keeps the old one";

    // Nothing has been compiled: empty logs of length 1 (the NUL).
    getShaderiv(vs, GL_COMPILE_STATUS, &v);
    EXPECT_EQ(v, GL_FALSE);
    getShaderiv(vs, GL_INFO_LOG_LENGTH, &v);
    EXPECT_EQ(v, 1);
    // The buffer is spoiled first, so the 0 found afterwards shows that an empty log still writes
    // its NUL.
    buf[0] = 'x';
    len = -1;
    getShaderInfoLog(vs, sizeof buf, &len, buf);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0], 0);

    const GLuint p = createProgram();
    attachShader(p, vs);
    attachShader(p, fs);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    attachShader(p, vs);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION)) << "attached twice";
    getProgramiv(p, GL_ATTACHED_SHADERS, &v);
    EXPECT_EQ(v, 2);
    GLuint names[4] = {};
    GLsizei count = -1;
    getAttached(p, 4, &count, names);
    EXPECT_EQ(count, 2);
    // Either order is accepted, as the API does not promise one.
    EXPECT_TRUE((names[0] == vs && names[1] == fs) || (names[0] == fs && names[1] == vs));
    getProgramiv(p, GL_INFO_LOG_LENGTH, &v);
    EXPECT_EQ(v, 1);
    len = -1;
    getProgramInfoLog(p, sizeof buf, &len, buf);
    EXPECT_EQ(len, 0);

    // A delete waits while the shader is attached.
    deleteShader(vs);
    EXPECT_TRUE(isShader(vs));
    getShaderiv(vs, GL_DELETE_STATUS, &v);
    EXPECT_EQ(v, GL_TRUE);
    // This was the shader's only attachment, so the waiting delete is carried out here and the
    // name disappears.
    detachShader(p, vs);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(isShader(vs));
    detachShader(p, vs);
    // The name no longer exists, so this is an invalid value and not the invalid operation given
    // for an existing shader that is not attached.
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    getProgramiv(p, GL_ATTACHED_SHADERS, &v);
    EXPECT_EQ(v, 1);

    // Deleting the program releases what it still lists; fs stays a shader.
    deleteProgram(p);
    // fs was not marked for deletion, so losing its program only detaches it, and its own delete
    // then takes effect at once.
    EXPECT_TRUE(isShader(fs));
    deleteShader(fs);
    EXPECT_FALSE(isShader(fs));
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
