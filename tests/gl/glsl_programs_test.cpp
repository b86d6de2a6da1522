// GLSL programs from compile to use on an in-process context whose
// allocations are counted, with the device's program hooks recorded: units
// built by hand go through the real compiler link into the GL tables; the
// dirty state and hooks of glUseProgram and of a relink; deletion while
// current; the location and active-variable queries on binding tables set
// by hand; glValidateProgram's checks; and the generic vertex-attribute
// queries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/binding_tables.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/program_tables.h"
#include "gl/shader_objects.h"
#include "gl/strings.h"
#include "gl/uniform_storage.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/rtl_dump.h"
#include "unit_blob_builder.h"

namespace {

constexpr uint8_t kV4SF = 17;
// The hand-built instructions carry this opcode, and kV4SF is the mode of both the instruction and
// its operands.
constexpr uint16_t kRtlMove = 20;

// ---- the device's program hooks ----

struct DeviceLog {
  // Tests compare these counts before and after a command to tell whether the hook was reached and
  // whether it found anything to build.
  int linkCalls = 0, builds = 0, useCalls = 0, linkedQueries = 0;
  // A test sets this to 0 to play a device that rejects the program, and back to 1 afterwards.
  uint32_t linkedAnswer = 1;
  // flagsHook hands this word out on each query, so a test can change the device's behaviour
  // between two GL calls.
  uint64_t flags = 0;
  std::map<const GLProgramObject*, uint32_t> built;  // program -> link serial built
};
// The hooks are plain functions without a parameter for test data, so they reach the fixture's log
// through this pointer. It must be set before any hook that counts can run.
DeviceLog* gLog = nullptr;

// Builds when the program's serial differs from the one built last.
uint32_t linkHook(GLContext*, GLProgramObject* p, void*, uint32_t* changed) {
  ++gLog->linkCalls;
  // A serial of 0 stands for no successful link and is never built. For a program not seen before,
  // the map lookup inserts 0, so its first nonzero serial counts as new; a repeated call with the
  // same serial builds nothing.
  const bool build = p->linkSerial && gLog->built[p] != p->linkSerial;
  if (build) {
    gLog->built[p] = p->linkSerial;
    ++gLog->builds;
  }
  // The caller may pass null here, so the answer is also given as the return value.
  if (changed) *changed = build ? 1 : 0;
  return build ? 1 : 0;
}
uint32_t isLinkedHook(GLContext*, GLProgramObject*) {
  ++gLog->linkedQueries;
  return gLog->linkedAnswer;
}
uint32_t useHook(GLContext*, GLProgramObject*) {
  ++gLog->useCalls;
  return 1;
}
void flagsHook(GLContext*, uint64_t* flags) { *flags = gLog->flags; }
// Stands in for a hardware buffer: createHw returns this address each time, so the caller gets a
// non-null handle without an allocation. That is why deleteHw has nothing to free.
uint8_t gHwRecords[8];
HwBuffer* createHw(GLContext*, uint32_t) { return reinterpret_cast<HwBuffer*>(gHwRecords); }
void deleteHw(GLContext*, HwBuffer*) {}

// ---- hand-built units ----

qmtest::BlobSymbol sym(uint32_t storage, const char* name) {
  qmtest::BlobSymbol s;
  s.storage = storage;
  s.type.name = name;
  s.type.useState = kUseFully;
  return s;
}
qmtest::BlobSymbol sampler(const char* name, uint32_t dataType, uint32_t basicType) {
  // The two type numbers go together. In these tests 39 with 8 makes a sampler that GL reports as
  // GL_SAMPLER_2D, and 41 with 10 makes the cube sampler.
  qmtest::BlobSymbol s = sym(kStorageUniform, name);
  s.type.size = 4;
  s.type.dataType = dataType;
  s.type.basicType = basicType;
  s.type.vectorDim = 0;
  return s;
}
rtl_operand_descriptor symbolOperand(int32_t index) {
  rtl_operand_descriptor o{};
  o.kind = kOperandMemory;
  o.mode = kV4SF;
  o.accessClass = kAccessMemorySymbol;
  o.sub[0].indexRegister = kNoIndexRegister;
  // The index is the symbol's position in its unit, counted in the order of the symbol() calls.
  // Reordering those calls changes what an instruction refers to.
  o.sub[0].symbolIndex = index;
  return o;
}
rtl_insn_dump_record move(int32_t to, int32_t from) {
  rtl_insn_dump_record m{};
  m.opcode = kRtlMove;
  m.mode = kV4SF;
  // Bits 0 and 1 stand for operands 0 and 1, the destination and the source.
  m.operandMask = 3;
  m.operands[0] = symbolOperand(to);
  m.operands[1] = symbolOperand(from);
  return m;
}
// A vertex unit that moves gl_Vertex to gl_Position and reads the whole
// gl_TextureMatrix array.
qmtest::UnitBlobBuilder vertexUnit() {
  qmtest::UnitBlobBuilder b(kShaderKindVertex);
  qmtest::BlobSymbol matrices = sym(kStorageUniform, "gl_TextureMatrix");
  // Eight matrices of 64 bytes each: 8 * 64 = 512.
  matrices.type.size = 512;
  matrices.type.arrayCount = 8;
  matrices.type.dataType = 14;  // mat4
  // The order matters: gl_Position becomes symbol 0 and gl_Vertex symbol 1, and move(0, 1) below
  // names them by these numbers.
  b.symbol(sym(kStorageOutput, "gl_Position"))
      .symbol(sym(kStorageVertexInput, "gl_Vertex"))
      .symbol(matrices);
  b.function({"main", 0, 0, 0, 0, 0, {move(0, 1)}});
  return b;
}
// A fragment unit with a float[3] uniform and the given samplers.
qmtest::UnitBlobBuilder fragmentUnit(std::vector<qmtest::BlobSymbol> samplers) {
  qmtest::UnitBlobBuilder b(kShaderKindFragment);
  qmtest::BlobSymbol a = sym(kStorageUniform, "a");
  // Each float of the array takes a 16-byte slot of its own, so three elements make 48 bytes
  // rather than 12.
  a.type.size = 48;
  a.type.arrayCount = 3;
  a.type.dataType = 8;  // float
  a.type.vectorDim = 0;
  b.symbol(sym(kStorageOutput, "gl_FragColor")).symbol(a);
  // The samplers follow the array, which is why a single sampler gets location 3 after the array's
  // 0 to 2.
  for (const qmtest::BlobSymbol& s : samplers) b.symbol(s);
  b.function({"main"});
  return b;
}

// The row structures want a mutable char pointer. The text behind it is a literal, so nothing may
// write through the result.
char* text(const char* s) { return const_cast<char*>(s); }

// Owns one current context with recording device hooks and the row vectors from which handProgram
// makes a program. A test takes either linkedProgram, which runs the real link on hand-built
// units, or handProgram, which skips the link and sets the tables directly. Errors and dirty bits
// are read straight from the context.
class GlslPrograms : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gLog = &log;
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    // The hooks go into this context's own device table, and they must be in place before the
    // first link or use of a program.
    __glDeviceStore<kDevLinkProgram>(gc->deviceTable, &linkHook);
    __glDeviceStore<kDevIsProgramLinked>(gc->deviceTable, &isLinkedHook);
    __glDeviceStore<kDevUseProgram>(gc->deviceTable, &useHook);
    __glDeviceStore<kDevGetDeviceFlags>(gc->deviceTable, &flagsHook);
    __glDeviceStore<kDevCreateBindableUniform>(gc->deviceTable, &createHw);
    __glDeviceStore<kDevDeleteBindableUniform>(gc->deviceTable, &deleteHw);
  }
  void TearDown() override {
    // The context goes first, so the count of live blocks shows whatever it failed to release. The
    // log stays reachable until then, because the counting hooks use gLog without a null check.
    __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    gLog = nullptr;
    ContextEnv::TearDown();
  }
  GLenum error() {
    // Reading also clears, as glGetError does, so each check sees only what happened since the
    // check before it.
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  GLProgramObject* record(GLuint name) {
    // A program's record starts with the header it has in common with shaders, which makes this
    // cast possible. The name must belong to a program, as nothing here checks the kind.
    return reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
  }
  // A shader compiled from a trivial text whose unit is then replaced by
  // the hand-built one.
  GLuint shader(GLenum type, const qmtest::UnitBlobBuilder& unit) {
    const GLuint s = __glexec_CreateShader(type);
    const char* source = "void main() {}";
    __glexec_ShaderSource(s, 1, &source, nullptr);
    // The real compile comes first because it creates the compiler object and the successful
    // status that the link looks at. Only the unit inside is exchanged afterwards.
    __glexec_CompileShader(s);
    auto* compiled = static_cast<ShaderObject*>(__glLookupShaderProgram(gc, s)->compilerObject);
    const std::vector<uint8_t> bytes = unit.build();
    free(compiled->unitDump);  // the shader's to free
    // The new dump must come from malloc, since the shader later releases it with free. The built
    // bytes live only in a local vector, hence the copy.
    compiled->unitDump = static_cast<rtl_unit_dump*>(malloc(bytes.size()));
    memcpy(compiled->unitDump, bytes.data(), bytes.size());
    return s;
  }
  GLuint linkedProgram(std::vector<qmtest::BlobSymbol> samplers) {
    const GLuint p = __glexec_CreateProgram();
    __glexec_AttachShader(p, shader(GL_VERTEX_SHADER, vertexUnit()));
    __glexec_AttachShader(p, shader(GL_FRAGMENT_SHADER, fragmentUnit(samplers)));
    // The outcome is not checked here; tests that depend on a successful link assert it
    // themselves.
    __glexec_LinkProgram(p);
    return p;
  }
  GLint programInt(GLuint p, GLenum pname) {
    // An unlikely start value, so that a query which writes nothing is not taken for a 0 or 1.
    GLint v = -7;
    __glexec_GetProgramiv(p, pname, &v);
    return v;
  }
  uint32_t programDirty() const { return gc->state.pendingDirty.words[kGLDirtyProgram]; }
  uint32_t summaryDirty() const { return gc->state.pendingDirty.words[kGLDirtySummaryWord]; }
  void clearDirty() {
    // Only the two words these tests read are cleared; other pending state stays marked.
    gc->state.pendingDirty.words[kGLDirtyProgram] = 0;
    gc->state.pendingDirty.words[kGLDirtySummaryWord] = 0;
  }
  // A program whose binding tables are the fixture's rows, taken as linked.
  GLuint handProgram() {
    const GLuint p = __glexec_CreateProgram();
    GLProgramObject* r = record(p);
    r->linked = 1;
    // The serial must not be 0, or linkHook would treat the program as never linked and build
    // nothing.
    r->linkSerial = 1;
    ProgramBindingTables& t = r->bindingTables;
    // The tables point into the fixture's vectors and copy nothing. Rows are therefore added
    // before this call, since a vector that grows later may move them; changing a row in place is
    // seen by the program at once.
    t.attributes = attributes.empty() ? nullptr : attributes.data();
    t.attributeRowCount = uint32_t(attributes.size());
    t.uniforms = uniforms.empty() ? nullptr : uniforms.data();
    // The three counts are ends of nested ranges over the same array, so userRows <= locatableRows
    // <= uniforms.size() must hold. With 2, 3 and 4, rows 0 and 1 are user rows, row 2 is only
    // locatable, and row 3 is a built-in.
    t.userRowCount = userRows;
    t.locatableRowCount = locatableRows;
    t.uniformRowCount = uint32_t(uniforms.size());
    t.samplers = samplers.empty() ? nullptr : samplers.data();
    t.samplerRowCount = uint32_t(samplers.size());
    t.vertexOutputs = vertexOutputs.empty() ? nullptr : vertexOutputs.data();
    t.vertexOutputCount = uint32_t(vertexOutputs.size());
    return p;
  }
  // A name buffer of exactly the name's size, so that a read past it shows.
  char* exactName(const char* name) {
    // The array lives on the heap by itself, so the returned pointer stays valid when the vector
    // of owners grows and moves its elements.
    names.emplace_back(new char[strlen(name) + 1]);
    strcpy(names.back().get(), name);
    return names.back().get();
  }

  DeviceLog log;
  GLContext* gc = nullptr;
  std::vector<ProgramAttributeRow> attributes;
  std::vector<ProgramUniformRow> uniforms;
  // Both must be set by hand along with the uniform rows; left at 0, the rows count as built-ins.
  uint32_t userRows = 0, locatableRows = 0;
  std::vector<ProgramSamplerRow> samplers;
  std::vector<ProgramVaryingRow> vertexOutputs;
  std::vector<std::unique_ptr<char[]>> names;
};

// ---- link ----

TEST_F(GlslPrograms, LinkBuildsTheTablesFromTheCompiledUnits) {
  const GLuint p = linkedProgram({sampler("s", 39, 8)});
  const GLProgramObject* r = record(p);
  ASSERT_EQ(programInt(p, GL_LINK_STATUS), 1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(r->linkCount, 1u);
  EXPECT_NE(r->linkSerial, 0u);
  EXPECT_EQ(r->hasStage[kGLStageVertex], 1);
  EXPECT_EQ(r->hasStage[kGLStageFragment], 1);
  EXPECT_EQ(r->hasStage[kGLStageGeometry], 0);
  EXPECT_EQ(r->linkedOutputType, GLenum(GL_TRIANGLE_STRIP));
  // The float array takes locations 0 to 2, the sampler 3.
  EXPECT_EQ(r->uniformLocationCount, 3u);
  // Three locations of the float array plus one for the sampler. uniformLocationCount leaves the
  // sampler out, so the two counts differ by the samplers' share.
  EXPECT_EQ(r->locationCount, 4u);
  // a and a[0] share location 0, so a[2] is 2, and a[3] lies past the end. A built-in such as
  // gl_TextureMatrix is active but has no location. A name that is not found gives -1 without
  // raising an error.
  const std::map<std::string, GLint> locations = {{"a", 0}, {"a[2]", 2}, {"a[3]", -1},
                                                   {"s", 3}, {"b", -1},   {"gl_TextureMatrix", -1}};
  for (const auto& [name, location] : locations)
    EXPECT_EQ(__glexec_GetUniformLocation(p, name.c_str()), location) << name;
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Element 2 of gl_TextureMatrix is the vertex stage's built-in entry 195.
  const BuiltinUniformBinding& entry = __glBuiltinEntry(const_cast<GLProgramObject*>(r)->builtins, 195);
  // Only the vertex unit declares the matrix array, so the fragment stage must not be marked as
  // using it.
  EXPECT_EQ(entry.used[kGLUniformVertex], 1u);
  EXPECT_EQ(entry.used[kGLUniformFragment], 0u);
  EXPECT_NE(r->builtins.unitFlags[2] & (1u << 9), 0u);
  // A fresh link points every sampler at unit 0.
  EXPECT_EQ(r->samplerBindings[0], 0u);
  EXPECT_EQ(gLog->linkCalls, 0);  // not current: nothing goes to the device

  // The active uniforms: the user row, the built-in row, then the sampler.
  ASSERT_EQ(programInt(p, GL_ACTIVE_UNIFORMS), 3);
  struct Active {
    GLuint index;
    const char* name;
    GLint size;
    GLenum type;
  } active[] = {{0, "a[0]", 3, GL_FLOAT}, {1, "gl_TextureMatrix[0]", 8, GL_FLOAT_MAT4},
                {2, "s", 1, GL_SAMPLER_2D}};
  for (const Active& a : active) {
    char name[32] = {};
    // Set to -1 so that a length the query never writes cannot pass for a real one.
    GLsizei length = -1;
    GLint size = 0;
    GLenum type = 0;
    __glexec_GetActiveUniform(p, a.index, sizeof name, &length, &size, &type, name);
    EXPECT_STREQ(name, a.name);
    EXPECT_EQ(length, GLsizei(strlen(a.name)));
    EXPECT_EQ(size, a.size) << a.name;
    EXPECT_EQ(type, a.type) << a.name;
  }
  GLint size = 0;
  GLenum type = 0;
  // Index 3 is one past the last of the three active uniforms. The zero size and null name show
  // that the index alone is enough for the refusal.
  __glexec_GetActiveUniform(p, 3, 0, nullptr, &size, &type, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(GlslPrograms, RelinkResetsSamplersAndDefaultUniforms) {
  const GLuint p = linkedProgram({sampler("s", 39, 8)});
  GLProgramObject* r = record(p);
  ASSERT_EQ(r->linked, 1);
  const uint32_t serial = r->linkSerial;
  // A uniform value and a sampler unit, written straight into the tables.
  const int slot = kGLUniformFragment * kGLUniformBlockSlots;
  ASSERT_NE(r->constantBufferHandles[slot], nullptr);
  auto* values = static_cast<uint8_t*>(r->constantBufferHandles[slot]->storage->shadow);
  ASSERT_NE(values, nullptr);
  // A nonzero pattern over the first 16-byte slot, the place of a[0], so that a value surviving
  // the relink is noticed.
  memset(values, 0x5A, 16);
  r->samplerBindings[0] = 5;

  __glexec_LinkProgram(p);
  ASSERT_EQ(r->linked, 1);
  EXPECT_EQ(r->linkCount, 2u);
  EXPECT_NE(r->linkSerial, serial);
  EXPECT_EQ(r->samplerBindings[0], 0u);
  // The address is fetched again because a relink may replace the storage, and the old pointer
  // must not be used after it.
  values = static_cast<uint8_t*>(r->constantBufferHandles[slot]->storage->shadow);
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], 0) << i;
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A relink the compiler refuses records nothing and leaves no rows of the
// last link behind.
TEST_F(GlslPrograms, AFailedRelinkLeavesEmptyTables) {
  const GLuint p = linkedProgram({sampler("s", 39, 8)});
  // The counts before the failure show that the zeros further down come from the relink: one
  // attribute, gl_Vertex, and three uniforms.
  ASSERT_EQ(programInt(p, GL_ACTIVE_ATTRIBUTES), 1);
  ASSERT_EQ(programInt(p, GL_ACTIVE_UNIFORMS), 3);
  // A shader without source fails its compile and then the link.
  const GLuint broken = __glexec_CreateShader(GL_FRAGMENT_SHADER);
  __glexec_CompileShader(broken);
  GLint compiled = -1;
  __glexec_GetShaderiv(broken, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled, 0);
  // The program keeps its two good shaders; one uncompiled shader added to them is enough to fail
  // the link.
  __glexec_AttachShader(p, broken);
  __glexec_LinkProgram(p);
  // A failed link is not a GL error. It shows only in GL_LINK_STATUS and in the cleared serial.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  const GLProgramObject* r = record(p);
  EXPECT_EQ(programInt(p, GL_LINK_STATUS), 0);
  EXPECT_EQ(r->linkSerial, 0u);
  EXPECT_EQ(programInt(p, GL_ACTIVE_ATTRIBUTES), 0);
  EXPECT_EQ(programInt(p, GL_ACTIVE_UNIFORMS), 0);
  EXPECT_EQ(r->bindingTables.uniforms, nullptr);
  // The queries answer as for any unlinked program.
  char name[8] = "x";
  GLsizei length = -1;
  GLint size = 0;
  GLenum type = 0;
  // On an unlinked program this query gives an empty name and no error, while glGetUniformLocation
  // below answers -1 and raises GL_INVALID_OPERATION.
  __glexec_GetActiveAttrib(p, 0, sizeof name, &length, &size, &type, name);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glexec_GetUniformLocation(p, "a"), -1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // No output rows of a last link: a data location binding is kept for the
  // next link.
  __glim_BindFragDataLocation(p, 1, "gl_FragColor");
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));  // a reserved name
  __glim_BindFragDataLocation(p, 1, "colour");
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  const FragDataBindingRequest* kept =
      static_cast<ProgramObject*>(r->header.compilerObject)->fragDataBindings;
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept[0].name, "colour");
  EXPECT_EQ(kept[0].colour, 1u);
  // The list ends with an entry whose name is null. That it comes right after the first entry also
  // proves that the refused gl_FragColor was not recorded.
  EXPECT_EQ(kept[1].name, nullptr);
}

// Colour bindings made before the first link, or after it and before a
// relink, take effect at that link: glGetFragDataLocation answers them and
// the draw's map of colours to output registers follows.
TEST_F(GlslPrograms, FragDataBindingsTakeEffectAtTheNextLink) {
  qmtest::UnitBlobBuilder fragment(kShaderKindFragment);
  fragment.symbol(sym(kStorageOutput, "colour")).symbol(sym(kStorageOutput, "glow"));
  fragment.function({"main"});
  const GLuint p = __glexec_CreateProgram();
  __glexec_AttachShader(p, shader(GL_VERTEX_SHADER, vertexUnit()));
  __glexec_AttachShader(p, shader(GL_FRAGMENT_SHADER, fragment));
  const GLProgramObject* r = record(p);
  // The output register the draw sends to each colour.
  const auto registerOf = [&](const char* name) {
    const ProgramBindingTables& t = r->bindingTables;
    for (uint32_t i = 0; i < t.fragmentOutputCount; ++i)
      if (std::strcmp(t.fragmentOutputs[i].name, name) == 0)
        return int32_t(t.fragmentOutputs[i].secondaryRegister);
    return -2;
  };
  // The steps share one program and build on each other. In the last one colour is bound to 5 and
  // then to 0, and the later call wins; glow is not named and keeps the 3 it got in the step
  // before. Reordering the steps changes the expected values.
  struct Step {
    const char* what;
    std::vector<std::pair<GLuint, const char*>> bindings;  // made before the link
    GLint colour, glow;
  } steps[] = {
      {"both bound before the first link, in reverse", {{1, "colour"}, {0, "glow"}}, 1, 0},
      {"kept by a relink without bindings", {}, 1, 0},
      {"one bound to its present colour, one moved", {{1, "colour"}, {3, "glow"}}, 1, 3},
      {"a name of no output, the last binding of a name wins",
       {{0, "absent"}, {5, "colour"}, {0, "colour"}}, 0, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (auto [colour, name] : step.bindings) __glim_BindFragDataLocation(p, colour, name);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    __glexec_LinkProgram(p);
    ASSERT_EQ(programInt(p, GL_LINK_STATUS), 1);
    EXPECT_EQ(__glexec_GetFragDataLocation(p, "colour"), step.colour);
    EXPECT_EQ(__glexec_GetFragDataLocation(p, "glow"), step.glow);
    EXPECT_EQ(__glexec_GetFragDataLocation(p, "absent"), -1);
    // One array holds both maps: first kGLAttribSlots entries for the attributes, then one entry
    // for each fragment colour.
    const int32_t* outputs = r->attributeMap + kGLAttribSlots;
    EXPECT_EQ(outputs[step.colour], registerOf("colour"));
    EXPECT_EQ(outputs[step.glow], registerOf("glow"));
    // Without this, the two comparisons above could both pass with the outputs sent to one
    // register.
    EXPECT_NE(registerOf("colour"), registerOf("glow"));
    for (int c = 0; c < kGLFragOutputs; ++c)
      if (c != step.colour && c != step.glow) {
        // A colour that an earlier step used must be back to -1, so the link has to rebuild the
        // map rather than add to it.
        EXPECT_EQ(outputs[c], -1) << c;
      }
  }
  // The errors stay: a colour past the last, no name, a reserved name, no
  // program, a shader.
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  // Colour 8 is the first one past the range 0 to 7. A name that belongs to no object gives
  // GL_INVALID_VALUE, and one of the wrong kind gives GL_INVALID_OPERATION.
  struct Refusal {
    GLuint program, colour;
    const char* name;
    GLenum error;
  } refusals[] = {
      {p, 8, "colour", GL_INVALID_VALUE},   {p, 0, nullptr, GL_INVALID_VALUE},
      {p, 0, "gl_FragColor", GL_INVALID_OPERATION}, {0, 0, "colour", GL_INVALID_VALUE},
      {99, 0, "colour", GL_INVALID_VALUE},  {s, 0, "colour", GL_INVALID_OPERATION},
  };
  for (const Refusal& c : refusals) {
    __glim_BindFragDataLocation(c.program, c.colour, c.name);
    EXPECT_EQ(error(), c.error) << c.program << " " << c.colour;
  }
  __glexec_LinkProgram(p);
  // The refused calls left no binding behind, so a further link keeps colour at 0.
  EXPECT_EQ(__glexec_GetFragDataLocation(p, "colour"), 0);
}

TEST_F(GlslPrograms, CompileAndLinkRefuseWhatTheyCannotTake) {
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  const GLuint p = __glexec_CreateProgram();
  // One pattern runs through the table: 0 and 99 name no object and give GL_INVALID_VALUE, while
  // an object of the wrong kind gives GL_INVALID_OPERATION. For validation the name 0 is accepted
  // without an error.
  struct Case {
    void (*command)(GLuint);
    GLuint name;
    GLenum error;
  } cases[] = {
      {__glexec_CompileShader, 0, GL_INVALID_VALUE},  {__glexec_CompileShader, 99, GL_INVALID_VALUE},
      {__glexec_CompileShader, p, GL_INVALID_OPERATION}, {__glexec_LinkProgram, 0, GL_INVALID_VALUE},
      {__glexec_LinkProgram, 99, GL_INVALID_VALUE},   {__glexec_LinkProgram, s, GL_INVALID_OPERATION},
      {__glexec_UseProgram, 99, GL_INVALID_VALUE},    {__glexec_UseProgram, s, GL_INVALID_OPERATION},
      {__glexec_UseProgram, p, GL_INVALID_OPERATION},  // not linked
      {__glexec_ValidateProgram, 99, GL_INVALID_VALUE}, {__glexec_ValidateProgram, s, GL_INVALID_OPERATION},
      {__glexec_ValidateProgram, 0, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    c.command(c.name);
    EXPECT_EQ(error(), c.error) << c.name;
  }
  // None of the refused commands may have started a link on the program.
  EXPECT_EQ(record(p)->linkCount, 0u);
  // Inside glBegin/glEnd nothing runs.
  gc->beginEndState = kGLInsideBeginEnd;
  __glexec_LinkProgram(p);
  // The state is put back before anything else runs, because further commands would be refused as
  // well.
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(record(p)->linkCount, 0u);
}

// ---- use ----

TEST_F(GlslPrograms, UseProgramMarksAndSendsOnlyWhatChanged) {
  const GLuint p = linkedProgram({sampler("s", 39, 8)});
  const GLuint unlinked = __glexec_CreateProgram();
  GLProgramObject* r = record(p);
  // A reference to the live state, so the checks below see the effect of each command without
  // fetching it again.
  GLShadingState& s = gc->state.shading;

  // glUseProgram(0) without a current program marks nothing.
  clearDirty();
  // Even with no program the output type reads as a triangle strip, the same value as after a
  // program is removed.
  __glexec_UseProgram(0);
  EXPECT_EQ(programDirty(), 0u);
  EXPECT_EQ(summaryDirty(), 0u);
  EXPECT_EQ(s.currentOutputType, GLenum(GL_TRIANGLE_STRIP));

  __glexec_UseProgram(p);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(s.currentProgram, r);
  EXPECT_EQ(r->header.useCount, 1u);
  EXPECT_EQ(s.currentStages[kGLStageVertex], 1);
  EXPECT_EQ(s.currentStages[kGLStageFragment], 1);
  EXPECT_EQ(programDirty(), kGLDirtyGLSLProgram);
  EXPECT_EQ(summaryDirty(), kGLSummaryProgram);
  // The link alone sent nothing, as the program was not current then; its first use is what builds
  // it.
  EXPECT_EQ(gLog->builds, 1);

  // An unlinked program is refused and the current one stays.
  __glexec_UseProgram(unlinked);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(s.currentProgram, r);

  // The same program again: nothing to build, nothing marked.
  clearDirty();
  // The hook may be called again, but it finds the serial it built last and reports no change, so
  // no dirty bit is set.
  __glexec_UseProgram(p);
  EXPECT_EQ(programDirty(), 0u);
  EXPECT_EQ(gLog->builds, 1);

  // A relink of the current program goes to the device and is marked at
  // once; the next glUseProgram does not build it again.
  __glexec_LinkProgram(p);
  // Being current makes the difference here: the relink itself calls the hook, and its new serial
  // causes the second build.
  EXPECT_EQ(gLog->builds, 2);
  EXPECT_EQ(programDirty(), kGLDirtyGLSLProgram);
  EXPECT_EQ(summaryDirty(), kGLSummaryProgram);
  clearDirty();
  const int calls = gLog->linkCalls;
  __glexec_UseProgram(p);
  // The hook is reached once more while the number of builds stays at 2.
  EXPECT_EQ(gLog->linkCalls, calls + 1);
  EXPECT_EQ(gLog->builds, 2);
  EXPECT_EQ(programDirty(), 0u);

  // A sampler upload since the program was last seen re-sends every slot.
  r->samplerSerial = s.lastSamplerSerial + 1;
  s.pendingSamplerUnits = 0;
  __glexec_UseProgram(p);
  EXPECT_EQ(programDirty(), uint32_t(kGLDirtySamplerBindings));
  EXPECT_EQ(s.pendingSamplerUnits, kGLAllSamplerSlots);
  // The serial is remembered, so the next use without an upload does not send the slots again.
  EXPECT_EQ(s.lastSamplerSerial, r->samplerSerial);

  // Removing the program marks every program kind.
  clearDirty();
  __glexec_UseProgram(0);
  EXPECT_EQ(s.currentProgram, nullptr);
  EXPECT_EQ(r->header.useCount, 0u);
  EXPECT_EQ(s.currentStages[kGLStageVertex], 0);
  EXPECT_EQ(s.currentOutputType, GLenum(GL_TRIANGLE_STRIP));
  EXPECT_EQ(programDirty(), 0xD030u);
  EXPECT_EQ(summaryDirty(), kGLSummaryProgram);
  // The device's use hook is only called when the table of names is shared with another context;
  // here its reference count is 1.
  EXPECT_EQ(gLog->useCalls, 0);  // the table is not shared
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GlslPrograms, TransformFeedbackKeepsTheCurrentProgram) {
  const GLuint p = linkedProgram({});
  const GLuint other = linkedProgram({});
  __glexec_UseProgram(p);
  // The flag is set directly, since these programs have no feedback varyings with which feedback
  // could be started.
  gc->draw.transformFeedbackActive = 1;
  __glexec_UseProgram(other);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_LinkProgram(p);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Still the one link made by linkedProgram: the refusal came before anything was counted.
  EXPECT_EQ(record(p)->linkCount, 1u);
  // Another program may be linked.
  __glexec_LinkProgram(other);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(record(other)->linkCount, 2u);
  EXPECT_EQ(gc->state.shading.currentProgram, record(p));
  // Cleared so that the context is destroyed without feedback marked as running.
  gc->draw.transformFeedbackActive = 0;
}

TEST_F(GlslPrograms, ADeletedCurrentProgramGoesWhenItIsReplaced) {
  const GLuint p = linkedProgram({});
  __glexec_UseProgram(p);
  __glexec_DeleteProgram(p);
  // Deleting a program in use only marks it. The name stays valid until the program stops being
  // current.
  EXPECT_EQ(__glexec_IsProgram(p), GL_TRUE);
  EXPECT_EQ(programInt(p, GL_DELETE_STATUS), 1);
  // A shared table lets the device release the program's storage.
  gc->objects.shaderProgramNames->refCount++;
  // Dropping the last use completes the deletion. The reference count raised just before imitates
  // a second context sharing the table, which makes the use hook run once.
  __glexec_UseProgram(0);
  // The extra reference is taken back at once, or the table would outlive the context and fail the
  // block count in TearDown.
  gc->objects.shaderProgramNames->refCount--;
  EXPECT_EQ(gLog->useCalls, 1);
  EXPECT_EQ(__glexec_IsProgram(p), GL_FALSE);
  EXPECT_EQ(gc->state.shading.currentProgram, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GlslPrograms, PointSizeFollowsTheCurrentProgram) {
  // The two programs differ only in whether they have the point-size row, so the state can follow
  // nothing else.
  vertexOutputs.resize(2);
  vertexOutputs[0].kind = 0;  // position
  vertexOutputs[1].kind = 3;  // point size
  const GLuint writes = handProgram();
  vertexOutputs.pop_back();
  const GLuint plain = handProgram();
  __glexec_UseProgram(writes);
  // The flag is decided anew at each change of program: set by one with a point-size output,
  // cleared by one without it and by glUseProgram(0).
  EXPECT_EQ(gc->state.shading.programPointSize, 1);
  __glexec_UseProgram(plain);
  EXPECT_EQ(gc->state.shading.programPointSize, 0);
  __glexec_UseProgram(writes);
  __glexec_UseProgram(0);
  EXPECT_EQ(gc->state.shading.programPointSize, 0);
}

// ---- validate ----

TEST_F(GlslPrograms, ValidateSetsOneBitPerFailure) {
  const GLuint one = linkedProgram({sampler("s", 39, 8)});
  __glexec_ValidateProgram(one);
  EXPECT_EQ(programInt(one, GL_VALIDATE_STATUS), 1);
  // The device must have the program before it can be asked about it, so validation of a program
  // that is not current first goes through the link hook.
  EXPECT_EQ(gLog->builds, 1);  // not current: built before the question
  EXPECT_EQ(gLog->linkedQueries, 1);

  gLog->linkedAnswer = 0;
  __glexec_ValidateProgram(one);
  // The link is good and the device's answer alone sets this bit; once the answer is 1 again, a
  // later validation clears it.
  EXPECT_EQ(record(one)->validateFlags, kGLProgramStageInvalid);
  gLog->linkedAnswer = 1;
  // The current program is only asked.
  __glexec_UseProgram(one);
  const int calls = gLog->linkCalls;
  __glexec_ValidateProgram(one);
  EXPECT_EQ(gLog->linkCalls, calls);
  EXPECT_EQ(record(one)->validateFlags, 0u);

  // A sampler2D and a samplerCube on one unit of a program with a fragment
  // stage, where no fixed-function target is compared.
  const GLuint two = linkedProgram({sampler("s", 39, 8), sampler("c", 41, 10)});
  __glexec_ValidateProgram(two);
  EXPECT_EQ(record(two)->validateFlags, kGLProgramSamplerConflict);

  // A program the compiler never linked.
  const GLuint unlinked = __glexec_CreateProgram();
  __glexec_ValidateProgram(unlinked);
  // This bit is set without a GL error. The name is a valid program, so the result belongs in the
  // validate flags.
  EXPECT_EQ(record(unlinked)->validateFlags, kGLProgramNotLinked);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GlslPrograms, ValidateRefusesABindableUniformWithoutBuffer) {
  ProgramUniformRow row{};
  row.name = text("b");
  // With no buffer name set, this uniform has nothing to read from, and validation must refuse the
  // program.
  row.bindable = 1;
  row.elementCount = 1;
  row.size = 4;
  row.blockIndex = -1;
  uniforms = {row};
  userRows = locatableRows = 1;
  const GLuint p = handProgram();
  // A marker value: it is still there after the refusal, which shows that the command stopped
  // before it stored a result.
  record(p)->validateFlags = kGLProgramStageInvalid;
  __glexec_ValidateProgram(p);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(record(p)->validateFlags, kGLProgramStageInvalid);
  // A name that is no buffer object is refused the same way.
  uniforms[0].attachedBuffer = 12;
  // The program sees the new buffer name without being built again, because its table points at
  // this very row.
  __glexec_ValidateProgram(p);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(record(p)->validateFlags, kGLProgramStageInvalid);
}

// ---- queries ----

TEST_F(GlslPrograms, AttributeLocationsByNameAndArrayBase) {
  auto attribute = [&](const char* name, uint32_t location) {
    ProgramAttributeRow a{};
    // Names are stored in buffers of exact size, so comparing a shorter or longer query with them
    // must stop at the terminator.
    a.name = exactName(name);
    a.location = location;
    attributes.push_back(a);
  };
  attribute("pos[0]", 3);
  attribute("colour", 1);
  const GLuint p = handProgram();
  // An array attribute is stored as pos[0] and also answers to its bare name, but pos[1] is not
  // found. The query col, a mere beginning of colour, matches only while the device flag of bit 35
  // is set. Reserved gl_ names raise an error instead of just giving -1.
  struct Case {
    const char* name;
    uint64_t flags;
    GLint location;
    GLenum error;
  } cases[] = {
      {"pos", 0, 3, GL_NO_ERROR},       {"pos[0]", 0, 3, GL_NO_ERROR},
      {"pos[1]", 0, -1, GL_NO_ERROR},   {"col", 0, -1, GL_NO_ERROR},
      {"col", 1ull << 35, 1, GL_NO_ERROR}, {"colour", 0, 1, GL_NO_ERROR},
      {"gl_Vertex", 0, -1, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    gLog->flags = c.flags;
    EXPECT_EQ(__glexec_GetAttribLocation(p, c.name), c.location) << c.name;
    EXPECT_EQ(error(), c.error) << c.name;
  }
  // With the same rows still in place, clearing the linked mark alone turns the answer into an
  // error.
  record(p)->linked = 0;
  EXPECT_EQ(__glexec_GetAttribLocation(p, "pos"), -1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(GlslPrograms, BindAttribLocationChecks) {
  const GLuint p = __glexec_CreateProgram();
  // The accepted row has to stay last, because its binding remains in the program and the rows
  // before it expect the list to be null. Index 16 is one past the last attribute. While flag bit
  // 41 is set, names beginning with webgl_ or _webgl_ are dropped without an error.
  struct Case {
    GLuint index;
    const char* name;
    uint64_t flags;
    GLenum error;
    bool recorded;
  } cases[] = {
      {16, "v", 0, GL_INVALID_VALUE, false},
      {1, "gl_Color", 0, GL_INVALID_OPERATION, false},
      {1, "webgl_v", 1ull << 41, GL_NO_ERROR, false},
      {1, "_webgl_v", 1ull << 41, GL_NO_ERROR, false},
      {2, "webgl_v", 0, GL_NO_ERROR, true},
  };
  const auto* compiled = static_cast<ProgramObject*>(record(p)->header.compilerObject);
  for (const Case& c : cases) {
    gLog->flags = c.flags;
    __glexec_BindAttribLocation(p, c.index, c.name);
    EXPECT_EQ(error(), c.error) << c.name;
    // The list is null until the first binding is kept, so this also shows that an ignored name
    // left nothing behind.
    EXPECT_EQ(compiled->attribBindings != nullptr, c.recorded) << c.name;
  }
  __glexec_BindAttribLocation(p, 0, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// Uniform rows u, v, a bindable-buffer row that is not active, a built-in
// row, then two sampler rows.
TEST_F(GlslPrograms, ActiveUniformNumberingAndShortBuffers) {
  auto uniform = [&](const char* name, uint32_t arrayed, uint32_t end, uint32_t type) {
    ProgramUniformRow u{};
    u.name = exactName(name);
    u.arrayed = arrayed;
    // Both fields get the same value, so each array is active up to its last element.
    u.elementCount = u.elementEnd = end;
    u.dataType = type;
    u.blockIndex = -1;
    uniforms.push_back(u);
  };
  uniform("arr", 1, 2, 8);
  uniform("v", 0, 1, 11);
  uniform("bb", 0, 1, 81);
  uniform("gl_ModelViewMatrix", 0, 1, 14);
  // Rows arr and v are the user rows, bb is locatable only, and the row after it is the built-in.
  userRows = 2;
  locatableRows = 3;
  auto samplerRow = [&](const char* name, uint32_t type, uint32_t elements) {
    ProgramSamplerRow s{};
    s.name = exactName(name);
    s.dataType = type;
    s.elementCount = elements;
    samplers.push_back(s);
  };
  samplerRow("tex", 39, 1);
  samplerRow("longSamplerName", 41, 2);
  const GLuint p = handProgram();
  // Two user rows, one built-in and two sampler rows make 5. Row bb is skipped, so index 2 is
  // gl_ModelViewMatrix and the samplers are 3 and 4.
  ASSERT_EQ(programInt(p, GL_ACTIVE_UNIFORMS), 5);

  // The buffer size includes the terminator: with 5 bytes arr[0] becomes arr[, four characters and
  // the zero. Size 1 leaves room for an empty string only, and size 0 writes no character at all.
  // The uniform's size and type are reported in full in each case.
  struct Case {
    GLuint index;
    GLsizei bufSize;
    const char* name;  // null: nothing written
    GLint size;
    GLenum type;
  } cases[] = {
      {0, 64, "arr[0]", 2, GL_FLOAT},
      {0, 0, nullptr, 2, GL_FLOAT},
      {0, 1, "", 2, GL_FLOAT},
      {0, 3, "ar", 2, GL_FLOAT},
      {0, 5, "arr[", 2, GL_FLOAT},
      {0, 6, "arr[0", 2, GL_FLOAT},
      {1, 64, "v", 1, GL_FLOAT_VEC4},
      {2, 64, "gl_ModelViewMatrix", 1, GL_FLOAT_MAT4},
      {3, 64, "tex", 1, GL_SAMPLER_2D},
      {4, 64, "longSamplerName", 2, GL_SAMPLER_CUBE},  // the last index: the last sampler
      {4, 5, "long", 2, GL_SAMPLER_CUBE},
      {4, 1, "", 2, GL_SAMPLER_CUBE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " in " << c.bufSize);
    // One guard character stands on either side of the space the query may use, so a write before
    // or past it is caught.
    std::vector<char> buffer(size_t(c.bufSize) + 2, '#');
    GLsizei length = -1;
    GLint size = 0;
    GLenum type = 0;
    __glexec_GetActiveUniform(p, c.index, c.bufSize, &length, &size, &type, buffer.data() + 1);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(buffer.front(), '#');
    EXPECT_EQ(buffer.back(), '#');
    if (c.name) {
      EXPECT_STREQ(buffer.data() + 1, c.name);
      EXPECT_EQ(length, GLsizei(strlen(c.name)));
    } else {
      // With a size of 0 this position is the rear guard, so it must be untouched.
      EXPECT_EQ(buffer[1], '#');
      EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(type, c.type);
  }
  // A negative size writes nothing and is refused.
  char buffer[4] = {'#', '#', '#', '#'};
  GLsizei length = -1;
  GLint size = 0;
  GLenum type = 0;
  __glexec_GetActiveUniform(p, 0, -1, &length, &size, &type, buffer + 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(std::string(buffer, 4), "####");
  // The refusal comes before any output is written, including the length.
  EXPECT_EQ(length, -1);
  // The active indices run from 0 to 4, so 5 is the first one refused.
  __glexec_GetActiveUniform(p, 5, 4, &length, &size, &type, buffer);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(GlslPrograms, GenericAttributeQueries) {
  // Static, because the context keeps this address as the array pointer; the pointer query below
  // compares against it.
  static const uint8_t data[64] = {};
  const int32_t bgra = __glFindExtensionRow(kExtTableDesktop, "GL_ARB_vertex_array_bgra");
  ASSERT_GE(bgra, 0);
  // The extension switch is remembered and put back right after the pointer call, so that later
  // tests find it as it was.
  const uint8_t wasOn = __glExtensionEnabled(kExtTableDesktop, uint32_t(bgra));
  __glSetExtensionEnabled(kExtTableDesktop, uint32_t(bgra), 1);
  // The size argument is the token GL_BGRA, not a count, and each of the size queries below must
  // return the token rather than 4.
  __glexec_VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 8, data);
  __glSetExtensionEnabled(kExtTableDesktop, uint32_t(bgra), wasOn);
  __glexec_EnableVertexAttribArray(1);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  GLint i[4] = {};
  GLuint u[4] = {};
  GLfloat f[4] = {};
  GLdouble d[4] = {};
  __glexec_GetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, i);
  EXPECT_EQ(i[0], GL_BGRA);
  __glexec_GetVertexAttribIiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, i);
  EXPECT_EQ(i[0], GL_BGRA);
  __glexec_GetVertexAttribIuiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, u);
  EXPECT_EQ(u[0], GLuint(GL_BGRA));
  __glexec_GetVertexAttribfv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, f);
  EXPECT_EQ(f[0], float(GL_BGRA));
  __glim_GetVertexAttribdv(1, GL_VERTEX_ATTRIB_ARRAY_TYPE, d);
  EXPECT_EQ(d[0], double(GL_UNSIGNED_BYTE));
  const std::map<GLenum, GLint> fields = {{GL_VERTEX_ATTRIB_ARRAY_ENABLED, 1},
                                          {GL_VERTEX_ATTRIB_ARRAY_STRIDE, 8},
                                          {GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_UNSIGNED_BYTE},
                                          {GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, 1},
                                          {GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, 0},
                                          {GL_VERTEX_ATTRIB_ARRAY_INTEGER, 0},
                                          {GL_VERTEX_ATTRIB_ARRAY_DIVISOR, 0}};
  for (const auto& [pname, value] : fields) {
    // Several of the expected values are 0, so the result starts at -5 to show that the query
    // really writes it.
    i[0] = -5;
    __glexec_GetVertexAttribiv(1, pname, i);
    EXPECT_EQ(i[0], value) << std::hex << pname;
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // The current value: rounded, as floats, or as the words held.
  const float value[4] = {1.5f, -2.5f, 0.25f, 1.0f};
  // Written straight into the current state, so the exact bits are known and no command has
  // converted them.
  memcpy(gc->state.current.genericAttribs[2], value, sizeof value);
  __glexec_GetVertexAttribiv(2, GL_CURRENT_VERTEX_ATTRIB, i);
  // Integer queries round to the nearest value, halves away from zero: 1.5 gives 2, -2.5 gives -3
  // and 0.25 gives 0.
  EXPECT_EQ(std::vector<GLint>(i, i + 4), (std::vector<GLint>{2, -3, 0, 1}));
  __glexec_GetVertexAttribfv(2, GL_CURRENT_VERTEX_ATTRIB, f);
  EXPECT_EQ(memcmp(f, value, sizeof value), 0);
  __glim_GetVertexAttribdv(2, GL_CURRENT_VERTEX_ATTRIB, d);
  EXPECT_EQ(d[1], -2.5);
  __glexec_GetVertexAttribIuiv(2, GL_CURRENT_VERTEX_ATTRIB, u);
  // The unsigned integer query converts nothing: it returns the stored words, so 1.5f comes back
  // as its bit pattern 0x3FC00000.
  EXPECT_EQ(memcmp(u, value, sizeof value), 0);

  // Refusals.
  __glexec_GetVertexAttribiv(16, GL_VERTEX_ATTRIB_ARRAY_SIZE, i);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // The largest unsigned value would pass as -1 in a signed comparison, so it is tried besides 16,
  // the first index out of range.
  __glexec_GetVertexAttribiv(0xFFFFFFFFu, GL_VERTEX_ATTRIB_ARRAY_SIZE, i);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_GetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // The pointer has a query of its own and is not a valid name for the integer one.
  __glexec_GetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, i);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));

  // The pointer: without a vertex array object desktop GL reports it and
  // answers all the same.
  void* pointer = nullptr;
  __glexec_GetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, data);
  // The address is delivered and the error is recorded by the same call, so a caller here cannot
  // take the error to mean that nothing was written.
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // With a wrong name the expected error is still GL_INVALID_OPERATION, whereas a null destination
  // below gives GL_INVALID_VALUE.
  __glexec_GetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &pointer);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_GetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

}  // namespace
