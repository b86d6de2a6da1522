// The register scans of the I/O signature tables.
#include "shaderbackend/regalloc/hw_registers.h"

namespace {

uint32_t nextRegister(const ScSignatureTable* table, uint32_t* cursor, uint8_t bit) {
  if (!table || !cursor) return 0;
  for (uint32_t r = *cursor; r < kScInputRegisters; ++r)
    for (const ScSignatureEntry& e : table->entries[r])
      if (e.flags & bit) {
        *cursor = r;
        return 1;
      }
  return 0;
}

}  // namespace

uint32_t scNextUsedIoRegister(const ScSignatureTable* table, uint32_t* cursor) {
  return nextRegister(table, cursor, kScSignatureUsed);
}

uint32_t scNextMarkedIoRegister(const ScSignatureTable* table, uint32_t* cursor) {
  return nextRegister(table, cursor, kScSignatureDeclared);
}
