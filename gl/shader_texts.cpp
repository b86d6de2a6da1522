// The fragment shader text that a device asking for it gets in place of a
// known video-conversion shader: the text matched byte for byte (35 lines,
// each ending in a newline) and its replacement (25 lines, the last without
// one; line 20 keeps its trailing blank), which reads the two planes without
// clamping and drops the alpha division.
#include "gl/shader_objects.h"

// Supplies the two texts __glim_ShaderSource works with: when the device flag is set, it compares
// the joined source with this one by strcmp and hands the compiler the other on a match. One
// differing byte, even a blank or the last newline, means no match and the application's own
// source is used. The conversion line is split over two literals, the first without a newline, and
// they join into one line.
const char __glShaderMatchText[] =
    "#version 150\n"
    "#extension GL_ARB_gpu_shader5 : enable\n"
    "out vec4 webgl_FragColor;\n"
    "uniform sampler2D _uy_texture;\n"
    "uniform sampler2D _uuv_texture;\n"
    "uniform vec4 _uya_clamp_rect;\n"
    "uniform vec4 _uuv_clamp_rect;\n"
    "uniform float _uresource_multiplier;\n"
    "uniform float _uresource_offset;\n"
    "in vec2 _uv_yaTexCoord;\n"
    "in vec2 _uv_uvTexCoord;\n"
    "vec3 _uDoColorConversion(in vec3 _ucolor){\n"
    "(_ucolor = (mat3(1.1643835, 1.1643835, 1.1643835, -2.2802902e-09, -0.2132486, 2.1124017, "
    "1.7927412, -0.53290927, -5.9604943e-10) * _ucolor));\n"
    "(_ucolor += vec3(-0.96942997, 0.30001962, -1.1292603));\n"
    "return _ucolor;\n"
    "}\n"
    "uniform float _ualpha;\n"
    "void main(){\n"
    "vec2 _uya_clamped = max(_uya_clamp_rect.xy, min(_uya_clamp_rect.zw, _uv_yaTexCoord));\n"
    "vec2 _uuv_clamped = max(_uuv_clamp_rect.xy, min(_uuv_clamp_rect.zw, _uv_uvTexCoord));\n"
    "vec4 _utexColor = vec4(0.0, 0.0, 0.0, 0.0);\n"
    "(_utexColor.w = 1.0);\n"
    "(_utexColor.x = texture(_uy_texture, _uya_clamped).x);\n"
    "(_utexColor.yz = texture(_uuv_texture, _uuv_clamped).xy);\n"
    "(_utexColor.xyz -= vec3(_uresource_offset));\n"
    "(_utexColor.xyz *= _uresource_multiplier);\n"
    "if ((_utexColor.w > 0.0))\n"
    "{\n"
    "(_utexColor.xyz /= _utexColor.w);\n"
    "}\n"
    "(_utexColor.xyz = _uDoColorConversion(_utexColor.xyz));\n"
    "(_utexColor.xyz *= _utexColor.w);\n"
    "(_utexColor = (_utexColor * _ualpha));\n"
    "(webgl_FragColor = _utexColor);\n"
    "}\n";

// Gives the same colour for unclamped coordinates: the mat3 is column-major, so its product is
// written as column 0 times x plus column 1 times y plus column 2 times z, followed by the same
// offset. Alpha starts at 1.0, so dividing and multiplying by it changed nothing; only _ualpha
// still scales the result. The inputs, output and uniforms keep their names and types, since the
// application's other code refers to them.
const char __glShaderReplacementText[] =
    "#version 150\n"
    "#extension GL_ARB_gpu_shader5 : enable\n"
    "out vec4 webgl_FragColor;\n"
    "uniform sampler2D _uy_texture;\n"
    "uniform sampler2D _uuv_texture;\n"
    "uniform vec4 _uya_clamp_rect;\n"
    "uniform vec4 _uuv_clamp_rect;\n"
    "uniform float _uresource_multiplier;\n"
    "uniform float _uresource_offset;\n"
    "in vec2 _uv_yaTexCoord;\n"
    "in vec2 _uv_uvTexCoord;\n"
    "uniform float _ualpha;\n"
    "void main(){\n"
    "webgl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "vec3  _ocolor;\n"
    "(webgl_FragColor.x = texture(_uy_texture, _uv_yaTexCoord).x);\n"
    "(webgl_FragColor.yz = texture(_uuv_texture, _uv_uvTexCoord).xy);\n"
    "(webgl_FragColor.xyz -= vec3(_uresource_offset));\n"
    "(webgl_FragColor.xyz *= _uresource_multiplier);\n"
    "(_ocolor = (vec3(1.1643835, 1.1643835, 1.1643835))*webgl_FragColor.x); \n"
    "(_ocolor += (vec3(-2.2802902e-09, -0.2132486, 2.1124017))*webgl_FragColor.y);\n"
    "(_ocolor += (vec3(1.7927412, -0.53290927, -5.9604943e-10))*webgl_FragColor.z);\n"
    "(webgl_FragColor.xyz = _ocolor + vec3(-0.96942997, 0.30001962, -1.1292603));\n"
    "(webgl_FragColor = (webgl_FragColor * _ualpha));\n"
    "}";

// sizeof counts the terminating NUL, hence the + 1; an escape such as \n counts as one byte. An
// edit that changes the length must change the constant too, while one that keeps the length
// passes here unnoticed.
static_assert(sizeof(__glShaderMatchText) == kGLShaderMatchTextLength + 1);
static_assert(sizeof(__glShaderReplacementText) == kGLShaderReplacementTextLength + 1);
