// Alias sets (all 0 here, so every two conflict).
#include "fe/rtl_services.h"

bool alias_sets_conflict_p(int32_t, int32_t) { return true; }

// Nothing to set up: there are no alias sets to number.
void init_alias_tables() {}
