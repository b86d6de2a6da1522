#include "fe/expand.h"

// least form until built: expression_expansion_built
// The texture built-ins have no expansion yet, so a unit ends after the
// front end: its functions are not expanded into RTL.
bool expression_expansion_built() { return false; }
