// The signature scans the output writes use, until the SM5 declarations
// bring them: the last (register, component) whose flag byte has bit 0
// (written) or bit 3 (declared).
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/emitters.h"

namespace {

int lastComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component, uint8_t bit) {
  if (!table || !reg || !component) return 0;
  for (uint32_t r = kScInputRegisters; r-- > 0;)
    for (uint32_t c = kScComponents; c-- > 0;)
      if (table->entries[r][c].flags & bit) {
        *reg = r;
        *component = c;
        return 1;
      }
  return 0;
}

}  // namespace

int scLastUsedIoComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component) {
  return lastComponent(table, reg, component, kScSignatureUsed);
}
int scLastMarkedIoComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component) {
  return lastComponent(table, reg, component, kScSignatureDeclared);
}
