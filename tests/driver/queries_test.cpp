// Renderer and configuration queries on a screen record of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver/screen.h"

namespace {

// Checks the driver's query entry points against a screen and driver record filled in by hand, so
// the expected answers follow from the fixture's fields and no context is made current. Each test
// starts from fresh records and may change a field before asking again. Outputs are preset to
// values the query would not answer, which shows whether a call wrote to them as well as what it
// returned.
class Queries : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.driverPrivate = &ds_;
    screen_.maxGLCoreVersion = 32;
    screen_.maxGLCompatVersion = 30;
    screen_.maxGLES1Version = 11;
    screen_.maxGLES2Version = 20;
    ds_.vendorId = 0x1D17;
    ds_.deviceId = 0x3D07;
    // One byte short of 3073 MiB, so the expected 3072 shows that the size is rounded down to
    // whole MiB.
    ds_.videoMemorySize = (uint64_t(3) << 30) + (1u << 20) - 1;  // 3072 MiB and a bit
    ds_.rendererName = "QM Velk GPU";
  }
  std::vector<unsigned> integer(int parameter, int* result) {
    // The longest answer expected here has three values, so a fourth word always remains to show a
    // write past the end.
    std::vector<unsigned> v(4, 0xEEEEEEEEu);
    *result = __driQueryRendererInteger(&screen_, parameter, v.data());
    return v;
  }
  DriScreen screen_ = {};
  DriverScreen ds_ = {};
};

TEST_F(Queries, RendererIntegers) {
  // Versions are split into decimal digits: the core version 32 set above comes back as 3, 2 for
  // parameter 7.
  const struct {
    int parameter;
    std::vector<unsigned> values;
  } cases[] = {
      {0, {0x1D17}},  {1, {0x3D07}}, {2, {21, 0, 26}}, {3, {1}},  {4, {3072}},
      {5, {1}},       {6, {8}},      {7, {3, 2}},      {8, {3, 0}}, {9, {1, 1}},
      {10, {2, 0}},   {11, {1}},     {12, {1}},        {13, {0}},
  };
  for (const auto& c : cases) {
    int result = -2;
    std::vector<unsigned> v = integer(c.parameter, &result);
    EXPECT_EQ(result, 0) << c.parameter;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(v[i], c.values[i]) << c.parameter;
    EXPECT_EQ(v[c.values.size()], 0xEEEEEEEEu) << c.parameter;
  }
  for (int parameter : {14, 15, 16, -1, 0x20}) {
    int result = 0;
    std::vector<unsigned> v = integer(parameter, &result);
    EXPECT_EQ(result, -1) << parameter;
    EXPECT_EQ(v[0], 0xEEEEEEEEu) << parameter;
  }
}

TEST_F(Queries, VersionsAndProfileFollowTheScreen) {
  screen_.maxGLES2Version = 30;  // a gnome-shell screen
  int result = -2;
  std::vector<unsigned> v = integer(10, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(v[0], 3u);
  EXPECT_EQ(v[1], 0u);
  // With no core version, parameter 6 falls from 8 to 1.
  screen_.maxGLCoreVersion = 0;
  EXPECT_EQ(integer(6, &result)[0], 1u);
}

TEST_F(Queries, RendererStrings) {
  const char* value = nullptr;
  EXPECT_EQ(__driQueryRendererString(&screen_, 0, &value), 0);
  EXPECT_STREQ(value, kDriverVendorString);
  EXPECT_EQ(__driQueryRendererString(&screen_, 1, &value), 0);
  EXPECT_STREQ(value, "QM Velk GPU");
  value = nullptr;
  EXPECT_EQ(__driQueryRendererString(&screen_, 2, &value), -1);
  EXPECT_EQ(value, nullptr);
  // A chip without a renderer name answers no string rather than a null one.
  ds_.rendererName = nullptr;
  EXPECT_EQ(__driQueryRendererString(&screen_, 1, &value), -1);
  EXPECT_EQ(value, nullptr);
}

TEST_F(Queries, BooleanSwitches) {
  for (const char* name : {"glx_disable_oml_sync_control", "glx_disable_sgi_video_sync",
                           "glx_disable_ext_buffer_age", "adaptive_sync"}) {
    unsigned char v = 7;
    EXPECT_EQ(__driConfigQueryBool(&screen_, name, &v), 0) << name;
    EXPECT_EQ(v, 0) << name;
  }
  // Names must match whole, neither a prefix nor a longer name will do, and an integer option is
  // refused as a boolean.
  for (const char* name : {"adaptive", "adaptive_sync2", "vblank_mode", ""}) {
    unsigned char v = 7;
    EXPECT_EQ(__driConfigQueryBool(&screen_, name, &v), -1) << name;
    EXPECT_EQ(v, 7) << name;
  }
}

TEST_F(Queries, VblankModeComesFromTheEnvironment) {
  const struct {
    const char* env;  // null: unset
    // Leading digits count and the rest is ignored, so "1x" gives 1 and "abc" 0; only an unset
    // variable gives 2.
    int value;
  } cases[] = {{"0", 0}, {nullptr, 2}, {"3", 3}, {"abc", 0}, {"1x", 1}};
  for (const auto& c : cases) {
    if (c.env) setenv("VBLANK_MODE", c.env, 1);
    else unsetenv("VBLANK_MODE");
    int v = -5;
    EXPECT_EQ(__driConfigQueryInt(&screen_, "vblank_mode", &v), 0);
    EXPECT_EQ(v, c.value) << (c.env ? c.env : "(unset)");
  }
  unsetenv("VBLANK_MODE");
  int v = -5;
  // Unlike the boolean query, an unknown name still returns 0 here; only the untouched value
  // tells.
  EXPECT_EQ(__driConfigQueryInt(&screen_, "vblank", &v), 0);
  EXPECT_EQ(v, -5);
  char* s = nullptr;
  EXPECT_EQ(__driConfigQueryString(&screen_, "anything", &s), 0);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
