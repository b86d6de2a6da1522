// The table of the random sequence has a row for every command the module
// implements: every dispatch slot one of whose images holds a built entry
// (not an empty one of the unbuilt list) is reached by a row's name.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sequence.h"

namespace {

std::vector<std::vector<std::string>> readTsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    rows.push_back(f);
  }
  return rows;
}

// Commands whose entries are hand-written scaffolds, not built yet.
const std::set<std::string> kScaffolded = {};

TEST(RandomSequenceTable, EveryBuiltCommandHasARow) {
  const std::string src = QM_SOURCE_DIR;
  std::set<std::string> unbuilt;
  for (const auto& f : readTsv(src + "/scaffold/data/unbuilt_entries.tsv"))
    if (!f.empty()) unbuilt.insert(f[0]);
  ASSERT_FALSE(unbuilt.empty());
  std::set<int> attributeSlots;
  for (const auto& f : readTsv(src + "/driver/data/attribute_slots.tsv")) attributeSlots.insert(std::stoi(f[0]));

  std::set<std::string> rows;
  for (auto part : qmrandom::allRows())
    for (const qmrandom::Row& r : part) rows.insert(r.name);

  int built = 0;
  for (const auto& f : readTsv(src + "/api/data/slots.tsv")) {
    ASSERT_GE(f.size(), 12u);
    if (f[9] == "-") continue;
    const int slot = std::stoi(f[0]);
    const std::string cmd = f[9].substr(2);
    const bool desktop = f[2] == "1", es1 = f[3] == "1", es2 = f[4] == "1";
    // The entry each image holds, named as the image generator names it.
    bool any = false;
    if (desktop) {
      const bool one = desktop + es1 + es2 == 1;
      any |= !unbuilt.count((attributeSlots.count(slot) || one ? "__glim_" : "__glexec_") + cmd);
    }
    if (es1) any |= !unbuilt.count("__glimES1_" + cmd);
    if (es2 && f[8] == "-") any |= !unbuilt.count("__glimES2_" + cmd);
    if (!any || kScaffolded.count(f[9])) continue;
    ++built;
    bool found = rows.count(f[9]) != 0;
    std::stringstream names(f[11]);
    std::string n;
    while (!found && std::getline(names, n, '|')) {
      std::stringstream group(n);
      std::string one;
      while (!found && std::getline(group, one, ',')) found = rows.count(one) != 0;
    }
    EXPECT_TRUE(found) << f[9] << " (slot " << slot << ") has no row in the random sequence table";
  }
  EXPECT_GT(built, 500);
}

}  // namespace
