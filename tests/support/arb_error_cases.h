// Bad ARB programs, one for each error code a language can raise, and the
// limit cases, with the message and position the assembler reports. Shared
// by the assembler's own tests and the loader tests that read them back as
// GL_PROGRAM_ERROR_STRING_ARB and GL_PROGRAM_ERROR_POSITION_ARB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arbcases {

// The three expected values describe one failure of text. An edit that moves the offending token
// changes position, and with it any line and column written inside message.
struct ErrorCase {
  // Has to agree with the header that text starts with: !!ARBfp1.0 for true, !!ARBvp1.0 for false.
  bool fragment;
  std::string text;
  // Zero is a real error here, the syntax error, so it can't be read as success.
  int32_t code;
  int32_t position;
  std::string message;
};

// Joins n copies of piece; an n of 0 gives an empty string.
inline std::string repeated(const std::string& piece, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += piece;
  return s;
}

// A vertex program reading `n` distinct program.env / program.local registers.
inline std::string vertexConstants(uint32_t n) {
  // One temporary is enough, because each MOV may overwrite it: the case depends on how many
  // different registers are read, not on the values.
  std::string t = "!!ARBvp1.0\nTEMP t;\n";
  // The first 256 reads use env and later ones local, with the index starting again at 0. For n =
  // 321 that is env[0] to env[255] and local[0] to local[64]. Registers stay distinct only up to n
  // = 512, since i = 512 would name local[0] again.
  for (uint32_t i = 0; i < n; ++i)
    t += "MOV t, program." + std::string(i < 256 ? "env[" : "local[") + std::to_string(i % 256) + "];\n";
  return t + "MOV result.position, t;\nEND\n";
}

// Declares t0 to t(n-1) in a single TEMP statement, so 3 gives "TEMP t0, t1, t2;". Pass at least
// 1, or the statement has no name in it. The spacing matters to the vertex limit case: after an
// 11-byte header t0 is at 16, t10 at 56 and t31 at 56 + 21 * 5 = 161, the position expected there.
inline std::string tempNames(uint32_t n) {
  std::string t = "TEMP ";
  for (uint32_t i = 0; i < n; ++i) t += (i ? ", t" : "t") + std::to_string(i);
  return t + ";\n";
}

// Hands out a reference to one shared table, which callers can keep for as long as the program
// runs normally.
inline const std::vector<ErrorCase>& errorCases() {
  // Built on the first call only, so the loops that generate the long programs run once. Order
  // within the table carries no meaning for the entries, as each holds a whole program.
  static const std::vector<ErrorCase> cases = {
      // ---- vertex programs
      {false, "!!ARBvp1.0\nMOV result.position vertex.position;\nEND\n", 0, 31,
       "\nProgram syntax error,unrecognized identifier:  'vertex'"},
      {false, "!!ARBvp1.0\nTEMP a;\nTEMP a;\nEND\n", 1, 24, "Error[3,5]:\nIdentifier duplicates!\n"},
      {false, "!!ARBvp1.0\nMOV result.position, nothing;\nEND\n", 3, 32, "Error[2,21]:\nIdentifier not defined yet!\n"},
      {false, "!!ARBvp1.0\nPARAM p = state.light[8].diffuse;\nEND\n", 4, 33, "Error[2,22]:\nIndex out of valid range!\n"},
      {false, "!!ARBvp1.0\nPARAM p[] = { state.matrix.mvp.row[2..1] };\nEND\n", 5, 46,
       "Error[2,35]:\nFor ranged array index, lower index is bigger than upper index!\n"},
      {false, "!!ARBvp1.0\nPARAM p[3] = { program.env[0..2] };\nMOV result.position, p[3];\nEND\n", 6, 70,
       "Error[3,23]:\nProgram parameter binding array not fully initialized!\n"},
      {false, "!!ARBvp1.0\nPARAM p[2] = { program.env[0..2] };\nEND\n", 7, 19,
       "Error[2,8]:\nProgram parameter binding array size is too small!\n"},
      {false, "!!ARBvp1.0\nADDRESS a;\nMOV a, vertex.position;\nEND\n", 9, 26, "Error[3,4]:\nRegister used is not the type that required!\n"},
      {false, "!!ARBvp1.0\nMOV result.position, vertex.position.xy;\nEND\n", 10, 48,
       "Error[2,37]:\nSwizzle flag for source register not valid!\n"},
      {false, "!!ARBvp1.0\nMOV result.position.zy, vertex.position;\nEND\n", 11, 31,
       "Error[2,20]:\nWrite mask for destination register not valid!\n"},
      {false, "!!ARBvp1.0\nRCP result.position, vertex.position.xy;\nEND\n", 12, 48, "Error[2,37]:\nScalar suffix not valid!\n"},
      {false, vertexConstants(321), 14, -2, "\nToo much constant register binding!\n"},
      {false, "!!ARBvp1.0\n" + tempNames(32) + "END\n", 15, 161, "\nToo much temporary register declaration!\n"},
      {false,
       "!!ARBvp1.0\nATTRIB p = vertex.position;\n" + [] {
         // A lambda called on the spot lets loops build program text inside the initializer list.
         // It returns a std::string, which is what allows the literal before it to be joined with
         // +.
         std::string s;
         // With p for vertex.position, g0 to g15 bring the declared attributes to 17.
         for (int i = 0; i < 16; ++i) s += "ATTRIB g" + std::to_string(i) + " = vertex.attrib[" + std::to_string(i) + "];\n";
         s += "TEMP t;\nMOV t, p;\n";
         // Every declared attribute is also read, p by the MOV above and the others here, so none
         // is merely a declaration.
         for (int i = 0; i < 16; ++i) s += "ADD t, t, g" + std::to_string(i) + ";\n";
         return s + "MOV result.position, t;\nEND\n";
       }(),
       16, -2, "\nFixed pool can NOT grow !\n"},
      {false, "!!ARBvp1.0\nMOV result.position, vertex.weight[2];\nEND\n", 18, 46, "\nNumber should be dividable by 4!\n"},
      {false, "!!ARBvp1.0\nADDRESS a, b;\nEND\n", 19, 22, "\nToo much address register declaration!\n"},
      {false, "!!ARBvp1.0\nOPTION NV_unknown;\nEND\n", 20, 18, "\nThis feature is not supported yet!\n"},
      // Positions after several lines: a vertex line feed starts column 0,
      // a carriage return changes nothing.
      {false, "!!ARBvp1.0\nTEMP a;\nTEMP b;\nMOV a, c;\nEND\n", 3, 34, "Error[4,7]:\nIdentifier not defined yet!\n"},
      {false, "!!ARBvp1.0\rTEMP a;\rTEMP b;\rMOV a, c;\rEND\r", 3, 34, "Error[1,32]:\nIdentifier not defined yet!\n"},
      {false, "!!ARBvp1.0\r\nTEMP a;\r\nTEMP b;\r\nMOV a, c;\r\nEND\r\n", 3, 37, "Error[4,7]:\nIdentifier not defined yet!\n"},
      // ---- fragment programs: a line feed keeps the column, a carriage
      // return starts column 0
      {true, "!!ARBfp1.0\nTEMP a;\nTEMP b;\nMOV a, c;\nEND\n", 3, 34, "Error[4,32]:\nIdentifier not defined yet!\n"},
      {true, "!!ARBfp1.0\rTEMP a;\rTEMP b;\rMOV a, c;\rEND\r", 3, 34, "Error[1,7]:\nIdentifier not defined yet!\n"},
      {true, "!!ARBfp1.0\r\nTEMP a;\r\nTEMP b;\r\nMOV a, c;\r\nEND\r\n", 3, 37, "Error[4,7]:\nIdentifier not defined yet!\n"},
      {true, "!!ARBfp1.0\nADD result.color fragment.color;\nEND\n", 0, 28,
       "\nProgram syntax error,unrecognized identifier:  'fragment'"},
      {true, "!!ARBfp1.0\nOPTION ARB_fog_linear;\nTEMP ARB_fog_linear;\nEND\n", 1, 39,
       "Error[3,38]:\nIdentifier duplicates!\n"},
      {true, "!!ARBfp1.0\nMOV result.color, nothing;\nEND\n", 3, 29, "Error[2,29]:\nIdentifier not defined yet!\n"},
      {true, "!!ARBfp1.0\nPARAM p = state.matrix.program[32].row[0];\nEND\n", 4, 42,
       "Error[2,42]:\nIndex out of valid range!\n"},
      {true, "!!ARBfp1.0\nPARAM p[] = { program.env[3..2] };\nEND\n", 5, 37,
       "Error[2,37]:\nFor ranged array index, lower index is bigger than upper index!\n"},
      {true, "!!ARBfp1.0\nPARAM p[4] = { program.env[0..2] };\nEND\n", 7, 19,
       "Error[2,19]:\nProgram parameter binding array size is too small!\n"},
      {true, "!!ARBfp1.0\nMOV result.color, fragment.color.xyz;\nEND\n", 10, 44,
       "Error[2,44]:\nSwizzle flag for source register not valid!\n"},
      {true, "!!ARBfp1.0\nMOV result.color.wx, fragment.color;\nEND\n", 11, 28,
       "Error[2,28]:\nWrite mask for destination register not valid!\n"},
      {true, "!!ARBfp1.0\nRCP result.color, fragment.color.xy;\nEND\n", 12, 44, "Error[2,44]:\nScalar suffix not valid!\n"},
      {true, "!!ARBfp1.0\nTEMP t;\n" + [] {
         // The fragment counterpart of vertexConstants, written out here because the header and
         // the result register differ.
         std::string s;
         // 319 reads cover env[0] to env[255] and local[0] to local[62]. The std::string around
         // the choice is needed because two plain literals can't be added.
         for (int i = 0; i < 319; ++i) s += "MOV t, program." + std::string(i < 256 ? "env[" : "local[") + std::to_string(i % 256) + "];\n";
         return s + "MOV result.color, t;\nEND\n";
       }(),
       14, -2, "\nToo much constant register binding!\n"},
      {true, "!!ARBfp1.0\n" + tempNames(33) + [] {
         // All 33 declared temporaries are written as well. The expected position is -2 here,
         // whereas the vertex case, which only declares its names, expects the offset of the last
         // one.
         std::string s;
         for (int i = 0; i < 33; ++i) s += "MOV t" + std::to_string(i) + ", fragment.color;\n";
         return s + "END\n";
       }(),
       15, -2, "\nToo much temporary register declaration!\n"},
      {true, "!!ARBfp1.0\nTEMP t;\nMOV t, texture[0];\nEND\n", 0, 26,
       "\nProgram syntax error,unrecognized identifier:  'texture'"},
      {true, "!!ARBfp1.0\nOUTPUT o = result.color;\nMOV o, o;\nEND\n", 17, 43,
       "\nSymbol type declaration conflicts with its usage!\n"},
      {true, "!!ARBfp1.0\nMOV result.color[1], fragment.color;\nEND\n", 20, 28, "\nThis feature is not supported yet!\n"},
      {true, "!!ARBfp1.0\nOPTION ARB_fog_exp;\nOPTION ARB_fog_linear;\nEND\n", 20, 38, "\nThis feature is not supported yet!\n"},
  };
  return cases;
}

}  // namespace arbcases
