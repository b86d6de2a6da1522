#include "fe/expand.h"

// least form until built: expression_expansion_built
// Every expression but the texture built-ins expands, so a unit goes on past
// the front end into RTL and its dump; a texture call ends the compile with
// an internal failure until those built-ins expand.
bool expression_expansion_built() { return true; }
