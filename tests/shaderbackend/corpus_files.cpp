#include "corpus_files.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qmtest {

const std::string kCorpusDir = std::string(QM_SOURCE_DIR) + "/tests/shaderbackend/corpus/";

std::vector<std::string> corpusPrograms() {
  std::vector<std::string> names;
  if (DIR* d = opendir(kCorpusDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool readFile(const std::string& path, std::string* text) {
  std::ifstream f(path);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *text = ss.str();
  return true;
}

std::string pressureProgram(uint32_t live) {
  std::string p = "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n";
  p += "dcl_temps " + std::to_string(live + 1) + "\n";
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
