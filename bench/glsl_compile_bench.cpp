// Whole GLSL compiles through the compiler entry (OGL_Compiler_ShaderSource
// and OGL_Compiler_CompileShader: front end, expansion into RTL and the unit
// dump): the valid shaders of the parser's corpus
// (tests/RUZODoruzavi/glslang/fe/corpus), the shaders of the GLSL-values
// corpus (tests/RUZODoruzavi/glslang/corpus) and three large generated
// shaders: one long straight-line function, a few hundred small functions
// with loops and calls, and loops nested over matrix arithmetic. Each set in nanoseconds per compile and per source byte, as a
// ratio to a preprocess-only pass over the same texts (every token through
// glslpp_get_token to the end of the input) and to memcpy of the texts, all
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/tree.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"
#include "time_reporter.h"

namespace {

struct Shader {
  std::string text;
  int32_t createCode;
  bool es;
};

struct ShaderSet {
  std::string name;
  std::vector<Shader> shaders;
  size_t bytes = 0;
};
std::vector<ShaderSet> gSets;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the compiler compiles the shader now.
bool compilesNow(const Shader& s) {
  ShaderObject* o = OGL_Compiler_CreateShader(s.createCode);
  const bool ok = o && OGL_Compiler_ShaderSource(o, s.text.c_str(), 0) && OGL_Compiler_CompileShader(o, 0, s.es);
  if (o) OGL_Compiler_ReleaseShader(o);
  return ok;
}

// The corpus entries that compile (status 1 in the manifest, and now).
ShaderSet loadCorpus() {
  const std::string dir = std::string(QM_SOURCE_DIR) + "/tests/RUZODoruzavi/glslang/fe/corpus/";
  ShaderSet set{"corpus", {}};
  std::istringstream manifest(readFile(dir + "corpus.txt"));
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
    std::istringstream words(line);
    std::string file, stage, api;
    int status = 0;
    words >> file >> stage >> api >> status;
    if (status != 1) continue;
    Shader s{readFile(dir + file),
             stage == "geometry"   ? kCreateShaderGeometry
             : stage == "fragment" ? kCreateShaderFragment
                                   : kCreateShaderVertex,
             api == "es"};
    if (s.text.size() < 64) continue;  // the empty unit says nothing about speed
    if (!compilesNow(s)) {
      std::fprintf(stderr, "%s does not compile yet: left out\n", file.c_str());
      continue;
    }
    set.bytes += s.text.size();
    set.shaders.push_back(std::move(s));
  }
  return set;
}

// The shaders of the GLSL-values corpus (tests/RUZODoruzavi/glslang/corpus),
// each once, as its manifest's programs name them.
ShaderSet loadValuesCorpus() {
  const std::string dir = std::string(QM_SOURCE_DIR) + "/tests/RUZODoruzavi/glslang/corpus/";
  ShaderSet set{"values_corpus", {}};
  std::vector<std::string> seen;
  std::istringstream manifest(readFile(dir + "corpus.txt"));
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, api, stages[3];
    words >> name >> api >> stages[0] >> stages[1] >> stages[2];
    const int32_t codes[3] = {kCreateShaderVertex, kCreateShaderGeometry, kCreateShaderFragment};
    for (int i = 0; i < 3; ++i) {
      if (stages[i] == "-" || stages[i].empty()) continue;
      bool known = false;
      for (const std::string& f : seen) known |= f == stages[i];
      if (known) continue;
      seen.push_back(stages[i]);
      Shader sh{readFile(dir + stages[i]), codes[i], api == "es"};
      if (!compilesNow(sh)) {
        std::fprintf(stderr, "%s does not compile: left out\n", stages[i].c_str());
        continue;
      }
      set.bytes += sh.text.size();
      set.shaders.push_back(std::move(sh));
    }
  }
  return set;
}

// One vertex shader of loops nested `depth` deep, each level multiplying
// and adding matrices and vectors.
ShaderSet nestedMatrixLoops(int depth, int width) {
  std::string t = "#version 120\nuniform mat4 m;\nuniform mat3 n;\nuniform vec4 u;\nattribute vec4 p;\n"
                  "void main() {\n  mat4 a = m;\n  vec4 v = p;\n";
  std::string indent = "  ";
  for (int d = 0; d < depth; ++d) {
    const std::string i = "i" + std::to_string(d);
    t += indent + "for (int " + i + " = 0; " + i + " < 3; " + i + "++) {\n";
    indent += "  ";
    for (int w = 0; w < width; ++w) {
      t += indent + "a = a * m + mat4(n) * " + std::to_string(w + 1) + ".0;\n";
      t += indent + "v = a * v + vec4(n * v.xyz, u.w) - u.wzyx;\n";
    }
  }
  for (int d = depth; d > 0; --d) {
    indent.resize(indent.size() - 2);
    t += indent + "}\n";
  }
  t += "  gl_Position = v;\n}\n";
  ShaderSet set{"nested_matrices", {{t, kCreateShaderVertex, false}}};
  set.bytes = t.size();
  return set;
}

// One vertex shader whose main is a long run of dependent vector statements.
ShaderSet straightLine(int statements) {
  std::string t = "#version 120\nuniform vec4 u;\nuniform mat4 m;\nattribute vec4 p;\nvoid main() {\n"
                  "  vec4 a0 = p;\n";
  for (int i = 1; i < statements; ++i) {
    const std::string a = "a" + std::to_string(i), b = "a" + std::to_string(i - 1);
    switch (i % 4) {
      case 0: t += "  vec4 " + a + " = " + b + " * 1.5 + u;\n"; break;
      case 1: t += "  vec4 " + a + " = m * " + b + ";\n"; break;
      case 2: t += "  vec4 " + a + " = vec4(dot(" + b + ", u), " + b + ".yzw);\n"; break;
      default: t += "  vec4 " + a + " = max(" + b + ", vec4(0.25)) - " + b + ".wzyx;\n"; break;
    }
  }
  t += "  gl_Position = a" + std::to_string(statements - 1) + ";\n}\n";
  ShaderSet set{"straight_line", {{t, kCreateShaderVertex, false}}};
  set.bytes = t.size();
  return set;
}

// A fragment shader of many small functions, each with a loop calling the
// one before it.
ShaderSet manyFunctions(int count) {
  std::string t = "#version 120\nuniform float k;\nfloat f0(float x) { return x * k; }\n";
  for (int i = 1; i < count; ++i) {
    const std::string f = "f" + std::to_string(i), g = "f" + std::to_string(i - 1);
    t += "float " + f + "(float x) {\n  float s = 0.0;\n  for (int i = 0; i < 3; i++) {\n"
         "    if (s > 8.0) break;\n    s += " + g + "(x + float(i));\n  }\n  return s;\n}\n";
  }
  t += "void main() { gl_FragColor = vec4(f" + std::to_string(count - 1) + "(gl_FragCoord.x)); }\n";
  ShaderSet set{"many_functions", {{t, kCreateShaderFragment, false}}};
  set.bytes = t.size();
  return set;
}

void BM_Compile(benchmark::State& state, const ShaderSet* set) {
  ShaderObject* objects[3] = {OGL_Compiler_CreateShader(kCreateShaderVertex),
                              OGL_Compiler_CreateShader(kCreateShaderGeometry),
                              OGL_Compiler_CreateShader(kCreateShaderFragment)};
  for (auto _ : state) {
    for (const Shader& s : set->shaders) {
      ShaderObject* o = objects[s.createCode];
      if (!o || !OGL_Compiler_ShaderSource(o, s.text.c_str(), 0) || !OGL_Compiler_CompileShader(o, 0, s.es)) {
        state.SkipWithError("a shader did not compile");
        break;
      }
    }
  }
  for (ShaderObject* o : objects)
    if (o) OGL_Compiler_ReleaseShader(o);
}

// The preprocessor alone over one text, set up as a compile sets it up:
// the number of tokens it gave.
uint64_t preprocessOnly(const Shader& shader) {
  compiler_thread_state* s = current_compiler_thread_state();
  compiler_proper_state* st = &s->fe;
  gc_init();
  diagnostic_context_init();
  set_compile_language(shader.es, 0);
  identifier_pool_init();
  st->preprocessor.lineMaps = static_cast<glslpp_line_maps*>(gc_alloc_cleared_object(sizeof(glslpp_line_maps)));
  glslpp_line_maps_init(st->preprocessor.lineMaps);
  st->preprocessor.lineMaps->reallocate = gc_realloc_object;
  st->preprocessor.lineMaps->release = gc_free_object;
  glsl_init_options(0, nullptr);
  glslpp_reader* r = st->frontEnd.reader;
  st->frontEnd.shaderText = shader.text.c_str();
  glsl_post_options(nullptr);
  tree_module_init();
  glsl_lang_init();
  glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<built-in>", 0));
  glslpp_define_builtin_macros(r, 1);
  glslpp_define_profile_macros(r);
  glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<command-line>", 0));
  st->frontEnd.includeCursor = 0;
  glsl_push_command_line_include();
  glslpp_clear_pending(r);
  uint64_t tokens = 0;
  while (glslpp_get_token(r)->kind != kTokEof) ++tokens;
  glsl_lang_finish();
  glslpp_clear_identifier_flags(r);
  glslpp_finish_main_file(r);
  glsl_destroy_reader();
  glsl_release_pragma_handlers();
  glsl_decl_release_lists();
  tree_module_reset();
  glslpp_line_maps_free(st->preprocessor.lineMaps);
  st->preprocessor.lineMaps = nullptr;
  identifier_pool_release();
  set_compile_language(0, 0);
  diagnostic_context_release();
  gc_release_all();
  return tokens;
}

void BM_Preprocess(benchmark::State& state, const ShaderSet* set) {
  uint64_t tokens = 0;
  for (auto _ : state) {
    for (const Shader& s : set->shaders) tokens += preprocessOnly(s);
    benchmark::DoNotOptimize(tokens);
  }
}

void BM_Memcpy(benchmark::State& state, const ShaderSet* set) {
  std::vector<char> copy(set->bytes);
  for (auto _ : state) {
    size_t at = 0;
    for (const Shader& s : set->shaders) {
      std::memcpy(copy.data() + at, s.text.data(), s.text.size());
      at += s.text.size();
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  OGL_CompilerConfig config{};
  for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
  if (OGL_Compiler_Initialize(&config) != 1) {
    std::fprintf(stderr, "the compiler did not start\n");
    return 1;
  }
  gSets.push_back(loadCorpus());
  gSets.push_back(loadValuesCorpus());
  gSets.push_back(straightLine(2000));
  gSets.push_back(manyFunctions(300));
  gSets.push_back(nestedMatrixLoops(6, 8));
  for (const ShaderSet& set : gSets) {
    if (set.shaders.empty()) {
      std::fprintf(stderr, "%s: no shaders\n", set.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("BM_Compile_" + set.name).c_str(), BM_Compile, &set);
    benchmark::RegisterBenchmark(("BM_Preprocess_" + set.name).c_str(), BM_Preprocess, &set);
    benchmark::RegisterBenchmark(("BM_Memcpy_" + set.name).c_str(), BM_Memcpy, &set);
  }
  benchmark::Initialize(&argc, argv);
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const ShaderSet& set : gSets) {
    const double compile = reporter.ns["BM_Compile_" + set.name], pp = reporter.ns["BM_Preprocess_" + set.name],
                 copy = reporter.ns["BM_Memcpy_" + set.name];
    if (compile > 0 && pp > 0 && copy > 0)
      std::printf("%-15s %3zu shaders, %7zu bytes: %.0f ns/compile, %.2f ns/byte, %.1fx preprocessing, "
                  "%.0fx memcpy\n",
                  set.name.c_str(), set.shaders.size(), set.bytes, compile / double(set.shaders.size()),
                  compile / double(set.bytes), compile / pp, compile / copy);
  }
  benchmark::Shutdown();
  OGL_Compiler_Release();
  return 0;
}
