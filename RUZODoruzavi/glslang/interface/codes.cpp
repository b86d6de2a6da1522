// The code vocabularies of the link-time records and the operations that
// compute them: the data-type table, GetD3DUsage with its name table and
// running usage indices, GetUniformType with the built-in uniform state codes,
// and GetAttribKind.
#include "interface/codes.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>

#include "gl/stage_codes.h"

namespace {

// Every internal-failure message from these functions carries this fixed path together with
// __LINE__, so the path does not depend on how the compiler was invoked, while the reported number
// shifts whenever lines are added or removed above the reporting call.
constexpr const char kSourceName[] = "RUZODoruzavi/glslang/interface/codes.cpp";

// ---- Data types: GL type, components of one register row, scalar total.
// Integer cube-map-array samplers and the external sampler have no GL type
// of their own in the active-uniform answers; they report the nearest GL
// sampler type. Code 62 is never produced.
constexpr data_type_row kDataTypes[] = {
    {GL_INT, 1, 1},  // 0
    {GL_INT_VEC2, 2, 2},
    {GL_INT_VEC3, 3, 3},
    {GL_INT_VEC4, 4, 4},
    {GL_BOOL, 1, 1},  // 4
    {GL_BOOL_VEC2, 2, 2},
    {GL_BOOL_VEC3, 3, 3},
    {GL_BOOL_VEC4, 4, 4},
    {GL_FLOAT, 1, 1},  // 8
    {GL_FLOAT_VEC2, 2, 2},
    {GL_FLOAT_VEC3, 3, 3},
    {GL_FLOAT_VEC4, 4, 4},
    {GL_FLOAT_MAT2, 2, 4},  // 12
    {GL_FLOAT_MAT3, 3, 9},
    {GL_FLOAT_MAT4, 4, 16},
    {GL_FLOAT_MAT2x3, 3, 6},
    {GL_FLOAT_MAT2x4, 4, 8},
    {GL_FLOAT_MAT3x2, 2, 6},
    {GL_FLOAT_MAT3x4, 4, 12},
    {GL_FLOAT_MAT4x2, 2, 8},
    {GL_FLOAT_MAT4x3, 3, 12},
    {GL_UNSIGNED_INT, 1, 1},  // 21
    {GL_UNSIGNED_INT_VEC2, 2, 2},
    {GL_UNSIGNED_INT_VEC3, 3, 3},
    {GL_UNSIGNED_INT_VEC4, 4, 4},
    {GL_DOUBLE, 1, 1},  // 25
    {GL_DOUBLE_VEC2, 2, 2},
    {GL_DOUBLE_VEC3, 3, 3},
    {GL_DOUBLE_VEC4, 4, 4},
    {GL_DOUBLE_MAT2, 2, 4},  // 29
    {GL_DOUBLE_MAT3, 3, 9},
    {GL_DOUBLE_MAT4, 4, 16},
    {GL_DOUBLE_MAT2x3, 3, 6},
    {GL_DOUBLE_MAT2x4, 4, 8},
    {GL_DOUBLE_MAT3x2, 2, 6},
    {GL_DOUBLE_MAT3x4, 4, 12},
    {GL_DOUBLE_MAT4x2, 2, 8},
    {GL_DOUBLE_MAT4x3, 3, 12},
    {GL_SAMPLER_1D, 4, 1},  // 38
    {GL_SAMPLER_2D, 4, 1},
    {GL_SAMPLER_3D, 4, 1},
    {GL_SAMPLER_CUBE, 4, 1},
    {GL_SAMPLER_2D_RECT, 4, 1},  // 42
    {GL_SAMPLER_2D_RECT_SHADOW, 4, 1},
    {GL_SAMPLER_1D_SHADOW, 4, 1},  // 44
    {GL_SAMPLER_2D_SHADOW, 4, 1},
    {GL_SAMPLER_1D_ARRAY, 4, 1},  // 46
    {GL_SAMPLER_2D_ARRAY, 4, 1},
    {GL_SAMPLER_CUBE_MAP_ARRAY, 4, 1},   // 48
    {GL_SAMPLER_1D_ARRAY_SHADOW, 4, 1},  // 49
    {GL_SAMPLER_2D_ARRAY_SHADOW, 4, 1},
    {GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, 4, 1},  // 51
    {GL_SAMPLER_CUBE_SHADOW, 4, 1},            // 52
    {GL_SAMPLER_BUFFER, 4, 1},                 // 53
    {GL_INT_SAMPLER_1D, 4, 1},                 // 54
    {GL_INT_SAMPLER_2D, 4, 1},
    {GL_INT_SAMPLER_3D, 4, 1},
    {GL_INT_SAMPLER_CUBE, 4, 1},
    {GL_INT_SAMPLER_2D_RECT, 4, 1},
    {GL_INT_SAMPLER_1D_ARRAY, 4, 1},
    {GL_INT_SAMPLER_2D_ARRAY, 4, 1},
    {GL_INT_SAMPLER_CUBE_MAP_ARRAY, 4, 1},  // 61
    {0, 4, 1},                              // 62
    {GL_INT_SAMPLER_BUFFER, 4, 1},          // 63
    {GL_UNSIGNED_INT_SAMPLER_1D, 4, 1},     // 64
    {GL_UNSIGNED_INT_SAMPLER_2D, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_3D, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_CUBE, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_RECT, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY, 4, 1},  // 71
    {GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, 4, 1},        // 72
    {GL_UNSIGNED_INT_SAMPLER_BUFFER, 4, 1},          // 73
    {GL_SAMPLER_2D_MULTISAMPLE, 4, 1},               // 74
    {GL_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, 1},
    {GL_INT_SAMPLER_2D_MULTISAMPLE, 4, 1},
    {GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 4, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, 1},
    {GL_SAMPLER_EXTERNAL_OES, 4, 1},  // 80
    {0, 0, 0},                        // 81
    {0, 0, 0},                        // 82
};
// A data-type code is the row's position in the table, so rows can't be reordered or dropped. Code
// 13, for example, is GL_FLOAT_MAT3 with 3 components per register row and 9 scalars in total,
// hence 3 rows. This check catches a wrong row count but not two swapped rows. The mapping does
// not invert cleanly: codes 51 and 72 share one GL type.
static_assert(sizeof(kDataTypes) / sizeof(kDataTypes[0]) == kDataTypeCodes);

// ---- Built-ins recognised by name.
enum ClassRule : uint8_t {
  // The cls and other columns are not read under this rule, which is why its rows hold zeros
  // there.
  kKeepClass,      // the class stays the storage code
  // The same class is given whatever the stage or the symbol's storage code; other is not read.
  kFixedClass,     // cls
  // For gl_Layer this gives kClassLayerOut in the geometry stage and kClassLayer in any other
  // stage.
  kGeometryClass,  // cls in the geometry stage, other elsewhere
  // For gl_ClipDistance this gives kClassClipDistanceIn in the fragment stage and
  // kClassClipDistance in any other stage.
  kFragmentClass,  // cls in the fragment stage, other elsewhere
};
// One recognised name and the answer GetD3DUsage gives for it. The rows are constant, so a
// built-in gets the same index each time, unlike user varyings, whose index depends on what was
// processed before them.
struct builtin_usage_row {
  // Compared as a whole with strcmp, so case counts and a name with a subscript or suffix needs a
  // row of its own.
  const char* name;
  uint32_t usage;
  // Goes into the four-bit index field of the usage word and so has to stay below 16; the largest
  // value in the table is 7, for gl_MultiTexCoord7.
  uint8_t index;
  ClassRule rule;
  // The class that replaces the storage code in the usage word, either unconditionally or when the
  // stage named by the rule matches.
  uint8_t cls;
  // Read under the two stage-dependent rules alone, when the stage is not the one the rule names.
  uint8_t other;
  // Makes a match also record in the link state that this stage reads the point coordinate.
  bool readsPointCoord;
};
// Searched from top to bottom with the first match winning. The names are all different, so the
// row order has no effect on the result. The four colour variants are told apart by both usage and
// index: 0 for the primary colour, 1 for the secondary, 2 for back and 3 for back secondary.
constexpr builtin_usage_row kBuiltinUsages[] = {
    {"gl_Position", kUsagePosition, 0, kFixedClass, kClassPosition, 0, false},
    {"gl_Vertex", kUsagePosition, 0, kKeepClass, 0, 0, false},
    {"gl_PositionIn", kUsagePosition, 0, kFixedClass, kClassPositionIn, 0, false},
    {"gl_Color", kUsageColour, 0, kKeepClass, 0, 0, false},
    {"gl_FrontColorIn", kUsageColour, 0, kKeepClass, 0, 0, false},
    {"gl_FrontColor", kUsageColour, 0, kKeepClass, 0, 0, false},
    {"gl_SecondaryColor", kUsageFrontSecondaryColour, 1, kKeepClass, 0, 0, false},
    {"gl_FrontSecondaryColorIn", kUsageFrontSecondaryColour, 1, kKeepClass, 0, 0, false},
    {"gl_FrontSecondaryColor", kUsageFrontSecondaryColour, 1, kKeepClass, 0, 0, false},
    {"gl_BackColorIn", kUsageBackColour, 2, kKeepClass, 0, 0, false},
    {"gl_BackColor", kUsageBackColour, 2, kKeepClass, 0, 0, false},
    {"gl_BackSecondaryColorIn", kUsageBackSecondaryColour, 3, kKeepClass, 0, 0, false},
    {"gl_BackSecondaryColor", kUsageBackSecondaryColour, 3, kKeepClass, 0, 0, false},
    {"gl_Normal", kUsageNormal, 0, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord0", kUsageTexCoord, 0, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord1", kUsageTexCoord, 1, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord2", kUsageTexCoord, 2, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord3", kUsageTexCoord, 3, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord4", kUsageTexCoord, 4, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord5", kUsageTexCoord, 5, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord6", kUsageTexCoord, 6, kKeepClass, 0, 0, false},
    {"gl_MultiTexCoord7", kUsageTexCoord, 7, kKeepClass, 0, 0, false},
    {"gl_FogCoord", kUsageFogCoord, 0, kKeepClass, 0, 0, false},
    {"gl_FogFragCoordIn", kUsageFogCoord, 0, kKeepClass, 0, 0, false},
    {"gl_FogFragCoord", kUsageFogCoord, 0, kKeepClass, 0, 0, false},
    {"gl_PointSize", kUsagePointSize, 0, kFixedClass, kClassPointSize, 0, false},
    {"gl_PointSizeIn", kUsagePointSize, 0, kFixedClass, kClassPointSizeIn, 0, false},
    {"gl_ClipVertexIn", kUsageClipVertex, 0, kFixedClass, kClassClipVertexIn, 0, false},
    {"gl_ClipVertex", kUsageClipVertex, 0, kFixedClass, kClassClipVertex, 0, false},
    {"gl_Layer", kUsageLayer, 0, kGeometryClass, kClassLayerOut, kClassLayer, false},
    {"gl_PrimitiveID", kUsagePrimitiveId, 0, kGeometryClass, kClassPrimitiveIdOut,
     kClassPrimitiveId, false},
    {"gl_PrimitiveIDIn", kUsagePrimitiveId, 0, kFixedClass, kClassPrimitiveIdIn, 0, false},
    {"gl_VertexID", kUsageVertexId, 0, kFixedClass, kClassVertexId, 0, false},
    {"gl_InstanceID", kUsageInstanceId, 0, kFixedClass, kClassInstanceId, 0, false},
    {"gl_InstanceIDARB", kUsageInstanceId, 0, kFixedClass, kClassInstanceId, 0, false},
    {"gl_TexCoord", kUsageTexCoord, 0, kKeepClass, 0, 0, false},
    {"gl_TexCoordIn", kUsageTexCoord, 0, kKeepClass, 0, 0, false},
    {"gl_PointCoord", kUsagePointCoord, 0, kFixedClass, kClassPointCoord, 0, true},
    {"gl_FragDepth", kUsageFragDepth, 0, kFixedClass, kClassFragDepth, 0, false},
    {"gl_FrontFacing", kUsageFrontFacing, 0, kFixedClass, kClassFrontFacing, 0, false},
    {"gl_FragCoord", kUsageFragCoord, 0, kFixedClass, kClassFragCoord, 0, false},
    {"gl_FragColor", kUsageColour, 0, kFixedClass, kClassFragColour, 0, false},
    {"gl_FragData", kUsageColour, 0, kFixedClass, kClassFragColour, 0, false},
    {"gl_VerticesIn", kUsageUser, 0, kFixedClass, kClassVerticesIn, 0, false},
    {"gl_ViewportIndex", kUsageViewportIndex, 0, kFixedClass, kClassViewportIndex, 0, false},
    {"gl_ClipDistance", kUsageClipDistance, 0, kFragmentClass, kClassClipDistanceIn,
     kClassClipDistance, false},
    {"gl_CullDistance", kUsageCullDistance, 0, kFragmentClass, kClassCullDistanceIn,
     kClassCullDistance, false},
    {"gl_SampleMask", kUsageSampleMask, 0, kFixedClass, kClassSampleMask, 0, false},
    {"gl_SampleMaskIn", kUsageSampleMask, 0, kFixedClass, kClassSampleMaskIn, 0, false},
};

// Marks the stage as a reader of the point coordinate. The bound protects the array: a stage code
// of kPointCoordStages or above is ignored without an error. Repeated calls are harmless because
// the flag is just set to 1 again.
void setPointCoordRead(link_usage_state* state, uint32_t stageCode) {
  if (stageCode < kPointCoordStages) state->pointCoordRead[stageCode] = 1;
}

// Packs three fields into 16 bits: index in bits 0 to 3, class in bits 4 to 11, qualifier class in
// bits 12 to 15. Index 5, class 0x12 and qualifier 3 give 0x3125. Each value is masked first, so
// an oversized one loses its high bits instead of spilling into the next field; an index of 17
// would be stored as 1.
uint16_t usageWord(uint32_t index, uint32_t cls, uint32_t qualifier) {
  return static_cast<uint16_t>((index & 0xF) | (cls & 0xFF) << 4 | (qualifier & 0xF) << 12);
}

// Index of the usage counter for user varyings of a stage and storage
// code; -1 when the symbol takes none.
int usageCounterOf(uint32_t stageCode, uint8_t storage) {
  // Inputs and outputs of a stage count separately, so the first vertex input and the first vertex
  // output can both have the same index.
  switch (stageCode) {
    case kShaderKindVertex:
      // Both storage codes draw from one counter, so vertex inputs declared either way never
      // receive overlapping index ranges from it.
      if (storage == kClassVertexInput || storage == kClassInput) return kUsageCounterVertexInputs;
      return storage == kClassOutput ? kUsageCounterVertexOutputs : -1;
    case kShaderKindGeometry:
      if (storage == kClassInput) return kUsageCounterGeometryInputs;
      return storage == kClassOutput ? kUsageCounterGeometryOutputs : -1;
    // Fragment outputs have no counter because GetD3DUsage gives them colour slots from a bit mask
    // before it would come here.
    case kShaderKindFragment: return storage == kClassInput ? kUsageCounterFragmentInputs : -1;
    // GetD3DUsage turns away other stages before calling, so this answer just keeps the function
    // defined for every stage code.
    default: return -1;
  }
}

// ---- Built-in uniforms, in state-code order from 1.
constexpr const char* const kUniformStateNames[] = {
    "gl_ModelViewMatrix",                            // 1
    "gl_ProjectionMatrix",                           // 2
    "gl_ModelViewProjectionMatrix",                  // 3
    "gl_TextureMatrix",                              // 4
    "gl_NormalMatrix",                               // 5
    "gl_ModelViewMatrixInverse",                     // 6
    "gl_ProjectionMatrixInverse",                    // 7
    "gl_ModelViewProjectionMatrixInverse",           // 8
    "gl_TextureMatrixInverse",                       // 9
    "gl_ModelViewMatrixTranspose",                   // 10
    "gl_ProjectionMatrixTranspose",                  // 11
    "gl_ModelViewProjectionMatrixTranspose",         // 12
    "gl_TextureMatrixTranspose",                     // 13
    "gl_ModelViewMatrixInverseTranspose",            // 14
    "gl_ProjectionMatrixInverseTranspose",           // 15
    "gl_ModelViewProjectionMatrixInverseTranspose",  // 16
    "gl_TextureMatrixInverseTranspose",              // 17
    "gl_NormalScale",                                // 18
    "gl_DepthRange.near",                            // 19
    "gl_DepthRange.far",                             // 20
    "gl_DepthRange.diff",                            // 21
    "gl_ClipPlane",                                  // 22
    "gl_Point.size",                                 // 23
    "gl_Point.sizeMin",                              // 24
    "gl_Point.sizeMax",                              // 25
    "gl_Point.fadeThresholdSize",                    // 26
    "gl_Point.distanceConstantAttenuation",          // 27
    "gl_Point.distanceLinearAttenuation",            // 28
    "gl_Point.distanceQuadraticAttenuation",         // 29
    "gl_FrontMaterial.emission",                     // 30
    "gl_FrontMaterial.ambient",                      // 31
    "gl_FrontMaterial.diffuse",                      // 32
    "gl_FrontMaterial.specular",                     // 33
    "gl_FrontMaterial.shininess",                    // 34
    "gl_BackMaterial.emission",                      // 35
    "gl_BackMaterial.ambient",                       // 36
    "gl_BackMaterial.diffuse",                       // 37
    "gl_BackMaterial.specular",                      // 38
    "gl_BackMaterial.shininess",                     // 39
    "gl_LightSource[0].ambient",                     // 40
    "gl_LightSource[0].diffuse",                     // 41
    "gl_LightSource[0].specular",                    // 42
    "gl_LightSource[0].position",                    // 43
    "gl_LightSource[0].halfVector",                  // 44
    "gl_LightSource[0].spotDirection",               // 45
    "gl_LightSource[0].spotExponent",                // 46
    "gl_LightSource[0].spotCutoff",                  // 47
    "gl_LightSource[0].spotCosCutoff",               // 48
    "gl_LightSource[0].constantAttenuation",         // 49
    "gl_LightSource[0].linearAttenuation",           // 50
    "gl_LightSource[0].quadraticAttenuation",        // 51
    "gl_LightSource[1].ambient",                     // 52
    "gl_LightSource[1].diffuse",                     // 53
    "gl_LightSource[1].specular",                    // 54
    "gl_LightSource[1].position",                    // 55
    "gl_LightSource[1].halfVector",                  // 56
    "gl_LightSource[1].spotDirection",               // 57
    "gl_LightSource[1].spotExponent",                // 58
    "gl_LightSource[1].spotCutoff",                  // 59
    "gl_LightSource[1].spotCosCutoff",               // 60
    "gl_LightSource[1].constantAttenuation",         // 61
    "gl_LightSource[1].linearAttenuation",           // 62
    "gl_LightSource[1].quadraticAttenuation",        // 63
    "gl_LightSource[2].ambient",                     // 64
    "gl_LightSource[2].diffuse",                     // 65
    "gl_LightSource[2].specular",                    // 66
    "gl_LightSource[2].position",                    // 67
    "gl_LightSource[2].halfVector",                  // 68
    "gl_LightSource[2].spotDirection",               // 69
    "gl_LightSource[2].spotExponent",                // 70
    "gl_LightSource[2].spotCutoff",                  // 71
    "gl_LightSource[2].spotCosCutoff",               // 72
    "gl_LightSource[2].constantAttenuation",         // 73
    "gl_LightSource[2].linearAttenuation",           // 74
    "gl_LightSource[2].quadraticAttenuation",        // 75
    "gl_LightSource[3].ambient",                     // 76
    "gl_LightSource[3].diffuse",                     // 77
    "gl_LightSource[3].specular",                    // 78
    "gl_LightSource[3].position",                    // 79
    "gl_LightSource[3].halfVector",                  // 80
    "gl_LightSource[3].spotDirection",               // 81
    "gl_LightSource[3].spotExponent",                // 82
    "gl_LightSource[3].spotCutoff",                  // 83
    "gl_LightSource[3].spotCosCutoff",               // 84
    "gl_LightSource[3].constantAttenuation",         // 85
    "gl_LightSource[3].linearAttenuation",           // 86
    "gl_LightSource[3].quadraticAttenuation",        // 87
    "gl_LightSource[4].ambient",                     // 88
    "gl_LightSource[4].diffuse",                     // 89
    "gl_LightSource[4].specular",                    // 90
    "gl_LightSource[4].position",                    // 91
    "gl_LightSource[4].halfVector",                  // 92
    "gl_LightSource[4].spotDirection",               // 93
    "gl_LightSource[4].spotExponent",                // 94
    "gl_LightSource[4].spotCutoff",                  // 95
    "gl_LightSource[4].spotCosCutoff",               // 96
    "gl_LightSource[4].constantAttenuation",         // 97
    "gl_LightSource[4].linearAttenuation",           // 98
    "gl_LightSource[4].quadraticAttenuation",        // 99
    "gl_LightSource[5].ambient",                     // 100
    "gl_LightSource[5].diffuse",                     // 101
    "gl_LightSource[5].specular",                    // 102
    "gl_LightSource[5].position",                    // 103
    "gl_LightSource[5].halfVector",                  // 104
    "gl_LightSource[5].spotDirection",               // 105
    "gl_LightSource[5].spotExponent",                // 106
    "gl_LightSource[5].spotCutoff",                  // 107
    "gl_LightSource[5].spotCosCutoff",               // 108
    "gl_LightSource[5].constantAttenuation",         // 109
    "gl_LightSource[5].linearAttenuation",           // 110
    "gl_LightSource[5].quadraticAttenuation",        // 111
    "gl_LightSource[6].ambient",                     // 112
    "gl_LightSource[6].diffuse",                     // 113
    "gl_LightSource[6].specular",                    // 114
    "gl_LightSource[6].position",                    // 115
    "gl_LightSource[6].halfVector",                  // 116
    "gl_LightSource[6].spotDirection",               // 117
    "gl_LightSource[6].spotExponent",                // 118
    "gl_LightSource[6].spotCutoff",                  // 119
    "gl_LightSource[6].spotCosCutoff",               // 120
    "gl_LightSource[6].constantAttenuation",         // 121
    "gl_LightSource[6].linearAttenuation",           // 122
    "gl_LightSource[6].quadraticAttenuation",        // 123
    "gl_LightSource[7].ambient",                     // 124
    "gl_LightSource[7].diffuse",                     // 125
    "gl_LightSource[7].specular",                    // 126
    "gl_LightSource[7].position",                    // 127
    "gl_LightSource[7].halfVector",                  // 128
    "gl_LightSource[7].spotDirection",               // 129
    "gl_LightSource[7].spotExponent",                // 130
    "gl_LightSource[7].spotCutoff",                  // 131
    "gl_LightSource[7].spotCosCutoff",               // 132
    "gl_LightSource[7].constantAttenuation",         // 133
    "gl_LightSource[7].linearAttenuation",           // 134
    "gl_LightSource[7].quadraticAttenuation",        // 135
    "gl_LightModel.ambient",                         // 136
    "gl_FrontLightModelProduct.sceneColor",          // 137
    "gl_BackLightModelProduct.sceneColor",           // 138
    "gl_FrontLightProduct[0].ambient",               // 139
    "gl_FrontLightProduct[0].diffuse",               // 140
    "gl_FrontLightProduct[0].specular",              // 141
    "gl_FrontLightProduct[1].ambient",               // 142
    "gl_FrontLightProduct[1].diffuse",               // 143
    "gl_FrontLightProduct[1].specular",              // 144
    "gl_FrontLightProduct[2].ambient",               // 145
    "gl_FrontLightProduct[2].diffuse",               // 146
    "gl_FrontLightProduct[2].specular",              // 147
    "gl_FrontLightProduct[3].ambient",               // 148
    "gl_FrontLightProduct[3].diffuse",               // 149
    "gl_FrontLightProduct[3].specular",              // 150
    "gl_FrontLightProduct[4].ambient",               // 151
    "gl_FrontLightProduct[4].diffuse",               // 152
    "gl_FrontLightProduct[4].specular",              // 153
    "gl_FrontLightProduct[5].ambient",               // 154
    "gl_FrontLightProduct[5].diffuse",               // 155
    "gl_FrontLightProduct[5].specular",              // 156
    "gl_FrontLightProduct[6].ambient",               // 157
    "gl_FrontLightProduct[6].diffuse",               // 158
    "gl_FrontLightProduct[6].specular",              // 159
    "gl_FrontLightProduct[7].ambient",               // 160
    "gl_FrontLightProduct[7].diffuse",               // 161
    "gl_FrontLightProduct[7].specular",              // 162
    "gl_BackLightProduct[0].ambient",                // 163
    "gl_BackLightProduct[0].diffuse",                // 164
    "gl_BackLightProduct[0].specular",               // 165
    "gl_BackLightProduct[1].ambient",                // 166
    "gl_BackLightProduct[1].diffuse",                // 167
    "gl_BackLightProduct[1].specular",               // 168
    "gl_BackLightProduct[2].ambient",                // 169
    "gl_BackLightProduct[2].diffuse",                // 170
    "gl_BackLightProduct[2].specular",               // 171
    "gl_BackLightProduct[3].ambient",                // 172
    "gl_BackLightProduct[3].diffuse",                // 173
    "gl_BackLightProduct[3].specular",               // 174
    "gl_BackLightProduct[4].ambient",                // 175
    "gl_BackLightProduct[4].diffuse",                // 176
    "gl_BackLightProduct[4].specular",               // 177
    "gl_BackLightProduct[5].ambient",                // 178
    "gl_BackLightProduct[5].diffuse",                // 179
    "gl_BackLightProduct[5].specular",               // 180
    "gl_BackLightProduct[6].ambient",                // 181
    "gl_BackLightProduct[6].diffuse",                // 182
    "gl_BackLightProduct[6].specular",               // 183
    "gl_BackLightProduct[7].ambient",                // 184
    "gl_BackLightProduct[7].diffuse",                // 185
    "gl_BackLightProduct[7].specular",               // 186
    "gl_TextureEnvColor",                            // 187
    "gl_EyePlaneS",                                  // 188
    "gl_EyePlaneT",                                  // 189
    "gl_EyePlaneR",                                  // 190
    "gl_EyePlaneQ",                                  // 191
    "gl_ObjectPlaneS",                               // 192
    "gl_ObjectPlaneT",                               // 193
    "gl_ObjectPlaneR",                               // 194
    "gl_ObjectPlaneQ",                               // 195
    "gl_Fog.color",                                  // 196
    "gl_Fog.density",                                // 197
    "gl_Fog.start",                                  // 198
    "gl_Fog.end",                                    // 199
    "gl_Fog.scale",                                  // 200
};
// State code 0 means "no built-in state", so the table holds one entry fewer than there are codes
// and entry i stands for code i + 1. The grouped names follow a fixed stride:
// gl_LightSource[2].position is 40 + 2 * 12 + 3 = 67, and gl_FrontLightProduct[3].specular is 139
// + 3 * 3 + 2 = 150. The check covers the number of names, not their order.
static_assert(sizeof(kUniformStateNames) / sizeof(kUniformStateNames[0]) == kUniformStateCodes - 1);
// Kept out of the table because GetUniformType matches it as a prefix, whereas table names must
// match in full.
constexpr const char kRectTextureConstant[] = "gl_Q7RectTextureConstant";

}  // namespace

// Only prints; it neither stops the process nor records the failure. Each caller has to return
// kCodeLinkFailure itself for the link to notice.
void report_link_internal_failure(const char* function, const char* source, int line) {
  fprintf(stderr, "internal compiler error: in %s, at %s:%d\n", function, source, line);
}

// Returns a pointer into the constant table, valid for the whole run and not to be freed, or null
// for a code past the end. A non-null result is not always a usable type: code 62 has a zero GL
// type, and codes 81 and 82 are zero throughout, so a caller dividing by the component count must
// rule those out.
const data_type_row* data_type_row_of(uint32_t code) {
  return code < kDataTypeCodes ? &kDataTypes[code] : nullptr;
}

// Puts the usage counters, the colour slot mask and the point-coordinate flags back to their
// initial values. If one state object serves several links, skipping this call makes the next link
// continue numbering where the previous one stopped.
void clear_link_usage_state(link_usage_state* state) { *state = link_usage_state{}; }

// Works out the usage of one symbol in stages: block and bindable flags, then storage codes that
// decide alone, then the built-in name table, and finally a running index for user variables. The
// state must be carried from symbol to symbol, and the order of calls decides the indices. Asking
// twice about the same user varying takes a second range of indices, so call it once per symbol.
CodeStatus GetD3DUsage(link_usage_state* state, const d3d_usage_symbol& symbol, uint32_t stageCode,
                       d3d_usage* out) {
  const uint32_t prefix = symbol.prefix;
  // The storage code doubles as the default class, and eight bits is also the width of the class
  // field in the usage word.
  const uint8_t storage = static_cast<uint8_t>(rtl_get(prefix, kPrefixStorage));
  const uint32_t qualifier = rtl_get(prefix, kPrefixQualifierClass);
  *out = d3d_usage{};
  // The bindable and block flags are filled in before the switch below because uniforms return
  // from there; set any later, they would be lost for uniform block members.
  if (storage == kClassBindableUniform) out->flags |= kRegDescBindable;
  if (rtl_get(prefix, kPrefixBlockMember)) {
    out->flags |= kRegDescNamedBlock;
    // Stored as the raw offset from the prefix; the block's name is not looked up here.
    out->blockNameOffset = rtl_get(prefix, kPrefixBlockName);
    if (rtl_get(prefix, kPrefixInstanceName)) out->flags |= kRegDescInstanceName;
  }
  // These two defaults are what the early returns rely on. A storage code that settles the usage
  // overwrites just usageCode and keeps this word, with index 0 and the storage code as class. The
  // name table and the user-variable path write a new word.
  out->usageCode = kUsageUser;
  out->usageWord = usageWord(0, storage, qualifier);

  // Storage codes that settle the usage by themselves keep their class.
  uint32_t usage = kUsageUser;
  switch (storage) {
    // Uniforms leave before the name table and the counters, so they keep kUsageUser and never use
    // up a usage index or a colour slot.
    case kClassUniform:
    case kClassBindableUniform: return kCodeOk;
    case kBuiltinStorageVertexId: usage = kUsageVertexId; break;
    case kBuiltinStorageInstanceId: usage = kUsageInstanceId; break;
    case kBuiltinStorageFrontFacing: usage = kUsageFrontFacing; break;
    case kBuiltinStorageFragCoord: usage = kUsageFragCoord; break;
    // Both storage codes share one usage, yet the result still tells them apart, because the usage
    // word already holds the storage code as its class.
    case kBuiltinStoragePrimitiveId:
    case kBuiltinStoragePrimitiveIdIn: usage = kUsagePrimitiveId; break;
    // The read has to be recorded here as well as in the name loop, since this path returns before
    // any table row is examined.
    case kBuiltinStoragePointCoord:
      usage = kUsagePointCoord;
      setPointCoordRead(state, stageCode);
      break;
    case kBuiltinStoragePointSize: usage = kUsagePointSize; break;
    case kBuiltinStoragePosition: usage = kUsagePosition; break;
    case kBuiltinStorageClipVertex: usage = kUsageClipVertex; break;
    default: break;
  }
  // kUsageUser doubles as the marker for "not decided yet": the default case leaves it in place,
  // and the search then goes on by name.
  if (usage != kUsageUser) {
    out->usageCode = usage;
    return kCodeOk;
  }

  // strcmp has undefined behaviour on a null pointer, so a symbol without a name gets an empty
  // string instead.
  const char* name = symbol.name ? symbol.name : "";
  for (const builtin_usage_row& row : kBuiltinUsages) {
    if (strcmp(name, row.name) != 0) continue;
    // Starting from the storage code is what lets kKeepClass do nothing in the switch.
    uint32_t cls = storage;
    switch (row.rule) {
      case kKeepClass: break;
      case kFixedClass: cls = row.cls; break;
      // gl_PrimitiveID, for instance, becomes kClassPrimitiveIdOut in a geometry shader and
      // kClassPrimitiveId in a fragment shader.
      case kGeometryClass: cls = stageCode == kShaderKindGeometry ? row.cls : row.other; break;
      case kFragmentClass: cls = stageCode == kShaderKindFragment ? row.cls : row.other; break;
    }
    if (row.readsPointCoord) setPointCoordRead(state, stageCode);
    out->usageCode = row.usage;
    // The index comes from the row, so built-ins do not advance the running counters, and
    // gl_FragColor or gl_FragData does not mark a colour slot as taken.
    out->usageWord = usageWord(row.index, cls, qualifier);
    return kCodeOk;
  }

  // A user variable: varyings take running usage indices, fragment outputs
  // colour slots, one per register.
  if (stageCode != kShaderKindVertex && stageCode != kShaderKindGeometry &&
      stageCode != kShaderKindFragment) {
    // Only user variables get this far, so uniforms and built-ins still succeed in other stages.
    // The output keeps its defaults here and the running state is untouched.
    report_link_internal_failure("GetD3DUsage", kSourceName, __LINE__);
    return kCodeLinkFailure;
  }
  // Rounds the size up to whole 16-byte registers: 16 gives 1, and 36 gives (36 + 15) / 16 = 3. A
  // size of 0 gives 0, so such a symbol receives an index without reserving anything and the next
  // one receives the same index.
  const uint32_t registers = (symbol.size + 15) / 16;
  uint32_t index = 0;
  // Colour slots are tracked as bits because explicit locations can fill them out of order, which
  // a simple counter could not describe. With slots 0 to 2 taken (mask 0x7), an output of size 32
  // without a location gets index 3 and marks slots 3 and 4, making the mask 0x1F.
  if (stageCode == kShaderKindFragment && storage == kClassOutput) {
    // An explicit location is used without consulting the mask, but its slots are marked below so
    // that later outputs without a location pass over them. It is cut to four bits, the width of
    // the index field.
    if (symbol.explicitLocation) {
      index = symbol.location & 0xF;
    } else {
      while (index < 16 && (state->colourSlotMask >> index & 1)) ++index;
      // All sixteen slots are taken. This is reported as a refusal, with no internal-error
      // message, and the mask stays as it was; the output still holds the default word with index
      // 0.
      if (index == 16) return kCodeRefused;
    }
    // Only the sixteen slot bits are kept, however many registers follow.
    for (uint32_t slot = index; slot < 16 && slot - index < registers; ++slot)
      state->colourSlotMask |= 1u << slot;
  } else {
    const int counter = usageCounterOf(stageCode, storage);
    // Not an error: a fragment variable that is neither input nor output, for example, keeps the
    // default word with index 0 and leaves all counters alone.
    if (counter < 0) return kCodeOk;
    // The symbol gets the counter's value before it is advanced, that is, its first register. With
    // the counter at 2 and a symbol of 3 registers, the index is 2 and the next symbol starts at
    // 5.
    index = state->usageIndex[counter];
    state->usageIndex[counter] += registers;
  }
  // Replaces the default word now that the index is known; usageCode stays kUsageUser, and the
  // storage code remains the class.
  out->usageWord = usageWord(index, storage, qualifier);
  return kCodeOk;
}

// Adapter for symbols stored in a unit dump: it reads name, size and location out of the type
// record and hands them to the overload above, which does all the work on the state. If the name
// can't be resolved, the output is reset and the call fails before the state is touched.
CodeStatus GetD3DUsage(link_usage_state* state, const rtl_unit_dump* unit, size_t length,
                       const rtl_symbol_record* symbol, uint32_t stageCode, d3d_usage* out) {
  const rtl_type_record& type = symbol->type;
  // The type record holds a reference to the name, not the text itself, so it has to be looked up
  // in the unit, and the lookup can fail with null.
  const char* name = rtl_unit_name(unit, length, rtl_type_get(type, kTypeName));
  if (!name) {
    *out = d3d_usage{};
    report_link_internal_failure("GetD3DUsage", kSourceName, __LINE__);
    return kCodeLinkFailure;
  }
  // The values are matched to members by position, so this list must follow the declaration order
  // of d3d_usage_symbol. The casts are spelled out because brace initialisation rejects implicit
  // narrowing. The struct borrows the name pointer and lives just for the call below.
  const d3d_usage_symbol plain{symbol->prefix, name, rtl_type_get(type, kTypeSize),
                               static_cast<uint8_t>(rtl_type_get(type, kTypeExplicitLocation)),
                               static_cast<uint16_t>(rtl_type_get(type, kTypeLocation))};
  // The type of the second argument selects the other overload, so this is not recursion.
  return GetD3DUsage(state, plain, stageCode, out);
}

// Translates a uniform's name into its built-in state code. The name must not be null, as it goes
// straight to strncmp. The code is zeroed first, so it has a defined value on every return,
// including failure.
CodeStatus GetUniformType(const char* name, uint8_t* stateCode) {
  *stateCode = 0;
  // A name without the gl_ prefix belongs to a user uniform: code 0 with success.
  if (strncmp(name, "gl_", 3) != 0) return kCodeOk;
  // The limit matches the table length checked above. gl_NormalMatrix is found at i = 4 and yields
  // code 5. Codes are narrowed to eight bits when stored, so they must not grow beyond 255.
  for (uint32_t i = 0; i < kUniformStateCodes - 1; ++i) {
    if (strcmp(name, kUniformStateNames[i]) == 0) {
      *stateCode = static_cast<uint8_t>(i + 1);
      return kCodeOk;
    }
  }
  // Subtracting 1 leaves the terminating null out of the comparison, which turns it into a prefix
  // test: the name matches with or without further characters after it, and all such names share
  // one state code.
  if (strncmp(name, kRectTextureConstant, sizeof(kRectTextureConstant) - 1) == 0) {
    *stateCode = kUniformStateRectTextureConstant;
    return kCodeOk;
  }
  // An unknown gl_ name is an error, not a user uniform. The code is 0 in both cases, so the
  // caller has to check the returned status to tell them apart.
  report_link_internal_failure("GetUniformType", kSourceName, __LINE__);
  return kCodeLinkFailure;
}

// Maps a usage code to an attribute kind and an index within that kind. It depends on its
// arguments alone and touches no link state. usageIndex is passed through just for texture
// coordinates and user variables; the other cases fix the index themselves.
attrib_kind GetAttribKind(uint32_t usageCode, bool input, uint32_t usageIndex,
                          uint32_t defaultKind) {
  switch (usageCode) {
    // The fragment coordinate shares the position kind, so the two can't be distinguished from the
    // result.
    case kUsagePosition:
    case kUsageFragCoord: return {kAttribKindPosition, 0};
    case kUsageNormal: return {kAttribKindNormal, 0};
    case kUsagePointSize: return {kAttribKindPointSize, 0};
    case kUsageTexCoord: return {kAttribKindTexCoord, usageIndex};
    // Codes 6 to 9 fall through to the primary colour answer, and any usageIndex given with them
    // is dropped.
    case 6:
    case 7:
    case 8:
    case 9:
    case kUsageColour: return {kAttribKindColour, 0};
    case kUsageFogCoord: return {kAttribKindFogCoord, 0};
    // A secondary colour is index 1 of its colour kind. These indices differ from those in the
    // usage word, where the back secondary colour has index 3 but here becomes index 1 of the back
    // colour kind.
    case kUsageFrontSecondaryColour: return {kAttribKindColour, 1};
    case kUsageBackColour: return {kAttribKindBackColour, 0};
    case kUsageBackSecondaryColour: return {kAttribKindBackColour, 1};
    case kUsageFrontFacing: return {kAttribKindFrontFacing, 0};
    case kUsageClipVertex: return {kAttribKindClipVertex, 0};
    case kUsageUser:
      // User variables are the one case where the direction matters: the same usage index maps to
      // separate generic kinds for inputs and outputs.
      return {input ? kAttribKindGenericInput : kAttribKindGenericOutput, usageIndex};
    case kUsagePrimitiveId: return {kAttribKindPrimitiveId, 0};
    case kUsageVertexId: return {kAttribKindVertexId, 0};
    case kUsageInstanceId: return {kAttribKindInstanceId, 0};
    case kUsagePointCoord: return {kAttribKindPointCoord, 0};
    // A usage code without a case of its own takes the kind chosen by the caller, always with
    // index 0, so the caller must pick a default it can recognise or handle.
    default: return {defaultKind, 0};
  }
}
