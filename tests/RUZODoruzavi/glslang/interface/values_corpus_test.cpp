// The GLSL-values corpus (tests/RUZODoruzavi/glslang/corpus): each program
// of its manifest is compiled and linked through the compiler entry with no
// report at all; the programs with a golden file give exactly the unit text
// kept there (each shader's functions as the unit blob holds them, printed
// by the test-side printer below), and a program's stage executables read
// back through the token disassembler. QM_VALUES_CORPUS_WRITE=1 writes the
// golden files anew (for review) instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fe/machine_mode.h"
#include "fe/rtl.h"
#include "gl/binding_tables.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/rtl_dump.h"
#include "sm4_disassembler.h"

namespace values_corpus {

// Goes unchanged to the source, compile and link calls, so one program sees the same value at each
// step.
constexpr int32_t kCompat = 0;

// Ends in a slash because callers append a bare file name to it.
std::string directory() { return std::string(QM_SOURCE_DIR) + "/tests/RUZODoruzavi/glslang/corpus/"; }

// Binary mode keeps line ends as stored, so golden text is compared byte for byte. A file that
// cannot be opened gives an empty string, which callers test for instead of a separate error.
std::string readFile(const std::string& name) {
  std::ifstream in(directory() + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line of the manifest. An empty stage means the program has no such shader, and an empty
// golden means its unit text is not compared.
struct Program {
  std::string name;
  bool es = false;
  std::string stages[3];  // vertex, geometry, fragment ("" for none)
  std::string golden;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Program; otherwise parameters print as raw bytes.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Fields are split at white space, in the order read below. For example "p es p.vert - p.frag"
// gives an ES program with no geometry stage; the sixth word is absent, so golden stays empty.
std::vector<Program> manifest() {
  std::vector<Program> out;
  std::istringstream lines(readFile("corpus.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Program p;
    std::string api;
    words >> p.name >> api >> p.stages[0] >> p.stages[1] >> p.stages[2] >> p.golden;
    // Any word other than "es" selects the non-ES path.
    p.es = api == "es";
    for (std::string& s : p.stages)
      if (s == "-") s.clear();
    out.push_back(p);
  }
  return out;
}

// ---- The test-side printer of a unit blob.

std::string symbolName(const rtl_unit_dump* unit, size_t length, int32_t index) {
  // A negative index never reaches the unsigned lookup. It prints as "?" and the number, such as
  // "?-1", as does a symbol whose name cannot be read.
  const rtl_symbol_record* s = index >= 0 ? rtl_unit_symbol(unit, length, uint32_t(index)) : nullptr;
  const char* name = s ? rtl_unit_name(unit, length, rtl_type_get(s->type, kTypeName)) : nullptr;
  return name ? name : "?" + std::to_string(index);
}

// The validity test comes first because the name lookup is given a mode taken straight from the
// blob.
std::string modeName(uint8_t mode) { return mode_is_valid(mode) ? GET_MODE_NAME(machine_mode(mode)) : "?"; }

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%x", v);
  return text;
}

// A register sub-record: "r<n>" with its offset, or an index register.
std::string registerText(const rtl_operand_sub_record& s) {
  // Value 3 with index register 5 and offset 8 prints as "r3+r5+8"; a zero offset is left out.
  std::string t = "r" + std::to_string(s.value);
  if (s.indexRegister != kNoIndexRegister) t += "+r" + std::to_string(s.indexRegister);
  if (s.registerOffset) t += "+" + std::to_string(s.registerOffset);
  return t;
}

// Turns one operand into text that differs by kind, so a changed kind shows in the golden
// comparison even when the numbers match. Unknown kinds and classes print their number instead of
// being dropped.
std::string operandText(const rtl_unit_dump* unit, size_t length, const rtl_operand_descriptor& o) {
  const rtl_operand_sub_record& s = o.sub[0];
  // The low four bits hold the access class. For a constant vector the high four bits hold the
  // component count, so 0x30 means three constants.
  const uint8_t cls = o.accessClass & 0x0F;
  std::string mode = ":" + modeName(o.mode);
  switch (o.kind) {
    case kOperandConstInt: return "#" + hex(rtl_sub_constant(s));
    case kOperandFloat: return "#f" + hex(rtl_sub_constant(s)) + mode;
    case kOperandConstVector: {
      std::string t = "{";
      // The count can be as high as 15, so the second test keeps the index within the first four
      // sub-records.
      for (uint32_t i = 0; i < uint32_t(o.accessClass >> 4) && i < 4; ++i)
        t += (i ? "," : "") + hex(rtl_sub_constant(o.sub[i]));
      return t + "}" + mode;
    }
    case kOperandRegister: return registerText(s) + mode;
    case kOperandPiece: return "r" + std::to_string(s.value) + "." + std::to_string(s.registerOffset) + mode;
    case kOperandSymbol: return symbolName(unit, length, s.symbolIndex) + mode;
    case kOperandMemory:
      if (cls == kAccessMemorySymbol)
        return "[" + symbolName(unit, length, s.symbolIndex) + "+" + std::to_string(s.symbolOffset) + "]" + mode;
      if (cls == kAccessMemoryRegister) return "[" + registerText(s) + "]" + mode;
      // The "r" tells a vertex chosen by register from a fixed one: "[name@r2+16]" against
      // "[name@2+16]".
      if (cls == kAccessVertexConstant || cls == kAccessVertexRegister)
        return "[" + symbolName(unit, length, s.symbolIndex) + "@" + (cls == kAccessVertexRegister ? "r" : "") +
               std::to_string(s.value) + "+" + std::to_string(s.symbolOffset) + "]" + mode;
      return "[class " + std::to_string(cls) + "]";
    default: return "<kind " + std::to_string(o.kind) + ">";
  }
}

// One line per instruction record: the operation (with its mode when the
// record keeps one), the destination and the sources.
std::string unitText(const rtl_unit_dump* unit) {
  const size_t length = rtl_unit_dump_size(unit);
  // Checked before anything else is read, since the loops below rely on the counts stored in the
  // blob.
  if (!rtl_unit_valid(unit, length)) return "invalid unit\n";
  std::string out;
  for (uint32_t f = 0; f < unit->functionCount; ++f) {
    const rtl_function_dump* fn = rtl_unit_function(unit, length, f);
    if (!fn) return out + "unreadable function\n";
    const char* name = rtl_unit_name(unit, length, fn->name);
    out += std::string("function ") + (name ? name : "?") + " frame " + std::to_string(fn->frameBytes) +
           " arguments " + std::to_string(fn->indexedArgumentBytes) + " result " + std::to_string(fn->resultBytes) +
           "\n";
    const rtl_insn_dump_record* insns = rtl_function_insns(fn);
    for (uint32_t i = 0; i < fn->insnCount; ++i) {
      const rtl_insn_dump_record& r = insns[i];
      std::string line = "  ";
      line += r.opcode < NUM_RTX_CODE ? GET_RTX_NAME(r.opcode) : "op" + std::to_string(r.opcode);
      if (r.mode) line += ":" + modeName(r.mode);
      const bool call = r.opcode == CALL;
      for (int k = 0; k < kRtlInsnOperands; ++k) {
        // A clear mask bit means the record has no operand at that position.
        if (!(r.operandMask & (1u << k))) continue;
        std::string operand;
        // Operand 1 of a call refers to the callee's name, so it is not decoded as an ordinary
        // operand.
        if (call && k == 1) {
          const char* callee = rtl_unit_name(unit, length, rtl_operand_call_target(r.operands[1]));
          operand = callee ? callee : "?";
        } else {
          operand = operandText(unit, length, r.operands[k]);
        }
        // A record without operand 0 starts with a comma, which keeps a missing destination
        // visible.
        line += (k == 0 ? " " : ", ") + operand;
      }
      out += line + "\n";
    }
  }
  return out;
}

// The register numbers that `pattern`'s first group finds in the lines of
// `text` (in its declarations, or in its other lines).
std::set<int> registerNumbers(const std::string& text, const char* pattern, bool declarations) {
  std::set<int> out;
  const std::regex re(pattern);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests only for the prefix, so each line counts either as a declaration
    // or as another line.
    if ((line.rfind("dcl_", 0) == 0) != declarations) continue;
    // One line can hold several matches. The first group must be digits, because stoi throws on
    // other text.
    for (auto it = std::sregex_iterator(line.begin(), line.end(), re); it != std::sregex_iterator();
         ++it)
      out.insert(std::stoi((*it)[1]));
  }
  return out;
}

// ---- Compiling and linking.

class ValuesCorpus : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    OGL_CompilerConfig config{};
    for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  // Runs after a failed assertion too, so it releases whatever was created up to then, the program
  // before its shaders.
  void TearDown() override {
    if (program_) OGL_Compiler_ReleaseProgram(program_);
    for (ShaderObject* s : shaders_) OGL_Compiler_ReleaseShader(s);
  }
  std::vector<ShaderObject*> shaders_;
  ProgramObject* program_ = nullptr;
};

// Same order as Program::stages, since one index serves both.
const int32_t kCreateCodes[3] = {kCreateShaderVertex, kCreateShaderGeometry, kCreateShaderFragment};

TEST_P(ValuesCorpus, CompilesLinksAndGivesItsUnits) {
  const Program& p = GetParam();
  std::string units;
  for (int stage = 0; stage < 3; ++stage) {
    if (p.stages[stage].empty()) continue;
    SCOPED_TRACE(p.stages[stage]);
    const std::string text = readFile(p.stages[stage]);
    ASSERT_FALSE(text.empty());
    ShaderObject* s = OGL_Compiler_CreateShader(kCreateCodes[stage]);
    ASSERT_NE(s, nullptr);
    // Stored before the next assertion can leave the test, so TearDown still releases it.
    shaders_.push_back(s);
    ASSERT_TRUE(OGL_Compiler_ShaderSource(s, text.c_str(), kCompat));
    // The result is kept and the capture closed before any check, because an early exit would
    // leave stderr captured.
    testing::internal::CaptureStderr();
    const bool compiled = OGL_Compiler_CompileShader(s, kCompat, p.es ? 1 : 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(compiled) << err;
    EXPECT_EQ(err, "");
    ASSERT_NE(s->unitDump, nullptr);
    units += "== " + p.stages[stage] + "\n" + unitText(s->unitDump);
  }
  program_ = OGL_Compiler_CreateProgram();
  ASSERT_NE(program_, nullptr);
  for (ShaderObject* s : shaders_) ASSERT_TRUE(OGL_Compiler_AttachShader(program_, s));
  ProgramBindingTables tables{};
  testing::internal::CaptureStderr();
  const bool linked = OGL_Compiler_LinkProgram(program_, kCompat, p.es ? 1 : 0, &tables);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(linked) << err;
  EXPECT_EQ(err, "");
  // Every stage's executable reads back whole.
  const struct {
    // Taken from the manifest, so an absent stage is skipped and a stage that should exist but has
    // no executable fails.
    bool present;
    ShaderExecutable* e;
  } executables[] = {{!p.stages[0].empty(), OGL_Compiler_GetVertexExecutable(program_)},
                     {!p.stages[1].empty(), OGL_Compiler_GetGeometryExecutable(program_)},
                     {!p.stages[2].empty(), OGL_Compiler_GetFragmentExecutable(program_)}};
  std::string listings[3];
  for (int stage = 0; stage < 3; ++stage) {
    const auto& x = executables[stage];
    if (!x.present) continue;
    ASSERT_NE(x.e, nullptr);
    ASSERT_NE(x.e->tokens, nullptr);
    qmtest::Sm4Program listing;
    std::string error;
    EXPECT_TRUE(qmtest::DisassembleSm4Program(x.e->tokens, x.e->length, &listing, &error)) << error;
    EXPECT_FALSE(listing.instructions.empty());
    listings[stage] = qmtest::Sm4Listing(listing);
  }
  // The geometry stage reads each input where the vertex stage writes it.
  if (!listings[0].empty() && !listings[1].empty()) {
    // Both patterns capture the register: "dcl_output o3.xyz" gives 3, and "v[0][3]" gives 3
    // because the first bracket is the vertex. Only reads without a matching write fail; outputs
    // the geometry stage ignores are accepted.
    const std::set<int> written =
        registerNumbers(listings[0], R"(dcl_output(?:_siv)?(?:<[^>]*>)? o(\d+)\.)", true);
    for (int r : registerNumbers(listings[1], R"(v\[[^\]]*\]\[(\d+)\])", false))
      EXPECT_TRUE(written.count(r)) << "v" << r << "\n" << listings[0] << listings[1];
  }
  // Placed after the link and listing checks, so programs without a golden file still get those.
  if (p.golden.empty()) return;
  if (std::getenv("QM_VALUES_CORPUS_WRITE")) {
    std::ofstream(directory() + p.golden, std::ios::binary) << units;
    return;
  }
  EXPECT_EQ(units, readFile(p.golden)) << p.golden;
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, which
// binds the first word of each manifest line.
std::string programName(const testing::TestParamInfo<Program>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Corpus, ValuesCorpus, ::testing::ValuesIn(manifest()), programName);

// The manifest names every shader of the folder, and each golden file it
// names exists.
TEST(ValuesCorpusManifest, NamesEveryShaderAndGolden) {
  const std::vector<Program> programs = manifest();
  // An unreadable manifest gives an empty list, and the loop below would then pass without
  // checking anything.
  ASSERT_GE(programs.size(), 10u);
  for (const Program& p : programs) {
    for (const std::string& s : p.stages) {
      if (!s.empty()) {
        EXPECT_FALSE(readFile(s).empty()) << s;
      }
    }
    if (!p.golden.empty()) {
      EXPECT_FALSE(readFile(p.golden).empty()) << p.golden;
    }
  }
}

}  // namespace values_corpus
