// The corpus programs' files: their directory, their names and reading one.
#pragma once

#include <string>
#include <vector>

namespace qmtest {

extern const std::string kCorpusDir;

// The names of the corpus programs (prog for corpus/prog.txt), sorted.
std::vector<std::string> corpusPrograms();

// The whole file at `path`; false when it cannot be opened.
bool readFile(const std::string& path, std::string* text);

}  // namespace qmtest
