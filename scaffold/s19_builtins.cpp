#include "fe/builtin_expand.h"
#include "fe/infrastructure.h"

// least form until built: glsl_expand_builtin_call
// A built-in call has no road yet: the compile ends in an internal failure.
rtx glsl_expand_builtin_call(tree, rtx, rtx, machine_mode, int32_t) {
  report_internal_failure("RUZODoruzavi/glslang/fe/sl_Builtin_expand", 0, "glsl_expand_builtin_call");
  return nullptr;
}
