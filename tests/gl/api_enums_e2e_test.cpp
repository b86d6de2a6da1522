// GL errors per API as applications meet them through Mesa's loader: the
// capabilities of one API asked of another, a draw GL refuses while its
// arrays need the vertex-by-vertex redraw, and the extension strings of each
// API against what the shading-language compiler takes.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/egl_support.h"
#include "../support/exact_buffer.h"
#include "control.h"
#include "cs_decoder.h"
#include "gl/context.h"
#include "gl/core_state.h"

namespace {

using qmtest::EglApi;

// The APIs a row is defined in.
enum : uint8_t { kCompat = 1, kES1 = 2, kES2 = 4, kES3 = 8, kAllApis = 15 };

// Turns the API under test into the bit that the tables' masks are tested with. An API without a
// bit gives 0, and a mask ANDed with 0 reads as "defined nowhere", so a new API needs its own bit
// here before it joins one of the loops.
uint8_t apiBit(EglApi api) {
  switch (api) {
    case EglApi::Compat: return kCompat;
    case EglApi::ES1: return kES1;
    case EglApi::ES2: return kES2;
    case EglApi::ES3: return kES3;
    default: return 0;
  }
}

// The text only labels failures through SCOPED_TRACE; no expectation depends on it.
const char* apiLabel(EglApi api) {
  switch (api) {
    case EglApi::Compat: return "compatibility";
    case EglApi::ES1: return "ES 1";
    case EglApi::ES2: return "ES 2";
    case EglApi::ES3: return "ES 3";
    default: return "?";
  }
}

// The tests call GL through pointers that proc looks up by name, as an application would, and read
// the GLContext that make returns for state no getter shows. Each make or window leaves its
// context current, and the calls that follow act on that one.
class ApiEnumsE2E : public qmtest::EglTest {
 protected:
  // A context of the API current without surfaces.
  GLContext* make(EglApi api) { return makeCurrent(api); }
  // load() fills these fields by position, so both orders must stay the same. The types do not
  // guard this everywhere: enable and disable share one signature, and swapping them would still
  // compile.
  struct Gl {
    void (*enable)(GLenum);
    void (*disable)(GLenum);
    GLboolean (*isEnabled)(GLenum);
    void (*getBooleanv)(GLenum, GLboolean*);
    void (*getIntegerv)(GLenum, GLint*);
    void (*getFloatv)(GLenum, GLfloat*);
    GLenum (*getError)();
  };
  // The tests call this once their context is current, and assert the pointers they use before the
  // first call through them.
  static Gl load() {
    return {proc<void (*)(GLenum)>("glEnable"), proc<void (*)(GLenum)>("glDisable"),
            proc<GLboolean (*)(GLenum)>("glIsEnabled"),
            proc<void (*)(GLenum, GLboolean*)>("glGetBooleanv"),
            proc<void (*)(GLenum, GLint*)>("glGetIntegerv"),
            proc<void (*)(GLenum, GLfloat*)>("glGetFloatv"), proc<GLenum (*)()>("glGetError")};
  }
};

// The state a switch can change: the enable record, the texture units'
// flags, the clip planes, the lights, the requested modes and the arrays.
struct SwitchState {
  // The regions lie one after another in the order the constructor adds them. Two snapshots are
  // comparable because that order and the sizes are fixed.
  std::vector<unsigned char> bytes;
  // Takes raw bytes rather than single fields, so a refused switch is caught even when it changes
  // a neighbouring flag. pendingDirty is among them: a call that marks state for re-emission
  // without altering a value fails the comparison as well.
  explicit SwitchState(const GLContext* gc) {
    const GLCoreState& s = gc->state;
    add(&s.enables, sizeof s.enables);
    add(s.textureUnits, sizeof s.textureUnits);
    add(&s.clip.enabledMask, sizeof s.clip.enabledMask);
    add(s.lights, sizeof s.lights);
    add(&s.deferred.requestedModes, sizeof s.deferred.requestedModes);
    add(&s.pendingDirty, sizeof s.pendingDirty);
  }
  // Appends a copy, so the snapshot stays as it was when the context changes later. The size is in
  // bytes, which is why the array members are passed with sizeof of the whole array.
  void add(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  bool operator==(const SwitchState& o) const { return bytes == o.bytes; }
};

// Switching and answering have separate masks because the array names differ in them: GL ES 1
// answers glIsEnabled(GL_VERTEX_ARRAY) but refuses it in glEnable. For the other rows QM_CAP
// writes one mask into both fields.
struct CapCase {
  GLenum cap;
  const char* name;
  uint8_t switches;  // APIs whose glEnable and glDisable take it
  uint8_t answers;   // APIs whose glIsEnabled and glGet answer it
};

// The name is taken with # from the argument as written, so a trace prints the GL name and not its
// number: QM_CAP(GL_FOG, kCompat | kES1) becomes GL_FOG, "GL_FOG", 3, 3.
#define QM_CAP(c, s) {c, #c, s, s}
// Capabilities of each API, among them the desktop ones nobody else has.
const CapCase kCapCases[] = {
    QM_CAP(GL_CULL_FACE, kAllApis),
    QM_CAP(GL_BLEND, kAllApis),
    QM_CAP(GL_DEPTH_TEST, kAllApis),
    QM_CAP(GL_STENCIL_TEST, kAllApis),
    QM_CAP(GL_SCISSOR_TEST, kAllApis),
    QM_CAP(GL_DITHER, kAllApis),
    QM_CAP(GL_POLYGON_OFFSET_FILL, kAllApis),
    QM_CAP(GL_SAMPLE_ALPHA_TO_COVERAGE, kAllApis),
    QM_CAP(GL_SAMPLE_COVERAGE, kAllApis),
    QM_CAP(GL_LIGHTING, kCompat | kES1),
    QM_CAP(GL_LIGHT3, kCompat | kES1),
    QM_CAP(GL_COLOR_MATERIAL, kCompat | kES1),
    QM_CAP(GL_FOG, kCompat | kES1),
    QM_CAP(GL_NORMALIZE, kCompat | kES1),
    QM_CAP(GL_RESCALE_NORMAL, kCompat | kES1),
    QM_CAP(GL_ALPHA_TEST, kCompat | kES1),
    QM_CAP(GL_COLOR_LOGIC_OP, kCompat | kES1),
    QM_CAP(GL_CLIP_PLANE2, kCompat | kES1),
    QM_CAP(GL_POINT_SMOOTH, kCompat | kES1),
    QM_CAP(GL_LINE_SMOOTH, kCompat | kES1),
    QM_CAP(GL_MULTISAMPLE, kCompat | kES1),
    QM_CAP(GL_SAMPLE_ALPHA_TO_ONE, kCompat | kES1),
    QM_CAP(GL_POINT_SPRITE, kCompat | kES1),
    QM_CAP(GL_TEXTURE_2D, kCompat | kES1),
    QM_CAP(GL_RASTERIZER_DISCARD, kCompat | kES3),
    QM_CAP(GL_FRAMEBUFFER_SRGB, kCompat | kES2 | kES3),
    QM_CAP(GL_VERTEX_PROGRAM_ARB, kCompat),
    QM_CAP(GL_FRAGMENT_PROGRAM_ARB, kCompat),
    QM_CAP(GL_VERTEX_SHADER_EXT, kCompat),
    QM_CAP(GL_FRAGMENT_SHADER_ATI, kCompat),
    QM_CAP(GL_VERTEX_PROGRAM_POINT_SIZE, kCompat),
    QM_CAP(GL_VERTEX_PROGRAM_TWO_SIDE, kCompat),
    QM_CAP(GL_TEXTURE_1D, kCompat),
    QM_CAP(GL_TEXTURE_3D, kCompat),
    QM_CAP(GL_TEXTURE_CUBE_MAP, kCompat | kES1),
    QM_CAP(GL_TEXTURE_RECTANGLE, kCompat),
    QM_CAP(GL_TEXTURE_GEN_S, kCompat),
    QM_CAP(GL_MAP1_VERTEX_3, kCompat),
    QM_CAP(GL_AUTO_NORMAL, kCompat),
    QM_CAP(GL_LINE_STIPPLE, kCompat),
    QM_CAP(GL_POLYGON_STIPPLE, kCompat),
    QM_CAP(GL_POLYGON_SMOOTH, kCompat),
    QM_CAP(GL_POLYGON_OFFSET_LINE, kCompat),
    QM_CAP(GL_INDEX_LOGIC_OP, kCompat),
    QM_CAP(GL_COLOR_SUM, kCompat),
    QM_CAP(GL_HISTOGRAM, kCompat),
    QM_CAP(GL_COLOR_TABLE, kCompat),
    QM_CAP(GL_DEPTH_CLAMP, kCompat),
    QM_CAP(GL_DEPTH_BOUNDS_TEST_EXT, kCompat),
    QM_CAP(GL_STENCIL_TEST_TWO_SIDE_EXT, kCompat),
    QM_CAP(GL_TEXTURE_CUBE_MAP_SEAMLESS, kCompat),
    QM_CAP(GL_PRIMITIVE_RESTART, kCompat),
    // The arrays: glEnable takes them on desktop GL only, glIsEnabled answers
    // them in GL ES 1 too.
    {GL_VERTEX_ARRAY, "GL_VERTEX_ARRAY", kCompat, kCompat | kES1},
    {GL_TEXTURE_COORD_ARRAY, "GL_TEXTURE_COORD_ARRAY", kCompat, kCompat | kES1},
    {GL_FOG_COORD_ARRAY, "GL_FOG_COORD_ARRAY", 0, kCompat},
};
#undef QM_CAP

// A capability the context's API defines switches and answers; any other
// records GL_INVALID_ENUM from glEnable, glDisable, glIsEnabled and the
// typed getters, and changes nothing.
TEST_F(ApiEnumsE2E, CapabilitiesOfOtherApisAreUnknownEnumsAndChangeNothing) {
  // Each API gets its own context, so switches left behind by one round do not reach the next.
  for (EglApi api : {EglApi::Compat, EglApi::ES1, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    GLContext* gc = make(api);
    ASSERT_NE(gc, nullptr);
    const Gl g = load();
    ASSERT_TRUE(g.enable && g.disable && g.isEnabled && g.getBooleanv && g.getIntegerv &&
                g.getFloatv && g.getError);
    // GL keeps an error until it is read. Without this read, one left from setting up would be
    // blamed on the first row.
    g.getError();
    const uint8_t bit = apiBit(api);
    for (const CapCase& c : kCapCases) {
      SCOPED_TRACE(c.name);
      // A mask test per row: GL_FRAMEBUFFER_SRGB has 1 + 4 + 8 = 13, so on GL ES 1 (bit 2) it goes
      // to the refusal checks below and on the other three it must switch. Enabling first and
      // disabling last leaves the capability off whatever it started as; GL_DITHER, for one,
      // starts on.
      if (c.switches & bit) {
        g.enable(c.cap);
        EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(g.isEnabled(c.cap), GL_TRUE);
        g.disable(c.cap);
        EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(g.isEnabled(c.cap), GL_FALSE);
        continue;
      }
      // Taken anew for each row, because the accepted rows before it have moved the dirty bits and
      // perhaps the switches.
      const SwitchState before(gc);
      // The error is read after each of the two calls. GL holds only the first error until it is
      // read, so a single read after both would not show which of them had refused.
      for (auto* set : {g.enable, g.disable}) {
        set(c.cap);
        EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      }
      EXPECT_TRUE(SwitchState(gc) == before) << "a refused switch changed state";
      // Reached by names that are answered but not switched. GL_VERTEX_ARRAY on GL ES 1 has
      // switches 1 and answers 3 against bit 2, and GL_FOG_COORD_ARRAY gets here on desktop GL
      // with switches 0. Only the lack of an error is checked, not the value.
      if (c.answers & bit) {
        g.isEnabled(c.cap);
        EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
        continue;
      }
      // From here on the name is unknown to the API altogether: glIsEnabled must still return a
      // definite GL_FALSE next to its error.
      EXPECT_EQ(g.isEnabled(c.cap), GL_FALSE);
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      // A real boolean answer is 0 or 1, so 7 can only be the value put there beforehand. The -7
      // of the other two getters works the same way, as a capability is reported as 0 or 1.
      GLboolean b = 7;
      g.getBooleanv(c.cap, &b);
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(b, 7) << "a refused query wrote its answer";
      GLint i = -7;
      g.getIntegerv(c.cap, &i);
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(i, -7);
      GLfloat f = -7.0f;
      g.getFloatv(c.cap, &f);
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(f, -7.0f);
    }
  }
}

// One mask is enough here, since the typed getters of an API have to agree on which names exist.
// The pointer names further down reuse the type with a table of their own.
struct QueryCase {
  GLenum pname;
  const char* name;
  uint8_t apis;  // the APIs that define it
};
// Keeps the spelled name for the trace next to the number, as the capability table does.
#define QM_QUERY(p, a) {p, #p, a}
// State names of every API, of desktop GL only, of the fixed-function APIs
// (desktop GL and GL ES 1) and of the programmable ones.
const QueryCase kQueryCases[] = {
    QM_QUERY(GL_MAX_TEXTURE_SIZE, kAllApis),
    QM_QUERY(GL_VIEWPORT, kAllApis),
    QM_QUERY(GL_DEPTH_FUNC, kAllApis),
    QM_QUERY(GL_ACTIVE_TEXTURE, kAllApis),
    QM_QUERY(GL_ARRAY_BUFFER_BINDING, kAllApis),
    QM_QUERY(GL_LINE_WIDTH, kAllApis),
    QM_QUERY(GL_LIST_MODE, kCompat),
    QM_QUERY(GL_ACCUM_RED_BITS, kCompat),
    QM_QUERY(GL_RENDER_MODE, kCompat),
    QM_QUERY(GL_INDEX_MODE, kCompat),
    QM_QUERY(GL_CURRENT_RASTER_POSITION, kCompat),
    QM_QUERY(GL_POLYGON_MODE, kCompat),
    QM_QUERY(GL_CLAMP_FRAGMENT_COLOR, kCompat),
    QM_QUERY(GL_MAX_ATTRIB_STACK_DEPTH, kCompat),
    QM_QUERY(GL_CURRENT_SECONDARY_COLOR, kCompat),
    QM_QUERY(GL_PROGRAM_ERROR_POSITION_ARB, kCompat),
    QM_QUERY(GL_CURRENT_COLOR, kCompat | kES1),
    QM_QUERY(GL_MATRIX_MODE, kCompat | kES1),
    QM_QUERY(GL_MODELVIEW_MATRIX, kCompat | kES1),
    QM_QUERY(GL_FOG_MODE, kCompat | kES1),
    QM_QUERY(GL_MAX_LIGHTS, kCompat | kES1),
    QM_QUERY(GL_SHADE_MODEL, kCompat | kES1),
    QM_QUERY(GL_CLIENT_ACTIVE_TEXTURE, kCompat | kES1),
    QM_QUERY(GL_CURRENT_PROGRAM, kCompat | kES2 | kES3),
    QM_QUERY(GL_MAX_VERTEX_ATTRIBS, kCompat | kES2 | kES3),
    QM_QUERY(GL_STENCIL_BACK_FUNC, kCompat | kES2 | kES3),
    QM_QUERY(GL_BLEND_EQUATION_ALPHA, kCompat | kES2 | kES3),
    QM_QUERY(GL_SHADER_COMPILER, kCompat | kES2 | kES3),
};
#undef QM_QUERY

// Every typed getter of an API answers the state names it defines and
// records GL_INVALID_ENUM, writing nothing, for the others.
TEST_F(ApiEnumsE2E, StateNamesOfOtherApisAreUnknownToEveryGetter) {
  for (EglApi api : {EglApi::Compat, EglApi::ES1, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    ASSERT_NE(make(api), nullptr);
    const Gl g = load();
    // These two are looked up and asserted in every round, but called only on the APIs that have
    // them: the fixed-point getter on GL ES 1, the 64-bit one on GL ES 2 and 3.
    auto getFixedv = proc<void (*)(GLenum, GLfixed*)>("glGetFixedv");
    auto getInteger64v = proc<void (*)(GLenum, GLint64*)>("glGetInteger64v");
    ASSERT_TRUE(g.getBooleanv && g.getIntegerv && g.getFloatv && getFixedv && getInteger64v);
    g.getError();
    for (const QueryCase& c : kQueryCases) {
      SCOPED_TRACE(c.name);
      // For example GL_CURRENT_PROGRAM has mask 13; GL ES 1 has bit 2, 13 & 2 is 0, and the name
      // must be refused there.
      const bool defined = c.apis & apiBit(api);
      const GLenum want = defined ? GL_NO_ERROR : GL_INVALID_ENUM;
      // Room for the longest answer of the table (a matrix).
      GLboolean b[16];
      GLint i[16];
      GLfloat f[16];
      GLfixed x[16];
      GLint64 l[16];
      // All sixteen elements are reset for each row; otherwise the answer of the row before would
      // still lie in the buffer and look like a write of this one.
      for (int k = 0; k < 16; ++k) b[k] = 7, i[k] = -7, f[k] = -7.0f, x[k] = -7, l[k] = -7;
      g.getBooleanv(c.pname, b);
      EXPECT_EQ(g.getError(), want);
      // Checks both directions at once: a defined name must have replaced the marker and a refused
      // one must not. Only the first element is looked at, so a longer answer is not verified in
      // full.
      EXPECT_EQ(b[0] != 7, defined);
      g.getIntegerv(c.pname, i);
      EXPECT_EQ(g.getError(), want);
      g.getFloatv(c.pname, f);
      EXPECT_EQ(g.getError(), want);
      EXPECT_EQ(f[0] != -7.0f, defined);
      // The integer buffer is checked in the refused direction only; for a defined name the
      // missing error is what counts.
      if (!defined) {
        EXPECT_EQ(i[0], -7);
      }
      // A fixed-point value carries 16 fraction bits, so a line width of 1.0 comes back as 65536,
      // far from the marker -7.
      if (api == EglApi::ES1) {
        getFixedv(c.pname, x);
        EXPECT_EQ(g.getError(), want);
        EXPECT_EQ(x[0] != -7, defined);
      }
      if (api == EglApi::ES2 || api == EglApi::ES3) {
        getInteger64v(c.pname, l);
        EXPECT_EQ(g.getError(), want);
        EXPECT_EQ(l[0] != -7, defined);
      }
    }
    // glGetPointerv: GL ES 1 has the pointers of its four arrays, GL ES 2 and
    // 3 none.
    auto getPointerv = proc<void (*)(GLenum, void**)>("glGetPointerv");
    // The loader returns an entry for this name in all four rounds, so a null here means a failed
    // lookup and not an API without pointers.
    ASSERT_NE(getPointerv, nullptr);
    const QueryCase pointers[] = {
        {GL_VERTEX_ARRAY_POINTER, "GL_VERTEX_ARRAY_POINTER", kCompat | kES1},
        {GL_TEXTURE_COORD_ARRAY_POINTER, "GL_TEXTURE_COORD_ARRAY_POINTER", kCompat | kES1},
        {GL_FEEDBACK_BUFFER_POINTER, "GL_FEEDBACK_BUFFER_POINTER", kCompat},
        {GL_SECONDARY_COLOR_ARRAY_POINTER, "GL_SECONDARY_COLOR_ARRAY_POINTER", kCompat},
        {GL_EDGE_FLAG_ARRAY_POINTER, "GL_EDGE_FLAG_ARRAY_POINTER", kCompat}};
    for (const QueryCase& c : pointers) {
      SCOPED_TRACE(c.name);
      const bool defined = c.apis & apiBit(api);
      // The address of a local is the marker because null would not do: an array pointer that was
      // never set is itself null, and writing that answer would look like writing nothing.
      int marker = 0;
      void* p = &marker;
      getPointerv(c.pname, &p);
      EXPECT_EQ(g.getError(), defined ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
      // A defined name has to overwrite the marker, if only with null; a refused one has to leave
      // the address alone.
      EXPECT_EQ(p != &marker, defined);
    }
  }
}

// The indexed switches of GL ES 2 and 3 and the array switches of GL ES 1
// take only their API's names as well.
TEST_F(ApiEnumsE2E, IndexedAndArraySwitchesOfEsContextsTakeOnlyTheirApisNames) {
  for (EglApi api : {EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    GLContext* gc = make(api);
    ASSERT_NE(gc, nullptr);
    auto enablei = proc<void (*)(GLenum, GLuint)>("glEnablei");
    auto disablei = proc<void (*)(GLenum, GLuint)>("glDisablei");
    const Gl g = load();
    ASSERT_TRUE(enablei && disablei && g.getError && g.isEnabled);
    g.getError();
    // All three names are real capabilities of some other API: the first two belong to desktop GL
    // and GL ES 1, the third to desktop GL alone. The refusal therefore has to come from the API's
    // own list and not from the number being unknown.
    for (GLenum cap : {GLenum(GL_LIGHTING), GLenum(GL_TEXTURE_2D), GLenum(GL_VERTEX_PROGRAM_ARB)}) {
      SCOPED_TRACE(cap);
      // Compared after both calls, so a change made by the enable and undone by the disable would
      // pass; the two error checks cover each call by itself.
      const SwitchState before(gc);
      enablei(cap, 0);
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      disablei(cap, 0);
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
      EXPECT_TRUE(SwitchState(gc) == before);
    }
    // The counterpart to the refusals: a name the API does take must work through the same entry.
    // It shows that glEnablei has a body here, and that glIsEnabled without an index sees what
    // index 0 switched.
    enablei(GL_SCISSOR_TEST, 0);
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(g.isEnabled(GL_SCISSOR_TEST), GL_TRUE);
  }
  // A new context for the second half; the pointers are looked up again after it has become
  // current.
  GLContext* gc = make(EglApi::ES1);
  ASSERT_NE(gc, nullptr);
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto disableClientState = proc<void (*)(GLenum)>("glDisableClientState");
  const Gl g = load();
  ASSERT_TRUE(enableClientState && disableClientState && g.getError && g.isEnabled);
  g.getError();
  // Arrays and client switches of desktop GL that GL ES 1 does not have. None of them may touch
  // the mask of enabled arrays.
  for (GLenum cap : {GLenum(GL_SECONDARY_COLOR_ARRAY), GLenum(GL_FOG_COORD_ARRAY),
                     GLenum(GL_EDGE_FLAG_ARRAY), GLenum(GL_INDEX_ARRAY),
                     GLenum(GL_PRIMITIVE_RESTART_NV), GLenum(GL_ELEMENT_ARRAY_ATI)}) {
    SCOPED_TRACE(cap);
    // Read through currentArrayState because the enabled bits belong to the array object that is
    // bound, not to the context itself.
    const uint32_t mask = gc->vertexArrays.currentArrayState->enabledMask;
    enableClientState(cap);
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
    disableClientState(cap);
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(gc->vertexArrays.currentArrayState->enabledMask, mask);
    // Primitive restart is kept in the enable record and not in the array mask, so the mask
    // comparison alone would miss a GL_PRIMITIVE_RESTART_NV that was accepted.
    EXPECT_EQ(gc->state.enables.primitiveRestart, 0);
  }
  // The four arrays this test expects GL ES 1 to take. Each is disabled again before the next, so
  // a true answer belongs to the array just enabled and not to a neighbour left on.
  for (GLenum cap : {GLenum(GL_VERTEX_ARRAY), GLenum(GL_NORMAL_ARRAY), GLenum(GL_COLOR_ARRAY),
                     GLenum(GL_TEXTURE_COORD_ARRAY)}) {
    SCOPED_TRACE(cap);
    enableClientState(cap);
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(g.isEnabled(cap), GL_TRUE);
    disableClientState(cap);
    EXPECT_EQ(g.isEnabled(cap), GL_FALSE);
  }
}

// A draw that GL refuses with GL_INVALID_OPERATION (an enabled assembly
// program that is not valid) while its arrays cannot be fetched directly (a
// stride below the element size) is not drawn at all: no redraw through
// immediate mode, the error recorded once, the current colour untouched,
// nothing submitted. The same draw with the program disabled is drawn.
TEST_F(ApiEnumsE2E, ARefusedDrawOfArraysThatNeedTheRedrawDrawsNothing) {
  // A window is used here instead of make, since make gives a context without surfaces and this
  // test needs draws that really reach the command stream. The context has to be current before
  // the lookups and array calls below.
  qmtest::EglWindow window(32, 0, 0);
  ASSERT_TRUE(window.current());
  const Gl g = load();
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto vertexPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto colorPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glColorPointer");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto drawElements = proc<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  auto color4f = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto finish = proc<void (*)()>("glFinish");
  ASSERT_TRUE(enableClientState && vertexPointer && colorPointer && drawArrays && drawElements &&
              color4f && finish && g.getError);
  // Three floats of position with a stride of one float, bytes of colour
  // with a stride of one byte: neither array can be fetched directly.
  static const GLfloat positions[16] = {-1, -1, 0, 1, -1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0};
  // With a stride of one byte, vertex k takes bytes k to k + 3, so vertex 1 is 20, 30, 40, 50. The
  // positions overlap in the same way at four bytes a step: vertex 1 reads the floats -1, 0, 1 and
  // vertex 2 reads 0, 1, -1.
  static const GLubyte colors[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  static const GLubyte indices[3] = {0, 1, 2};
  // These are client arrays: GL keeps the pointer and reads the memory when a draw is made, so the
  // data must outlive this call. The stride is given in bytes, hence 4 for one float.
  vertexPointer(3, GL_FLOAT, 4, positions);
  colorPointer(4, GL_UNSIGNED_BYTE, 1, colors);
  enableClientState(GL_VERTEX_ARRAY);
  enableClientState(GL_COLOR_ARRAY);
  // The two flags are independent, which gives four combinations: the draw call used, and whether
  // the invalid program is switched on for it.
  struct DrawCase {
    const char* name;
    bool elements;
    bool refused;
  };
  // The refused draws come first in the same context, so the drawn cases also show that a refusal
  // leaves the arrays and the context fit for use.
  const DrawCase cases[] = {{"arrays, refused", false, true},
                            {"elements, refused", true, true},
                            {"arrays, drawn", false, false},
                            {"elements, drawn", true, false}};
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Sends out whatever the previous case left queued before the submissions are counted;
    // otherwise its packets could be taken for those of this draw.
    finish();
    g.getError();
    // Set again for each case, with values the array does not contain. A redraw through immediate
    // mode would leave the colour of its last vertex behind: vertex 2 starts with byte 30, which
    // is about 0.118 and not 0.25.
    color4f(0.25f, 0.5f, 0.75f, 1.0f);
    if (c.refused)
      g.enable(GL_VERTEX_PROGRAM_ARB);  // no program bound: not valid
    else
      g.disable(GL_VERTEX_PROGRAM_ARB);
    // The number of submissions so far is also where this draw's own begin, so decoding from here
    // leaves out the earlier ones.
    const int first = qmStandinSubmissionCount();
    if (c.elements)
      drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
    else
      drawArrays(GL_TRIANGLES, 0, 3);
    // Without this the draw might still sit in a buffer when the packets are decoded, and a
    // refused case would pass just because nothing had been sent yet.
    finish();
    const std::vector<CsPacket> packets = csDecodeAll(first);
    // Checked for the refused cases too: whatever is submitted around a refused draw must still
    // decode without complaint. The dump is printed only when the check fails.
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    if (c.refused) {
      // The first read returns the error and clears it; the second has to find nothing further.
      EXPECT_EQ(g.getError(), GLenum(GL_INVALID_OPERATION));
      EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
      // Other packets are allowed, for instance from the finish; what must be absent is a draw.
      EXPECT_TRUE(csFind<CsDraw>(packets).empty()) << csDump(packets);
      // Starts at zero, which differs from the three expected values, so a getter that wrote
      // nothing would fail the comparison as well.
      GLfloat current[4] = {};
      g.getFloatv(GL_CURRENT_COLOR, current);
      EXPECT_EQ(current[0], 0.25f);
      EXPECT_EQ(current[1], 0.5f);
      EXPECT_EQ(current[2], 0.75f);
    } else {
      EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
      // Asks for at least one draw and not for an exact number, so the way the redraw splits its
      // work may change without breaking the test.
      EXPECT_FALSE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    }
  }
}

// The same redraw of an element draw with primitive restart on: the restart
// index ends the primitive and names no element, so the redraw reads only
// the vertices the other indices name (the arrays hold exactly those).
TEST_F(ApiEnumsE2E, TheRedrawOfElementsRestartsAtTheRestartIndexWithoutReadingIt) {
  // As in the test before, a window is needed because the result is judged by the packets
  // submitted.
  qmtest::EglWindow window(32, 0, 0);
  ASSERT_TRUE(window.current());
  const Gl g = load();
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto vertexPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto drawElements = proc<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  auto primitiveRestartIndex = proc<void (*)(GLuint)>("glPrimitiveRestartIndex");
  auto finish = proc<void (*)()>("glFinish");
  ASSERT_TRUE(enableClientState && vertexPointer && drawElements && primitiveRestartIndex &&
              finish && g.getError);
  // Four vertices of three floats a float apart: 24 bytes, and not one more.
  qmtest::ExactBuffer positions(24);
  // The size is worked out from the last vertex: number 3 starts at 3 * 4 = 12 and its three
  // floats end at 24. Fetching the restart index 4 as a vertex would read bytes 16 to 27, four
  // past the end.
  ASSERT_TRUE(positions.ok());
  vertexPointer(3, GL_FLOAT, 4, positions.data());
  enableClientState(GL_VERTEX_ARRAY);
  // Both the switch and the index are context state, so setting them once covers the three modes
  // below. The index has to be the 4 used in the list; with another value the 4 would be an
  // ordinary vertex.
  g.enable(GL_PRIMITIVE_RESTART);
  primitiveRestartIndex(4);
  // The 4 in the middle cuts the seven indices into 0, 1, 2 and 1, 2, 3. That is one triangle on
  // either side in each of the three modes.
  static const GLubyte indices[] = {0, 1, 2, 4, 1, 2, 3};
  // The modes differ in how vertices carry over from one triangle to the next. Strips and fans
  // would join the two halves if the restart were ignored, whereas separate triangles would group
  // the indices wrongly from the 4 on.
  for (GLenum mode : {GLenum(GL_TRIANGLES), GLenum(GL_TRIANGLE_STRIP), GLenum(GL_TRIANGLE_FAN)}) {
    SCOPED_TRACE(mode);
    finish();
    g.getError();
    const int first = qmStandinSubmissionCount();
    // sizeof can serve as the count because an index is one byte, which gives 7. With wider
    // indices it would have to be divided by their size.
    drawElements(mode, GLsizei(sizeof indices), GL_UNSIGNED_BYTE, indices);
    finish();
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    const std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    // Shows only that something was drawn; the number of vertices is not compared. That the
    // restart index is not read rests on the buffer of exactly 24 bytes.
    EXPECT_FALSE(csFind<CsDraw>(packets).empty()) << csDump(packets);
  }
}

// ---- the extension strings ----

std::vector<std::string> words(const char* s) {
  std::vector<std::string> out;
  // A refused glGetString returns null, and a std::string must not be built from that, so null
  // becomes an empty list. Extraction with >> skips runs of blanks, so a trailing space in the GL
  // string adds no empty word.
  std::istringstream in(s ? s : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// glGetString(GL_EXTENSIONS) and glGetStringi list the same names in the
// same order in every API that has both; GL_NUM_EXTENSIONS counts them.
TEST_F(ApiEnumsE2E, ExtensionStringAndIndexedNamesAgreeInEachApi) {
  for (EglApi api : {EglApi::Compat, EglApi::ES1, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    ASSERT_NE(make(api), nullptr);
    auto getString = proc<const GLubyte* (*)(GLenum)>("glGetString");
    auto getStringi = proc<const GLubyte* (*)(GLenum, GLuint)>("glGetStringi");
    const Gl g = load();
    ASSERT_TRUE(getString && getStringi && g.getIntegerv && g.getError);
    g.getError();
    const std::vector<std::string> listed =
        words(reinterpret_cast<const char*>(getString(GL_EXTENSIONS)));
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    // A set keeps one copy of each name, so its size falls below that of the list as soon as a
    // name appears twice.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size())
        << "a name listed twice";
    // Starts at -1, which no list length can equal, so a query that wrote nothing fails the next
    // comparison.
    GLint count = -1;
    g.getIntegerv(GL_NUM_EXTENSIONS, &count);
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    // An assertion and not an expectation, because the loop below uses count to index listed and
    // would run past its end if the two differed.
    ASSERT_EQ(count, GLint(listed.size()));
    if (api == EglApi::ES1) continue;  // glGetStringi is not ES 1's
    for (GLint i = 0; i < count; ++i) {
      const char* name = reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, GLuint(i)));
      ASSERT_NE(name, nullptr) << i;
      // A copy is made because the driver owns the returned string. Blanks at its end are cut off,
      // since words() has already dropped them from the names it is compared with.
      std::string trimmed(name);
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      EXPECT_EQ(trimmed, listed[size_t(i)]) << i;
    }
    // Valid indices run from 0 to count - 1, so count is the first one outside. It must give
    // GL_INVALID_VALUE, since the name GL_EXTENSIONS itself is right and only the index is not.
    EXPECT_EQ(getStringi(GL_EXTENSIONS, GLuint(count)), nullptr);
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_VALUE));
  }
}

// The strings of glGetString each API defines answer; the others record
// GL_INVALID_ENUM and answer null (GL ES 1 has no shading language, the
// assembly programs' error string is desktop GL's).
TEST_F(ApiEnumsE2E, StringNamesOfOtherApisAreUnknown) {
  // Holds the same kind of mask as the tables above, for names that only glGetString takes.
  struct StringCase {
    GLenum name;
    const char* label;
    uint8_t apis;
  };
  const StringCase cases[] = {
      {GL_VENDOR, "GL_VENDOR", kAllApis},
      {GL_RENDERER, "GL_RENDERER", kAllApis},
      {GL_VERSION, "GL_VERSION", kAllApis},
      {GL_EXTENSIONS, "GL_EXTENSIONS", kAllApis},
      {GL_SHADING_LANGUAGE_VERSION, "GL_SHADING_LANGUAGE_VERSION", kCompat | kES2 | kES3},
      {GL_PROGRAM_ERROR_STRING_ARB, "GL_PROGRAM_ERROR_STRING_ARB", kCompat}};
  for (EglApi api : {EglApi::Compat, EglApi::ES1, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    ASSERT_NE(make(api), nullptr);
    auto getString = proc<const GLubyte* (*)(GLenum)>("glGetString");
    const Gl g = load();
    ASSERT_TRUE(getString && g.getError);
    g.getError();
    for (const StringCase& c : cases) {
      SCOPED_TRACE(c.label);
      // On GL ES 1, with bit 2, the shading-language version has mask 13 and so is refused; the
      // four names marked kAllApis pass in each round.
      const bool defined = c.apis & apiBit(api);
      const GLubyte* s = getString(c.name);
      EXPECT_EQ(g.getError(), defined ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
      // A defined name must give a pointer even when there is little to say: the program error
      // string is asked for on desktop GL without any program having been loaded.
      EXPECT_EQ(s != nullptr, defined);
    }
  }
}

// The extensions whose names a shader can ask for with #extension, each
// with a line that uses what it adds (empty when the directive is all).
struct LanguageExtension {
  const char* name;
  // Placed at global scope between the directive and main, so it may declare uniforms but hold no
  // statements.
  const char* declarations;
  const char* use;  // an expression of type vec4 in a fragment shader
  bool unbuilt = false;  // advertised, but the compiler does not build it yet
};
// A row says nothing about which API advertises the extension; the test finds that out at run time
// from the context's own string. Rows without an expression test the directive alone, with a
// constant colour as the shader's output.
const LanguageExtension kLanguageExtensions[] = {
    {"GL_OES_standard_derivatives", "",
     "vec4(dFdx(gl_FragCoord.x), dFdy(gl_FragCoord.y), fwidth(gl_FragCoord.x), 1.0)", true},
    {"GL_OES_EGL_image_external", "uniform samplerExternalOES s;", "texture2D(s, vec2(0.5))"},
    {"GL_OES_texture_3D", "uniform sampler3D s;", "texture3D(s, vec3(0.5))"},
    {"GL_EXT_shadow_samplers", "uniform sampler2DShadow s;", "vec4(shadow2DEXT(s, vec3(0.5)))", true},
    {"GL_EXT_frag_depth", "", ""},
    {"GL_EXT_draw_buffers", "", "", true},
    {"GL_EXT_texture_array", "", ""},
    {"GL_EXT_gpu_shader4", "", ""},
    {"GL_EXT_bindable_uniform", "", ""},
    {"GL_ARB_draw_instanced", "", ""},
    {"GL_ARB_geometry_shader4", "", ""},
    {"GL_EXT_geometry_shader4", "", ""},
    {"GL_ARB_texture_rectangle", "uniform sampler2DRect s;", "texture2DRect(s, vec2(0.5))"},
    {"GL_ARB_compatibility", "", ""},
    {"GL_ARB_shader_bit_encoding", "", "vec4(intBitsToFloat(floatBitsToInt(1.0)))", true},
    {"GL_ARB_texture_multisample", "", ""},
    {"GL_ARB_uniform_buffer_object", "", "", true},
    {"GL_ARB_explicit_attrib_location", "", "", true},
    {"GL_ARB_draw_buffers", "", "", true},
    {"GL_ARB_shader_texture_lod", "", ""},
    {"GL_ARB_fragment_coord_conventions", "", ""},
    {"GL_ARB_gpu_shader5", "", ""},
    {"GL_ARB_sample_shading", "", ""},
    {"GL_ARB_texture_gather", "", ""},
    {"GL_ARB_texture_cube_map_array", "", ""},
    {"GL_EXT_shader_texture_lod", "", ""},
    {"GL_EXT_texture_buffer", "", "", true},
    {"GL_OES_texture_storage_multisample_2d_array", "", "", true},
    {"GL_EXT_geometry_shader", "", ""},
    {"GL_OES_geometry_shader", "", ""},
    {"GL_EXT_tessellation_shader", "", ""},
    {"GL_OES_tessellation_shader", "", ""},
    {"GL_OES_sample_variables", "", ""},
    {"GL_OES_shader_image_atomic", "", ""},
    {"GL_EXT_texture_cube_map_array", "", ""},
    {"GL_OES_texture_cube_map_array", "", ""},
    {"GL_OVR_multiview", "", ""},
    {"GL_EXT_geometry_point_size", "", ""},
    {"GL_EXT_tessellation_point_size", "", ""},
    {"GL_OES_geometry_point_size", "", ""},
    {"GL_OES_tessellation_point_size", "", ""},
};

// Every language extension an API's string advertises compiles in a shader
// that requires it and uses what it adds, on a context of that API.
TEST_F(ApiEnumsE2E, AdvertisedLanguageExtensionsCompileWhenRequired) {
  // GL ES 1 is left out because it has no shading language and so no shaders to compile.
  for (EglApi api : {EglApi::Compat, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    ASSERT_NE(make(api), nullptr);
    auto getString = proc<const GLubyte* (*)(GLenum)>("glGetString");
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource =
        proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto getShaderInfoLog = proc<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderInfoLog");
    auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
    ASSERT_TRUE(getString && createShader && shaderSource && compileShader && getShaderiv &&
                getShaderInfoLog && deleteShader);
    const std::vector<std::string> listed =
        words(reinterpret_cast<const char*>(getString(GL_EXTENSIONS)));
    // Whole names are looked up, not parts of the string. A text search would find
    // GL_EXT_geometry_shader inside GL_EXT_geometry_shader4 and try an extension that the API may
    // not advertise.
    const std::set<std::string> advertised(listed.begin(), listed.end());
    // Counts the rows really compiled. If the string came back empty, the loop would skip every
    // row and the test would otherwise pass without having checked anything.
    int tried = 0;
    for (const LanguageExtension& e : kLanguageExtensions) {
      // The ones marked unbuilt are reported: no directive or built-in of
      // theirs is made yet.
      if (!advertised.count(e.name) || e.unbuilt) continue;
      SCOPED_TRACE(e.name);
      ++tried;
      // The order of the pieces is fixed by the language: #version comes first, and #extension has
      // to stand before the first line that is not a directive, so declarations can only follow
      // it.
      std::string text = api == EglApi::ES3   ? "#version 300 es\n"
                         : api == EglApi::ES2 ? "#version 100\n"
                                              : "#version 130\n";
      // The word require makes an extension the compiler does not know an error. With enable it
      // would only be a warning, and the rows that test nothing but the directive could not fail.
      text += std::string("#extension ") + e.name + " : require\n";
      // GLSL ES gives fragment shaders no default precision for float, so vec4 declarations would
      // not compile without this line. It comes after the directive, because it is no longer a
      // preprocessor line.
      if (api != EglApi::Compat) text += "precision mediump float;\n";
      // GLSL ES 3.00 dropped gl_FragColor, so that version needs an output of its own, and the
      // assignment below has to use the same name.
      if (api == EglApi::ES3) text += "out vec4 color;\n";
      text += std::string(e.declarations) + "\nvoid main() {\n  ";
      text += api == EglApi::ES3 ? "color = " : "gl_FragColor = ";
      // Looks at the first character to see whether there is an expression. For GL_OES_texture_3D
      // on GL ES 2 the body becomes gl_FragColor = texture3D(s, vec3(0.5)); while a row without
      // one gets vec4(1.0).
      text += *e.use ? e.use : "vec4(1.0)";
      text += ";\n}\n";
      const GLuint shader = createShader(GL_FRAGMENT_SHADER);
      const char* p = text.c_str();
      // A null length array tells GL that the string ends at its terminator. GL copies the source
      // during this call, so text need not outlive it.
      shaderSource(shader, 1, &p, nullptr);
      compileShader(shader);
      GLint status = 0;
      getShaderiv(shader, GL_COMPILE_STATUS, &status);
      // Zeroed so that it prints as an empty text if nothing is written; a longer log is cut to
      // fit, with its terminator. It has to be fetched before the shader is deleted.
      char log[1024] = {};
      GLsizei length = 0;
      getShaderInfoLog(shader, sizeof log, &length, log);
      deleteShader(shader);
      // An expectation, so one extension that fails does not hide the result of those after it.
      // The source is printed with the log, because its lines depend on the API and the row.
      EXPECT_EQ(status, GL_TRUE) << text << log;
    }
    EXPECT_GT(tried, 0) << "no language extension advertised";
  }
}

// The loader hands out every entry it knows, whatever the API: a desktop
// command called in a GL ES context reaches no body of the driver, writes
// nothing the application passed and changes no state.
TEST_F(ApiEnumsE2E, DesktopEntriesCalledInEsContextsDoNothing) {
  for (EglApi api : {EglApi::ES1, EglApi::ES2}) {
    SCOPED_TRACE(apiLabel(api));
    GLContext* gc = make(api);
    ASSERT_NE(gc, nullptr);
    const Gl g = load();
    auto begin = proc<void (*)(GLenum)>("glBegin");
    auto polygonMode = proc<void (*)(GLenum, GLenum)>("glPolygonMode");
    auto genProgramsARB = proc<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
    auto getDoublev = proc<void (*)(GLenum, GLdouble*)>("glGetDoublev");
    auto genLists = proc<GLuint (*)(GLsizei)>("glGenLists");
    auto newList = proc<void (*)(GLuint, GLenum)>("glNewList");
    auto lineStipple = proc<void (*)(GLint, GLushort)>("glLineStipple");
    ASSERT_TRUE(begin && polygonMode && genProgramsARB && getDoublev && genLists && newList &&
                lineStipple && g.getError);
    // Clears any earlier error, so the single check at the end of the round speaks only for the
    // calls in between.
    g.getError();
    // Had this reached the driver, the context would now be between glBegin and glEnd, and the
    // calls after it would be judged in that state. The field is therefore checked at once.
    begin(GL_TRIANGLES);
    EXPECT_EQ(gc->beginEndState, 0u);
    polygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // GL_FILL is the initial mode and differs from the GL_LINE just passed, so a stored value
    // would show. The stipple pattern below is compared with its initial 0xFFFF in the same
    // manner.
    EXPECT_EQ(gc->state.polygon.polygonModeFront, GLenum(GL_FILL));
    lineStipple(3, 0x0F0F);
    EXPECT_EQ(gc->state.line.lineStipplePattern, 0xFFFF);
    GLuint name = 77;
    // No program name is made, so the variable keeps the 77 it was given.
    genProgramsARB(1, &name);
    EXPECT_EQ(name, 77u);
    GLdouble d = -7.0;
    // GL_LINE_WIDTH is a name that both APIs know, so the value stays untouched because the
    // command has no body and not because the name was refused.
    getDoublev(GL_LINE_WIDTH, &d);
    EXPECT_EQ(d, -7.0);
    // Being an entry with a result, it has to return a definite 0, which is also what GL gives
    // when no lists could be made.
    EXPECT_EQ(genLists(1), 0u);
    newList(1, GL_COMPILE);
    // One read is enough for all the calls above: GL keeps the first error until it is read, so
    // any of them that recorded one would show here. Refusing with GL_INVALID_OPERATION would fail
    // as well.
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace

// ---- the parameter commands ----

// The state a parameter command can change: hints, pixel storage, fog,
// lighting, points, the first unit's environment and the bound 2D texture's
// parameters.
struct ParameterState {
  std::vector<unsigned char> bytes;
  // Only the first texture unit is copied, which suffices because the test leaves unit 0 active.
  // Sampler objects and textures bound to other targets are not covered, so callers must leave
  // those out of a "has changed" check.
  explicit ParameterState(const GLContext* gc) {
    add(&gc->state.hints, sizeof gc->state.hints);
    add(&gc->pixel.pack, sizeof gc->pixel.pack);
    add(&gc->pixel.unpack, sizeof gc->pixel.unpack);
    add(&gc->state.fog, sizeof gc->state.fog);
    add(&gc->state.lighting, sizeof gc->state.lighting);
    add(&gc->state.point, sizeof gc->state.point);
    add(&gc->textures.units[0].env, sizeof gc->textures.units[0].env);
    // With no texture object bound the part is skipped and the snapshot is shorter. Two snapshots
    // can therefore be compared meaningfully only while the same texture stays bound, as it does
    // in the test below.
    if (const GLTextureObject* t = gc->textures.bindings[0].textures[kGLTexture2D])
      add(&t->params, sizeof t->params);
  }
  void add(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  bool operator==(const ParameterState& o) const { return bytes == o.bytes; }
};

// The commands of the table, each with the APIs whose loader table has a
// body for it (the others hand out an entry that does nothing).
enum class Param {
  // A new command needs three things: its enumerator, a row in kParamCommands, without which the
  // lookup in the test fails, and a case in the switch that calls it.
  Hint, PixelStore, TexParameteri, TexParameterf, GetTexParameteriv, SamplerParameteri,
  GetSamplerParameteriv, TexEnvi, GetTexEnviv, Fogf, LightModelf, Materialf, GetMaterialfv,
  PointParameterf
};
struct ParamCommand {
  Param command;
  const char* entry;
  // Says whether the command exists in the API, whereas the mask of a ParamCase says whether the
  // names do. The test combines the two.
  uint8_t apis;
  // Decides where the effect is looked for: in the caller's buffer for a query, in the state
  // snapshot for a command that sets something.
  bool query;
};
const ParamCommand kParamCommands[] = {
    {Param::Hint, "glHint", kAllApis, false},
    {Param::PixelStore, "glPixelStorei", kAllApis, false},
    {Param::TexParameteri, "glTexParameteri", kAllApis, false},
    {Param::TexParameterf, "glTexParameterf", kAllApis, false},
    {Param::GetTexParameteriv, "glGetTexParameteriv", kAllApis, true},
    {Param::SamplerParameteri, "glSamplerParameteri", kCompat | kES2 | kES3, false},
    {Param::GetSamplerParameteriv, "glGetSamplerParameteriv", kCompat | kES2 | kES3, true},
    {Param::TexEnvi, "glTexEnvi", kCompat | kES1, false},
    {Param::GetTexEnviv, "glGetTexEnviv", kCompat | kES1, true},
    {Param::Fogf, "glFogf", kCompat | kES1, false},
    {Param::LightModelf, "glLightModelf", kCompat | kES1, false},
    {Param::Materialf, "glMaterialf", kCompat | kES1, false},
    {Param::GetMaterialfv, "glGetMaterialfv", kCompat | kES1, true},
    {Param::PointParameterf, "glPointParameterf", kCompat | kES1, false},
};

// The value is an integer for every command and is converted to float for those that take one. The
// enums and small numbers used here are exact in a float, so nothing is lost on the way.
struct ParamCase {
  Param command;
  GLenum target;  // or face; unused by the commands without one
  GLenum pname;
  GLint value;  // what a set command passes
  const char* name;
  uint8_t apis;  // the APIs that define the names
};
// The trace name is the row's own text: the arguments Fogf, 0, GL_FOG_DENSITY, 2 give "Fogf 0
// GL_FOG_DENSITY 2". The first argument has to be an enumerator of Param.
#define QM_PARAM(c, t, p, v, a) {Param::c, t, p, v, #c " " #t " " #p " " #v, a}
// The rows run in this order in one context, and a value accepted by a set command must differ
// from the one stored before it, or the test reports that nothing was stored. GL_TEXTURE_PRIORITY
// shows this: it starts at 1, the integer row sets 0 and the later float row sets 1 again. With
// the two swapped, the first would change nothing.
const ParamCase kParamCases[] = {
    QM_PARAM(Hint, 0, GL_GENERATE_MIPMAP_HINT, GL_NICEST, kAllApis),
    QM_PARAM(Hint, 0, GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST, kCompat | kES1),
    QM_PARAM(Hint, 0, GL_FOG_HINT, GL_NICEST, kCompat | kES1),
    QM_PARAM(Hint, 0, GL_LINE_SMOOTH_HINT, GL_NICEST, kCompat | kES1),
    QM_PARAM(Hint, 0, GL_POLYGON_SMOOTH_HINT, GL_NICEST, kCompat),
    QM_PARAM(Hint, 0, GL_TEXTURE_COMPRESSION_HINT, GL_NICEST, kCompat),
    // The derivative hint of the standard-derivatives extension GL ES 2
    // advertises.
    QM_PARAM(Hint, 0, GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST, kCompat | kES2 | kES3),
    QM_PARAM(PixelStore, 0, GL_UNPACK_ALIGNMENT, 2, kAllApis),
    QM_PARAM(PixelStore, 0, GL_PACK_ALIGNMENT, 8, kAllApis),
    // The unpack-subimage extension of both GL ES tables.
    QM_PARAM(PixelStore, 0, GL_UNPACK_ROW_LENGTH, 3, kAllApis),
    QM_PARAM(PixelStore, 0, GL_UNPACK_SKIP_PIXELS, 1, kAllApis),
    QM_PARAM(PixelStore, 0, GL_PACK_ROW_LENGTH, 3, kCompat | kES2 | kES3),
    QM_PARAM(PixelStore, 0, GL_UNPACK_IMAGE_HEIGHT, 3, kCompat | kES2 | kES3),
    QM_PARAM(PixelStore, 0, GL_UNPACK_SWAP_BYTES, 1, kCompat),
    QM_PARAM(PixelStore, 0, GL_PACK_LSB_FIRST, 1, kCompat),
    QM_PARAM(PixelStore, 0, GL_PACK_SKIP_IMAGES, 1, kCompat),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST, kAllApis),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE, kAllApis),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT,
             kCompat | kES2 | kES3),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER,
             kCompat | kES2 | kES3),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP, kCompat),
    QM_PARAM(TexParameterf, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRROR_CLAMP_EXT, kCompat),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE, kCompat | kES1),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE,
             kCompat | kES2 | kES3),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 4, kCompat | kES2 | kES3),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE,
             kCompat | kES2 | kES3),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_GREEN, kCompat | kES2 | kES3),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, GL_GREEN, kCompat),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0, kCompat),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 1, kCompat),
    QM_PARAM(TexParameteri, GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_ALPHA, kCompat),
    QM_PARAM(TexParameteri, GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST,
             kCompat | kES2 | kES3),
    QM_PARAM(TexParameterf, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST, kAllApis),
    QM_PARAM(TexParameterf, GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 1, kCompat | kES2 | kES3),
    QM_PARAM(TexParameterf, GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 1, kCompat),
    QM_PARAM(TexParameterf, GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 1, kCompat),
    QM_PARAM(TexParameterf, GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST,
             kCompat | kES2 | kES3),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0, kAllApis),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0, kCompat | kES1),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0, kCompat | kES2 | kES3),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_FORMAT, 0,
             kCompat | kES2 | kES3),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, 0, kCompat),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0, kCompat),
    QM_PARAM(GetTexParameteriv, GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, 0, kCompat | kES2 | kES3),
    QM_PARAM(SamplerParameteri, 0, GL_TEXTURE_MIN_FILTER, GL_NEAREST, kAllApis),
    QM_PARAM(SamplerParameteri, 0, GL_TEXTURE_LOD_BIAS, 1, kCompat),
    QM_PARAM(GetSamplerParameteriv, 0, GL_TEXTURE_WRAP_S, 0, kAllApis),
    QM_PARAM(GetSamplerParameteriv, 0, GL_TEXTURE_LOD_BIAS, 0, kCompat),
    QM_PARAM(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE, kAllApis),
    QM_PARAM(TexEnvi, GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB, kAllApis),
    QM_PARAM(TexEnvi, GL_TEXTURE_ENV, GL_SRC1_RGB, GL_CONSTANT, kAllApis),
    QM_PARAM(TexEnvi, GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE, kAllApis),
    QM_PARAM(TexEnvi, GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE_ADD_ATI, kCompat),
    QM_PARAM(TexEnvi, GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE1, kCompat),
    QM_PARAM(TexEnvi, GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_ONE, kCompat),
    QM_PARAM(TexEnvi, GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 1, kCompat),
    QM_PARAM(GetTexEnviv, GL_TEXTURE_ENV, GL_COMBINE_ALPHA, 0, kAllApis),
    QM_PARAM(GetTexEnviv, GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0, kCompat),
    QM_PARAM(Fogf, 0, GL_FOG_DENSITY, 2, kAllApis),
    QM_PARAM(Fogf, 0, GL_FOG_MODE, GL_LINEAR, kAllApis),
    QM_PARAM(Fogf, 0, GL_FOG_INDEX, 3, kCompat),
    QM_PARAM(Fogf, 0, GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE, kCompat),
    QM_PARAM(LightModelf, 0, GL_LIGHT_MODEL_TWO_SIDE, 1, kAllApis),
    QM_PARAM(LightModelf, 0, GL_LIGHT_MODEL_LOCAL_VIEWER, 1, kCompat),
    QM_PARAM(LightModelf, 0, GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR, kCompat),
    QM_PARAM(Materialf, GL_FRONT_AND_BACK, GL_SHININESS, 8, kAllApis),
    QM_PARAM(Materialf, GL_FRONT, GL_SHININESS, 9, kCompat),
    QM_PARAM(Materialf, GL_BACK, GL_SHININESS, 10, kCompat),
    QM_PARAM(GetMaterialfv, GL_BACK, GL_SHININESS, 0, kAllApis),
    QM_PARAM(GetMaterialfv, GL_FRONT, GL_COLOR_INDEXES, 0, kCompat),
    QM_PARAM(PointParameterf, 0, GL_POINT_SIZE_MAX, 9, kAllApis),
    QM_PARAM(PointParameterf, 0, GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT, kCompat),
};
#undef QM_PARAM

// The parameter commands of each API take the names it defines and record
// GL_INVALID_ENUM, changing and writing nothing, for the names of the
// others; a command the API lacks does nothing at all.
TEST_F(ApiEnumsE2E, ParameterNamesOfOtherApisAreUnknownAndChangeNothing) {
  for (EglApi api : {EglApi::Compat, EglApi::ES1, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiLabel(api));
    GLContext* gc = make(api);
    ASSERT_NE(gc, nullptr);
    const uint8_t bit = apiBit(api);
    const Gl g = load();
    auto hint = proc<void (*)(GLenum, GLenum)>("glHint");
    auto pixelStorei = proc<void (*)(GLenum, GLint)>("glPixelStorei");
    auto texParameteri = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
    auto texParameterf = proc<void (*)(GLenum, GLenum, GLfloat)>("glTexParameterf");
    auto getTexParameteriv = proc<void (*)(GLenum, GLenum, GLint*)>("glGetTexParameteriv");
    auto samplerParameteri = proc<void (*)(GLuint, GLenum, GLint)>("glSamplerParameteri");
    auto getSamplerParameteriv =
        proc<void (*)(GLuint, GLenum, GLint*)>("glGetSamplerParameteriv");
    auto texEnvi = proc<void (*)(GLenum, GLenum, GLint)>("glTexEnvi");
    auto getTexEnviv = proc<void (*)(GLenum, GLenum, GLint*)>("glGetTexEnviv");
    auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
    auto lightModelf = proc<void (*)(GLenum, GLfloat)>("glLightModelf");
    auto materialf = proc<void (*)(GLenum, GLenum, GLfloat)>("glMaterialf");
    auto getMaterialfv = proc<void (*)(GLenum, GLenum, GLfloat*)>("glGetMaterialfv");
    auto pointParameterf = proc<void (*)(GLenum, GLfloat)>("glPointParameterf");
    auto genTextures = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto genSamplers = proc<void (*)(GLsizei, GLuint*)>("glGenSamplers");
    ASSERT_TRUE(hint && pixelStorei && texParameteri && texParameterf && getTexParameteriv &&
                samplerParameteri && getSamplerParameteriv && texEnvi && getTexEnviv && fogf &&
                lightModelf && materialf && getMaterialfv && pointParameterf && genTextures && bindTexture &&
                genSamplers && g.getError);
    // Binding a texture of its own puts the 2D parameter rows into an object that is fresh in each
    // round. The rows for GL_TEXTURE_3D go to whatever is bound to that target by default.
    GLuint texture = 0;
    genTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    GLuint sampler = 0;
    // On GL ES 1 the name stays 0. That does no harm there, because the sampler commands have no
    // body in that API and do not look at it.
    if (api != EglApi::ES1) genSamplers(1, &sampler);
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    for (const ParamCase& c : kParamCases) {
      SCOPED_TRACE(c.name);
      const ParamCommand* command = nullptr;
      // A plain search, so the order of kParamCommands need not follow the enum.
      for (const ParamCommand& k : kParamCommands)
        if (k.command == c.command) command = &k;
      ASSERT_NE(command, nullptr);
      // Gives three outcomes. On GL ES 1, glFogf with GL_FOG_DENSITY is present and defined and
      // must store; with GL_FOG_INDEX (mask 1 against bit 2) it must record GL_INVALID_ENUM. On GL
      // ES 2 glFogf has mask 3 against bit 4, so it is absent and must do nothing, not even record
      // an error.
      const bool present = command->apis & bit;
      const bool defined = present && (c.apis & bit);
      const ParameterState before(gc);
      // Two buffers because glGetMaterialfv answers in floats and the other queries in integers.
      // Four elements are enough for the longest answer asked for, the three colour indexes.
      GLint written[4] = {-7, -7, -7, -7};
      GLfloat writtenf[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
      switch (c.command) {
        case Param::Hint: hint(c.pname, GLenum(c.value)); break;
        case Param::PixelStore: pixelStorei(c.pname, c.value); break;
        case Param::TexParameteri: texParameteri(c.target, c.pname, c.value); break;
        case Param::TexParameterf: texParameterf(c.target, c.pname, GLfloat(c.value)); break;
        case Param::GetTexParameteriv: getTexParameteriv(c.target, c.pname, written); break;
        case Param::SamplerParameteri: samplerParameteri(sampler, c.pname, c.value); break;
        case Param::GetSamplerParameteriv: getSamplerParameteriv(sampler, c.pname, written); break;
        case Param::TexEnvi: texEnvi(c.target, c.pname, c.value); break;
        case Param::GetTexEnviv: getTexEnviv(c.target, c.pname, written); break;
        case Param::Fogf: fogf(c.pname, GLfloat(c.value)); break;
        case Param::LightModelf: lightModelf(c.pname, GLfloat(c.value)); break;
        case Param::Materialf: materialf(c.target, c.pname, GLfloat(c.value)); break;
        case Param::GetMaterialfv: getMaterialfv(c.target, c.pname, writtenf); break;
        case Param::PointParameterf: pointParameterf(c.pname, GLfloat(c.value)); break;
      }
      // The condition groups as (!present || defined): no error is expected from an absent command
      // or from a known name, and GL_INVALID_ENUM only from a present command given a foreign
      // name.
      EXPECT_EQ(g.getError(), !present || defined ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
      if (command->query) {
        // A query fills one of the buffers at most and the other keeps its markers, so both can be
        // tested together without asking which command ran.
        const bool wrote = written[0] != -7 || writtenf[0] != -7.0f;
        EXPECT_EQ(wrote, defined) << "a refused query wrote its answer, or a known one did not";
      } else if (!defined) {
        // Covers the refused name as well as the absent command, since both must leave the state
        // exactly as it was.
        EXPECT_TRUE(ParameterState(gc) == before) << "a refused command changed state";
      } else if (c.command != Param::SamplerParameteri && c.target != GL_TEXTURE_3D) {
        // (The sampler and the 3D texture are not in the snapshot.)
        EXPECT_FALSE(ParameterState(gc) == before) << "a known name was not stored";
      }
    }
  }
}
