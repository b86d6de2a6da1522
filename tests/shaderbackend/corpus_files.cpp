/*
 * Supplies shader tests with their programs: it lists two corpus directories, reads files,
 * assembles ARB text into tokens and generates a register-pressure program. The listings return
 * bare names, so a caller prefixes the matching directory constant, and adds .txt for the token
 * corpus, before readFile. A directory that cannot be opened gives an empty list, not an error.
 */
#include "corpus_files.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "arbasm/arb_assembler.h"

namespace qmtest {

const std::string kCorpusDir = std::string(QM_SOURCE_DIR) + "/tests/shaderbackend/corpus/";

std::vector<std::string> corpusPrograms() {
  std::vector<std::string> names;
  if (DIR* d = opendir(kCorpusDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // The length test drops a file named just ".txt", which would give an empty name.
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps runs comparable.
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kArbCorpusDir = std::string(QM_SOURCE_DIR) + "/tests/device/arbasm_corpus/";

std::vector<std::string> arbCorpusPrograms() {
  std::vector<std::string> names;
  if (DIR* d = opendir(kArbCorpusDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // The extension stays in the name because isArbFragment reads it.
      if (n.size() > 3 && (n.compare(n.size() - 3, 3, ".vp") == 0 || n.compare(n.size() - 3, 3, ".fp") == 0))
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint32_t> assembleArbProgram(const std::string& text, bool fragment, std::string* error) {
  std::vector<char> message(512, 0);
  std::vector<uint8_t> records(kArbMaxParameterRecords * kArbParameterRecordBytes), samplers(kArbSamplerEntries * 4);
  std::vector<uint32_t> inputs(kArbMaxInputDeclarations), masks(kArbTexCoordOutputs);
  ArbAssemblyRequest r = {};
  r.text = text.data();
  r.textLength = uint32_t(text.size());
  r.errorText = message.data();
  r.errorTextBytes = uint32_t(message.size());
  r.parameterRecords = records.data();
  r.inputDeclarations = inputs.data();
  r.samplerTargets = samplers.data();
  r.texCoordOutputs = masks.data();
  std::vector<uint32_t> tokens;
  // tokenBytes counts bytes, hence the division by 4. The copy must come before
  // arb_free_program_code releases the request's code.
  if ((fragment ? fp_compile(&r) : vp_compile(&r)) == 0) tokens.assign(r.tokens, r.tokens + r.tokenBytes / 4);
  if (error) *error = message.data();
  arb_free_program_code(&r);
  return tokens;
}

bool readFile(const std::string& path, std::string* text) {
  std::ifstream f(path);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *text = ss.str();
  return true;
}

// Needs `live` of at least 2, as the first mul reads r0 and r1. For 3, r0 to r2 hold values and r3
// accumulates, so dcl_temps is 4.
std::string pressureProgram(uint32_t live) {
  std::string p = "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n";
  p += "dcl_temps " + std::to_string(live + 1) + "\n";
  // Constants shift with i (1, 2, 3 for r0, then 2, 3, 4 for r1), so no two values are the same
  // expression.
  for (uint32_t i = 0; i < live; ++i)
    p += "add r" + std::to_string(i) + ".xyzw, v0.xyzw, l(" + std::to_string(i + 1) + ".0, " +
         std::to_string(i + 2) + ".0, " + std::to_string(i + 3) + ".0, 0.5)\n";
  const std::string acc = "r" + std::to_string(live);
  p += "mul " + acc + ".xyzw, r0.xyzw, r1.xyzw\n";
  for (uint32_t i = 2; i < live; ++i)
    p += "mul " + acc + ".xyzw, " + acc + ".xyzw, r" + std::to_string(i) + ".xyzw\n";
  p += "mov o0.xyzw, " + acc + ".xyzw\nret\n";
  return p;
}

}  // namespace qmtest
