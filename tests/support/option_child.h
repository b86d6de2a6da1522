// Test halves that run in a child process of their own: this program again
// with one test selected, optionally in a private mount namespace with an
// option file of its own as /etc/X11/reg_option.conf.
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

// Runs the test `name` of this program in a new process of its own (so that
// nothing decided once per process in this one carries over), with
// `childVariable` set to `value` in its environment: its exit status, or -1
// when it could not be run or did not exit.
int runChildTest(const char* name, const char* childVariable, const char* value);

}  // namespace qmtest
