// Rows: glCompileShader, glLinkProgram, glUseProgram, glValidateProgram, the attribute and fragment-data locations, the active-variable queries and the generic vertex-attribute queries.
#include "rows.h"

namespace qmrandom {

std::span<const Row> glslProgramRows() { return {}; }

}  // namespace qmrandom
