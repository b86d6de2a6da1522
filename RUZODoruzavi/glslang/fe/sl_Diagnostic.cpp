// The compiler's diagnostics.
#include <cstdio>

#include "fe/infrastructure.h"
#include "fe/thread_record.h"

void report_internal_failure(const char*, int line, const char* function) {
  fprintf(stderr, "GLSL: internal compiler error: in %s, at :%d\n", function ? function : "", line);
  compiler_proper_state* st = current_compiler_proper_state();
  if (st && st->diagnostics.current) ++st->diagnostics.current->errorCount;
  compiler_escape();
}
