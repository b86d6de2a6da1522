// The corpus programs' files: their directory, their names and reading one;
// and the generated program that puts the allocation under pressure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

extern const std::string kCorpusDir;

// The names of the corpus programs (prog for corpus/prog.txt), sorted.
std::vector<std::string> corpusPrograms();

// The whole file at `path`; false when it cannot be opened.
bool readFile(const std::string& path, std::string* text);

// The ARB programs of tests/device/arbasm_corpus (name.vp, name.fp), sorted.
std::vector<std::string> arbCorpusPrograms();
// The token program the ARB assembler writes for an ARB program text; empty
// with the assembler's message in `error` when it fails.
std::vector<uint32_t> assembleArbProgram(const std::string& text, bool fragment, std::string* error);
// Whether a corpus name is a fragment program.
inline bool isArbFragment(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".fp") == 0;
}
extern const std::string kArbCorpusDir;

// A vs_4_0 program of `live` four-component values, all live until they are
// multiplied together: above 63 they outnumber the registers and spill.
std::string pressureProgram(uint32_t live);

}  // namespace qmtest
