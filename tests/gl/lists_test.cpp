#define GL_GLEXT_PROTOTYPES 1
// Display lists in a compatibility context made through the loader: the node
// store, every generated compile function's opcode and payload size, the
// payloads of the conversions, deferred errors, the list commands and their
// errors, list calls with name conversion and nesting, and the guards on
// sizes and name ranges.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/egl_support.h"
#include "api_gen/dispatch_access.h"
#include "gl/context.h"
#include "gl/lists.h"
#include "gl/nametable.h"
#include "gl_gen/entries.h"
#include "gl_gen/list_tables.h"

namespace {

alignas(8) const double kProbeData[64] = {};
#include "gl_gen/list_save_probes.inc"

#define G(name) proc<decltype(&name)>(#name)

class ListsTest : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    getError = G(glGetError);
    getError();
  }

  // The last node recorded into the open list.
  const DisplayListNode* tail() const { return gc->list.compileTail; }
  const uint8_t* args() const { return reinterpret_cast<const uint8_t*>(tail()) + 40; }
  float f(int word) const { return __glListRead<float>(args() + 4 * word); }
  uint32_t u(int word) const { return __glListRead<uint32_t>(args() + 4 * word); }
  double d(int at) const { return __glListRead<double>(args() + at); }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
};

TEST_F(ListsTest, BlockAllocationRoundsAndGrows) {
  ListBlockStore* s = __glCreateListBlockStore(gc);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->first->capacity, kGLListBlockBytes);
  auto* a = static_cast<uint8_t*>(__glListBlockAlloc(s, 44));  // a node of 4 argument bytes
  auto* b = static_cast<uint8_t*>(__glListBlockAlloc(s, 48));  // of 8
  EXPECT_EQ(b - a, 48);
  EXPECT_EQ(s->first->used, 48u + 56u);
  // A request larger than a block gets a block of exactly its size.
  auto* big = __glListBlockAlloc(s, 300000);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(s->first->next, nullptr);
  EXPECT_EQ(s->current->capacity, 300000u - 300000u % 8 + 8);
  EXPECT_EQ(s->current->used, s->current->capacity);
  // The rest of the first block is never used again.
  __glListBlockAlloc(s, 8);
  EXPECT_EQ(s->first->used, 104u);
  __glResetListBlocks(s);
  EXPECT_EQ(s->first->next, nullptr);
  EXPECT_EQ(s->first->used, 0u);
  EXPECT_EQ(s->current, s->first);
  __glFreeListBlock(gc, s->first);
  gc->imports.free(gc, s);
}

TEST_F(ListsTest, EveryOpcodeHasAnExecuteFunction) {
  static_assert(kGLListOpcodeCount == 279);
  for (uint32_t op = 0; op < kGLListOpcodeCount; ++op) EXPECT_NE(__glListExecTable[op], nullptr) << op;
  EXPECT_EQ(__glListExecTable[0], &__glListExec_Nop);
  // The compressed 1D and 3D images replay their commands.
  EXPECT_EQ(__glListExecTable[170], &__glListExec_CompressedTexImage3D);
  EXPECT_EQ(__glListExecTable[172], &__glListExec_CompressedTexImage1D);
  EXPECT_EQ(__glListExecTable[173], &__glListExec_CompressedTexSubImage3D);
  EXPECT_EQ(__glListExecTable[175], &__glListExec_CompressedTexSubImage1D);
  // Payload sizes the fixed layouts give.
  const struct {
    uint32_t op;
    int32_t bytes;
  } sizes[] = {{9, 4},   {11, 12},  {13, 4},   {14, 4},   {15, 0},   {28, 40},  {39, 8},   {71, 8},
               {73, 4},  {85, 24},  {87, 40},  {113, 48}, {116, 128}, {123, 32}, {164, 20}, {169, 8},
               {210, 20}, {240, 40}, {266, 24}, {268, 28}, {272, 16}, {278, 16}, {31, -1},  {136, -1}};
  for (const auto& s : sizes) EXPECT_EQ(__glListFixedPayloadBytes[s.op], s.bytes) << s.op;
}

// Every generated compile function records its opcode with the payload
// size the execute function reads back: a list of the command followed by
// glEnd and glListBase runs through to the list base.
TEST_F(ListsTest, EveryGeneratedCompileFunctionRecordsItsOpcodeAndSize) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  auto callList = G(glCallList);
  auto listBase = G(glListBase);
  auto vertexAttrib = G(glVertexAttrib4f);
  auto end = G(glEnd);
  // The generated compile functions of the state, attribute, window-position,
  // secondary-colour, integer and packed attribute rows and of the later
  // commands recorded as their arguments (47 more are written by hand).
  EXPECT_EQ(kListSaveProbeCount, 407u);
  for (const GLListSaveProbe& p : kListSaveProbes) {
    SCOPED_TRACE(p.command);
    newList(1, GL_COMPILE);
    p.call(&gc->listCompileBlock);
    ASSERT_NE(tail(), nullptr);
    EXPECT_EQ(tail()->opcode, p.opcode);
    EXPECT_EQ(tail()->argBytes, p.bytes);
    const int32_t fixed = __glListFixedPayloadBytes[p.opcode];
    if (fixed >= 0) {
      EXPECT_EQ(uint32_t(fixed), p.bytes);
    }
    end();  // closes what glBegin opened (an error after any other command)
    listBase(77);
    endList();
    listBase(0);
    callList(1);
    EXPECT_EQ(gc->list.listBase, 77u);
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
    getError();
  }
  vertexAttrib(1, 0, 0, 0, 1);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// The recorded payloads of the conversions and pname families.
TEST_F(ListsTest, PayloadsOfConversionsAndPnameFamilies) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  newList(1, GL_COMPILE);
  const float third = 128.0f * (1.0f / 255.0f);

  G(glTexCoord1f)(0.5f);
  EXPECT_EQ(tail()->opcode, 22);
  EXPECT_EQ(f(0), 0.5f);
  EXPECT_EQ(f(1), 0.0f);
  G(glMultiTexCoord1i)(GL_TEXTURE1, 3);
  EXPECT_EQ(tail()->opcode, 162);
  EXPECT_EQ(u(0), uint32_t(GL_TEXTURE1));
  EXPECT_EQ(f(1), 3.0f);
  EXPECT_EQ(f(2), 0.0f);
  G(glColor3ub)(10, 20, 30);
  EXPECT_EQ(tail()->opcode, 13);
  EXPECT_EQ(u(0), 0xFF1E140Au);
  // Signed bytes as the immediate colour commands make them: 2c + 1, and 0
  // for negative components.
  G(glColor4b)(-1, 0, 127, 63);
  EXPECT_EQ(tail()->opcode, 13);
  EXPECT_EQ(u(0), 0x7FFF0100u);
  G(glColor3s)(32767, 0, -32767);
  EXPECT_EQ(tail()->opcode, 11);
  EXPECT_EQ(f(0), 1.0f);
  EXPECT_EQ(f(1), 0.0f);
  EXPECT_EQ(f(2), -1.0f);
  G(glColor3i)(2147483647, 0, 0);
  EXPECT_EQ(f(0), 1.0f);
  G(glColor3ui)(4294967295u, 0, 0);
  EXPECT_EQ(f(0), 1.0f);
  G(glNormal3b)(127, 0, -127);
  EXPECT_EQ(tail()->opcode, 17);
  EXPECT_EQ(f(0), 1.0f);
  EXPECT_EQ(f(2), -1.0f);
  G(glVertexAttrib2f)(3, 1, 2);
  EXPECT_EQ(tail()->opcode, 210);
  EXPECT_EQ(u(0), 3u);
  EXPECT_EQ(f(1), 1.0f);
  EXPECT_EQ(f(2), 2.0f);
  EXPECT_EQ(f(3), 0.0f);
  EXPECT_EQ(f(4), 1.0f);
  const GLubyte nub[4] = {255, 0, 128, 255};
  G(glVertexAttrib4Nubv)(0, nub);
  EXPECT_EQ(f(1), 1.0f);
  EXPECT_EQ(f(3), third);
  const GLuint big[4] = {4000000000u, 0, 0, 0};
  G(glVertexAttrib4uiv)(0, big);
  EXPECT_EQ(f(1), 4.0e9f);
  G(glVertex3d)(1e300, 0, 0);
  EXPECT_EQ(tail()->opcode, 26);
  EXPECT_TRUE(std::isinf(f(0)));
  G(glMultiTexCoord2f)(GL_TEXTURE0 + 40, 1, 2);
  EXPECT_EQ(u(0), uint32_t(GL_TEXTURE0 + 40));
  G(glVertexAttrib1f)(100, 5);
  EXPECT_EQ(u(0), 100u);
  G(glWindowPos2i)(3, -4);
  EXPECT_EQ(tail()->opcode, 181);
  EXPECT_EQ(f(0), 3.0f);
  EXPECT_EQ(f(1), -4.0f);
  G(glWindowPos3d)(0.1, 0.2, 0.3);
  EXPECT_EQ(tail()->opcode, 182);
  EXPECT_EQ(f(0), 0.1f);
  EXPECT_EQ(f(2), 0.3f);
  const GLshort sc[3] = {32767, -32767, 0};
  G(glSecondaryColor3sv)(sc);
  EXPECT_EQ(tail()->opcode, 180);
  EXPECT_EQ(f(0), 1.0f);
  EXPECT_EQ(f(1), -1.0f);
  G(glSecondaryColor3ub)(255, 0, 128);
  EXPECT_EQ(f(2), third);
  G(glSecondaryColor3ui)(0xFFFFFFFFu, 0, 0);
  EXPECT_EQ(f(0), 1.0f);
  G(glVertexAttribI4i)(3, 1, 2, 3, 4);
  EXPECT_EQ(tail()->opcode, 210);
  EXPECT_EQ(u(1), 1u);
  EXPECT_EQ(u(4), 4u);
  const GLbyte ib[4] = {-1, 2, -3, 4};
  G(glVertexAttribI4bv)(0, ib);
  EXPECT_EQ(u(1), 0xFFFFFFFFu);
  EXPECT_EQ(u(3), 0xFFFFFFFDu);
  G(glVertexAttribI1ui)(5, 7);
  EXPECT_EQ(u(1), 7u);
  EXPECT_EQ(u(2), 0u);
  EXPECT_EQ(u(4), 0u);
  const GLuint packed = 0x12345678u;
  G(glVertexAttribP3uiv)(1, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, &packed);
  EXPECT_EQ(tail()->opcode, 277);
  EXPECT_EQ(u(0), 1u);
  EXPECT_EQ(args()[8], 1);
  EXPECT_EQ(u(3), packed);
  G(glIndexub)(255);
  EXPECT_EQ(tail()->opcode, 16);
  EXPECT_EQ(f(0), 255.0f);
  G(glRasterPos2s)(-1, 2);
  EXPECT_EQ(f(0), -1.0f);
  EXPECT_EQ(f(1), 2.0f);
  const GLint ra[2] = {1, 2}, rb[2] = {3, 4};
  G(glRectiv)(ra, rb);
  EXPECT_EQ(tail()->opcode, 21);
  EXPECT_EQ(f(0), 1.0f);
  EXPECT_EQ(f(3), 4.0f);

  G(glLightf)(GL_LIGHT0, GL_SPOT_CUTOFF, 45);
  EXPECT_EQ(tail()->opcode, 35);
  EXPECT_EQ(tail()->argBytes, 12u);
  EXPECT_EQ(f(2), 45.0f);
  G(glLightf)(GL_LIGHT0, GL_POSITION, 1);
  EXPECT_EQ(tail()->opcode, 2);
  const GLfloat v4[4] = {1, 2, 3, 4};
  G(glLightfv)(GL_LIGHT0, GL_SPOT_DIRECTION, v4);
  EXPECT_EQ(tail()->argBytes, 20u);
  G(glLightfv)(GL_LIGHT0, GL_POSITION, v4);
  EXPECT_EQ(tail()->argBytes, 24u);
  G(glMateriali)(GL_FRONT, GL_SHININESS, 200);
  EXPECT_EQ(tail()->opcode, 1);
  G(glMateriali)(GL_FRONT, GL_SHININESS, 128);
  EXPECT_EQ(tail()->opcode, 42);
  EXPECT_EQ(u(2), 128u);
  G(glMaterialfv)(GL_LEFT, GL_AMBIENT, v4);
  EXPECT_EQ(tail()->opcode, 2);
  const GLfloat nan = std::numeric_limits<float>::quiet_NaN();
  G(glMaterialf)(GL_BACK, GL_SHININESS, nan);
  EXPECT_EQ(tail()->opcode, 41);
  const GLdouble plane[4] = {1, 2, 3, 4};
  G(glTexGendv)(GL_S, GL_OBJECT_PLANE, plane);
  EXPECT_EQ(tail()->opcode, 57);
  EXPECT_EQ(tail()->argBytes, 40u);
  EXPECT_EQ(d(32), 4.0);
  G(glTexGend)(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  EXPECT_EQ(tail()->argBytes, 16u);
  EXPECT_EQ(d(8), double(GL_SPHERE_MAP));
  // Point sprites and the LOD bias take one value.
  G(glTexEnvf)(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
  EXPECT_EQ(tail()->opcode, 55);
  G(glTexEnvi)(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 2);
  EXPECT_EQ(tail()->opcode, 56);
  G(glFogf)(GL_FOG_COLOR, 1);
  EXPECT_EQ(tail()->opcode, 2);
  G(glFogfv)(GL_FOG_COLOR, v4);
  EXPECT_EQ(tail()->argBytes, 20u);
  G(glFogfv)(0x1234, v4);
  EXPECT_EQ(tail()->opcode, 2);
  const GLushort us[3] = {1, 2, 3};
  G(glPixelMapusv)(GL_PIXEL_MAP_I_TO_I, 3, us);
  EXPECT_EQ(tail()->opcode, 108);
  EXPECT_EQ(tail()->argBytes, 16u);
  G(glPixelMapfv)(GL_PIXEL_MAP_I_TO_I, -1, v4);
  EXPECT_EQ(tail()->opcode, 1);
  G(glPrioritizeTextures)(0, nullptr, nullptr);
  EXPECT_EQ(tail()->opcode, 136);
  EXPECT_EQ(tail()->argBytes, 4u);
  G(glPrioritizeTextures)(-1, nullptr, nullptr);
  EXPECT_EQ(tail()->opcode, 1);
  G(glMapGrid2d)(10, 0, 1, 20, 0, 1);
  EXPECT_EQ(tail()->opcode, 87);
  EXPECT_EQ(d(8), 1.0);
  EXPECT_EQ(u(8), 10u);
  EXPECT_EQ(u(9), 20u);
  G(glMapGrid2f)(10, 0, 1, 20, 0, 1);
  EXPECT_EQ(tail()->opcode, 88);
  EXPECT_EQ(u(0), 10u);
  G(glClipPlane)(GL_CLIP_PLANE0, plane);
  EXPECT_EQ(tail()->opcode, 28);
  EXPECT_EQ(d(24), 4.0);
  EXPECT_EQ(u(8), uint32_t(GL_CLIP_PLANE0));
  G(glActiveTexture)(GL_TEXTURE0 + 99);
  EXPECT_EQ(tail()->opcode, 161);
  EXPECT_EQ(u(0), uint32_t(GL_TEXTURE0 + 99));
  // glClearDepthf is recorded as glClearDepth of the widened value.
  G(glClearDepthf)(0.25f);
  EXPECT_EQ(tail()->opcode, 71);
  EXPECT_EQ(d(0), 0.25);
  for (auto fn : {G(glEnd), G(glPopMatrix), G(glLoadIdentity), G(glInitNames), G(glPopName),
                  G(glPushMatrix), G(glPopAttrib)}) {
    fn();
    EXPECT_EQ(tail()->argBytes, 0u);
  }
  endList();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));  // nothing raised while compiling
}

TEST_F(ListsTest, ValueCountsAndTheMaterialCheck) {
  EXPECT_EQ(__glLightParamCount(GL_AMBIENT - 1), -1);
  EXPECT_EQ(__glLightParamCount(GL_QUADRATIC_ATTENUATION + 1), -1);
  EXPECT_EQ(__glLightParamCount(0), -1);
  EXPECT_EQ(__glLightParamCount(GL_SPOT_DIRECTION), 3);
  EXPECT_EQ(__glTexEnvParamCount(GL_COORD_REPLACE), 1);
  EXPECT_EQ(__glTexEnvParamCount(GL_TEXTURE_LOD_BIAS), 1);
  EXPECT_EQ(__glTexParameterParamCount(GL_TEXTURE_BORDER_COLOR), 4);
  EXPECT_EQ(__glMaterialParamCount(GL_COLOR_INDEXES), 3);
  EXPECT_EQ(__glColorTableParamCount(GL_COLOR_TABLE_BIAS), 4);
  EXPECT_EQ(__glCheckMaterialArgs(GL_FRONT, GL_SHININESS, -0.5f), uint32_t(GL_INVALID_VALUE));
  EXPECT_EQ(__glCheckMaterialArgs(GL_FRONT_AND_BACK, GL_EMISSION, -9.0f), 0u);
  EXPECT_EQ(__glCheckMaterialArgs(GL_FRONT, GL_POSITION, 0), uint32_t(GL_INVALID_ENUM));
}

TEST_F(ListsTest, DeferredErrorsRaiseAtEveryCall) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  auto callList = G(glCallList);
  newList(3, GL_COMPILE);
  G(glFogf)(GL_FOG_COLOR, 1);
  G(glLineWidth)(3);
  endList();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 2; ++i) {
    G(glLineWidth)(1);
    callList(3);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gc->state.line.lineWidth, 3.0f);
  }
  // In GL_COMPILE_AND_EXECUTE the command raises its own error at once too.
  newList(4, GL_COMPILE_AND_EXECUTE);
  G(glFogf)(GL_FOG_COLOR, 1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  endList();
  callList(4);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(ListsTest, ListCommandErrors) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  auto begin = G(glBegin);
  auto end = G(glEnd);
  struct Case {
    const char* what;
    void (*run)(ListsTest*);
    GLenum error;
  };
  const Case cases[] = {
      {"glNewList with another mode", [](ListsTest* t) { t->G(glNewList)(1, GL_COMPILE + 2); }, GL_INVALID_ENUM},
      {"glNewList(0)", [](ListsTest* t) { t->G(glNewList)(0, GL_COMPILE); }, GL_INVALID_VALUE},
      {"glEndList with none open", [](ListsTest* t) { t->G(glEndList)(); }, GL_INVALID_OPERATION},
      {"glGenLists(-1)", [](ListsTest* t) { EXPECT_EQ(t->G(glGenLists)(-1), 0u); }, GL_INVALID_VALUE},
      {"glDeleteLists(1, -1)", [](ListsTest* t) { t->G(glDeleteLists)(1, -1); }, GL_INVALID_VALUE},
      {"glCallList(0)", [](ListsTest* t) { t->G(glCallList)(0); }, GL_INVALID_VALUE},
      {"glCallLists(-1)", [](ListsTest* t) { t->G(glCallLists)(-1, GL_INT, nullptr); }, GL_INVALID_VALUE},
      {"glCallLists of GL_DOUBLE",
       [](ListsTest* t) {
         const double v = 1;
         t->G(glCallLists)(1, GL_DOUBLE, &v);
       },
       GL_INVALID_ENUM},
      {"glGenLists(0)", [](ListsTest* t) { EXPECT_EQ(t->G(glGenLists)(0), 0u); }, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    c.run(this);
    EXPECT_EQ(getError(), c.error) << c.what;
  }
  // The mode is checked before an open list; inside glBegin/glEnd every list
  // command but the calls is refused.
  newList(1, GL_COMPILE);
  newList(2, GL_COMPILE + 7);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  newList(2, GL_COMPILE);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  endList();
  // glGetError is refused inside glBegin/glEnd too: each error is read after
  // glEnd (the first error wins).
  const struct {
    const char* what;
    void (*run)(ListsTest*);
  } inside[] = {
      {"glNewList", [](ListsTest* t) { t->G(glNewList)(5, GL_COMPILE); }},
      {"glEndList", [](ListsTest* t) { t->G(glEndList)(); }},
      {"glGenLists", [](ListsTest* t) { EXPECT_EQ(t->G(glGenLists)(1), 0u); }},
      {"glDeleteLists", [](ListsTest* t) { t->G(glDeleteLists)(1, 1); }},
      {"glIsList", [](ListsTest* t) { EXPECT_EQ(t->G(glIsList)(1), GL_FALSE); }},
      {"glListBase", [](ListsTest* t) { t->G(glListBase)(3); }},
  };
  for (const auto& c : inside) {
    begin(GL_POINTS);
    ASSERT_EQ(gc->beginEndState, kGLInsideBeginEnd);
    c.run(this);
    end();
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION)) << c.what;
  }
  EXPECT_EQ(gc->list.listName, 0u);
  EXPECT_EQ(gc->list.listBase, 0u);
}

TEST_F(ListsTest, NamesReservedDeletedAndAsked) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  auto isList = G(glIsList);
  auto genLists = G(glGenLists);
  auto deleteLists = G(glDeleteLists);
  // glGenLists makes empty lists.
  const GLuint first = genLists(3);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(isList(first), GL_TRUE);
  EXPECT_EQ(isList(first + 2), GL_TRUE);
  EXPECT_EQ(isList(first + 3), GL_FALSE);
  EXPECT_EQ(genLists(2), first + 3);
  deleteLists(first, 5);
  EXPECT_EQ(isList(first), GL_FALSE);
  EXPECT_EQ(genLists(1), first);
  // An empty list defined by glNewList and glEndList.
  newList(50, GL_COMPILE);
  endList();
  EXPECT_EQ(isList(50), GL_TRUE);
  G(glCallList)(50);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // A name only a compiled glCallList linked has a record but is no list.
  newList(51, GL_COMPILE);
  G(glCallList)(52);
  endList();
  EXPECT_NE(__glLookupList(gc, 52), nullptr);
  EXPECT_EQ(isList(52), GL_FALSE);
  ASSERT_NE(__glLookupList(gc, 51), nullptr);
  ASSERT_NE(__glLookupList(gc, 51)->calls, nullptr);
  EXPECT_EQ(__glLookupList(gc, 51)->calls->name, 52u);
  // Redefining the link-only record keeps its links.
  newList(52, GL_COMPILE);
  G(glLineWidth)(2);
  endList();
  ASSERT_NE(__glLookupList(gc, 52)->calledBy, nullptr);
  EXPECT_EQ(__glLookupList(gc, 52)->calledBy->name, 51u);
  // Deleting a list takes it out of its partners' chains.
  deleteLists(51, 1);
  EXPECT_EQ(__glLookupList(gc, 52)->calledBy, nullptr);

  // A range that wraps past the last name deletes the lists whose names it
  // releases, so no stale list stays callable under a free name.
  const GLuint high = 4294967280u;
  newList(high + 5, GL_COMPILE);
  G(glLineWidth)(5);
  endList();
  ASSERT_EQ(isList(high + 5), GL_TRUE);
  deleteLists(high, 32);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isList(high + 5), GL_FALSE);
  EXPECT_EQ(__glLookupList(gc, high + 5), nullptr);
  G(glLineWidth)(1);
  G(glCallList)(high + 5);
  EXPECT_EQ(gc->state.line.lineWidth, 1.0f);
  // A huge range costs what the lists that exist cost.
  deleteLists(1, 0x7FFFFFFF);
  EXPECT_EQ(isList(50), GL_FALSE);
}

TEST_F(ListsTest, CallListsConvertsNamesAndAddsTheBase) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  auto callLists = G(glCallLists);
  auto listBase = G(glListBase);
  auto passLine = [&](GLuint name, float width) {
    newList(name, GL_COMPILE);
    G(glLineWidth)(width);
    endList();
  };
  passLine(268, 2);
  passLine(15, 3);
  passLine(65545, 4);
  passLine(3, 5);
  const GLubyte two[6] = {0x01, 0x02, 0x00, 0x05, 0xff, 0xff};
  listBase(10);
  callLists(3, GL_2_BYTES, two);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->state.line.lineWidth, 4.0f);
  const GLfloat neg = -2.7f;
  listBase(5);
  callLists(1, GL_FLOAT, &neg);
  EXPECT_EQ(gc->state.line.lineWidth, 5.0f);
  // Names of every type.
  struct Case {
    GLenum type;
    std::vector<uint8_t> bytes;
    uint32_t name;
  } cases[] = {
      {GL_BYTE, {0xFE}, 0xFFFFFFFEu},          {GL_UNSIGNED_BYTE, {0xFE}, 0xFEu},
      {GL_SHORT, {0x00, 0x80}, 0xFFFF8000u},   {GL_UNSIGNED_SHORT, {0x00, 0x80}, 0x8000u},
      {GL_INT, {1, 2, 3, 4}, 0x04030201u},     {GL_UNSIGNED_INT, {1, 2, 3, 0x84}, 0x84030201u},
      {GL_3_BYTES, {1, 2, 3}, 0x010203u},      {GL_4_BYTES, {1, 2, 3, 4}, 0x01020304u},
  };
  for (const Case& c : cases) {
    uint32_t name = 0;
    EXPECT_TRUE(__glListNameOfType(c.type, c.bytes.data(), 0, &name));
    EXPECT_EQ(name, c.name) << c.type;
  }
  uint32_t name = 1;
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(__glListNameOfType(GL_FLOAT, &inf, 0, &name));
  EXPECT_EQ(name, 0u);
  const float huge = 4294967299.0f;  // 2^32 + 4 truncated, low word kept
  EXPECT_TRUE(__glListNameOfType(GL_FLOAT, &huge, 0, &name));
  EXPECT_EQ(name, 0u);
  EXPECT_FALSE(__glListNameOfType(GL_DOUBLE, &huge, 0, &name));

  // Compiled glCallLists keeps names without the base: the base in force
  // when the list runs applies.
  const GLuint relative[1] = {5};
  newList(90, GL_COMPILE);
  callLists(1, GL_UNSIGNED_INT, relative);
  endList();
  listBase(10);
  G(glCallList)(90);
  EXPECT_EQ(gc->state.line.lineWidth, 3.0f);  // list 15
  listBase(263);
  G(glCallList)(90);
  EXPECT_EQ(gc->state.line.lineWidth, 2.0f);  // list 268
}

TEST_F(ListsTest, NestingStopsAtTheLimit) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  newList(1, GL_COMPILE);
  G(glTranslatef)(1, 0, 0);
  G(glCallList)(1);
  G(glLineWidth)(7);
  endList();
  G(glLoadIdentity)();
  G(glCallList)(1);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLfloat m[16];
  G(glGetFloatv)(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[12], 64.0f);
  EXPECT_EQ(gc->state.line.lineWidth, 7.0f);  // the walks below go on
  EXPECT_EQ(gc->list.listNestingDepth, 0u);
  EXPECT_EQ(gc->list.listExecuting, nullptr);
  EXPECT_TRUE(__glLookupList(gc, 1)->transformFlag);
}

// Lists that call one another: each glEndList widens every caller once, so
// eight lists that each call all eight compile in no time.
TEST_F(ListsTest, MutuallyCallingListsPropagateOnce) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  for (int round = 0; round < 2; ++round) {
    for (GLuint n = 1; n <= 8; ++n) {
      newList(n, GL_COMPILE);
      if (n == 8) G(glScalef)(1, 1, 1);
      for (GLuint m = 1; m <= 8; ++m) G(glCallList)(m);
      endList();
    }
  }
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // The matrix command of list 8 reaches every list that calls it.
  for (GLuint n = 1; n <= 8; ++n) EXPECT_TRUE(__glLookupList(gc, n)->transformFlag) << n;
  // A calls chain holds each name once.
  int links = 0;
  for (const ListCallLink* l = __glLookupList(gc, 3)->calls; l; l = l->next) ++links;
  EXPECT_EQ(links, 8);
}

TEST_F(ListsTest, OversizedAndUnallocatableNodesRecordOutOfMemoryOnly) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  const GLuint names[1] = {1};
  newList(7, GL_COMPILE);
  G(glLineWidth)(2);
  const DisplayListNode* before = tail();
  // 4 + 4n does not fit the node's 32-bit size: nothing is copied.
  for (GLsizei n : {GLsizei(0x7FFFFFFF), GLsizei(0x40000000), GLsizei(0x3FFFFFF6)}) {
    G(glCallLists)(n, GL_UNSIGNED_INT, names);
    EXPECT_EQ(getError(), GLenum(GL_OUT_OF_MEMORY)) << n;
    EXPECT_EQ(tail(), before);
  }
  // Store exhausted: the command is missing from the list, later ones are
  // recorded.
  auto* savedMalloc = gc->imports.malloc;
  gc->imports.malloc = [](void*, size_t) -> void* { return nullptr; };
  std::vector<GLfloat> map(70000, 0.5f);
  G(glPixelMapfv)(GL_PIXEL_MAP_I_TO_R, GLsizei(map.size()), map.data());
  gc->imports.malloc = savedMalloc;
  EXPECT_EQ(getError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(tail(), before);
  G(glPointSize)(4);
  EXPECT_EQ(tail()->opcode, 43);
  endList();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// The ignored entries do nothing while a list is compiled; those that return
// a value answer 0.
TEST_F(ListsTest, IgnoredEntriesAnswerZero) {
  G(glNewList)(30, GL_COMPILE);
  const DisplayListNode* before = tail();
  EXPECT_EQ(G(glGenFragmentShadersATI)(4), 0u);
  EXPECT_EQ(G(glGenSymbolsEXT)(GL_VECTOR_EXT, GL_LOCAL_EXT, GL_FULL_RANGE_EXT, 1), 0u);
  EXPECT_EQ(G(glIsVariantEnabledEXT)(1, GL_VARIANT_ARRAY_EXT), GL_FALSE);
  const GLfloat v[4] = {};
  G(glVariantfvEXT)(1, v);
  EXPECT_EQ(tail(), before);
  G(glEndList)();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// While a list is compiled the queries and name commands run at once and
// record nothing.
TEST_F(ListsTest, ExecuteAtOnceEntriesRecordNothing) {
  G(glNewList)(31, GL_COMPILE);
  GLint v[4] = {};
  G(glGetIntegerv)(GL_LIST_INDEX, v);
  EXPECT_EQ(v[0], 31);
  GLuint tex = 0;
  G(glGenTextures)(1, &tex);
  EXPECT_NE(tex, 0u);
  EXPECT_EQ(tail(), nullptr);
  G(glEndList)();
}

TEST_F(ListsTest, CompiledCallsInCompileAndExecute) {
  auto newList = G(glNewList);
  auto endList = G(glEndList);
  newList(20, GL_COMPILE);
  G(glLineWidth)(6);
  endList();
  G(glLineWidth)(1);
  newList(21, GL_COMPILE_AND_EXECUTE);
  G(glCallList)(20);
  EXPECT_EQ(gc->state.line.lineWidth, 6.0f);  // run at once
  EXPECT_EQ(tail()->opcode, 6);
  G(glCallList)(0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(tail()->opcode, 1);
  endList();
  EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
}

}  // namespace

namespace {

// The execute functions of client images and maps: a hand-made node holding
// the payload the compile functions of those commands write goes into the
// list, followed by glListBase; the list runs the command and steps over
// exactly its payload to the list base.
class ListsImageReplay : public ListsTest {
 protected:
  // On a window: glBitmap moves the raster position only with a drawable.
  void SetUp() override {
    ListsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(qmtest::eglMakeWindowCurrent(32));
    gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
  }
  void runNode(uint16_t opcode, const std::vector<uint32_t>& words) {
    G(glNewList)(60, GL_COMPILE);
    DisplayListNode* n = __glAllocListNode(gc, uint32_t(4 * words.size()));
    ASSERT_NE(n, nullptr);
    n->opcode = opcode;
    memcpy(__glListNodeArgs(n), words.data(), 4 * words.size());
    __glAppendListNode(gc, n);
    G(glListBase)(77);
    G(glEndList)();
    G(glListBase)(0);
    G(glCallList)(60);
    EXPECT_EQ(gc->list.listBase, 77u) << opcode;
  }
  static uint32_t w(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
  }
};

TEST_F(ListsImageReplay, ImagesAndMapsReplayFromTheirPayloads) {
  // glBitmap of 9 x 3 pixels: 3 rows of 2 bytes, S = 8; the raster position
  // moves by (3, 4).
  G(glWindowPos2i)(1, 1);
  runNode(10, {9, 3, w(0), w(0), w(3), w(4), 8, 0xFFFFFFFFu, 0xFFFFFFFFu});
  GLfloat pos[4] = {};
  G(glGetFloatv)(GL_CURRENT_RASTER_POSITION, pos);
  EXPECT_EQ(pos[0], 4.0f);
  EXPECT_EQ(pos[1], 5.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  std::vector<uint32_t> stipple(32);
  for (uint32_t i = 0; i < 32; ++i) stipple[i] = 0x01020304u * (i + 1);
  runNode(45, stipple);
  GLubyte got[128] = {};
  G(glGetPolygonStipple)(got);
  EXPECT_EQ(memcmp(got, stipple.data(), 128), 0);

  // A map of two points of three components.
  runNode(82, {GL_MAP1_VERTEX_3, w(0), w(1), 2, w(1), w(2), w(3), w(4), w(5), w(6)});
  GLfloat coeff[6] = {};
  G(glGetMapfv)(GL_MAP1_VERTEX_3, GL_COEFF, coeff);
  EXPECT_EQ(coeff[3], 4.0f);
  EXPECT_EQ(coeff[5], 6.0f);
  // 2 x 2 points of one component: u stride vorder, v stride 1.
  runNode(84, {GL_MAP2_INDEX, w(0), w(1), 2, w(0), w(1), 2, w(1), w(2), w(3), w(4)});
  GLfloat coeff2[4] = {};
  G(glGetMapfv)(GL_MAP2_INDEX, GL_COEFF, coeff2);
  EXPECT_EQ(coeff2[1], 2.0f);
  EXPECT_EQ(coeff2[3], 4.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // Texture images of 2 x 2 (and 2 x 2 x 1) RGBA bytes, and a sub-image.
  const uint32_t texels[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  G(glBindTexture)(GL_TEXTURE_2D, 3);
  runNode(51, {GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 16, texels[0], texels[1], texels[2],
               texels[3]});
  runNode(138, {GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0x01020304u});
  uint32_t back[4] = {};
  G(glGetTexImage)(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[0], texels[0]);
  EXPECT_EQ(back[3], 0x01020304u);
  G(glBindTexture)(GL_TEXTURE_1D, 4);
  runNode(50, {GL_TEXTURE_1D, 0, GL_RGBA8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 8, texels[0], texels[1]});
  runNode(137, {GL_TEXTURE_1D, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, texels[3]});
  G(glGetTexImage)(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[0], texels[0]);
  EXPECT_EQ(back[1], texels[3]);
  G(glBindTexture)(GL_TEXTURE_3D, 5);
  runNode(158, {GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 16, texels[0], texels[1],
                texels[2], texels[3]});
  runNode(159, {GL_TEXTURE_3D, 0, 0, 1, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0x0A0B0C0Du});
  G(glGetTexImage)(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[1], texels[1]);
  EXPECT_EQ(back[2], 0x0A0B0C0Du);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // One DXT1 block and its sub-image form; imageSize rounds up to 4 bytes.
  G(glBindTexture)(GL_TEXTURE_2D, 6);
  runNode(171, {GL_TEXTURE_2D, 0, 0x83F0, 4, 4, 0, 8, 0xF800F800u, 0});
  runNode(174, {GL_TEXTURE_2D, 0, 0, 0, 4, 4, 0x83F0, 8, 0x07E007E0u, 0});
  uint32_t block[2] = {};
  G(glGetCompressedTexImage)(GL_TEXTURE_2D, 0, block);
  EXPECT_EQ(block[0], 0x07E007E0u);

  // glDrawPixels of one RGBA pixel, colour tables and filters.
  runNode(111, {1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0x80808080u});
  runNode(141, {GL_COLOR_TABLE, GL_RGBA8, 2, GL_RGBA, GL_UNSIGNED_BYTE, 8, 0, 0, texels[0], texels[1]});
  runNode(145, {GL_COLOR_TABLE, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, 0, texels[2]});
  uint32_t table[2] = {};
  G(glGetColorTable)(GL_COLOR_TABLE, GL_RGBA, GL_UNSIGNED_BYTE, table);
  EXPECT_EQ(table[0], texels[0]);
  EXPECT_EQ(table[1], texels[2]);
  runNode(147, {GL_CONVOLUTION_1D, GL_LUMINANCE, 3, GL_LUMINANCE, GL_FLOAT, 12, 0, 0, w(1), w(2), w(3)});
  runNode(148, {GL_CONVOLUTION_2D, GL_LUMINANCE, 2, 1, GL_LUMINANCE, GL_FLOAT, 0, 0, 8, 0, w(5), w(6)});
  runNode(153, {GL_SEPARABLE_2D, GL_LUMINANCE, 2, 3, GL_LUMINANCE, GL_FLOAT, 0, 0, 0, 0, 0, 0, w(1), w(2), w(3), w(4),
                w(5)});
  GLfloat filter[3] = {};
  G(glGetConvolutionFilter)(GL_CONVOLUTION_1D, GL_LUMINANCE, GL_FLOAT, filter);
  EXPECT_EQ(filter[2], 3.0f);
  GLfloat row[2] = {}, column[3] = {};
  G(glGetSeparableFilter)(GL_SEPARABLE_2D, GL_LUMINANCE, GL_FLOAT, row, column, nullptr);
  EXPECT_EQ(row[1], 2.0f);
  EXPECT_EQ(column[2], 5.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Compiled texture images read the client image under the unpack state, where
// the skipped images and image height count for three-dimensional images
// only: one- and two-dimensional images are read from exactly their bytes.
TEST_F(ListsImageReplay, CompiledImagesSkipImagesOnlyInThreeDimensions) {
  const uint32_t texels[8] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u,
                              0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
  G(glPixelStorei)(GL_UNPACK_SKIP_IMAGES, 1);
  G(glPixelStorei)(GL_UNPACK_IMAGE_HEIGHT, 2);
  // Heap blocks of exactly the image's bytes.
  std::vector<uint32_t> flat(texels, texels + 4);
  std::vector<uint32_t> layered(texels, texels + 8);
  G(glBindTexture)(GL_TEXTURE_1D, 11);
  G(glBindTexture)(GL_TEXTURE_2D, 12);
  G(glBindTexture)(GL_TEXTURE_3D, 13);
  G(glNewList)(61, GL_COMPILE);
  G(glTexImage1D)(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, flat.data());
  G(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, flat.data());
  G(glTexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, layered.data());
  G(glEndList)();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  G(glPixelStorei)(GL_UNPACK_SKIP_IMAGES, 0);
  G(glPixelStorei)(GL_UNPACK_IMAGE_HEIGHT, 0);
  G(glCallList)(61);
  struct Case {
    GLenum target;
    const uint32_t* want;
  };
  for (const Case& c : {Case{GL_TEXTURE_1D, texels}, Case{GL_TEXTURE_2D, texels}, Case{GL_TEXTURE_3D, texels + 4}}) {
    uint32_t back[4] = {};
    G(glGetTexImage)(c.target, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], c.want[i]) << std::hex << c.target << " texel " << i;
  }
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
