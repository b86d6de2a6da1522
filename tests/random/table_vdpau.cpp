// Rows: the NV VDPAU interop commands.
#include "rows.h"

namespace qmrandom {

std::span<const Row> vdpauRows() { return {}; }

}  // namespace qmrandom
