// ES 1.00 fragment texturing: 2D and cube samplers, projective and biased
// lookups, a discard and the fog mix.
precision mediump float;

uniform sampler2D diffuseMap;
uniform sampler2D detailMap;
uniform samplerCube environment;
uniform lowp vec4 fogColour;
uniform float alphaCut;

varying vec3 colour;
varying vec2 uv;
varying float fogFactor;

vec4 sampleDetail(vec2 at, float scale) {
  return texture2D(detailMap, at * scale, 0.5);
}

void main() {
  vec4 base = texture2D(diffuseMap, uv);
  vec4 detail = sampleDetail(uv, 8.0);
  vec4 projected = texture2DProj(diffuseMap, vec3(uv, 1.0));
  vec3 reflected = reflect(normalize(colour - 0.5), vec3(0.0, 0.0, 1.0));
  vec4 env = textureCube(environment, reflected);
  vec4 c = base * detail * 2.0;
  c.rgb = mix(c.rgb, env.rgb, 0.25) * colour;
  c = mix(c, projected, 0.125);
  if (c.a < alphaCut)
    discard;
  gl_FragColor = mix(fogColour, c, fogFactor);
}
