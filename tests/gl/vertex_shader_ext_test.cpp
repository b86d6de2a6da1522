// EXT vertex shaders on an in-process context whose device table records
// the translation hooks (symbols and bound parameters come from the device
// layer's own bookkeeping functions): the tables made at creation, the
// definition bracket, the symbol rules and operation signatures, the records
// each command writes, the copy of the current normal, the 300-record list,
// binding and deletion, invariant and local-constant values, the
// parameter-binding commands and the queries; then the commands through the
// loader in a desktop context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "device/ext_vertex_shader.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/enable.h"
#include "gl/nametable.h"
#include "gl/shading.h"
#include "gl/validate.h"
#include "gl/vertex_array.h"
#include "gl/vertex_shader_ext.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// ---- the recording device table ----
struct Calls {
  int begins = 0, ends = 0, validates = 0, setLocals = 0, swizzles = 0;
  uint32_t endOps = 0;               // the list's length that the last end saw
  std::vector<uint32_t> deleted;     // names of the shaders the device released
  std::vector<uint32_t> bindArgs;    // the last parameter-binding hook's arguments
};
// The hooks are plain functions without user data, so their log is global and shared by all
// contexts of a test. SetUp() replaces it with a fresh one.
Calls gCalls;
uint32_t gEndResult = 1;       // 1: the definition compiles
uint32_t gValidateResult = 0;  // 1: the bind compiled the shader now

uint32_t beginHook(GLContext*, GLVertexShaderEXT*) { return ++gCalls.begins, 1u; }
// Stands in for the translation. It replaces the valid bit by the outcome that gEndResult asks
// for, and on failure sets the error bit, which stays until the next definition begins. The list's
// length is noted here because the next definition starts the list over.
uint32_t endHook(GLContext* gc, GLVertexShaderEXT* s) {
  ++gCalls.ends;
  gCalls.endOps = gc->vertexShaderEXT.opCount;
  s->flags = (s->flags & ~kGLExtShaderValid) | (gEndResult ? kGLExtShaderValid : kGLExtShaderError);
  return gEndResult;
}
// The result tells the bind whether validation changed the shader. With 0, binding the bound
// shader again leaves the program state clean; with 1 the same call marks it dirty.
uint32_t validateHook(GLContext*, GLVertexShaderEXT*) { return ++gCalls.validates, gValidateResult; }
// Keeps the name and not the pointer, since the shader is gone after deletion. The order of the
// names shows which deletion took effect first.
uint32_t deleteHook(GLContext*, GLVertexShaderEXT* s) {
  gCalls.deleted.push_back(s->name);
  return 1;
}
// Counts the call and passes it on to the device layer's function, which fills in the record's
// masks. The count includes the swizzle that a first read of the current normal adds by itself.
uint32_t swizzleHook(GLContext* gc, uint32_t x, uint32_t y, uint32_t z, uint32_t w, GLExtOpRecord* r) {
  ++gCalls.swizzles;
  return __glQ7ExcSwizzleEXT(gc, x, y, z, w, r);
}
uint32_t setLocalHook(GLContext*, GLVertexShaderEXT*) { return ++gCalls.setLocals, 1u; }
// Like the four binding hooks after it, notes the arguments as they arrive and then lets the
// device layer make or find the symbol. bindArgs holds the latest call alone, so a test reads it
// right after the command.
uint32_t lightHook(GLContext* gc, uint32_t light, uint32_t value) {
  gCalls.bindArgs = {light, value};
  return __glQ7ExcBindLightParameterEXT(gc, light, value);
}
uint32_t materialHook(GLContext* gc, uint32_t face, uint32_t value) {
  gCalls.bindArgs = {face, value};
  return __glQ7ExcBindMaterialParameterEXT(gc, face, value);
}
uint32_t texGenHook(GLContext* gc, uint32_t unit, uint32_t coord, uint32_t value) {
  gCalls.bindArgs = {unit, coord, value};
  return __glQ7ExcBindTexGenParameterEXT(gc, unit, coord, value);
}
uint32_t unitHook(GLContext* gc, uint32_t unit, uint32_t value) {
  gCalls.bindArgs = {unit, value};
  return __glQ7ExcBindTextureUnitParameterEXT(gc, unit, value);
}
uint32_t parameterHook(GLContext* gc, uint32_t value) {
  gCalls.bindArgs = {value};
  return __glQ7ExcBindParameterEXT(gc, value);
}

// Allocations through the context fail from the n-th on (counted from 1).
int gAllocsLeft = -1;
// Fails a single allocation and then goes quiet. With 0 the next call returns null and the counter
// drops to -1, where nothing fails; with 2 two calls succeed and the third fails. The test has no
// need to reset it afterwards.
void* failingCalloc(void* c, size_t n, size_t size) {
  return gAllocsLeft >= 0 && gAllocsLeft-- == 0 ? nullptr : qmctx::countedCalloc(c, n, size);
}

// The top three bits of an id are its kind and the low bits its index: kind 5, the current
// attributes, and index 2.
constexpr uint32_t kNormal = 0xA0000002u;

// Holds the contexts a test creates and small readers for the EXT shader state. The readers look
// at gc, while the commands act on the current context, so a test that uses two contexts has to
// keep track of both.
class ExtVertexShader : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The failing allocator and its idle counter are in place before the context is created, so
    // creation itself goes through it and succeeds.
    imports_.calloc = failingCalloc;
    gAllocsLeft = -1;
    gCalls = Calls{};
    gEndResult = 1;
    gValidateResult = 0;
    gc = make();
    ASSERT_NE(gc, nullptr);
  }
  void TearDown() override {
    // Each context is made current before it is destroyed. The live-block count is checked after
    // the last one, as shared shaders stay alive until then; a block left behind by any test shows
    // up here.
    for (GLContext* c : contexts_) {
      qmctx::tCurrent = c;
      __glDestroyContext(c);
    }
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }

  // Creates a context, leaves it current and remembers it for TearDown(). The hooks go into the
  // context's own device table, so every further context needs them stored again. Symbol
  // generation and write masks use the device layer's functions directly, since no test counts
  // them.
  GLContext* make() {
    GLContext* c = createCurrent();
    if (!c) return nullptr;
    contexts_.push_back(c);
    GLDeviceTable& t = c->deviceTable;
    __glDeviceStore<kDevBeginVertexShaderEXT>(t, &beginHook);
    __glDeviceStore<kDevEndVertexShaderEXT>(t, &endHook);
    __glDeviceStore<kDevValidateVertexShaderEXT>(t, &validateHook);
    __glDeviceStore<kDevDeleteVertexShaderEXT>(t, &deleteHook);
    __glDeviceStore<kDevSwizzleEXT>(t, &swizzleHook);
    __glDeviceStore<kDevWriteMaskEXT>(t, &__glQ7ExcWriteMaskEXT);
    __glDeviceStore<kDevGenSymbolsEXT>(t, &__glQ7ExcGenSymbolsEXT);
    __glDeviceStore<kDevBindLightParameterEXT>(t, &lightHook);
    __glDeviceStore<kDevBindMaterialParameterEXT>(t, &materialHook);
    __glDeviceStore<kDevBindTexGenParameterEXT>(t, &texGenHook);
    __glDeviceStore<kDevBindTextureUnitParameterEXT>(t, &unitHook);
    __glDeviceStore<kDevBindParameterEXT>(t, &parameterHook);
    __glDeviceStore<kDevSetLocalConstantEXT>(t, &setLocalHook);
    return c;
  }

  // Reads and clears the error, as glGetError does. Without the clearing, an expected error would
  // still be there at the next check.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  GLVertexShaderEXTState& ext() { return gc->vertexShaderEXT; }
  bool invalid() { return (ext().bound->flags & kGLExtShaderError) != 0; }
  uint32_t ops() { return ext().opCount; }
  const GLVertexShaderInstructionEXT& op(uint32_t i) { return ext().instructions[i]; }
  // Gives null for an id that names nothing in gc or its bound shader. referenced() reads through
  // the result and so may be used with existing ids only.
  GLVertexShaderSymbolEXT* sym(uint32_t id) { return __glFindVertexShaderSymbolEXT(gc, id); }
  bool referenced(uint32_t id) { return __glExtSymbolGet(*sym(id), kGLExtSymbolReferenced) != 0; }
  // Returns the first id of a run of n consecutive ones, or 0 if the request is refused. Local
  // symbols go to the shader bound in the current context.
  static GLuint gen(GLenum type, GLenum storage, GLuint n = 1) {
    return __glim_GenSymbolsEXT(type, storage, GL_FULL_RANGE_EXT, n);
  }
  uint32_t programDirty() { return gc->state.pendingDirty.words[kGLDirtyProgram]; }
  // Called right before the command under test, so that a dirty bit found afterwards can only come
  // from that command.
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }

  GLContext* gc = nullptr;
  std::vector<GLContext*> contexts_;
};

TEST_F(ExtVertexShader, CreationMakesTheOutputsAndTheBoundCurrentAttributes) {
  const GLVertexShaderEXTState& s = ext();
  // With no name bound, the context's built-in default shader is the bound one, so definitions and
  // symbols work without a bind. The two "none" marks matter because 0 would be a valid index.
  EXPECT_EQ(s.bound, &s.defaultShader);
  EXPECT_EQ(s.defaultShader.normalCopy, kGLExtNoNormalCopy);
  EXPECT_EQ(s.defaultShader.deviceConstant, kGLExtNoConstant);
  EXPECT_EQ(s.ops, s.instructions);
  ASSERT_EQ(s.inputCount, 16u);
  for (uint32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Attribute symbols exist from creation, so an id such as 0xA0000003 can be used in a
    // definition without having been generated.
    GLVertexShaderSymbolEXT* a = sym(0xA0000000u + i);
    ASSERT_EQ(a, &s.inputs[i]);
    // vector, kind 5, swizzle xyzw, write mask 0, one register
    EXPECT_EQ(__glExtSymbolWord(*a) & 0x3FFFFF, 2u | 5u << 2 | 0xE4u << 6 | 1u << 18);
    EXPECT_EQ(a->storageIndex, i);
    EXPECT_EQ(a->remaining, 1u);
    EXPECT_EQ(a->components, 4u);
  }
  // An output's storage index is its whole enum value, unlike the attributes, which store a small
  // index. Every output is made as a vector, the fog output included.
  for (uint32_t i = 0; i < kGLExtOutputCount; ++i) {
    SCOPED_TRACE(i);
    GLVertexShaderSymbolEXT* o = sym(GL_OUTPUT_VERTEX_EXT + i);
    ASSERT_EQ(o, &s.outputs[i]);
    EXPECT_EQ(__glExtSymbolGet(*o, kGLExtSymbolKind), kGLExtClassOutput);
    EXPECT_EQ(__glExtSymbolDataType(*o), kGLExtVector);
    EXPECT_EQ(o->storageIndex, GL_OUTPUT_VERTEX_EXT + i);
  }
  // Ids that name nothing: past the attributes and outputs, the top kind, and
  // generated kinds with empty tables.
  for (uint32_t id : {0xA0000010u, uint32_t(GL_OUTPUT_FOG_EXT + 1), 0xE0000000u | GL_OUTPUT_VERTEX_EXT,
                      0x20000000u, 0x40000000u, 0x60000000u, 0x80000000u, 0xC0000000u, 0u})
    EXPECT_EQ(sym(id), nullptr) << std::hex << id;
}

// Guards the table against a lost or doubled row. An operation's row is its distance from
// GL_OP_INDEX_EXT, so GL_OP_MOV_EXT, the last one, has row 23 of 24, and a missing row would shift
// all that follow.
TEST_F(ExtVertexShader, TheSignatureTableHoldsEveryOperation) {
  size_t total = 0;
  for (const GLExtOpSignatures& o : kGLExtOpSignatures) {
    EXPECT_GE(o.arguments, 1u);
    EXPECT_LE(o.arguments, 3u);
    total += o.count;
  }
  EXPECT_EQ(std::size(kGLExtOpSignatures), 24u);
  EXPECT_EQ(total, 79u);
  EXPECT_EQ(kGLExtOpSignatures[GL_OP_MADD_EXT - GL_OP_INDEX_EXT].count, 9u);
  // A signature lists the result type first and the arguments after it, here a vector made from a
  // matrix and a vector.
  EXPECT_EQ(kGLExtOpSignatures[GL_OP_MULTIPLY_MATRIX_EXT - GL_OP_INDEX_EXT].signatures[0],
            __glExtSignature(kGLExtVector, kGLExtMatrix, kGLExtVector));
}

TEST_F(ExtVertexShader, RecordingNeedsADefinitionOutsideBeginEnd) {
  const GLuint v = gen(GL_VECTOR_EXT, GL_LOCAL_EXT), a = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gCalls.ends, 0);
  // One call of each of the seven recording commands, with arguments that are valid, so a refusal
  // can only come from the state and an accepted run leaves exactly seven records.
  const auto record = [&] {
    __glim_ShaderOp1EXT(GL_OP_MOV_EXT, v, a);
    __glim_ShaderOp2EXT(GL_OP_ADD_EXT, v, a, a);
    __glim_ShaderOp3EXT(GL_OP_MADD_EXT, v, a, a, a);
    __glim_SwizzleEXT(v, a, GL_X_EXT, GL_Y_EXT, GL_Z_EXT, GL_W_EXT);
    __glim_WriteMaskEXT(v, a, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    __glim_InsertComponentEXT(v, a, 0);
    __glim_ExtractComponentEXT(v, a, 0);
  };
  // Outside a definition every recording command is refused.
  record();
  // The refusal comes before any argument is looked at and leaves the shader's error flag alone; a
  // bad argument inside a definition does set it.
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ops(), 0u);
  EXPECT_FALSE(invalid());

  gc->beginEndState = kGLInsideBeginEnd;
  __glim_BeginVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gCalls.begins, 0);
  gc->beginEndState = 0;
  __glim_BeginVertexShaderEXT();
  EXPECT_EQ(gCalls.begins, 1);
  EXPECT_EQ(ext().insideDefinition, 1u);
  // The definition is open now, but the context is inside glBegin. The commands and the end are
  // refused, and the definition stays open with an empty list, as the successful run below shows.
  gc->beginEndState = kGLInsideBeginEnd;
  record();
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ops(), 0u);
  EXPECT_FALSE(invalid());
  EXPECT_EQ(gCalls.ends, 0);
  gc->beginEndState = 0;
  record();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ops(), 7u);

  clearDirty();
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gCalls.ends, 1);
  // Seen from inside the end hook: the device gets the complete list before the definition is
  // closed.
  EXPECT_EQ(gCalls.endOps, 7u);
  EXPECT_EQ(ext().insideDefinition, 0u);
  EXPECT_TRUE(programDirty() & kGLDirtyVertexShaderEXT);
  EXPECT_TRUE(ext().bound->flags & kGLExtShaderValid);
}

TEST_F(ExtVertexShader, ShaderOperationsFollowTheirSignatures) {
  const GLuint V = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  const GLuint k = gen(GL_SCALAR_EXT, GL_INVARIANT_EXT);
  const GLuint m = gen(GL_MATRIX_EXT, GL_INVARIANT_EXT);
  const GLuint s = gen(GL_SCALAR_EXT, GL_LOCAL_EXT), v = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  ASSERT_TRUE(V && k && m && s && v);
  // v is the local generated last, so the next id has the right kind but names no symbol.
  const GLuint pastLocals = v + 1;
  const GLuint fog = GL_OUTPUT_FOG_EXT, pos = GL_OUTPUT_VERTEX_EXT;
  // Each row is one command with its expected fate. A scalar times a vector may go into a vector,
  // but the product of two vectors may not go into a scalar. Variants can be read and not written,
  // outputs written and not read, and locals both. GL_OP_MOV_EXT takes a scalar into the fog
  // output, which GL_OP_RECIP_EXT does not.
  const struct {
    const char* what;
    int args;
    GLenum op;
    GLuint res, a, b, c;
    bool accepted;
  } cases[] = {
      {"dot3 scalar from two vectors", 2, GL_OP_DOT3_EXT, s, V, v, 0, true},
      {"dot3 with a scalar argument", 2, GL_OP_DOT3_EXT, s, V, k, 0, false},
      {"add with one argument", 1, GL_OP_ADD_EXT, v, V, 0, 0, false},
      {"mul scalar from two vectors", 2, GL_OP_MUL_EXT, s, V, v, 0, false},
      {"mul vector from scalar and vector", 2, GL_OP_MUL_EXT, v, k, V, 0, true},
      {"cross of vectors", 2, GL_OP_CROSS_PRODUCT_EXT, pos, V, v, 0, true},
      {"cross with a scalar", 2, GL_OP_CROSS_PRODUCT_EXT, v, V, k, 0, false},
      {"matrix times vector", 2, GL_OP_MULTIPLY_MATRIX_EXT, v, m, V, 0, true},
      {"vector times matrix", 2, GL_OP_MULTIPLY_MATRIX_EXT, v, V, m, 0, false},
      {"mov scalar into fog", 1, GL_OP_MOV_EXT, fog, k, 0, 0, true},
      {"recip into fog", 1, GL_OP_RECIP_EXT, fog, k, 0, 0, false},
      {"madd V from S, V, V", 3, GL_OP_MADD_EXT, v, k, V, v, true},
      {"clamp V from S, V, S", 3, GL_OP_CLAMP_EXT, v, k, V, k, false},
      {"op below the range", 1, GL_OP_INDEX_EXT - 1, v, V, 0, 0, false},
      {"op above the range", 1, GL_OP_MOV_EXT + 1, v, V, 0, 0, false},
      {"result one past the last local", 1, GL_OP_MOV_EXT, pastLocals, V, 0, 0, false},
      {"variant as result", 1, GL_OP_MOV_EXT, V, v, 0, 0, false},
      {"output as source", 1, GL_OP_MOV_EXT, v, pos, 0, 0, false},
      {"symbol 0 as source", 1, GL_OP_MOV_EXT, v, 0, 0, 0, false},
  };
  // Every case opens a definition of the same default shader, so each start also has to empty the
  // list and clear the error that the case before may have left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    __glim_BeginVertexShaderEXT();
    if (c.args == 1) __glim_ShaderOp1EXT(c.op, c.res, c.a);
    if (c.args == 2) __glim_ShaderOp2EXT(c.op, c.res, c.a, c.b);
    if (c.args == 3) __glim_ShaderOp3EXT(c.op, c.res, c.a, c.b, c.c);
    EXPECT_EQ(error(), c.accepted ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(ops(), c.accepted ? 1u : 0u);
    EXPECT_EQ(invalid(), !c.accepted);
    if (c.accepted) {
      // The record stores the table row and not the enum: GL_OP_INDEX_EXT itself would be row 0.
      EXPECT_EQ(op(0).row, c.op - GL_OP_INDEX_EXT);
    }
    // A broken definition ignores the later operations and fails at its end.
    __glim_ShaderOp1EXT(GL_OP_MOV_EXT, v, V);
    EXPECT_EQ(ops(), c.accepted ? 2u : 0u);
    // The end hook must run for an intact definition and be skipped for a broken one, so its
    // counter is compared with the value from just before the end.
    const int ends = gCalls.ends;
    __glim_EndVertexShaderEXT();
    EXPECT_EQ(error(), c.accepted ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gCalls.ends, ends + (c.accepted ? 1 : 0));
  }
}

TEST_F(ExtVertexShader, EachCommandWritesItsRecordAndMarksItsSymbols) {
  const GLuint V = gen(GL_VECTOR_EXT, GL_VARIANT_EXT), unused = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  const GLuint k = gen(GL_SCALAR_EXT, GL_INVARIANT_EXT);
  const GLuint s = gen(GL_SCALAR_EXT, GL_LOCAL_EXT), v = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  __glim_BeginVertexShaderEXT();
  // The five commands together cover each record form: a table operation, a swizzle with a negated
  // component and two constants, a partial write mask, an insert and an extract.
  __glim_ShaderOp2EXT(GL_OP_ADD_EXT, v, V, v);
  __glim_SwizzleEXT(v, V, GL_X_EXT, GL_NEGATIVE_Y_EXT, GL_ZERO_EXT, GL_ONE_EXT);
  __glim_WriteMaskEXT(GL_OUTPUT_COLOR0_EXT, v, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  __glim_InsertComponentEXT(v, k, 2);
  __glim_ExtractComponentEXT(s, V, 3);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(ops(), 5u);

  const GLVertexShaderInstructionEXT& add = op(0);
  EXPECT_EQ(add.row, uint32_t(GL_OP_ADD_EXT - GL_OP_INDEX_EXT));
  EXPECT_EQ(add.result, v);
  EXPECT_EQ(add.argumentCount, 2u);
  EXPECT_EQ(add.args[0], V);
  EXPECT_EQ(add.args[1], v);
  // The record keeps symbol pointers beside the ids. A local that is both result and argument
  // appears in both places with the same pointer.
  EXPECT_EQ(add.resultSymbol, sym(v));
  EXPECT_EQ(add.argumentSymbols[0], sym(V));
  EXPECT_EQ(add.argumentSymbols[1], sym(v));
  const GLVertexShaderInstructionEXT& swz = op(1);
  EXPECT_EQ(swz.row, kGLExtOpSwizzle);
  EXPECT_EQ(swz.argumentCount, 1u);
  // The three masks divide the components among themselves, one bit each from x = 1 to w = 8. The
  // selectors x, -y, 0, 1 give 1, 2 and 4 + 8 = 0xC.
  EXPECT_EQ(swz.masks[0], 1u);    // x from the source
  EXPECT_EQ(swz.masks[1], 2u);    // y negated
  EXPECT_EQ(swz.masks[2], 0xCu);  // z and w constants
  EXPECT_EQ(op(2).row, kGLExtOpWriteMask);
  EXPECT_EQ(op(2).result, uint32_t(GL_OUTPUT_COLOR0_EXT));
  // Bit 0 stands for x and bit 2 for z, so true, false, true, false becomes 1 + 4 = 5.
  EXPECT_EQ(op(2).maskOrComponent, 5u);
  EXPECT_EQ(op(3).row, kGLExtOpInsert);
  EXPECT_EQ(op(3).maskOrComponent, 2u);
  EXPECT_EQ(op(4).row, kGLExtOpExtract);
  EXPECT_EQ(op(4).maskOrComponent, 3u);
  EXPECT_EQ(op(4).args[0], V);
  // Locals are marked when they are written as well as when they are read: s appears only as the
  // result of the extract. Outputs are not marked by a write, as the check on the colour output
  // shows.
  for (GLuint id : {V, k, s, v}) EXPECT_TRUE(referenced(id)) << std::hex << id;
  EXPECT_FALSE(referenced(unused));
  EXPECT_EQ(__glExtSymbolGet(*sym(GL_OUTPUT_COLOR0_EXT), kGLExtSymbolReferenced), 0u);

  // Bad arguments of the other recording commands: GL_INVALID_VALUE.
  const struct {
    const char* what;
    void (*call)(GLuint, GLuint);
    GLenum error;
  } bad[] = {
      {"insert component 4", [](GLuint r, GLuint a) { __glim_InsertComponentEXT(r, a, 4); }, GL_INVALID_VALUE},
      {"extract from nothing", [](GLuint r, GLuint) { __glim_ExtractComponentEXT(r, 0, 0); }, GL_INVALID_VALUE},
      {"swizzle into a variant", [](GLuint, GLuint a) { __glim_SwizzleEXT(a, a, GL_X_EXT, GL_X_EXT, GL_X_EXT, GL_X_EXT); },
       GL_INVALID_VALUE},
      {"write mask from an output",
       [](GLuint r, GLuint) { __glim_WriteMaskEXT(r, GL_OUTPUT_VERTEX_EXT, 1, 1, 1, 1); }, GL_INVALID_VALUE},
      // An unknown selector invalidates the shader without an error.
      {"swizzle selector", [](GLuint r, GLuint a) { __glim_SwizzleEXT(r, a, GL_X_EXT, GL_NEGATIVE_ONE_EXT + 1, GL_X_EXT, GL_X_EXT); },
       GL_NO_ERROR},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    __glim_BeginVertexShaderEXT();
    c.call(v, V);
    EXPECT_EQ(error(), c.error);
    EXPECT_TRUE(invalid());
    // Swizzles and write masks are then ignored; inserts and extracts are kept.
    const uint32_t n = ops();
    // n is read after the bad call, so the check holds whether or not that call left a record.
    // Both commands here are valid and must still add nothing, while the insert that follows adds
    // one record.
    __glim_SwizzleEXT(v, V, GL_X_EXT, GL_Y_EXT, GL_Z_EXT, GL_W_EXT);
    __glim_WriteMaskEXT(v, V, 1, 1, 1, 1);
    EXPECT_EQ(ops(), n);
    __glim_InsertComponentEXT(v, k, 1);
    EXPECT_EQ(ops(), n + 1);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // The end reports the broken definition with an error of its own, also in the selector case,
    // which raised none when it happened.
    __glim_EndVertexShaderEXT();
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  }
  // A new definition starts valid again.
  __glim_BeginVertexShaderEXT();
  EXPECT_FALSE(invalid());
  __glim_ShaderOp1EXT(GL_OP_MOV_EXT, v, V);
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(ExtVertexShader, IndexMarksTheRestOfItsBatch) {
  const GLuint table = gen(GL_VECTOR_EXT, GL_INVARIANT_EXT, 4);
  const GLuint i = gen(GL_SCALAR_EXT, GL_INVARIANT_EXT);
  const GLuint v = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  __glim_BeginVertexShaderEXT();
  // The index is known only when the shader runs, so any symbol from the named one to the end of
  // its batch may be read. Naming table + 1 marks entries 1 to 3; entry 0 lies before the start
  // and stays unmarked.
  __glim_ShaderOp2EXT(GL_OP_INDEX_EXT, v, i, table + 1);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(referenced(table));
  for (GLuint id = table + 1; id < table + 4; ++id) EXPECT_TRUE(referenced(id)) << id - table;
  EXPECT_TRUE(referenced(i));
  // A vector index is refused.
  __glim_ShaderOp2EXT(GL_OP_INDEX_EXT, v, table, table + 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(ExtVertexShader, TheCurrentNormalIsReadThroughOneCopy) {
  const GLuint V = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  const GLuint r = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  // Binding the current normal returns the fixed attribute id that exists since creation and makes
  // no new symbol.
  const GLuint normal = __glim_BindParameterEXT(GL_CURRENT_NORMAL);
  ASSERT_EQ(normal, kNormal);
  GLVertexShaderEXT* sh = ext().bound;
  __glim_BeginVertexShaderEXT();
  __glim_ShaderOp2EXT(GL_OP_ADD_EXT, r, normal, V);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // One command of the test gives two records, because the first read of the normal puts the copy
  // in front of the operation that needs it.
  ASSERT_EQ(ops(), 2u);
  // The copy: a swizzle x, y, z, 0 of the normal into a new local, in front.
  const GLuint copy = r + 1;
  EXPECT_EQ(sh->localCount, 2u);
  // The shader remembers the index part of the id alone, without the kind bits.
  EXPECT_EQ(sh->normalCopy, copy & kGLExtIdIndexMask);
  EXPECT_EQ(op(0).row, kGLExtOpSwizzle);
  EXPECT_EQ(op(0).result, copy);
  EXPECT_EQ(op(0).args[0], kNormal);
  // x, y and z come from the source, 1 + 2 + 4 = 7, and w is a constant, bit 8.
  EXPECT_EQ(op(0).masks[0], 7u);
  EXPECT_EQ(op(0).masks[2], 8u);
  EXPECT_EQ(op(1).args[0], copy);
  // The symbol pointer has to be switched together with the id, or the device would still read the
  // normal itself.
  EXPECT_EQ(op(1).argumentSymbols[0], sym(copy));
  EXPECT_TRUE(referenced(copy));
  EXPECT_TRUE(referenced(kNormal));
  // Later reads take the copy and record nothing more.
  __glim_ShaderOp2EXT(GL_OP_ADD_EXT, r, V, normal);
  __glim_SwizzleEXT(r, normal, GL_X_EXT, GL_X_EXT, GL_X_EXT, GL_X_EXT);
  // Two commands, two more records. The operand is replaced wherever it stands, as second argument
  // of the addition and as source of the swizzle.
  EXPECT_EQ(ops(), 4u);
  EXPECT_EQ(op(2).args[1], copy);
  EXPECT_EQ(op(3).args[0], copy);
  // One call for the copy and one for the test's own swizzle; the second and third read of the
  // normal added none.
  EXPECT_EQ(gCalls.swizzles, 2);
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // A new definition of the shader fills the same local again before reading it.
  __glim_BeginVertexShaderEXT();
  __glim_ShaderOp1EXT(GL_OP_MOV_EXT, r, normal);
  // The list starts empty, so the local has to be filled once more, giving two records. Its index
  // is kept from the first definition: localCount stays 2, and repeated definitions do not use up
  // the shader's locals.
  ASSERT_EQ(ops(), 2u);
  EXPECT_EQ(op(0).result, copy);
  EXPECT_EQ(op(1).args[0], copy);
  EXPECT_EQ(sh->localCount, 2u);
  __glim_EndVertexShaderEXT();

  // A shader that already has 15 locals cannot make the copy: the command
  // that reads the normal fails like any other bad source.
  __glim_BindVertexShaderEXT(1);
  // Binding name 1 gives a new shader with no locals, and 15 is the most it can hold. That leaves
  // no room for the copy.
  ASSERT_NE(gen(GL_VECTOR_EXT, GL_LOCAL_EXT, 15), 0u);
  __glim_BeginVertexShaderEXT();
  // 0x80000000 is kind 4 with index 0, the first of the 15 locals, so the result operand is valid
  // and the failure is due to the source.
  __glim_ShaderOp1EXT(GL_OP_MOV_EXT, 0x80000000u, normal);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(invalid());
  EXPECT_EQ(ops(), 0u);
  // A failed copy must not be remembered, or a later read would take a local that was never made.
  EXPECT_EQ(ext().bound->normalCopy, kGLExtNoNormalCopy);
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(ExtVertexShader, ARecordPastTheListInvalidatesTheShader) {
  const GLuint V = gen(GL_VECTOR_EXT, GL_VARIANT_EXT), v = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  __glim_BeginVertexShaderEXT();
  // Any valid command would do to fill the list; a write mask adds exactly one record per call.
  for (uint32_t i = 0; i < kGLExtInstructionCapacity; ++i) __glim_WriteMaskEXT(v, V, 1, 1, 1, 1);
  EXPECT_EQ(ops(), 300u);
  EXPECT_FALSE(invalid());
  // A copy and not a reference, so that the comparison further down notices if the extra record
  // overwrote the last one.
  const GLVertexShaderInstructionEXT last = op(299);
  __glim_ShaderOp1EXT(GL_OP_MOV_EXT, v, V);
  // Overflow raises no error when it happens. The shader is only marked, and the application hears
  // of it at the end of the definition, where the device is not called.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(invalid());
  EXPECT_EQ(ops(), 300u);
  EXPECT_EQ(std::memcmp(&last, &op(299), sizeof last), 0);
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gCalls.ends, 0);
  // The list is reused from its start by the next definition.
  __glim_BeginVertexShaderEXT();
  EXPECT_EQ(ops(), 0u);
}

TEST_F(ExtVertexShader, GeneratedSymbolsStayBelowTheirCapacities) {
  const struct {
    GLenum storage;
    GLuint most;
  } cases[] = {{GL_VARIANT_EXT, 14}, {GL_LOCAL_EXT, 15}, {GL_INVARIANT_EXT, 255}, {GL_LOCAL_CONSTANT_EXT, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage);
    // A request that is one too large is refused as a whole: the full number can still be
    // generated right after it, so nothing was taken.
    EXPECT_EQ(gen(GL_VECTOR_EXT, c.storage, c.most + 1), 0u);
    const GLuint first = gen(GL_VECTOR_EXT, c.storage, c.most);
    EXPECT_NE(first, 0u);
    // remaining counts the symbols from this one to the end of its batch and is 1 for the last.
    EXPECT_EQ(sym(first + c.most - 1)->remaining, 1u);
    EXPECT_EQ(sym(first + c.most), nullptr);
    // The storage class is full now, and a single scalar is refused too. A refusal here is the
    // returned 0 alone, without a GL error.
    EXPECT_EQ(gen(GL_SCALAR_EXT, c.storage), 0u);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ExtVertexShader, BindingMakesTheShaderAndDeletionWaitsForTheLastBinding) {
  EXPECT_EQ(__glim_GenVertexShadersEXT(0), 0u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Returns the first of three consecutive names, so 1, 2 and 3 are reserved. The shader object
  // itself is made by the first bind.
  EXPECT_EQ(__glim_GenVertexShadersEXT(3), 1u);
  GLNameTable* t = gc->objects.vertexShaderEXTNames;
  EXPECT_EQ(__glLookupObject(gc, t, 2), nullptr);  // names only

  clearDirty();
  __glim_BindVertexShaderEXT(2);
  GLVertexShaderEXT* two = ext().bound;
  ASSERT_EQ(__glLookupObject(gc, t, 2), two);
  EXPECT_EQ(two->name, 2u);
  EXPECT_EQ(two->bindCount, 1u);
  EXPECT_EQ(two->normalCopy, kGLExtNoNormalCopy);
  // A bind validates the shader on the device even when it was just created and has no definition.
  EXPECT_EQ(gCalls.validates, 1);
  EXPECT_TRUE(programDirty() & kGLDirtyVertexShaderEXT);
  // Binding the bound shader again only revalidates it.
  clearDirty();
  __glim_BindVertexShaderEXT(2);
  EXPECT_EQ(gCalls.validates, 2);
  EXPECT_FALSE(programDirty() & kGLDirtyVertexShaderEXT);
  gValidateResult = 1;
  __glim_BindVertexShaderEXT(2);
  EXPECT_TRUE(programDirty() & kGLDirtyVertexShaderEXT);

  // A name nobody generated becomes a shader too; a failed allocation keeps
  // the binding.
  gAllocsLeft = 0;
  // With the counter at 0 the first allocation of this bind fails. The counter is idle again
  // afterwards, so the same call succeeds three lines further down.
  __glim_BindVertexShaderEXT(40);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(ext().bound, two);
  __glim_BindVertexShaderEXT(40);
  EXPECT_EQ(ext().bound->name, 40u);
  EXPECT_TRUE(__glIsNameUsed(gc, t, 40));
  // No binding is left, yet the shader lives on: losing its last binding frees a shader only if
  // its deletion was requested before.
  EXPECT_EQ(two->bindCount, 0u);

  __glim_DeleteVertexShaderEXT(0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_DeleteVertexShaderEXT(40);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
  // Deleting the bound shader first puts the default one in its place, which drops the last
  // binding, so the object and its name go at once.
  __glim_DeleteVertexShaderEXT(40);  // the bound one: unbound, then gone
  EXPECT_EQ(ext().bound, &ext().defaultShader);
  EXPECT_EQ(__glLookupObject(gc, t, 40), nullptr);
  EXPECT_FALSE(__glIsNameUsed(gc, t, 40));
  EXPECT_EQ(gCalls.deleted, std::vector<uint32_t>{40});

  // Shared with a second context that binds shader 2: deleting it here
  // waits until that binding goes.
  GLContext* first = gc;
  // make() leaves the second context current, so the next bind acts there, while ext() and error()
  // keep reading the first through gc.
  GLContext* second = make();
  ASSERT_NE(second, nullptr);
  // Both contexts now use one name table, so name 2 is the same object in each and its bindCount
  // adds up the bindings of both.
  __glShareVertexShadersEXT(second, first);
  ASSERT_EQ(second->objects.vertexShaderEXTNames, t);
  __glim_BindVertexShaderEXT(2);
  EXPECT_EQ(two->bindCount, 1u);
  qmctx::tCurrent = first;
  __glim_BindVertexShaderEXT(2);
  EXPECT_EQ(two->bindCount, 2u);
  // The first context gives up its own binding right away. The second still holds one, so the
  // count falls from 2 to 1, the shader is marked as pending, and the delete hook does not run.
  __glim_DeleteVertexShaderEXT(2);
  EXPECT_EQ(ext().bound, &ext().defaultShader);
  EXPECT_EQ(two->bindCount, 1u);
  EXPECT_EQ(two->deletionFlags, kGLExtShaderDeletePending);
  EXPECT_EQ(gCalls.deleted.size(), 1u);
  qmctx::tCurrent = second;
  // Binding 0 in the second context removes the last binding and completes the deletion. two
  // points to a released object from here on and is not read again.
  __glim_BindVertexShaderEXT(0);
  EXPECT_EQ(__glLookupObject(second, t, 2), nullptr);
  EXPECT_EQ(gCalls.deleted, (std::vector<uint32_t>{40, 2}));
  qmctx::tCurrent = first;
}

TEST_F(ExtVertexShader, TheActiveByteNeedsAnEnabledValidShader) {
  GLShadingState& h = gc->state.shading;
  // The byte is derived from the enable and the bound shader's valid flag. It is not refreshed by
  // the commands alone, so the test calls the update after each change.
  gc->state.enables.vertexShaderEXT = 1;
  __glUpdateVertexShaderEXTEnabled(gc);
  EXPECT_EQ(h.vertexShaderEXTActive, 0u);  // the default shader was never defined
  // An empty definition is enough: the end hook sets the valid flag without looking at the list.
  __glim_BeginVertexShaderEXT();
  __glim_EndVertexShaderEXT();
  __glUpdateVertexShaderEXTEnabled(gc);
  EXPECT_EQ(h.vertexShaderEXTActive, 1u);
  gc->state.enables.vertexShaderEXT = 0;
  __glUpdateVertexShaderEXTEnabled(gc);
  EXPECT_EQ(h.vertexShaderEXTActive, 0u);
  gc->state.enables.vertexShaderEXT = 1;
  // The end hook now clears the valid flag, so the byte must drop although the enable is still
  // set. The failed compile is reported by the end as GL_INVALID_OPERATION.
  gEndResult = 0;  // a definition that does not compile
  __glim_BeginVertexShaderEXT();
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glUpdateVertexShaderEXTEnabled(gc);
  EXPECT_EQ(h.vertexShaderEXTActive, 0u);
}

// ---- values ----

TEST_F(ExtVertexShader, InvariantValuesAreStoredOutsideADefinitionAndRecordedInside) {
  const GLuint m = gen(GL_MATRIX_EXT, GL_INVARIANT_EXT);
  const GLuint k = gen(GL_SCALAR_EXT, GL_INVARIANT_EXT);
  const GLuint lc = gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT);
  // 0x40000000 is kind 2, the invariants, with register 0. The matrix occupies registers 0 to 3,
  // so the scalar gets register 4.
  ASSERT_EQ(m, 0x40000000u);
  ASSERT_EQ(k, 0x40000004u);  // a matrix takes four registers
  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = float(i) + 0.5f;
  clearDirty();
  __glim_SetInvariantEXT(m, GL_FLOAT, values);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::memcmp(ext().invariantValues[0], values, sizeof values), 0);
  // One bit per register: the matrix sets bits 0 to 3, and the scalar stored below adds bit 4,
  // which makes 0x1F.
  EXPECT_EQ(ext().invariantChanged[0], 0xFu);
  EXPECT_TRUE(programDirty() & kGLDirtyInvariantsEXT);
  EXPECT_TRUE(gc->state.pendingDirty.words[kGLDirtySummaryWord] & kGLSummaryProgram);

  GLint type = 0;
  GLfloat back[16] = {};
  __glim_GetInvariantIntegervEXT(m, GL_INVARIANT_DATATYPE_EXT, &type);
  EXPECT_EQ(type, GL_MATRIX_EXT);
  __glim_GetInvariantFloatvEXT(m, GL_INVARIANT_VALUE_EXT, back);
  EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);
  const int32_t ints[1] = {-7};
  __glim_SetInvariantEXT(k, GL_INT, ints);
  __glim_GetInvariantIntegervEXT(k, GL_INVARIANT_DATATYPE_EXT, &type);
  EXPECT_EQ(type, GL_SCALAR_EXT);
  __glim_GetInvariantFloatvEXT(k, GL_INVARIANT_VALUE_EXT, back);
  EXPECT_EQ(back[0], -7.0f);
  // back still holds the matrix from the query before, so an untouched second element, 1.5, shows
  // that a scalar query writes a single float.
  EXPECT_EQ(back[1], values[1]);  // one float only
  EXPECT_EQ(ext().invariantChanged[0], 0x1Fu);

  // A type outside the list stores nothing and leaves the shader valid.
  const uint8_t bytes[16] = {};
  __glim_SetInvariantEXT(m, GL_2_BYTES, bytes);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ext().invariantValues[0][0], 0.5f);
  EXPECT_FALSE(invalid());

  // Inside a definition: one constant record per register; the stored
  // values stay.
  __glim_BeginVertexShaderEXT();
  float other[16];
  for (int i = 0; i < 16; ++i) other[i] = -float(i);
  // Each record carries four floats, so the matrix takes four of them. All name the matrix itself
  // as result, and the order of the records tells the registers apart.
  __glim_SetInvariantEXT(m, GL_FLOAT, other);
  ASSERT_EQ(ops(), 4u);
  for (uint32_t r = 0; r < 4; ++r) {
    EXPECT_EQ(op(r).row, kGLExtOpConstant);
    EXPECT_EQ(op(r).result, m);
    EXPECT_EQ(std::memcmp(op(r).values, other + 4 * r, 16), 0);
  }
  __glim_GetInvariantFloatvEXT(m, GL_INVARIANT_VALUE_EXT, back);
  // Still 5.5 from the call outside the definition; the recorded value would be -5.
  EXPECT_EQ(back[5], values[5]);
  // The same bad type as above, but inside a definition it also invalidates the shader, and the
  // next setter is ignored although its arguments are fine.
  __glim_SetInvariantEXT(m, GL_2_BYTES, bytes);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(invalid());
  EXPECT_EQ(ops(), 4u);
  __glim_SetInvariantEXT(m, GL_FLOAT, other);  // ignored while invalid
  EXPECT_EQ(ops(), 4u);
  __glim_EndVertexShaderEXT();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  // Bad ids: an invariant setter invalidates, a local-constant setter does not.
  __glim_BeginVertexShaderEXT();
  // An invariant's id given to the local-constant setter, and below the reverse. The harmless one
  // comes first, since the flag stays set once the second has raised it.
  __glim_SetLocalConstantEXT(m, GL_FLOAT, values);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_FALSE(invalid());
  __glim_SetInvariantEXT(lc, GL_FLOAT, values);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(invalid());
  __glim_EndVertexShaderEXT();
  // Discards the error of the broken definition's end, so that the checks below start clean.
  error();

  // The queries refuse other values and other ids.
  __glim_GetInvariantFloatvEXT(m, GL_INVARIANT_DATATYPE_EXT, back);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glim_GetInvariantFloatvEXT(k + 1, GL_INVARIANT_VALUE_EXT, back);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_GetLocalConstantIntegervEXT(m, GL_LOCAL_CONSTANT_DATATYPE_EXT, &type);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  gc->beginEndState = kGLInsideBeginEnd;
  // Both calls have valid arguments, so the error can only come from the state inside glBegin.
  __glim_GetInvariantIntegervEXT(m, GL_INVARIANT_DATATYPE_EXT, &type);
  __glim_SetInvariantEXT(m, GL_FLOAT, values);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
}

TEST_F(ExtVertexShader, LocalConstantValuesBelongToTheBoundShader) {
  const GLuint lc = gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT);
  const double values[4] = {1.25, -2.0, 3.5, 1e10};
  clearDirty();
  // Doubles are converted to float on storing. Outside a definition the value goes into the bound
  // shader and on to the device through the set-local hook, which is counted here.
  __glim_SetLocalConstantEXT(lc, GL_DOUBLE, values);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  GLVertexShaderEXT* sh = ext().bound;
  EXPECT_EQ(sh->localValues[0][0], 1.25f);
  EXPECT_EQ(sh->localValues[0][3], 1e10f);
  EXPECT_EQ(sh->localChanged[0], 1u);
  EXPECT_EQ(gCalls.setLocals, 1);
  EXPECT_TRUE(programDirty() & kGLDirtyLocalConstantsEXT);
  GLint type = 0;
  GLfloat back[4] = {};
  __glim_GetLocalConstantIntegervEXT(lc, GL_LOCAL_CONSTANT_DATATYPE_EXT, &type);
  EXPECT_EQ(type, GL_VECTOR_EXT);
  __glim_GetLocalConstantFloatvEXT(lc, GL_LOCAL_CONSTANT_VALUE_EXT, back);
  EXPECT_EQ(back[1], -2.0f);
  // Converted as a plain number: read as signed it would be -1, and normalised it would be 1.
  const GLuint big[4] = {0xFFFFFFFFu, 0, 1, 2};
  __glim_SetLocalConstantEXT(lc, GL_UNSIGNED_INT, big);
  EXPECT_EQ(sh->localValues[0][0], 4294967295.0f);  // unsigned, not normalised

  // Another shader has its own local constants: the id names nothing there.
  __glim_BindVertexShaderEXT(3);
  __glim_GetLocalConstantFloatvEXT(lc, GL_LOCAL_CONSTANT_VALUE_EXT, back);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_BindVertexShaderEXT(0);
  __glim_BeginVertexShaderEXT();
  __glim_SetLocalConstantEXT(lc, GL_DOUBLE, values);
  EXPECT_EQ(ops(), 1u);
  EXPECT_EQ(op(0).row, kGLExtOpConstant);
  EXPECT_EQ(op(0).values[0], 1.25f);
  // Two calls came from the setters outside a definition. Inside one the value is recorded as a
  // constant and the hook is not called.
  EXPECT_EQ(gCalls.setLocals, 2);
}

// ---- parameter binding and variant queries ----

TEST_F(ExtVertexShader, ParameterBindingCommandsCheckTheirArguments) {
  // Refusals come in two kinds. An enum outside the command's list gives 0 and GL_INVALID_ENUM; an
  // accepted enum for which there is no such state, such as a light's shininess or a texgen mode,
  // gives 0 without an error. Current values map to fixed ids: the coordinates of unit 3 are
  // attribute 8 + 3 = 0xB.
  const struct {
    const char* what;
    GLuint (*call)();
    GLuint id;  // 0xFFFFFFFF: a bound state parameter
    GLenum error;
  } cases[] = {
      {"texture 3 coordinates", [] { return __glim_BindTextureUnitParameterEXT(GL_TEXTURE3, GL_CURRENT_TEXTURE_COORDS); },
       0xA000000Bu, GL_NO_ERROR},
      {"texture 8", [] { return __glim_BindTextureUnitParameterEXT(GL_TEXTURE8, GL_TEXTURE_MATRIX); }, 0, GL_INVALID_ENUM},
      {"texture value", [] { return __glim_BindTextureUnitParameterEXT(GL_TEXTURE0, GL_TEXTURE_ENV_COLOR); }, 0,
       GL_INVALID_ENUM},
      {"texture matrix", [] { return __glim_BindTextureUnitParameterEXT(GL_TEXTURE1, GL_TEXTURE_MATRIX); }, 0xFFFFFFFFu,
       GL_NO_ERROR},
      {"front and back", [] { return __glim_BindMaterialParameterEXT(GL_FRONT_AND_BACK, GL_AMBIENT); }, 0,
       GL_INVALID_ENUM},
      {"back shininess", [] { return __glim_BindMaterialParameterEXT(GL_BACK, GL_SHININESS); }, 0xFFFFFFFFu,
       GL_NO_ERROR},
      {"light 8", [] { return __glim_BindLightParameterEXT(GL_LIGHT0 + 8, GL_AMBIENT); }, 0, GL_INVALID_ENUM},
      {"light shininess", [] { return __glim_BindLightParameterEXT(GL_LIGHT0, GL_SHININESS); }, 0, GL_NO_ERROR},
      {"light 7 position", [] { return __glim_BindLightParameterEXT(GL_LIGHT7, GL_POSITION); }, 0xFFFFFFFFu, GL_NO_ERROR},
      {"texgen coordinate", [] { return __glim_BindTexGenParameterEXT(GL_TEXTURE0, GL_TEXTURE0, GL_EYE_PLANE); }, 0,
       GL_INVALID_ENUM},
      {"texgen unit", [] { return __glim_BindTexGenParameterEXT(GL_S, GL_S, GL_EYE_PLANE); }, 0, GL_INVALID_ENUM},
      {"texgen plane", [] { return __glim_BindTexGenParameterEXT(GL_TEXTURE2, GL_R, GL_OBJECT_PLANE); }, 0xFFFFFFFFu,
       GL_NO_ERROR},
      {"texgen mode", [] { return __glim_BindTexGenParameterEXT(GL_TEXTURE2, GL_R, GL_TEXTURE_GEN_MODE); }, 0,
       GL_NO_ERROR},
      {"current vertex", [] { return __glim_BindParameterEXT(GL_CURRENT_VERTEX_EXT); }, 0xA0000000u, GL_NO_ERROR},
      {"current normal", [] { return __glim_BindParameterEXT(GL_CURRENT_NORMAL); }, kNormal, GL_NO_ERROR},
      {"current colour", [] { return __glim_BindParameterEXT(GL_CURRENT_COLOR); }, 0xA0000003u, GL_NO_ERROR},
      {"texture coordinates", [] { return __glim_BindParameterEXT(GL_CURRENT_TEXTURE_COORDS); }, 0, GL_INVALID_ENUM},
      {"fog end", [] { return __glim_BindParameterEXT(GL_FOG_END); }, 0xFFFFFFFFu, GL_NO_ERROR},
      {"clip plane 5", [] { return __glim_BindParameterEXT(GL_CLIP_PLANE5); }, 0xFFFFFFFFu, GL_NO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint id = c.call();
    EXPECT_EQ(error(), c.error);
    if (c.id == 0xFFFFFFFFu) {
      // The index of a bound parameter depends on how many the earlier rows made, so the kind is
      // checked and then that the id leads to its own entry in the table.
      EXPECT_EQ(id >> 29, kGLExtClassBound);
      EXPECT_EQ(sym(id), &ext().boundParameters[id & kGLExtIdIndexMask]);
      EXPECT_EQ(c.call(), id);  // the same state again: the same symbol
    } else {
      EXPECT_EQ(id, c.id);
    }
  }
  // What reached the device layer: the face and the texgen unit and
  // coordinate as indices.
  __glim_BindMaterialParameterEXT(GL_BACK, GL_DIFFUSE);
  // GL_BACK arrives as 1. In the next call GL_TEXTURE2 arrives as 2 and GL_Q as 3, counted from
  // GL_S, while the last enum is passed through unchanged.
  EXPECT_EQ(gCalls.bindArgs, (std::vector<uint32_t>{1, GL_DIFFUSE}));
  __glim_BindTexGenParameterEXT(GL_TEXTURE2, GL_Q, GL_EYE_PLANE);
  EXPECT_EQ(gCalls.bindArgs, (std::vector<uint32_t>{2, 3, GL_EYE_PLANE}));
}

TEST_F(ExtVertexShader, VariantQueriesAndTheirClientArrays) {
  const GLuint scalar = gen(GL_SCALAR_EXT, GL_VARIANT_EXT);
  const GLuint V = __glim_GenSymbolsEXT(GL_VECTOR_EXT, GL_VARIANT_EXT, GL_NORMALIZED_RANGE_EXT, 1);
  // Kind 1 is the variants. The scalar took register 0, so the vector has register 1 and with it
  // generic attribute 2.
  ASSERT_EQ(V, 0x20000001u);
  // The variant's client array is generic attribute 1 + its register.
  EXPECT_EQ(__glVariantAttribIndex(gc, V & kGLExtIdIndexMask), 2u);
  EXPECT_EQ(__glVariantComponents(gc, V & kGLExtIdIndexMask), 4u);
  EXPECT_EQ(__glVariantComponents(gc, scalar & kGLExtIdIndexMask), 1u);
  EXPECT_EQ(__glVariantNormalized(gc, V & kGLExtIdIndexMask), 1u);
  EXPECT_EQ(__glVariantCount(gc), 1u);

  static const float data[8] = {};
  // The command has no size or range argument. Both come from the symbol: four components for a
  // vector, and normalised because of the range it was generated with.
  __glim_VariantPointerEXT(V, GL_FLOAT, 16, data);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  const GLVertexArrayRecord& array = gc->vertexArrays.currentArrayState->arrays[kGLArrayGeneric0 + 2];
  EXPECT_EQ(array.pointer, data);
  EXPECT_EQ(array.size, 4);
  EXPECT_EQ(array.normalized, 1u);
  void* pointer = nullptr;
  __glim_GetVariantPointervEXT(V, GL_VARIANT_ARRAY_POINTER_EXT, &pointer);
  EXPECT_EQ(pointer, data);

  EXPECT_EQ(__glim_IsVariantEnabledEXT(V, GL_VARIANT_ARRAY_EXT), GL_FALSE);
  __glim_EnableVariantClientStateEXT(V);
  EXPECT_EQ(__glim_IsVariantEnabledEXT(V, GL_VARIANT_ARRAY_EXT), GL_TRUE);
  // The neighbouring variant must stay disabled, which would fail if the enable went to the wrong
  // attribute.
  EXPECT_EQ(__glim_IsVariantEnabledEXT(scalar, GL_VARIANT_ARRAY_EXT), GL_FALSE);
  __glim_DisableVariantClientStateEXT(V);
  EXPECT_EQ(__glim_IsVariantEnabledEXT(V, GL_VARIANT_ARRAY_EXT), GL_FALSE);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // The starting values differ from what the queries store, so an output that was not written is
  // noticed.
  GLfloat f = -1;
  GLint i = -1;
  GLboolean b = GL_TRUE;
  // All calls share one signature, so that each can pick the output it needs. The refused ones
  // come first and the accepted ones last, because the values are checked after the loop.
  const struct {
    const char* what;
    void (*call)(GLuint, GLfloat*, GLint*, GLboolean*, void**);
    GLenum error;
  } cases[] = {
      {"enabled cap", [](GLuint v, GLfloat*, GLint*, GLboolean*, void**) { __glim_IsVariantEnabledEXT(v, GL_VERTEX_ARRAY); },
       GL_INVALID_ENUM},
      {"enabled id", [](GLuint v, GLfloat*, GLint*, GLboolean*, void**) { __glim_IsVariantEnabledEXT(v + 1, GL_VARIANT_ARRAY_EXT); },
       GL_INVALID_VALUE},
      {"float datatype", [](GLuint v, GLfloat* f, GLint*, GLboolean*, void**) { __glim_GetVariantFloatvEXT(v, GL_VARIANT_DATATYPE_EXT, f); },
       GL_INVALID_ENUM},
      {"integer value", [](GLuint v, GLfloat*, GLint* i, GLboolean*, void**) { __glim_GetVariantIntegervEXT(v, GL_VARIANT_VALUE_EXT, i); },
       GL_INVALID_ENUM},
      {"pointer value", [](GLuint v, GLfloat*, GLint*, GLboolean*, void** p) { __glim_GetVariantPointervEXT(v, GL_VARIANT_VALUE_EXT, p); },
       GL_INVALID_ENUM},
      {"pointer id", [](GLuint, GLfloat*, GLint*, GLboolean*, void** p) { __glim_GetVariantPointervEXT(0x40000000u, GL_VARIANT_ARRAY_POINTER_EXT, p); },
       GL_INVALID_VALUE},
      {"boolean", [](GLuint v, GLfloat*, GLint*, GLboolean* b, void**) { __glim_GetVariantBooleanvEXT(v, 0, b); },
       GL_NO_ERROR},
      {"integer type", [](GLuint v, GLfloat*, GLint* i, GLboolean*, void**) { __glim_GetVariantIntegervEXT(v, GL_VARIANT_ARRAY_TYPE_EXT, i); },
       GL_NO_ERROR},
      {"float value", [](GLuint v, GLfloat* f, GLint*, GLboolean*, void**) { __glim_GetVariantFloatvEXT(v, GL_VARIANT_VALUE_EXT, f); },
       GL_NO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call(V, &f, &i, &b, &pointer);
    EXPECT_EQ(error(), c.error);
  }
  EXPECT_EQ(b, GL_FALSE);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(f, 1.0f);
  // A refused value name still stores 0 in the output. The refusal inside glBegin, tested next,
  // stores nothing and leaves the 5 in place.
  __glim_GetVariantFloatvEXT(V, GL_VARIANT_DATATYPE_EXT, &f);
  EXPECT_EQ(f, 0.0f);
  error();
  gc->beginEndState = kGLInsideBeginEnd;
  f = 5;
  __glim_GetVariantFloatvEXT(V, GL_VARIANT_VALUE_EXT, &f);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(f, 5.0f);
  gc->beginEndState = 0;
}

// ---- through the loader ----

class ExtVertexShaderLoader : public qmtest::EglTest {};

// The same rules through the public entry points and without the recording hooks, so the
// definition is translated by the module's own device layer and its end has to succeed there.
TEST_F(ExtVertexShaderLoader, DefinitionsAndErrorsInADesktopContext) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  auto getError = proc<GLenum (*)()>("glGetError");
  auto genShaders = proc<GLuint (*)(GLuint)>("glGenVertexShadersEXT");
  auto bind = proc<void (*)(GLuint)>("glBindVertexShaderEXT");
  auto begin = proc<void (*)()>("glBeginVertexShaderEXT");
  auto end = proc<void (*)()>("glEndVertexShaderEXT");
  auto genSymbols = proc<GLuint (*)(GLenum, GLenum, GLenum, GLuint)>("glGenSymbolsEXT");
  auto op1 = proc<void (*)(GLenum, GLuint, GLuint)>("glShaderOp1EXT");
  auto op2 = proc<void (*)(GLenum, GLuint, GLuint, GLuint)>("glShaderOp2EXT");
  auto bindParameter = proc<GLuint (*)(GLenum)>("glBindParameterEXT");
  auto bindUnit = proc<GLuint (*)(GLenum, GLenum)>("glBindTextureUnitParameterEXT");
  auto setInvariant = proc<void (*)(GLuint, GLenum, const void*)>("glSetInvariantEXT");
  auto getInvariant = proc<void (*)(GLuint, GLenum, GLfloat*)>("glGetInvariantFloatvEXT");
  auto deleteShader = proc<void (*)(GLuint)>("glDeleteVertexShaderEXT");
  // Every pointer is checked before the first call, since a null one would crash the test instead
  // of failing it.
  ASSERT_TRUE(getError && genShaders && bind && begin && end && genSymbols && op1 && op2 && bindParameter &&
              bindUnit && setInvariant && getInvariant && deleteShader);

  end();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(genShaders(0), 0u);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(bindUnit(GL_TEXTURE3, GL_CURRENT_TEXTURE_COORDS), 0xA000000Bu);
  EXPECT_EQ(bindParameter(GL_CURRENT_TEXTURE_COORDS), 0u);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  const GLuint name = genShaders(1);
  ASSERT_NE(name, 0u);
  bind(name);
  const GLuint position = genSymbols(GL_VECTOR_EXT, GL_VARIANT_EXT, GL_FULL_RANGE_EXT, 1);
  const GLuint scale = genSymbols(GL_VECTOR_EXT, GL_INVARIANT_EXT, GL_FULL_RANGE_EXT, 1);
  const GLuint mvp = bindParameter(GL_MVP_MATRIX_EXT);
  ASSERT_TRUE(position && scale);
  // Kind 6 is bound state. Asking for the same matrix again must return the same symbol and not
  // use up another one.
  EXPECT_EQ(mvp >> 29, 6u);
  EXPECT_EQ(bindParameter(GL_MVP_MATRIX_EXT), mvp);
  const float values[4] = {1, 2, 3, 4};
  // Set before the definition begins, so the value is stored and can be read back at the end;
  // inside, it would become a record.
  setInvariant(scale, GL_FLOAT, values);
  begin();
  // Locals can be generated while the definition is open, unlike in the tests above, which make
  // theirs beforehand.
  const GLuint temp = genSymbols(GL_VECTOR_EXT, GL_LOCAL_EXT, GL_FULL_RANGE_EXT, 1);
  op2(GL_OP_MUL_EXT, temp, position, scale);
  op2(GL_OP_ADD_EXT, temp, temp, bindParameter(GL_CURRENT_NORMAL));  // through the normal's copy
  op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, temp);
  op1(GL_OP_MOV_EXT, GL_OUTPUT_COLOR0_EXT, bindParameter(GL_CURRENT_COLOR));
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  end();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLfloat back[4] = {};
  getInvariant(scale, GL_INVARIANT_VALUE_EXT, back);
  EXPECT_EQ(back[2], 3.0f);

  // A broken definition fails at its end.
  begin();
  // A dot product does not accept a scalar argument. The error appears at the command and once
  // more at the end.
  op2(GL_OP_DOT3_EXT, temp, position, genSymbols(GL_SCALAR_EXT, GL_INVARIANT_EXT, GL_FULL_RANGE_EXT, 1));
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  end();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // The shader is still bound and its last definition is broken; deleting it must work in this
  // state too.
  deleteShader(name);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
