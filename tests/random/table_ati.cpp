// Rows: the ATI fragment shaders and ATI object buffers.
#include "rows.h"

namespace qmrandom {

std::span<const Row> atiRows() { return {}; }

}  // namespace qmrandom
