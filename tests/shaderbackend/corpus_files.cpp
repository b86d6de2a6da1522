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

}  // namespace qmtest
