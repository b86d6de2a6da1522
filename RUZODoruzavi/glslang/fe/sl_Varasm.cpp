// Declarations and constants outside the frame: the memory RTL of global,
// static and function declarations, the descriptors of tree constants that
// live in memory, the constant pools, static initializers and the output
// walk that checks constants and marks them written without writing text.
#include <cstddef>
#include <cstring>

#include <libiberty/hashtab.h>

#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/front_end.h"
#include "fe/real.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "fe/varasm.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(kVarasmSourceFile, line, function); }

// Dereferences the thread's compiler state without a null check, so it may run only while a state
// is installed. release_constant_tables and reset_constant_label_counter fetch and test the state
// themselves instead.
compiler_varasm_band& band() { return current_compiler_proper_state()->varasm; }

tree_code code(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tree_type_of(t); }
machine_mode declMode(tree d) { return static_cast<machine_mode>(tree_as<tree_decl_common>(d)->mode); }

bool isIntegerLike(tree type) {
  const tree_code c = code(type);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}

// ---- Tree-constant descriptors.

hashval_t hashDescriptor(const void* p) { return static_cast<const constant_descriptor*>(p)->hash; }
int eqDescriptor(const void* a, const void* b) {
  const auto* x = static_cast<const constant_descriptor*>(a);
  const auto* y = static_cast<const constant_descriptor*>(b);
  // The stored hashes are compared first, so the recursive walk in compare_constant runs only for
  // likely matches.
  return x->hash == y->hash && compare_constant(x->value, y->value);
}

// ---- Pool entries.

hashval_t hashEntry(const void* p) { return static_cast<const constant_pool_entry*>(p)->hash; }
int eqEntry(const void* a, const void* b) {
  const auto* x = static_cast<const constant_pool_entry*>(a);
  const auto* y = static_cast<const constant_pool_entry*>(b);
  // The requested mode is part of the key although the hash leaves it out. The same CONST_INT
  // forced to memory in two modes lands on one hash value but gets two entries.
  return x->hash == y->hash && x->mode == y->mode && rtx_same_p(x->constant, y->constant);
}

// Relies on cleared memory: size starts at 0 and first and last at null, which force_const_mem
// takes as an empty chain. The table has no delete callback, so deleting it leaves its entries to
// the collector.
constant_pool* newPool() {
  auto* p = static_cast<constant_pool*>(gc_alloc_cleared_object(sizeof(constant_pool)));
  p->table = htab_create_alloc(31, hashEntry, eqEntry, nullptr, gc_alloc_cleared_array, gc_free_object);
  return p;
}

// A unique internal name for the n-th constant label.
const char* constantLabelName(uint32_t n) {
  char text[24];
  // The longest result is four characters, ten digits and the terminator, 15 bytes, so the buffer
  // can't truncate it and length + 1 is the exact size to copy.
  const int length = std::snprintf(text, sizeof text, "*.LC%u", n);
  char* out = static_cast<char*>(gc_alloc_object(size_t(length) + 1));
  std::memcpy(out, text, size_t(length) + 1);
  return out;
}

uint32_t hashBytes(uint32_t h, const uint8_t* bytes, size_t n) {
  // Bytes are added as signed values, so the result doesn't depend on the host's char type. From h
  // = 16, byte 1 gives 16 * 613 + 1 = 9809, while byte 0xFF would give 9807. Overflow simply wraps
  // modulo 2^32.
  for (size_t i = 0; i < n; ++i) h = h * 613 + uint32_t(int8_t(bytes[i]));
  return h;
}

}  // namespace

// ---- Declarations.

void make_decl_rtl(tree decl) {
  const tree_code c = code(decl);
  // Only declarations with a fixed address, or with the register flag, get RTL here. Parameters,
  // results, types and labels are refused, and so is a variable that is not static, public,
  // external or register: it belongs to a frame.
  if (c == tree_code::parm_decl || c == tree_code::result_decl || c == tree_code::type_decl ||
      c == tree_code::label_decl ||
      (c == tree_code::var_decl && !tcommon(decl)->static_flag && !tcommon(decl)->public_flag &&
       !tree_decl_external(decl) && !(tree_as<tree_decl_common>(decl)->flags2 & kDeclRegister))) {
    fail(__LINE__, "make_decl_rtl");
    return;
  }
  const bool isFunction = c == tree_code::function_decl;
  // A repeated call keeps the existing symbol. It only rebuilds the MEM when the declaration's
  // mode has changed since, then runs the section hook with 0 as its last argument, where the
  // first call passes 1. The RTL is read again for the hook because store_decl_rtl may just have
  // replaced it.
  if (rtx rtl = decl_rtl_of(decl)) {
    const machine_mode m = isFunction ? QImode : declMode(decl);
    if (GET_MODE(rtl) != m && rtl->code == MEM) store_decl_rtl(decl, adjust_mem_address(rtl, m, 0, false, true));
    if (isFunction || !(tree_as<tree_decl_common>(decl)->flags2 & kDeclRegister))
      target_hook_record.section_info_hook(decl, decl_rtl_of(decl), 0);
    return;
  }
  tree name = ensure_decl_assembler_name(decl);
  const bool weak = c == tree_code::var_decl && (tree_as<tree_var_decl>(decl)->var_flags & kVarWeak);
  // Weak and common exclude each other: a weak variable loses its common flag before its symbol is
  // built.
  if (c == tree_code::var_decl && weak) tree_as<tree_var_decl>(decl)->var_flags &= ~kVarCommon;
  rtx symbol = new_rtx_s00(SYMBOL_REF, SImode, name ? identifier_text(name) : "");
  SET_RTX_FLAG(symbol, SYMBOL_REF_WEAK, weak);
  // The next statement stores a declaration in the symbol's decl slot. For a symbol with
  // CONSTANT_POOL_ADDRESS_P the same slot holds a constant_pool_entry, so the flag must be clear
  // here or poolEntryOf would misread the declaration.
  if (RTX_FLAG(symbol, CONSTANT_POOL_ADDRESS_P)) {
    fail(__LINE__, "SYMBOL_REF_WEAK");
    return;
  }
  SYMBOL_REF_DECL(symbol) = decl;
  // A function's memory is QImode whatever its declaration says, matching the mode expected by the
  // repeated-call branch above, and it gets no memory attributes.
  rtx mem = make_mem(isFunction ? QImode : declMode(decl), symbol);
  if (!isFunction) set_mem_attrs_for_ref(mem, decl, 1);
  store_decl_rtl(decl, mem);
  // Runs last, when the declaration already carries its RTL and the symbol its declaration.
  target_hook_record.section_info_hook(decl, mem, 1);
}

// ---- Hashes, comparison and copies of tree constants.

uint32_t const_hash_1(tree exp) {
  // Must stay in step with compare_constant: constants that compare equal have to hash equal, or
  // duplicates appear in the table. The reverse is not needed, so types are mostly left out of the
  // hash and checked only in the comparison.
  switch (code(exp)) {
    case tree_code::integer_cst: {
      uint8_t bytes[16];
      const uint64_t low = tree_as<tree_int_cst>(exp)->low;
      const int64_t high = tree_as<tree_int_cst>(exp)->high;
      std::memcpy(bytes, &low, 8);
      std::memcpy(bytes + 8, &high, 8);
      return hashBytes(16, bytes, 16);
    }
    case tree_code::real_cst: return real_hash(tree_as<tree_real_cst>(exp)->value);
    case tree_code::string_cst: {
      const int32_t n = tree_as<tree_string>(exp)->length;
      // An empty string hashes to its length, without touching the text.
      if (n <= 0) return uint32_t(n);
      return hashBytes(uint32_t(n), reinterpret_cast<const uint8_t*>(tree_as<tree_string>(exp)->text), size_t(n));
    }
    case tree_code::constructor: {
      const int64_t size = type_size_in_bytes(typeOf(exp));
      // Folds in the values in order but not the indexes. With a size of 8 and element hashes 1
      // and 2, h goes 13, then 13 * 603 + 1 = 7840, then 7840 * 603 + 2 = 4727522. Elements
      // without a value are skipped.
      uint32_t h = uint32_t(size) + 5;
      constructor_elt* e = constructor_elements(exp);
      for (uint32_t i = 0, n = constructor_element_count(exp); i < n; ++i)
        if (e[i].value) h = h * 603 + const_hash_1(e[i].value);
      return h;
    }
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::pointer_plus_expr:
      // The factor 9 makes operand order count: hashes 2 and 3 give 21, swapped they give 29. A
      // sum and a difference of the same operands collide, and compare_constant separates them by
      // code.
      return const_hash_1(tree_operand(exp, 0)) * 9 + const_hash_1(tree_operand(exp, 1));
    case tree_code::convert_expr:
    case tree_code::nop_expr: return const_hash_1(tree_operand(exp, 0)) * 7 + 2;
    case tree_code::addr_expr:
    case tree_code::fdesc_expr: {
      int64_t offset = 0;
      // An address is hashed by its symbol's name and byte offset, not by the shape of the tree,
      // so different paths to one place agree. Decoding the address of a constant enters that
      // constant in the descriptor table, so hashing can grow the table.
      rtx base = decode_addr_const(exp, &offset);
      if (base && base->code == SYMBOL_REF) {
        uint32_t h = uint32_t(offset);
        for (const char* p = XSTR(base, 0); *p; ++p) h = h * 613 + uint32_t(int8_t(*p));
        return h;
      }
      if (base && base->code == LABEL_REF) return uint32_t(CODE_LABEL_NUMBER(XEXP(base, 0))) * 13 + uint32_t(offset);
      fail(__LINE__, "const_hash_1");
      return 0;
    }
    // The remaining codes, view_convert_expr and range_expr among them, hash to the code alone.
    // They share a chain of probes and are told apart only by the comparison.
    default: return uint32_t(code(exp));
  }
}

bool compare_constant(tree a, tree b) {
  // Two missing trees are equal. Constructor elements need this, since a value or an array index
  // may be absent.
  if (!a && !b) return true;
  if (!a || !b || code(a) != code(b)) return false;
  switch (code(a)) {
    case tree_code::integer_cst:
      // Equal bits are not enough: precision and mode must match too, because the descriptor's MEM
      // takes its mode from the constant's type.
      return tree_type_precision(typeOf(a)) == tree_type_precision(typeOf(b)) &&
             type_mode(typeOf(a)) == type_mode(typeOf(b)) &&
             tree_as<tree_int_cst>(a)->low == tree_as<tree_int_cst>(b)->low &&
             tree_as<tree_int_cst>(a)->high == tree_as<tree_int_cst>(b)->high;
    case tree_code::real_cst:
      return tree_type_precision(typeOf(a)) == tree_type_precision(typeOf(b)) &&
             real_identical(tree_as<tree_real_cst>(a)->value, tree_as<tree_real_cst>(b)->value);
    case tree_code::string_cst:
      // The length is tested before memcmp, so neither text is read past its end, and bytes after
      // an embedded zero count as well.
      return type_mode(typeOf(a)) == type_mode(typeOf(b)) &&
             tree_as<tree_string>(a)->length == tree_as<tree_string>(b)->length &&
             std::memcmp(tree_as<tree_string>(a)->text, tree_as<tree_string>(b)->text,
                         size_t(tree_as<tree_string>(a)->length)) == 0;
    case tree_code::constructor: {
      tree ta = typeOf(a), tb = typeOf(b);
      if (code(ta) != code(tb)) return false;
      // Arrays may have different type nodes as long as size and mode agree and the size is known,
      // which lets separately built array types share one constant. Any other aggregate must have
      // the very same type node.
      if (code(ta) == tree_code::array_type) {
        const int64_t sa = type_size_in_bytes(ta);
        if (sa < 0 || sa != type_size_in_bytes(tb) || type_mode(ta) != type_mode(tb)) return false;
      } else if (ta != tb) {
        return false;
      }
      const uint32_t n = constructor_element_count(a);
      if (n != constructor_element_count(b)) return false;
      constructor_elt* ea = constructor_elements(a);
      constructor_elt* eb = constructor_elements(b);
      for (uint32_t i = 0; i < n; ++i) {
        if (!compare_constant(ea[i].value, eb[i].value)) return false;
        // Array indexes are constants and are compared by value. Record indexes are fields and
        // must be the same node.
        if (code(ta) == tree_code::array_type) {
          if (!compare_constant(ea[i].index, eb[i].index)) return false;
        } else if (ea[i].index != eb[i].index) {
          return false;
        }
      }
      return true;
    }
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::pointer_plus_expr:
    case tree_code::range_expr:
      return compare_constant(tree_operand(a, 0), tree_operand(b, 0)) &&
             compare_constant(tree_operand(a, 1), tree_operand(b, 1));
    case tree_code::convert_expr:
    case tree_code::nop_expr:
    case tree_code::view_convert_expr: return compare_constant(tree_operand(a, 0), tree_operand(b, 0));
    case tree_code::addr_expr:
    case tree_code::fdesc_expr: {
      int64_t oa = 0, ob = 0;
      rtx ba = decode_addr_const(a, &oa), bb = decode_addr_const(b, &ob);
      // Symbols are compared by name, not by RTL pointer, so two SYMBOL_REF objects for the same
      // name match. Both bases must be symbols.
      return oa == ob && ba && bb && ba->code == SYMBOL_REF && bb->code == SYMBOL_REF &&
             std::strcmp(XSTR(ba, 0), XSTR(bb, 0)) == 0;
    }
    default: return false;
  }
}

// Makes the private copy that a descriptor keeps, so that later changes to the caller's tree can't
// put the stored value out of step with its stored hash.
tree copy_constant(tree exp) {
  switch (code(exp)) {
    case tree_code::addr_expr: {
      // A constant behind an address is copied too. The address of a declaration is copied only at
      // the top, so the copy still refers to the same declaration.
      tree inner = tree_operand(exp, 0);
      if ((code(inner) == tree_code::constructor || code(inner) == tree_code::string_cst ||
           code(inner) == tree_code::integer_cst || code(inner) == tree_code::real_cst))
        return build1_stat(code(exp), typeOf(exp), copy_constant(inner));
      return copy_node_stat(exp);
    }
    case tree_code::integer_cst:
    case tree_code::real_cst:
    case tree_code::fixed_cst:
    case tree_code::string_cst: return copy_node_stat(exp);
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::pointer_plus_expr:
      return build2_stat(code(exp), typeOf(exp), copy_constant(tree_operand(exp, 0)),
                         copy_constant(tree_operand(exp, 1)));
    case tree_code::convert_expr:
    case tree_code::nop_expr:
    case tree_code::view_convert_expr: return build1_stat(code(exp), typeOf(exp), copy_constant(tree_operand(exp, 0)));
    case tree_code::constructor: {
      const uint32_t n = constructor_element_count(exp);
      // The elements follow the header in one block, with room for at least one even when the
      // constructor is empty. The memory is not cleared, so the header counts and each element are
      // set explicitly.
      auto* v = static_cast<vec_header*>(gc_alloc_object(sizeof(vec_header) + sizeof(constructor_elt) * (n ? n : 1)));
      v->count = v->capacity = n;
      auto* out = reinterpret_cast<constructor_elt*>(v + 1);
      constructor_elt* in = constructor_elements(exp);
      // Indexes are shared, not copied: compare_constant matches record fields by pointer.
      for (uint32_t i = 0; i < n; ++i) out[i] = {in[i].index, in[i].value ? copy_constant(in[i].value) : nullptr};
      // The node copy still points at the original's elements until the next statement gives it
      // the new vector. Without that, both trees would share one vector.
      tree copy = copy_node_stat(exp);
      tree_as<tree_constructor>(copy)->elements = v;
      return copy;
    }
    default: fail(__LINE__, "copy_constant"); return exp;
  }
}

rtx decode_addr_const(tree exp, int64_t* offset) {
  *offset = 0;
  tree target = tree_operand(exp, 0);
  int64_t sum = 0;
  // Walks from the outermost reference inward, summing byte offsets until the base object is
  // reached. For the address of s.a[3], with a at byte 8 and 4-byte elements, the array step adds
  // 12 and the field step 8, leaving base s and offset 20.
  for (;;) {
    if (code(target) == tree_code::component_ref) {
      sum += field_byte_position_host(tree_operand(target, 1));
      target = tree_operand(target, 0);
    } else if (code(target) == tree_code::array_ref || code(target) == tree_code::array_range_ref) {
      tree index = tree_operand(target, 1);
      const int64_t each = type_size_in_bytes(typeOf(target));
      if (index && code(index) == tree_code::integer_cst && each >= 0)
        sum += each * int64_t(tree_as<tree_int_cst>(index)->low);
      target = tree_operand(target, 0);
    } else {
      break;
    }
  }
  rtx rtl = nullptr;
  switch (code(target)) {
    case tree_code::integer_cst:
    case tree_code::real_cst:
    case tree_code::fixed_cst:
    case tree_code::string_cst:
    // Deferred: only the symbol is wanted, so the contents are not walked while a hash or a
    // comparison is under way.
    case tree_code::constructor: rtl = output_constant_def_contents(target, true); break;
    case tree_code::var_decl:
    case tree_code::function_decl:
      // A declaration seen here for the first time gets its RTL on demand, so an address can be
      // decoded before the declaration is output.
      if (!decl_rtl_of(target)) make_decl_rtl(target);
      rtl = decl_rtl_of(target);
      break;
    case tree_code::label_decl:
      // The label is wrapped in a MEM so that it passes the same check as the other bases and its
      // address can be taken out by the shared return.
      rtl = make_mem(QImode, new_rtx_u(LABEL_REF, SImode, force_label_rtx(target)));
      break;
    default: fail(__LINE__, "decode_addr_const"); return nullptr;
  }
  // On every failure the result is null and *offset stays 0, because the sum is stored only on the
  // way to a successful return.
  if (!rtl || rtl->code != MEM) {
    fail(__LINE__, "decode_addr_const");
    return nullptr;
  }
  *offset = sum;
  return XEXP(rtl, 0);
}

// ---- Descriptors of tree constants.

namespace {

// Outputs the constants a constant addresses, before the constant itself.
void outputAddressedConstants(tree exp) {
  // Constructor elements may have no value.
  if (!exp) return;
  switch (code(exp)) {
    case tree_code::addr_expr:
    case tree_code::fdesc_expr: {
      tree target = tree_operand(exp, 0);
      // Only the base object matters here, so the offsets that decode_addr_const would sum are
      // dropped.
      while (code(target) == tree_code::component_ref || code(target) == tree_code::array_ref ||
             code(target) == tree_code::array_range_ref)
        target = tree_operand(target, 0);
      const tree_code c = code(target);
      if (c == tree_code::constructor || c == tree_code::string_cst || c == tree_code::integer_cst ||
          c == tree_code::real_cst)
        output_constant_def_contents(target, false);
      else if (c == tree_code::var_decl && tcommon(target)->readonly && tree_as<tree_decl_common>(target)->initial)
        outputAddressedConstants(tree_as<tree_decl_common>(target)->initial);
      break;
    }
    case tree_code::plus_expr:
    case tree_code::pointer_plus_expr:
    case tree_code::minus_expr:
      outputAddressedConstants(tree_operand(exp, 0));
      outputAddressedConstants(tree_operand(exp, 1));
      break;
    case tree_code::nop_expr:
    case tree_code::convert_expr:
    case tree_code::non_lvalue_expr: outputAddressedConstants(tree_operand(exp, 0)); break;
    case tree_code::constructor: {
      constructor_elt* e = constructor_elements(exp);
      for (uint32_t i = 0, n = constructor_element_count(exp); i < n; ++i) outputAddressedConstants(e[i].value);
      break;
    }
    default: break;
  }
}

}  // namespace

// Returns the one MEM that stands for all constants equal to exp, creating its descriptor on first
// sight. With defer set the contents are left for a later call; otherwise they are walked now,
// once, guarded by asm_written on the descriptor's own copy of the value.
rtx output_constant_def_contents(tree exp, bool defer) {
  compiler_varasm_band& b = band();
  if (!b.constants) init_constant_tables();
  // The hash must be complete before the slot is looked up. Hashing an address can insert other
  // constants and so resize the table, which would leave an earlier slot pointer dangling.
  constant_descriptor key{nullptr, exp, const_hash_1(exp)};
  void** slot = htab_find_slot_with_hash(b.constants, &key, key.hash, INSERT);
  auto* desc = static_cast<constant_descriptor*>(*slot);
  if (!desc) {
    desc = static_cast<constant_descriptor*>(gc_alloc_cleared_object(sizeof(constant_descriptor)));
    desc->value = copy_constant(exp);
    desc->hash = key.hash;
    // The counter is shared with force_const_mem, so labels of tree constants and of pool entries
    // don't clash.
    rtx symbol = new_rtx_s00(SYMBOL_REF, SImode, constantLabelName(b.labelCounter++));
    SYMBOL_REF_FLAGS(symbol) |= kSymbolFlagLocal | kSymbolFlagTreeConstant;
    if (RTX_FLAG(symbol, CONSTANT_POOL_ADDRESS_P)) {
      fail(__LINE__, "build_constant_desc");
      return nullptr;
    }
    // The symbol refers to the copied value, not to exp, so it agrees with what the table holds.
    SYMBOL_REF_DECL(symbol) = desc->value;
    rtx mem = make_mem(type_mode(typeOf(exp)), symbol);
    set_mem_attrs_for_ref(mem, desc->value, 1);
    set_mem_alias_set(mem, 0);
    desc->rtl = mem;
    *slot = desc;
  }
  // Tested before defer, so a constant that is already output is not counted as deferred.
  if (tcommon(desc->value)->asm_written) return desc->rtl;
  if (defer) {
    // Counts deferring calls made inside a function, not distinct constants: deferring the same
    // one twice adds 2.
    if (current_compiler_proper_state()->trees.currentFunctionDecl) ++b.deferredConstants;
    return desc->rtl;
  }
  // Its contents: the constants it addresses first, then its own check.
  tree value = desc->value;
  if (RTX_FLAG(XEXP(desc->rtl, 0), CONSTANT_POOL_ADDRESS_P)) {
    fail(__LINE__, "output_constant_def_contents");
    return desc->rtl;
  }
  outputAddressedConstants(value);
  // From here on, later calls for an equal constant return early, so its contents are checked
  // once.
  tcommon(value)->asm_written = 1;
  int64_t size = type_size_in_bytes(typeOf(value));
  uint32_t align = tree_as<tree_type>(typeOf(value))->align;
  if (code(value) == tree_code::string_cst) {
    // A string's text may be longer than its array type: a 3-byte type with 4 bytes of text is
    // output as 4 bytes. Strings also get an alignment of at least 32 bits.
    if (size < tree_as<tree_string>(value)->length) size = tree_as<tree_string>(value)->length;
    if (align < 32) align = 32;
  }
  output_constant(value, size, align);
  return desc->rtl;
}

// ---- The constant pools.

namespace {

struct pool_hash_state {
  uint32_t hash;
};

// Callback for walk_rtx_subexpressions that mixes one node into the running hash. It returns 0 to
// let the walk go on into the operands and -1 to keep it out of them.
int hashOneRtx(rtx* slot, void* data) {
  rtx x = *slot;
  if (!x) return 0;
  auto* s = static_cast<pool_hash_state*>(data);
  uint32_t h = uint32_t(x->code) * 1048573u + uint32_t(GET_MODE(x));
  switch (x->code) {
    case CONST_INT: {
      const uint64_t v = uint64_t(INTVAL(x));
      // Folds the high half into the low one. Both 0 and -1 fold to 0 and so collide, and eqEntry
      // tells them apart.
      h ^= uint32_t(v) ^ uint32_t(v >> 32);
      break;
    }
    case CONST_DOUBLE:
      // With a real mode the operands hold a real_number. With VOIDmode they are the two words of
      // a wide integer.
      if (GET_MODE(x) != VOIDmode) {
        h ^= real_hash(reinterpret_cast<const real_number*>(&x->fld[0]));
      } else {
        const uint64_t w = uint64_t(x->fld[0].rt_wint) ^ uint64_t(x->fld[1].rt_wint);
        h ^= uint32_t(w) ^ uint32_t(w >> 32);
      }
      break;
    case CONST_VECTOR:
      // Each element is hashed from a fresh state and then folded in, so its position counts. The
      // -1 returned for a vector stops the outer walk from hashing the elements a second time.
      for (int i = GET_NUM_ELEM(XVEC(x, 0)) - 1; i >= 0; --i) {
        pool_hash_state inner{0};
        rtx e = XVECEXP(x, 0, i);
        walk_rtx_subexpressions(&e, hashOneRtx, &inner);
        h = h * 251 + inner.hash;
      }
      break;
    case LABEL_REF: h = h * 251 + uint32_t(CODE_LABEL_NUMBER(XEXP(x, 0))); break;
    case SYMBOL_REF: h ^= htab_hash_string(XSTR(x, 0)); break;
    case UNSPEC:
    case UNSPEC_VOLATILE: h = h * 251 + uint32_t(XINT(x, 1)); break;
    default: break;
  }
  // Multiplying before adding makes the order of the visited nodes count, so swapped operands
  // normally hash differently.
  s->hash = s->hash * 509 + h;
  return x->code == CONST_VECTOR ? -1 : 0;
}

// Undoes the cast in force_const_mem, which stores the entry in the symbol's decl slot. The flag
// has to be checked first, because in symbols of declarations and tree constants that slot holds a
// real tree.
constant_pool_entry* poolEntryOf(rtx symbol) {
  if (!symbol || symbol->code != SYMBOL_REF || !RTX_FLAG(symbol, CONSTANT_POOL_ADDRESS_P)) {
    report_internal_failure(kVarasmSourceFile, __LINE__, "CONSTANT_POOL_ADDRESS_P");
    return nullptr;
  }
  return reinterpret_cast<constant_pool_entry*>(SYMBOL_REF_DECL(symbol));
}

}  // namespace

// Gives x a place in the current function's pool, or finds the one it already has for this mode.
// Callers receive a copy of the entry's MEM, so changing the result doesn't disturb the pool.
rtx force_const_mem(machine_mode mode, rtx x) {
  // The target never refuses a constant for the pool.
  compiler_varasm_band& b = band();
  b.usesConstantPool = 1;
  if (!b.functionPool) init_function_constant_pool();
  constant_pool* pool = b.functionPool;
  pool_hash_state hs{0};
  rtx walk = x;
  walk_rtx_subexpressions(&walk, hashOneRtx, &hs);
  constant_pool_entry key{};
  key.constant = x;
  key.hash = hs.hash;
  key.mode = mode;
  void** slot = htab_find_slot_with_hash(pool->table, &key, key.hash, INSERT);
  if (auto* found = static_cast<constant_pool_entry*>(*slot)) return copy_rtx(found->mem);
  auto* e = static_cast<constant_pool_entry*>(gc_alloc_cleared_object(sizeof(constant_pool_entry)));
  // A constant without a mode is aligned like SImode, which also keeps the divisor below from
  // depending on VOIDmode.
  uint32_t align = mode_alignment_bits(mode == VOIDmode ? SImode : mode);
  const int64_t bytes = align / 8;
  // Rounds the pool's size up to the entry's alignment. With 5 bytes used and 32-bit alignment, (5
  // + 3) / 4 * 4 = 8, and an entry of 4 bytes leaves the size at 12.
  e->offset = (pool->size + bytes - 1) / bytes * bytes;
  pool->size = e->offset + GET_MODE_SIZE(mode);
  // x itself is stored, not a copy, so it must not be modified after the call: its hash is fixed
  // and get_pool_constant hands it out again.
  e->constant = x;
  e->hash = key.hash;
  e->mode = mode;
  e->align = align;
  e->labelNumber = b.labelCounter++;
  // Appending keeps the chain in order of rising offsets.
  if (pool->last) pool->last->next = e;
  else pool->first = e;
  pool->last = e;
  rtx symbol = new_rtx_s00(SYMBOL_REF, SImode, constantLabelName(e->labelNumber));
  SYMBOL_REF_FLAGS(symbol) |= kSymbolFlagLocal;
  SET_RTX_FLAG(symbol, CONSTANT_POOL_ADDRESS_P, true);
  // Not a real tree: poolEntryOf casts it back, and the pool flag set just above is what marks the
  // slot as such.
  SYMBOL_REF_DECL(symbol) = reinterpret_cast<tree>(e);
  e->symbol = symbol;
  e->mem = gen_const_mem(mode, symbol);
  set_mem_alignment(e->mem, align);
  // A pooled label address is a use that no instruction shows, so the label is marked to be
  // preserved. A NOTE is accepted in place of the label, but has nothing to preserve.
  if (x->code == LABEL_REF) {
    rtx label = XEXP(x, 0);
    if (label->code != CODE_LABEL && label->code != NOTE) {
      fail(__LINE__, "force_const_mem");
      return nullptr;
    }
    if (label->code == CODE_LABEL) SET_RTX_FLAG(label, LABEL_PRESERVE_P, true);
  }
  *slot = e;
  return copy_rtx(e->mem);
}

rtx get_pool_constant(rtx symbol) {
  constant_pool_entry* e = poolEntryOf(symbol);
  return e ? e->constant : nullptr;
}

// Gives the mode passed to force_const_mem, which can differ from the constant's own: a CONST_INT
// has VOIDmode itself.
machine_mode get_pool_mode(rtx symbol) {
  constant_pool_entry* e = poolEntryOf(symbol);
  return e ? static_cast<machine_mode>(e->mode) : VOIDmode;
}

// Starts an empty pool with offsets from 0 again. The label counter is left alone, so names stay
// distinct from those of earlier functions.
void init_function_constant_pool() {
  compiler_varasm_band& b = band();
  b.functionPool = newPool();
  b.deferredConstants = 0;
  b.usesConstantPool = 0;
}

// ---- Static initializers.

tree initializer_self_constant() { return build_int_cst_type(make_pointer_type(global_tree(kTreeGlobalVoidType)), 0); }

bool constructor_constant_from_elements(tree ctor) {
  // True only for a constant record or block with at least one element, whose validity then
  // follows from its elements. For arrays and empty constructors initializer_constant_valid_p goes
  // by the static flag instead.
  if (!ctor || code(ctor) != tree_code::constructor || !tcommon(ctor)->constant) return false;
  const tree_code t = code(typeOf(ctor));
  return (t == tree_code::record_type || t == tree_code::block_type) && constructor_element_count(ctor) > 0;
}

namespace {

// An integer below 32 bits can't hold a whole address, so sums and differences in such a type skip
// the rules for a base plus an offset.
bool narrowIntegerLike(tree type) { return isIntegerLike(type) && tree_type_precision(type) < 32; }

bool isStringEqual(tree a, tree b) {
  // Equal strings count as one base even when their nodes differ, since the descriptor table gives
  // them one symbol.
  return a && b && code(a) == tree_code::string_cst && code(b) == tree_code::string_cst && compare_constant(a, b);
}

tree stripWideningConversions(tree t) {
  // Drops conversions whose operand is an integer or pointer at least as wide as the result, going
  // by the code's test rather than the name. A 32-bit value converted to 16 bits is stripped; a
  // 16-bit value converted to 32 bits stops the loop.
  while (code(t) == tree_code::convert_expr || code(t) == tree_code::nop_expr || code(t) == tree_code::non_lvalue_expr) {
    tree inner = tree_operand(t, 0);
    tree it = typeOf(inner);
    if (!it || !(isIntegerLike(it) || code(it) == tree_code::pointer_type) ||
        tree_type_precision(it) < tree_type_precision(typeOf(t)))
      break;
    t = inner;
  }
  return t;
}

tree differenceValid(tree value, tree type) {
  if (!isIntegerLike(type)) return nullptr;
  tree self = initializer_self_constant();
  tree a = stripWideningConversions(tree_operand(value, 0));
  tree b = stripWideningConversions(tree_operand(value, 1));
  tree ra = initializer_constant_valid_p(a, typeOf(a));
  tree rb = initializer_constant_valid_p(b, typeOf(b));
  if (!ra || !rb) return nullptr;
  // One base cancels out in a difference. In a sum it doesn't, so there both operands have to be
  // plain constants.
  if (ra == rb && (ra == self || code(value) == tree_code::minus_expr)) return self;
  if (code(ra) == tree_code::label_decl && code(rb) == tree_code::label_decl) return self;
  if (isStringEqual(ra, rb)) return self;
  return nullptr;
}

}  // namespace

// Null means not valid as a static initializer. The self constant means valid with no address
// involved. Any other result is the object whose address the value is based on, which is how sums
// and differences recognise a common base.
tree initializer_constant_valid_p(tree value, tree type) {
  if (!value) return nullptr;
  // Results are compared with this node by pointer, so repeated calls have to yield the same node.
  tree self = initializer_self_constant();
  switch (code(value)) {
    case tree_code::integer_cst:
    case tree_code::real_cst:
    case tree_code::fixed_cst:
    case tree_code::vector_cst:
    case tree_code::string_cst: return self;
    case tree_code::constructor: {
      if (!constructor_constant_from_elements(value)) return tcommon(value)->static_flag ? self : nullptr;
      bool allSelf = true;
      constructor_elt* e = constructor_elements(value);
      for (uint32_t i = 0, n = constructor_element_count(value); i < n; ++i) {
        tree r = initializer_constant_valid_p(e[i].value, typeOf(e[i].value));
        if (!r) return nullptr;
        if (r != self) allSelf = false;
      }
      // At least one element depends on an address. The error mark is non-null, so the aggregate
      // counts as valid, but it names no single base.
      return allSelf ? self : error_mark_node();
    }
    case tree_code::plus_expr:
    case tree_code::pointer_plus_expr:
      if (!narrowIntegerLike(type)) {
        tree a = initializer_constant_valid_p(tree_operand(value, 0), type);
        tree b = initializer_constant_valid_p(tree_operand(value, 1), type);
        // A base plus a plain constant keeps its base, in either order. Two bases match neither
        // test and go on to differenceValid.
        if (a == self && b) return b;
        if (b == self && a) return a;
      }
      return differenceValid(value, type);
    case tree_code::minus_expr:
      if (!narrowIntegerLike(type)) {
        tree a = initializer_constant_valid_p(tree_operand(value, 0), type);
        tree b = initializer_constant_valid_p(tree_operand(value, 1), type);
        // Subtracting a plain constant keeps the base, or passes on null if the left side is
        // invalid. The order matters: a constant minus an address is not accepted this way.
        if (b == self) return a;
        // Both sides start from the same object, so the address cancels: the distance from a[1] to
        // a[3] is a plain number.
        if (a && a == b) return self;
        if (isStringEqual(a, b)) return self;
      }
      return differenceValid(value, type);
    case tree_code::non_lvalue_expr: return initializer_constant_valid_p(tree_operand(value, 0), type);
    case tree_code::view_convert_expr: {
      tree inner = tree_operand(value, 0);
      const tree_code it = code(typeOf(inner)), vt = code(typeOf(value));
      const bool innerAggregate =
          it == tree_code::array_type || it == tree_code::record_type || it == tree_code::block_type;
      const bool valueAggregate =
          vt == tree_code::array_type || vt == tree_code::record_type || vt == tree_code::block_type;
      // Reading an aggregate as a scalar of another mode is refused, since its elements can't be
      // taken over as they are.
      if (innerAggregate && !valueAggregate && type_mode(typeOf(inner)) != type_mode(typeOf(value))) return nullptr;
      return initializer_constant_valid_p(inner, type);
    }
    case tree_code::nop_expr:
    case tree_code::convert_expr: {
      tree inner = tree_operand(value, 0);
      tree dest = typeOf(value), src = typeOf(inner);
      auto realish = [](tree t) {
        return code(t) == tree_code::real_type ||
               (code(t) == tree_code::vector_type && code(tcommon(t)->type) == tree_code::real_type);
      };
      if ((realish(dest) && realish(src)) || (code(dest) == tree_code::offset_type && code(src) == tree_code::offset_type))
        return initializer_constant_valid_p(inner, type);
      if (isIntegerLike(dest) && isIntegerLike(src)) {
        // With equal precision an address survives the conversion. When the width changes only a
        // plain constant passes, because an address not yet known can't be truncated or extended
        // here.
        if (tree_type_precision(dest) == tree_type_precision(src)) return initializer_constant_valid_p(inner, type);
        return initializer_constant_valid_p(inner, type) == self ? self : nullptr;
      }
      if (isIntegerLike(dest) && code(src) == tree_code::pointer_type) {
        // An integer of 32 bits or more holds the whole pointer. A narrower one is accepted only
        // for a constant that involves no address.
        if (tree_type_precision(dest) >= 32) return initializer_constant_valid_p(inner, type);
        return tcommon(inner)->constant && initializer_constant_valid_p(inner, type) == self ? self : nullptr;
      }
      if (code(dest) == tree_code::record_type || code(dest) == tree_code::block_type)
        return initializer_constant_valid_p(inner, type);
      return nullptr;
    }
    case tree_code::addr_expr:
    case tree_code::fdesc_expr: {
      tree object = static_storage_object(tree_operand(value, 0));
      if (!object) return nullptr;
      // Memory reached through a constant pointer has a fixed numeric address, so there is no base
      // to name.
      if (code(object) == tree_code::indirect_ref)
        return tcommon(tree_operand(object, 0))->constant ? self : object;
      if (code(object) == tree_code::function_decl) {
        tree context = tree_as<tree_decl_minimal>(object)->context;
        // The address of a nested function may depend on the enclosing frame, so it is refused
        // unless the function's flag bit or the static flag on the address expression allows it.
        if (context && code(context) == tree_code::function_decl &&
            !(tree_as<tree_function_decl>(object)->function_flags2 & (1u << 7)) && !tcommon(value)->static_flag)
          return nullptr;
      }
      if (code(object) == tree_code::constructor) return nullptr;
      return object;
    }
    default: return nullptr;
  }
}

// ---- The output walk: checks, marks, writes nothing.

bool assemble_integer(rtx x, uint32_t size, uint32_t align, bool) {
  // The hook is told only whether the value is aligned to its own size: 4 bytes at 32 bits is
  // aligned, at 16 bits it is not.
  return target_hook_record.integer_output_hook(x, size, align >= size * 8);
}

void output_constant(tree exp, int64_t size, uint32_t align) {
  if (size == 0 || !exp) return;
  // Strips conversions that leave the size unchanged, so the checks below see the constant itself
  // and its type.
  while ((code(exp) == tree_code::nop_expr || code(exp) == tree_code::convert_expr ||
          code(exp) == tree_code::non_lvalue_expr) &&
         type_size_in_bytes(typeOf(exp)) == type_size_in_bytes(typeOf(tree_operand(exp, 0))))
    exp = tree_operand(exp, 0);
  tree type = typeOf(exp);
  if (code(exp) == tree_code::fdesc_expr) {
    fail(__LINE__, "output_constant");
    return;
  }
  switch (code(type)) {
    case tree_code::integer_type:
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::pointer_type:
    case tree_code::offset_type: {
      // Only a literal integer yields RTL. Anything else of these types, an address included,
      // leaves x null and is reported.
      rtx x = code(exp) == tree_code::integer_cst
                  ? immed_double_const(int64_t(tree_as<tree_int_cst>(exp)->low), tree_as<tree_int_cst>(exp)->high,
                                       VOIDmode)
                  : nullptr;
      if (!x || !assemble_integer(x, uint32_t(size), align, false))
        report_compile_error("initializer for integer/fixed-point value is too complicated");
      return;
    }
    case tree_code::real_type: {
      if (code(exp) != tree_code::real_cst) {
        report_compile_error("initializer for floating value is not a floating constant");
        return;
      }
      int64_t words[8] = {};
      real_to_target(words, tree_as<tree_real_cst>(exp)->value, type_mode(type));
      // Passes the value on in 4-byte pieces: an 8-byte real takes words 0 and 1. The bound of 8
      // keeps the loop inside the array for larger sizes.
      for (int64_t done = 0, i = 0; done < size && i < 8; done += 4, ++i)
        assemble_integer(get_const_int(words[i]), 4, align, true);
      return;
    }
    case tree_code::vector_type:
    case tree_code::array_type:
    case tree_code::matrix_type:
      if (code(exp) == tree_code::constructor) {
        output_constructor(exp, size, align);
      } else if (code(exp) == tree_code::vector_cst) {
        tree element = tcommon(type)->type;
        const int64_t each = type_size_in_bytes(element);
        for (tree l = tree_as<tree_vector>(exp)->elements; l; l = tcommon(l)->chain)
          output_constant(tree_as<tree_list>(l)->value, each, align);
      }
      return;  // a string constant is taken as it is
    case tree_code::record_type:
    case tree_code::block_type:
      if (code(exp) == tree_code::constructor) output_constructor(exp, size, align);
      return;
    default: fail(__LINE__, "output_constant"); return;
  }
}

void output_constructor(tree ctor, int64_t size, uint32_t align) {
  tree type = typeOf(ctor);
  const bool array = code(type) == tree_code::array_type || code(type) == tree_code::vector_type ||
                     code(type) == tree_code::matrix_type;
  tree elementType = array ? tcommon(type)->type : nullptr;
  const int64_t each = elementType ? type_size_in_bytes(elementType) : 0;
  // The first byte not yet covered. Elements have to come in rising order; gaps are allowed, but
  // going back is an internal failure.
  int64_t position = 0;
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0, n = constructor_element_count(ctor); i < n; ++i) {
    tree value = e[i].value;
    if (array) {
      tree index = e[i].index;
      int64_t at = position;
      // A constant index places the element, and without one it follows its predecessor. With
      // 4-byte elements, index 2 starts at 8 and moves position to 12, so index 1 after it would
      // start at 4 and fail.
      if (index && code(index) == tree_code::integer_cst) at = int64_t(tree_as<tree_int_cst>(index)->low) * each;
      if (at < position) {
        fail(__LINE__, "output_constructor");
        return;
      }
      output_constant(value, each, align);
      position = at + each;
    } else {
      tree field = e[i].index;
      if (!field || code(field) != tree_code::field_decl) {
        fail(__LINE__, "output_constructor");
        return;
      }
      const int64_t at = field_byte_position_host(field);
      if (at < position) {
        fail(__LINE__, "output_constructor");
        return;
      }
      const int64_t bytes = type_size_in_bytes(typeOf(field));
      output_constant(value, bytes, align);
      // A field of unknown size counts as 0 bytes, so a negative size can't move the position
      // backwards.
      position = at + (bytes > 0 ? bytes : 0);
    }
  }
  (void)size;  // the rest of the object is zeros
}

void output_variable_definition(tree decl, bool, bool, bool noData) {
  if (tree_decl_external(decl) || code(decl) == tree_code::function_decl) return;
  rtx rtl = decl_rtl_of(decl);
  // A variable kept in a register has no storage to lay out, so it is only marked.
  if (rtl && rtl->code == REG) {
    tcommon(decl)->asm_written = 1;
    return;
  }
  // A declaration without a size gets one more layout attempt before the size is judged missing.
  // With noData set, a missing size is accepted.
  if (!tree_as<tree_decl_common>(decl)->size) layout_decl(decl, 0);
  if (tree_as<tree_decl_common>(decl)->size || noData) {
    if (!decl_rtl_of(decl) && !tcommon(decl)->asm_written) make_decl_rtl(decl);
  } else {
    report_compile_error("storage size of %q+D isn%'t known", decl);
  }
  // Also reached after the size error, so the mark means that the declaration was handled, not
  // that it has storage.
  tcommon(decl)->asm_written = 1;
}

// ---- The target's hooks of this part.

bool decl_binds_locally(tree decl) {
  // The order of the tests matters: a non-public declaration is local whatever its other flags. Of
  // the public ones, external and weak definitions may be resolved elsewhere, and a common
  // variable without a usable initializer may be merged with another unit's.
  if (!tcommon(decl)->public_flag) return true;
  if (tree_decl_external(decl)) return false;
  if (code(decl) == tree_code::var_decl) {
    if (tree_as<tree_var_decl>(decl)->var_flags & kVarWeak) return false;
    if (tree_as<tree_var_decl>(decl)->var_flags & kVarCommon) {
      tree initial = tree_as<tree_decl_common>(decl)->initial;
      if (!initial || is_error_mark(initial)) return false;
    }
  }
  return true;
}

// ---- Tables and end-of-unit hooks.

void init_constant_tables() {
  // Makes the descriptor table and the unit pool together; output_constant_def_contents calls it
  // when the table is missing. The function pool is made separately.
  compiler_varasm_band& b = band();
  b.constants = htab_create_alloc(1009, hashDescriptor, eqDescriptor, nullptr, gc_alloc_cleared_array, gc_free_object);
  b.unitPool = newPool();
}

void release_constant_tables() {
  compiler_proper_state* st = current_compiler_proper_state();
  // May be called when the thread has no state, and then does nothing.
  if (!st) return;
  compiler_varasm_band& b = st->varasm;
  if (b.constants) htab_delete(b.constants);
  if (b.unitPool) {
    if (b.unitPool->table) htab_delete(b.unitPool->table);
    gc_free_object(b.unitPool);
  }
  // The counter outlives the tables, so labels made afterwards don't repeat earlier names. Only
  // reset_constant_label_counter starts again from 0. The function pool's pointer is simply
  // dropped with the rest of the band.
  const uint32_t counter = b.labelCounter;
  b = compiler_varasm_band{};
  b.labelCounter = counter;
}

void reset_constant_label_counter() {
  if (compiler_proper_state* st = current_compiler_proper_state()) st->varasm.labelCounter = 0;
}

// This hook and the three after it have empty bodies: constants are checked and marked during the
// walk itself, and nothing is collected here for a later step.
void record_global_symbol(tree) {}
void note_external_reference(tree) {}
void finish_constant_output() {}
void finish_output_sections() {}
