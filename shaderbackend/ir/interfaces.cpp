// The SM5 tables of interfaces, function tables and function bodies, and the
// iterator over the phases an interface call may reach.
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

namespace {

// Grows a table in steps of `step` entries until `index` is below its
// capacity, in one request of the summed steps. A table whose byte size
// would not fit 32 bits counts as one the host cannot grow.
template <typename T>
uint32_t reserveTable(ScCompileState* state, T*& table, uint32_t& capacity, uint32_t index,
                      uint32_t step) {
  if (!state) return 0;
  if (index < capacity) return 1;
  const uint64_t missing = uint64_t(index) + 1 - capacity;
  const uint64_t growBy = (missing + step - 1) / step * step;
  if ((uint64_t(capacity) + growBy) * sizeof(T) > UINT32_MAX) return 0;
  void* array = table;
  uint32_t cap = capacity;
  if (scGrowArray(state->host, &array, &cap, uint32_t(growBy), sizeof(T)) != kScOk) return 0;
  table = static_cast<T*>(array);
  capacity = cap;
  return index < capacity ? 1 : 0;
}

// base + offset as a table index, or false when the sum leaves 32 bits.
bool tableIndex(uint32_t base, uint32_t offset, uint32_t* out) {
  const uint64_t sum = uint64_t(base) + offset;
  if (sum > UINT32_MAX) return false;
  *out = uint32_t(sum);
  return true;
}

}  // namespace

uint32_t scReserveFunctionBodies(ScCompileState* state, uint32_t index) {
  return state ? reserveTable(state, state->functionBodies, state->functionBodyCapacity, index, 16)
               : 0;
}

uint32_t scReserveFunctionTables(ScCompileState* state, uint32_t index) {
  return state ? reserveTable(state, state->functionTables, state->functionTableCapacity, index, 8)
               : 0;
}

uint32_t scReserveInterfaces(ScCompileState* state, uint32_t index) {
  return state ? reserveTable(state, state->interfaces, state->interfaceCapacity, index, 8) : 0;
}

uint32_t scAddDirectCallInterface(ScCompileState* state, uint32_t label) {
  if (!state) return 0;
  uint32_t iface = 0, table = 0, body = 0;
  if (!tableIndex(state->interfaceBase, label, &iface) ||
      !tableIndex(state->functionTableBase, label, &table) ||
      !tableIndex(state->functionBodyBase, label, &body))
    return 0;
  if (!scReserveInterfaces(state, iface)) return 0;
  state->interfaces[iface].tableCount = 1;
  state->interfaces[iface].firstTable = table;
  if (!scReserveFunctionTables(state, table)) return 0;
  state->functionTables[table] = ScFunctionTable{1, body, -1};
  if (!scReserveFunctionBodies(state, body)) return 0;
  state->functionBodies[body].phase = uint32_t(scFindPhaseByLabel(state, body));
  state->functionBodies[body].next = -1;
  return 1;
}

// Every link walk stays inside its table and takes at most as many steps as
// the table has entries; a link outside the table ends the iteration.
uint32_t scNextInterfaceCallTarget(ScCompileState* state, uint32_t interfaceIndex, int32_t* cursor,
                                   uint32_t slot, uint32_t* out) {
  if (!state || !cursor || !out || !state->interfaces || interfaceIndex >= state->interfaceCapacity)
    return 0;
  const ScInterface& iface = state->interfaces[interfaceIndex];
  if (*cursor < -1 || *cursor == INT32_MAX) return 0;
  *cursor += 1;
  const uint32_t tableNumber = uint32_t(*cursor);
  if (tableNumber >= iface.tableCount) return 0;

  if (!state->functionTables || tableNumber >= state->functionTableCapacity) return 0;
  uint32_t t = iface.firstTable;
  for (uint32_t k = 0; k < tableNumber && t < state->functionTableCapacity; ++k) {
    const int32_t next = state->functionTables[t].next;
    t = next < 0 ? UINT32_MAX : uint32_t(next);
  }
  if (t >= state->functionTableCapacity) return 0;
  const ScFunctionTable& table = state->functionTables[t];
  if (slot >= table.bodyCount) return 0;

  if (!state->functionBodies || slot >= state->functionBodyCapacity) return 0;
  uint32_t b = table.firstBody;
  for (uint32_t k = 0; k < slot && b < state->functionBodyCapacity; ++k) {
    const int32_t next = state->functionBodies[b].next;
    b = next < 0 ? UINT32_MAX : uint32_t(next);
  }
  if (b >= state->functionBodyCapacity) return 0;
  *out = state->functionBodies[b].phase;
  return 1;
}
