// The built-in expansion driver: the routing of the codes, the result
// register, the calls that stay calls, the codes without a body, the
// unused pure call, and the internal failures that end the compile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builtin_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class BuiltinExpand : public BuiltinTest {};


}  // namespace
}  // namespace qmtest
