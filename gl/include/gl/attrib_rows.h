// The rows of the attribute command families and the macros that turn a row
// into the entry point of a block kind.
//
// A row: the attribute, the leading argument (none, the texture target or
// the generic index), the command's name, its component type, the number of
// components, whether integers are normalised, the form (S: one argument per
// component, V: a pointer to them) and which kinds write it from the
// template:
//   ALL      every kind;
//   OWN      the immediate kind writes its own body (API-kind switches,
//            slot rewrites); the other kinds take the row;
//   ES2      the immediate kind gives the ES 2 body __glimES2_<name> and a
//            desktop entry that serves desktop GL and ES 2 contexts only;
//   ES2EXEC  as ES2, with the desktop entry named __glexec_<name>.
// A later block kind (list compile, vertex-cache compare) expands the same
// rows with its own GLAttribStore specialisations, as the vertex cache's
// recording kind does (gl/vertex_cache_record.h); a new attribute command
// is a new row.
#pragma once

#include "gl/attrib_entries.h"
#include "gl/command.h"

#define QM_ATTRIB_LEAD_none
// A row's second word, none, target or index, is pasted onto this prefix, so it selects a leading
// parameter and is no value itself. The comma belongs to the expansion: the component list follows
// directly, and the none form, being empty, leaves that list to start the parameters. A
// MultiTexCoord2f row therefore gives (GLenum target, GLfloat x, GLfloat y), while a TexCoord2f
// row gives (GLfloat x, GLfloat y). Leaving the comma out here would break the rows with a texture
// target only.
#define QM_ATTRIB_LEAD_target GLenum target,
// The generic families use this one. The selector words travel through several macro layers before
// they are pasted, and the outer layers expand their arguments first. No macro called none,
// target, index, S or V may therefore be in force where the rows are expanded, or the paste would
// form a different name.
#define QM_ATTRIB_LEAD_index GLuint index,
// This set is the counterpart of the leading parameters and supplies the index argument of
// __glAttrib. Both sets are chosen by the same row word, so a new kind of leading argument needs
// an entry in each. Commands without a leading argument pass 0; for glTexCoord* the attribute tag
// TexCoord, not this 0, tells the store which command family it serves.
#define QM_ATTRIB_INDEX_none 0
// The target goes down as the enum the caller gave, not as a unit number:
// glMultiTexCoord2f(GL_TEXTURE1, ...) hands the store 0x84C1, not 1. Turning it into a unit, and
// deciding what to do with a value that names none, is left to the store of the block kind.
#define QM_ATTRIB_INDEX_target target
// The expansion has to spell the parameter exactly as the leading-parameter macro declares it,
// since it is resolved inside the generated function. The generic index also reaches the store
// unchanged, without a range test on the way.
#define QM_ATTRIB_INDEX_index index

// The component count is pasted onto this name, so a row must give it as a bare digit from 1 to 4;
// a named constant or an expression would not form one of these macros. The same digit then serves
// as the array size and as the template argument N.
#define QM_ATTRIB_PARAMS_1(T) T x
#define QM_ATTRIB_PARAMS_2(T) T x, T y
#define QM_ATTRIB_PARAMS_3(T) T x, T y, T z
// The names are positional and shared by all families: for a colour row x, y, z and w carry red,
// green, blue and alpha, for a texture coordinate s, t, r and q. None of them may equal target or
// index, which can stand in the same parameter list.
#define QM_ATTRIB_PARAMS_4(T) T x, T y, T z, T w
// These lists initialise the values array of the by-value entries and must name the same
// parameters, in the same order, as the parameter macro with the same digit. The compiler catches
// one name too many, but one too few would compile and leave the last component 0.
#define QM_ATTRIB_VALUES_1 x
#define QM_ATTRIB_VALUES_2 x, y
#define QM_ATTRIB_VALUES_3 x, y, z
// Four is the widest form. Shorter commands are not padded here: glVertex2f passes two values with
// N = 2, and the template converts and forwards just those two. What z and w become is settled by
// the store's put<2>, so a store must handle each N that its rows use.
#define QM_ATTRIB_VALUES_4 x, y, z, w

// One entry point: fetches the context once and passes it down.
#define QM_ATTRIB_ENTRY_S(Kind, fn, A, lead, T, N, norm)                                       \
  void fn(QM_ATTRIB_LEAD_##lead QM_ATTRIB_PARAMS_##N(T)) {                                     \
    const T values[N] = {QM_ATTRIB_VALUES_##N};                                                \
    __glAttrib<Kind, GLAttr::A, T, N, norm>(__glCurrentContext(), QM_ATTRIB_INDEX_##lead, values); \
  }
// The pointer form skips the local array and passes the caller's pointer on, so v must give N
// readable components of type T. GLfloat data, and types for which the store has a raw form, reach
// the store through that same pointer; other types are converted into a temporary array first.
// Because both forms end in the same instantiation, glNormal3s and glNormal3sv agree: (32767, 0,
// -32767) becomes about (1, 0, -1) either way. The norm column matters for integers only; on
// GLfloat and GLdouble rows true changes nothing.
#define QM_ATTRIB_ENTRY_V(Kind, fn, A, lead, T, N, norm)                                  \
  void fn(QM_ATTRIB_LEAD_##lead const T* v) {                                             \
    __glAttrib<Kind, GLAttr::A, T, N, norm>(__glCurrentContext(), QM_ATTRIB_INDEX_##lead, v); \
  }

// The immediate-buffer kind: __glim_<name>.
#define QM_ATTRIB_IMMEDIATE(A, lead, name, T, N, norm, form, flag) \
  QM_ATTRIB_IMMEDIATE_##flag(A, lead, name, T, N, norm, form)
// The usual case, one function per row. X(Vertex, none, Vertex3f, GLfloat, 3, false, S, ALL)
// becomes void __glim_Vertex3f(GLfloat x, GLfloat y, GLfloat z), which calls
// __glAttrib<GLAttribImmediate, GLAttr::Vertex, GLfloat, 3, false> with index 0. The result is a
// complete function definition, so the row lists need no semicolons between rows and must be
// expanded at namespace scope, after the matching GLAttribStore specialisation is visible.
#define QM_ATTRIB_IMMEDIATE_ALL(A, lead, name, T, N, norm, form) \
  QM_ATTRIB_ENTRY_##form(GLAttribImmediate, __glim_##name, A, lead, T, N, norm)
// The empty expansion keeps the row in the list without defining __glim_<name>, which must then be
// written by hand. Changing such a row to ALL while the handwritten body remains defines the
// function twice; marking a row OWN without writing the body leaves the name undefined. The flag
// covers single rows, not a command's variants: Color4f is OWN, yet Color4fv is generated and goes
// straight to the store. The current-value macro ignores the flag, so __glimCurrent_Color4f is
// still generated.
#define QM_ATTRIB_IMMEDIATE_OWN(A, lead, name, T, N, norm, form)
// One row yields two functions with the same parameters and the same conversion, which differ only
// in the store they reach. VertexAttrib2f gives __glimES2_VertexAttrib2f on the plain immediate
// store and __glim_VertexAttrib2f on the gated one, so the test of the context's API kind belongs
// in the gated store and the ES 2 entry does without it. An attribute whose rows use this flag
// needs a GLAttribStore specialisation for both kinds.
#define QM_ATTRIB_IMMEDIATE_ES2(A, lead, name, T, N, norm, form)                       \
  QM_ATTRIB_ENTRY_##form(GLAttribImmediate, __glimES2_##name, A, lead, T, N, norm)     \
  QM_ATTRIB_ENTRY_##form(GLAttribImmediateGated, __glim_##name, A, lead, T, N, norm)
// Only the prefix of the gated entry differs, so these rows define no __glim_ name: code that
// refers to VertexAttribI4i must use __glexec_VertexAttribI4i or the ES 2 entry. For integer
// attributes the store's raw form is essential. __glAttrib looks for it with a requires test and,
// if raw<T, N> does not match, moves on to the float conversion without an error as long as put<N>
// exists. A GLint of 16777217 would then arrive as 16777216, because a float holds 24 significant
// bits.
#define QM_ATTRIB_IMMEDIATE_ES2EXEC(A, lead, name, T, N, norm, form)                   \
  QM_ATTRIB_ENTRY_##form(GLAttribImmediate, __glimES2_##name, A, lead, T, N, norm)     \
  QM_ATTRIB_ENTRY_##form(GLAttribImmediateGated, __glexec_##name, A, lead, T, N, norm)

// The current-value kind: __glimCurrent_<name>.
#define QM_ATTRIB_CURRENT(A, lead, name, T, N, norm, form, flag) \
  QM_ATTRIB_ENTRY_##form(GLAttribCurrent, __glimCurrent_##name, A, lead, T, N, norm)

// glColor3* and glColor4*.
#define QM_COLOR_ROWS(X)                                 \
  X(Color, none, Color3b,   GLbyte,    3, true,  S, ALL) \
  X(Color, none, Color3bv,  GLbyte,    3, true,  V, ALL) \
  X(Color, none, Color3d,   GLdouble,  3, true,  S, ALL) \
  X(Color, none, Color3dv,  GLdouble,  3, true,  V, ALL) \
  X(Color, none, Color3f,   GLfloat,   3, true,  S, ALL) \
  X(Color, none, Color3fv,  GLfloat,   3, true,  V, ALL) \
  X(Color, none, Color3i,   GLint,     3, true,  S, ALL) \
  X(Color, none, Color3iv,  GLint,     3, true,  V, ALL) \
  X(Color, none, Color3s,   GLshort,   3, true,  S, ALL) \
  X(Color, none, Color3sv,  GLshort,   3, true,  V, ALL) \
  X(Color, none, Color3ub,  GLubyte,   3, true,  S, ALL) \
  X(Color, none, Color3ubv, GLubyte,   3, true,  V, ALL) \
  X(Color, none, Color3ui,  GLuint,    3, true,  S, ALL) \
  X(Color, none, Color3uiv, GLuint,    3, true,  V, ALL) \
  X(Color, none, Color3us,  GLushort,  3, true,  S, ALL) \
  X(Color, none, Color3usv, GLushort,  3, true,  V, ALL) \
  X(Color, none, Color4b,   GLbyte,    4, true,  S, ALL) \
  X(Color, none, Color4bv,  GLbyte,    4, true,  V, ALL) \
  X(Color, none, Color4d,   GLdouble,  4, true,  S, ALL) \
  X(Color, none, Color4dv,  GLdouble,  4, true,  V, ALL) \
  X(Color, none, Color4f,   GLfloat,   4, true,  S, OWN) \
  X(Color, none, Color4fv,  GLfloat,   4, true,  V, ALL) \
  X(Color, none, Color4i,   GLint,     4, true,  S, ALL) \
  X(Color, none, Color4iv,  GLint,     4, true,  V, ALL) \
  X(Color, none, Color4s,   GLshort,   4, true,  S, ALL) \
  X(Color, none, Color4sv,  GLshort,   4, true,  V, ALL) \
  X(Color, none, Color4ub,  GLubyte,   4, true,  S, OWN) \
  X(Color, none, Color4ubv, GLubyte,   4, true,  V, OWN) \
  X(Color, none, Color4ui,  GLuint,    4, true,  S, ALL) \
  X(Color, none, Color4uiv, GLuint,    4, true,  V, ALL) \
  X(Color, none, Color4us,  GLushort,  4, true,  S, ALL) \
  X(Color, none, Color4usv, GLushort,  4, true,  V, ALL)

// glSecondaryColor3*.
#define QM_SECONDARY_COLOR_ROWS(X)                                         \
  X(SecondaryColor, none, SecondaryColor3b,   GLbyte,    3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3bv,  GLbyte,    3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3d,   GLdouble,  3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3dv,  GLdouble,  3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3f,   GLfloat,   3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3fv,  GLfloat,   3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3i,   GLint,     3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3iv,  GLint,     3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3s,   GLshort,   3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3sv,  GLshort,   3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3ub,  GLubyte,   3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3ubv, GLubyte,   3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3ui,  GLuint,    3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3uiv, GLuint,    3, true,  V, ALL) \
  X(SecondaryColor, none, SecondaryColor3us,  GLushort,  3, true,  S, ALL) \
  X(SecondaryColor, none, SecondaryColor3usv, GLushort,  3, true,  V, ALL)

// glFogCoord*.
#define QM_FOG_COORD_ROWS(X)                                 \
  X(FogCoord, none, FogCoordf,  GLfloat,   1, false, S, ALL) \
  X(FogCoord, none, FogCoordfv, GLfloat,   1, false, V, ALL) \
  X(FogCoord, none, FogCoordd,  GLdouble,  1, false, S, ALL) \
  X(FogCoord, none, FogCoorddv, GLdouble,  1, false, V, ALL)

// glNormal3*.
#define QM_NORMAL_ROWS(X)                                 \
  X(Normal, none, Normal3b,  GLbyte,    3, true,  S, ALL) \
  X(Normal, none, Normal3bv, GLbyte,    3, true,  V, ALL) \
  X(Normal, none, Normal3d,  GLdouble,  3, true,  S, ALL) \
  X(Normal, none, Normal3dv, GLdouble,  3, true,  V, ALL) \
  X(Normal, none, Normal3f,  GLfloat,   3, true,  S, OWN) \
  X(Normal, none, Normal3fv, GLfloat,   3, true,  V, ALL) \
  X(Normal, none, Normal3i,  GLint,     3, true,  S, ALL) \
  X(Normal, none, Normal3iv, GLint,     3, true,  V, ALL) \
  X(Normal, none, Normal3s,  GLshort,   3, true,  S, ALL) \
  X(Normal, none, Normal3sv, GLshort,   3, true,  V, ALL)

// glTexCoord*: unit 0.
#define QM_TEXCOORD_ROWS(X)                                   \
  X(TexCoord, none, TexCoord1d,  GLdouble,  1, false, S, ALL) \
  X(TexCoord, none, TexCoord1dv, GLdouble,  1, false, V, ALL) \
  X(TexCoord, none, TexCoord1f,  GLfloat,   1, false, S, ALL) \
  X(TexCoord, none, TexCoord1fv, GLfloat,   1, false, V, ALL) \
  X(TexCoord, none, TexCoord1i,  GLint,     1, false, S, ALL) \
  X(TexCoord, none, TexCoord1iv, GLint,     1, false, V, ALL) \
  X(TexCoord, none, TexCoord1s,  GLshort,   1, false, S, ALL) \
  X(TexCoord, none, TexCoord1sv, GLshort,   1, false, V, ALL) \
  X(TexCoord, none, TexCoord2d,  GLdouble,  2, false, S, ALL) \
  X(TexCoord, none, TexCoord2dv, GLdouble,  2, false, V, ALL) \
  X(TexCoord, none, TexCoord2f,  GLfloat,   2, false, S, ALL) \
  X(TexCoord, none, TexCoord2fv, GLfloat,   2, false, V, ALL) \
  X(TexCoord, none, TexCoord2i,  GLint,     2, false, S, ALL) \
  X(TexCoord, none, TexCoord2iv, GLint,     2, false, V, ALL) \
  X(TexCoord, none, TexCoord2s,  GLshort,   2, false, S, ALL) \
  X(TexCoord, none, TexCoord2sv, GLshort,   2, false, V, ALL) \
  X(TexCoord, none, TexCoord3d,  GLdouble,  3, false, S, ALL) \
  X(TexCoord, none, TexCoord3dv, GLdouble,  3, false, V, ALL) \
  X(TexCoord, none, TexCoord3f,  GLfloat,   3, false, S, ALL) \
  X(TexCoord, none, TexCoord3fv, GLfloat,   3, false, V, ALL) \
  X(TexCoord, none, TexCoord3i,  GLint,     3, false, S, ALL) \
  X(TexCoord, none, TexCoord3iv, GLint,     3, false, V, ALL) \
  X(TexCoord, none, TexCoord3s,  GLshort,   3, false, S, ALL) \
  X(TexCoord, none, TexCoord3sv, GLshort,   3, false, V, ALL) \
  X(TexCoord, none, TexCoord4d,  GLdouble,  4, false, S, ALL) \
  X(TexCoord, none, TexCoord4dv, GLdouble,  4, false, V, ALL) \
  X(TexCoord, none, TexCoord4f,  GLfloat,   4, false, S, ALL) \
  X(TexCoord, none, TexCoord4fv, GLfloat,   4, false, V, ALL) \
  X(TexCoord, none, TexCoord4i,  GLint,     4, false, S, ALL) \
  X(TexCoord, none, TexCoord4iv, GLint,     4, false, V, ALL) \
  X(TexCoord, none, TexCoord4s,  GLshort,   4, false, S, ALL) \
  X(TexCoord, none, TexCoord4sv, GLshort,   4, false, V, ALL)

// glMultiTexCoord*: the unit named by the target.
#define QM_MULTI_TEXCOORD_ROWS(X)                                         \
  X(MultiTexCoord, target, MultiTexCoord1d,  GLdouble,  1, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1dv, GLdouble,  1, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1f,  GLfloat,   1, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1fv, GLfloat,   1, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1i,  GLint,     1, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1iv, GLint,     1, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1s,  GLshort,   1, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord1sv, GLshort,   1, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2d,  GLdouble,  2, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2dv, GLdouble,  2, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2f,  GLfloat,   2, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2fv, GLfloat,   2, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2i,  GLint,     2, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2iv, GLint,     2, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2s,  GLshort,   2, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord2sv, GLshort,   2, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3d,  GLdouble,  3, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3dv, GLdouble,  3, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3f,  GLfloat,   3, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3fv, GLfloat,   3, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3i,  GLint,     3, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3iv, GLint,     3, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3s,  GLshort,   3, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord3sv, GLshort,   3, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4d,  GLdouble,  4, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4dv, GLdouble,  4, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4f,  GLfloat,   4, false, S, OWN) \
  X(MultiTexCoord, target, MultiTexCoord4fv, GLfloat,   4, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4i,  GLint,     4, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4iv, GLint,     4, false, V, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4s,  GLshort,   4, false, S, ALL) \
  X(MultiTexCoord, target, MultiTexCoord4sv, GLshort,   4, false, V, ALL)

// glVertex*.
#define QM_VERTEX_ROWS(X)                                 \
  X(Vertex, none, Vertex2d,  GLdouble,  2, false, S, ALL) \
  X(Vertex, none, Vertex2dv, GLdouble,  2, false, V, ALL) \
  X(Vertex, none, Vertex2f,  GLfloat,   2, false, S, ALL) \
  X(Vertex, none, Vertex2fv, GLfloat,   2, false, V, ALL) \
  X(Vertex, none, Vertex2i,  GLint,     2, false, S, ALL) \
  X(Vertex, none, Vertex2iv, GLint,     2, false, V, ALL) \
  X(Vertex, none, Vertex2s,  GLshort,   2, false, S, ALL) \
  X(Vertex, none, Vertex2sv, GLshort,   2, false, V, ALL) \
  X(Vertex, none, Vertex3d,  GLdouble,  3, false, S, ALL) \
  X(Vertex, none, Vertex3dv, GLdouble,  3, false, V, ALL) \
  X(Vertex, none, Vertex3f,  GLfloat,   3, false, S, ALL) \
  X(Vertex, none, Vertex3fv, GLfloat,   3, false, V, ALL) \
  X(Vertex, none, Vertex3i,  GLint,     3, false, S, ALL) \
  X(Vertex, none, Vertex3iv, GLint,     3, false, V, ALL) \
  X(Vertex, none, Vertex3s,  GLshort,   3, false, S, ALL) \
  X(Vertex, none, Vertex3sv, GLshort,   3, false, V, ALL) \
  X(Vertex, none, Vertex4d,  GLdouble,  4, false, S, ALL) \
  X(Vertex, none, Vertex4dv, GLdouble,  4, false, V, ALL) \
  X(Vertex, none, Vertex4f,  GLfloat,   4, false, S, ALL) \
  X(Vertex, none, Vertex4fv, GLfloat,   4, false, V, ALL) \
  X(Vertex, none, Vertex4i,  GLint,     4, false, S, ALL) \
  X(Vertex, none, Vertex4iv, GLint,     4, false, V, ALL) \
  X(Vertex, none, Vertex4s,  GLshort,   4, false, S, ALL) \
  X(Vertex, none, Vertex4sv, GLshort,   4, false, V, ALL)

// glVertexAttrib*: float generic attributes.
#define QM_GENERIC_ROWS(X)                                          \
  X(Generic, index, VertexAttrib1d,    GLdouble,  1, false, S, ALL) \
  X(Generic, index, VertexAttrib1dv,   GLdouble,  1, false, V, ALL) \
  X(Generic, index, VertexAttrib1s,    GLshort,   1, false, S, ALL) \
  X(Generic, index, VertexAttrib1sv,   GLshort,   1, false, V, ALL) \
  X(Generic, index, VertexAttrib1f,    GLfloat,   1, false, S, ES2) \
  X(Generic, index, VertexAttrib1fv,   GLfloat,   1, false, V, ES2) \
  X(Generic, index, VertexAttrib2d,    GLdouble,  2, false, S, ALL) \
  X(Generic, index, VertexAttrib2dv,   GLdouble,  2, false, V, ALL) \
  X(Generic, index, VertexAttrib2s,    GLshort,   2, false, S, ALL) \
  X(Generic, index, VertexAttrib2sv,   GLshort,   2, false, V, ALL) \
  X(Generic, index, VertexAttrib2f,    GLfloat,   2, false, S, ES2) \
  X(Generic, index, VertexAttrib2fv,   GLfloat,   2, false, V, ES2) \
  X(Generic, index, VertexAttrib3d,    GLdouble,  3, false, S, ALL) \
  X(Generic, index, VertexAttrib3dv,   GLdouble,  3, false, V, ALL) \
  X(Generic, index, VertexAttrib3s,    GLshort,   3, false, S, ALL) \
  X(Generic, index, VertexAttrib3sv,   GLshort,   3, false, V, ALL) \
  X(Generic, index, VertexAttrib3f,    GLfloat,   3, false, S, ES2) \
  X(Generic, index, VertexAttrib3fv,   GLfloat,   3, false, V, ES2) \
  X(Generic, index, VertexAttrib4Nbv,  GLbyte,    4, true,  V, ALL) \
  X(Generic, index, VertexAttrib4Niv,  GLint,     4, true,  V, ALL) \
  X(Generic, index, VertexAttrib4Nsv,  GLshort,   4, true,  V, ALL) \
  X(Generic, index, VertexAttrib4Nub,  GLubyte,   4, true,  S, ALL) \
  X(Generic, index, VertexAttrib4Nubv, GLubyte,   4, true,  V, ALL) \
  X(Generic, index, VertexAttrib4Nuiv, GLuint,    4, true,  V, ALL) \
  X(Generic, index, VertexAttrib4Nusv, GLushort,  4, true,  V, ALL) \
  X(Generic, index, VertexAttrib4bv,   GLbyte,    4, false, V, ALL) \
  X(Generic, index, VertexAttrib4d,    GLdouble,  4, false, S, ALL) \
  X(Generic, index, VertexAttrib4dv,   GLdouble,  4, false, V, ALL) \
  X(Generic, index, VertexAttrib4f,    GLfloat,   4, false, S, ES2) \
  X(Generic, index, VertexAttrib4fv,   GLfloat,   4, false, V, ES2) \
  X(Generic, index, VertexAttrib4iv,   GLint,     4, false, V, ALL) \
  X(Generic, index, VertexAttrib4s,    GLshort,   4, false, S, ALL) \
  X(Generic, index, VertexAttrib4sv,   GLshort,   4, false, V, ALL) \
  X(Generic, index, VertexAttrib4ubv,  GLubyte,   4, false, V, ALL) \
  X(Generic, index, VertexAttrib4uiv,  GLuint,    4, false, V, ALL) \
  X(Generic, index, VertexAttrib4usv,  GLushort,  4, false, V, ALL)

// glVertexAttribI*: integer generic attributes, which serve inside and
// outside glBegin/glEnd alike (the immediate kind only).
#define QM_GENERIC_INT_ROWS(X)                                             \
  X(GenericInt, index, VertexAttribI1i,   GLint,     1, false, S, ALL)     \
  X(GenericInt, index, VertexAttribI1iv,  GLint,     1, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI1ui,  GLuint,    1, false, S, ALL)     \
  X(GenericInt, index, VertexAttribI1uiv, GLuint,    1, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI2i,   GLint,     2, false, S, ALL)     \
  X(GenericInt, index, VertexAttribI2iv,  GLint,     2, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI2ui,  GLuint,    2, false, S, ALL)     \
  X(GenericInt, index, VertexAttribI2uiv, GLuint,    2, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI3i,   GLint,     3, false, S, ALL)     \
  X(GenericInt, index, VertexAttribI3iv,  GLint,     3, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI3ui,  GLuint,    3, false, S, ALL)     \
  X(GenericInt, index, VertexAttribI3uiv, GLuint,    3, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI4bv,  GLbyte,    4, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI4sv,  GLshort,   4, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI4ubv, GLubyte,   4, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI4usv, GLushort,  4, false, V, ALL)     \
  X(GenericInt, index, VertexAttribI4i,   GLint,     4, false, S, ES2EXEC) \
  X(GenericInt, index, VertexAttribI4iv,  GLint,     4, false, V, ES2EXEC) \
  X(GenericInt, index, VertexAttribI4ui,  GLuint,    4, false, S, ES2EXEC) \
  X(GenericInt, index, VertexAttribI4uiv, GLuint,    4, false, V, ES2EXEC)
