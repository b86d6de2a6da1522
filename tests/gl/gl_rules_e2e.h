// Shared pieces of the tests that check GL's rules through Mesa's loader:
// the context kinds a command is tried in and a short way to fetch entries.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "../support/egl_support.h"

namespace qmrules {

using qmtest::EglApi;

inline const char* apiName(EglApi api) {
  switch (api) {
    case EglApi::Compat: return "compatibility";
    case EglApi::Core32: return "core 3.2";
    case EglApi::ES1: return "ES 1";
    case EglApi::ES2: return "ES 2";
    case EglApi::ES3: return "ES 3";
  }
  return "?";
}

inline constexpr EglApi kDesktop[] = {EglApi::Compat, EglApi::Core32};
inline constexpr EglApi kAll[] = {EglApi::Compat, EglApi::Core32, EglApi::ES2};

class RulesTest : public qmtest::EglTest {
 protected:
  // The entry point by name (null when the loader has none).
  template <typename Fn>
  static Fn gl(const char* name) {
    return proc<Fn>(name);
  }
  // The error GL recorded since the last call, cleared.
  static GLenum error() {
    static auto getError = proc<GLenum (*)()>("glGetError");
    return getError ? getError() : GLenum(0xFFFF);
  }
  static GLint integer(GLenum pname) {
    static auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    GLint v = -12345;
    getIntegerv(pname, &v);
    return v;
  }
};

}  // namespace qmrules
