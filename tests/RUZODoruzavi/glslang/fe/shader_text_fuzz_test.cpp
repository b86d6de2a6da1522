// Shader text fuzzing through the compiler entry: random bytes, random
// sequences of GLSL tokens and directives, random shaders from the grammar
// (shader_text_generator.h) whole and mutated, seeded mutations of test
// shaders and of the shader corpus (corpus/), and hostile shapes (deep
// nesting, huge numbers, names and lines, unterminated comments and
// literals) compiled on every stage, ES and desktop. Every compile returns with a status and a valid shader compiles
// right after on the same thread. QM_SHADER_FUZZ_SEED and
// QM_SHADER_FUZZ_COUNT choose another seed and a longer run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "shader_text_generator.h"

namespace {

using qmtest::ShaderTextGenerator;

// The two profile values that the tests hand to both the source call and the compile call.
constexpr int32_t kCompat = 0, kCore = 1;

// An unset or empty variable gives the fallback. Base 0 accepts decimal, 0x and octal forms. Text
// that is not a number reads as 0, and a count of 0 leaves just the hostile shapes in the first
// test.
uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 0);
}

// Starting texts for mutated(). Between them they use macros, conditionals, directives and several
// versions, so that small edits land close to many different rules of the language.
const char* const kCorpus[] = {
    "void main() { gl_Position = vec4(0.0); }\n",
    "#version 330 core\nin vec4 p;\nuniform mat4 m;\nvoid main() { gl_Position = m * p; }\n",
    "#version 100\nprecision mediump float;\nuniform sampler2D t;\nvarying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(t, uv); }\n",
    "#define SCALE(x) ((x) * 2.0)\n#define STR(x) #x\n#define CAT(a, b) a##b\n"
    "#if defined(SCALE) && __VERSION__ >= 100\nuniform float CAT(u, 1);\n#endif\n"
    "void main() { gl_FragColor = vec4(SCALE(u1)); }\n",
    "#extension GL_EXT_gpu_shader4 : enable\n#pragma optimize(on)\n#line 10 2\n"
    "struct S { float a[2]; };\nuniform S s;\nvoid f(inout float x) { x += 1.0; }\n"
    "void main() { float y = s.a[1]; f(y); if (y > 0.5) discard; gl_FragColor = vec4(y); }\n",
    "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
    "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }"
    " EndPrimitive(); }\n",
    "#define V(...) __VA_ARGS__\n#define E(f, ...) f(0, ## __VA_ARGS__)\n"
    "#if (1 ? 2 : 3) == 2 && 'a' == 97 && (0x10 >> 2) == 4 && !defined(NOPE)\n"
    "float g(float a, float b) { return V(a, b).x; }\n#elif 1\n#error no\n#else\n#endif\n"
    "void main() { gl_FragColor = vec4(E(g, 1.0)); }\n",
};

// Pieces for randomTokens and for the insertions of mutated(). The directives carry their own
// newlines, because a # starts a directive only at the beginning of a line. Some entries are
// broken on purpose, such as a lone comment opener, or are one past a limit, such as 2^64.
const char* const kTokens[] = {
    "void", "main", "(", ")", "{", "}", ";", "float", "vec4", "int", "uniform", "in", "out",
    "if", "else", "for", "while", "return", "discard", "gl_Position", "gl_FragColor", "=", "+",
    "-", "*", "/", "%", "<<", ">>", "&&", "||", "^^", "!", "~", "?", ":", ",", ".", "[", "]",
    "1", "0x7f", "1.5e3", "1.0lf", "08", "0b101", "18446744073709551616", "'a'", "'ab'", "\"s\"",
    "L'x'", "x", "y", "__LINE__", "__FILE__", "__VERSION__", "__COUNTER__", "_Pragma", "defined",
    "##", "#", "\\", "$", "@", "`", "/*", "*/", "//", "\n", " ", "\t", "\\\n",
    "\n#define F(x) x\n", "\n#define G(a, ...) a ## __VA_ARGS__ #a\n", "\n#define H H\n",
    "\n#undef F\n", "\n#if 1\n", "\n#if 0\n", "\n#if F(1) / 0\n", "\n#elif\n", "\n#else\n",
    "\n#endif\n", "\n#ifdef F\n", "\n#ifndef G\n", "\n#line 5 3\n", "\n#version 330\n",
    "\n#version 100\n", "\n#extension all : warn\n", "\n#pragma SL optimize(off)\n",
    "\n#error e\n", "F(", "G(", "H", "_Pragma(\"x\")",
};

class ShaderTextFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    OGL_CompilerConfig config{};
    for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
    // This order fixes the index of each stage in shaders_: vertex 0, geometry 1, fragment 2.
    // kStages and the tests that treat stage 1 specially depend on it.
    for (const int32_t code : {kCreateShaderVertex, kCreateShaderGeometry, kCreateShaderFragment}) {
      ShaderObject* s = OGL_Compiler_CreateShader(code);
      ASSERT_NE(s, nullptr);
      shaders_.push_back(s);
    }
  }
  void TearDown() override {
    // gtest calls this even after a fatal failure in SetUp, and the list then holds just the
    // shaders that were created.
    for (ShaderObject* s : shaders_) OGL_Compiler_ReleaseShader(s);
  }
  // Compiles one text; false (with the reason recorded) when the compile
  // did not come back with a status.
  bool compile(const std::string& text, ShaderObject* s, int32_t profile, int32_t es) {
    // A refused source counts as a failure unless the text is empty, in which case nothing is
    // compiled and the result is true.
    if (!OGL_Compiler_ShaderSource(s, text.c_str(), profile)) return !text.empty() ? false : true;
    // The compiler's messages about broken input are expected, so they are captured and dropped to
    // keep them out of the test log.
    testing::internal::CaptureStderr();
    OGL_Compiler_CompileShader(s, profile, es);
    testing::internal::GetCapturedStderr();
    // Both success and failure are good answers; a different value means that the compile left no
    // verdict.
    return s->compiled == 0 || s->compiled == 1;
  }
  // Compiles a minimal shader on the same object that has just handled the test text, so state
  // left over from that compile shows up here. Unlike compile(), it demands success and an empty
  // error stream.
  bool validCompiles(ShaderObject* s, int32_t es) {
    const char* text = es ? "#version 100\nvoid main() {}\n" : "void main() {}\n";
    if (!OGL_Compiler_ShaderSource(s, text, kCompat)) return false;
    testing::internal::CaptureStderr();
    OGL_Compiler_CompileShader(s, kCompat, es);
    const std::string err = testing::internal::GetCapturedStderr();
    return s->compiled == 1 && err.empty();
  }
  std::vector<ShaderObject*> shaders_;
};

std::string randomBytes(std::mt19937_64& rng) {
  // The length runs from 0 to 399 and zero bytes may occur. compile() passes c_str() without a
  // length, so what follows the first zero byte is not part of the C string.
  std::string text(rng() % 400, '\0');
  for (char& c : text) c = static_cast<char>(rng() % 256);
  return text;
}

std::string randomTokens(std::mt19937_64& rng) {
  std::string text;
  const size_t count = 1 + rng() % 120;
  for (size_t i = 0; i < count; ++i) {
    text += kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
    // A space follows about two tokens out of three. The others run into their neighbour and form
    // new ones, such as 1 and x becoming 1x.
    if (rng() % 3) text += ' ';
  }
  return text;
}

// The shader files of the corpus folder, read once.
const std::vector<std::string>& corpusFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    // If the manifest cannot be opened, getline fails at once and the list stays empty;
    // mutatedCorpusFile then falls back to the built-in texts.
    std::ifstream manifest(std::string(QM_GLSL_CORPUS_DIR) + "/corpus.txt");
    for (std::string line; std::getline(manifest, line);) {
      if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
      // The file name is the part of the line up to the first space, or the whole line when it has
      // none. A file that cannot be read gives an empty text and is left out below.
      std::ifstream in(std::string(QM_GLSL_CORPUS_DIR) + "/" + line.substr(0, line.find(' ')), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!text.str().empty()) out.push_back(text.str());
    }
    return out;
  }();
  return files;
}

// Declared ahead because the overload below calls it before its definition.
std::string mutated(std::mt19937_64& rng, std::string text);

std::string mutated(std::mt19937_64& rng) {
  return mutated(rng, kCorpus[rng() % (sizeof kCorpus / sizeof kCorpus[0])]);
}

std::string mutatedCorpusFile(std::mt19937_64& rng) {
  const std::vector<std::string>& files = corpusFiles();
  if (files.empty()) return mutated(rng);
  return mutated(rng, files[rng() % files.size()]);
}

std::string mutated(std::mt19937_64& rng, std::string text) {
  const int edits = 1 + int(rng() % 8);
  // Edits can shorten the text to nothing, and the position is taken modulo its size, so the loop
  // must stop at an empty text.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = size_t(rng() % text.size());
    switch (rng() % 6) {
      case 0: text[at] = static_cast<char>(text[at] ^ (1 << (rng() % 8))); break;  // a bit flipped
      case 1: {  // a line cut
        // The cut begins at the chosen position, so the start of the line survives, and so does
        // the newline at its end.
        const size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        break;
      }
      case 2: {  // a line duplicated
        // For "a\nb\n" with at = 2 the line runs from 2 to its newline at 3, and "b\n" is inserted
        // before it. If at is itself a newline, the length comes out as 0 and nothing is added.
        const size_t start = text.rfind('\n', at);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
        text.insert(from, line);
        break;
      }
      case 3: {  // two lines swapped
        const size_t a = text.find('\n', at);
        if (a == std::string::npos) break;
        const size_t b = text.find('\n', a + 1);
        if (b == std::string::npos) break;
        // The first part is everything up to the newline found from at, so the line after it moves
        // to the front of the text: "a\nb\nc\n" with at = 2 becomes "c\na\nb\n".
        const std::string first = text.substr(0, a + 1), second = text.substr(a + 1, b - a);
        text = second + first + text.substr(b + 1);
        break;
      }
      case 4: text.insert(at, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]); break;
      default: text.erase(at, 1 + rng() % 6); break;
    }
  }
  return text;
}

// Must match the cases of hostile(), numbered from 0. The first test runs through all of them by
// index, and the nesting test takes those from 10 upwards, so a shape added at the end joins that
// test too.
constexpr int kHostileKinds = 14;
// The front end's stage numbers of the fixture's shaders, in order.
constexpr int kStages[] = {0, 3, 4};

std::string hostile(std::mt19937_64& rng, int kind) {
  // Between 10,000 and 29,999. It is drawn even for shapes of fixed size, so each call uses
  // exactly one random number.
  const size_t deep = 10000 + rng() % 20000;
  std::string text;
  switch (kind) {
    case 0:  // parentheses
      text = "void main() { float x = ";
      text.append(deep, '(');
      text += "1.0";
      text.append(deep, ')');
      text += "; }\n";
      break;
    case 1:  // macro calls nested in arguments
      text = "#define f(x) (x)\nvoid main() { float y = ";
      for (size_t i = 0; i < deep; ++i) text += "f(";
      text += "1.0";
      text.append(deep, ')');
      text += "; }\n";
      break;
    case 2:  // #if groups
      // Where GL_ES is not defined the outermost group is skipped, and the nested ones inside it
      // still have to be matched with their #endif lines.
      for (size_t i = 0; i < deep; ++i) text += (i % 2) ? "#if 1\n" : "#ifdef GL_ES\n";
      text += "void main() {}\n";
      for (size_t i = 0; i < deep; ++i) text += "#endif\n";
      break;
    case 3:  // parentheses in #if
      text = "#if ";
      text.append(deep, '(');
      text += "1";
      text.append(deep, ')');
      text += "\nvoid main() {}\n#endif\n";
      break;
    case 4: text = "int a = " + std::string(100000, '9') + ";\n#if " + std::string(100000, '7') + "\n#endif\n"; break;
    case 5: text = "float " + std::string(100000, 'n') + ";\n#define " + std::string(100000, 'm') + " 1\n"; break;
    case 6: text = "// " + std::string(100000, 'c') + "\n" + std::string(100000, ' ') + "void main() {}\n"; break;
    case 7: text = "void main() {} /* unterminated " + std::string(1000, '*'); break;
    case 8: text = "#define S \"unterminated\nchar c = 'x;\n\"" + std::string(100000, 's'); break;
    case 10:  // 100,000 nested parentheses in an expression
      text = "void main() { float x = " + std::string(100000, '(') + "1.0" + std::string(100000, ')') + "; }\n";
      break;
    case 11:  // 100,000 unary operators
      text = "void main() { float x = " + std::string(100000, '-') + "1.0; }\n";
      break;
    case 12:  // 100,000 nested blocks
      text = "void main() " + std::string(100000, '{') + std::string(100000, '}') + "\n";
      break;
    case 13: {  // 100,000 nested brackets
      text = "uniform float a[2];\nvoid main() { float x = a";
      // Each step opens a subscript inside the one before it, giving a[0[0[0 and so on, which the
      // closing brackets then end.
      for (int k = 0; k < 100000; ++k) text += "[0";
      text += std::string(100000, ']') + "; }\n";
      break;
    }
    case 9: {  // a macro that expands into itself through many names
      // M0 becomes M1 + M0, M1 becomes M2 + M0, and so on up to M2000, which has no definition.
      // The M0 in each body is met while M0 is still being expanded, so a preprocessor that
      // follows the C rule leaves it alone.
      for (size_t i = 0; i < 2000; ++i) text += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " + M0\n";
      text += "int x = M0;\n";
      break;
    }
    default: break;
  }
  return text;
}

TEST_F(ShaderTextFuzz, EveryCompileReturnsWithAStatus) {
  const uint64_t seed = envNumber("QM_SHADER_FUZZ_SEED", 0x5EEDF00D);
  const uint64_t count = envNumber("QM_SHADER_FUZZ_COUNT", 240);
  std::mt19937_64 rng(seed);
  // Every hostile shape once, then the random mix.
  for (uint64_t i = 0; i < count + kHostileKinds; ++i) {
    const size_t stage = size_t(rng() % shaders_.size());
    // Geometry shaders, at index 1, are compiled as desktop in this test; the other two stages get
    // ES or desktop at random.
    const int32_t es = stage == 1 ? 0 : int32_t(rng() % 2);
    const int32_t profile = rng() % 2 ? kCore : kCompat;
    std::string text;
    if (i < kHostileKinds) {
      text = hostile(rng, int(i));
    } else {
      switch (i % 8) {
        case 0: text = randomBytes(rng); break;
        case 1: text = randomTokens(rng); break;
        case 2:
        case 6: text = mutated(rng); break;
        // Of the indices that leave 3 modulo 8, every other one repeats a hostile shape at a
        // random size, and the rest mutate a corpus file.
        case 3: text = i % 16 == 3 ? hostile(rng, int(rng() % kHostileKinds)) : mutatedCorpusFile(rng); break;
        case 4: text = ShaderTextGenerator(rng, kStages[stage], es).generate(); break;
        case 5: text = mutated(rng, ShaderTextGenerator(rng, kStages[stage], es).generate()); break;
        default: text = mutatedCorpusFile(rng); break;
      }
    }
    const bool returned = compile(text, shaders_[stage], profile, es);
    // Runs even when the compile before it gave no status, so the report can tell which of the two
    // went wrong.
    const bool valid = validCompiles(shaders_[stage], es);
    if (!returned || !valid) {
      // The random stream runs through all the iterations, so repeating a failure takes the same
      // seed and a run from the start up to this index. The source is cut to 4000 bytes because
      // hostile texts can exceed 100,000.
      ADD_FAILURE() << "seed " << seed << " index " << i << (returned ? " (valid shader failed after)" : "")
                    << "\nsource (" << text.size() << " bytes):\n"
                    << text.substr(0, 4000);
      return;
    }
  }
}

// Random shaders from the grammar on every stage, ES and desktop (the
// generator picks the version, none included): each compile returns with a
// status, and a valid shader compiles after it.
TEST_F(ShaderTextFuzz, GeneratedShadersOfEveryStageReturnWithAStatus) {
  // One more than the seed of the mixed test, so the two tests do not walk through the same random
  // numbers.
  const uint64_t seed = envNumber("QM_SHADER_FUZZ_SEED", 0x5EEDF00D) + 1;
  // The default 240 gives 60 shaders, 20 for each stage. A count below 4 rounds down to none.
  const uint64_t count = envNumber("QM_SHADER_FUZZ_COUNT", 240) / 4;
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < count; ++i) {
    const size_t stage = size_t(i % shaders_.size());
    // The ES flag changes after each round of three stages: index 0 is a desktop vertex shader and
    // index 3 an ES one. Geometry stays desktop.
    const int32_t es = stage == 1 ? 0 : int32_t((i / shaders_.size()) % 2);
    const std::string text = ShaderTextGenerator(rng, kStages[stage], es).generate();
    const int32_t profile = rng() % 2 ? kCore : kCompat;
    const bool returned = compile(text, shaders_[stage], profile, es);
    const bool valid = validCompiles(shaders_[stage], es);
    if (!returned || !valid) {
      ADD_FAILURE() << "seed " << seed << " index " << i << (returned ? " (valid shader failed after)" : "")
                    << "\nsource:\n" << text;
      return;
    }
  }
}

// 100,000 nested parentheses, unary operators, blocks and brackets fail the
// compile (the nesting bound) on every stage, and the thread compiles a
// valid shader after each.
TEST_F(ShaderTextFuzz, DeepNestingFailsTheCompile) {
  std::mt19937_64 rng(1);
  for (int kind = 10; kind < kHostileKinds; ++kind) {
    // These shapes ignore the random size, so the text is the same on each run, and it is built
    // once for the three stages.
    const std::string text = hostile(rng, kind);
    for (size_t stage = 0; stage < shaders_.size(); ++stage) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " stage " << stage);
      ASSERT_TRUE(compile(text, shaders_[stage], kCompat, 0));
      // Stricter than compile(), which accepts either status: here the shader has to be rejected.
      EXPECT_EQ(shaders_[stage]->compiled, 0);
      EXPECT_TRUE(validCompiles(shaders_[stage], 0));
    }
  }
}

}  // namespace
