// The program link, until it is built: no program links.
#include "interface/glsl_interface_impl.h"
#include "interface/link.h"

uint8_t LinkProgramObject(ProgramObject* program, ProgramBindingTables*) {
  program->linked = 0;
  return 0;
}
const char* GetUniformTypeByVal(int, const char*) { return nullptr; }
