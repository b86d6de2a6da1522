// Random shaders from the GLSL grammar for the fuzz tests: a version line
// (desktop 1.10 to 1.50 or 3.30, ES 1.00 or 3.00, or none), precision
// statements, global declarations with storage, interpolation, precision,
// invariant and layout qualifiers, structs, interface blocks and the unit's
// layout defaults, user functions with in, out and inout parameters and
// overloads, and bodies of declarations, assignments, selections, loops,
// switches and jumps over typed expressions with calls of built-ins and of
// the user functions declared before. Most shaders are well typed; a few
// words and operators are picked from outside the rules so that the error
// paths run as well.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qmtest {

// Writes one random GLSL shader as text, top to bottom, keeping a model of what has been declared
// so far so that later text can refer to it. The version is settled first, because it gates the
// qualifiers, types and statements used after it. Global declarations then fill scope_, functions
// join functions_ as they are finished, and main comes last. Statements ask for typed expressions,
// which recurse over variables, literals, built-ins and finished functions until a depth limit.
// Scopes work as a stack: code that opens one notes the size of scope_ and cuts back to it at the
// end.
class ShaderTextGenerator {
 public:
  // stage: 0 vertex, 3 geometry, 4 fragment.
  ShaderTextGenerator(std::mt19937_64& rng, int stage, bool es) : rng_(rng), stage_(stage), es_(es) {}

  // Only out_ is cleared here. The scope, function list and counter start empty with the object
  // and are filled as the text grows, so use one object per shader.
  std::string generate() {
    pickVersion();
    out_.clear();
    // Version 0 prints no line at all. ES 3.00 needs the suffix, giving "#version 300 es", while
    // ES 1.00 is plain "#version 100".
    if (version_ != 0) out_ += "#version " + std::to_string(version_) + (es_ && version_ >= 300 ? " es" : "") + "\n";
    if (chance(30)) out_ += "#define SCALE(x) ((x) * " + floatLit() + ")\n";
    // ES fragment shaders have no default precision for float, so this must come before the first
    // float declaration.
    if (es_) out_ += std::string("precision ") + pick({"lowp", "mediump", "highp"}) + " float;\n";
    if (chance(20)) out_ += "#extension GL_EXT_gpu_shader4 : " + std::string(pick({"enable", "warn", "disable"})) + "\n";
    globals();
    const int functions = int(below(5));
    for (int i = 0; i < functions; ++i) function();
    mainFunction();
    return out_;
  }

 private:
  struct Var {
    std::string name;
    int type;  // index into kTypes
    // Whether the variable may be picked as an assignment target or as an argument for an out or
    // inout parameter.
    bool writable;
  };
  struct Function {
    std::string name;
    // Index into kTypes, or -1 for void. userCall is asked for real types only, so a void function
    // never matches.
    int result;
    // Runs parallel to directions: entry i of both describes parameter i.
    std::vector<int> params;
    std::vector<int> directions;  // 0 in, 1 out, 2 inout
  };
  // float, vec2, vec3, vec4, int, ivec2, ivec3, ivec4, bool, mat2, mat3, mat4, uint.
  static constexpr const char* kTypes[] = {"float", "vec2", "vec3", "vec4", "int", "ivec2", "ivec3",
                                           "ivec4", "bool", "mat2", "mat3", "mat4", "uint"};
  // These indices, and the literal ranges in the tests below, follow the order of kTypes. Moving
  // or inserting a type there means changing both.
  static constexpr int kFloat = 0, kVec4 = 3, kInt = 4, kBool = 8, kMat2 = 9, kUint = 12;

  // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, which avoids a division by zero.
  uint64_t below(uint64_t n) { return n ? rng_() % n : 0; }
  bool chance(int percent) { return int(rng_() % 100) < percent; }
  template <typename T>
  T pick(std::initializer_list<T> list) {
    // The list must not be empty, since below(0) would still give index 0.
    return *(list.begin() + below(list.size()));
  }
  const char* pick(std::initializer_list<const char*> list) { return *(list.begin() + below(list.size())); }

  bool desktop() const { return !es_; }
  // True from ES 3.00 and desktop 1.30 on; a shader without a version line (0) counts as old. It
  // decides between in/out and attribute/varying, and whether uint, integer operators and switch
  // may appear.
  bool modern() const { return es_ ? version_ >= 300 : version_ >= 130; }
  bool integers() const { return modern(); }
  // Relies on the order of kTypes: vec3 is 2 and gives 3, ivec3 is 6 and gives 3. Scalars give 1,
  // and so do matrices, which callers handle apart.
  int components(int type) const {
    if (type <= 3) return type + 1;
    if (type >= 4 && type <= 7) return type - 3;
    return 1;
  }
  bool isFloatVec(int type) const { return type >= 1 && type <= 3; }
  bool isIntVec(int type) const { return type >= 5 && type <= 7; }
  bool isMatrix(int type) const { return type >= kMat2 && type <= 11; }

  void pickVersion() {
    if (es_) {
      // Repeated entries are weights: no version line one time in five, 100 and 300 two in five
      // each.
      version_ = pick({0, 100, 100, 300, 300});
    } else if (stage_ == 3) {
      // Geometry shaders entered desktop GLSL at 1.50, so nothing older is offered.
      version_ = pick({150, 150, 330});
    } else {
      version_ = pick({0, 110, 120, 130, 140, 150, 330});
    }
  }

  int randomType() {
    for (;;) {
      const int t = int(below(sizeof kTypes / sizeof kTypes[0]));
      // Redraws rather than substituting another type, so the remaining types stay equally likely.
      if (t == kUint && !integers()) continue;
      return t;
    }
  }
  // One counter serves all stems, so no two generated names are equal and a local never hides a
  // global.
  std::string fresh(const char* stem) { return std::string(stem) + std::to_string(counter_++); }

  std::string floatLit() {
    // Each form contains a decimal point, so the text is never an int literal, which old versions
    // do not convert to float. Case 2 with 37 gives "37.5e-1", that is 3.75.
    switch (below(4)) {
      case 0: return std::to_string(below(10)) + ".0";
      case 1: return "0." + std::to_string(below(1000));
      case 2: return std::to_string(below(100)) + ".5e-1";
      default: return std::to_string(below(4)) + "." + std::to_string(below(10));
    }
  }
  // Uses no variables, so the result is a constant expression. The const declarations depend on
  // that.
  std::string literal(int type) {
    switch (type) {
      case kFloat: return floatLit();
      case kInt: return std::to_string(below(64));
      case kUint: return std::to_string(below(64)) + "u";
      case kBool: return chance(50) ? "true" : "false";
      default: break;
    }
    // A matrix built from one scalar has that value on its diagonal and zeros elsewhere.
    if (isMatrix(type)) return std::string(kTypes[type]) + "(" + floatLit() + ")";
    const int base = isIntVec(type) ? kInt : kFloat;
    std::string s = std::string(kTypes[type]) + "(";
    // One argument is enough for a vector constructor, which copies it to all components. An ivec3
    // thus becomes "ivec3(7)" or "ivec3(7, 0, 12)". The recursion stops after one step because
    // base is a scalar.
    const int n = chance(30) ? 1 : components(type);
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + literal(base);
    return s + ")";
  }

  // A variable in scope of the type, or an empty name.
  const Var* variableOf(int type, bool writable) {
    // The pointer returned leads into scope_ and holds only until scope_ next grows or shrinks.
    // Building an expression leaves scope_ alone, so a caller may keep the pointer across expr,
    // but must finish with it before pushing a new variable.
    std::vector<const Var*> found;
    for (const Var& v : scope_)
      if (v.type == type && (!writable || v.writable)) found.push_back(&v);
    return found.empty() ? nullptr : found[below(found.size())];
  }

  // All letters come from one set because GLSL forbids mixing sets in a swizzle. Letters may
  // repeat, which is legal for reading but not for a target with several components.
  std::string swizzle(int n) {
    static const char* sets[] = {"xyzw", "rgba", "stpq"};
    const char* set = sets[below(3)];
    std::string s;
    for (int i = 0; i < n; ++i) s += set[below(4)];
    return s;
  }

  // Passes depth on unchanged, since expr has already counted this level. A choice that does not
  // suit the type, stage or version drops through to the literal at the end, so the result is
  // never empty.
  std::string builtinCall(int type, int depth) {
    if (type == kFloat) {
      switch (below(6)) {
        case 0: return "dot(" + expr(kVec4, depth) + ", " + expr(kVec4, depth) + ")";
        case 1: return "length(" + expr(2, depth) + ")";
        case 2: return "distance(" + expr(1, depth) + ", " + expr(1, depth) + ")";
        default: break;
      }
    }
    if (type <= 3) {
      switch (below(7)) {
        case 0: return std::string(pick({"sin", "cos", "abs", "floor", "fract", "exp2", "sqrt"})) + "(" +
                       expr(type, depth) + ")";
        case 1: return std::string(pick({"max", "min", "mod", "step"})) + "(" + expr(type, depth) + ", " +
                       expr(type, depth) + ")";
        case 2: return "clamp(" + expr(type, depth) + ", " + expr(kFloat, depth) + ", " + expr(kFloat, depth) + ")";
        case 3: return "mix(" + expr(type, depth) + ", " + expr(type, depth) + ", " + expr(kFloat, depth) + ")";
        case 4:
          if (type != kFloat) return "normalize(" + expr(type, depth) + ")";
          break;
        case 5:
          // Derivatives exist only in the fragment stage.
          if (stage_ == 4 && type != kFloat) return std::string(pick({"dFdx", "dFdy", "fwidth"})) + "(" + expr(type, depth) + ")";
          break;
        default: break;
      }
    }
    // transpose arrived with desktop 1.20. The matrix types here are all square, so the result
    // keeps the argument's type.
    if (isMatrix(type) && desktop() && version_ >= 120 && chance(50)) return "transpose(" + expr(type, depth) + ")";
    if (type == kInt && integers()) return "abs(" + expr(kInt, depth) + ")";
    return literal(type);
  }

  // Returns an empty string when no finished function has this result type, or when an out or
  // inout parameter finds no writable variable of its type. Callers must test for that and write
  // something else.
  std::string userCall(int type, int depth) {
    std::vector<const Function*> fits;
    for (const Function& f : functions_)
      if (f.result == type) fits.push_back(&f);
    if (fits.empty()) return "";
    const Function* f = fits[below(fits.size())];
    std::string s = f->name + "(";
    for (size_t i = 0; i < f->params.size(); ++i) {
      if (i) s += ", ";
      // An out or inout argument must be assignable, so it has to be a variable; an in argument
      // can be any expression.
      if (f->directions[i] != 0) {
        const Var* v = variableOf(f->params[i], true);
        if (!v) return "";
        s += v->name;
      } else {
        s += expr(f->params[i], depth);
      }
    }
    return s + ")";
  }

  // Builds text of the given type. Each level adds one to depth, and a call at depth 5 can only
  // give a variable or a literal. From depth 0 that allows at most five nested operations, and a
  // 20 percent chance ends a branch sooner.
  std::string expr(int type, int depth) {
    if (depth > 4 || chance(20)) {
      const Var* v = variableOf(type, false);
      if (v && chance(70)) return v->name;
      return literal(type);
    }
    ++depth;
    switch (below(10)) {
      case 0: {
        const char* op = type == kBool ? pick({"&&", "||", "^^"}) : pick({"+", "-", "*", "/"});
        // Operands go in without brackets, so GLSL precedence regroups them: a left operand "a +
        // b" under "*" reads as a + b * c.
        return expr(type, depth) + " " + op + " " + expr(type, depth);
      }
      case 1:
        if (type == kBool) {
          // Both sides share one scalar type, because < and > do not take vectors and old versions
          // do not mix int with float.
          const int t = chance(50) ? kFloat : kInt;
          return "(" + expr(t, depth) + " " + pick({"<", ">", "<=", ">=", "==", "!="}) + " " + expr(t, depth) + ")";
        }
        // The space in "- " matters: a nested negation then reads "- - x", whereas "--x" would be
        // a decrement.
        return chance(50) ? "-(" + expr(type, depth) + ")" : "- " + expr(type, depth);
      case 2: return "(" + expr(type, depth) + ")";
      case 3: return "(" + expr(kBool, depth) + " ? " + expr(type, depth) + " : " + expr(type, depth) + ")";
      case 4: return builtinCall(type, depth);
      case 5: {
        const std::string call = userCall(type, depth);
        if (!call.empty()) return call;
        return literal(type);
      }
      case 6:
        if (components(type) <= 4 && (type <= 3)) {
          // The source is always a vec4, so any of the four letters names an existing component,
          // even when only one or two are wanted.
          const Var* v = variableOf(kVec4, false);
          if (v) return v->name + "." + swizzle(components(type));
          return "vec4(" + expr(kFloat, depth) + ")." + swizzle(components(type));
        }
        return literal(type);
      case 7:
        if (type == kFloat && chance(50)) return "float(" + expr(kInt, depth) + ")";
        if (type == kInt && chance(50)) return "int(" + expr(kFloat, depth) + ")";
        if (type == kVec4 && chance(50)) return "vec4(" + expr(2, depth) + ", " + expr(kFloat, depth) + ")";
        if (type <= 3 && chance(50)) {
          // The matrix types follow the vector order, so the index gives the matrix of matching
          // size: vec3 is 2, and 9 + 2 - 1 = 10 is mat3.
          const Var* m = variableOf(kMat2 + type - 1, false);
          if (m) return m->name + " * " + expr(type, depth);
        }
        return literal(type);
      case 8:
        if (type == kInt && integers()) return expr(kInt, depth) + " " + pick({"%", "&", "|", "^", "<<", ">>"}) + " " + expr(kInt, depth);
        if (type == kBool) return "!" + expr(kBool, depth);
        // Scales by a scalar of the same base type: an ivec2 gets an int factor, a vec3 or a
        // matrix a float one.
        return expr(type, depth) + " * " + expr(kFloat + (isIntVec(type) || type == kInt ? kInt : 0), depth);
      default: {
        const Var* v = variableOf(type, false);
        return v ? v->name : literal(type);
      }
    }
  }

  std::string precisionWord() {
    // Empty on desktop. The words carry their own trailing space, so callers can join the result
    // straight to the type.
    if (!es_ || !chance(40)) return "";
    return std::string(pick({"lowp ", "mediump ", "highp "}));
  }

  void globals() {
    const bool vertex = stage_ == 0, fragment = stage_ == 4, geometry = stage_ == 3;
    const bool blocks = !es_ ? version_ >= 140 : version_ >= 300;
    const bool layouts = !es_ ? version_ >= 140 : version_ >= 300;
    if (geometry) {
      out_ += std::string("layout(") + pick({"points", "lines", "triangles", "lines_adjacancy", "triangles_adjacancy", "lines_adjacency"}) + ") in;\n";
      out_ += std::string("layout(") + pick({"points", "line_strip", "triangle_strip"}) + ", max_vertices = " +
              std::to_string(1 + below(8)) + ") out;\n";
    }
    if (blocks && chance(30)) out_ += std::string("layout(") + pick({"std140", "shared", "packed", "row_major", "column_major"}) + ") uniform;\n";
    if (chance(40)) {
      // The struct's uniform is not entered in scope_, whose types are limited to kTypes, so no
      // expression reads it.
      const std::string name = fresh("S");
      out_ += "struct " + name + " {\n";
      const int fields = 1 + int(below(4));
      for (int i = 0; i < fields; ++i) out_ += "  " + precisionWord() + kTypes[randomType()] + " " + fresh("f") + (chance(20) ? "[2]" : "") + ";\n";
      out_ += "};\nuniform " + name + " " + fresh("su") + ";\n";
    }
    if (blocks && chance(50)) {
      out_ += std::string(chance(50) ? std::string("layout(") + pick({"std140", "shared", "packed", "std140, row_major"}) + ") " : "") +
              "uniform " + fresh("Block") + " {\n";
      const int members = 1 + int(below(4));
      // Members are held back until it is known whether the block gets an instance name. With one,
      // they are read as "blk5.bm4"; without, the plain member name is global.
      std::vector<Var> vars;
      for (int i = 0; i < members; ++i) {
        const int t = randomType();
        vars.push_back({fresh("bm"), t, false});
        out_ += std::string("  ") + (isMatrix(t) && chance(30) ? "layout(row_major) " : "") + kTypes[t] + " " + vars.back().name + ";\n";
      }
      if (chance(50)) {
        const std::string inst = fresh("blk");
        out_ += "} " + inst + ";\n";
        for (Var& v : vars) v.name = inst + "." + v.name;
      } else {
        out_ += "};\n";
      }
      for (const Var& v : vars) scope_.push_back(v);
    }
    const int uniforms = 1 + int(below(5));
    for (int i = 0; i < uniforms; ++i) {
      const int t = randomType();
      const std::string name = fresh("u");
      out_ += "uniform " + precisionWord() + kTypes[t] + " " + name + ";\n";
      scope_.push_back({name, t, false});
    }
    if (chance(50)) {
      const std::string name = fresh("tex");
      out_ += std::string("uniform ") + precisionWord() + pick({"sampler2D", "samplerCube"}) + " " + name + ";\n";
    }
    // Stage inputs and outputs.
    const int inputs = stage_ == 3 ? 0 : 1 + int(below(3));
    // The geometry stage declares no inputs of its own, as they would have to be arrays; its main
    // reads gl_in instead.
    for (int i = 0; i < inputs; ++i) {
      // Seven in ten are vec4, vec3 or vec2 (3 minus 0 to 2), the rest float. Integer types stay
      // out because old versions have no integer attributes or varyings.
      const int t = chance(70) ? kVec4 - int(below(3)) : kFloat;
      const std::string name = fresh("in");
      std::string q;
      if (!modern()) {
        q = vertex ? "attribute " : "varying ";
      } else {
        if (layouts && vertex && chance(50)) q = "layout(location = " + std::to_string(below(8)) + ") ";
        if (fragment && chance(30)) q += pick({"flat ", "smooth ", "centroid "});
        q += "in ";
      }
      out_ += q + precisionWord() + kTypes[t] + " " + name + ";\n";
      scope_.push_back({name, t, false});
    }
    // An old fragment shader cannot declare outputs, so it gets none and mainFunction writes
    // gl_FragColor instead.
    const int outputs = fragment && !modern() ? 0 : 1 + int(below(3));
    for (int i = 0; i < outputs; ++i) {
      const int t = kVec4 - int(below(4));
      const std::string name = fresh("out");
      std::string q;
      if (!modern()) {
        q = "varying ";
      } else {
        // Using the loop index keeps the locations of the outputs distinct.
        if (layouts && fragment && chance(50)) q = "layout(location = " + std::to_string(i) + ") ";
        if (!fragment && chance(30)) q += pick({"flat ", "smooth ", "noperspective ", "invariant "});
        q += "out ";
      }
      out_ += q + precisionWord() + kTypes[t] + " " + name + ";\n";
      scope_.push_back({name, t, true});
    }
    if (chance(30)) {
      const int t = randomType();
      const std::string name = fresh("k");
      out_ += "const " + std::string(kTypes[t]) + " " + name + " = " + literal(t) + ";\n";
      scope_.push_back({name, t, false});
    }
    if (!vertex || chance(70)) return;
    out_ += "invariant gl_Position;\n";
  }

  void statements(int depth, int count, bool inLoop, bool inSwitch, int result);

  void statement(int depth, bool inLoop, bool inSwitch, int result) {
    // Two spaces for each level of depth.
    const std::string pad(size_t(2 * depth), ' ');
    // Below depth 3 only the first four cases, declarations and assignments, remain. They open no
    // block, which ends the recursion.
    switch (below(depth > 3 ? 4 : 12)) {
      case 0:
      case 1: {
        const int t = randomType();
        const std::string name = fresh("v");
        const bool constant = chance(10);  // a constant takes a constant initialiser
        // The initialiser is built before the name enters scope_, so it cannot read the variable
        // being declared.
        out_ += pad + precisionWord() + (constant ? "const " : "") + kTypes[t] + " " + name + " = " +
                (constant ? literal(t) : expr(t, 0)) + ";\n";
        scope_.push_back({name, t, true});
        return;
      }
      case 2:
      case 3: {
        const int t = randomType();
        const Var* v = variableOf(t, true);
        // Nothing is written when no writable variable has the type, so a body can hold fewer
        // statements than were asked for.
        if (!v) return;
        const char* op = t == kBool ? "=" : pick({"=", "+=", "-=", "*=", "/="});
        if (t <= 3 && t > 0 && chance(30)) {
          // A single letter keeps the target free of repeated components, which GLSL rejects in an
          // assignment.
          out_ += pad + v->name + "." + swizzle(1) + " = " + expr(kFloat, 0) + ";\n";
          return;
        }
        out_ += pad + v->name + " " + op + " " + expr(t, 0) + ";\n";
        return;
      }
      case 4: {
        out_ += pad + "if (" + expr(kBool, 0) + ") {\n";
        block(depth + 1, inLoop, inSwitch, result);
        if (chance(50)) {
          out_ += pad + "} else {\n";
          block(depth + 1, inLoop, inSwitch, result);
        }
        out_ += pad + "}\n";
        return;
      }
      case 5: {
        const std::string i = fresh("i");
        out_ += pad + "for (int " + i + " = 0; " + i + " < " + std::to_string(1 + below(8)) + "; " + i +
                (chance(50) ? "++" : " += 1") + ") {\n";
        // Entered as not writable, so the body can read the counter but no generated assignment or
        // out argument changes it, and the loop ends.
        scope_.push_back({i, kInt, false});
        block(depth + 1, true, false, result);
        out_ += pad + "}\n";
        return;
      }
      case 6: {
        const std::string i = fresh("w");
        // The counter steps at the top of the body, so a generated "continue" cannot skip it.
        out_ += pad + "int " + i + " = 0;\n" + pad + "while (" + i + " < " + std::to_string(1 + below(4)) + ") {\n" + pad +
                "  " + i + "++;\n";
        scope_.push_back({i, kInt, false});
        block(depth + 1, true, false, result);
        out_ += pad + "}\n";
        return;
      }
      case 7: {
        const std::string i = fresh("d");
        // The step again comes first. A start of 3 makes three passes (2, 1, 0); a start of 0 or 1
        // makes one.
        out_ += pad + "int " + i + " = " + std::to_string(below(4)) + ";\n" + pad + "do {\n" + pad + "  " + i + "--;\n";
        scope_.push_back({i, kInt, false});
        block(depth + 1, true, false, result);
        out_ += pad + "} while (" + i + " > 0);\n";
        return;
      }
      case 8:
        if (integers()) {
          out_ += pad + "switch (" + expr(kInt, 0) + ") {\n";
          const int cases = 1 + int(below(3));
          for (int c = 0; c < cases; ++c) {
            // A declaration may not follow a label: each case body is a block.
            out_ += pad + "  case " + std::to_string(c) + ": {\n";
            // inLoop is handed on unchanged, so a "continue" appears here only if a loop encloses
            // the switch. A "break" at this level leaves just the switch.
            block(depth + 2, inLoop, true, result);
            out_ += pad + "  } break;\n";
          }
          out_ += pad + "  default:\n" + pad + "    break;\n" + pad + "}\n";
          return;
        }
        [[fallthrough]];
      case 9:
        if (inLoop && chance(50)) {
          out_ += pad + "if (" + expr(kBool, 0) + ") " + pick({"break;", "continue;"}) + "\n";
          return;
        }
        if (stage_ == 4 && chance(30)) {
          out_ += pad + "if (" + expr(kBool, 0) + ") discard;\n";
          return;
        }
        [[fallthrough]];
      case 10:
        // Only functions with a value get an early return; void functions and main pass -1.
        if (result >= 0 && chance(30)) {
          out_ += pad + "if (" + expr(kBool, 0) + ") return " + expr(result, 0) + ";\n";
          return;
        }
        [[fallthrough]];
      default: {
        // A statement that begins with a type word is a declaration, so a
        // constructor or a built-in's value goes into a variable.
        const std::string call = userCall(randomType(), 0);
        if (!call.empty()) {
          out_ += pad + call + ";\n";
          return;
        }
        // With no call to make, a vec4 is assigned, or declared first if none is writable. The new
        // name joins scope_ only after its text is written.
        const Var* v = variableOf(kVec4, true);
        const std::string name = v ? v->name : fresh("v");
        out_ += pad + (v ? "" : "vec4 ") + name + " = " + builtinCall(kVec4, 0) + ";\n";
        if (!v) scope_.push_back({name, kVec4, true});
        return;
      }
    }
  }

  // Fills a brace pair that the caller prints. Names declared inside are dropped afterwards, so
  // text after the closing brace cannot refer to them.
  void block(int depth, bool inLoop, bool inSwitch, int result) {
    const size_t mark = scope_.size();
    statements(depth, 1 + int(below(3)), inLoop, inSwitch, result);
    scope_.resize(mark);
  }

  void function() {
    Function f;
    // Taking an earlier name produces an overload; the result and parameters are drawn anew.
    f.name = !functions_.empty() && chance(30) ? functions_[below(functions_.size())].name : fresh("fn");
    f.result = chance(20) ? -1 : randomType();
    const int params = int(below(4));
    // Taken before the parameters are added, so the final resize removes them along with the
    // locals.
    const size_t mark = scope_.size();
    std::string head = std::string(f.result < 0 ? "void" : kTypes[f.result]) + " " + f.name + "(";
    for (int i = 0; i < params; ++i) {
      const int t = randomType();
      const int dir = chance(60) ? 0 : 1 + int(below(2));
      f.params.push_back(t);
      f.directions.push_back(dir);
      const std::string name = fresh("p");
      head += std::string(i ? ", " : "") + (dir == 0 ? (chance(30) ? "in " : "") : dir == 1 ? "out " : "inout ") +
              precisionWord() + kTypes[t] + " " + name;
      // An in parameter is a local copy that GLSL lets the body change, so half of them are
      // offered as targets too.
      scope_.push_back({name, t, dir != 0 || chance(50)});
    }
    head += ")";
    if (chance(15)) {
      out_ += head + ";\n";  // a prototype first
    }
    out_ += head + " {\n";
    statements(1, 1 + int(below(5)), false, false, f.result);
    // Closes a function with a value by a return on its last line, whatever the body did. It is
    // built before the scope is cut, so it can use parameters and locals.
    if (f.result >= 0) out_ += "  return " + expr(f.result, 0) + ";\n";
    out_ += "}\n";
    scope_.resize(mark);
    // Added only once the body is complete, so a function can never call itself; GLSL forbids
    // recursion.
    functions_.push_back(f);
  }

  void mainFunction() {
    out_ += "void main() {\n";
    const size_t mark = scope_.size();
    statements(1, 2 + int(below(8)), false, false, -1);
    // Cutting the scope first limits the closing output expressions to globals.
    scope_.resize(mark);
    if (stage_ == 0) out_ += "  gl_Position = " + expr(kVec4, 0) + ";\n";
    // Element 0 of gl_in exists for every input primitive, even points.
    if (stage_ == 3) out_ += "  gl_Position = gl_in[0].gl_Position;\n  EmitVertex();\n  EndPrimitive();\n";
    if (stage_ == 4 && !modern()) out_ += "  gl_FragColor = " + expr(kVec4, 0) + ";\n";
    out_ += "}\n";
  }

  // The caller's engine, which must outlive this object. Each draw advances it, so successive
  // shaders from one engine differ.
  std::mt19937_64& rng_;
  int stage_;
  bool es_;
  int version_ = 0;
  int counter_ = 0;
  std::string out_;
  std::vector<Var> scope_;
  std::vector<Function> functions_;
};

// Each statement may add to scope_, so later ones in the same run can use names declared by
// earlier ones.
inline void ShaderTextGenerator::statements(int depth, int count, bool inLoop, bool inSwitch, int result) {
  for (int i = 0; i < count; ++i) statement(depth, inLoop, inSwitch, result);
}

}  // namespace qmtest
