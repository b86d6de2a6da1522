// The usage fill of a register descriptor, until the type and usage codes are
// built: the usage word, the block flags and name, the layout tree, and usage
// 522 with index 0 for every symbol.
#include <cstring>

#include "interface/layouts.h"

bool GetD3DUsage(sl_RegDesc* d, const rtl_unit_dump* unit, rtl_symbol_record* symbol,
                 uint32_t) {
  uint32_t prefix;
  memcpy(&prefix, symbol, sizeof prefix);
  d->usageWord = uint16_t((rtl_get(prefix, kPrefixStorage) << kUsageClassShift) |
                          (rtl_get(prefix, kPrefixQualifierClass) << kUsageQualifierShift));
  if (rtl_get(prefix, kPrefixStorage) == kStorageBindableUniform) d->flags |= kRegDescBindable;
  if (rtl_get(prefix, kPrefixBlockMember)) {
    d->flags |= kRegDescBlockMember;
    d->blockName = rtl_unit_name(unit, rtl_unit_dump_size(unit), rtl_get(prefix, kPrefixBlockName));
    if (rtl_get(prefix, kPrefixInstanceName)) d->flags |= kRegDescInstanceName;
  }
  if (!MergeSymbolLayout(&d->layout, &symbol->type, unit)) return false;
  d->usage = 522;
  return true;
}
