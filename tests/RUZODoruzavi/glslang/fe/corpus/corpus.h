// The shader corpus of this folder: its manifest entries and the text of
// each shader, read from the source tree (the build passes the folder as
// QM_GLSL_CORPUS_DIR).
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/stage_codes.h"

namespace corpus {

struct Entry {
  std::string file;
  int32_t createCode = kCreateShaderVertex;  // the stage as glCreateShader gives it
  bool es = false;
  int32_t status = 1;
  std::vector<std::string> lines;  // the standard-error lines, in order
};

// Cases the compiler does not yet compile as the manifest says, each with the
// reason; the test skips them.
struct Pending {
  const char* file;
  const char* reason;
};
// Shaders whose compile cannot be checked yet, with the reason (none now).
inline const std::vector<Pending> kPending = {};

inline const char* pendingReason(const std::string& file) {
  for (const Pending& p : kPending)
    if (file == p.file) return p.reason;
  return nullptr;
}

inline void PrintTo(const Entry& e, std::ostream* os) { *os << e.file; }

inline std::string directory() { return QM_GLSL_CORPUS_DIR; }

inline std::string readText(const std::string& name) {
  std::ifstream in(directory() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manifest's entries; a line the format does not allow gives an entry
// with an empty file name, which the test reports.
inline std::vector<Entry> entries() {
  std::vector<Entry> out;
  std::istringstream in(readText("corpus.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("  ", 0) == 0) {
      if (out.empty()) out.push_back(Entry{});
      out.back().lines.push_back(line.substr(2));
      continue;
    }
    std::istringstream words(line);
    std::string file, stage, api;
    int32_t status = -1;
    words >> file >> stage >> api >> status;
    Entry e;
    e.file = file;
    e.createCode = stage == "vertex"     ? kCreateShaderVertex
                   : stage == "geometry" ? kCreateShaderGeometry
                   : stage == "fragment" ? kCreateShaderFragment
                                         : -1;
    e.es = api == "es";
    e.status = status;
    if (e.createCode < 0 || (api != "es" && api != "desktop") || (status != 0 && status != 1))
      e.file.clear();
    out.push_back(e);
  }
  return out;
}

// The lines of a captured standard-error text.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace corpus
