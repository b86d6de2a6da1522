// Declaration specifiers: the record the parser fills in front of a
// declarator, with the conflicts between specifiers, the rules on vertex
// shader inputs, the choice of the vector and matrix type nodes (row-major
// copies of non-square float matrices), the default-precision statement and
// the resolution of the type.
#include "fe/glsl_type_qualifiers.h"

#include <new>

#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"

// This is a macro rather than a function so that __FILE__, __LINE__ and __func__ name the check
// that failed, not a shared helper.
#define DECLSPECS_FAIL() report_internal_failure(__FILE__, __LINE__, __func__)

namespace {

// A null tree or a node that is no identifier gives -1, which the switches on keyword codes send
// to their default branch.
int32_t keywordCode(tree id) {
  return id && tree_code_of(id) == tree_code::identifier_node ? tree_as<tree_identifier>(id)->entry.keywordCode
                                                               : -1;
}
// An identifier whose keyword code is 0 counts as an ordinary name here, so declspecs_add_type
// passes it to addTypeNode to be looked up as a symbol.
bool isKeyword(tree t) {
  return t && tree_code_of(t) == tree_code::identifier_node && identifier_is_keyword(t) &&
         tree_as<tree_identifier>(t)->entry.keywordCode != 0;
}
void twoTypes() { report_compile_error("two or more data types in declaration specifiers"); }

// The stage's inputs of the vertex shader: storage class `in`.
bool vertexInput(const glsl_declspecs* r) {
  // The answer comes from the storage class recorded so far, so `in` has to be in the record
  // before the type word is added. The centroid input class does not match.
  compiler_proper_state* st = current_compiler_proper_state();
  return r->storage_class == kStorageClassIn && st && st->language.glsl_shader_stage == 0;
}
// Whether a vertex shader input may not take the type: EXT_gpu_shader4, and
// with esException ES 3.00 and later, allow it.
bool vertexInputRejected(const glsl_declspecs* r, bool esException) {
  if (!vertexInput(r)) return false;
  // The state needs no null test here: vertexInput returned true, and it does so only when the
  // state exists.
  const compiler_language_words& l = current_compiler_proper_state()->language;
  if (l.glsl_extension_behaviour[0] != 0) return false;
  if (esException && (l.glsl_mode_bits & kModeEs) && l.glsl_version_bit >= 0x4000) return false;
  return true;
}

// Columns and rows of the matrix keywords mat2, mat3, mat4, mat2x2 ...
// mat4x4 (and the same for dmat) by code offset.
struct matrix_shape {
  uint8_t columns, rows;
};
// The index is the keyword's distance from mat2 or dmat2, so the order of the entries has to
// follow the order of the keyword codes. Offset 4 is mat2x3 and gives 2 columns and 3 rows.
constexpr matrix_shape kMatrixShapes[12] = {{2, 2}, {3, 3}, {4, 4}, {2, 2}, {2, 3}, {2, 4},
                                            {3, 2}, {3, 3}, {3, 4}, {4, 2}, {4, 3}, {4, 4}};
// Packs the shape in four bits: columns less one in the low two, rows less one in the next two. A
// mat2x3 gives 1 | (2 << 2) = 9 and a mat4x4 gives 15. glsl_set_matrix_node unpacks the same
// layout, so both have to change together.
uint32_t shapeOf(uint32_t columns, uint32_t rows) { return (columns - 1) | ((rows - 1) << 2); }

// Reports a sign word given with a type word that takes none; true when it
// did.
bool signConflict(const glsl_declspecs* r, const char* word) {
  if (r->unsigned_flag) {
    report_compile_error("both %<unsigned%> and %<%s%> in declaration specifiers", word);
    return true;
  }
  if (r->signed_flag) {
    report_compile_error("both %<signed%> and %<%s%> in declaration specifiers", word);
    return true;
  }
  return false;
}

// The basic words void, bool, char, float, double, refused after the long,
// short, complex and saturating words they cannot go with; true when accepted.
bool basicWordAccepted(glsl_declspecs* r, int32_t code) {
  // This covers the order in which a size or sign word came first, as in `short float`. The
  // reverse order, `float short`, is caught in addSizeOrSign, so a change to the permitted pairs
  // has to be made in both places.
  const char* word = code == kRidVoidKw     ? "void"
                     : code == kRidBoolKw   ? "_Bool"
                     : code == kRidChar     ? "char"
                     : code == kRidFloatKw  ? "float"
                                            : "double";
  const bool isChar = code == kRidChar;
  // `long double` is a real type, so double passes this test. The next one then refuses `long long
  // double`.
  if (r->long_flag && code != kRidDoubleKw) {
    report_compile_error("both %<long%> and %<%s%> in declaration specifiers", word);
    return false;
  }
  if (r->long_long && code == kRidDoubleKw) {
    report_compile_error("both %<long long%> and %<double%> in declaration specifiers");
    return false;
  }
  if (r->short_flag) {
    report_compile_error("both %<short%> and %<%s%> in declaration specifiers", word);
    return false;
  }
  // char is exempt because signed char and unsigned char are types of their own, which
  // finish_declspecs tells apart by the sign flags.
  if (!isChar && signConflict(r, word)) return false;
  if (r->complex_flag && (code == kRidVoidKw || code == kRidBoolKw)) {
    report_compile_error("both %<complex%> and %<%s%> in declaration specifiers", word);
    return false;
  }
  if (r->saturating) {
    report_compile_error("both %<_Sat%> and %<%s%> in declaration specifiers", word);
    return false;
  }
  return true;
}

// The size, sign, complex and saturating words.
void addSizeOrSign(glsl_declspecs* r, int32_t code, tree t) {
  // wordName indexes this table with the word's value less one, so the type words from kTwVoid to
  // kTwDouble must be consecutive, start at 1 and keep this order. Other words give null, so the
  // callers test for the named words before they print the name.
  static constexpr const char* kWordNames[] = {"void", "_Bool", "char", "int", "float", "double"};
  const uint32_t w = r->type_word;
  auto wordName = [&](uint32_t word) -> const char* {
    return word >= kTwVoid && word <= kTwDouble ? kWordNames[word - 1] : nullptr;
  };
  switch (code) {
    // A sign word goes with no type word yet, with int or with char. The tests run from the
    // opposite sign through the type word to the repeat, so one bad word gets one message, and a
    // refused word leaves the flags as they were.
    case kRidUnsignedKw:
      if (r->signed_flag) {
        report_compile_error("both %<signed%> and %<unsigned%> in declaration specifiers");
      } else if (w == kTwVoid || w == kTwBool || w == kTwFloat || w == kTwDouble) {
        report_compile_error("both %<unsigned%> and %<%s%> in declaration specifiers", wordName(w));
      } else if (w == kTwMat || w == kTwDmat) {
        report_compile_error("both %<unsigned%> and %<mat%> in declaration specifiers");
      } else if (w != kTwNone && w != kTwInt && w != kTwChar) {
        twoTypes();
      } else if (r->unsigned_flag) {
        report_compile_error("duplicate %qE", t);
      } else {
        r->unsigned_flag = 1;
      }
      return;
    case kRidSigned:
      if (r->unsigned_flag) {
        report_compile_error("both %<signed%> and %<unsigned%> in declaration specifiers");
      } else if (w == kTwVoid || w == kTwBool || w == kTwFloat || w == kTwDouble) {
        report_compile_error("both %<signed%> and %<%s%> in declaration specifiers", wordName(w));
      } else if (w == kTwMat || w == kTwDmat) {
        report_compile_error("both %<signed%> and %<mat%> in declaration specifiers");
      } else if (w != kTwNone && w != kTwInt && w != kTwChar) {
        twoTypes();
      } else if (r->signed_flag) {
        report_compile_error("duplicate %qE", t);
      } else {
        r->signed_flag = 1;
      }
      return;
    // The first `long` sets long_flag and the second adds long_long while long_flag stays set; a
    // third is an error. Code that reads the flags must therefore test long_long before long_flag.
    // After `long double` a second `long` is refused, as no such type exists.
    case kRidLong:
      if (r->long_long) {
        report_compile_error("%<long long long%> is too long for the compiler");
      } else if (r->long_flag) {
        if (w == kTwDouble)
          report_compile_error("both %<long long%> and %<double%> in declaration specifiers");
        else
          r->long_long = 1;
      } else if (r->short_flag) {
        report_compile_error("both %<long%> and %<short%> in declaration specifiers");
      } else if (w == kTwVoid || w == kTwBool || w == kTwChar || w == kTwFloat) {
        report_compile_error("both %<long%> and %<%s%> in declaration specifiers", wordName(w));
      } else if (w != kTwNone && w != kTwInt && w != kTwDouble) {
        twoTypes();
      } else {
        r->long_flag = 1;
      }
      return;
    // Unlike `long`, `short` is refused with double as well, and a second `short` is a plain
    // duplicate with no wider meaning.
    case kRidShort:
      if (r->long_flag) {
        report_compile_error("both %<long%> and %<short%> in declaration specifiers");
      } else if (w == kTwVoid || w == kTwBool || w == kTwChar || w == kTwFloat || w == kTwDouble) {
        report_compile_error("both %<short%> and %<%s%> in declaration specifiers", wordName(w));
      } else if (w != kTwNone && w != kTwInt) {
        twoTypes();
      } else if (r->short_flag) {
        report_compile_error("duplicate %qE", t);
      } else {
        r->short_flag = 1;
      }
      return;
    case kRidComplex:
      if (w == kTwVoid || w == kTwBool)
        report_compile_error("both %<complex%> and %<%s%> in declaration specifiers", wordName(w));
      else if (r->complex_flag)
        report_compile_error("duplicate %qE", t);
      else
        r->complex_flag = 1;
      return;
    default:  // saturating
      // The saturating word is refused after each basic word from void to double, int included.
      // For the opposite order, basicWordAccepted and the int branch of declspecs_add_type make
      // the same refusal.
      if (w >= kTwVoid && w <= kTwDouble)
        report_compile_error("both %<_Sat%> and %<%s%> in declaration specifiers", wordName(w));
      else if (r->saturating)
        report_compile_error("duplicate %qE", t);
      else
        r->saturating = 1;
      return;
  }
}

// A type given by a declaration, an identifier or a type node.
void addTypeNode(glsl_declspecs* r, int32_t kind, tree t) {
  // A complete type must stand without another type, a type word, or size, sign and complex words:
  // `unsigned` followed by a typedef name is refused here, and the earlier words stay in force.
  if (r->type || r->type_word != kTwNone || r->long_flag || r->short_flag || r->signed_flag || r->unsigned_flag ||
      r->complex_flag) {
    twoTypes();
    return;
  }
  // An erroneous type adds nothing and gets no further message. The record's type stays unset, so
  // with no other type word finish_declspecs falls back to int.
  if (is_error_mark(t)) return;
  if (tree_code_of(t) == tree_code::type_decl) {
    tree type = tcommon(t)->type;
    // The attributes and the explicit sign are taken over only together with a usable type. A
    // declaration whose type is missing or erroneous leaves the record unchanged.
    if (type && !is_error_mark(type)) {
      r->type = type;
      r->decl_attributes = tree_as<tree_decl_common>(t)->attributes;
      r->typedef_given = 1;
      r->explicit_signed = (tree_as<tree_decl_common>(t)->lang_flags & kGlslDeclExplicitlySigned) != 0;
    }
    return;
  }
  if (tree_code_of(t) == tree_code::identifier_node) {
    // A name reaches this point without its declaration. Only the type is taken from the symbol
    // found; typedef_given and the declaration's attributes are set in the type_decl branch above,
    // not here.
    tree d = glsl_lookup_symbol(t);
    if (!d || tree_code_of(d) != tree_code::type_decl) {
      report_compile_error("%qE fails to be a typedef or built in type", t);
      return;
    }
    tree type = tcommon(d)->type;
    if (type && !is_error_mark(type)) r->type = type;
    return;
  }
  // Structures and blocks count as given by a typedef whatever the kind says, while other type
  // nodes get that mark only for kTsElsewhere.
  if (tree_code_of(t) == tree_code::record_type || tree_code_of(t) == tree_code::block_type) {
    r->typedef_given = 1;
    if (kind == kTsTagFirstMention || kind == kTsTagDefinition) r->tag_defined = 1;
    r->type = t;
    return;
  }
  if (kind == kTsTagFirstMention || kind == kTsTagDefinition) r->tag_defined = 1;
  if (kind == kTsElsewhere) r->typedef_given = 1;
  r->type = t;
}

}  // namespace

// Gives null when the thread has no compiler state, so callers have to test the result.
compiler_glsl_declspecs_band* glsl_declspecs_band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->declspecs : nullptr;
}

// The record lives in obstack memory and is value-initialized there by placement new, so it starts
// with no specifiers seen. It must not be released with delete. A failed allocation gives null.
glsl_declspecs* glsl_new_declspecs() {
  void* p = glsl_decl_obstack_alloc(sizeof(glsl_declspecs));
  if (!p) return nullptr;
  return new (p) glsl_declspecs{};
}

void declspecs_add_qual(glsl_declspecs* r, tree keyword) {
  r->declspecs_seen = 1;
  r->non_sc_seen = 1;
  bool dup = false;
  switch (keywordCode(keyword)) {
    // The old flag is read before it is set, which is how a repeat is noticed. A repeated
    // qualifier is reported through the pedantic warning and the qualifier stays in force.
    case kRidConst: dup = r->const_flag; r->const_flag = 1; break;
    case kRidVolatile: dup = r->volatile_flag; r->volatile_flag = 1; break;
    case kRidRestrict: dup = r->restrict_flag; r->restrict_flag = 1; break;
    default: DECLSPECS_FAIL(); return;
  }
  if (dup) report_pedwarn_at(current_compiler_proper_state()->diagnostics.inputLocation, 0, "duplicate %qE", keyword);
}

void declspecs_add_scspec(glsl_declspecs* r, tree keyword) {
  uint32_t code = kStorageClassNone;
  bool thread = false;
  switch (keywordCode(keyword)) {
    // `inline` is not a storage class: it returns before the position warning and the conflict
    // tests, so it may be repeated and may stand beside `static`.
    case kRidInline: r->inline_flag = 1; r->declspecs_seen = 1; return;
    case kRidStatic: code = kStorageClassStatic; break;
    case kRidExtern: code = kStorageClassExtern; break;
    case kRidRegister: code = kStorageClassRegister; break;
    case kRidTypedef: code = kStorageClassTypedef; break;
    case kRidAuto: code = kStorageClassAuto; break;
    case kRidThread: thread = true; break;
    default: DECLSPECS_FAIL(); return;
  }
  // Qualifiers and types set non_sc_seen, so `const static` draws this warning and `static const`
  // does not.
  if (r->non_sc_seen)
    report_warning(0, "%qE is not at beginning of declaration", keyword);
  r->declspecs_seen = 1;
  if (thread) {
    static constexpr const char* kClassNames[] = {"", "auto", "extern", "register", "static", "typedef"};
    // __thread is kept in a flag of its own because it may be combined with `static` or `extern`.
    // Any other class already recorded refuses it. The name table is indexed by the storage class
    // value, so its order has to match those values.
    if (r->thread_flag) {
      report_compile_error("duplicate %qE", keyword);
    } else if (r->storage_class != kStorageClassNone && r->storage_class != kStorageClassExtern && r->storage_class != kStorageClassStatic) {
      const char* name = r->storage_class <= kStorageClassTypedef ? kClassNames[r->storage_class] : "auto";
      report_compile_error("%<__thread%> used with %qE", identifier_from_string(name));
    } else {
      r->thread_flag = 1;
    }
    return;
  }
  if (r->storage_class == code) {
    report_compile_error("duplicate %qE", keyword);
    return;
  }
  if (r->storage_class != kStorageClassNone) {
    report_compile_error("multiple storage classes in declaration specifiers");
    return;
  }
  r->storage_class = code;
  // The class came after __thread. With `static` or `extern` only the order is wrong, so both are
  // kept after the error; with another class the combination itself is wrong and the thread flag
  // is dropped.
  if (r->thread_flag) {
    if (code == kStorageClassStatic) {
      report_compile_error("%<__thread%> before %<static%>");
    } else if (code == kStorageClassExtern) {
      report_compile_error("%<__thread%> before %<extern%>");
    } else {
      report_compile_error("%<__thread%> used with %qE", keyword);
      r->thread_flag = 0;
    }
  }
}

// Storage class, direction and precision: the first one given stays.
void glsl_set_storage_class(glsl_declspecs* r, uint32_t code) {
  // Unlike declspecs_add_scspec, this accepts the same class twice without a message.
  // kStorageClassNone adds no class but still marks the specifiers as seen.
  r->declspecs_seen = 1;
  if (code == kStorageClassNone) return;
  if (r->storage_class != kStorageClassNone && r->storage_class != code) {
    report_compile_error("multiple storage classes in declaration specifiers");
    return;
  }
  r->storage_class = code;
}
void glsl_set_parameter_direction(glsl_declspecs* r, uint32_t direction) {
  r->declspecs_seen = 1;
  if (direction == 0) return;
  if (r->direction != 0 && r->direction != direction) {
    report_compile_error("multiple storage classes in declaration specifiers");
    return;
  }
  // The values 1, 2 and 3 are the ones quals_from_declspecs turns into in, out and inout; 0 means
  // no direction was given. The mask keeps the value in two bits.
  r->direction = direction & 3u;
}
void glsl_set_precision(glsl_declspecs* r, uint32_t precision) {
  r->declspecs_seen = 1;
  if (precision == 0) return;
  if (r->precision != 0 && r->precision != precision) {
    report_compile_error("multiple storage classes in declaration specifiers");
    return;
  }
  r->precision = precision & 3u;
}
// No conflict is tested here, so the last interpolation given replaces an earlier one. Matrix and
// boolean vector words read it when they are added, so it has to be set before the type.
void glsl_set_interpolation(glsl_declspecs* r, uint32_t interpolation) {
  r->declspecs_seen = 1;
  r->interpolation = interpolation & 3u;
}
void glsl_add_declspecs_attributes(glsl_declspecs* r, tree attributes) {
  // The new attributes go in front of the earlier ones. chainon links the lists in place, so the
  // list passed in becomes part of the record and must not be reused on its own.
  r->attributes = chainon(attributes, r->attributes);
  r->declspecs_seen = 1;
}

void glsl_set_default_precision(int32_t precisionKeyword, int32_t typeKeyword) {
  compiler_glsl_declspecs_band* b = glsl_declspecs_band();
  // The keyword is checked before the subtraction below, so an unrelated keyword can't become a
  // stored precision. When there is no compiler state, a valid statement is dropped without a
  // message.
  if (precisionKeyword < kRidLowp || precisionKeyword > kRidHighp) {
    report_compile_error("default precision qualifier wrong!\n");
    return;
  }
  const uint8_t value = static_cast<uint8_t>(precisionKeyword - 31);
  if (typeKeyword == kRidIntKw) {
    if (b) b->default_int_precision = value;
  } else if (typeKeyword == kRidFloatKw) {
    if (b) b->default_float_precision = value;
  } else {
    report_compile_error("default precision type could only be int or float");
  }
}

// The seen marks are set even for a null type, so a failed parse still counts as a type having
// been given. Qualifiers, storage class, interpolation and layout must be in the record by now,
// because several checks and the choice of the node happen at once.
void declspecs_add_type(glsl_declspecs* r, int32_t kind, tree t) {
  r->declspecs_seen = 1;
  r->type_seen = 1;
  r->non_sc_seen = 1;
  if (!t) return;
  if (tcommon(t)->deprecated) r->deprecated = 1;
  if (!isKeyword(t)) {
    addTypeNode(r, kind, t);
    return;
  }
  // Vector, matrix and sampler words store their node immediately, so this also refuses whatever
  // type keyword follows them, such as `vec3 float` or `vec3 unsigned`.
  if (r->type) {
    twoTypes();
    return;
  }
  const int32_t code = keywordCode(t);
  switch (code) {
    case kRidUnsignedKw:
    case kRidLong:
    case kRidShort:
    case kRidSigned:
    case kRidComplex:
    case kRidSaturating:
      addSizeOrSign(r, code, t);
      return;
    default:
      break;
  }
  // Every other keyword is a type word of its own.
  const bool isTypeKeyword = code == kRidIntKw || code == kRidChar || code == kRidFloatKw ||
                             code == kRidDoubleKw || code == kRidVoidKw || code == kRidBoolKw ||
                             code == kRidUintOnly || (code >= kRidMat2 && code <= kRidDvec4) ||
                             (code >= kRidSamplerFirst && code <= kRidSamplerLast);
  if (!isTypeKeyword) {
    addTypeNode(r, kind, t);
    return;
  }
  // Only a second type word is refused here. Size and sign flags are left to the branches below,
  // since `unsigned int` is valid.
  if (r->type_word != kTwNone) {
    twoTypes();
    return;
  }
  if (code == kRidIntKw) {
    if (r->saturating) {
      report_compile_error("both %<_Sat%> and %<int%> in declaration specifiers");
    } else if (vertexInputRejected(r, true)) {
      report_compile_error("vs input could not be int");
    } else {
      r->type_word = kTwInt;
    }
    return;
  }
  if (code == kRidChar || code == kRidFloatKw || code == kRidDoubleKw || code == kRidVoidKw || code == kRidBoolKw) {
    if (!basicWordAccepted(r, code)) return;
    if (code == kRidBoolKw && vertexInputRejected(r, false)) {
      report_compile_error("vs input could not be bool");
      return;
    }
    r->type_word = code == kRidChar     ? kTwChar
                   : code == kRidFloatKw ? kTwFloat
                   : code == kRidDoubleKw ? kTwDouble
                   : code == kRidVoidKw  ? kTwVoid
                                         : kTwBool;
    return;
  }
  if (code == kRidUintOnly) {
    if (vertexInputRejected(r, true)) {
      report_compile_error("vs input could not be uint");
      return;
    }
    // `uint` is recorded as unsigned plus int, so finish_declspecs resolves it by the same path as
    // `unsigned int`.
    r->unsigned_flag = 1;
    r->type_word = kTwInt;
    return;
  }
  if (code >= kRidMat2 && code <= kRidDmat4x4) {
    const bool dbl = code >= kRidDmat2;
    if (r->signed_flag) {
      report_compile_error("both %<signed%> and %<mat%> in declaration specifiers");
      return;
    }
    if (r->unsigned_flag) {
      report_compile_error("both %<unsigned%> and %<mat%> in declaration specifiers");
      return;
    }
    if (r->interpolation != 0) {
      // A double matrix may be flat as a vertex output or a fragment input.
      compiler_proper_state* st = current_compiler_proper_state();
      const int32_t stage = st ? st->language.glsl_shader_stage : -1;
      const bool allowed =
          dbl && ((r->storage_class == kStorageClassOut && stage == 0) || (r->storage_class == kStorageClassIn && stage == 4));
      if (!allowed) {
        report_compile_error("both %<interpolation%> and %<mat%> in declaration specifiers");
        return;
      }
    }
    // dmat2 restarts the offset at 0, so both families share one table. For mat2x3 the offset is
    // 4, the shape is {2, 3} and the packed value is 9.
    const matrix_shape s = kMatrixShapes[code - (dbl ? kRidDmat2 : kRidMat2)];
    r->type_word = dbl ? kTwDmat : kTwMat;
    r->shape = shapeOf(s.columns, s.rows) & 15u;
    glsl_set_matrix_node(r);
    return;
  }
  if (code >= kRidVec2 && code <= kRidDvec4) {
    const bool isFloat = code <= kRidVec4, isDouble = code >= kRidDvec2;
    const bool isBool = code >= kRidBvec2 && code <= kRidBvec4;
    // Each family has consecutive codes for 2, 3 and 4 components, so the distance from its first
    // keyword plus 2 is the count: vec3 gives 1 + 2 = 3. The boolean family is tested before the
    // unsigned one because the last comparison has no upper bound.
    const uint32_t components = static_cast<uint32_t>(
        isFloat ? code - kRidVec2 + 2
        : isDouble ? code - kRidDvec2 + 2
        : isBool ? code - kRidBvec2 + 2
        : code >= kRidUvec2 ? code - kRidUvec2 + 2
                            : code - kRidIvec2 + 2);
    if (isFloat || isDouble) {
      if (signConflict(r, "float")) return;
      r->type_word = isFloat ? kTwVec : kTwDvec;
    } else {
      if (r->signed_flag) {
        report_compile_error("both %<signed%> and non-float %<vec%> in declaration specifiers");
        return;
      }
      if (r->unsigned_flag) {
        report_compile_error("both %<unsigned%> and non-float %<vec%> in declaration specifiers");
        return;
      }
      if (isBool) {
        if (r->precision != 0) {
          report_compile_error("both %<precision%> and non-float %<vec%> in declaration specifiers");
          return;
        }
        if (r->interpolation != 0) {
          report_compile_error("both %<interpolation%> and non-float %<vec%> in declaration specifiers");
          return;
        }
        // This asks vertexInput directly, so neither the extension nor an ES version lifts the
        // refusal, unlike for integer vectors.
        if (vertexInput(r)) {
          report_compile_error("vs input could not be boolean vector");
          return;
        }
        r->type_word = kTwBvec;
      } else {
        if (vertexInputRejected(r, true)) {
          report_compile_error("vs input could not be integer vector");
          return;
        }
        r->type_word = kTwIvec;
        // There is no separate type word for uvec: it is kTwIvec with the unsigned flag.
        // glsl_set_vector_node picks the node by that flag, and finish_declspecs exempts it from
        // its check for stray sign flags.
        if (code >= kRidUvec2) r->unsigned_flag = 1;
      }
    }
    // A vector is stored as one column, so the column bits are 0 and the row bits hold the count
    // less one: vec3 gives 2 << 2 = 8. This must be set before the node is chosen, which reads it
    // back.
    r->shape = ((components - 1) << 2) & 15u;
    glsl_set_vector_node(r);
    return;
  }
  // Samplers: read-only, and the type node of the kind in every case.
  // After a sign conflict the sign word is dropped, so the record's sampler
  // type stands alone.
  r->const_flag = 1;
  if (r->signed_flag) {
    report_compile_error("both %<signed%> and %<sampler%> in declaration specifiers");
    r->signed_flag = 0;
  } else if (r->unsigned_flag) {
    report_compile_error("both %<unsigned%> and %<sampler%> in declaration specifiers");
    r->unsigned_flag = 0;
  } else if (vertexInput(r)) {
    report_compile_error("vs input could not be sampler");
  } else {
    r->type_word = static_cast<uint32_t>(code - 111);
  }
  compiler_proper_state* st = current_compiler_proper_state();
  // This runs after the errors above too. With the type set, finish_declspecs returns early and
  // does not turn a refused sampler into an int.
  if (st) r->type = st->trees.glslTypes.samplers[code - kRidSamplerFirst];
}

void glsl_set_vector_node(glsl_declspecs* r) {
  const uint32_t n = (r->shape >> 2) & 3u;
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  tree* v = st->trees.glslTypes.vectors;
  switch (r->type_word) {
    case kTwVec:
    case kTwBvec:
    case kTwDvec:
      if (r->long_flag || r->short_flag || r->signed_flag || r->unsigned_flag) {
        DECLSPECS_FAIL();
        return;
      }
      break;
    case kTwIvec:
      // The unsigned flag is legal here since it marks a uvec, but it may not stand together with
      // the signed flag.
      if ((r->long_flag && r->short_flag) || (r->signed_flag && r->unsigned_flag) || r->long_flag) {
        DECLSPECS_FAIL();
        return;
      }
      break;
    default:
      DECLSPECS_FAIL();
      return;
  }
  // One component has no vector node, so the record's type is left as it was.
  if (n == 0) return;
  const int base = r->type_word == kTwVec    ? kGlslVec2
                   : r->type_word == kTwBvec ? kGlslBvec2
                   : r->type_word == kTwDvec ? kGlslDvec2
                   : r->unsigned_flag        ? kGlslUvec2
                                             : kGlslIvec2;
  // The nodes of a family lie side by side by size. For vec3, n is 2 and the slot is one past
  // kGlslVec2.
  r->type = v[base + static_cast<int>(n) - 1];
}

void glsl_set_matrix_node(glsl_declspecs* r) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  if (r->type_word != kTwMat && r->type_word != kTwDmat) {
    DECLSPECS_FAIL();
    return;
  }
  if (r->long_flag || r->short_flag || r->signed_flag || r->unsigned_flag) {
    DECLSPECS_FAIL();
    return;
  }
  // Reverses shapeOf: 9 gives (9 & 3) + 1 = 2 columns and (9 >> 2) + 1 = 3 rows. A count of 1 is
  // no matrix and leaves the type unset.
  const uint32_t columns = (r->shape & 3u) + 1, rows = ((r->shape >> 2) & 3u) + 1;
  if (rows == 1 || columns == 1) return;
  int slot;
  if (columns == rows) {
    slot = static_cast<int>(columns) - 2;  // mat2, mat3, mat4
  } else {
    // mat2x3, mat2x4, mat3x2, mat3x4, mat4x2, mat4x3 by columns, then rows.
    static constexpr int kNonSquare[3][3] = {{-1, kGlslMat2x3, kGlslMat2x4},
                                             {kGlslMat3x2, -1, kGlslMat3x4},
                                             {kGlslMat4x2, kGlslMat4x3, -1}};
    // Both indices start at 2, so mat4x2 reads row 2, column 0. The -1 entries are the square
    // shapes, which were handled above and can't be reached here.
    slot = kNonSquare[columns - 2][rows - 2];
  }
  const bool dbl = r->type_word == kTwDmat;
  tree shared = st->trees.glslTypes.matrices[(dbl ? kGlslDmat : 0) + slot];
  // A layout given in this declaration wins over the default of the compiler state. The node is
  // chosen as soon as the type word arrives, so the layout has to be recorded before it.
  const bool rowMajor = r->layout_given ? r->row_major != 0 : st->declspecs.glsl_default_matrix_layout == 1;
  if (dbl || columns == rows || !rowMajor || !shared) {
    r->type = shared;
    return;
  }
  // A row-major non-square matrix keeps one 16-byte register per row.
  tree copy = copy_node_stat(shared);
  if (!copy) return;
  tree_type* ct = tree_as<tree_type>(copy);
  // The sizes are written to a copy because the shared node serves other declarations. A row-major
  // mat2x3 has 3 rows, hence 384 bits or 48 bytes. Each such declaration gets its own node, so its
  // type is not pointer-equal to the shared one.
  ct->size = build_int_cst_type(bitsizetype_node(), int64_t(rows) * 128);
  ct->size_unit = build_int_cst_type(sizetype_node(), int64_t(rows) * 16);
  r->type = copy;
}

// Call this once the last specifier has been added. It returns the record it was given, but the
// type in it can still be null, for example when the type table is missing or a check fails.
glsl_declspecs* finish_declspecs(glsl_declspecs* r) {
  // Inputs, outputs and uniforms stand at file scope only, whatever gives
  // their type.
  switch (r->storage_class) {
    case kStorageClassIn:
    case kStorageClassOut:
    case kStorageClassCentroidIn:
    case kStorageClassCentroidOut:
    case kStorageClassUniform:
    case kStorageClassBindableUniform:
      // The error does not stop the resolution: the type is still worked out below.
      if (!glsl_at_file_scope())
        report_compile_error("attrib,varying,uniform variables could only be declare at global scope");
      break;
    default:
      break;
  }
  if (r->type) {
    // The unsigned flag of a `uvec` keyword goes with its node.
    const bool uvec = r->type_word == kTwIvec;
    if (r->long_flag || r->short_flag || r->signed_flag || (r->unsigned_flag && !uvec) || r->complex_flag ||
        r->long_long)
      DECLSPECS_FAIL();
    return r;
  }
  // Size and sign words may stand alone: `short` becomes int with short_flag and resolves to short
  // below. default_int records that the int was implied.
  if (r->type_word == kTwNone) {
    r->type_word = kTwInt;
    r->default_int = 1;
  }
  // int and signed int resolve to the same node, so this is where the written `signed` is
  // preserved.
  r->explicit_signed = r->signed_flag;
  compiler_glsl_type_table* t = glsl_type_table();
  if (!t) return r;
  switch (r->type_word) {
    case kTwVoid:
    case kTwBool:
    case kTwFloat:
      if (r->long_flag || r->short_flag || r->signed_flag || r->unsigned_flag || r->complex_flag) {
        DECLSPECS_FAIL();
        return r;
      }
      r->type = r->type_word == kTwVoid ? t->glsl_type_void
                : r->type_word == kTwBool ? t->glsl_type_bool
                                          : t->glsl_type_float;
      return r;
    case kTwChar:
      if (r->long_flag || r->short_flag) {
        DECLSPECS_FAIL();
        return r;
      }
      // Plain char is a type distinct from both signed and unsigned char, so the absence of a sign
      // word selects its own node.
      r->type = r->signed_flag     ? t->glsl_type_signed_char
                : r->unsigned_flag ? t->glsl_type_unsigned_char
                                   : t->glsl_type_char;
      return r;
    case kTwInt: {
      if ((r->long_flag && r->short_flag) || (r->signed_flag && r->unsigned_flag)) {
        DECLSPECS_FAIL();
        return r;
      }
      const bool u = r->unsigned_flag;
      // long_long comes first because long_flag is also set for `long long`; the other order would
      // resolve it to long.
      r->type = r->long_long    ? (u ? t->glsl_type_ulong_long : t->glsl_type_long_long)
                : r->long_flag  ? (u ? t->glsl_type_ulong : t->glsl_type_long)
                : r->short_flag ? (u ? t->glsl_type_ushort : t->glsl_type_short)
                                : (u ? t->glsl_type_uint : t->glsl_type_int);
      return r;
    }
    case kTwDouble:
      if (r->short_flag || r->signed_flag || r->unsigned_flag || r->long_long) {
        DECLSPECS_FAIL();
        return r;
      }
      r->type = r->long_flag ? t->glsl_type_long_double : t->glsl_type_double;
      return r;
    default:
      // A vector, matrix or sampler word whose node was not chosen: its
      // specifier was rejected, or the word stands without a node.
      return r;
  }
}

int32_t quals_from_declspecs(const glsl_declspecs* r) {
  // The record may hold qualifiers and a direction, but no type, storage class, attributes or
  // function words. Anything else is an internal failure and yields 0, the same value as no
  // qualifiers.
  if (r->type || r->decl_attributes || r->attributes || r->storage_class != kStorageClassNone || r->type_word != kTwNone ||
      r->type_seen || r->typedef_given || r->tag_defined || r->explicit_signed || r->deprecated ||
      r->default_int || r->long_flag || r->long_long || r->short_flag || r->signed_flag || r->unsigned_flag ||
      r->complex_flag || r->inline_flag || r->thread_flag) {
    DECLSPECS_FAIL();
    return 0;
  }
  // The low bits are 1 for const, 2 for volatile and 4 for restrict, so `const volatile` gives 3.
  // The direction is added as a separate qualifier.
  int32_t q = (r->const_flag ? 1 : 0) | (r->volatile_flag ? 2 : 0) | (r->restrict_flag ? 4 : 0);
  if (r->direction == 1) q |= kGlslQualIn;
  if (r->direction == 2) q |= kGlslQualOut;
  if (r->direction == 3) q |= kGlslQualInout;
  return q;
}

// Each field is written even when the record holds zero, so values already on the declaration are
// overwritten. The last call packs three layout values by shifts of 0, 1 and 2: with both member
// layouts at 1 and later_layout at 0 it stores 6. A null record, or a null or erroneous
// declaration, is ignored.
void glsl_copy_declspec_qualifiers(const glsl_declspecs* r, tree d) {
  if (!r || !d || is_error_mark(d)) return;
  glsl_set_decl_field(d, kDeclInterpolation, r->interpolation);
  glsl_set_decl_field(d, kDeclRowMajor, r->row_major);
  glsl_set_decl_field(d, kDeclOriginUpperLeft, r->origin_upper_left);
  glsl_set_decl_field(d, kDeclPixelCenterInteger, r->pixel_center_integer);
  glsl_set_decl_field(d, kDeclLocationGiven, r->location_given);
  glsl_set_decl_field(d, kDeclLocation, r->location);
  glsl_set_decl_field(d, kDeclIndexGiven, r->index_given);
  glsl_set_decl_field(d, kDeclIndex, r->index);
  // The layout flags beyond the block memory layout.
  glsl_set_decl_field(d, kDeclBlockLayoutFlags,
                      r->later_layout | (r->member_block_layout << 1) | (r->member_matrix_layout << 2));
}
