// Fixed-function state reached through a sequence of changes, through Mesa's
// loader: a context that drew, then changed its lighting, fog, texture
// environment, coordinate generation, point, normal, clip-plane or alpha-test
// state, draws with the registers, the vertex and pixel programs and the
// constants those programs read that a fresh context set straight to that
// state draws with.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "draw_registers.h"
#include "driver/device.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "sm3_disassembler.h"

namespace fixed_function_fresh_state {

// Looks an entry point up by name and casts it to the caller's type. The cast is unchecked, so
// `Fn` must match the real signature, and a failed lookup gives a null pointer that `Gl::complete`
// finds later.
template <typename Fn>
Fn entry(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// Declares a member named without the gl prefix, typed from the header's own prototype and
// initialized by looking up the prefixed name. `QM_FF_ENTRY(Fogi)` becomes a pointer of glFogi's
// type loaded from "glFogi".
#define QM_FF_ENTRY(name) decltype(&::gl##name) name = entry<decltype(&::gl##name)>("gl" #name)

// The GL entry points the tests call, loaded as the object is constructed. Callers check
// `complete` before the first call through any of them.
struct Gl {
  QM_FF_ENTRY(Enable);
  QM_FF_ENTRY(Disable);
  QM_FF_ENTRY(GenTextures);
  QM_FF_ENTRY(BindTexture);
  QM_FF_ENTRY(TexImage2D);
  QM_FF_ENTRY(TexParameteri);
  QM_FF_ENTRY(DrawArrays);
  QM_FF_ENTRY(Flush);
  QM_FF_ENTRY(GetError);
  QM_FF_ENTRY(Lightfv);
  QM_FF_ENTRY(Lightf);
  QM_FF_ENTRY(LightModeli);
  QM_FF_ENTRY(LightModelfv);
  QM_FF_ENTRY(ColorMaterial);
  QM_FF_ENTRY(Materialfv);
  QM_FF_ENTRY(Materialf);
  QM_FF_ENTRY(Color4f);
  QM_FF_ENTRY(Fogi);
  QM_FF_ENTRY(Fogf);
  QM_FF_ENTRY(Fogfv);
  QM_FF_ENTRY(Hint);
  QM_FF_ENTRY(TexEnvi);
  QM_FF_ENTRY(TexEnvfv);
  QM_FF_ENTRY(TexGeni);
  QM_FF_ENTRY(TexGenfv);
  QM_FF_ENTRY(PointSize);
  QM_FF_ENTRY(ClipPlane);
  QM_FF_ENTRY(AlphaFunc);
  QM_FF_ENTRY(MatrixMode);
  QM_FF_ENTRY(LoadIdentity);
  QM_FF_ENTRY(Translatef);
  // These four take their types from the typedefs in glext.h instead of from prototypes, so they
  // are written out without the macro.
  PFNGLACTIVETEXTUREPROC ActiveTexture = entry<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  PFNGLPOINTPARAMETERFPROC PointParameterf = entry<PFNGLPOINTPARAMETERFPROC>("glPointParameterf");
  PFNGLPOINTPARAMETERFVPROC PointParameterfv =
      entry<PFNGLPOINTPARAMETERFVPROC>("glPointParameterfv");
  PFNGLPOINTPARAMETERIPROC PointParameteri = entry<PFNGLPOINTPARAMETERIPROC>("glPointParameteri");

  // The array is kept by hand: an entry point added above must be added here too, or a failed
  // lookup would first appear as a call through null.
  bool complete() const {
    const void* const all[] = {(void*)Enable,
                               (void*)Disable,
                               (void*)GenTextures,
                               (void*)BindTexture,
                               (void*)TexImage2D,
                               (void*)TexParameteri,
                               (void*)DrawArrays,
                               (void*)Flush,
                               (void*)GetError,
                               (void*)Lightfv,
                               (void*)Lightf,
                               (void*)LightModeli,
                               (void*)LightModelfv,
                               (void*)ColorMaterial,
                               (void*)Materialfv,
                               (void*)Materialf,
                               (void*)Color4f,
                               (void*)Fogi,
                               (void*)Fogf,
                               (void*)Fogfv,
                               (void*)Hint,
                               (void*)TexEnvi,
                               (void*)TexEnvfv,
                               (void*)TexGeni,
                               (void*)TexGenfv,
                               (void*)PointSize,
                               (void*)ClipPlane,
                               (void*)AlphaFunc,
                               (void*)MatrixMode,
                               (void*)LoadIdentity,
                               (void*)Translatef,
                               (void*)ActiveTexture,
                               (void*)PointParameterf,
                               (void*)PointParameterfv,
                               (void*)PointParameteri};
    for (const void* p : all)
      if (!p) return false;
    return true;
  }
};

#undef QM_FF_ENTRY

// The constant slots a disassembled program reads from its file: each cN
// it names (a matrix product's rows), and for an operand addressed by a loop counter the slots the
// loop's integer constant walks (all eight lights' slots when the loop's
// counts are not in the text). Slots the program defines itself are left
// out: their values are in the text.
std::set<uint32_t> slotsRead(const std::string& text) {
  // Kept apart until the end, so that a slot the program defines is removed wherever its def
  // stands relative to its uses.
  std::set<uint32_t> defined, read;
  std::map<std::string, std::vector<int>> loops;  // integer register: count, start, step
  // Used as a stack. The innermost open loop is at the back, and that is the one aL refers to.
  std::vector<std::string> open;                  // the loops' integer registers
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned n = 0;
    // The format does not match a defi line, because the letter after "def" is then an i and not a
    // c. Definitions are skipped whole, so the register they write does not count as a read.
    if (sscanf(line.c_str(), "def c%u", &n) == 1) {
      defined.insert(n);
      continue;
    }
    char reg[8] = {};
    int count = 0, start = 0, step = 0;
    // At most seven characters are stored, which leaves room for the terminator in `reg`. For
    // "defi i0, 5, 0, 1, 0" the values are count 5, start 0 and step 1; the fourth number is
    // ignored.
    if (sscanf(line.c_str(), "defi %7[^,], %d, %d, %d", reg, &count, &start, &step) == 4) {
      loops[reg] = {count, start, step};
      continue;
    }
    if (sscanf(line.c_str(), "loop aL, %7s", reg) == 1) {
      open.push_back(reg);
      continue;
    }
    if (line == "endloop") {
      // The guard keeps an endloop without a matching loop from popping an empty vector.
      if (!open.empty()) open.pop_back();
      continue;
    }
    // A matrix product reads as many slots as its matrix (the last
    // operand) has rows.
    unsigned columns = 0, rows = 1;
    // "m4x3" gives 3 rows. Names such as mov, mul or mad fail at the first number, so their
    // operands count as one slot.
    if (sscanf(line.c_str(), "m%ux%u", &columns, &rows) != 2) rows = 1;
    std::vector<std::vector<uint32_t>> operands;  // the slots of each operand read
    // Looks at each letter c in the line and keeps those that begin a constant operand. Operands
    // are collected in order because the last one is treated differently below.
    for (size_t at = 0; (at = line.find('c', at)) != std::string::npos; ++at) {
      // Skips a c inside a longer word, such as the one in rcp or both in dcl_color0. A c at the
      // start of the line passes this test but yields no slot unless a number or a relative
      // address follows.
      if (at > 0 && (isalnum(uint8_t(line[at - 1])) || line[at - 1] == '_')) continue;
      unsigned base = 0;
      std::vector<uint32_t> slots;
      // The digit test is needed because %u alone also accepts leading blanks and a sign.
      if (sscanf(line.c_str() + at, "c%u", &base) == 1 && isdigit(uint8_t(line[at + 1]))) {
        slots.push_back(base);
      } else if (sscanf(line.c_str() + at, "c[aL + %u]", &base) == 1) {
        // Finds the constant of the innermost loop. `loops.end()` stands both for a relative
        // operand outside any loop and for a loop whose integer constant the text does not define.
        const auto it = open.empty() ? loops.end() : loops.find(open.back());
        if (it == loops.end()) {
          // Without known counts, every light's slot is taken as read, which can add slots to the
          // comparison but does not miss a light's.
          for (uint32_t k = 0; k < kFfLights; ++k) slots.push_back(base + k);
        } else {
          // Follows the counter as the hardware would: base 34 with count 2, start 1 and step 2
          // gives slots 35 and 37.
          for (int k = 0; k < it->second[0]; ++k)
            slots.push_back(uint32_t(int(base) + it->second[1] + k * it->second[2]));
        }
      } else if (sscanf(line.c_str() + at, "c[a0.x + %u]", &base) == 1) {
        // The address register's value is not in the text, so the operand is taken to reach the
        // slot of every light.
        for (uint32_t k = 0; k < kFfLights; ++k) slots.push_back(base + k);
      }
      if (!slots.empty()) operands.push_back(std::move(slots));
    }
    // Just the last operand is widened to the matrix's rows. "m3x3 r0.xyz, c20, c12" reads c20
    // alone and then c12, c13 and c14; widening c20 too would add slots the program does not read.
    for (size_t i = 0; i < operands.size(); ++i)
      for (uint32_t slot : operands[i])
        for (unsigned k = 0; k < (i + 1 == operands.size() ? rows : 1); ++k) read.insert(slot + k);
  }
  // Done last, when all definitions are known. Their values are already compared as part of the
  // text.
  for (uint32_t d : defined) read.erase(d);
  return read;
}

// A program's text and the values of the constants it reads from `file`.
std::string programText(const void* tokens, uint32_t bytes, const FfConstantFile& file) {
  // A missing program becomes a line of text and not a failure here, so if one of two contexts
  // lacks a program the comparison shows it as a difference.
  if (!tokens || !bytes) return "no program\n";
  // The tokens are copied into words of their own, so the source pointer needs no particular
  // alignment. Bytes beyond a multiple of four are dropped.
  std::vector<uint32_t> words(bytes / 4);
  std::memcpy(words.data(), tokens, words.size() * 4);
  std::string text;
  if (!qmtest::disassembleSm3(words.data(), words.size(), &text)) return "undecodable\n";
  std::string out = text + "\n";
  char line[96];
  for (uint32_t slot : slotsRead(text)) {
    // A slot beyond the file is named but not read. A relative operand widened to all the lights
    // could otherwise index outside the array.
    if (slot >= kFfConstantSlots) {
      snprintf(line, sizeof line, "c%u: past the file\n", slot);
    } else {
      uint32_t bits[4];
      // The values are printed as bit patterns, so the comparison is exact: 0 and -0 differ, and
      // no rounding in the output can hide a small change.
      std::memcpy(bits, file.slots[slot], sizeof bits);
      snprintf(line, sizeof line, "c%u: %08x %08x %08x %08x\n", slot, bits[0], bits[1], bits[2],
               bits[3]);
    }
    out += line;
  }
  return out;
}

// The fixed-function programs the last draw ran, decoded, with the values of
// the constants each reads, and whether each stage runs its program's own
// shader. The module keeps no token copies unless its option says so: the
// programs of the current keys are built again here with the option on.
std::string programsAfterDraw() {
  // Reads the context current on this thread, so the caller must still have its window current and
  // must call this after the draw it asks about.
  GLContext* gc = qmtest::eglCurrentGLContext();
  HwContext* hwc = gc ? __glQ7ExcHwContext(gc) : nullptr;
  if (!hwc) return "no hardware context";
  FfVertexState& vs = hwc->ffVertex;
  FfFragmentState& fs = hwc->ffFragment;
  std::string out = "vertex:\n";
  if (vs.current && vs.kind == 0) {
    // Read before the rebuilding below, so that it describes the draw and not the inspection. It
    // is compared as text in both contexts like everything else.
    out += hwc->shaderValidation.boundVertex == vs.current->shader ? "its shader bound\n"
                                                                   : "another shader bound\n";
    // The option is global, so it is saved and restored closely around the generator call; other
    // code then runs with the setting it had.
    const uint8_t saved = __glOptFfShaderCache;
    __glOptFfShaderCache = 1;
    // A local entry, so the rebuilt program does not replace the one the draw used. Its shader and
    // token copy belong to this function and are released below.
    FfVertexCacheEntry scratch{};
    __glQ7ExcGenerateFfVertexProgram(gc, hwc, &scratch);
    __glOptFfShaderCache = saved;
    // Must come before the releases, since the token copy is freed there. The constants are taken
    // from the context's file as they stand after the draw.
    out += programText(scratch.tokenCopy, scratch.tokenCopyBytes, hwc->vertexConstantFile);
    // The generator made a second shader for the same key. It is destroyed here; the current
    // entry's shader stays as it was.
    __glQ7ExcDestroyShader(hwc, scratch.shader);
    // The copy goes back through the context's own free import, which is called just when both it
    // and the copy exist.
    if (scratch.tokenCopy && hwc->head.imports.free)
      hwc->head.imports.free(nullptr, scratch.tokenCopy);
  } else {
    out += "no keyed program\n";
  }
  out += "pixel:\n";
  if (fs.current && !fs.accumMode) {
    out += hwc->shaderValidation.boundPixel == fs.current->shader ? "its shader bound\n"
                                                                  : "another shader bound\n";
    // The pixel stage has no scratch entry here: the option is turned on, the normal validation
    // rebuilds the current program, and the copy is then fetched from the context.
    const uint8_t saved = __glOptFfShaderCache;
    __glOptFfShaderCache = 1;
    // Makes validation build the program again. The draw has already validated this key, so
    // without the flag the call could find nothing to do and leave no token copy.
    fs.regenerate = 1;
    __glQ7ExcValidateFfFragmentProgram(hwc);
    __glOptFfShaderCache = saved;
    uint32_t identifier = 0, bytes = 0;
    const void* tokens = nullptr;
    // A failed lookup clears the pointer, so `programText` reports "no program" instead of reading
    // a stale address or length. The copy is not freed here, unlike the vertex one.
    if (!__glQ7ExcGetFfProgramCopy(hwc, 1, &identifier, &tokens, &bytes)) tokens = nullptr;
    out += programText(tokens, bytes, hwc->fragmentConstantFile);
  } else {
    out += "no keyed program\n";
  }
  return out;
}

using Step = std::function<void()>;

// Each row: the state the context first draws with (`before`) and the
// changes that take it to the state compared (`change`), after the same
// common set-up. The draw after the changes must find what a fresh
// context's draw finds after `before` and `change` with no draw between.
struct Row {
  const char* name;
  // Kept as closures and run later, because each row is played twice, once in each of two
  // contexts, and its calls must reach the one current at that moment.
  Step before, change;
  // The rows on point state draw GL_POINTS; on triangles that state would not take part in the
  // draw.
  GLenum primitive = GL_TRIANGLES;
  // Registers whose differences are known and left to their emission:
  // space-separated, as the differences name them.
  const char* unchecked = nullptr;
  // A classic texture environment keeps in its key the arguments of an
  // earlier combine that it does not name, so the pixel program may be
  // written otherwise (with the same result) than a fresh context's.
  bool pixelKeyKeepsArguments = false;
};

// The vertex half of programsAfterDraw's text.
std::string vertexPart(const std::string& programs) {
  // If the marker is absent, as in "no hardware context", the search gives npos and the whole text
  // is returned, so such a message is still compared.
  return programs.substr(0, programs.find("pixel:\n"));
}

// The lines of registerDifferences' text that name none of the registers
// listed (space-separated).
std::string withoutRegisters(const std::string& differences, const char* registers) {
  // With no list the text passes through unchanged, so a row hides a register just by naming it.
  if (!registers) return differences;
  std::set<std::string> skipped;
  std::istringstream names(registers);
  // Names are matched whole: listing "18.1" drops the line for 18.1 but not one for 18.10.
  for (std::string name; names >> name;) skipped.insert(name);
  std::string out;
  std::istringstream lines(differences);
  for (std::string line; std::getline(lines, line);)
    if (!skipped.count(line.substr(0, line.find_first_of(": ")))) out += line + "\n";
  return out;
}

// What one context's last draw used. The registers come from the decoded command stream and the
// programs from the live context, so the programs are taken before the window closes and the
// registers after the flush.
struct Snapshot {
  qmtest::DrawRegisters registers;
  std::string programs;
};

// Splits the table so that every group of state has its own test and a failure in one does not
// stop the others.
enum class Section {
  Lighting,
  LightModelAndMaterials,
  Fog,
  TextureEnvironment,
  CoordinateGeneration,
  Other
};

class FixedFunctionFreshStateE2E : public ::testing::Test {
 protected:
  // Two 4x4 RGBA textures, nearest filtered, on units 0 and 1 (enabled there).
  void common() {
    // Needs a current context, and runs first in both of them, so any difference found later comes
    // from the row and not from this set-up.
    GLuint textures[2] = {};
    gl.GenTextures(2, textures);
    for (int unit = 0; unit < 2; ++unit) {
      std::vector<uint8_t> texels(4 * 4 * 4);
      // The offset per unit gives the two textures different contents. Values wrap at 256: the
      // last byte of unit 1 is 29 + 315 = 344, stored as 88.
      for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(unit * 29 + 5 * i);
      gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
      gl.BindTexture(GL_TEXTURE_2D, textures[unit]);
      gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      // The default minification filter uses mipmaps and just level 0 is uploaded, so without this
      // the texture would be incomplete and its unit would act as if texturing were off.
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gl.Enable(GL_TEXTURE_2D);
    }
    // Rows change unit 0 unless they go through `unit1`, so the active unit must be 0 when they
    // start.
    gl.ActiveTexture(GL_TEXTURE0);
  }

  // The rows of one section of the table.
  std::vector<Row> table(Section section) {
    // Runs `a` and then `b`. The steps are captured by value because the returned closure outlives
    // this call; nesting `both` builds longer sequences in the order they are written.
    const auto both = [](Step a, Step b) {
      return [a, b] {
        a();
        b();
      };
    };
    // The helpers make no GL call themselves. They return closures that do, so building the table
    // needs no current context.
    const auto on = [this](GLenum cap) { return [this, cap] { gl.Enable(cap); }; };
    const auto off = [this](GLenum cap) { return [this, cap] { gl.Disable(cap); }; };
    const auto none = [] {};
    const auto light = [this](GLenum l, GLenum pname, float x, float y, float z, float w) {
      return [this, l, pname, x, y, z, w] {
        // The array is built when the step runs, from captured scalars, so its pointer is valid
        // for the whole call.
        const float v[4] = {x, y, z, w};
        gl.Lightfv(l, pname, v);
      };
    };
    const auto material = [this](GLenum face, GLenum pname, float x, float y, float z, float w) {
      return [this, face, pname, x, y, z, w] {
        const float v[4] = {x, y, z, w};
        gl.Materialfv(face, pname, v);
      };
    };
    // Under a translated model-view matrix, which is left loaded.
    const auto moved = [this](Step s) {
      // GL transforms light positions and eye and clip planes by the matrix current when they are
      // given, so the matrix is set before `s`. A point light at (0, 0, 1) ends at (1, -2, 4) in
      // eye space, while a direction, with w = 0, is not moved. Starting from the identity keeps
      // repeated use from adding up.
      return [this, s] {
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.Translatef(1.0f, -2.0f, 3.0f);
        s();
      };
    };
    // Light 0 is the one whose default diffuse and specular colours are white, so the lit rows see
    // its effect without setting colours.
    const auto lit = both(on(GL_LIGHTING), on(GL_LIGHT0));
    const auto model = [this](GLenum pname, GLint value) {
      return [this, pname, value] { gl.LightModeli(pname, value); };
    };
    const auto colour = [this](float r, float g, float b, float a) {
      return [this, r, g, b, a] { gl.Color4f(r, g, b, a); };
    };
    const auto colourMaterial = [this](GLenum face, GLenum mode) {
      return [this, face, mode] { gl.ColorMaterial(face, mode); };
    };
    const auto fogi = [this](GLenum pname, GLint value) {
      return [this, pname, value] { gl.Fogi(pname, value); };
    };
    const auto fogf = [this](GLenum pname, float value) {
      return [this, pname, value] { gl.Fogf(pname, value); };
    };
    // A range from 0.25 to 4 gives the factor (4 - z) / 3.75. Neither bound is GL's default, so
    // constants left at the defaults would show.
    const auto linearFog =
        both(on(GL_FOG), both(fogi(GL_FOG_MODE, GL_LINEAR),
                              both(fogf(GL_FOG_START, 0.25f), fogf(GL_FOG_END, 4.0f))));
    // Acts on the active texture unit, which is unit 0 unless the step is wrapped in `unit1`.
    const auto env = [this](GLenum pname, GLint value) {
      return [this, pname, value] { gl.TexEnvi(GL_TEXTURE_ENV, pname, value); };
    };
    const auto envColour = [this] {
      const float c[4] = {0.25f, 0.5f, 0.75f, 1.0f};
      gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    };
    // Restores unit 0 afterwards. A step left on unit 1 would send the row's later changes to the
    // wrong unit.
    const auto unit1 = [this](Step s) {
      return [this, s] {
        gl.ActiveTexture(GL_TEXTURE1);
        s();
        gl.ActiveTexture(GL_TEXTURE0);
      };
    };
    // Sets values that differ from the combiner's defaults for both colour and alpha, a scale of
    // 2, and a constant colour that the third colour source reads.
    const auto combine = both(
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE),
        both(env(GL_COMBINE_RGB, GL_INTERPOLATE),
             both(env(GL_SOURCE2_RGB, GL_CONSTANT),
                  both(env(GL_COMBINE_ALPHA, GL_ADD), both(env(GL_RGB_SCALE, 2), envColour)))));
    const auto gen = [this](GLenum coord, GLint mode) {
      return [this, coord, mode] { gl.TexGeni(coord, GL_TEXTURE_GEN_MODE, mode); };
    };
    // An eye plane is multiplied by the inverse model-view matrix when it is set. In the moved
    // row, (0, 1, 0.5, 0) under the translation (1, -2, 3) becomes (0, 1, 0.5, 0.5).
    const auto plane = [this](GLenum coord, GLenum pname, float a, float b, float c, float d) {
      return [this, coord, pname, a, b, c, d] {
        const float p[4] = {a, b, c, d};
        gl.TexGenfv(coord, pname, p);
      };
    };
    const auto point = [this](GLenum pname, float value) {
      return [this, pname, value] { gl.PointParameterf(pname, value); };
    };
    // At distance 2 the terms add to 1 + 1 + 1 = 3, and the point size is scaled by 1 / sqrt(3).
    const auto attenuation = [this] {
      const float a[3] = {1.0f, 0.5f, 0.25f};
      gl.PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, a);
    };
    // Clip planes are also taken to eye space when set. The moved plane (0, 1, 0, -0.25) becomes
    // (0, 1, 0, 1.75), since the translation of -2 in y is subtracted from its last term.
    const auto clip = [this](GLenum p, double a, double b, double c, double d) {
      return [this, p, a, b, c, d] {
        const double e[4] = {a, b, c, d};
        gl.ClipPlane(p, e);
      };
    };
    const auto alpha = [this](GLenum func, float ref) {
      return [this, func, ref] { gl.AlphaFunc(func, ref); };
    };

    switch (section) {
      case Section::Lighting:
        // Lights are switched in both directions and with gaps: turning off lights 1 and 4 of six
        // leaves 0, 2, 3 and 5, so their constants have to be repacked or selected anew. The two
        // position rows cross between directional and point lights.
        return {
            {"lighting enabled", none, lit},
            {"lighting disabled", lit, off(GL_LIGHTING)},
            {"light 0 disabled, lights 1 and 3 enabled", lit,
             both(off(GL_LIGHT0), both(on(GL_LIGHT1), on(GL_LIGHT3)))},
            {"lights 1 to 5 enabled after light 0 alone", lit,
             both(on(GL_LIGHT1),
                  both(on(GL_LIGHT2), both(on(GL_LIGHT3), both(on(GL_LIGHT4), on(GL_LIGHT5)))))},
            {"two of six lights disabled",
             both(lit, both(on(GL_LIGHT1),
                            both(on(GL_LIGHT2),
                                 both(on(GL_LIGHT3), both(on(GL_LIGHT4), on(GL_LIGHT5)))))),
             both(off(GL_LIGHT1), off(GL_LIGHT4))},
            {"light moved to a point", both(lit, light(GL_LIGHT0, GL_POSITION, 1, 2, 3, 0)),
             moved(light(GL_LIGHT0, GL_POSITION, 0, 0, 1, 1))},
            {"point light moved to a direction",
             both(lit, light(GL_LIGHT0, GL_POSITION, 0, 1, 1, 1)),
             light(GL_LIGHT0, GL_POSITION, 0, 0, 1, 0)},
            {"light colours changed", lit,
             both(light(GL_LIGHT0, GL_DIFFUSE, 0.5f, 0.25f, 1, 1),
                  both(light(GL_LIGHT0, GL_AMBIENT, 0.125f, 0, 0, 1),
                       light(GL_LIGHT0, GL_SPECULAR, 0, 1, 0, 1)))},
            {"a spot light", both(lit, light(GL_LIGHT0, GL_POSITION, 0, 0, 2, 1)),
             both(moved(light(GL_LIGHT0, GL_SPOT_DIRECTION, 0, 0, -1, 0)),
                  [this] {
                    // The default cutoff of 180 degrees means no cone, so this call is what makes
                    // the light a spot. The position is kept from `before`, and the direction is
                    // not altered by the translation.
                    gl.Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30.0f);
                    gl.Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 4.0f);
                    gl.Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
                  })},
        };
      case Section::LightModelAndMaterials:
        // Most switches come as a pair, on and off, since leaving a state can keep stale values
        // just as entering it can miss new ones. The colour material rows also move the tracked
        // property between faces.
        return {
            {"two-sided lighting on", lit, model(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE)},
            {"two-sided lighting off", both(lit, model(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE)),
             model(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE)},
            {"local viewer on", lit, model(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE)},
            {"local viewer off", both(lit, model(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE)),
             model(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE)},
            {"separate specular colour", lit,
             model(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR)},
            {"single colour again",
             both(lit, model(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR)),
             model(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR)},
            {"scene ambient changed", lit,
             [this] {
               const float a[4] = {0.5f, 0.125f, 0.25f, 1};
               gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, a);
             }},
            {"colour material on", both(lit, colour(0.5f, 0.25f, 0.75f, 1)), on(GL_COLOR_MATERIAL)},
            {"colour material from ambient and diffuse to front specular",
             both(lit, on(GL_COLOR_MATERIAL)), colourMaterial(GL_FRONT, GL_SPECULAR)},
            {"colour material to back emission, two-sided",
             both(lit, both(model(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE), on(GL_COLOR_MATERIAL))),
             colourMaterial(GL_BACK, GL_EMISSION)},
            {"colour material to both faces' diffuse",
             both(lit, both(colourMaterial(GL_FRONT, GL_AMBIENT), on(GL_COLOR_MATERIAL))),
             both(colourMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE), colour(0.25f, 1, 0.5f, 0.5f))},
            {"colour material off",
             both(lit, both(colour(0.5f, 0.25f, 0.75f, 1), on(GL_COLOR_MATERIAL))),
             off(GL_COLOR_MATERIAL)},
            {"materials changed", both(lit, material(GL_FRONT, GL_DIFFUSE, 0.5f, 0.5f, 0.5f, 1)),
             both(material(GL_FRONT, GL_DIFFUSE, 1, 0.25f, 0, 1),
                  both(material(GL_FRONT_AND_BACK, GL_EMISSION, 0.125f, 0.125f, 0, 1),
                       both(material(GL_BACK, GL_SPECULAR, 0, 0, 1, 1),
                            [this] { gl.Materialf(GL_FRONT, GL_SHININESS, 32.0f); })))},
        };
      case Section::Fog:
        // The two coordinate-source rows name registers to leave out of the comparison. Their
        // programs are still compared in full.
        return {
            {"linear fog on", none, linearFog},
            {"fog from linear to exponential squared", linearFog,
             both(fogi(GL_FOG_MODE, GL_EXP2), fogf(GL_FOG_DENSITY, 0.75f))},
            {"fog from exponential to linear",
             both(on(GL_FOG), both(fogi(GL_FOG_MODE, GL_EXP), fogf(GL_FOG_DENSITY, 0.5f))),
             linearFog},
            {"fog range and colour changed", linearFog,
             both(fogf(GL_FOG_END, 9.0f),
                  [this] {
                    const float c[4] = {0.25f, 0.5f, 1, 1};
                    gl.Fogfv(GL_FOG_COLOR, c);
                  })},
            {"fog coordinate source", linearFog, fogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE),
             GL_TRIANGLES, "12.1"},
            {"fog coordinate back to fragment depth",
             both(linearFog, fogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE)),
             fogi(GL_FOG_COORDINATE_SOURCE, GL_FRAGMENT_DEPTH), GL_TRIANGLES,
             "12.134 12.135 12.138 12.139 12.144 12.145 12.146 12.147"},
            {"fog hint nicest", linearFog, [this] { gl.Hint(GL_FOG_HINT, GL_NICEST); }},
            {"fog hint fastest",
             both(both(on(GL_FOG), fogi(GL_FOG_MODE, GL_EXP)),
                  [this] { gl.Hint(GL_FOG_HINT, GL_NICEST); }),
             [this] { gl.Hint(GL_FOG_HINT, GL_FASTEST); }},
            {"fog off", linearFog, off(GL_FOG)},
        };
      case Section::TextureEnvironment:
        // The last row returns from combine to a classic mode, so it alone sets the flag that
        // limits the program comparison to the vertex stage, and it skips two registers.
        return {
            {"replace", none, env(GL_TEXTURE_ENV_MODE, GL_REPLACE)},
            {"decal after replace", env(GL_TEXTURE_ENV_MODE, GL_REPLACE),
             env(GL_TEXTURE_ENV_MODE, GL_DECAL)},
            {"blend with a colour", none, both(env(GL_TEXTURE_ENV_MODE, GL_BLEND), envColour)},
            {"add on unit 1", none, unit1(env(GL_TEXTURE_ENV_MODE, GL_ADD))},
            {"combine", none, combine},
            {"combine operands and sources changed", combine,
             both(env(GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR),
                  both(env(GL_SOURCE1_RGB, GL_PRIMARY_COLOR),
                       both(env(GL_COMBINE_ALPHA, GL_MODULATE), env(GL_ALPHA_SCALE, 4))))},
            {"combine dot product on unit 1 reading the previous unit", none,
             unit1(both(
                 env(GL_TEXTURE_ENV_MODE, GL_COMBINE),
                 both(env(GL_COMBINE_RGB, GL_DOT3_RGBA),
                      both(env(GL_SOURCE0_RGB, GL_PREVIOUS), env(GL_SOURCE1_RGB, GL_TEXTURE0)))))},
            {"combine back to modulate", combine, env(GL_TEXTURE_ENV_MODE, GL_MODULATE),
             GL_TRIANGLES, "18.1 18.2", true},
        };
      case Section::CoordinateGeneration:
        // Most rows start from no generation and so check that turning it on reaches the vertex
        // program. The last two start from generated coordinates, to change one mode or drop one
        // coordinate while another stays generated.
        return {
            {"object linear on s", none,
             both(gen(GL_S, GL_OBJECT_LINEAR),
                  both(plane(GL_S, GL_OBJECT_PLANE, 1, 2, 0, 0.5f), on(GL_TEXTURE_GEN_S)))},
            {"eye linear on t with a moved plane", none,
             both(gen(GL_T, GL_EYE_LINEAR),
                  both(moved(plane(GL_T, GL_EYE_PLANE, 0, 1, 0.5f, 0)), on(GL_TEXTURE_GEN_T)))},
            {"sphere map on s and t", none,
             both(both(gen(GL_S, GL_SPHERE_MAP), gen(GL_T, GL_SPHERE_MAP)),
                  both(on(GL_TEXTURE_GEN_S), on(GL_TEXTURE_GEN_T)))},
            {"reflection map on s, t and r", none,
             both(both(gen(GL_S, GL_REFLECTION_MAP),
                       both(gen(GL_T, GL_REFLECTION_MAP), gen(GL_R, GL_REFLECTION_MAP))),
                  both(on(GL_TEXTURE_GEN_S), both(on(GL_TEXTURE_GEN_T), on(GL_TEXTURE_GEN_R))))},
            {"normal map on s, t and r of unit 1", none,
             unit1(both(
                 both(gen(GL_S, GL_NORMAL_MAP),
                      both(gen(GL_T, GL_NORMAL_MAP), gen(GL_R, GL_NORMAL_MAP))),
                 both(on(GL_TEXTURE_GEN_S), both(on(GL_TEXTURE_GEN_T), on(GL_TEXTURE_GEN_R)))))},
            {"object linear on q", none, both(gen(GL_Q, GL_OBJECT_LINEAR), on(GL_TEXTURE_GEN_Q))},
            {"s from sphere map to eye linear",
             both(gen(GL_S, GL_SPHERE_MAP),
                  both(gen(GL_T, GL_SPHERE_MAP), both(on(GL_TEXTURE_GEN_S), on(GL_TEXTURE_GEN_T)))),
             gen(GL_S, GL_EYE_LINEAR)},
            {"generation off on t",
             both(gen(GL_S, GL_OBJECT_LINEAR), both(on(GL_TEXTURE_GEN_S), on(GL_TEXTURE_GEN_T))),
             off(GL_TEXTURE_GEN_T)},
        };
      case Section::Other:
        return {
            // Points.
            {"point size and parameters", none,
             both([this] { gl.PointSize(6.0f); },
                  both(point(GL_POINT_SIZE_MIN, 2.0f),
                       both(point(GL_POINT_SIZE_MAX, 12.0f),
                            both(point(GL_POINT_FADE_THRESHOLD_SIZE, 3.0f), attenuation)))),
             GL_POINTS},
            {"point attenuation back to none", attenuation,
             [this] {
               // These are GL's default factors. The scale is 1 at any distance, so the
               // attenuation code must leave the program again.
               const float a[3] = {1, 0, 0};
               gl.PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, a);
             },
             GL_POINTS},
            {"point sprites with replaced coordinates", none,
             both(on(GL_POINT_SPRITE),
                  [this] { gl.TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE); }),
             GL_POINTS},
            {"point sprite origin lower left", on(GL_POINT_SPRITE),
             [this] { gl.PointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT); },
             GL_POINTS},
            {"point sprites off",
             both(on(GL_POINT_SPRITE),
                  [this] { gl.TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE); }),
             off(GL_POINT_SPRITE), GL_POINTS},
            // Normals.
            {"normalize on, lit", lit, on(GL_NORMALIZE)},
            {"rescale normal on, lit", lit, on(GL_RESCALE_NORMAL)},
            {"normalize off, rescale normal on, lit", both(lit, on(GL_NORMALIZE)),
             both(off(GL_NORMALIZE), on(GL_RESCALE_NORMAL))},
            // User clip planes.
            {"clip plane 0", none, both(clip(GL_CLIP_PLANE0, 1, 0, 0, 0.5), on(GL_CLIP_PLANE0))},
            {"clip plane 0 moved", both(clip(GL_CLIP_PLANE0, 1, 0, 0, 0.5), on(GL_CLIP_PLANE0)),
             moved(clip(GL_CLIP_PLANE0, 0, 1, 0, -0.25))},
            {"clip plane 0 off, plane 3 on",
             both(clip(GL_CLIP_PLANE0, 1, 0, 0, 0.5), on(GL_CLIP_PLANE0)),
             both(off(GL_CLIP_PLANE0), both(clip(GL_CLIP_PLANE3, 0, 0, 1, 1), on(GL_CLIP_PLANE3)))},
            {"clip planes with lighting", both(lit, on(GL_CLIP_PLANE1)),
             both(clip(GL_CLIP_PLANE1, 0, 1, 1, 0), on(GL_CLIP_PLANE2))},
            // Alpha test.
            {"alpha test on", none, both(alpha(GL_GREATER, 0.5f), on(GL_ALPHA_TEST))},
            {"alpha test function and reference changed",
             both(alpha(GL_GREATER, 0.5f), on(GL_ALPHA_TEST)), alpha(GL_LEQUAL, 0.25f)},
            {"alpha test off", both(alpha(GL_NOTEQUAL, 0.75f), on(GL_ALPHA_TEST)),
             off(GL_ALPHA_TEST)},
        };
    }
    // Reached just for a value outside the enumeration, since each case above returns. The caller
    // would then run no rows.
    return {};
  }

  void run(Section section) {
    // Checked before anything is called, because the steps call through these pointers without
    // testing them.
    ASSERT_TRUE(gl.complete());
    const std::vector<Row> rows = table(section);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      // Declared outside the two blocks because each window closes at the end of its own block.
      // The second context therefore starts with none of the first one's state.
      Snapshot changed, fresh;
      {
        qmtest::EglWindow window(16, 24, 0);
        ASSERT_TRUE(window.current());
        // Taken once the window is current and before any of the row's calls, so decoding from
        // here covers this context's drawing.
        const int first = qmStandinSubmissionCount();
        common();
        r.before();
        // This draw makes the context emit and cache the `before` state. Anything the later
        // changes fail to mark for update then stays stale in the second draw, which is what the
        // test looks for.
        gl.DrawArrays(r.primitive, 0, 3);
        r.change();
        gl.DrawArrays(r.primitive, 0, 3);
        // Placed after the last draw because it rebuilds programs in the live context, which must
        // not influence a draw being compared.
        changed.programs = programsAfterDraw();
        // Submits the queued commands; until then the decoder may not see the draws.
        gl.Flush();
        // GL keeps an error until it is read, so this one call also reports a rejected value from
        // the set-up or the steps.
        ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        const std::vector<qmtest::DrawRegisters> draws =
            qmtest::registersAtDraws(csDecodeAll(first));
        // Must hold before indexing. A different count would also mean that the draw picked below
        // is not the one after the changes.
        ASSERT_EQ(draws.size(), 2u);
        changed.registers = draws[1];
      }
      {
        qmtest::EglWindow window(16, 24, 0);
        ASSERT_TRUE(window.current());
        const int first = qmStandinSubmissionCount();
        common();
        r.before();
        // The same calls in the same order with no draw between, so the state reaches the hardware
        // for the first time at the single draw.
        r.change();
        gl.DrawArrays(r.primitive, 0, 3);
        fresh.programs = programsAfterDraw();
        gl.Flush();
        ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        const std::vector<qmtest::DrawRegisters> draws =
            qmtest::registersAtDraws(csDecodeAll(first));
        ASSERT_EQ(draws.size(), 1u);
        fresh.registers = draws[0];
      }
      // The vertex programs must still agree when the pixel program may be written differently.
      if (r.pixelKeyKeepsArguments)
        EXPECT_EQ(vertexPart(changed.programs), vertexPart(fresh.programs));
      else
        EXPECT_EQ(changed.programs, fresh.programs);
      // No text means no differences. The row's listed registers are removed first, so a known
      // difference does not hide a new one elsewhere.
      EXPECT_EQ(withoutRegisters(qmtest::registerDifferences(changed.registers, fresh.registers),
                                 r.unchecked),
                "");
    }
  }

  // Loaded anew for each test, as gtest constructs a fixture object per test, and used with both
  // windows of every row.
  Gl gl;
};

// A fatal check inside `run` returns from it and so ends the rows of that section; plain
// mismatches are reported under the row's name and the loop goes on.
TEST_F(FixedFunctionFreshStateE2E, LightChanges) { run(Section::Lighting); }
TEST_F(FixedFunctionFreshStateE2E, LightModelAndMaterialChanges) {
  run(Section::LightModelAndMaterials);
}
TEST_F(FixedFunctionFreshStateE2E, FogChanges) { run(Section::Fog); }
TEST_F(FixedFunctionFreshStateE2E, TextureEnvironmentChanges) { run(Section::TextureEnvironment); }
TEST_F(FixedFunctionFreshStateE2E, CoordinateGenerationChanges) {
  run(Section::CoordinateGeneration);
}
TEST_F(FixedFunctionFreshStateE2E, PointNormalClipPlaneAndAlphaTestChanges) { run(Section::Other); }

// The slots read are found from the text as the comparison needs them.
TEST(FixedFunctionFreshStateSlots, ProgramTextNamesTheSlotsRead) {
  // Covers the cases that are easy to miscount: a slot defined in the text, a matrix beside
  // another constant operand, a swizzled constant, and a loop that starts at 1 and steps by 2.
  const std::set<uint32_t> read = slotsRead(
      "vs_2_0\n"
      "def c3, 1, 0, 0, 0\n"
      "defi i0, 2, 1, 2, 0\n"
      "m4x4 r2, v0, c8\n"
      "m3x3 r0.xyz, c20, c12\n"
      "mul r1, c3, c24.x\n"
      "loop aL, i0\n"
      "mov r2.xyz, c[aL + 34]\n"
      "endloop\n"
      "end");
  // The m4x4 gives 8 to 11, the m3x3 gives 20 and 12 to 14, and the mul gives 24 but not the
  // defined 3. The loop runs with aL at 1 and 3, which gives 35 and 37, so neither 34 nor 36 is in
  // the set.
  EXPECT_EQ(read, (std::set<uint32_t>{8, 9, 10, 11, 12, 13, 14, 20, 24, 35, 37}));
}

}  // namespace fixed_function_fresh_state
