// The fixed-function vertex programs run on the constants the driver
// computes: each case sets a fixed-function state through GL calls on a
// real context, draws one point so that the draw validation builds the key,
// the constants and the program, then writes the program of that key again,
// runs it in the vs_2_0 interpreter on the context's constant file and one
// vertex, and compares its outputs with the fixed-function
// equations evaluated here in plain C++ (transform, lighting, colour
// material, texture generation and matrices, fog, point size).
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "vs2_interpreter.h"


namespace {

using V4 = std::array<float, 4>;
using M4 = std::array<float, 16>;  // column-major, as GL keeps it

// Reads the same by rows or by columns, so it holds under GL's column-major order without a
// transpose.
constexpr M4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One light as GL takes it. Ambient, diffuse and specular start black, so a case sees only the
// terms it sets. GL itself starts light 0 with white diffuse and specular, which apply()
// overwrites by sending these values for each light.
struct LightDesc {
  bool on = false;
  V4 ambient{0, 0, 0, 1}, diffuse{0, 0, 0, 1}, specular{0, 0, 0, 1};
  V4 position{0, 0, 1, 0};  // object coordinates, set under the case's modelview
  V4 spotDirection{0, 0, -1, 0};
  // A cutoff of exactly 180 means no cone: lightFace() compares with that value and skips the spot
  // term.
  float spotExponent = 0, spotCutoff = 180;
  // Constant, linear and quadratic factors. {1, 0, 0} gives a factor of 1 at any distance.
  float attenuation[3] = {1, 0, 0};
};

// The defaults are GL's initial material. A field that a case leaves alone therefore has the same
// value in the reference and in a fresh context.
struct MaterialDesc {
  V4 ambient{0.2f, 0.2f, 0.2f, 1}, diffuse{0.8f, 0.8f, 0.8f, 1}, specular{0, 0, 0, 1},
      emission{0, 0, 0, 1};
  float shininess = 0;
};

// One texture unit's coordinate source, generation and matrix. The stages apply in that order:
// array or current value, then the generated components over it, then the matrix.
struct UnitDesc {
  bool enabled = false;
  // Components beyond the size come from (0, 0, 0, 1), both in reference() and in the inputs fed
  // to the interpreter.
  GLint size = 4;            // components of the coordinate array
  GLenum gen[4] = {};        // 0: not generated
  V4 objectPlane[4]{}, eyePlane[4]{};
  bool matrix = false;
  M4 texMatrix = kIdentity;
};

// One fixed-function state and one vertex.
struct State {
  M4 modelview = kIdentity, projection = kIdentity;
  bool lighting = false;
  // The index is the GL light number: lights[i] is sent as GL_LIGHT0 + i.
  LightDesc lights[5];
  MaterialDesc front, back;
  V4 modelAmbient{0.2f, 0.2f, 0.2f, 1};
  // reference() computes both faces whatever twoSide says; the test uses the flag to decide
  // whether the back colours are compared.
  bool localViewer = false, twoSide = false, separateSpecular = false;
  GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialMode = 0;  // 0: disabled
  bool normalize = false, rescale = false, colorSum = false;
  UnitDesc units[2];
  bool fog = false;
  GLenum fogSource = GL_FRAGMENT_DEPTH;
  // With attenuation {1, 0, 0} the program is expected to write no point size at all, so
  // pointSize, pointMin and pointMax are then not compared.
  float pointSize = 1, pointMin = 0, pointMax = 64, pointAttenuation[3] = {1, 0, 0};
  // Normal, colours and set 0 from current values instead of arrays.
  bool currentValues = false;
  // The vertex.
  V4 position{0.3f, -0.2f, 0.5f, 1};
  // Deliberately usable to tell the normal modes apart: its length is sqrt(0.94), about 0.97, so
  // normalizing and merely rescaling give different results.
  float normal[3] = {0.2f, 0.3f, 0.9f};
  V4 color{0.9f, 0.5f, 0.3f, 0.6f}, secondary{0.1f, 0.4f, 0.2f, 1};
  // Far from the eye depth of about -2.48 that the scene's modelview gives this vertex, so taking
  // fog from the wrong source shows.
  float fogCoord = 0.7f;
  V4 texCoord[2] = {{0.25f, 0.5f, 0.75f, 1}, {0.6f, 0.1f, 0.3f, 1}};
};

// ---- the reference model ---------------------------------------------------------------

V4 mul(const M4& m, const V4& v) {
  V4 r{};
  // Column c, row i is element 4 * c + i, so each output row steps through the array by four.
  for (int i = 0; i < 4; ++i)
    r[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
  return r;
}
// The product a * b applies b first, as in projection * modelview. The result has to start at zero
// because the inner loop accumulates into it.
M4 mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) r[4 * c + i] += a[4 * k + i] * b[4 * c + k];
  return r;
}
// Takes raw pointers so that it serves both V4 and plain float arrays; a fourth component is
// ignored.
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const V4& a, const V4& b) { return dot3(a.data(), b.data()) + a[3] * b[3]; }
// Leaves w alone and returns a zero vector unchanged instead of dividing by zero. The argument is
// a copy, so the caller's vector stays as it was.
V4 normalized3(V4 v) {
  const float l = std::sqrt(dot3(v.data(), v.data()));
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
  return v;
}
V4 scale(const V4& a, float f) { return {a[0] * f, a[1] * f, a[2] * f, a[3] * f}; }
V4 times(const V4& a, const V4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
V4 plus(const V4& a, const V4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
// Fixed-function colours saturate to [0, 1]: (1.5, 0.5, -0.2, 0.6) becomes (1, 0.5, 0, 0.6).
V4 clamped(V4 v) {
  for (float& x : v) x = std::clamp(x, 0.0f, 1.0f);
  return v;
}

// The eye normal: the inverse transpose of the modelview's upper 3x3.
V4 eyeNormal(const State& s) {
  const M4& m = s.modelview;
  // Reads the column-major matrix by row and column. The inverse is worked out in double so that
  // its rounding stays well below the tolerance of near().
  auto a = [&](int row, int col) { return double(m[4 * col + row]); };
  double inv[3][3];
  // Has to be nonzero, as the cofactors are divided by it. The cases use sceneModelview(), a
  // rotation scaled by 1.5, whose determinant is 1.5 cubed, 3.375.
  const double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                     a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                     a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Entry (r, c) of the inverse is the cofactor of (c, r), hence the swapped roles. Taking the
      // other two indices cyclically builds the sign in: for r = 0, c = 1 the term is a(2,1) *
      // a(0,2) - a(2,2) * a(0,1), already negated.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) / det;
    }
  V4 n{0, 0, 0, 0};
  for (int r = 0; r < 3; ++r)  // (inverse)^T applied to the normal
    n[r] = float(inv[0][r] * s.normal[0] + inv[1][r] * s.normal[1] + inv[2][r] * s.normal[2]);
  // Normalizing takes priority over rescaling, so a case that wants the rescale path has to switch
  // normalize off. With neither, the scene's scale of 1.5 would leave the normal shortened by that
  // factor.
  if (s.normalize) return normalized3(n);
  if (s.rescale) {
    // Undoes a uniform scale: 1 / the length of the inverse's third row.
    const double f =
        1 / std::sqrt(inv[2][0] * inv[2][0] + inv[2][1] * inv[2][1] + inv[2][2] * inv[2][2]);
    // For a scale of 1.5 the inverse's row has length 1 / 1.5 and f is 1.5. The normal returns to
    // its object length of about 0.97, not to 1.
    for (int r = 0; r < 3; ++r) n[r] = float(n[r] * f);
  }
  return n;
}

// What the program's outputs should hold. Back colours stay zero for an unlit state, where the
// test does not compare them.
struct Expected {
  V4 pos{};
  V4 colors[4]{};  // front primary, secondary, back primary, secondary
  V4 tex[2]{};
  // The fog value is the coordinate handed on by the vertex stage, a signed depth or the given fog
  // coordinate, not a blend factor.
  float fog = 0, pointSize = 0;
};

// Lighting of one face: the primary colour and the specular sum.
void lightFace(const State& s, bool back, const V4& eye, V4 n, V4* primary, V4* secondary) {
  // A copy, because colour material replaces some of its fields below.
  MaterialDesc m = back ? s.back : s.front;
  // The back face is lit with the reversed normal. n is passed by value, so the front and back
  // calls can share one eye normal.
  if (back)
    for (int i = 0; i < 3; ++i) n[i] = -n[i];
  // Mode 0 stands for colour material disabled. Otherwise the face setting must name this face or
  // both, so with GL_BACK the front call keeps its own material.
  const bool cmFace = s.colorMaterialMode &&
                      (s.colorMaterialFace == GL_FRONT_AND_BACK ||
                       s.colorMaterialFace == (back ? GL_BACK : GL_FRONT));
  if (cmFace) {
    switch (s.colorMaterialMode) {
      case GL_AMBIENT: m.ambient = s.color; break;
      case GL_DIFFUSE: m.diffuse = s.color; break;
      case GL_AMBIENT_AND_DIFFUSE: m.ambient = m.diffuse = s.color; break;
      case GL_EMISSION: m.emission = s.color; break;
      case GL_SPECULAR: m.specular = s.color; break;
      default: break;
    }
  }
  // The part that needs no light: front red in litScene() is 0.05 + 0.3 * 0.15 = 0.095. It is all
  // that remains when each light's factor is zero.
  V4 c = plus(m.emission, times(m.ambient, s.modelAmbient));
  // Kept apart from c until the end, since the separate specular mode sends it to its own output.
  V4 spec{0, 0, 0, 0};
  for (const LightDesc& l : s.lights) {
    if (!l.on) continue;
    // GL transforms a light position by the modelview current when it is specified. apply() loads
    // the case's modelview before the lights, so the same product holds here.
    const V4 p = mul(s.modelview, l.position);
    V4 vp;
    float att = 1;
    // A nonzero w makes the light a point, divided by w: (1.6, 1.2, 2.4, 2) lights exactly as
    // (0.8, 0.6, 1.2, 1) does. The eye position needs no such division, as its w is 1 under the
    // cases' modelview.
    if (p[3] != 0) {
      vp = {p[0] / p[3] - eye[0], p[1] / p[3] - eye[1], p[2] / p[3] - eye[2], 0};
      // The distance must be taken before vp is normalized. With the factors 0.5, 0.3 and 0.1 of
      // local() and a distance of 2, att is 1 / (0.5 + 0.6 + 0.4), about 0.67.
      const float d = std::sqrt(dot3(vp.data(), vp.data()));
      att = 1 / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
      vp = normalized3(vp);
    } else {
      // With w = 0 the position is itself the direction to the light, the same for each vertex,
      // and att stays 1.
      vp = normalized3({p[0], p[1], p[2], 0});
    }
    if (l.spotCutoff != 180) {
      V4 dir = l.spotDirection;
      // With w = 0 the modelview's translation does not move the direction.
      dir[3] = 0;
      dir = normalized3(mul(s.modelview, dir));
      // vp points from the vertex to the light and dir away from the light, so the sign is flipped
      // to make the cosine 1 on the cone's axis.
      const float cosine = -dot3(vp.data(), dir.data());
      const float limit = float(std::cos(double(l.spotCutoff) * M_PI / 180));
      // A cutoff of 60 gives a limit of 0.5, and a larger cosine lies inside the cone. Outside it
      // att becomes zero, which removes this light's ambient term as well as its diffuse and
      // specular ones.
      att *= cosine >= limit ? std::pow(std::max(cosine, 0.0f), l.spotExponent) : 0;
    }
    const float nl = dot3(n.data(), vp.data());
    V4 h = vp;
    if (s.localViewer) {
      // The eye sits at the origin, so the view vector is the negated eye position. Both it and vp
      // must have unit length, or their sum would not halve the angle between them.
      const V4 ve = normalized3({-eye[0], -eye[1], -eye[2], 0});
      for (int i = 0; i < 3; ++i) h[i] += ve[i];
    } else {
      // Without a local viewer the view direction is (0, 0, 1) for each vertex.
      h[2] += 1;
    }
    h = normalized3(h);
    // Clamped before the power, since a negative base with a fractional shininess would give NaN.
    const float nh = std::max(dot3(n.data(), h.data()), 0.0f);
    // Only the diffuse part depends on the angle, so a light behind the surface still adds its
    // ambient term.
    const V4 term = plus(times(m.ambient, l.ambient),
                         scale(times(m.diffuse, l.diffuse), std::max(nl, 0.0f)));
    c = plus(c, scale(term, att));
    // The highlight depends on nl as well as nh: a surface turned away from the light gets none,
    // even where the half vector gives a positive nh.
    if (nl > 0)
      spec = plus(spec, scale(times(m.specular, l.specular), att * std::pow(nh, m.shininess)));
  }
  // The sums above also ran over alpha; that result is dropped, because lit alpha is the
  // material's diffuse alpha alone. Under a diffuse colour material it is therefore the vertex
  // colour's alpha, 0.6 by default.
  c[3] = m.diffuse[3];
  // Keeps the specular sum from changing alpha when it is added to the primary colour.
  spec[3] = 0;
  // In the single-colour mode the sum is clamped once. Clamping c and spec separately and then
  // adding them could exceed 1.
  if (s.separateSpecular) {
    *primary = clamped(c);
    *secondary = clamped(spec);
  } else {
    *primary = clamped(plus(c, spec));
    *secondary = {0, 0, 0, 0};
  }
}

// Evaluates the whole fixed-function vertex stage for one state. Both faces and both units are
// computed regardless of the enables, and the test picks the results that apply.
Expected reference(const State& s) {
  Expected e;
  const V4 eye = mul(s.modelview, s.position);
  e.pos = mul(mul(s.projection, s.modelview), s.position);
  const V4 n = eyeNormal(s);
  if (s.lighting) {
    lightFace(s, false, eye, n, &e.colors[0], &e.colors[1]);
    lightFace(s, true, eye, n, &e.colors[2], &e.colors[3]);
  } else {
    // Unlit colours pass straight through apart from the clamp.
    e.colors[0] = clamped(s.color);
    e.colors[1] = clamped(s.secondary);
  }
  // Reflection of the eye direction about the normal.
  const V4 u = normalized3(eye);
  // This is a true reflection only for a unit normal, so the sphere and reflection map cases set
  // normalize.
  const float nu = dot3(n.data(), u.data());
  const V4 r{u[0] - 2 * nu * n[0], u[1] - 2 * nu * n[1], u[2] - 2 * nu * n[2], 0};
  // The sphere map divisor. For r = (0, 0, 1) it is 2 * sqrt(4) = 4, and s and t land on the
  // centre, 0 / 4 + 0.5.
  const float m = 2 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
  for (int t = 0; t < 2; ++t) {
    const UnitDesc& unit = s.units[t];
    V4 coord{0, 0, 0, 1};
    // Size 2 on unit 1 gives (0.6, 0.1, 0, 1): the missing components keep their defaults.
    for (int i = 0; i < unit.size; ++i) coord[i] = s.texCoord[t][i];
    for (int i = 0; i < 4; ++i) {
      // Generation works on each component alone. A mode of 0 falls to the default branch and
      // keeps the array's value.
      switch (unit.gen[i]) {
        case GL_OBJECT_LINEAR: coord[i] = dot4(unit.objectPlane[i], s.position); break;
        // The eye plane is kept times the inverse modelview it was given
        // under, so its product with the eye position is the plane's
        // product with the object position.
        case GL_EYE_LINEAR: coord[i] = dot4(unit.eyePlane[i], s.position); break;
        case GL_SPHERE_MAP: coord[i] = r[i] / m + 0.5f; break;
        case GL_REFLECTION_MAP: coord[i] = r[i]; break;
        case GL_NORMAL_MAP: coord[i] = n[i]; break;
        default: break;
      }
    }
    // The matrix comes after generation, so it sees generated and supplied components together.
    e.tex[t] = unit.matrix ? mul(unit.texMatrix, coord) : coord;
  }
  // Signed eye depth, negative in front of the eye: about -2.48 for the default vertex in the test
  // scene.
  e.fog = s.fogSource == GL_FOG_COORD ? s.fogCoord : eye[2] / eye[3];
  const float d = std::sqrt(dot3(eye.data(), eye.data()));
  const float* a = s.pointAttenuation;
  // The attenuation scales the size by a square root and the clamp comes last. The cases' vertex
  // lies about 2.67 from the eye, so size 2 with factors (1, 0, 1) gives about 0.70, raised to the
  // minimum of 1.5.
  e.pointSize = std::clamp(s.pointSize * std::sqrt(1 / (a[0] + a[1] * d + a[2] * d * d)),
                           s.pointMin, s.pointMax);
  return e;
}

// ---- setting the state through GL --------------------------------------------------------

struct Gl {
  // Entry points are looked up by name when a Gl is constructed, through the member initializers
  // below.
  template <typename Fn>
  static Fn get(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }
// The signature is variadic so that the commas in its parameter list survive the macro.
// QM_GL(Enable, void(GLenum)) declares a pointer member Enable initialized from "glEnable".
#define QM_GL(name, ...) \
  std::add_pointer_t<__VA_ARGS__> name = get<std::add_pointer_t<__VA_ARGS__>>("gl" #name)
  QM_GL(Enable, void(GLenum));
  QM_GL(MatrixMode, void(GLenum));
  QM_GL(LoadMatrixf, void(const GLfloat*));
  QM_GL(Lightfv, void(GLenum, GLenum, const GLfloat*));
  QM_GL(Lightf, void(GLenum, GLenum, GLfloat));
  QM_GL(Materialfv, void(GLenum, GLenum, const GLfloat*));
  QM_GL(Materialf, void(GLenum, GLenum, GLfloat));
  QM_GL(LightModelfv, void(GLenum, const GLfloat*));
  QM_GL(LightModeli, void(GLenum, GLint));
  QM_GL(ColorMaterial, void(GLenum, GLenum));
  QM_GL(ActiveTexture, void(GLenum));
  QM_GL(ClientActiveTexture, void(GLenum));
  QM_GL(GenTextures, void(GLsizei, GLuint*));
  QM_GL(BindTexture, void(GLenum, GLuint));
  QM_GL(TexImage2D, void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                               const void*));
  QM_GL(TexParameteri, void(GLenum, GLenum, GLint));
  QM_GL(TexGeni, void(GLenum, GLenum, GLint));
  QM_GL(TexGenfv, void(GLenum, GLenum, const GLfloat*));
  QM_GL(Fogi, void(GLenum, GLint));
  QM_GL(PointSize, void(GLfloat));
  QM_GL(PointParameterf, void(GLenum, GLfloat));
  QM_GL(PointParameterfv, void(GLenum, const GLfloat*));
  QM_GL(EnableClientState, void(GLenum));
  QM_GL(VertexPointer, void(GLint, GLenum, GLsizei, const void*));
  QM_GL(NormalPointer, void(GLenum, GLsizei, const void*));
  QM_GL(ColorPointer, void(GLint, GLenum, GLsizei, const void*));
  QM_GL(SecondaryColorPointer, void(GLint, GLenum, GLsizei, const void*));
  QM_GL(FogCoordPointer, void(GLenum, GLsizei, const void*));
  QM_GL(TexCoordPointer, void(GLint, GLenum, GLsizei, const void*));
  QM_GL(Normal3fv, void(const GLfloat*));
  QM_GL(Color4fv, void(const GLfloat*));
  QM_GL(SecondaryColor3fv, void(const GLfloat*));
  QM_GL(MultiTexCoord4fv, void(GLenum, const GLfloat*));
  QM_GL(DrawArrays, void(GLenum, GLint, GLsizei));
  QM_GL(Flush, void());
  QM_GL(GetError, GLenum());
#undef QM_GL
};

// Sends a State to the current context. It switches features on but none off, so it relies on a
// context still in its initial state. The vertex arrays point into s, which has to outlive the
// draw; textures must hold two names.
void apply(const Gl& gl, const State& s, GLuint* textures) {
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadMatrixf(s.projection.data());
  // Loaded before the lights and eye planes, because GL transforms light positions, spot
  // directions and eye planes by the modelview at the time of the call.
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadMatrixf(s.modelview.data());
  if (s.lighting) gl.Enable(GL_LIGHTING);
  for (int i = 0; i < 5; ++i) {
    const LightDesc& l = s.lights[i];
    const GLenum id = GL_LIGHT0 + i;
    gl.Lightfv(id, GL_AMBIENT, l.ambient.data());
    gl.Lightfv(id, GL_DIFFUSE, l.diffuse.data());
    gl.Lightfv(id, GL_SPECULAR, l.specular.data());
    gl.Lightfv(id, GL_POSITION, l.position.data());
    gl.Lightfv(id, GL_SPOT_DIRECTION, l.spotDirection.data());
    gl.Lightf(id, GL_SPOT_EXPONENT, l.spotExponent);
    gl.Lightf(id, GL_SPOT_CUTOFF, l.spotCutoff);
    gl.Lightf(id, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
    gl.Lightf(id, GL_LINEAR_ATTENUATION, l.attenuation[1]);
    gl.Lightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
    if (l.on) gl.Enable(id);
  }
  // Both faces are sent even for one-sided cases, so that using the back material by mistake would
  // change the result.
  for (const auto& [face, m] : {std::pair{GL_FRONT, &s.front}, std::pair{GL_BACK, &s.back}}) {
    gl.Materialfv(face, GL_AMBIENT, m->ambient.data());
    gl.Materialfv(face, GL_DIFFUSE, m->diffuse.data());
    gl.Materialfv(face, GL_SPECULAR, m->specular.data());
    gl.Materialfv(face, GL_EMISSION, m->emission.data());
    gl.Materialf(face, GL_SHININESS, m->shininess);
  }
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, s.modelAmbient.data());
  gl.LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.localViewer);
  gl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.twoSide);
  gl.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                   s.separateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
  // The face and mode are set before the enable. Once enabled, colour material tracks the current
  // colour at once, and with GL's default mode that would overwrite the ambient and diffuse just
  // sent.
  if (s.colorMaterialMode) {
    gl.ColorMaterial(s.colorMaterialFace, s.colorMaterialMode);
    gl.Enable(GL_COLOR_MATERIAL);
  }
  if (s.normalize) gl.Enable(GL_NORMALIZE);
  if (s.rescale) gl.Enable(GL_RESCALE_NORMAL);
  if (s.colorSum) gl.Enable(GL_COLOR_SUM);

  static constexpr GLenum kCoords[4] = {GL_S, GL_T, GL_R, GL_Q};
  static constexpr GLenum kGenEnables[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                                            GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
  for (int t = 0; t < 2; ++t) {
    const UnitDesc& u = s.units[t];
    // A disabled unit gets no texture, and the test then expects the program to write no
    // coordinate for it.
    if (!u.enabled) continue;
    gl.ActiveTexture(GL_TEXTURE0 + t);
    gl.BindTexture(GL_TEXTURE_2D, textures[t]);
    // The texture exists only so that the unit counts as in use; the test compares vertex outputs
    // and no sampled colour. Nearest filtering makes the single level sufficient.
    const uint8_t texel[4] = {255, 255, 255, 255};
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.Enable(GL_TEXTURE_2D);
    for (int i = 0; i < 4; ++i) {
      gl.TexGenfv(kCoords[i], GL_OBJECT_PLANE, u.objectPlane[i].data());
      gl.TexGenfv(kCoords[i], GL_EYE_PLANE, u.eyePlane[i].data());
      if (!u.gen[i]) continue;
      gl.TexGeni(kCoords[i], GL_TEXTURE_GEN_MODE, GLint(u.gen[i]));
      gl.Enable(kGenEnables[i]);
    }
    if (u.matrix) {
      // The texture matrix belongs to the active unit, so it is loaded while unit t is selected,
      // and the mode then goes back to the modelview.
      gl.MatrixMode(GL_TEXTURE);
      gl.LoadMatrixf(u.texMatrix.data());
      gl.MatrixMode(GL_MODELVIEW);
    }
    // Unit 0 takes its coordinate from the current value, with all four components, and skips the
    // array setup. Unit 1 would still use an array.
    if (s.currentValues && t == 0) {
      gl.MultiTexCoord4fv(GL_TEXTURE0, s.texCoord[0].data());
      continue;
    }
    // The array calls follow the client selector, which is separate from glActiveTexture; without
    // it both arrays would land on one unit.
    gl.ClientActiveTexture(GL_TEXTURE0 + t);
    gl.TexCoordPointer(u.size, GL_FLOAT, 0, s.texCoord[t].data());
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  gl.ActiveTexture(GL_TEXTURE0);

  if (s.fog) {
    gl.Enable(GL_FOG);
    gl.Fogi(GL_FOG_COORD_SRC, GLint(s.fogSource));
  }
  gl.PointSize(s.pointSize);
  gl.PointParameterf(GL_POINT_SIZE_MIN, s.pointMin);
  gl.PointParameterf(GL_POINT_SIZE_MAX, s.pointMax);
  gl.PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, s.pointAttenuation);

  // Positions come from an array even in the current-value cases, as a position is what makes a
  // vertex. A single vertex is drawn, so each pointer needs just one element behind it.
  gl.VertexPointer(4, GL_FLOAT, 0, s.position.data());
  gl.EnableClientState(GL_VERTEX_ARRAY);
  if (s.currentValues) {
    gl.Normal3fv(s.normal);
    gl.Color4fv(s.color.data());
    gl.SecondaryColor3fv(s.secondary.data());
  } else {
    gl.NormalPointer(GL_FLOAT, 0, s.normal);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    gl.ColorPointer(4, GL_FLOAT, 0, s.color.data());
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.SecondaryColorPointer(3, GL_FLOAT, 0, s.secondary.data());
    gl.EnableClientState(GL_SECONDARY_COLOR_ARRAY);
  }
  // Supplied in each case, including those that take fog from depth. Whether the program reads it
  // is left to the key.
  gl.FogCoordPointer(GL_FLOAT, 0, &s.fogCoord);
  gl.EnableClientState(GL_FOG_COORD_ARRAY);
}

// ---- the cases ---------------------------------------------------------------------------

// A modelview with a rotation, a translation and a uniform scale of 1.5.
M4 sceneModelview() {
  const float c = std::cos(0.4f), s = std::sin(0.4f), k = 1.5f;
  // Written by columns: the last four numbers are the translation. The default vertex (0.3, -0.2,
  // 0.5) lands at about (0.91, -0.4, -2.48) in eye space, in front of the viewer.
  return {k * c, 0, -k * s, 0, 0, k, 0, 0, k * s, 0, k * c, 0, 0.2f, -0.1f, -3, 1};
}
// A perspective projection: the -1 in the third column makes clip w equal to the negated eye z,
// about 2.48 for the default vertex.
constexpr M4 kProjection = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.02f, -1, 0, 0, -0.2f, 0};

// The base of the lit cases, with no light on yet. Front and back materials differ in each
// property, alpha included (0.7 and 0.4), so mixing up the faces changes a compared colour.
State litScene() {
  State s;
  s.modelview = sceneModelview();
  s.projection = kProjection;
  s.lighting = true;
  s.normalize = true;
  s.front.ambient = {0.3f, 0.2f, 0.1f, 1};
  s.front.diffuse = {0.6f, 0.5f, 0.4f, 0.7f};
  s.front.specular = {0.5f, 0.6f, 0.7f, 1};
  s.front.emission = {0.05f, 0.02f, 0.01f, 1};
  s.front.shininess = 12;
  s.back.ambient = {0.1f, 0.3f, 0.2f, 1};
  s.back.diffuse = {0.3f, 0.6f, 0.5f, 0.4f};
  s.back.specular = {0.4f, 0.3f, 0.2f, 1};
  s.back.emission = {0.02f, 0.05f, 0.03f, 1};
  s.back.shininess = 5;
  s.modelAmbient = {0.15f, 0.1f, 0.2f, 1};
  return s;
}

// Without the flag the light's specular stays black, which lets a case choose between a light with
// and without a highlight.
LightDesc directional(bool specular) {
  LightDesc l;
  l.on = true;
  l.ambient = {0.1f, 0.15f, 0.2f, 1};
  l.diffuse = {0.7f, 0.6f, 0.5f, 1};
  if (specular) l.specular = {0.8f, 0.7f, 0.9f, 1};
  l.position = {0.3f, 0.5f, 0.8f, 0};
  return l;
}

// Builds on directional() and replaces the position with one whose w is 1, which makes the
// attenuation factors count.
LightDesc local(bool specular) {
  LightDesc l = directional(specular);
  l.position = {0.8f, 0.6f, 1.2f, 1};
  l.attenuation[0] = 0.5f;
  l.attenuation[1] = 0.3f;
  l.attenuation[2] = 0.1f;
  return l;
}

// Works on a copy of any light. The 60 degree cone is wide enough that the aimed vertex lies well
// inside: for local() the cosine is about 0.997 against a limit of 0.5.
LightDesc spot(LightDesc l, float exponent) {
  l.spotCutoff = 60;
  l.spotExponent = exponent;
  // Pointed from the light towards the vertex, a little off axis.
  l.spotDirection = {0.3f - l.position[0] + 0.1f, -0.2f - l.position[1], 0.5f - l.position[2], 0};
  // A directional light has no point to aim from, so this uses nearly the negation of its
  // direction (0.3, 0.5, 0.8).
  if (l.position[3] == 0) l.spotDirection = {-0.3f, -0.45f, -0.8f, 0};
  return l;
}

// The state is a plain function pointer, so captureless lambdas fit and each State is built when
// its test runs. The name becomes the test's name through caseName() and has to stay unique once
// spaces and punctuation are dropped.
struct EquationCase {
  const char* name;
  State (*state)();
  const char* skip;  // non-null: the reason the case is not run
};

const EquationCase kCases[] = {
    {"directional light", [] {
       State s = litScene();
       s.lights[0] = directional(false);
       return s;
     }, nullptr},
    {"directional specular light", [] {
       State s = litScene();
       s.lights[0] = directional(true);
       return s;
     }, nullptr},
    {"local light with attenuation", [] {
       State s = litScene();
       s.lights[0] = local(false);
       return s;
     }, nullptr},
    {"local specular light", [] {
       State s = litScene();
       s.lights[0] = local(true);
       return s;
     }, nullptr},
    {"local light at w = 2", [] {
       State s = litScene();
       s.lights[0] = local(true);
       // The same point as (0.8, 0.6, 1.2), so a missing division by w would show as a wrong
       // direction and distance.
       s.lights[0].position = {1.6f, 1.2f, 2.4f, 2};
       return s;
     }, nullptr},
    {"local spot light", [] {
       State s = litScene();
       s.lights[0] = spot(local(true), 4);
       return s;
     }, nullptr},
    {"directional spot light", [] {
       State s = litScene();
       s.lights[0] = spot(directional(false), 4);
       return s;
     }, nullptr},
    {"vertex outside the spot cone", [] {
       State s = litScene();
       s.lights[0] = spot(local(true), 4);
       // The direction points away from the vertex: the cosine is about -0.6 against a limit near
       // 0.996. The expected colour is just emission plus the model ambient term.
       s.lights[0].spotCutoff = 5;
       s.lights[0].spotDirection = {0, 0, 1, 0};
       return s;
     }, nullptr},
    {"spot exponent other than 4", [] {
       State s = litScene();
       s.lights[0] = spot(local(false), 2);
       return s;
     }, nullptr},
    {"three lights of three classes, local viewer", [] {
       State s = litScene();
       // The lights come in mixed kinds, each with its own terms, so constants assigned to the
       // wrong light would change the sum.
       s.lights[0] = local(true);
       s.lights[1] = directional(false);
       s.lights[2] = spot(local(false), 4);
       s.localViewer = true;
       return s;
     }, nullptr},
    {"local viewer with a directional specular light", [] {
       State s = litScene();
       s.lights[0] = directional(true);
       s.localViewer = true;
       return s;
     }, nullptr},
    {"two-sided lighting", [] {
       State s = litScene();
       s.lights[0] = local(true);
       s.lights[1] = directional(true);
       s.twoSide = true;
       return s;
     }, nullptr},
    {"separate specular colour", [] {
       State s = litScene();
       s.lights[0] = directional(true);
       s.lights[1] = local(true);
       s.separateSpecular = true;
       return s;
     }, nullptr},
    {"separate specular without specular lights", [] {
       State s = litScene();
       s.lights[0] = directional(false);
       // The secondary colour is still expected to be written here, as black.
       s.separateSpecular = true;
       return s;
     }, nullptr},
    {"colour material ambient", [] {
       State s = litScene();
       s.lights[0] = local(true);
       s.colorMaterialMode = GL_AMBIENT;
       return s;
     }, nullptr},
    {"colour material diffuse", [] {
       State s = litScene();
       s.lights[0] = local(true);
       s.colorMaterialMode = GL_DIFFUSE;
       return s;
     }, nullptr},
    {"colour material ambient and diffuse, two-sided", [] {
       State s = litScene();
       s.lights[0] = directional(true);
       s.twoSide = true;
       s.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
       return s;
     }, nullptr},
    {"colour material emission", [] {
       State s = litScene();
       s.lights[0] = directional(true);
       s.colorMaterialMode = GL_EMISSION;
       return s;
     }, nullptr},
    {"colour material specular", [] {
       State s = litScene();
       s.lights[0] = local(true);
       s.colorMaterialMode = GL_SPECULAR;
       return s;
     }, nullptr},
    {"colour material on the back only", [] {
       State s = litScene();
       s.lights[0] = directional(true);
       s.twoSide = true;
       s.colorMaterialFace = GL_BACK;
       s.colorMaterialMode = GL_DIFFUSE;
       return s;
     }, nullptr},
    {"five lights in one class", [] {
       State s = litScene();
       // Direction and diffuse differ per light, red running from 0 to 0.4, so a light that is
       // dropped or counted twice changes the total.
       for (int i = 0; i < 5; ++i) {
         s.lights[i] = directional(false);
         s.lights[i].position = {0.3f - 0.2f * i, 0.5f, 0.8f - 0.1f * i, 0};
         s.lights[i].diffuse = {0.1f * i, 0.2f, 0.1f, 1};
       }
       return s;
     }, nullptr},
    {"rescaled normal", [] {
       State s = litScene();
       // litScene() turns normalize on, and it would hide the rescale.
       s.normalize = false;
       s.rescale = true;
       s.lights[0] = local(true);
       return s;
     }, nullptr},
    {"lit from current values", [] {
       State s = litScene();
       s.lights[0] = local(true);
       s.twoSide = true;
       s.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
       s.currentValues = true;
       s.units[0].enabled = true;
       s.units[0].gen[0] = GL_OBJECT_LINEAR;
       // Against the default position this plane gives 0.15 + 0.2 + 1 + 0.25 = 1.6 for S, while T,
       // R and Q come from the current coordinate.
       s.units[0].objectPlane[0] = {0.5f, -1, 2, 0.25f};
       return s;
     }, nullptr},
    {"unlit colours from current values", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.colorSum = true;
       s.currentValues = true;
       s.units[0].enabled = true;
       return s;
     }, nullptr},
    {"unlit colours with colour sum", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.colorSum = true;
       // Values outside [0, 1] on both sides check the program's clamping.
       s.color = {1.5f, 0.5f, -0.2f, 0.6f};
       return s;
     }, nullptr},
    {"object and eye linear coordinates", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.units[0].enabled = true;
       // R has no generation and keeps the array's 0.75, so the expected coordinate is (1.6, 1.95,
       // 0.75, 0.54), mixing both plane kinds with an array value.
       s.units[0].gen[0] = GL_OBJECT_LINEAR;
       s.units[0].gen[1] = GL_EYE_LINEAR;
       s.units[0].gen[3] = GL_EYE_LINEAR;
       s.units[0].objectPlane[0] = {0.5f, -1, 2, 0.25f};
       s.units[0].eyePlane[1] = {1, 0.5f, -0.5f, 2};
       s.units[0].eyePlane[3] = {0.1f, 0.2f, 0.3f, 0.4f};
       s.units[1].enabled = true;
       s.units[1].size = 2;
       s.units[1].gen[2] = GL_OBJECT_LINEAR;
       s.units[1].objectPlane[2] = {-1, 0.5f, 1, 0.5f};
       return s;
     }, nullptr},
    {"sphere map on two units", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.normalize = true;
       for (UnitDesc& u : s.units) {
         u.enabled = true;
         // Sphere mapping is defined for S and T alone; the other components keep their array or
         // default values.
         u.gen[0] = u.gen[1] = GL_SPHERE_MAP;
       }
       s.units[1].size = 2;
       return s;
     }, nullptr},
    {"reflection and normal maps", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.normalize = true;
       s.units[0].enabled = true;
       s.units[0].gen[0] = s.units[0].gen[1] = s.units[0].gen[2] = GL_REFLECTION_MAP;
       s.units[1].enabled = true;
       s.units[1].size = 3;
       s.units[1].gen[0] = s.units[1].gen[1] = s.units[1].gen[2] = GL_NORMAL_MAP;
       return s;
     }, nullptr},
    {"texture matrices", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.units[0].enabled = true;
       s.units[0].size = 2;
       s.units[0].matrix = true;
       // On (0.25, 0.5, 0, 1) this gives (0.225, 1.525, 0, 1.05). The 0.2 in the first column
       // makes w depend on S, so a transposed matrix would not pass.
       s.units[0].texMatrix = {0.5f, 0.1f, 0, 0.2f, -0.3f, 2, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1};
       s.units[1].enabled = true;
       s.units[1].gen[0] = GL_OBJECT_LINEAR;
       s.units[1].objectPlane[0] = {1, 2, 3, 4};
       s.units[1].matrix = true;
       // S is generated as 0.3 - 0.4 + 1.5 + 4 = 5.4 first, and the matrix then turns (5.4, 0.1,
       // 0.3, 1) into (5.55, 0.1, 0.3, 4.7).
       s.units[1].texMatrix = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 2};
       return s;
     }, nullptr},
    {"fog from depth", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.fog = true;
       return s;
     }, nullptr},
    {"fog from depth with lighting", [] {
       State s = litScene();
       s.lights[0] = local(false);
       s.fog = true;
       return s;
     }, nullptr},
    {"fog coordinate", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.fog = true;
       s.fogSource = GL_FOG_COORD;
       return s;
     }, nullptr},
    {"attenuated point size", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.pointSize = 6;
       s.pointMin = 1;
       s.pointMax = 40;
       // Gives a size of about 5.1, inside the range 1 to 40, so the unclamped formula is what
       // gets compared.
       s.pointAttenuation[0] = 0.2f;
       s.pointAttenuation[1] = 0.3f;
       s.pointAttenuation[2] = 0.05f;
       return s;
     }, nullptr},
    {"attenuated point size clamped to the minimum", [] {
       State s;
       s.modelview = sceneModelview();
       s.projection = kProjection;
       s.pointSize = 2;
       s.pointMin = 1.5f;
       s.pointMax = 40;
       s.pointAttenuation[2] = 1;
       return s;
     }, nullptr},
};

// The tolerance is absolute up to a magnitude of 1 and relative beyond: 1e-4 for an expected 0.02,
// 5e-4 for an expected 5. A NaN fails the comparison.
bool near(float got, float want) {
  return std::fabs(got - want) <= 1e-4f * std::max(1.0f, std::fabs(want));
}

std::string text(const float* v, int n) {
  std::string s = "(";
  for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + ")";
}

// Checks all components before reporting, so a failure prints both whole vectors once.
void expectNear(const float* got, const float* want, int n, const std::string& what) {
  bool ok = true;
  for (int i = 0; i < n; ++i) ok = ok && near(got[i], want[i]);
  EXPECT_TRUE(ok) << what << ": got " << text(got, n) << ", want " << text(want, n);
}

class FfVertexEquations : public qmtest::EglTest,
                          public ::testing::WithParamInterface<EquationCase> {};

// The program of the context's current key, written again into a buffer of
// the test's own (the module keeps no copy unless its option says so).
std::vector<uint32_t> programOf(GLContext* gc, HwContext* hwc, FfVertexCacheEntry* entry) {
  // Sized in 32-bit words from a byte count; the extra word covers a remainder.
  std::vector<uint32_t> work(kFfVertexWorkBufferBytes / 4 + 1);
  FfVertexState& vs = hwc->ffVertex;
  // The generator writes through the context's work buffer pointer, so that pointer is swapped for
  // the call and put back straight after. Otherwise the context would keep pointing into a vector
  // this function gives away.
  uint32_t* const saved = vs.workBuffer;
  vs.workBuffer = work.data();
  *entry = FfVertexCacheEntry{};
  const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(gc, hwc, entry);
  vs.workBuffer = saved;
  // Generation may also create a shader, which is destroyed here. The entry's input map and output
  // layout stay valid for the caller.
  if (entry->shader) __glQ7ExcDestroyShader(hwc, entry->shader);
  entry->shader = nullptr;
  // Cut to the words actually written. A result of zero bytes leaves an empty vector, which the
  // test asserts against.
  work.resize(bytes / 4);
  return work;
}

TEST_P(FfVertexEquations, ProgramMatchesTheFixedFunctionEquations) {
  const EquationCase& tc = GetParam();
  if (tc.skip) GTEST_SKIP() << tc.skip;
  const Gl gl;
  ASSERT_TRUE(gl.DrawArrays && gl.FogCoordPointer && gl.SecondaryColorPointer);
  // Has to live past the draw, because the array pointers set by apply() refer to its fields.
  const State s = tc.state();
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  GLuint textures[2] = {};
  gl.GenTextures(2, textures);
  apply(gl, s, textures);
  gl.DrawArrays(GL_POINTS, 0, 1);
  gl.Flush();
  ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));

  const FfVertexState& vs = hwc->ffVertex;
  ASSERT_NE(vs.current, nullptr) << "the draw made a program current";
  FfVertexCacheEntry generated;
  const FfVertexCacheEntry* entry = &generated;
  const std::vector<uint32_t> program = programOf(gc, hwc, &generated);
  ASSERT_FALSE(program.empty());
  // Ties the regenerated program to the one the draw made current: the same inputs in the same
  // registers and the same output layout.
  EXPECT_EQ(std::memcmp(vs.current->inputMap, entry->inputMap, sizeof entry->inputMap), 0);
  EXPECT_EQ(vs.current->outputLayout, entry->outputLayout);
  const FfVertexKey& key = vs.key;
  EXPECT_EQ(key.currentValueLayout != 0, s.currentValues);

  qmtest::Vs2Io io{};
  std::memcpy(io.constants, vs.constants->slots, sizeof io.constants);
  // Places an attribute in the register the program reads it from. A negative entry means the
  // program does not use it. fill is a copy holding the defaults for components beyond n.
  auto feed = [&](uint32_t attribute, const float* v, int n, V4 fill) {
    const int32_t reg = entry->inputMap[attribute];
    if (reg < 0) return;
    for (int i = 0; i < n; ++i) fill[i] = v[i];
    std::memcpy(io.inputs[reg], fill.data(), sizeof fill);
  };
  // Inputs come from the State and not from GL's arrays or current values, so both ways of
  // supplying them are held to the same expected result.
  feed(0, s.position.data(), 4, {});
  feed(2, s.normal, 3, {0, 0, 0, 1});
  feed(3, s.color.data(), 4, {});
  feed(4, s.secondary.data(), 3, {0, 0, 0, 1});
  feed(5, &s.fogCoord, 1, {0, 0, 0, 1});
  for (int t = 0; t < 2; ++t) feed(8 + t, s.texCoord[t].data(), s.units[t].size, {0, 0, 0, 1});
  std::string error;
  ASSERT_TRUE(qmtest::runVs2(program.data(), program.size(), &io, &error))
      << error;

  const Expected e = reference(s);
  expectNear(io.rast[0], e.pos.data(), 4, "position");
  const bool front = !s.lighting || (key.litFaces & 1);
  // One bit per lit face: 0 when unlit, 1 for the front, 3 when two-sided.
  EXPECT_EQ(key.litFaces, s.lighting ? (s.twoSide ? 3u : 1u) : 0u);
  if (front) {
    ASSERT_TRUE(io.attrWritten & 1);
    expectNear(io.attr[0], e.colors[0].data(), 4, "front primary colour");
  }
  // The secondary colour has two sources: the separate specular sum when lit, the colour sum when
  // unlit. A lit state ignores colorSum here.
  const bool secondary = s.lighting ? s.separateSpecular : s.colorSum;
  EXPECT_EQ((io.attrWritten >> 1 & 1) != 0, secondary);
  // Compares three components, since the secondary colour's alpha is not part of the check.
  if (secondary) expectNear(io.attr[1], e.colors[1].data(), 3, "front secondary colour");
  if (s.lighting && s.twoSide) {
    ASSERT_TRUE(io.attrWritten & 4);
    expectNear(io.attr[2], e.colors[2].data(), 4, "back primary colour");
    if (s.separateSpecular) expectNear(io.attr[3], e.colors[3].data(), 3, "back secondary colour");
  }
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ((io.texWritten >> t & 1) != 0, s.units[t].enabled) << "set " << t;
    if (!s.units[t].enabled) continue;
    // The layout packs three bits per set with the number of components written. A layout of 20
    // means four for set 0 (20 & 7) and two for set 1 (20 >> 3 & 7). Components the program does
    // not write are left out of the comparison.
    const uint32_t n = entry->outputLayout >> (3 * t) & 7;
    ASSERT_GE(n, 1u);
    expectNear(io.tex[t], e.tex[t].data(), int(n), "texture coordinate " + std::to_string(t));
  }
  EXPECT_EQ((io.genericWritten & 1) != 0, s.fog);
  if (s.fog) expectNear(&io.generic[0][0], &e.fog, 1, "fog");
  // Any departure from the factors (1, 0, 0) should make the program write a point size; with
  // those defaults it should write none.
  const bool attenuation = s.pointAttenuation[0] != 1 || s.pointAttenuation[1] != 0 ||
                           s.pointAttenuation[2] != 0;
  EXPECT_EQ((io.rastWritten >> 2 & 1) != 0, attenuation);
  if (attenuation) expectNear(io.rast[2], &e.pointSize, 1, "point size");
}

// Joins the words in camel case, as googletest allows no spaces or punctuation in names: "local
// light at w = 2" becomes LocalLightAtW2.
std::string caseName(const ::testing::TestParamInfo<EquationCase>& info) {
  std::string n;
  bool upper = true;
  for (const char* p = info.param.name; *p; ++p) {
    // The cast matters because isalnum and toupper are undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      n += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(States, FfVertexEquations, ::testing::ValuesIn(kCases), caseName);

}  // namespace
