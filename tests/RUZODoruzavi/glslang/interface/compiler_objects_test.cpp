// The compiler's shader and program records behind its entry table: source
// copies, compiles over the compile driver, info-log lengths, attachment
// lists with their growth, slot reuse and references, and what allocation
// failures leave behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fe/expand.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

namespace {

// A shader keeps the profile code given with its source, and a compile under the other code is
// refused.
constexpr int32_t kCompat = 0, kCore = 1;

// Gives each test a configured thread and takes care of the records it makes. What shader() and
// program() return is released in TearDown, so a test that released such a record itself would
// drop its creation reference twice.
class CompilerObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    OGL_CompilerConfig config{};
    // Each word gets a value of its own, word 3 being 103, so a copy that shifts or mixes the
    // words shows up in the program defaults test.
    for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  void TearDown() override {
    // The hook must go first. CreationFailsWhole ends with countedAllocation still installed and
    // its budget used up, so without this line the next test's records would be refused too.
    SetObjectAllocationHook(nullptr);
    for (ProgramObject* p : programs_) OGL_Compiler_ReleaseProgram(p);
    for (ShaderObject* s : shaders_) OGL_Compiler_ReleaseShader(s);
  }
  // Records released at the end of the test, programs first (as the GL side
  // does after detaching, a program's release drops what it still lists).
  ShaderObject* shader(int32_t code = kCreateShaderVertex) {
    ShaderObject* s = OGL_Compiler_CreateShader(code);
    // A refused stage code gives null, which the test still gets back but which is not queued for
    // release.
    if (s) shaders_.push_back(s);
    return s;
  }
  ProgramObject* program() {
    ProgramObject* p = OGL_Compiler_CreateProgram();
    if (p) programs_.push_back(p);
    return p;
  }
  // An entry stands for the one reference that creation gave. References added by attaching belong
  // to the program's lists and go with a detach or with the program's release.
  std::vector<ShaderObject*> shaders_;
  std::vector<ProgramObject*> programs_;
};

// The codes 3 and -1 must give null rather than a record of some default kind. A created record
// starts with one reference, version 1 and no source.
TEST_F(CompilerObjects, CreateShaderMapsStageCodesToStageKinds) {
  struct Row {
    int32_t code;
    int32_t kind;  // -1: refused
  } rows[] = {{kCreateShaderVertex, kStageKindVertex},
              {kCreateShaderGeometry, kStageKindGeometry},
              {kCreateShaderFragment, kStageKindFragment},
              {3, -1},
              {-1, -1}};
  for (const Row& r : rows) {
    ShaderObject* s = shader(r.code);
    if (r.kind < 0) {
      EXPECT_EQ(s, nullptr) << r.code;
      continue;
    }
    ASSERT_NE(s, nullptr) << r.code;
    EXPECT_EQ(s->stageKind, r.kind);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(s->objectVersion, 1);
    EXPECT_EQ(s->source, nullptr);
    // The log of a new record is an empty string, not null, and the length entry counts 1 for it.
    ASSERT_NE(s->infoLog, nullptr);
    EXPECT_STREQ(s->infoLog, "");
  }
}

// The stored text is the caller's text plus one newline: 14 characters go in and a length of 15
// comes back, the terminator left out.
TEST_F(CompilerObjects, SourceIsCopiedWithANewline) {
  ShaderObject* s = shader();
  std::string text = "void main() {}";
  EXPECT_TRUE(OGL_Compiler_ShaderSource(s, text.c_str(), kCore));
  text[0] = 'X';  // the record keeps its own copy
  EXPECT_STREQ(OGL_Compiler_GetSource(s), "void main() {}\n");
  EXPECT_EQ(OGL_Compiler_GetSourceLength(s), strlen("void main() {}\n"));
  EXPECT_EQ(s->profileCode, kCore);

  // New source replaces the old one and clears the status word; empty
  // source leaves none.
  s->statusWord = 3;
  EXPECT_TRUE(OGL_Compiler_ShaderSource(s, "x", kCompat));
  EXPECT_STREQ(OGL_Compiler_GetSource(s), "x\n");
  EXPECT_EQ(s->statusWord, 0);
  // Empty source is accepted but stores nothing, not even the newline, so the getter gives null
  // and the length is 0 rather than 1.
  EXPECT_TRUE(OGL_Compiler_ShaderSource(s, "", kCompat));
  EXPECT_EQ(OGL_Compiler_GetSource(s), nullptr);
  EXPECT_EQ(OGL_Compiler_GetSourceLength(s), 0u);
}

// The language version depends on the ES flag alone in these rows: 2 without it and 0x2000 with
// it, whatever the stage. The shader kind must agree in the thread's front-end state and in the
// unit dump.
TEST_F(CompilerObjects, CompileSetsShaderKindAndLanguageVersion) {
  struct Row {
    int32_t code;
    int32_t es;
    uint32_t shaderKind;
    int32_t version;
  } rows[] = {{kCreateShaderVertex, 0, kShaderKindVertex, 2},
              {kCreateShaderFragment, 0, kShaderKindFragment, 2},
              {kCreateShaderGeometry, 0, kShaderKindGeometry, 2},
              {kCreateShaderVertex, 1, kShaderKindVertex, 0x2000},
              {kCreateShaderFragment, 1, kShaderKindFragment, 0x2000}};
  for (const Row& r : rows) {
    ShaderObject* s = shader(r.code);
    ASSERT_TRUE(OGL_Compiler_ShaderSource(s, "void main() {}", kCompat));
    EXPECT_TRUE(OGL_Compiler_CompileShader(s, kCompat, r.es)) << r.code << " es " << r.es;
    EXPECT_EQ(s->compiled, 1);
    EXPECT_EQ(s->languageVersion, r.version) << r.code << " es " << r.es;
    // The compile leaves its stage in the thread's state after it returns, so this has to be read
    // before the next row compiles.
    EXPECT_EQ(uint32_t(current_compiler_thread_state()->fe.language.glsl_shader_stage), r.shaderKind);
    // The compile's unit blob is the shader's now.
    EXPECT_EQ(current_compiler_thread_state()->finishedUnit, nullptr);
    ASSERT_NE(s->unitDump, nullptr);
    // The size is taken from the dump itself and then checked against it, since the shader record
    // is asked for no separate length here.
    EXPECT_TRUE(rtl_unit_valid(s->unitDump, rtl_unit_dump_size(s->unitDump)));
    EXPECT_EQ(s->unitDump->shaderKind, r.shaderKind);
    EXPECT_EQ(s->unitDump->symbolCount, 0u);
  }
}

TEST_F(CompilerObjects, CompileRefusedKeepsThePreviousResult) {
  ShaderObject* s = shader();
  EXPECT_FALSE(OGL_Compiler_CompileShader(s, kCompat, 0)) << "no source yet";
  EXPECT_EQ(s->compiled, 0);

  ASSERT_TRUE(OGL_Compiler_ShaderSource(s, "void main() {}", kCompat));
  ASSERT_TRUE(OGL_Compiler_CompileShader(s, kCompat, 0));
  ASSERT_EQ(s->languageVersion, 2);

  // Another profile than the source's: nothing is compiled, not even as ES.
  EXPECT_FALSE(OGL_Compiler_CompileShader(s, kCore, 1));
  // Both fields still hold the first compile's result. Had the refused call stored its version
  // before comparing profiles, the ES flag passed with it would show here as 0x2000.
  EXPECT_EQ(s->compiled, 1);
  EXPECT_EQ(s->languageVersion, 2);
}

// The second argument tells the kind of record, 1 for a shader and 0 for a program. The answer is
// the length of the log with its terminator, so 1 means an empty log and says nothing about
// success.
TEST_F(CompilerObjects, InfoLogLengthCountsTheEmptyLogWhateverTheResult) {
  ShaderObject* s = shader();
  ProgramObject* p = program();
  EXPECT_EQ(OGL_Compiler_GetStatus(s, 1), 1) << "never compiled";
  EXPECT_EQ(OGL_Compiler_GetStatus(p, 0), 1) << "never linked";
  OGL_Compiler_ShaderSource(s, "void main() {}", kCompat);
  OGL_Compiler_CompileShader(s, kCompat, 0);
  EXPECT_EQ(OGL_Compiler_GetStatus(s, 1), 1) << "compiled";
  // Nothing is attached to the program, so the link fails, yet it writes no message.
  EXPECT_FALSE(OGL_Compiler_LinkProgram(p, kCompat, 0, nullptr));
  EXPECT_EQ(OGL_Compiler_GetStatus(p, 0), 1) << "link failed";
  EXPECT_STREQ(OGL_Compiler_GetInfoLog(s, 1), "");
  EXPECT_STREQ(OGL_Compiler_GetInfoLog(p, 0), "");
  // Validation messages are discarded.
  OGL_Compiler_AppendInfoLog(p, "validation failed");
  EXPECT_EQ(OGL_Compiler_GetStatus(p, 0), 1);
  EXPECT_STREQ(OGL_Compiler_GetInfoLog(p, 0), "");
}

TEST_F(CompilerObjects, ProgramStartsWithTheThreadsConfigurationAndDefaults) {
  ProgramObject* p = program();
  ASSERT_NE(p, nullptr);
  // These are the words SetUp passed to Initialize. They reach the program through the thread's
  // configuration at creation, so a program made earlier would not be a fair check of a later
  // Initialize.
  for (int i = 0; i < kOglConfigWords; ++i) EXPECT_EQ(p->configuration[i], 100u + i) << i;
  EXPECT_EQ(p->refCount, 1);
  EXPECT_EQ(p->geometryInputCode, 4);
  EXPECT_EQ(p->geometryOutputCode, 5);
  EXPECT_EQ(p->geometryVerticesOut, 0);
  EXPECT_EQ(p->bindingTables, nullptr);
  EXPECT_FALSE(OGL_Compiler_IsLinked(p));
  // The executables are the record's own, with no stage until a link.
  struct {
    ShaderExecutable* got;
    ShaderExecutable* own;
  } stages[] = {{OGL_Compiler_GetVertexExecutable(p), &p->vertexExecutable},
                {OGL_Compiler_GetGeometryExecutable(p), &p->geometryExecutable},
                {OGL_Compiler_GetFragmentExecutable(p), &p->fragmentExecutable}};
  // The getters hand out addresses inside the program record. Such a pointer is good only as long
  // as the program is, and must not be released on its own.
  for (const auto& s : stages) {
    EXPECT_EQ(s.got, s.own);
    EXPECT_EQ(s.got->stage, kExecutableStageNone);
  }
}

TEST_F(CompilerObjects, ProgramParameterSetsTheGeometryWords) {
  ProgramObject* p = program();
  EXPECT_EQ(OGL_Compiler_ProgramParameter(p, 0, 12), 1);
  EXPECT_EQ(OGL_Compiler_ProgramParameter(p, 1, 7), 1);
  EXPECT_EQ(OGL_Compiler_ProgramParameter(p, 2, 9), 1);
  // An unknown selector is answered with 1 like the others. The value 99 must turn up in none of
  // the three words checked below.
  EXPECT_EQ(OGL_Compiler_ProgramParameter(p, 3, 99), 1);
  EXPECT_EQ(p->geometryVerticesOut, 12);
  EXPECT_EQ(p->geometryInputCode, 7);
  EXPECT_EQ(p->geometryOutputCode, 9);
}

// The link asks for ES both times, but the flag sticks only if the last compile was an ES one. No
// shader is attached, so the program cannot have learned this from its own lists. The link's
// result is ignored because an empty program does not link.
TEST_F(CompilerObjects, LinkKeepsTheEsFlagOnlyAfterAnEsCompile) {
  ShaderObject* s = shader();
  OGL_Compiler_ShaderSource(s, "void main() {}", kCompat);
  for (int32_t es : {0, 1}) {
    ProgramObject* p = program();
    ASSERT_TRUE(OGL_Compiler_CompileShader(s, kCompat, es));
    OGL_Compiler_LinkProgram(p, kCore, 1, nullptr);
    EXPECT_EQ(p->profileCode, kCore);
    EXPECT_EQ(p->esFlag, es) << "after a compile with ES flag " << es;
  }
}

TEST_F(CompilerObjects, FeedbackVaryingsArePrivateCopiesReplacedAsAWhole) {
  ProgramObject* p = program();
  std::string a = "outA", b = "outB";
  const char* names[] = {a.c_str(), b.c_str()};
  OGL_Compiler_TransformFeedbackVaryings(p, 2, names, 1);
  // Overwriting the caller's strings after the call would show through if the program had kept the
  // pointers.
  a[0] = b[0] = 'X';
  ASSERT_EQ(p->feedbackCount, 2);
  EXPECT_STREQ(p->feedbackNames[0], "outA");
  EXPECT_STREQ(p->feedbackNames[1], "outB");
  EXPECT_EQ(p->feedbackSeparate, 1);

  const char* one[] = {"only"};
  // The new list takes the place of the old one: the count goes from 2 to 1, not to 3.
  OGL_Compiler_TransformFeedbackVaryings(p, 1, one, 0);
  ASSERT_EQ(p->feedbackCount, 1);
  EXPECT_STREQ(p->feedbackNames[0], "only");
  EXPECT_EQ(p->feedbackSeparate, 0);

  // A count of 0 goes with a null array and leaves no list behind, but the separate flag is still
  // taken from the call.
  OGL_Compiler_TransformFeedbackVaryings(p, 0, nullptr, 1);
  EXPECT_EQ(p->feedbackCount, 0);
  EXPECT_EQ(p->feedbackNames, nullptr);
  EXPECT_EQ(p->feedbackSeparate, 1);
}

// ---- attachment lists --------------------------------------------------------

TEST_F(CompilerObjects, FiveVertexShadersGrowTheListTwice) {
  ProgramObject* p = program();
  std::vector<ShaderObject*> vs;
  for (int i = 0; i < 5; ++i) {
    vs.push_back(shader());
    ASSERT_TRUE(OGL_Compiler_AttachShader(p, vs.back())) << i;
    // The first attach makes room for four. Shaders 0 to 3 fit in it, and the fifth, at i = 4,
    // raises the capacity to 8.
    EXPECT_EQ(p->vertexCapacity, i < 4 ? 4 : 8) << i;
  }
  EXPECT_EQ(p->vertexCount, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p->vertexShaders[i], vs[i]) << "kept in order";
  // A null entry marks a free slot, so the slots gained by growing have to be cleared before they
  // count as part of the list.
  for (int i = 5; i < 8; ++i) EXPECT_EQ(p->vertexShaders[i], nullptr);
  // Each stage has a list of its own, and those never attached to stay without storage.
  EXPECT_EQ(p->fragmentCapacity + p->geometryCapacity, 0);
  for (ShaderObject* s : vs) EXPECT_TRUE(OGL_Compiler_DetachShader(p, s));
}

// Detaching leaves a hole instead of closing the list up. After b goes, the list is {a, null, c}
// with a count of 2 while c sits at index 2, so a walk over the list must not stop at the count.
TEST_F(CompilerObjects, DetachedSlotIsReusedByTheNextAttach) {
  ProgramObject* p = program();
  ShaderObject *a = shader(), *b = shader(), *c = shader();
  for (ShaderObject* s : {a, b, c}) ASSERT_TRUE(OGL_Compiler_AttachShader(p, s));
  ASSERT_TRUE(OGL_Compiler_DetachShader(p, b));
  EXPECT_EQ(p->vertexShaders[1], nullptr);
  EXPECT_EQ(p->vertexCount, 2);
  // A shader that is not listed is left alone.
  EXPECT_TRUE(OGL_Compiler_DetachShader(p, b));
  EXPECT_EQ(p->vertexCount, 2);
  ASSERT_TRUE(OGL_Compiler_AttachShader(p, b));
  EXPECT_EQ(p->vertexShaders[1], b);
  EXPECT_EQ(p->vertexCount, 3);
  // Filling the hole needs no growth.
  EXPECT_EQ(p->vertexCapacity, 4);
}

TEST_F(CompilerObjects, FailedLinkDoesNotBlockAttachAndDetach) {
  ProgramObject* p = program();
  ShaderObject* vs = shader();
  ASSERT_TRUE(OGL_Compiler_AttachShader(p, vs));
  // The values are planted by hand, since what matters is only that a status left in the program
  // is neither a reason to refuse nor something these calls reset.
  for (int32_t status : {5, 6, 7, 8, kProgramStatusUnknownStage, kProgramStatusBadBinding}) {
    p->statusWord = status;
    EXPECT_TRUE(OGL_Compiler_DetachShader(p, vs)) << status;
    EXPECT_EQ(p->vertexCount, 0) << status;
    EXPECT_TRUE(OGL_Compiler_AttachShader(p, vs)) << status;
    EXPECT_EQ(p->vertexCount, 1) << status;
    EXPECT_EQ(p->statusWord, status) << "only the next link clears it";
  }
}

TEST_F(CompilerObjects, RefusedAttachAndDetachChangeNothingElse) {
  ProgramObject* p = program();
  // The create entry turns unknown codes away, so a record whose kind belongs to none of the three
  // lists has to be built one layer below it.
  ShaderObject* odd = CreateShaderObject(7, 1);
  ASSERT_NE(odd, nullptr);
  shaders_.push_back(odd);
  EXPECT_FALSE(OGL_Compiler_AttachShader(p, odd));
  EXPECT_EQ(p->statusWord, kProgramStatusUnknownStage);
  // Cleared so that the status seen after the detach was written by the detach and not left over
  // from the attach.
  p->statusWord = 0;
  EXPECT_FALSE(OGL_Compiler_DetachShader(p, odd));
  EXPECT_EQ(p->statusWord, kProgramStatusUnknownStage);
  EXPECT_EQ(odd->refCount, 1);

  // A shader with its own status word set is refused both ways.
  ShaderObject* vs = shader();
  ASSERT_TRUE(OGL_Compiler_AttachShader(p, vs));
  vs->statusWord = 1;
  EXPECT_FALSE(OGL_Compiler_DetachShader(p, vs));
  EXPECT_EQ(p->vertexShaders[0], vs);
  EXPECT_FALSE(OGL_Compiler_AttachShader(p, vs));
  EXPECT_EQ(p->vertexCount, 1);
  // One reference from creation and one from the attach that succeeded. The refused detach dropped
  // none and the refused attach added none.
  EXPECT_EQ(vs->refCount, 2);
  EXPECT_EQ(OGL_Compiler_GetAttachedShaderCount(p), 1);
}

TEST_F(CompilerObjects, AttachedShadersComeVertexGeometryFragmentUpToMax) {
  ProgramObject* p = program();
  // The fragment shader is made and attached first, so that the order of attaching differs from
  // the order in the answer.
  ShaderObject* fs = shader(kCreateShaderFragment);
  ShaderObject* gs = shader(kCreateShaderGeometry);
  ShaderObject* v0 = shader();
  ShaderObject* v1 = shader();
  for (ShaderObject* s : {fs, gs, v0, v1}) ASSERT_TRUE(OGL_Compiler_AttachShader(p, s));
  EXPECT_EQ(OGL_Compiler_GetAttachedShaderCount(p), 4);

  // The list is cut off at max without an error. Zero and negative limits give a count of 0, and
  // the call still answers 1.
  struct Row {
    int32_t max;
    std::vector<ShaderObject*> want;
  } rows[] = {{8, {v0, v1, gs, fs}},
              {4, {v0, v1, gs, fs}},
              {3, {v0, v1, gs}},
              {1, {v0}},
              {0, {}},
              {-2, {}}};
  for (const Row& r : rows) {
    std::vector<ShaderObject*> out(8, nullptr);
    // Starts at -1 so that a call which leaves the count unwritten is noticed even where 0 is
    // expected.
    int32_t count = -1;
    EXPECT_EQ(OGL_Compiler_GetAttachedShaders(p, r.max, &count, out.data()), 1);
    EXPECT_EQ(count, int32_t(r.want.size())) << "max " << r.max;
    out.resize(r.want.size());
    EXPECT_EQ(out, r.want) << "max " << r.max;
  }

  // A detached slot ahead of a listed shader is skipped, not handed out.
  ASSERT_TRUE(OGL_Compiler_DetachShader(p, v0));
  std::vector<ShaderObject*> out(8, nullptr);
  int32_t count = 0;
  OGL_Compiler_GetAttachedShaders(p, 8, &count, out.data());
  ASSERT_EQ(count, 3);
  out.resize(3);
  EXPECT_EQ(out, (std::vector<ShaderObject*>{v1, gs, fs}));
}

// Uses no fixture, because the test drops the references itself and a second release at teardown
// would touch freed records.
TEST(CompilerObjectReferences, ListsHoldReferencesUntilDetachOrRelease) {
  ShaderObject* s = OGL_Compiler_CreateShader(kCreateShaderFragment);
  ProgramObject* p1 = OGL_Compiler_CreateProgram();
  ProgramObject* p2 = OGL_Compiler_CreateProgram();
  ASSERT_TRUE(s && p1 && p2);
  ASSERT_TRUE(OGL_Compiler_ShaderSource(s, "void main() {}", kCompat));
  ASSERT_TRUE(OGL_Compiler_AttachShader(p1, s));
  ASSERT_TRUE(OGL_Compiler_AttachShader(p2, s));
  // One from creation and one for each program that lists the shader.
  EXPECT_EQ(s->refCount, 3);
  // The GL record lets go; the two lists keep the shader alive.
  EXPECT_EQ(ReleaseShaderObject(s), 2);
  EXPECT_STREQ(OGL_Compiler_GetSource(s), "void main() {}\n");
  EXPECT_TRUE(OGL_Compiler_DetachShader(p1, s));
  EXPECT_EQ(s->refCount, 1);
  // A program released with the shader still listed drops that reference,
  // which frees the shader (the sanitizers see any leak or reuse).
  EXPECT_EQ(ReleaseProgramObject(p2), 0);
  // The detach emptied p1's list, so this release does not reach for the shader that went with p2.
  EXPECT_EQ(OGL_Compiler_ReleaseProgram(p1), 1);
}

// Without the thread's record, set-up and compile answer failure instead of
// ending the process, and the next call tries again. Run in a child process
// so that no record of this one is orphaned by the key's deletion.
TEST(CompilerEntriesWithoutRecord, InitializeAndCompileFailAndRecover) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 0;
    // A new thread starts with no value under the thread key, whatever the thread that forked had
    // stored there.
    std::thread t([&] {
      ShaderObject* s = OGL_Compiler_CreateShader(kCreateShaderVertex);
      if (!s || !OGL_Compiler_ShaderSource(s, "void main() {}", kCompat)) code |= 1;
      // The key goes only after the shader has its source, so the refused compile below can be put
      // down to the lacking record and not to lacking text.
      delete_compiler_thread_key();
      OGL_CompilerConfig config{};
      if (OGL_Compiler_Initialize(&config) != 0) code |= 2;
      if (OGL_Compiler_CompileShader(s, kCompat, 0) || s->compiled) code |= 4;
      if (!create_compiler_thread_key()) code |= 1;
      if (OGL_Compiler_Initialize(&config) != 1) code |= 8;
      // The same shader and source compile now, which shows that the failed attempt left nothing
      // in the way.
      if (!OGL_Compiler_CompileShader(s, kCompat, 0)) code |= 8;
      OGL_Compiler_ReleaseShader(s);
    });
    t.join();
    // Leaves at once with the collected bits. An ordinary return would let the child carry on with
    // the test run it inherited from the parent.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The bits add up, so 6 means that both Initialize and the compile succeeded without a record. A
  // crash is caught by the check above instead.
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1 set-up, 2 Initialize succeeded, 4 compile succeeded, 8 no recovery";
}

// ---- allocation failures -----------------------------------------------------

int gAllowed = 0;  // allocations that still succeed
// Counts down on every call, whatever the size. With gAllowed at 1 the first request passes and
// the second is refused, and all later ones stay refused until a test sets the number again.
bool countedAllocation(size_t) { return gAllowed-- > 0; }

TEST_F(CompilerObjects, CreationFailsWhole) {
  SetObjectAllocationHook(countedAllocation);
  for (int allowed : {0, 1}) {  // the record, then its info log
    gAllowed = allowed;
    EXPECT_EQ(OGL_Compiler_CreateShader(kCreateShaderVertex), nullptr) << allowed;
    // Filled up again because the shader attempt has already spent the budget.
    gAllowed = allowed;
    EXPECT_EQ(OGL_Compiler_CreateProgram(), nullptr) << allowed;
  }
}

// Each entry must finish its allocations before it changes the record, or a failure halfway would
// leave old and new state mixed.
TEST_F(CompilerObjects, FailedAllocationLeavesTheRecordAsItWas) {
  ShaderObject* s = shader();
  ProgramObject* p = program();
  ASSERT_TRUE(OGL_Compiler_ShaderSource(s, "old", kCompat));
  const char* names[] = {"a", "b", "c"};
  OGL_Compiler_TransformFeedbackVaryings(p, 1, names, 0);
  std::vector<ShaderObject*> vs;
  // Fills the first four slots, so that the fifth attach has to allocate.
  for (int i = 0; i < 4; ++i) {
    vs.push_back(shader());
    ASSERT_TRUE(OGL_Compiler_AttachShader(p, vs.back()));
  }
  // Created before the hook is installed, since creation needs allocations of its own.
  ShaderObject* fifth = shader();

  SetObjectAllocationHook(countedAllocation);
  gAllowed = 0;
  EXPECT_FALSE(OGL_Compiler_ShaderSource(s, "new", kCore));
  EXPECT_STREQ(OGL_Compiler_GetSource(s), "old\n");
  EXPECT_EQ(s->profileCode, kCompat);

  EXPECT_FALSE(OGL_Compiler_AttachShader(p, fifth)) << "the list cannot grow";
  EXPECT_EQ(p->vertexCount, 4);
  EXPECT_EQ(p->vertexCapacity, 4);
  EXPECT_EQ(fifth->refCount, 1);

  // With 2 allowed, the array and the copy of "a" succeed and the copy of "b" fails. The old list
  // also begins with "a", so it is the count of 1 and the separate flag of 0 that show it
  // survived.
  for (int allowed : {0, 1, 2}) {  // the array, then each copy
    gAllowed = allowed;
    OGL_Compiler_TransformFeedbackVaryings(p, 3, names, 1);
    ASSERT_EQ(p->feedbackCount, 1) << allowed;
    EXPECT_STREQ(p->feedbackNames[0], "a");
    EXPECT_EQ(p->feedbackSeparate, 0);
  }
  SetObjectAllocationHook(nullptr);
  // Succeeds once memory is there again, so the failed growth left the list usable.
  EXPECT_TRUE(OGL_Compiler_AttachShader(p, fifth));
  for (ShaderObject* v : vs) OGL_Compiler_DetachShader(p, v);
}

}  // namespace

namespace {

// Two threads compile through the entry table at the same time, one ES and
// one desktop: each works on a record of its own, which keeps its own
// configuration words and language, and each shader gets its own version.
TEST(CompilerEntriesOnTwoThreads, EachThreadCompilesOnItsOwnRecord) {
  // Each thread writes only its own element, and the main thread reads them after the joins, so no
  // lock is needed.
  struct Result {
    const compiler_thread_state* record = nullptr;
    uint32_t configWord = 0;
    int failures = 0;
  } results[2];
  // Both threads hold their records until both have compiled, so the two
  // records are alive together.
  std::atomic<int> started{0}, finished{0};
  // A meeting point for exactly two threads: each counts itself in and spins until the other has
  // come. A counter is not reset, so each serves for one meeting.
  auto waitFor = [](std::atomic<int>& n) {
    ++n;
    while (n.load() < 2) std::this_thread::yield();
  };
  auto run = [&](int which) {
    Result& r = results[which];
    OGL_CompilerConfig config{};
    // The threads store 16 and 17, so a shared record would give at least one of them the other's
    // word.
    config.words[kOglConfigMaxAttribs] = 16 + which;
    if (OGL_Compiler_Initialize(&config) != 1) ++r.failures;
    r.record = current_compiler_thread_state();
    waitFor(started);
    const int32_t es = which;
    const int32_t expected = es ? 0x2000 : 2;
    // Many rounds give the two compiles a chance to overlap. The record is compared in each of
    // them, since it must not change during the thread's life.
    for (int round = 0; round < 100; ++round) {
      ShaderObject* s =
          OGL_Compiler_CreateShader(which ? kCreateShaderFragment : kCreateShaderVertex);
      if (!s || !OGL_Compiler_ShaderSource(s, "void main(){}", 0) ||
          !OGL_Compiler_CompileShader(s, 0, es) || s->languageVersion != expected ||
          current_compiler_thread_state() != r.record)
        ++r.failures;
      if (s) OGL_Compiler_ReleaseShader(s);
    }
    // Read before the thread ends, while its record is sure to be there.
    if (r.record) r.configWord = r.record->configuration[kOglConfigMaxAttribs];
    waitFor(finished);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(results[which].failures, 0);
    EXPECT_EQ(results[which].configWord, uint32_t(16 + which));
  }
  EXPECT_NE(results[0].record, nullptr);
  // Only the addresses are compared, as the threads have ended. Without the wait at the end of
  // run, one record could have been freed early and its address reused for the other.
  EXPECT_NE(results[0].record, results[1].record);
}

}  // namespace
