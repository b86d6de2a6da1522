// Rows: the glUniform* and glUniformMatrix*fv uploads.
#include "rows.h"

namespace qmrandom {

std::span<const Row> glslUniformRows() { return {}; }

}  // namespace qmrandom
