// The current class's value, use and web tables seen as arrays, with the
// chain walks the passes share: a web's values and a value's uses, each
// refusing a broken chain instead of reading past its table.
#pragma once

#include <cstdint>
#include <vector>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/values.h"

struct ScValueView {
  ScValue* values;
  uint32_t valueCount;
  ScUse* uses;
  uint32_t useCount;
  ScWeb* webs;
  uint32_t webCount;
  explicit ScValueView(ScCompileState* state) {
    ScProgram* p = state->program;
    values = p->curValueTable ? scValueRecords(p->curValueTable) : nullptr;
    valueCount = p->curValueTable ? p->curValueTable->count : 0;
    uses = p->curUseTable ? scUseRecords(p->curUseTable) : nullptr;
    useCount = p->curUseTable ? p->curUseTable->count : 0;
    webs = p->curWebTable ? scWebRecords(p->curWebTable) : nullptr;
    webCount = p->curWebTable ? p->curWebTable->count : 0;
  }
  // The values of a web, in chain order; false when the web is empty or its
  // chain is broken.
  bool webValues(uint32_t web, std::vector<uint32_t>* out) const {
    out->clear();
    if (web >= webCount) return false;
    for (uint32_t v = webs[web].firstValue; v != kScNone; v = values[v].webNext) {
      if (v >= valueCount || out->size() > valueCount) return false;
      out->push_back(v);
    }
    return !out->empty();
  }
  // The uses of a value; false when its chain is broken.
  bool valueUses(uint32_t value, std::vector<uint32_t>* out) const {
    out->clear();
    if (value >= valueCount) return false;
    for (uint32_t u = values[value].firstUse; u != kScNone; u = uses[u].nextUse) {
      if (u >= useCount || out->size() > useCount) return false;
      out->push_back(u);
    }
    return true;
  }
};
