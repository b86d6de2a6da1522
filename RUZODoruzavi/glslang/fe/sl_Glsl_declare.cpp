// Declaration processing: a declarator chain and its specifiers become a
// declaration (or a type) with the GLSL array, varying-type and precision
// rules and the GLSL fields; declarations are entered, finished under the
// GLSL initialiser rules and handed on; parameter lists are closed.
#include <cstring>
#include <new>

#include "fe/cgraph.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

tree_code code(tree t) { return tree_code_of(t); }
tree_decl_minimal* dm(tree t) { return tree_as<tree_decl_minimal>(t); }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
// What the type link means depends on the node: for a declaration it is the declared type, for an
// array the element type, for a matrix its column vector, for a function type the return type. The
// loops below that strip arrays rely on this.
tree typeOf(tree t) { return tcommon(t)->type; }
tree err() { return error_mark_node(); }
tree intType() { return integer_type_node(); }
tree voidType() { return global_tree(kTreeGlobalVoidType); }
// The flag is also raised for a short time by glsl_start_decl on an initialized file-scope
// declaration, so between binding and the end of that function it does not mean that the text said
// extern.
bool isExternal(tree d) { return (dc(d)->flags2 & kDeclExternal) != 0; }
const char* idText(tree id) { return tree_as<tree_identifier>(id)->entry.name; }

compiler_proper_state* S() { return current_compiler_proper_state(); }
bool esCompile() { return (S()->language.glsl_mode_bits & kModeEs) != 0; }
int32_t stage() { return S()->language.glsl_shader_stage; }
uint32_t inputLocation() { return S()->diagnostics.inputLocation; }

// Ends the compile with an internal failure (never the process); without
// a compile under way the caller goes on with its fallback.
void failure(int line, const char* function) {
  // The report has to come first, because compiler_escape does not return while a compile is under
  // way.
  report_internal_failure(__FILE__, line, function);
  compiler_escape();
}

// Booleans and enumerations count as integral, so an array size of such a type passes the type
// check in applyArray. A missing type is not integral.
bool isIntegral(tree t) {
  if (!t) return false;
  const tree_code c = code(t);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
// Array layers are peeled off first, so an array of samplers obeys the same read-only and const
// rules as a single sampler. A null type, or a chain of arrays that ends in null, gives false.
bool isSamplerType(tree t) {
  while (t && code(t) == tree_code::array_type) t = typeOf(t);
  return t && code(t) == tree_code::sampler_type;
}
bool isRecordLike(tree t) {
  return t && (code(t) == tree_code::record_type || code(t) == tree_code::block_type ||
               code(t) == tree_code::union_type);
}
bool isUniformClass(uint32_t sc) { return sc == kStorageClassUniform || sc == kStorageClassBindableUniform; }
// This is a range test, so the varying classes must stay next to each other in the enumeration,
// with kStorageClassIn first and kStorageClassCentroidOut last.
bool isVaryingClass(uint32_t sc) { return sc >= kStorageClassIn && sc <= kStorageClassCentroidOut; }
// The storage classes of interface blocks, which their members carry while
// the parser declares a block's members.
bool isBlockClass(uint32_t sc) { return sc == kStorageClassIn || sc == kStorageClassOut || sc == kStorageClassUniform; }
bool blockMembersBeingDeclared() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st && st->parserWords.blockMembers > 0;
}
// An error mark counts as complete so that a type already reported does not draw a second message.
// Void counts as complete too, which is why callers that cannot accept void test for it
// separately.
bool completeType(tree t) { return t && (is_error_mark(t) || ty(t)->size || code(t) == tree_code::void_type); }
tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }

// The identifier at the end of a declarator chain.
tree declaratorName(const glsl_declarator* d) {
  for (; d; d = d->inner) {
    switch (d->kind) {
      case kDeclaratorId: return d->identifier;
      case kDeclaratorFunction:
      case kDeclaratorArray:
      case kDeclaratorPointer:
      // This break leaves the switch alone; the loop then steps to the next inner layer.
      case kDeclaratorAttrs: break;
      default: failure(__LINE__, "grokdeclarator"); return nullptr;
    }
  }
  return nullptr;
}
uint32_t declaratorLocus(const glsl_declarator* d) {
  for (; d; d = d->inner)
    if (d->kind == kDeclaratorId) return d->locus;
  // A declarator without an identifier has no place of its own, so messages fall back to the
  // current input position.
  return inputLocation();
}

// The number of vertices of a geometry shader's input primitive (0 when
// none is known yet).
int64_t inputPrimitiveVertices() {
  // The codes do not follow the vertex counts: code 3 stands for four vertices and code 4 for
  // three. A result of 0 tells applyArray to leave the array unsized.
  switch (glsl_gs_input_primitive()) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    case 5: return 6;
    default: return 0;
  }
}

// Matches by name, whichever declaration carries it. applyArray uses it to replace the size, and
// finish_decl uses it to let this constant stand without an initializer.
bool namedVerticesIn(tree t) {
  return t && tree_is_decl(t) && dm(t)->name && std::strcmp(idText(dm(t)->name), "gl_VerticesIn") == 0;
}

// The array type of one array declarator (GLSL rules first); the element
// type is `type`.
tree applyArray(const glsl_declarator* a, tree type, const char* name, int32_t context, uint32_t storage,
                int32_t typeQuals, bool fileScope) {
  // The size is settled first by the GLSL rules, then the element type is checked, and then the
  // index type is built. After most size errors the size becomes 1, so that a usable array type
  // still results and later code is not flooded with follow-up errors. Errors about the element
  // type return the error mark instead.
  tree size = a->size;
  // A geometry shader's unsized inputs take the vertex count of its input
  // primitive.
  if (stage() == 3 && storage == kStorageClassIn && !size) {
    // With input primitive code 4, an input declared with empty brackets becomes an array of 3
    // here and is then handled like one with a written size. With no primitive known it stays
    // unsized.
    if (const int64_t n = inputPrimitiveVertices()) size = build_int_cst_type(intType(), n);
  }
  if (size && !is_error_mark(size)) {
    if (namedVerticesIn(size)) {
      // gl_VerticesIn stands for the largest input primitive's vertex count,
      // whatever its initial value.
      size = build_int_cst_type(intType(), 6);
    } else if (code(size) == tree_code::var_decl) {
      // A constant variable is replaced by its value: after const int N = 4, the size N becomes
      // the literal 4. A read-only variable whose initial value is not an integer constant keeps
      // its place as the size and is treated as a variable size further down.
      tree init = dc(size)->initial;
      if (!tcommon(size)->readonly) {
        report_compile_error("Can not declare array with none constant size %s", name);
        size = build_int_cst_type(intType(), 1);
      } else if (init && code(init) == tree_code::integer_cst) {
        size = init;
      }
    } else if (code(size) != tree_code::integer_cst && !tcommon(size)->readonly) {
      report_compile_error("Can not declare array with none constant size %s", name);
      size = build_int_cst_type(intType(), 1);
    }
  }
  // In ES mode const arrays are refused unless they are samplers, parameters or uniforms, and so
  // are arrays of vertex shader inputs. The error mark set here ends the work at the return below,
  // so no later check reports on the same array.
  if (esCompile()) {
    if ((typeQuals & kQualConst) && !isSamplerType(type) && context != kDeclContextParameter &&
        !isUniformClass(storage)) {
      report_compile_error("GLSL do not support const array.");
      type = err();
    } else if (stage() == 0 && storage == kStorageClassIn) {
      report_compile_error("GLSL do not support attribute array.");
      type = err();
    }
  }
  // An array directly inside an array layer is refused. Geometry shader inputs are exempt because
  // one of their dimensions counts the vertices of the input primitive, so a second one is needed
  // for an array per vertex.
  if (a->inner && a->inner->kind == kDeclaratorArray && !(stage() == 3 && storage == kStorageClassIn)) {
    report_compile_error("GLSL do not support array array.");
    type = err();
  }
  if (is_error_mark(type)) return type;
  if (code(type) == tree_code::void_type) {
    report_compile_error("declaration of %qs as array of voids", name);
    return err();
  }
  if (code(type) == tree_code::function_type) {
    report_compile_error("declaration of %qs as array of functions", name);
    return err();
  }
  tree index = nullptr;
  bool variableSize = false;
  if (size && !is_error_mark(size)) {
    // Conversions that change nothing are removed first; otherwise a literal wrapped in one would
    // miss the integer_cst tests below and be taken for a variable size.
    size = strip_nops(size);
    if (!isIntegral(typeOf(size))) {
      report_compile_error("size of array %qs has non-integer type", name);
      size = build_int_cst_type(intType(), 1);
    }
    if (code(size) == tree_code::integer_cst && tree_int_cst_sign(size) < 0) {
      report_compile_error("size of array %qs is negative", name);
      size = build_int_cst_type(intType(), 1);
    }
    if (code(size) != tree_code::integer_cst) {
      // At file scope no code runs that could compute a size, so a variable size is an error
      // there. Elsewhere the expression is kept and the finished type is flagged as
      // variable-sized.
      if (fileScope && (context == kDeclContextNormal || context == kDeclContextField)) {
        report_compile_error("variably modified %qs at file scope", name);
        size = build_int_cst_type(intType(), 1);
      } else {
        size = variable_size_expression(size);
        variableSize = true;
      }
    }
    tree st = sizetype_node();
    // A literal size of 0 gets an index range that starts at 0 and has no upper bound, because the
    // usual maximum of size minus one would fall below zero.
    if (!variableSize && tree_is_integer_zero(size)) {
      index = make_range_type(st, build_int_cst_type(st, 0), nullptr);
    } else {
      // The index type stores the highest index, not the count: a size of 4 gives a maximum of 3,
      // thus the range 0 to 3. An overflow in the conversion or the subtraction shows up as a flag
      // on the constant.
      tree maximum = fold_or_build2(tree_code::minus_expr, st, fold_convert(st, size), build_int_cst_type(st, 1));
      if (code(maximum) == tree_code::integer_cst && tcommon(maximum)->overflow) {
        report_compile_error("size of array %qs is too large", name);
        return err();
      }
      index = make_index_type(maximum);
    }
  } else if (context == kDeclContextField) {
    index = make_range_type(sizetype_node(), build_int_cst_type(sizetype_node(), 0), nullptr);
  } else if (a->unspecified && context == kDeclContextTypeName) {
    report_warning(0, "%<[*]%> not in a declaration");
  }
  // The element type must have a known size, because the layout of the array is a multiple of it.
  // Void was refused earlier since completeType would let it through.
  if (!completeType(type)) {
    report_compile_error("array type has incomplete element type");
    return err();
  }
  tree array = make_array_type(type, index);
  if (!array) return err();
  if (variableSize) ty(array)->lang_flags |= kTypeLangVariableSize;
  return array;
}

// The function type of one function declarator.
tree applyFunction(const glsl_declarator* f, tree type, const char* name, int32_t context, bool outermost) {
  // A function cannot return a function or an array, so after the report the return type becomes
  // int and the declaration can still be built and entered.
  if (code(type) == tree_code::function_type) {
    report_compile_error("%qs declared as function returning a function", name);
    type = intType();
  } else if (code(type) == tree_code::array_type) {
    report_compile_error("%qs declared as function returning an array", name);
    type = intType();
  }
  glsl_parm_info* info = f->parms;
  const bool definition = context == kDeclContextFunctionDefinition;
  // An empty type list means that nothing was said about the parameters, whereas (void) yields a
  // list holding void. That is why empty parentheses draw the warning and (void) does not. A
  // definition is exempt.
  tree types = info ? info->types : nullptr;
  if (!types && !definition) report_warning(0, "function declaration isn%'t a prototype");
  if (info) {
    // The count starts at 1 and advances for each node of the chain, so that messages can name an
    // unnamed parameter by its position.
    uint32_t n = 1;
    for (tree p = info->parms; p; p = tcommon(p)->chain, ++n) {
      if (code(p) != tree_code::parm_decl) continue;
      tree pt = typeOf(p);
      // A definition needs the size of its parameters, so an incomplete type is an error there and
      // is replaced by the error mark. A mere declaration gets by with a warning about void.
      if (definition && pt && !is_error_mark(pt) && !completeType(pt)) {
        if (dm(p)->name) report_compile_error("parameter %u (%q+D) has incomplete type", n, p);
        else report_compile_error("%Jparameter %u has incomplete type", p, n);
        tcommon(p)->type = err();
      } else if (!definition && pt && code(pt) == tree_code::void_type) {
        if (dm(p)->name) report_warning(0, "parameter %u (%q+D) has void type", n, p);
        else report_warning(0, "%Jparameter %u has void type", p, n);
      }
    }
    // glsl_collect_parms took these size expressions off the pending list when the parameter list
    // closed. For a definition they go back, since the body is where they can be evaluated.
    if (definition && info->pending_sizes) put_pending_sizes(info->pending_sizes);
  }
  // Const, volatile and restrict have no effect on a returned value, so they are removed from the
  // return type after the warning. Other bits of the qualifier set are kept.
  const int32_t returnQuals = type_qualifier_set(type) & (kQualConst | kQualVolatile | kQualRestrict);
  if (returnQuals) {
    if (code(type) == tree_code::void_type && definition)
      report_pedwarn_at(inputLocation(), 0, "function definition has qualified void return type");
    else
      report_warning(0, "type qualifiers ignored on function return type");
    type = make_qualified_type(type, type_qualifier_set(type) & ~(kQualConst | kQualVolatile | kQualRestrict));
  }
  tree fn = make_function_type(type, types);
  // Types declared inside the parameter list belong to this function, so their context is set as
  // soon as the function type exists.
  if (info)
    for (tree t = info->tags; t; t = tcommon(t)->chain) {
      tree tag = tree_as<tree_list>(t)->value;
      if (tag && tree_is_type(tag)) ty(tag)->context = fn;
    }
  // A chain can hold more than one function layer. The parameters of the function being defined
  // are those of the outermost one, so no inner layer may overwrite this record.
  if (definition && outermost) S()->decls.currentParmInfo = info;
  return fn;
}

// The byte and bit sizes of a row-major variable: its matrix's rows and
// columns exchanged.
void applyRowMajorSize(tree decl) {
  tree t = typeOf(decl);
  while (t && code(t) == tree_code::array_type) t = typeOf(t);
  if (!t || is_error_mark(t)) return;
  uint32_t columns = 1, rows = 1;
  if (code(t) == tree_code::matrix_type) {
    // For matrices and vectors the precision field holds a count, not bits: a matrix stores its
    // number of columns there and its column vector stores the number of rows. A matrix of 3
    // columns and 2 rows therefore gives columns 3 and rows 2.
    columns = ty(t)->precision;
    tree column = typeOf(t);
    rows = column && code(column) == tree_code::vector_type ? ty(column)->precision : 1;
  } else if (code(t) == tree_code::vector_type) {
    rows = ty(t)->precision;
  }
  if (columns == rows || !ty(t)->size_unit || !ty(t)->size) return;
  if (code(ty(t)->size_unit) != tree_code::integer_cst || code(ty(t)->size) != tree_code::integer_cst) return;
  tree st = sizetype_node(), bt = bitsizetype_node();
  dc(decl)->size_unit = size_binop(tree_code::mult_expr, ty(t)->size_unit, build_int_cst_type(st, rows));
  dc(decl)->size = size_binop(tree_code::mult_expr, ty(t)->size, build_int_cst_type(bt, columns));
}

// Used when a declaration names no precision itself. Vectors and matrices share the default of
// their scalar, double types included. Other type words, and a missing specifier record, give 0,
// which means no precision.
uint32_t defaultPrecision(uint32_t typeWord) {
  compiler_glsl_declspecs_band* b = glsl_declspecs_band();
  if (!b) return 0;
  switch (typeWord) {
    case kTwFloat:
    case kTwVec:
    case kTwDvec:
    case kTwMat:
    case kTwDmat: return b->default_float_precision;
    case kTwInt:
    case kTwIvec: return b->default_int_precision;
    default: return 0;
  }
}

// Looks through arrays and descends into nested records, stopping at the first volatile field. A
// record holding an array of records with one volatile member therefore counts as volatile too.
bool hasVolatileFields(tree t) {
  while (t && code(t) == tree_code::array_type) t = typeOf(t);
  if (!isRecordLike(t)) return false;
  for (tree f = ty(t)->values; f; f = tcommon(f)->chain)
    if (code(f) == tree_code::field_decl && (tcommon(f)->volatile_flag || hasVolatileFields(typeOf(f)))) return true;
  return false;
}

// The symbol binding of a name in the external scope, if any.
glsl_binding* externalBinding(tree name) {
  if (!name) return nullptr;
  // The chain runs from the innermost binding outward, so outer declarations hidden by local ones
  // are still reached. Depth 0 is the external scope.
  for (glsl_binding* b = glsl_identifier_binding_slots(name)->symbol; b; b = b->hidden_binding)
    if (b->depth == 0) return b;
  return nullptr;
}

// Size, unit size, mode and alignment are cleared together so that none of the old type's values
// survive into the new layout. finish_decl calls this after the type has changed or has gained a
// size.
void layoutAgain(tree decl) {
  dc(decl)->size = nullptr;
  dc(decl)->size_unit = nullptr;
  dc(decl)->mode = 0;
  dc(decl)->align = 0;
  layout_decl(decl, 0);
}

}  // namespace

// Accepts null and declarations other than functions, and answers false for them. The mark is set
// in grokdeclarator, which withholds it from the main function.
bool glsl_decl_inline_mark(tree d) {
  return d && code(d) == tree_code::function_decl && (dc(d)->lang_flags & kGlslDeclDeclaredInline);
}

bool glsl_decl_dump_info(tree d, glsl_decl_dump_fields* out) {
  if (!out) return false;
  *out = glsl_decl_dump_fields{};
  // The record has already been reset at this point, so a caller that ignores the false result
  // reads cleared fields and not old ones.
  if (!d || !tree_is_decl(d)) return false;
  out->qualifier = static_cast<uint8_t>(tcommon(d)->storage_qualifier);
  // The interpolation (0 smooth, 1 flat, 2 noperspective) is also the
  // two-bit class the dump derives its qualifier class from.
  out->interpolation = static_cast<uint8_t>(glsl_decl_field_value(d, kDeclInterpolation));
  out->storageClass = out->interpolation;
  out->layoutBits = static_cast<uint8_t>(glsl_decl_field_value(d, kDeclLayoutBits));
  out->rowMajor = static_cast<uint8_t>(glsl_decl_field_value(d, kDeclRowMajor));
  out->explicitLocation = static_cast<uint8_t>(glsl_decl_field_value(d, kDeclLocationGiven));
  out->location = static_cast<uint16_t>(glsl_decl_field_value(d, kDeclLocation));
  if (tree block = glsl_decl_block(d)) {
    tree name = tree_is_type(block) ? ty(block)->name : nullptr;
    // The name of a block type may be a type declaration that in turn holds the identifier, so one
    // level is unwrapped. The block fields stay cleared unless an identifier is found.
    if (name && tree_is_decl(name)) name = dm(name)->name;
    if (name && code(name) == tree_code::identifier_node) {
      out->blockName = idText(name);
      out->instanceName = static_cast<uint8_t>(glsl_decl_field_value(d, kDeclBlockInstance));
    }
  }
  return true;
}

// Turns one declarator and its specifiers into a node but does not enter it in a scope;
// glsl_start_decl and glsl_push_parm_decl do that. A type-name context yields a type, the other
// contexts a declaration. Errors give the error mark. Null means that a definition does not
// declare a function, or that a static function was declared inside another, so callers must check
// for both. It may also write a default direction into the specifiers.
tree grokdeclarator(const glsl_declarator* declarator, glsl_declspecs* specs, int32_t context, bool initialized,
                    tree) {
  compiler_proper_state* st = S();
  if (!st || !specs) return err();
  // 1. The name; a definition must declare a function.
  tree name = declaratorName(declarator);
  const char* nameText = name ? idText(name) : "type name";
  if (context == kDeclContextFunctionDefinition) {
    // Attribute layers around the declarator do not count when deciding whether the outermost
    // layer is a function.
    const glsl_declarator* outer = declarator;
    while (outer && outer->kind == kDeclaratorAttrs) outer = outer->inner;
    if (!outer || outer->kind != kDeclaratorFunction) return nullptr;
  }
  // 2. Declarations in a parameter scope are parameters.
  if (context == kDeclContextNormal && glsl_in_parameter_scope()) context = kDeclContextParameter;
  const bool fileScope = glsl_at_file_scope();
  tree type = specs->type ? specs->type : err();
  if (specs->deprecated) report_deprecated_use(specs->type, declaratorLocus(declarator));
  // The specifiers may already bring a variable-sized type, for instance through a typedef, before
  // any array layer is looked at. It is replaced by int so that the rest can go on.
  if ((context == kDeclContextNormal || context == kDeclContextField) && fileScope && !is_error_mark(type) &&
      glsl_type_variable_size(type)) {
    report_compile_error("variably modified %qs at file scope", nameText);
    type = intType();
  }
  // 3. Qualifiers, from the specifiers and the element type.
  tree element = type;
  while (element && code(element) == tree_code::array_type) element = typeOf(element);
  int32_t quals = (specs->const_flag ? kQualConst : 0) | (specs->volatile_flag ? kQualVolatile : 0) |
                  (specs->restrict_flag ? kQualRestrict : 0);
  if (element && !is_error_mark(element)) {
    const int32_t elementQuals = type_qualifier_set(element);
    quals |= elementQuals & (kQualConst | kQualVolatile | kQualRestrict);
    // When the type is not an array its qualifiers have just been collected into the set, so the
    // unqualified variant is taken and they are applied again once, at the end. An array keeps its
    // qualified element type.
    if (elementQuals && element == type) type = mainVariant(type);
  }
  // A parameter without a direction is an input. The default is written into the specifiers, not
  // just into the local set, because glsl_copy_declspec_qualifiers reads them again in step 8.
  if (context == kDeclContextParameter && specs->direction == 0) specs->direction = 1;
  // Directions are coded 1 for in, 2 for out and 3 for inout; 0 adds nothing.
  if (specs->direction == 1) quals |= kGlslQualIn;
  if (specs->direction == 2) quals |= kGlslQualOut;
  if (specs->direction == 3) quals |= kGlslQualInout;
  // 4. Storage classes.
  uint32_t storage = specs->storage_class;
  bool threadLocal = specs->thread_flag;
  if (context == kDeclContextFunctionDefinition) {
    switch (storage) {
      case kStorageClassAuto: report_pedwarn_at(inputLocation(), 0, "function definition declared %<auto%>"); break;
      case kStorageClassRegister: report_compile_error("function definition declared %<register%>"); break;
      case kStorageClassTypedef: report_compile_error("function definition declared %<typedef%>"); break;
      case kStorageClassIn: report_compile_error("function definition declared %<varyingin or attribute%>"); break;
      case kStorageClassOut: report_compile_error("function definition declared %<varyintout%>"); break;
      case kStorageClassCentroidIn: report_compile_error("function definition declared %<centroidin%>"); break;
      case kStorageClassCentroidOut: report_compile_error("function definition declared %<centroidout%>"); break;
      case kStorageClassUniform:
      case kStorageClassBindableUniform: report_compile_error("function definition declared %<uniform%>"); break;
      default: break;
    }
    if (threadLocal) report_compile_error("function definition declared %<__thread%>");
    // A definition may be extern or static. Any other class has been reported above and is
    // dropped, so that it cannot influence the linkage flags set later.
    if (storage != kStorageClassExtern && storage != kStorageClassStatic) storage = kStorageClassNone;
    threadLocal = false;
  } else if (storage != kStorageClassNone &&
             (context == kDeclContextParameter || context == kDeclContextField || context == kDeclContextTypeName) &&
             !(context == kDeclContextParameter && storage == kStorageClassRegister) &&
             !(context == kDeclContextField && isBlockClass(storage) && blockMembersBeingDeclared())) {
    // Getting here means that the class does not fit the context. The exceptions are register on a
    // parameter and a block's class on its members. The class is cleared after the report, so that
    // a parameter or a plain field is not marked as a varying or uniform in step 8.
    if (context == kDeclContextParameter) report_compile_error("storage class specified for parameter %qs", nameText);
    else if (context == kDeclContextField)
      report_compile_error("storage class specified for structure field %qs", nameText);
    else report_compile_error("storage class specified for typename");
    storage = kStorageClassNone;
    threadLocal = false;
  } else if (storage == kStorageClassExtern && initialized && context != kDeclContextFunctionDefinition) {
    // Inside a function an extern variable cannot take an initial value, so this is an error
    // there. At file scope the declaration simply acts as a definition, so a warning is enough.
    if (st->decls.currentFunction) report_compile_error("%qs has both %<extern%> and initializer", nameText);
    else report_warning(0, "%qs initialized and declared %<extern%>", nameText);
  }
  if (st->decls.currentFunction && context == kDeclContextNormal) {
    if (storage == kStorageClassExtern && declarator && declarator->kind == kDeclaratorFunction && initialized)
      report_compile_error("nested function %qs declared %<extern%>", nameText);
    else if (storage == kStorageClassNone && threadLocal)
      report_compile_error("function-scope %qs implicitly auto and declared %<__thread%>", nameText);
  } else if (fileScope && storage == kStorageClassAuto && context == kDeclContextNormal) {
    report_compile_error("file-scope declaration of %qs specifies %<auto%>", nameText);
  }
  // 5. The declarator chain from the outside in.
  bool sawQualifiedArray = false;
  // Each layer wraps the type made so far. For float a[4] the type starts as float, the array
  // layer makes it an array of 4 floats, and the identifier layer leaves it alone. Once a layer
  // yields the error mark the loop stops, so the remaining layers are not checked.
  for (const glsl_declarator* d = declarator; d && !is_error_mark(type); d = d->inner) {
    switch (d->kind) {
      case kDeclaratorArray:
        if (sawQualifiedArray && context != kDeclContextParameter)
          report_compile_error("static or type qualifiers in non-parameter array declarator");
        if (d->quals || d->is_static) sawQualifiedArray = true;
        type = applyArray(d, type, nameText, context, storage, quals, fileScope);
        break;
      case kDeclaratorFunction:
        // The last argument tells applyFunction whether this is the outermost layer, whose
        // parameters are the ones recorded for a definition.
        type = applyFunction(d, type, nameText, context, d == declarator);
        break;
      case kDeclaratorPointer:
        type = make_pointer_type(d->quals ? make_qualified_type(type, d->quals) : type);
        break;
      default:
        break;
    }
  }
  if (!type) type = err();
  // 6. An array whose size does not fit.
  if (code(type) == tree_code::array_type && ty(type)->size_unit && code(ty(type)->size_unit) == tree_code::integer_cst &&
      tcommon(ty(type)->size_unit)->overflow) {
    // applyArray checks the element count; this check concerns the total byte size. A count that
    // fits can still overflow when it is multiplied by the element size.
    report_compile_error("size of array %qs is too large", nameText);
    type = err();
  }
  const uint32_t locus = declaratorLocus(declarator);
  // 7. The declaration by context and storage class.
  if (storage == kStorageClassTypedef) {
    tree td = make_decl_node(tree_code::type_decl, name, quals ? build_qualified_glsl_type(type, quals) : type);
    dm(td)->locus = locus;
    if (specs->explicit_signed) dc(td)->lang_flags |= kGlslDeclExplicitlySigned;
    if (specs->inline_flag) report_pedwarn_at(locus, 0, "typedef %q+D declared %<inline%>", td);
    return td;
  }
  if (context == kDeclContextTypeName) {
    // Step 4 has already reported and cleared a storage class on a type name, so whatever is still
    // set here is a combination the parser should not have let in. It is treated as an internal
    // failure, not as a user error.
    if (storage != kStorageClassNone || threadLocal || specs->inline_flag) {
      failure(__LINE__, "grokdeclarator");
      return err();
    }
    return quals && !is_error_mark(type) ? build_qualified_glsl_type(type, quals) : type;
  }
  // A function returning void is not affected, because its type is a function type by now.
  // Parameters are left out so that (void) reaches glsl_collect_parms, and extern declarations
  // need no storage. Otherwise int takes the place of void.
  if (code(type) == tree_code::void_type && context != kDeclContextParameter && storage != kStorageClassExtern &&
      !(fileScope && (storage == kStorageClassRegister || storage == kStorageClassStatic))) {
    report_compile_error("variable or field %qs declared void", nameText);
    type = intType();
  }
  // The types a varying may not take.
  if (((storage == kStorageClassIn && stage() == 4) || (storage == kStorageClassOut && stage() == 0)) &&
      esCompile() && !is_error_mark(type)) {
    const uint16_t v = st->language.glsl_version_bit;
    // Records are refused for version bits below 0x4000 and accepted from there on. The checks for
    // boolean and integer types do not depend on the version.
    if (isRecordLike(type) && v < 0x4000) {
      report_compile_error("record type variable could not declare as varying");
      type = err();
    } else if (code(type) == tree_code::boolean_type) {
      report_compile_error("boolean type could not declare as varying");
      type = err();
    } else if (code(type) == tree_code::integer_type) {
      report_compile_error("integer type could not declare as varying");
      type = err();
    }
  }
  tree decl = nullptr;
  // The parameter directions are left out of this set. Variables and fields get just these three
  // qualifiers in their type, while a parameter's type below is built from the full set, direction
  // included.
  const int32_t cvQuals = quals & (kQualConst | kQualVolatile | kQualRestrict);
  if (context == kDeclContextParameter) {
    // A function cannot be passed by value, so a parameter of function type becomes a pointer to
    // it.
    if (code(type) == tree_code::function_type) type = make_pointer_type(type);
    tree qualified = quals && !is_error_mark(type) ? build_qualified_glsl_type(type, quals) : type;
    decl = make_decl_node(tree_code::parm_decl, name, qualified);
    dm(decl)->locus = locus;
    // A variable-sized type contains an expression that must be evaluated, so the declaration is
    // marked as having side effects. The same is done for variables below.
    if (!is_error_mark(type) && glsl_type_variable_size(type)) tcommon(decl)->side_effects = 1;
    // The argument type: the promoted type.
    dc(decl)->initial = is_error_mark(qualified) ? qualified : glsl_promoted_type(qualified);
    if (specs->inline_flag) report_pedwarn_at(locus, 0, "parameter %q+D declared %<inline%>", decl);
  } else if (context == kDeclContextField) {
    if (code(type) == tree_code::function_type) {
      report_compile_error("field %qs declared as a function", nameText);
      // An unsized array has no size of its own but is allowed as a field when its element type is
      // complete: float a[] passes, an array of an undefined record does not.
      type = make_pointer_type(type);
    } else if (!is_error_mark(type) && !completeType(type) &&
               !(code(type) == tree_code::array_type && completeType(typeOf(type)))) {
      report_compile_error("field %qs has incomplete type", nameText);
      type = err();
    } else if (code(type) == tree_code::array_type && !completeType(typeOf(type))) {
      report_compile_error("field %qs has incomplete type", nameText);
      type = err();
    }
    decl = make_decl_node(tree_code::field_decl, name, cvQuals && !is_error_mark(type) ? build_qualified_glsl_type(type, cvQuals) : type);
    dm(decl)->locus = locus;
    // A member of an interface block carries the block's storage class.
    if (!is_error_mark(decl) && isBlockClass(storage) && blockMembersBeingDeclared())
      tcommon(decl)->storage_qualifier = storage & 0xFF;
  } else if (code(type) == tree_code::function_type) {
    const bool definition = context == kDeclContextFunctionDefinition;
    if (storage == kStorageClassRegister || threadLocal) {
      report_compile_error("invalid storage class for function %qs", nameText);
    } else if (st->decls.currentFunction && storage == kStorageClassAuto) {
      report_pedwarn_at(locus, 0, "invalid storage class for function %qs", nameText);
    } else if (st->decls.currentFunction && storage == kStorageClassStatic) {
      // A static function declared inside another function is dropped and the caller gets null. A
      // definition goes on without the class, so that its body can still be processed.
      report_compile_error("invalid storage class for function %qs", nameText);
      storage = kStorageClassNone;
      if (!definition) return nullptr;
    }
    decl = make_decl_node(tree_code::function_decl, name, type);
    dm(decl)->locus = locus;
    if ((quals & kQualVolatile) && typeOf(type) && code(typeOf(type)) != tree_code::void_type)
      report_warning(0, "%<noreturn%> function returns non-void value");
    if (quals & kQualVolatile) tcommon(decl)->volatile_flag = 1;
    // A function that is only declared has its body elsewhere and is external. A definition is
    // not, and neither is one declared auto inside another function.
    if (!definition && !(storage == kStorageClassAuto && st->decls.currentFunction)) dc(decl)->flags2 |= kDeclExternal;
    tcommon(decl)->public_flag = !(storage == kStorageClassStatic || storage == kStorageClassAuto);
    if (specs->inline_flag) {
      tree main = glsl_type_table() ? glsl_type_table()->glsl_main_identifier : nullptr;
      // The name is tested first because both it and the main identifier can be null, and two
      // nulls would compare as equal.
      if (name && name == main) report_pedwarn_at(locus, 0, "cannot inline function %<main%>");
      else dc(decl)->lang_flags |= kGlslDeclDeclaredInline;
    }
  } else {
    if (st->decls.currentFunction && storage == kStorageClassExtern && name) {
      glsl_binding* b = externalBinding(name);
      // An extern variable inside a function refers to the outer object of that name. The search
      // starts with the external binding, and a binding at file scope, depth 1, takes its place
      // when there is one, since it is the nearer of the two.
      for (glsl_binding* e = glsl_identifier_binding_slots(name)->symbol; e; e = e->hidden_binding)
        if (e->depth == 1) b = e;
      if (b && code(b->declaration) == tree_code::var_decl && tcommon(b->declaration)->static_flag &&
          !tcommon(b->declaration)->public_flag)
        report_compile_error("variable previously declared %<static%> redeclared %<extern%>");
    }
    decl = make_decl_node(tree_code::var_decl, name, cvQuals && !is_error_mark(type) ? build_qualified_glsl_type(type, cvQuals) : type);
    // A variable of the shader's text: the unit's output dumps its symbol
    // in declaration order, used or not.
    set_decl_parser_mark(decl, true);
    dm(decl)->locus = locus;
    if (!is_error_mark(type) && glsl_type_variable_size(type)) tcommon(decl)->side_effects = 1;
    else if (specs->row_major) applyRowMajorSize(decl);
    if (specs->inline_flag) report_pedwarn_at(locus, 0, "variable %q+D declared %<inline%>", decl);
    if (storage == kStorageClassExtern) dc(decl)->flags2 |= kDeclExternal;
    // At file scope a plain variable is both public and static, extern takes away static, and
    // static takes away public. Inside a function the two flags are off unless the matching word
    // is written: float x; there has neither.
    if (fileScope) {
      tcommon(decl)->public_flag = storage != kStorageClassStatic;
      tcommon(decl)->static_flag = storage != kStorageClassExtern;
    } else {
      tcommon(decl)->static_flag = storage == kStorageClassStatic;
      tcommon(decl)->public_flag = storage == kStorageClassExtern;
    }
    if (storage == kStorageClassExtern && !is_error_mark(type) && glsl_type_variable_size(type))
      report_compile_error("object with variably modified type must have no linkage");
    if (storage == kStorageClassRegister) dc(decl)->flags2 |= kDeclRegister;
  }
  if (!decl) return err();
  // 8. The GLSL fields.
  if (isVaryingClass(storage) || isUniformClass(storage))
    tcommon(decl)->storage_qualifier =
        static_cast<uint8_t>(storage == kStorageClassUniform && specs->bindable ? kStorageClassBindableUniform : storage);
  // A written precision wins over the default of the type word. Declarations of other kinds, such
  // as functions and fields, pass through here as well.
  glsl_set_decl_field(decl, kDeclPrecision, specs->precision ? specs->precision : defaultPrecision(specs->type_word));
  // This set also holds the qualifiers gathered from the element type and the parameter direction,
  // which the specifiers alone would not supply in full.
  glsl_apply_type_quals_to_decl(quals, decl);
  glsl_copy_declspec_qualifiers(specs, decl);
  // 9. Objects with volatile fields live in memory.
  if ((code(decl) == tree_code::var_decl || code(decl) == tree_code::parm_decl) && hasVolatileFields(typeOf(decl))) {
    // The register bit is saved and put back, so it comes through glsl_mark_addressable unchanged
    // whatever that call does to it.
    const uint8_t reg = dc(decl)->flags2 & kDeclRegister;
    glsl_mark_addressable(decl);
    dc(decl)->flags2 = static_cast<uint8_t>((dc(decl)->flags2 & ~kDeclRegister) | reg);
  }
  return decl;
}

// Builds the declaration, checks whether it may have an initializer and enters it in the scope.
// Callers must go on with the returned node, which is what the scope entry yields and need not be
// the node built here, and pass it to finish_decl with the initializer. Null and the error mark
// are handed back unbound.
tree glsl_start_decl(glsl_declarator* declarator, glsl_declspecs* specs, bool initialized) {
  tree decl = grokdeclarator(declarator, specs, kDeclContextNormal, initialized, nullptr);
  if (!decl || is_error_mark(decl)) return decl;
  const tree_code c = code(decl);
  tree main = glsl_type_table() ? glsl_type_table()->glsl_main_identifier : nullptr;
  if (c == tree_code::function_decl && initialized) {
    report_compile_error("function %qD is initialized like a variable", decl);
    // With the flag cleared, the function's initial field stays empty, and finish_decl then
    // ignores the initializer that the parser still delivers.
    initialized = false;
  } else if (c != tree_code::function_decl && main && dm(decl)->name == main) {
    report_warning(0, "%q+D is usually a function", decl);
  }
  // The refusals below leave the initial field as it is. For a variable or typedef it stays null,
  // which is the sign by which finish_decl drops the initializer. An incomplete array type is not
  // refused, because the initializer may supply its size.
  if (initialized) {
    tree type = typeOf(decl);
    if (c == tree_code::parm_decl) {
      report_compile_error("parameter %qD is initialized", decl);
    } else if (c == tree_code::type_decl) {
      report_compile_error("typedef %qD is initialized (use __typeof__ instead)", decl);
    } else if (c == tree_code::var_decl && type && !is_error_mark(type) && !completeType(type) &&
               code(type) != tree_code::array_type) {
      report_compile_error("variable %qD has initializer but incomplete type", decl);
    } else if (c == tree_code::var_decl && type && !is_error_mark(type) &&
               (glsl_type_variable_size(type) || (ty(type)->size && code(ty(type)->size) != tree_code::integer_cst))) {
      report_compile_error("variable-sized object may not be initialized");
    } else {
      // Uses of the name inside its own initializer see it initialized.
      dc(decl)->initial = err();
      // The flag is wanted just while the name is being bound. After the binding it is taken off
      // again and the variable is marked static.
      if (glsl_at_file_scope()) dc(decl)->flags2 |= kDeclExternal;
    }
  }
  tree ft = typeOf(decl);
  // A declaration of a pointer to a function has its parameter types adjusted in the same way as
  // the function itself.
  if (ft && code(ft) == tree_code::pointer_type) ft = typeOf(ft);
  if (c == tree_code::function_decl && (dc(decl)->lang_flags & kGlslDeclDeclaredInline) &&
      lookup_attribute("noinline", specs->attributes))
    report_warning(0, "inline function %q+D given attribute noinline", decl);
  if (ft && code(ft) == tree_code::function_type && c != tree_code::parm_decl) {
    // Parameter types narrower than int are widened to int in the function type's list, which is
    // changed in place. Boolean types fall outside the test. A function type without a parameter
    // list has nothing to walk.
    for (tree a = ty(ft)->values; a; a = tcommon(a)->chain) {
      tree at = tree_as<tree_list>(a)->value;
      // A GLSL bool stays a bool.
      if (at && (code(at) == tree_code::integer_type || code(at) == tree_code::enumeral_type) &&
          ty(at)->precision < ty(intType())->precision)
        tree_as<tree_list>(a)->value = intType();
    }
  }
  if (c == tree_code::var_decl) {
    // Every variable declared in the shader text carries the mark.
    tree_as<tree_var_decl>(decl)->var_flags |= kVarShaderDeclaration;
    tree fn = S()->decls.currentFunction;
    // A writable static in an inline function that is visible elsewhere could exist once per copy,
    // so it draws a warning. Read-only variables are exempt, since their copies would hold the
    // same value.
    if (fn && tcommon(decl)->static_flag && !tcommon(decl)->readonly && (dc(fn)->lang_flags & kGlslDeclDeclaredInline) &&
        isExternal(fn))
      report_pedwarn_at(dm(decl)->locus, 0, "%q+D is static but declared in inline function %qD which is not static",
                        decl, fn);
  }
  tree entered = glsl_bind_decl_in_scope(decl);
  if (initialized && entered && tree_is_decl(entered) && isExternal(entered) && code(entered) == tree_code::var_decl) {
    // Undoes the temporary external mark on the node that the scope returned. The initialized
    // variable is a definition, so it gets static storage.
    dc(entered)->flags2 &= static_cast<uint8_t>(~kDeclExternal);
    tcommon(entered)->static_flag = 1;
  }
  return entered;
}

// Completes a declaration after it has been bound: it checks the initializer, stores it, sizes the
// type and then hands the result on. Null and error marks are accepted, which is why
// glsl_grok_field calls it without a check. The returns in the initializer rules leave before the
// hand-over, so a refused variable is neither output nor added to the statement list.
void finish_decl(tree x, tree init, tree) {
  compiler_proper_state* st = S();
  if (!st || !x || is_error_mark(x)) return;
  const tree_code c = code(x);
  // 1. An initializer the declaration refused is ignored.
  if (init && c != tree_code::parm_decl && !dc(x)->initial) init = nullptr;
  // 2. The GLSL initialiser rules.
  const uint32_t storage = tcommon(x)->storage_qualifier;
  if (c == tree_code::parm_decl) {
    // A parameter's initial field holds its argument type, so any initializer is discarded here
    // and must not be stored there.
    init = nullptr;
  } else if (isVaryingClass(storage)) {
    // Varyings get their values from outside the shader stage, so an initializer is refused in
    // every mode. The uniform rule further down applies to ES alone; elsewhere a uniform may have
    // an initial value.
    if (init) {
      report_compile_error("varying type could not be inited!\n");
      return;
    }
  } else if (init && isSamplerType(typeOf(x))) {
    report_compile_error("sampler type is read only!\n");
    return;
  } else if (init && esCompile() && isUniformClass(storage)) {
    report_compile_error("uniform type is read only!\n");
    return;
  }
  // Since samplers and uniforms are filled from outside and gl_VerticesIn has its value
  // substituted in applyArray, they may be read-only without an initializer. Const parameters
  // receive theirs at the call.
  if (c == tree_code::var_decl && !init && tcommon(x)->readonly && !isSamplerType(typeOf(x)) && !isUniformClass(storage) &&
      !namedVerticesIn(x) && !glsl_in_parameter_scope()) {
    report_compile_error("const must be initialized.\n");
    return;
  }
  // 3. The initializer is stored.
  if (init && c == tree_code::var_decl) store_glsl_init_value(x, init);
  tree type = typeOf(x);
  // 4. An unsized array takes its size from the initializer.
  if (type && code(type) == tree_code::array_type && !ty(type)->values && c != tree_code::type_decl &&
      c != tree_code::field_decl && c != tree_code::parm_decl) {
    // Automatic variables need their size now, so they ask for a default when there is no
    // initializer. Static and external ones may stay open for a later declaration.
    const bool byDefault = !tcommon(x)->static_flag && !isExternal(x);
    // An error mark in the initial field is a placeholder or a failed initializer and says nothing
    // about the size, so it counts as having none.
    tree initial = dc(x)->initial && !is_error_mark(dc(x)->initial) ? dc(x)->initial : nullptr;
    tree completed = type;
    const int32_t result = glsl_complete_array_type(&completed, initial, byDefault);
    if (result == 1) {
      // The result codes are 1 for an initializer that does not settle the size, 2 for no size
      // found, and 3 for a zero or negative size. With 0 the type is complete.
      report_compile_error("initializer fails to determine size of %q+D", x);
    } else if (result == 2) {
      if (tcommon(x)->static_flag && !tcommon(x)->public_flag) dc(x)->flags2 |= kDeclExternal;
    } else if (result == 3) {
      report_compile_error("zero or negative size array %q+D", x);
    } else if (tcommon(x)->public_flag) {
      // The external binding remembers the type for later declarations of the same public name.
      // Compatible types are merged so that a size learned from either is kept; otherwise the new
      // type replaces the old one.
      if (glsl_binding* b = externalBinding(dm(x)->name))
        b->saved_type = b->saved_type && comptypes(b->saved_type, completed) ? composite_type(b->saved_type, completed)
                                                                               : completed;
    }
    // The initializer gets the same type as the variable so that the two agree. The layout made
    // for the unsized type no longer holds and is done again.
    if (completed != type) {
      tcommon(x)->type = completed;
      type = completed;
      if (initial) tcommon(initial)->type = completed;
      layoutAgain(x);
    }
  }
  // 5. Sizes of variables.
  if (c == tree_code::var_decl && type && !is_error_mark(type)) {
    // The type may have been completed after the declaration was laid out, in which case the size
    // can be filled in now.
    if (!dc(x)->size && ty(type)->size) layoutAgain(x);
    const bool fileScope = glsl_at_file_scope();
    if (!dc(x)->size) {
      const bool staticDecl = tcommon(x)->static_flag;
      tree initial = dc(x)->initial;
      // A size is required for an automatic variable, for a static one inside a function and for a
      // static one with an initializer. A file-scope static without an initializer may remain
      // unsized here, and an external one may too. The error mark as type keeps later steps quiet.
      if ((staticDecl && ((initial && !is_error_mark(initial)) || !fileScope)) || (!staticDecl && !isExternal(x))) {
        report_compile_error("storage size of %q+D isn%'t known", x);
        tcommon(x)->type = err();
        type = err();
      }
    } else if ((isExternal(x) || tcommon(x)->static_flag) && code(dc(x)->size) != tree_code::integer_cst) {
      report_compile_error("storage size of %q+D isn%'t constant", x);
      tcommon(x)->type = err();
      type = err();
    } else if (code(dc(x)->size) == tree_code::integer_cst) {
      glsl_warn_constant_overflow(dc(x)->size);
    }
    if (!is_error_mark(type) && tcommon(type)->used) tcommon(x)->used = 1;
  }
  // 6. Hand-over: to the statement list inside a function, to the middle end
  // at file scope.
  if (c == tree_code::var_decl || c == tree_code::function_decl) {
    if (glsl_at_file_scope()) {
      tree initial = dc(x)->initial;
      if (!initial || is_error_mark(initial)) {
        // A variable with no usable initial value is marked for deferred output; it is still
        // handed to glsl_output_decl below.
        if (c == tree_code::var_decl) tree_as<tree_var_decl>(x)->var_flags |= kVarDeferOutput;
      } else if (c == tree_code::var_decl && !isExternal(x)) {
        // main's start assigns the initial values of these globals.
        tree cell = make_tree_list(nullptr, x);
        // The cell is appended through the tail pointer, so the list keeps the order of
        // declaration. That matters when the initial value of one global reads an earlier one. The
        // first cell sets the head as well.
        if (st->decls.initialisedGlobalsLast) tcommon(st->decls.initialisedGlobalsLast)->chain = cell;
        else st->decls.initialisedGlobals = cell;
        st->decls.initialisedGlobalsLast = cell;
      }
      glsl_output_decl(x, 1, 0);
    } else if (c == tree_code::var_decl) {
      // The declaration becomes a statement at the place where it was written, so storage and
      // initialization happen in the order of the surrounding statements.
      glsl_add_stmt(build1_stat(tree_code::decl_expr, voidType(), x));
      if (type && !is_error_mark(type) && !completeType(type) && !tcommon(x)->static_flag && !isExternal(x)) {
        tcommon(x)->addressable = tcommon(x)->used;
        if (!dc(x)->size) dc(x)->initial = nullptr;
      }
    }
  } else if (c == tree_code::type_decl) {
    if (glsl_at_file_scope()) {
      glsl_output_decl(x, 1, 0);
    } else {
      // A local typedef with a variable size needs a statement too, so that its size is evaluated
      // where the typedef stands. One with a constant size needs no code.
      if (type && !is_error_mark(type) && glsl_type_variable_size(type))
        glsl_add_stmt(build1_stat(tree_code::decl_expr, voidType(), x));
      glsl_output_decl(x, 0, 0);
    }
  }
  // 8. Size expressions pending at file scope are dropped.
  if (glsl_at_file_scope()) take_pending_sizes();
}

void glsl_push_parm_decl(const glsl_parm* parm) {
  if (!parm) return;
  tree decl = grokdeclarator(parm->declarator, parm->specs, kDeclContextParameter, false, nullptr);
  if (!decl || is_error_mark(decl)) return;
  // Binding puts the parameter on the current scope's list, from which glsl_collect_parms later
  // builds the parameter chain. A declaration that failed is not bound and is therefore missing
  // from that chain.
  decl = glsl_bind_decl_in_scope(decl);
  finish_decl(decl, nullptr, nullptr);
}

tree glsl_grok_field(uint32_t location, glsl_declarator* declarator, glsl_declspecs* specs, tree width) {
  tree field = grokdeclarator(declarator, specs, kDeclContextField, false, width);
  // The position is overridden when the caller gives a nonzero one; with 0 the declarator's own
  // position stays. The field is not bound in a scope here but returned for the caller to collect.
  if (field && !is_error_mark(field) && tree_is_decl(field) && location) dm(field)->locus = location;
  finish_decl(field, nullptr, nullptr);
  return field;
}

tree glsl_grok_typename(const glsl_parm* typeName) {
  if (!typeName) return err();
  tree type = grokdeclarator(typeName->declarator, typeName->specs, kDeclContextTypeName, false, nullptr);
  return type ? type : err();
}

// Unlike glsl_push_parm_decl, this neither binds nor finishes the parameter. The result is a
// parameter declaration and not a bare type, with null turned into the error mark.
tree glsl_grok_parm_typename(const glsl_parm* parm) {
  if (!parm) return err();
  tree decl = grokdeclarator(parm->declarator, parm->specs, kDeclContextParameter, false, nullptr);
  return decl ? decl : err();
}

// Closes a parameter list by moving the bindings of the current scope into a record and leaving
// the scope's list empty. It has to run while the parameter scope is still current and after the
// last parameter has been pushed. applyFunction reads the record afterwards.
glsl_parm_info* glsl_collect_parms(bool ellipsis) {
  compiler_proper_state* st = S();
  void* p = glsl_decl_obstack_alloc(sizeof(glsl_parm_info));
  // The obstack supplies raw memory, so the record is constructed in place with its lists null.
  // The tail pointers below depend on that.
  glsl_parm_info* info = new (p) glsl_parm_info{};
  glsl_scope* scope = st->decls.currentScope;
  if (!scope) return info;
  info->had_unspecified_array = scope->saw_unspecified_array;
  // A lone unnamed void parameter: (void).
  glsl_binding* only = scope->binding_list;
  if (only && !only->previous_in_scope && !only->identifier && code(only->declaration) == tree_code::parm_decl &&
      typeOf(only->declaration) && code(mainVariant(typeOf(only->declaration))) == tree_code::void_type) {
    tree parm = only->declaration;
    // A qualified void parameter is reported but still treated as (void), so the function ends up
    // with no parameters.
    if (tcommon(parm)->readonly || tcommon(parm)->volatile_flag || tcommon(parm)->storage_qualifier)
      report_compile_error("%<void%> as only parameter may not be qualified");
    if (ellipsis) report_compile_error("%<void%> must be the only parameter");
    // The type list holds just the void end mark and the parameter chain stays null. This tells
    // (void) apart from empty parentheses, which leave the type list null as well.
    info->types = glsl_void_list();
    // No unbinding from an identifier is needed, because the test above let in just an unnamed
    // parameter.
    glsl_free_binding(only);
    scope->binding_list = nullptr;
    info->pending_sizes = take_pending_sizes();
    return info;
  }
  // The bindings oldest first.
  glsl_binding* reversed = nullptr;
  // The scope lists its newest binding first. Turning the links round in place makes c, b, a into
  // a, b, c, and from here on previous_in_scope leads to the next younger binding.
  for (glsl_binding* b = scope->binding_list; b;) {
    glsl_binding* next = b->previous_in_scope;
    b->previous_in_scope = reversed;
    reversed = b;
    b = next;
  }
  scope->binding_list = nullptr;
  // The tails point at the link to be filled next, so parameters and their types are appended in
  // the order of the text without searching for the end.
  tree* parmTail = &info->parms;
  tree* typeTail = &info->types;
  bool voidReported = false;
  for (glsl_binding* b = reversed; b;) {
    tree decl = b->declaration;
    glsl_binding* next = b->previous_in_scope;
    switch (code(decl)) {
      case tree_code::parm_decl: {
        tree type = typeOf(decl);
        // Void mixed with other parameters is reported once for the list, however many there are.
        // The parameter is kept so that positions do not shift.
        if (type && code(mainVariant(type)) == tree_code::void_type && !voidReported) {
          report_compile_error("%<void%> must be the only parameter");
          voidReported = true;
        }
        // The declaration may still be linked into another chain, so its link is cleared before it
        // becomes the new end.
        tcommon(decl)->chain = nullptr;
        *parmTail = decl;
        parmTail = &tcommon(decl)->chain;
        *typeTail = make_tree_list(nullptr, type);
        typeTail = &tcommon(*typeTail)->chain;
        break;
      }
      case tree_code::enumeral_type:
      case tree_code::record_type:
      case tree_code::block_type:
      case tree_code::union_type: {
        const char* kind = code(decl) == tree_code::enumeral_type ? "enum"
                           : code(decl) == tree_code::union_type  ? "union"
                                                                   : "struct";
        if (b->identifier) report_warning(0, "%<%s %E%> declared inside parameter list", kind, b->identifier);
        else if (code(decl) != tree_code::union_type)
          report_warning(0, "anonymous %s declared inside parameter list", kind);
        // The explanatory note appears once, with the state remembering that it was given. An
        // anonymous union causes neither warning nor note.
        if ((b->identifier || code(decl) != tree_code::union_type) && !st->decls.parmTagNoteGiven) {
          report_warning(0, "its scope is only this definition or declaration, which is probably not what you want");
          st->decls.parmTagNoteGiven = 1;
        }
        // New entries go in at the front, so this list and the one for other declarations are
        // reversed after the loop to bring them into the order of the text.
        info->tags = make_tree_list_with_chain(b->identifier, decl, info->tags);
        break;
      }
      case tree_code::const_decl:
      case tree_code::function_decl:
      case tree_code::type_decl:
        info->others = make_tree_list_with_chain(b->identifier, decl, info->others);
        break;
      default:
        failure(__LINE__, "glsl_collect_parms");
        break;
    }
    // Unbound from its identifier; a repeated name has its bindings of this
    // scope one over the other.
    if (b->identifier) {
      glsl_identifier_bindings* slots = glsl_identifier_binding_slots(b->identifier);
      // Types live in the tag chain of an identifier and other declarations in its symbol chain.
      // The walk holds a pointer to the link itself, so a binding at the head and one deeper down
      // are removed in the same way.
      glsl_binding** p = tree_is_type(decl) ? &slots->tag : &slots->symbol;
      while (*p && *p != b) p = &(*p)->hidden_binding;
      if (*p) *p = b->hidden_binding;
    }
    // The successor was read at the top of the loop, because the binding cannot be used once it is
    // freed.
    b->previous_in_scope = nullptr;
    glsl_free_binding(b);
    b = next;
  }
  // The void entry at the end marks a fixed number of arguments: (float a, int b) gives float,
  // int, void. With an ellipsis the list is left open, and an empty list stays null.
  if (!ellipsis && info->parms) *typeTail = glsl_void_list();
  info->tags = reverse_tree_chain(info->tags);
  info->others = reverse_tree_chain(info->others);
  // The pending sizes are taken into the record so that they do not leak into whatever is declared
  // next. applyFunction puts them back if a definition follows.
  info->pending_sizes = take_pending_sizes();
  return info;
}
