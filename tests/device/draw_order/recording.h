// The call log of the recording setters and steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drawordertest {

inline std::vector<std::string> gCalls;

inline void record(const char* name) { gCalls.emplace_back(name); }
inline void record(const char* name, uint32_t unit) {
  gCalls.emplace_back(std::string(name) + ":" + std::to_string(unit));
}

}  // namespace drawordertest
