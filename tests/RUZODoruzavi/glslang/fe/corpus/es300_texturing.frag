#version 300 es
// ES 3.00 fragment texturing: every sampler kind of the version, with
// plain, level, offset, fetch and size lookups.
precision mediump float;
precision highp int;

uniform sampler2D colourMap;
uniform highp sampler3D volume;
uniform samplerCube sky;
uniform sampler2DArray layers;
uniform mediump sampler2DShadow shadowMap;
uniform mediump samplerCubeShadow cubeShadow;
uniform highp isampler2D ids;
uniform highp usampler2D counts;

in vec3 worldNormal;
in vec2 uv;
flat in float materialWeight;
in vec3 albedo;

layout(location = 0) out vec4 fragColour;

void main() {
  vec4 c = texture(colourMap, uv);
  c += textureLod(colourMap, uv, 2.0) * 0.5;
  c += textureOffset(colourMap, uv, ivec2(1, -1)) * 0.25;
  c += texture(volume, vec3(uv, 0.5));
  c += texture(sky, normalize(worldNormal));
  c += texture(layers, vec3(uv, materialWeight));
  float lit = texture(shadowMap, vec3(uv, 0.5));
  lit *= texture(cubeShadow, vec4(worldNormal, 0.5));
  ivec4 id = texelFetch(ids, ivec2(uv * 64.0), 0);
  uvec4 n = texelFetch(counts, ivec2(0, 0), 0);
  ivec2 size = textureSize(colourMap, 0);
  float scale = float(size.x) / float(size.y);
  c.rgb *= albedo * lit * scale;
  c.a = float(id.x) + float(n.y);
  fragColour = c;
}
