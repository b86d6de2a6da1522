#version 130
// Desktop 1.30 fragment texturing: array, integer, unsigned and shadow
// samplers with texture, textureProj, textureLod, textureOffset,
// textureGrad, texelFetch and textureSize.
uniform sampler1D line;
uniform sampler2D image;
uniform sampler3D volume;
uniform samplerCube sky;
uniform sampler1DArray lineLayers;
uniform sampler2DArray imageLayers;
uniform isampler2D labels;
uniform usampler3D counters;
uniform sampler2DShadow shadow;
uniform samplerCubeShadow cubeShadow;
uniform sampler2DArrayShadow layerShadow;
uniform sampler1DShadow lineShadow;

flat in uint selected;
smooth in vec3 wave;
noperspective in float screenDepth;

out vec4 colour;

void main() {
  vec2 uv = wave.xy;
  vec4 c = texture(image, uv, 1.0);
  c += texture(line, uv.x);
  c += texture(volume, wave);
  c += texture(sky, wave);
  c += texture(lineLayers, uv);
  c += texture(imageLayers, wave);
  c += textureProj(image, vec3(uv, 2.0));
  c += textureLod(image, uv, 3.0);
  c += textureOffset(image, uv, ivec2(-1, 1));
  c += textureGrad(image, uv, dFdx(uv), dFdy(uv));
  c += texelFetch(image, ivec2(gl_FragCoord.xy), 0);
  ivec4 label = texelFetch(labels, ivec2(2, 3), 0);
  uvec4 count = texture(counters, wave);
  float lit = texture(shadow, vec3(uv, screenDepth));
  lit += texture(cubeShadow, vec4(wave, screenDepth));
  lit += texture(layerShadow, vec4(uv, 0.0, screenDepth));
  lit += texture(lineShadow, vec3(uv.x, 0.0, screenDepth));
  ivec2 size = textureSize(image, 0) + textureSize(imageLayers, 0).xy;
  c *= lit / float(size.x * size.y);
  if (selected == 0u)
    c.a = float(label.x) + float(count.y);
  colour = c;
}
