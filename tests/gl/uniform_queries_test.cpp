// The uniform queries and uniform-block commands on an in-process context,
// over a program whose binding tables are made by hand and whose location
// and storage tables are built from them; uniform values are written into
// the storages directly.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/binding_tables.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/objects.h"
#include "gl/program_tables.h"
#include "gl/shader_objects.h"
#include "gl/uniform_storage.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Counts createHw calls less deleteHw calls. TearDown expects zero, so a test that leaves a
// hardware buffer behind fails there.
int gLiveHw = 0;
// Each created buffer gets the address of this one byte, so a handle proves that creation
// succeeded but cannot tell two buffers apart.
uint8_t gHwRecord;
HwBuffer* createHw(GLContext*, uint32_t) {
  ++gLiveHw;
  return reinterpret_cast<HwBuffer*>(&gHwRecord);
}
void deleteHw(GLContext*, HwBuffer*) { --gLiveHw; }

// Compiler records that nothing reads.
char gCompilerObject;
ProgramObject* fakeCreateProgram() { return reinterpret_cast<ProgramObject*>(&gCompilerObject); }
ShaderObject* fakeCreateShader(int32_t) { return reinterpret_cast<ShaderObject*>(&gCompilerObject); }
int32_t fakeRelease(void*) { return 1; }

// While set, refusingCalloc returns null, so a test can make a single query run out of memory. It
// is a global, so both SetUp and TearDown clear it to keep a refusal from reaching the next test.
bool gRefuseCalloc = false;
void* refusingCalloc(void* p, size_t n, size_t size) {
  return gRefuseCalloc ? nullptr : qmctx::countedCalloc(p, n, size);
}

// The rows hold plain char pointers, so literals lose their const here. Nothing may write through
// a row's name.
char* text(const char* s) { return const_cast<char*>(s); }

// Copies the representation instead of converting the value: 1.0f becomes 0x3F800000, not 1.
uint32_t bitsOf(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// A default-block uniform of the vertex stage in slot 0.
ProgramUniformRow uniformRow(const char* name, uint32_t type, uint32_t elements, uint32_t start,
                             uint32_t end) {
  // Fields not set below stay zero, including baseLocation, which building the tables fills in
  // later.
  ProgramUniformRow r{};
  r.name = text(name);
  r.dataType = type;
  r.elementCount = elements;
  r.elementEnd = elements;
  r.arrayed = elements > 1;
  // Zero would name the first block, so a uniform outside any block needs an explicit -1.
  r.blockIndex = -1;
  r.blockOffset = -1;
  r.usedInStage[kGLUniformVertex] = 1;
  // Start and end count 32-bit words, four to a register, and the end is exclusive. A float in
  // register 1 runs from 4 to 5.
  r.startInStage[kGLUniformVertex] = start;
  r.endInStage[kGLUniformVertex] = end;
  return r;
}

// Type codes in the form the rows hold them. The queries answer with GL enums instead: a row of
// type 9 is reported as GL_FLOAT_VEC2.
constexpr uint32_t kBool = 4, kFloat = 8, kVec2 = 9, kMat2x3 = 15, kMat4 = 14, kInt = 0,
                   kSampler2D = 39, kBindableStructure = 81;

// Derived fixtures and tests fill the row vectors first and then call link, which hands the tables
// pointers into those vectors. Adding a row after link could move the storage and leave the
// program with dangling pointers.
class UniformQueries : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    gc->imports.calloc = refusingCalloc;
    gRefuseCalloc = false;
    __glDeviceStore<kDevCreateBindableUniform>(gc->deviceTable, &createHw);
    __glDeviceStore<kDevDeleteBindableUniform>(gc->deviceTable, &deleteHw);
    // The compiler interface is a process-wide table, so the whole of it is kept and put back in
    // TearDown. Otherwise the fakes would leak into other tests.
    saved = __glCompilerInterface;
    __glCompilerInterface.CreateProgram = fakeCreateProgram;
    __glCompilerInterface.ReleaseProgram = reinterpret_cast<int32_t (*)(ProgramObject*)>(&fakeRelease);
    __glCompilerInterface.CreateShader = fakeCreateShader;
    __glCompilerInterface.ReleaseShader = reinterpret_cast<int32_t (*)(ShaderObject*)>(&fakeRelease);
    name = __glexec_CreateProgram();
    p = reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    gRefuseCalloc = false;
    __glexec_DeleteProgram(name);
    // Checked while the context still exists, so deleting the program must by itself have given
    // back its hardware buffers.
    EXPECT_EQ(gLiveHw, 0);
    __glDestroyContext(gc);
    // Restored after the context is destroyed, so that any release made during destruction still
    // reaches the fakes and not a real compiler given the address of gCompilerObject.
    __glCompilerInterface = saved;
    // Has to follow the destruction, since the context may hold counted blocks of its own until
    // then.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads and clears the field directly, so each expectation covers the commands since the
  // previous call, and it works whatever state the test has put the context in.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Points the program at the fixture's rows and builds its tables.
  void link(uint32_t userRows, uint32_t locatableRows) {
    // The row order carries meaning: user rows come first, then rows that have a location but are
    // not user rows, then the rest. So userRows <= locatableRows <= uniforms.size() must hold.
    ProgramBindingTables& t = p->bindingTables;
    t.uniforms = uniforms.empty() ? nullptr : uniforms.data();
    t.userRowCount = userRows;
    t.locatableRowCount = locatableRows;
    t.uniformRowCount = uint32_t(uniforms.size());
    t.samplers = samplers.empty() ? nullptr : samplers.data();
    t.samplerRowCount = uint32_t(samplers.size());
    t.blocks = blocks.empty() ? nullptr : blocks.data();
    t.blockRowCount = uint32_t(blocks.size());
    // The value queries refuse a program that is not linked with GL_INVALID_OPERATION, and no real
    // link happens here to set the flag.
    p->linked = 1;
    ASSERT_TRUE(__glBuildProgramTables(gc, p));
  }
  void link() { link(uint32_t(uniforms.size()), uint32_t(uniforms.size())); }
  void addSampler(const char* n, uint32_t elements) {
    // The row keeps raw pointers to the inner vectors' data. They stay good when the outer vectors
    // grow, because growth moves the inner vectors and a move keeps their heap buffers.
    auto& e = samplerElements.emplace_back(elements);
    // Each element starts at texture unit 0, which is what a sampler query answers until a test
    // changes it.
    auto& v = samplerValues.emplace_back(elements, 0u);
    for (auto& el : e) el.usedInStage[kGLUniformFragment] = 1;
    ProgramSamplerRow r{};
    r.name = text(n);
    r.dataType = kSampler2D;
    r.arrayed = elements > 1;
    r.elementCount = elements;
    r.elements = e.data();
    r.elementValues = v.data();
    samplers.push_back(r);
  }
  // The vertex stage's slot-0 storage as words.
  uint32_t* storage() {
    // Null when slot 0 has no handle or no storage, so callers check the result before writing
    // through it.
    GLUniformHandle* h = p->constantBufferHandles[0];
    return h && h->storage ? reinterpret_cast<uint32_t*>(h->storage->shadow) : nullptr;
  }
  // The location of element e of the uniform or sampler row named n.
  GLint loc(const char* n, uint32_t e = 0) {
    // Usable only after link, which assigns baseLocation. In UniformQueryValues the rows before
    // "a" take locations 0 to 3, so loc("a", 1) is 4 + 1 = 5. The element number is not checked
    // against the row's count.
    for (const auto& u : uniforms)
      if (std::strcmp(u.name, n) == 0) return GLint(u.baseLocation + e);
    for (const auto& s : samplers)
      if (std::strcmp(s.name, n) == 0) return GLint(s.baseLocation + e);
    return -1;
  }

  OGL_CompilerInterface saved;
  GLContext* gc = nullptr;
  GLuint name = 0;
  GLProgramObject* p = nullptr;
  std::vector<ProgramUniformRow> uniforms;
  std::vector<ProgramSamplerRow> samplers;
  std::vector<ProgramBlockRow> blocks;
  // Backing store for the elements and elementValues pointers in the sampler rows. As fixture
  // members they outlive the program, which TearDown deletes.
  std::vector<std::vector<ProgramSamplerElement>> samplerElements;
  std::vector<std::vector<uint32_t>> samplerValues;
};

// Output buffers are filled with this pattern before a query, so a slot that still holds it was
// not written.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

// The layout: bool b (register 0), float f (1), mat2x3 m (2-3), int i (4),
// vec2 a[2] (5-6), mat4 w lying about its size (its end is register 7).
class UniformQueryValues : public UniformQueries {
 protected:
  void SetUp() override {
    UniformQueries::SetUp();
    uniforms.push_back(uniformRow("b", kBool, 1, 0, 1));
    uniforms.push_back(uniformRow("f", kFloat, 1, 4, 5));
    // Two columns, each starting a new register: word 8, then word 12 with three components, which
    // gives the end 12 + 3 = 15.
    uniforms.push_back(uniformRow("m", kMat2x3, 1, 8, 15));
    uniforms.push_back(uniformRow("i", kInt, 1, 16, 17));
    // Array elements also start on register boundaries: a[0] at word 20, a[1] at word 24, and two
    // components more make the end 26.
    uniforms.push_back(uniformRow("a", kVec2, 2, 20, 26));
    uniforms.push_back(uniformRow("w", kMat4, 1, 28, 32));
    addSampler("s", 2);
    link();
    ASSERT_NE(storage(), nullptr);
    // The largest end in the rows is 32 words, and 32 * 4 is 128 bytes. A mat4 at word 28 needs
    // words up to 44, so "w" really does reach past this.
    ASSERT_EQ(p->constantBufferHandles[0]->storage->size, 128u);
    uint32_t* w = storage();
    w[0] = 0xFFFFFFFFu;  // true, as the uniform commands store it
    w[4] = bitsOf(1.0f);
    // The 99s sit in the fourth component of each register, which a three-component column does
    // not use. They would turn up in the answer if a query copied whole registers.
    const float m[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    for (int k = 0; k < 8; ++k) w[8 + k] = bitsOf(m[k]);
    w[16] = uint32_t(-7);
    // Words 20 to 27 get 100 to 107, so a[1] at word 24 reads 104 and 105.
    for (int k = 0; k < 8; ++k) w[20 + k] = 100 + k;
  }
  // Returns raw words so that results can be compared bit for bit. Pass an n larger than the
  // number of values expected, and the slots left over show whether the query wrote too much.
  std::vector<uint32_t> fv(GLint location, size_t n = 8) {
    std::vector<float> out(n, 0);
    // Copied as bytes, because assigning the pattern as a number would convert it to a different
    // bit pattern.
    for (float& f : out) std::memcpy(&f, &kUntouched, 4);
    __glexec_GetUniformfv(name, location, out.data());
    std::vector<uint32_t> words(n);
    std::memcpy(words.data(), out.data(), n * 4);
    return words;
  }
  std::vector<uint32_t> iv(GLint location, size_t n = 8) {
    std::vector<GLint> out(n, GLint(kUntouched));
    __glexec_GetUniformiv(name, location, out.data());
    return std::vector<uint32_t>(out.begin(), out.end());
  }
  std::vector<uint32_t> uiv(GLint location, size_t n = 8) {
    std::vector<GLuint> out(n, kUntouched);
    __glexec_GetUniformuiv(name, location, out.data());
    return out;
  }
};

TEST_F(UniformQueryValues, ValuesComeBackAsTheirTypesStoreThem) {
  const uint32_t U = kUntouched, one = bitsOf(1.0f);
  EXPECT_EQ(fv(loc("b"), 2), (std::vector<uint32_t>{one, U}));
  EXPECT_EQ(iv(loc("b"), 2), (std::vector<uint32_t>{1, U}));
  EXPECT_EQ(uiv(loc("b"), 2), (std::vector<uint32_t>{1, U}));
  // No conversion between float and integer forms.
  EXPECT_EQ(iv(loc("f"), 2), (std::vector<uint32_t>{0x3F800000u, U}));
  // The float query hands back the integer's own bits, so the expected word is that of -7 and not
  // of -7.0f.
  EXPECT_EQ(fv(loc("i"), 2), (std::vector<uint32_t>{uint32_t(-7), U}));
  // Column by column without the fourth component of each register.
  std::vector<uint32_t> m;
  for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) m.push_back(bitsOf(f));
  m.push_back(U);
  EXPECT_EQ(fv(loc("m"), 7), m);
  // A location inside an array answers that one element: two components are written and the third
  // slot stays.
  EXPECT_EQ(iv(loc("a", 1), 3), (std::vector<uint32_t>{104, 105, U}));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A row whose element reaches past its storage is refused before anything
// is read or written.
TEST_F(UniformQueryValues, NothingIsReadPastTheStorage) {
  EXPECT_EQ(fv(loc("w"), 16), std::vector<uint32_t>(16, kUntouched));
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(UniformQueryValues, SamplerLocationsAnswerTheirUnitInTheIntegerFormOnly) {
  const GLint s = loc("s");
  ASSERT_EQ(s, 7);  // after the user rows' elements
  EXPECT_EQ(iv(s, 2), (std::vector<uint32_t>{0, kUntouched}));
  // Written after link and still seen by the next query, so the unit is read from the row's
  // elementValues at query time. Location 8 is element 1 of "s".
  samplerValues[0][1] = 3;
  EXPECT_EQ(iv(s + 1, 1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(fv(s, 1), (std::vector<uint32_t>{kUntouched}));
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(uiv(s, 1), (std::vector<uint32_t>{kUntouched}));
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(UniformQueryValues, RefusedQueriesWriteNothing) {
  // Shows that the name of an existing shader gives GL_INVALID_OPERATION, while a name that
  // belongs to no object gives GL_INVALID_VALUE.
  const GLuint shader = __glexec_CreateShader(GL_VERTEX_SHADER);
  ASSERT_NE(shader, 0u);
  struct Case {
    const char* what;
    GLuint program;
    GLint location;
    int form;  // 0 fv, 1 iv, 2 uiv
    GLenum error;
  };
  // The forms differ at location -1: the unsigned query ignores it silently, while the float query
  // reports an error. Location 9 is the first one past the end, since the uniforms take 0 to 6 and
  // the two sampler elements take 7 and 8.
  const Case cases[] = {
      {"uiv of -1", name, -1, 2, GL_NO_ERROR},
      {"fv of -1", name, -1, 0, GL_INVALID_OPERATION},
      {"iv of -2", name, -2, 1, GL_INVALID_OPERATION},
      {"program 0", 0, 0, 0, GL_INVALID_VALUE},
      {"absent program", name + 100, 0, 0, GL_INVALID_VALUE},
      {"a shader", shader, 0, 1, GL_INVALID_OPERATION},
      {"past the sampler locations", name, 9, 1, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> out(2, kUntouched);
    if (c.form == 0) __glexec_GetUniformfv(c.program, c.location, reinterpret_cast<GLfloat*>(out.data()));
    if (c.form == 1) __glexec_GetUniformiv(c.program, c.location, reinterpret_cast<GLint*>(out.data()));
    if (c.form == 2) __glexec_GetUniformuiv(c.program, c.location, out.data());
    EXPECT_EQ(out, std::vector<uint32_t>(2, kUntouched));
    EXPECT_EQ(error(), c.error);
  }
  // Location 0 is valid here, so the error comes from the null output pointer alone.
  __glexec_GetUniformfv(name, 0, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  gc->beginEndState = kGLInsideBeginEnd;
  EXPECT_EQ(iv(0, 1), (std::vector<uint32_t>{kUntouched}));
  // Put back at once, so that the commands after this, TearDown's included, run outside Begin/End.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  p->linked = 0;
  EXPECT_EQ(iv(0, 1), (std::vector<uint32_t>{kUntouched}));
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  p->linked = 1;
  __glexec_DeleteShader(shader);
}

// A bindable uniform is read from its buffer's system-memory copy, which the
// first read makes; when it cannot be made the query fails with
// GL_OUT_OF_MEMORY and reads nothing.
TEST_F(UniformQueries, BindableUniformReadsThroughTheLazyShadow) {
  uniforms.push_back(uniformRow("bs.x", kFloat, 1, 0, 1));
  uniforms.back().bindable = 1;
  // Row 1 is the structure row pushed next; "bs.x" is its member.
  uniforms.back().ownerRow = 1;
  uniforms.back().constantBufferInStage[kGLUniformVertex] = 3;
  // The copy keeps the bindable flag, the owner row and constant buffer 3; just the name and type
  // are then changed.
  uniforms.push_back(uniforms.back());
  uniforms.back().name = text("bs");
  uniforms.back().dataType = kBindableStructure;
  // One user row and two rows with locations: "bs.x" gets location 0 and the structure row gets
  // location 1.
  link(1, 2);
  GLBufferObject* buffer = __glBindBufferObject(gc, 0, 5);
  ASSERT_NE(buffer, nullptr);
  buffer->size = 16;
  // A reference to the program's own slot 3, the one the row names for the vertex stage. The
  // handle therefore goes away with the program, and TearDown's count covers it.
  GLUniformHandle*& h = p->constantBufferHandles[3];
  h = __glCreateBindableUniform(gc, 0, true);
  ASSERT_TRUE(__glAttachBindableUniform(gc, h, buffer));
  ASSERT_EQ(buffer->shadow, nullptr);

  GLfloat out = -1;
  // Refusal is limited to this one query, so the failed allocation can only be the one for the
  // buffer's copy.
  gRefuseCalloc = true;
  __glexec_GetUniformfv(name, 0, &out);
  gRefuseCalloc = false;
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(out, -1);
  EXPECT_EQ(buffer->shadow, nullptr);

  __glexec_GetUniformfv(name, 0, &out);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The new copy starts out zeroed, so the read succeeds with 0 and replaces the -1 that the
  // failed query left alone.
  EXPECT_EQ(out, 0);
  ASSERT_NE(buffer->shadow, nullptr);
  const float v = 2.5f;
  // Changing the copy in place shows that later reads use the existing one and do not make it
  // again.
  std::memcpy(buffer->shadow, &v, 4);
  __glexec_GetUniformfv(name, 0, &out);
  EXPECT_EQ(out, 2.5f);
  // The synthesized structure row has a location but no value of its own.
  __glexec_GetUniformfv(name, 1, &out);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

// Uniform indices: user rows, the built-in rows after them (the synthesized
// structure row skipped), then the samplers.
class UniformQueryIndices : public UniformQueries {
 protected:
  void SetUp() override {
    UniformQueries::SetUp();
    uniforms.push_back(uniformRow("lightsOn", kBool, 1, 0, 1));
    uniforms.push_back(uniformRow("abcdefgh", kFloat, 3, 4, 13));  // an array
    uniforms.push_back(uniformRow("member", kVec2, 1, 2, 4));      // in block 0, fragment only
    uniforms.back().blockIndex = 0;
    uniforms.back().usedInStage[kGLUniformVertex] = 0;
    uniforms.back().usedInStage[kGLUniformFragment] = 1;
    // Word 6 is byte offset 24. The vertex start of 2 would give 8, so the offset query reveals
    // which stage it took.
    uniforms.back().startInStage[kGLUniformFragment] = 6;
    uniforms.back().arrayStride = 8;
    uniforms.back().matrixStride = 0;
    uniforms.back().rowMajor = 1;
    uniforms.push_back(uniformRow("bs", kBindableStructure, 1, 0, 4));  // synthesized
    uniforms.push_back(uniformRow("gl_ModelViewMatrix", kMat4, 1, 16, 32));
    uniforms.back().stateCode = 1;
    addSampler("tex", 4);
    // Rows 0 to 2 are user rows, row 3 is the structure row with a location, and row 4 is the
    // built-in one. With row 3 skipped, the uniform indices are 0 to 2, then 3 for the built-in
    // and 4 for the sampler.
    link(3, 4);
  }
  std::vector<GLuint> indicesOf(std::vector<const char*> names) {
    // 7 is neither an index of this program nor GL_INVALID_INDEX, so an entry that was not written
    // stands out.
    std::vector<GLuint> out(names.size(), 7);
    __glexec_GetUniformIndices(name, GLsizei(names.size()), names.data(), out.data());
    return out;
  }
  std::vector<GLint> params(std::vector<GLuint> indices, GLenum pname) {
    std::vector<GLint> out(indices.size(), GLint(kUntouched));
    __glexec_GetActiveUniformsiv(name, GLsizei(indices.size()), indices.data(), pname, out.data());
    return out;
  }
  std::string nameAt(GLuint index, GLsizei bufSize, GLsizei* length) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    __glim_GetActiveUniformName(name, index, bufSize, length, buffer);
    // Returns all 32 bytes, terminator and leftover filler included, so a caller can see exactly
    // how far the write went.
    return std::string(buffer, sizeof buffer);
  }
};

TEST_F(UniformQueryIndices, IndicesByNameSkipTheSynthesizedRows) {
  const GLuint X = GL_INVALID_INDEX;
  // A null or unknown name yields GL_INVALID_INDEX in its own slot without raising an error or
  // disturbing its neighbours.
  EXPECT_EQ(indicesOf({"gl_ModelViewMatrix", "lightsOn", "tex", "bs", nullptr, "nope", "member"}),
            (std::vector<GLuint>{3, 0, 4, X, X, X, 2}));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The built-in index reports the built-in row.
  EXPECT_EQ(params({3}, GL_UNIFORM_TYPE), std::vector<GLint>{GL_FLOAT_MAT4});
  // The name has 18 characters, and the length includes the terminator.
  EXPECT_EQ(params({3}, GL_UNIFORM_NAME_LENGTH), std::vector<GLint>{19});
  std::vector<GLuint> none = {1, 2};
  // A null name array is an error even with a count of zero.
  __glexec_GetUniformIndices(name, 0, nullptr, none.data());
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(UniformQueryIndices, ParametersOfEveryKindOfIndex) {
  struct Case {
    GLenum pname;
    std::vector<GLint> answers;  // indices 0 (bool), 1 (array), 2 (block member), 3 (built-in), 4 (sampler)
  };
  // The array's name length is 8 characters, 3 for "[0]" and 1 for the terminator, so 12; the
  // sampler array has no suffix and gets 3 + 1 = 4. Outside a block the strides are 0 for uniforms
  // but -1 for samplers.
  const Case cases[] = {
      {GL_UNIFORM_TYPE, {GL_BOOL, GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_MAT4, GL_SAMPLER_2D}},
      {GL_UNIFORM_SIZE, {1, 3, 1, 1, 4}},
      {GL_UNIFORM_NAME_LENGTH, {9, 12, 7, 19, 4}},
      {GL_UNIFORM_BLOCK_INDEX, {-1, -1, 0, -1, -1}},
      // The member is used by the fragment stage only: its offset is that stage's.
      {GL_UNIFORM_OFFSET, {-1, -1, 24, -1, -1}},
      {GL_UNIFORM_ARRAY_STRIDE, {0, 0, 8, 0, -1}},
      {GL_UNIFORM_MATRIX_STRIDE, {0, 0, 0, 0, -1}},
      {GL_UNIFORM_IS_ROW_MAJOR, {0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pname);
    EXPECT_EQ(params({0, 1, 2, 3, 4}, c.pname), c.answers);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(UniformQueryIndices, ARefusedIndexOrNameWritesNothing) {
  const std::vector<GLint> untouched(3, GLint(kUntouched));
  // Index 0 is valid and comes before the bad one, yet its slot stays untouched: the whole list is
  // checked before any answer is written.
  EXPECT_EQ(params({0, 5, 1}, GL_UNIFORM_SIZE), untouched);  // 5 is the limit
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // The enum belongs to the block query, so it is refused here although all three indices are
  // valid.
  EXPECT_EQ(params({0, 1, 4}, GL_UNIFORM_BLOCK_BINDING), untouched);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // The index is checked before the parameter name.
  EXPECT_EQ(params({9, 1, 4}, GL_NONE), untouched);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(UniformQueryIndices, NamesAreCutToTheBuffer) {
  struct Case {
    GLuint index;
    GLsizei bufSize;
    const char* written;  // with its terminator
    GLsizei length;
  };
  // The suffix is kept and the base name is cut: a buffer of 6 leaves 6 - 1 - 3 = 2 characters of
  // the name, giving "ab[0]". Names without a suffix are simply cut to bufSize - 1. The reported
  // length leaves out the terminator.
  const Case cases[] = {
      {1, 32, "abcdefgh[0]", 11},
      {1, 12, "abcdefgh[0]", 11},
      {1, 11, "abcdefg[0]", 10},
      {1, 6, "ab[0]", 5},
      {1, 4, "[0]", 3},
      // Buffers too small for the suffix get as much of it as fits.
      {1, 3, "[0", 2},
      {1, 2, "[", 1},
      {1, 1, "", 0},
      {0, 9, "lightsOn", 8},
      {0, 4, "lig", 3},
      {3, 32, "gl_ModelViewMatrix", 18},
      {4, 32, "tex", 3},  // sampler arrays get no suffix
      {4, 2, "t", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " into " + std::to_string(c.bufSize));
    GLsizei length = -1;
    const std::string got = nameAt(c.index, c.bufSize, &length);
    // Counts the terminator, so the comparison below checks it too, and the bytes after it must
    // still be filler.
    const size_t n = strlen(c.written) + 1;
    EXPECT_EQ(got.substr(0, n), std::string(c.written, n));
    EXPECT_EQ(got.substr(n), std::string(32 - n, '#'));
    EXPECT_EQ(length, c.length);
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  nameAt(1, 6, nullptr);  // length may be null
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  GLsizei length = -1;
  EXPECT_EQ(nameAt(5, 32, &length), std::string(32, '#'));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(nameAt(0, 0, &length), std::string(32, '#'));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Neither refused call wrote the length.
  EXPECT_EQ(length, -1);
}

class UniformQueryBlocks : public UniformQueries {
 protected:
  void SetUp() override {
    UniformQueries::SetUp();
    uniforms.push_back(uniformRow("a", kFloat, 1, 0, 1));
    uniforms.push_back(uniformRow("b", kFloat, 1, 4, 5));
    uniforms.push_back(uniformRow("c", kFloat, 1, 8, 9));
    // Puts all three rows in block 0, after which "b" alone is moved to block 1. This has to agree
    // with the member lists below.
    for (auto& u : uniforms) u.blockIndex = 0;
    uniforms[1].blockIndex = 1;
    ProgramBlockRow lights{};
    lights.name = text("Lights");
    lights.size = 48;
    lights.memberCount = 2;
    lights.memberCapacity = 16;
    lights.members = members;
    lights.usedInStage[kGLUniformVertex] = 1;
    lights.usedInStage[kGLUniformFragment] = 1;
    blocks.push_back(lights);
    ProgramBlockRow b{};
    b.name = text("B");
    b.blockIndex = 1;
    b.size = 16;
    b.memberCount = 1;
    b.memberCapacity = 16;
    // Both blocks share one array: "Lights" takes entries 0 and 1, which are rows 0 and 2, and "B"
    // takes entry 2, which is row 1.
    b.members = members + 2;
    b.usedInStage[kGLUniformGeometry] = 1;
    blocks.push_back(b);
    link();
  }
  GLint blockParam(GLuint index, GLenum pname) {
    GLint v = GLint(kUntouched);
    __glexec_GetActiveUniformBlockiv(name, index, pname, &v);
    return v;
  }
  int32_t members[3] = {0, 2, 1};
};

TEST_F(UniformQueryBlocks, IndexByNameAndParameters) {
  EXPECT_EQ(__glexec_GetUniformBlockIndex(name, "B"), 1u);
  EXPECT_EQ(__glexec_GetUniformBlockIndex(name, "Lights"), 0u);
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(__glexec_GetUniformBlockIndex(name, "Light"), GL_INVALID_INDEX);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glexec_GetUniformBlockIndex(name, nullptr), GL_INVALID_INDEX);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(__glexec_GetUniformBlockIndex(name + 9, "B"), GL_INVALID_INDEX);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // With this API kind the command answers GL_INVALID_INDEX but raises no error, unlike the bad
  // arguments above.
  gc->apiKind = kGLApiES1;
  EXPECT_EQ(__glexec_GetUniformBlockIndex(name, "B"), GL_INVALID_INDEX);
  gc->apiKind = kGLApiDesktop;
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  struct Case {
    GLenum pname;
    GLint lights, b;
  };
  const Case cases[] = {
      {GL_UNIFORM_BLOCK_BINDING, 0, 0},
      {GL_UNIFORM_BLOCK_DATA_SIZE, 48, 16},
      {GL_UNIFORM_BLOCK_NAME_LENGTH, 7, 2},
      {GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, 2, 1},
      {GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, 1, 0},
      {GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER, 0, 1},
      {GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pname);
    EXPECT_EQ(blockParam(0, c.pname), c.lights);
    EXPECT_EQ(blockParam(1, c.pname), c.b);
  }
  // One slot more than the block has members, so a write past the second index would show.
  std::vector<GLint> indices(3, GLint(kUntouched));
  __glexec_GetActiveUniformBlockiv(name, 0, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices.data());
  EXPECT_EQ(indices, (std::vector<GLint>{0, 2, GLint(kUntouched)}));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(blockParam(0, GL_UNIFORM_TYPE), GLint(kUntouched));
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(blockParam(2, GL_UNIFORM_BLOCK_DATA_SIZE), GLint(kUntouched));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(UniformQueryBlocks, NamesAreCutToTheBuffer) {
  struct Case {
    GLsizei bufSize;
    const char* written;
    GLsizei length;
  };
  // A buffer of 7 just fits six characters and the terminator. Block names get no array suffix, so
  // shorter buffers simply lose the end.
  const Case cases[] = {{32, "Lights", 6}, {7, "Lights", 6}, {6, "Light", 5}, {3, "Li", 2}, {1, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufSize);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    GLsizei length = -1;
    __glexec_GetActiveUniformBlockName(name, 0, c.bufSize, &length, buffer);
    const size_t n = strlen(c.written) + 1;
    EXPECT_EQ(std::string(buffer, n), std::string(c.written, n));
    EXPECT_EQ(std::string(buffer + n, sizeof buffer - n), std::string(sizeof buffer - n, '#'));
    EXPECT_EQ(length, c.length);
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  char buffer[4] = "##";
  __glexec_GetActiveUniformBlockName(name, 2, 4, nullptr, buffer);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_GetActiveUniformBlockName(name, 0, 0, nullptr, buffer);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_STREQ(buffer, "##");
}

TEST_F(UniformQueryBlocks, BindingIsLimitedAndAlwaysMarksTheBlocks) {
  // The cases below rely on this limit: 35 is the highest binding accepted and 36 the first
  // refused.
  ASSERT_EQ(gc->limits.maxUniformBufferBindings, 36);
  GLDirtyState& d = gc->state.pendingDirty;
  // Requires both the uniform-buffer bit and the summary bit for its group, then clears both
  // words, so each call reports on the commands since the last one.
  auto marked = [&] {
    const bool m = (d.words[kGLDirtyProgram] & kGLDirtyUniformBuffers) &&
                   (d.words[kGLDirtySummaryWord] & kGLSummaryProgram);
    d.words[kGLDirtyProgram] = 0;
    d.words[kGLDirtySummaryWord] = 0;
    return m;
  };
  // Drops whatever marks the setup left, so the first check sees the refused binding alone.
  marked();
  __glexec_UniformBlockBinding(name, 0, 36);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_FALSE(marked());
  __glexec_UniformBlockBinding(name, 0, 35);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(marked());
  EXPECT_EQ(blockParam(0, GL_UNIFORM_BLOCK_BINDING), 35);
  EXPECT_EQ(blockParam(1, GL_UNIFORM_BLOCK_BINDING), 0);
  __glexec_UniformBlockBinding(name, 0, 35);  // unchanged, marked all the same
  EXPECT_TRUE(marked());
  __glexec_UniformBlockBinding(name, 2, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_UniformBlockBinding(0, 0, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Covers both refused calls since the last check, the bad block index and program 0.
  EXPECT_FALSE(marked());
  EXPECT_EQ(blockParam(0, GL_UNIFORM_BLOCK_BINDING), 35);
}

}  // namespace
