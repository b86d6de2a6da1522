// Usage indices and locations of vertex attributes, colour slots and
// locations of fragment outputs, from hand-made mapped records and binding
// requests.
#include "interface/locations.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "interface/glsl_interface_impl.h"
#include "link_fixture.h"

namespace qmtest {
namespace {

// Drives tables of cases through two pairs of link passes, one pair for vertex attributes and one
// for fragment outputs, and checks the numbers the passes write. The fixture turns each case row
// into a record that it owns, pushes the record's address into the thread's mapped vectors and
// points the program at a table of binding requests. The passes then write into those same
// records, so a test reads its results from the fixture's deques by the position of the row.
// Limits and language bits must be set before the binding tables are built and the passes run. One
// fixture serves all the cases of a table, so each loop clears the state of the case before.
constexpr uint32_t kKeep = 0xFFFFFFFFu;  // the field is not checked
// Lies far above the limits used here (at most 16), so a field that no pass wrote cannot be taken
// for a placement. The gl_FragColor case expects this value back as its location.
constexpr uint32_t kUnset = 0xDEADu;     // what a record holds before the passes

// One vertex input of a case. An arraySize of -1 marks a plain variable; the elements of one array
// are separate rows that carry the same arraySize. rows is 4 for a matrix.
struct Attr {
  const char* name;
  uint32_t usage;
  uint32_t rows;
  int32_t arraySize;
  uint32_t explicitLocation;  // kKeep: none
};
struct Out {
  const char* name;
  uint32_t usage;
  uint32_t rows;
  int32_t arraySize;
  uint32_t explicitLocation;  // kKeep: none
  // An index of 0 is not the same as none: it sets indexGiven on the record, kKeep does not.
  uint32_t index;             // kKeep: no index qualifier
};
struct Bind {
  const char* name;
  uint32_t location;
  // Read by fragBindings only; attribBindings drops it, so the third number in the attribute cases
  // has no effect.
  uint32_t index;
};

class LocationsTest : public LinkStateTest {
 protected:
  void SetUp() override {
    LinkStateTest::SetUp();
    // These two fields belong to the state behind s and not to the program, so they are saved here
    // and put back in TearDown.
    savedMaxAttribs_ = s->configuration[kOglConfigMaxAttribs];
    savedVersion_ = s->fe.language.glsl_version_bit;
    program.configuration[kOglConfigMaxAttribs] = 16;
    program.configuration[kOglConfigFragOutputs] = 8;
    s->configuration[kOglConfigMaxAttribs] = 16;
  }
  void TearDown() override {
    s->configuration[kOglConfigMaxAttribs] = savedMaxAttribs_;
    s->fe.language.glsl_version_bit = savedVersion_;
    LinkStateTest::TearDown();
  }
  // Keeps the program's and the thread's copy of the limit equal. Call it before attribBindings,
  // which sizes its table from the program's copy.
  void setMaxAttribs(uint32_t max) {
    program.configuration[kOglConfigMaxAttribs] = max;
    s->configuration[kOglConfigMaxAttribs] = max;
  }
  // Gives a record a writable name that stays put. A deque does not move its elements when it
  // grows at the end, so earlier pointers hold, even for short strings stored inside the string
  // object.
  char* keep(const char* text) { return names_.emplace_back(text).data(); }
  void push(int vector, void* record) {
    // A failed assertion leaves only this helper; the caller goes on with its next record.
    ASSERT_TRUE(link_vector_push(&s->link.mappedVectors[vector], record, "test", "test"));
  }

  void attributes(const std::vector<Attr>& list) {
    for (const Attr& a : list) {
      // The address of this record goes into a mapped vector, so it must not move while later rows
      // are added; a std::vector could reallocate here.
      Attribute_Input_Register& r = attrs_.emplace_back();
      r.name = keep(a.name);
      r.usage = a.usage;
      r.usageIndex = kUnset;
      r.registerCount = a.rows;
      r.arraySize = a.arraySize;
      r.explicitLocation = a.explicitLocation != kKeep;
      // With {"a", U, 1, -1, 3} the flag is set and the location is 3; with X the flag is clear
      // and the location starts as kUnset.
      r.location = r.explicitLocation ? a.explicitLocation : kUnset;
      push(kMapVsInputs, &r);
    }
  }
  void outputs(const std::vector<Out>& list) {
    for (const Out& o : list) {
      Varying_Output_Register& r = outs_.emplace_back();
      r.name = keep(o.name);
      r.usage = o.usage;
      r.usageIndex = kUnset;
      r.registerCount = o.rows;
      r.arraySize = o.arraySize;
      r.explicitLocation = o.explicitLocation != kKeep;
      r.location = r.explicitLocation ? o.explicitLocation : kUnset;
      r.indexGiven = o.index != kKeep;
      // The value is 0 both for no qualifier and for an explicit 0; only indexGiven tells them
      // apart.
      r.outputIndex = r.indexGiven ? o.index : 0;
      push(kMapPsOutputs, &r);
    }
  }
  // Binding rows as the recorders leave them: as many as the limit, the
  // first empty one ends them.
  void attribBindings(const std::vector<Bind>& list) {
    // Drops the rows of an earlier case and fills the table with empty ones. The list must not be
    // longer than the limit, since the loop writes by index without a check; a shorter list leaves
    // an empty row as its end.
    attribRows_.assign(program.configuration[kOglConfigMaxAttribs], AttribBindingRequest{});
    for (size_t i = 0; i < list.size(); ++i)
      attribRows_[i] = {keep(list[i].name), list[i].location};
    // Taken after assign, which may have moved the storage.
    program.attribBindings = attribRows_.data();
  }
  void fragBindings(const std::vector<Bind>& list) {
    fragRows_.assign(program.configuration[kOglConfigFragOutputs], FragDataBindingRequest{});
    for (size_t i = 0; i < list.size(); ++i)
      fragRows_[i] = {keep(list[i].name), list[i].location, list[i].index};
    program.fragDataBindings = fragRows_.data();
  }
  // Replaces the desktop mode and version, so a test that resets those must do it before this
  // call.
  void setEs(uint16_t version) {
    s->fe.language.glsl_mode_bits = kModeEs;
    s->fe.language.glsl_version_bit = version;
  }

  // The attribute passes in the link's order.
  bool placeAttributes() {
    // The location pass runs only if the usage indices succeeded. A false result does not tell
    // which of the two failed.
    return AssignAttributeUsageIndices(&program) && setVSAttribLocation(&program);
  }
  bool placeOutputs() {
    // Colour slots first, then locations; a failure in the slots skips the locations.
    return VerifyFSVaryingOutColorIdx(&program) && setVaryingOutLocation(&program);
  }

  ProgramObject program{};
  // Filled in the order of the case's rows, so element i here answers to row i there.
  std::deque<Attribute_Input_Register> attrs_;
  std::deque<Varying_Output_Register> outs_;

 private:
  std::deque<std::string> names_;
  std::vector<AttribBindingRequest> attribRows_;
  std::vector<FragDataBindingRequest> fragRows_;
  uint32_t savedMaxAttribs_ = 0;
  uint16_t savedVersion_ = 0;
};

constexpr uint32_t P = kUsagePosition;
constexpr uint32_t U = kUsageUser;
// Reads as "none" in the explicit location or index of a row and as "unchecked" in an expected
// list.
constexpr uint32_t X = kKeep;

// The expected lists run parallel to attrs. A failing case leaves them empty, because the loop
// stops before it reads them.
struct AttributeCase {
  const char* what;
  uint32_t max;
  uint16_t esVersion;  // 0: a desktop link
  std::vector<Attr> attrs;
  std::vector<Bind> bindings;
  bool linked;
  std::vector<uint32_t> usageIndices;  // per attribute; kKeep unchecked
  std::vector<uint32_t> locations;
};

// Some sums behind the rows. Largest first: position holds 0, m takes 1 to 4, a gets 5. Own index:
// w takes 0 and the window of v starts at 1, so v[1] sits at location 2 and v[3] at 4, while their
// usage indices are simply 1 and 2. Limits: an explicit matrix at 13 needs 13 + 4 = 17 rows of 16,
// and one bound at 14 needs 18. With a maximum of 4 and location 0 taken, a window of four would
// start at 1 and end past the limit.
const AttributeCase kAttributeCases[] = {
    {"explicit locations kept, the rest the lowest free",
     16,
     0,
     {{"a", U, 1, -1, 3}, {"b", U, 1, -1, 0}, {"c", U, 1, -1, X}},
     {},
     true,
     {0, 1, 2},
     {3, 0, 1}},
    {"bound names placed",
     16,
     0,
     {{"a", U, 1, -1, X}, {"b", U, 1, -1, X}},
     {{"b", 2, 0}},
     true,
     {0, 2},
     {0, 2}},
    {"a binding for a name the program lacks is ignored",
     16,
     0,
     {{"a", U, 1, -1, X}},
     {{"missing", 3, 0}},
     true,
     {0},
     {0}},
    {"largest first; position keeps location 0 taken",
     16,
     0,
     {{"gl_Vertex", P, 1, -1, X}, {"a", U, 1, -1, X}, {"m", U, 4, -1, X}},
     {},
     true,
     {X, 5, 1},
     {X, 5, 1}},
    {"array elements share one window after a matrix",
     16,
     0,
     {{"v[0]", U, 1, 3, X}, {"v[1]", U, 1, 3, X}, {"v[2]", U, 1, 3, X}, {"m", U, 4, -1, X}},
     {},
     true,
     {4, 5, 6, 0},
     {4, 5, 6, 0}},
    {"the first element placed sits at its own index",
     16,
     0,
     {{"w", U, 1, -1, X}, {"v[1]", U, 1, 4, X}, {"v[3]", U, 1, 4, X}},
     {},
     true,
     {0, 1, 2},
     {0, 2, 4}},
    {"explicit overlap kept on desktop",
     16,
     0,
     {{"a", U, 4, -1, 0}, {"b", U, 1, -1, 2}},
     {},
     true,
     {X, X},
     {0, 2}},
    {"explicit overlap kept for ES 1.00",
     16,
     0x2000,
     {{"a", U, 4, -1, 0}, {"b", U, 1, -1, 2}},
     {},
     true,
     {X, X},
     {0, 2}},
    {"explicit overlap fails for ES 3.00",
     16,
     0x4000,
     {{"a", U, 4, -1, 0}, {"b", U, 1, -1, 2}},
     {},
     false,
     {},
     {}},
    {"explicit rows at the maximum fail", 16, 0, {{"m", U, 4, -1, 13}}, {}, false, {}, {}},
    {"binding location 0 with position used fails",
     16,
     0,
     {{"gl_Vertex", P, 1, -1, X}, {"a", U, 1, -1, X}},
     {{"a", 0, 0}},
     false,
     {},
     {}},
    {"binding a built-in fails",
     16,
     0,
     {{"gl_Vertex", P, 1, -1, X}},
     {{"gl_Vertex", 1, 0}},
     false,
     {},
     {}},
    {"overlapping bindings fail on desktop",
     16,
     0,
     {{"m", U, 4, -1, X}, {"a", U, 1, -1, X}},
     {{"m", 1, 0}, {"a", 3, 0}},
     false,
     {},
     {}},
    {"a bound matrix reaching past the maximum fails",
     16,
     0,
     {{"m", U, 4, -1, X}},
     {{"m", 14, 0}},
     false,
     {},
     {}},
    {"rows before a bound name beyond the maximum fail",
     4,
     0,
     {{"m", U, 4, -1, X}, {"n", U, 4, -1, X}, {"a", U, 1, -1, X}},
     {{"a", 0, 0}},
     false,
     {},
     {}},
    {"a window past the maximum fails (usage indices)",
     4,
     0,
     {{"a", U, 1, -1, X}, {"m", U, 4, -1, X}},
     {{"a", 0, 0}},
     false,
     {},
     {}},
    {"a window past the maximum fails (locations)",
     4,
     0,
     {{"a", U, 1, -1, 0}, {"m", U, 4, -1, X}},
     {},
     false,
     {},
     {}},
    {"an array window past the maximum fails",
     4,
     0,
     {{"a", U, 1, -1, 0}, {"v[0]", U, 1, 4, X}, {"v[1]", U, 1, 4, X}},
     {},
     false,
     {},
     {}},
    {"no free window fails the locations",
     4,
     0,
     {{"m", U, 4, -1, X}, {"a", U, 1, -1, X}},
     {},
     false,
     {},
     {}},
};

TEST_F(LocationsTest, AttributeUsageIndicesAndLocations) {
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.what);
    // Comes before attrs_.clear(), since the mapped vectors hold the addresses of those records.
    clearLinkBand();
    attrs_.clear();
    program.statusWord = 0;
    // Otherwise a case without bindings would run with the table of an earlier case.
    program.attribBindings = nullptr;
    // Back to a desktop link, so that an ES case does not carry over into the next one.
    s->fe.language.glsl_mode_bits = 0;
    s->fe.language.glsl_version_bit = 2;
    setMaxAttribs(c.max);
    if (c.esVersion) setEs(c.esVersion);
    attributes(c.attrs);
    if (!c.bindings.empty()) attribBindings(c.bindings);
    // A mismatch ends the whole test, as the checks below depend on the outcome; later cases do
    // not run.
    ASSERT_EQ(placeAttributes(), c.linked);
    if (!c.linked) {
      EXPECT_EQ(program.statusWord, kCodeFailureLinkStatus);
      continue;
    }
    EXPECT_EQ(program.statusWord, 0);
    for (size_t i = 0; i < c.attrs.size(); ++i) {
      SCOPED_TRACE(c.attrs[i].name);
      if (c.usageIndices[i] != kKeep) {
        EXPECT_EQ(attrs_[i].usageIndex, c.usageIndices[i]);
      }
      if (c.locations[i] != kKeep) {
        EXPECT_EQ(attrs_[i].location, c.locations[i]);
      }
    }
  }
}

// Usage indices start past position; locations start at 0 but find it taken,
// and explicit locations take no part in the usage indices.
TEST_F(LocationsTest, PassesDifferOnPositionAndExplicitLocations) {
  // The passes are called one by one here to read the usage indices before the locations are
  // placed. The explicit location 0 of e does not stop it from getting usage index 1, which pushes
  // a to 2.
  attributes({{"gl_Vertex", P, 1, -1, X}, {"e", U, 1, -1, 0}, {"a", U, 1, -1, X}});
  ASSERT_TRUE(AssignAttributeUsageIndices(&program));
  EXPECT_EQ(attrs_[1].usageIndex, 1u);
  EXPECT_EQ(attrs_[2].usageIndex, 2u);
  // Position and the explicit location 0 overlap: desktop keeps both.
  ASSERT_TRUE(setVSAttribLocation(&program));
  EXPECT_EQ(attrs_[1].location, 0u);
  // Location 0 is taken, so a gets 1, one below its usage index: the two passes count separately.
  EXPECT_EQ(attrs_[2].location, 1u);
}

struct OutputCase {
  const char* what;
  std::vector<Out> outs;
  std::vector<Bind> bindings;
  bool linked;
  // Has no unchecked marker: each slot is compared, so a case that links needs an entry for each
  // output.
  std::vector<uint32_t> slots;
  std::vector<uint32_t> locations;
};

constexpr uint32_t C = kUsageColour;

// Rows for the first count elements of gl_FragData, with count at most 9, the number of names. The
// ninth name lies past the array size of 8 and serves the failing case.
std::vector<Out> fragData(uint32_t count) {
  static const char* const kNames[] = {"gl_FragData[0]", "gl_FragData[1]", "gl_FragData[2]",
                                       "gl_FragData[3]", "gl_FragData[4]", "gl_FragData[5]",
                                       "gl_FragData[6]", "gl_FragData[7]", "gl_FragData[8]"};
  std::vector<Out> v;
  for (uint32_t i = 0; i < count; ++i) v.push_back({kNames[i], C, 1, 8, X, X});
  return v;
}
std::vector<Out> plus(std::vector<Out> v, Out o) {
  v.push_back(o);
  return v;
}

// An index of 1 moves the reserved place up by one. Binding a to location 0 with index 1 reserves
// 1, so b still gets 0 and c gets 2; binding it to 7 with index 1 reaches 8, past the eight draw
// buffers. For the array window, x holds 0, so eight elements would need 1 to 8. Slots are counted
// apart from explicit locations: a at location 3 still has slot 0.
const OutputCase kOutputCases[] = {
    {"gl_FragColor takes slot 0 and no location",
     {{"gl_FragColor", C, 1, -1, X, X}},
     {},
     true,
     {0},
     {kUnset}},
    {"gl_FragData elements take slots in order",
     fragData(8),
     {},
     true,
     {0, 1, 2, 3, 4, 5, 6, 7},
     {X, X, X, X, X, X, X, X}},
    {"gl_FragDepth takes the slot past eight colours",
     plus(fragData(8), {"gl_FragDepth", kUsageFragDepth, 1, -1, X, X}),
     {},
     true,
     {0, 1, 2, 3, 4, 5, 6, 7, 8},
     {X, X, X, X, X, X, X, X, X}},
    {"a ninth colour output fails", fragData(9), {}, false, {}, {}},
    {"bound names placed; unbound take the lowest free",
     {{"a", U, 1, -1, X, X}, {"b", U, 1, -1, X, X}},
     {{"b", 1, 0}},
     true,
     {0, 1},
     {0, 1}},
    {"a binding for a name the program lacks is ignored",
     {{"a", U, 1, -1, X, X}},
     {{"missing", 2, 0}},
     true,
     {0},
     {0}},
    {"explicit locations kept",
     {{"a", U, 1, -1, 3, X}, {"b", U, 1, -1, X, X}},
     {},
     true,
     {0, 1},
     {3, 0}},
    {"a binding with index 1 reserves location + 1",
     {{"a", U, 1, -1, X, X}, {"b", U, 1, -1, X, X}, {"c", U, 1, -1, X, X}},
     {{"a", 0, 1}},
     true,
     {0, 1, 2},
     {0, 0, 2}},
    {"an explicit index 1 overlaps the next location",
     {{"a", U, 1, -1, 0, 1}, {"b", U, 1, -1, 1, X}},
     {},
     false,
     {},
     {}},
    {"an explicit index 0 does not",
     {{"a", U, 1, -1, 0, 0}, {"b", U, 1, -1, 1, X}},
     {},
     true,
     {0, 1},
     {0, 1}},
    {"an explicit location at the draw-buffer count fails",
     {{"a", U, 1, -1, 8, X}},
     {},
     false,
     {},
     {}},
    {"a binding reaching past the draw buffers fails",
     {{"a", U, 1, -1, X, X}},
     {{"a", 7, 1}},
     false,
     {},
     {}},
    {"overlapping bindings fail",
     {{"a", U, 1, -1, X, X}, {"b", U, 1, -1, X, X}},
     {{"a", 0, 1}, {"b", 1, 0}},
     false,
     {},
     {}},
    {"a bound output of several rows fails", {{"m", U, 2, -1, X, X}}, {{"m", 0, 0}}, false, {}, {}},
    {"an array window past the draw buffers fails",
     {{"x", U, 1, -1, 0, X},
      {"o[0]", U, 1, 8, X, X},
      {"o[1]", U, 1, 8, X, X},
      {"o[2]", U, 1, 8, X, X}},
     {},
     false,
     {},
     {}},
    {"array elements share one window",
     {{"x", U, 1, -1, 0, X}, {"o[0]", U, 1, 3, X, X}, {"o[1]", U, 1, 3, X, X}},
     {},
     true,
     {0, 1, 2},
     {0, 1, 2}},
};

TEST_F(LocationsTest, FragmentColourSlotsAndLocations) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.what);
    // Same order as in the attribute test: link state first, then the records it points to.
    clearLinkBand();
    outs_.clear();
    program.statusWord = 0;
    program.fragDataBindings = nullptr;
    outputs(c.outs);
    if (!c.bindings.empty()) fragBindings(c.bindings);
    ASSERT_EQ(placeOutputs(), c.linked);
    if (!c.linked) {
      EXPECT_EQ(program.statusWord, kCodeFailureLinkStatus);
      continue;
    }
    for (size_t i = 0; i < c.outs.size(); ++i) {
      SCOPED_TRACE(c.outs[i].name);
      EXPECT_EQ(outs_[i].usageIndex, c.slots[i]);
      if (c.locations[i] != kKeep) {
        EXPECT_EQ(outs_[i].location, c.locations[i]);
      }
    }
  }
}

TEST_F(LocationsTest, BoundIndexIsRecorded) {
  outputs({{"a", U, 1, -1, X, X}});
  // The record starts with no index given and outputIndex 0, so the 1 checked below can come only
  // from this binding. The bound location 2 is expected as the colour slot too.
  fragBindings({{"a", 2, 1}});
  ASSERT_TRUE(placeOutputs());
  EXPECT_EQ(outs_[0].usageIndex, 2u);
  EXPECT_EQ(outs_[0].location, 2u);
  EXPECT_EQ(outs_[0].outputIndex, 1u);
}

// Without records nothing is placed and nothing fails.
TEST_F(LocationsTest, EmptyStagesPass) {
  // Both tables hold a request that no record answers, so the passes run with bindings present and
  // must ignore them.
  attribBindings({{"a", 1, 0}});
  fragBindings({{"o", 1, 0}});
  EXPECT_TRUE(placeAttributes());
  EXPECT_TRUE(placeOutputs());
  EXPECT_EQ(program.statusWord, 0);
}

}  // namespace
}  // namespace qmtest
