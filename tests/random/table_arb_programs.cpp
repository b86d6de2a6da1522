// Rows: the ARB program objects and their parameters.
#include "rows.h"

namespace qmrandom {

std::span<const Row> arbProgramRows() { return {}; }

}  // namespace qmrandom
