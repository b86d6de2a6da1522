// The binding requests and tables of a link, until they are built: a request
// is checked against its limit and not kept, and no tables are ever built.
#include "interface/glsl_interface_impl.h"

namespace {
bool withinLimit(ProgramObject* program, uint32_t value, int word) {
  if (value < program->configuration[word]) return true;
  program->statusWord = kProgramStatusBadBinding;
  return false;
}
}  // namespace

bool RecordAttribBinding(ProgramObject* program, uint32_t location, const char*) {
  return withinLimit(program, location, kOglConfigMaxAttribs);
}
bool RecordFragDataBinding(ProgramObject* program, uint32_t colour, const char*) {
  return withinLimit(program, colour, kOglConfigFragOutputs);
}
bool RecordFragDataBindingIndexed(ProgramObject* program, uint32_t colour, uint32_t index,
                                  const char*) {
  if (index > 1) {
    program->statusWord = kProgramStatusBadBinding;
    return false;
  }
  return withinLimit(program, colour, kOglConfigFragOutputs);
}
bool BuildBindingTables(ProgramObject*, ProgramBindingTables*) { return false; }
int32_t FreeBindingTables(ProgramBindingTables*) { return 1; }
