// Test halves that run in a child process with an option file of their own:
// the child gets a private mount namespace with `options` as
// /etc/X11/reg_option.conf and runs one test of this program.
#pragma once

namespace qmtest {

// The child's exit status when no private mount namespace could be had.
inline constexpr int kChildNoNamespace = 77;

// Options under which no clear or blit needs the GPU: no compression or
// automatic clears of depth and stencil, colour clears and blits on the CPU.
extern const char* const kGpuLessOptions;

// Runs the test `name` ("Suite.Test") of this program in such a child, with
// `childVariable` set to 1 in its environment: the child's exit status,
// kChildNoNamespace, or -1 when the child could not be run.
int runChildWithOptions(const char* name, const char* options, const char* childVariable);

}  // namespace qmtest
