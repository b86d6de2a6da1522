// The body of a table of GL entry points listed by an X-macro LIST whose rows
// are X(name, return type, parameter list): one null pointer member per row
// and load(), which looks each up through EGL as "gl" name and says whether
// every one was found.
#pragma once

#include <EGL/egl.h>

#define SW_GL_ENTRY_MEMBER_(name, ret, args) ret(*name) args = nullptr;
#define SW_GL_ENTRY_LOAD_(name, ret, args)                                   \
  name = reinterpret_cast<decltype(name)>(eglGetProcAddress("gl" #name));    \
  ok = ok && name != nullptr;
#define SW_GL_ENTRY_POINTS(LIST) \
  LIST(SW_GL_ENTRY_MEMBER_)      \
  bool load() {                  \
    bool ok = true;              \
    LIST(SW_GL_ENTRY_LOAD_)      \
    return ok;                   \
  }
