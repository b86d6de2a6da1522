// Rows: the EXT vertex shaders, their symbols, constants, bindings and queries.
#include "rows.h"

namespace qmrandom {

std::span<const Row> extVertexShaderRows() { return {}; }

}  // namespace qmrandom
