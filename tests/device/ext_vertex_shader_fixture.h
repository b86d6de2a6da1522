// An EXT vertex shader being defined in a real context: symbols generated,
// operations recorded and the definition ended, with the translated tokens
// read back as words, as text, or run.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "current_context.h"
#include "device/ext_vertex_shader.h"
#include "device/ffx_programs.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "sm3_disassembler.h"
#include "vs2_interpreter.h"

namespace exttest {

// The top three bits are 7, a class record() has no case for, so use() skips output ids. Tests or
// this with a GL_OUTPUT_ enum to name a result.
constexpr uint32_t kOut = 0xE0000000;

// SetUp leaves a definition open: a test generates symbols, builds records with op(), then calls
// end() before reading tokens. The fixture owns shader_, while def_ points into the context.
class ExtShader : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    def_ = &gc_->vertexShaderEXT;
    shader_ = new GLVertexShaderEXT();
    shader_->name = 1;
    // Validation must leave a writer behind, because every token reader below dereferences it.
    ASSERT_EQ(__glDeviceCall<kDevValidateVertexShaderEXT>(gc_, shader_), 0u);
    ASSERT_NE(shader_->writer, nullptr);
    def_->bound = shader_;
    ASSERT_EQ(__glDeviceCall<kDevBeginVertexShaderEXT>(gc_, shader_), 1u);
  }
  void TearDown() override {
    // SetUp can stop before the shader exists. The device side is released first, since it needs
    // the object that is then deleted.
    if (shader_) {
      __glDeviceCall<kDevDeleteVertexShaderEXT>(gc_, shader_);
      EXPECT_EQ(shader_->writer, nullptr);
      delete shader_;
    }
    if (def_) def_->bound = nullptr;
    CurrentContextTest::TearDown();
  }

  // Returns the first id of the run, or 0 on refusal. An id holds its storage class in the top
  // three bits and a running index below, so 0x20000004 is variant 4.
  uint32_t gen(uint32_t type, uint32_t storage, uint32_t count = 1) {
    return __glDeviceCall<kDevGenSymbolsEXT>(gc_, def_, shader_, type, storage,
                                             uint32_t(GL_FULL_RANGE_EXT), count);
  }
  FfExtSymbol* record(uint32_t id) {
    const uint32_t i = id & 0x1FFFFFFF;
    // Searched by running index because a matrix moves the index on by four, so index and array
    // position need not match.
    auto find = [i](FfExtSymbol* r, uint32_t n) -> FfExtSymbol* {
      for (uint32_t k = 0; k < n; ++k)
        if (r[k].runningIndex == i) return &r[k];
      return nullptr;
    };
    switch (id >> 29) {
      case 1: return find(def_->variants, def_->variantCount);
      case 2: return find(def_->invariants, def_->invariantCount);
      case 3: return find(shader_->localConstants, shader_->localConstantCount);
      case 4: return find(shader_->locals, shader_->localCount);
      // Bound parameters are indexed directly, with no search or range check.
      case 6: return &def_->boundParameters[i];
      default: return nullptr;
    }
  }
  // What the GL side does when an operation names a symbol.
  void use(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
      if (FfExtSymbol* s = record(id)) s->word1 |= kGLExtSymbolUsed;
  }
  // Values below GL_OP_INDEX_EXT pass through as raw rows. Building a record also marks its
  // symbols as used, so ids must be generated first; an argument of 0 resolves to no symbol.
  GLExtOpRecord op(uint32_t gl, uint32_t res, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    GLExtOpRecord r = {};
    r.row = gl >= GL_OP_INDEX_EXT ? gl - GL_OP_INDEX_EXT : gl;
    r.result = res;
    r.args[0] = a;
    r.args[1] = b;
    r.args[2] = c;
    use({res, a, b, c});
    return r;
  }
  uint32_t end(const std::vector<GLExtOpRecord>& ops) {
    // The copy keeps the records alive, since def_ holds only a pointer to them.
    ops_ = ops;
    def_->ops = ops_.data();
    def_->opCount = uint32_t(ops_.size());
    return __glDeviceCall<kDevEndVertexShaderEXT>(gc_, shader_);
  }
  std::vector<uint32_t> tokens() {
    const FfExtShaderWriter* w = shader_->writer;
    // The sizes are in bytes and a token is four; declarations and instructions are read as one
    // run.
    const size_t n = (w->tokens.declarationBytes + w->tokens.instructionBytes) / 4;
    return {w->tokens.tokenStart, w->tokens.tokenStart + n};
  }
  std::string text() {
    const FfExtShaderWriter* w = shader_->writer;
    std::string t, e;
    const size_t n = (w->tokens.declarationBytes + w->tokens.instructionBytes) / 4;
    EXPECT_TRUE(qmtest::disassembleSm3(w->tokens.tokenStart, n, &t, &e)) << e;
    return t;
  }
  bool run(qmtest::Vs2Io* io) {
    const FfExtShaderWriter* w = shader_->writer;
    std::string e;
    const size_t n = (w->tokens.declarationBytes + w->tokens.instructionBytes) / 4;
    const bool ok = qmtest::runVs2(w->tokens.tokenStart, n, io, &e);
    EXPECT_TRUE(ok) << e;
    return ok;
  }

  GLVertexShaderEXTState* def_ = nullptr;
  GLVertexShaderEXT* shader_ = nullptr;
  std::vector<GLExtOpRecord> ops_;
};

}  // namespace exttest
