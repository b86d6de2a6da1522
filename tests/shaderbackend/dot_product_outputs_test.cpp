// Dot products and matrix products written straight into an output
// component: with whole dot products in one FMAC (compile option bit 33) the
// FMAC writes one component, whichever it is, and reads four source
// components; every form compiles and passes the allocation and wait checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_checks.h"
#include "token_asm.h"

namespace {

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(DotProductOutputs, AnyOutputComponentTakesTheProduct) {
  struct Case {
    const char* what;
    const char* text;
    size_t fmacs;  // with bit 33
  };
  const Case cases[] = {
      {"m4x4 into the position", "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\n", 4},
      {"dp4 into y", "vs_2_0\ndcl_position v0\ndp4 oPos.y, v0, c1\nmov oPos.xzw, v0\n", 1},
      {"dp4 into w", "vs_2_0\ndcl_position v0\ndp4 oPos.w, v0, c1\nmov oPos.xyz, v0\n", 1},
      {"dp3 into a coordinate's z",
       "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\ndp3 oT0.z, v1, c2\nmov oT0.xyw, v1\n", 1},
      {"m3x3 into a coordinate set",
       "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nm3x3 oT0.xyz, v1, c4\nmov oT0.w, v1\n", 3},
  };
  for (const Case& c : cases) {
    for (const uint64_t option : {uint64_t{0}, uint64_t{1} << 33}) {
      SCOPED_TRACE(std::string(c.what) + (option ? ", one FMAC" : ", FMUL and FMAD"));
      std::vector<uint32_t> tokens;
      std::string error;
      ASSERT_TRUE(qmtest::assembleTokens(c.text, &tokens, &error)) << error;
      qmtest::CheckOptions options;
      options.optionWord = option;
      const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens, options);
      ASSERT_GE(r.status, 0) << r.listing;
      EXPECT_TRUE(r.checked);
      EXPECT_EQ(r.faults, std::vector<std::string>{}) << r.listing;
      const std::string words = qmtest::ListWords(r.words, r.versionWord);
      if (option) {
        EXPECT_EQ(count(words, "FMAC"), c.fmacs) << words;
      } else {
        EXPECT_EQ(count(words, "FMAC"), 0u) << words;
      }
    }
  }
}

}  // namespace
