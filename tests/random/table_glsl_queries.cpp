// Rows: the uniform queries, uniform blocks and bindable uniforms.
#include "rows.h"

namespace qmrandom {

std::span<const Row> glslQueryRows() { return {}; }

}  // namespace qmrandom
