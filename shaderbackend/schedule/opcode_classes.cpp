// Execution classes and co-issue unit types of hardware opcodes: lookups of
// the operation field in the generated range tables.
#include "shaderbackend/schedule/schedule.h"
#include "shaderbackend/schedule/schedule_tables.h"

namespace {

template <size_t N>
constexpr uint32_t lookup(const ScOpcodeClassRange (&ranges)[N], uint32_t opcode) {
  const uint32_t field = opcode & 0xFFFF;
  // The rows are sorted by their first field and do not overlap.
  size_t lo = 0, hi = N;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (ranges[mid].last < field)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < N && ranges[lo].first <= field ? ranges[lo].value : 0;
}

static_assert(lookup(kScExecutionClassRanges, 0x80030c04) == 4, "FMOV is arithmetic");
static_assert(lookup(kScUnitTypeRanges, 0x80830ca7) == 1, "MOVLN issues on the move unit");

}  // namespace

uint32_t scOpcodeExecutionClass(uint32_t opcode) { return lookup(kScExecutionClassRanges, opcode); }

uint32_t scOpcodeUnitType(uint32_t opcode) { return lookup(kScUnitTypeRanges, opcode); }
