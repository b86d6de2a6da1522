#version 120
// Constants built from the components of other constants, and arrays
// copied whole from uniforms.
const vec2 scale = vec2(0.5, 2.0);
const vec3 tint = vec3(0.25, 0.5, 0.75);
const float gain = scale.y * 2.0;
const vec3 swapped = tint.zyx * scale.x;

uniform vec4 weights[4];
uniform sampler2D image;
varying vec2 uv;

vec4 weighted(vec4 w[4]) {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 4; i++)
    sum += w[i] * texture2D(image, uv + vec2(float(i) * scale.x, 0.0));
  return sum;
}

void main() {
  vec4 local[4] = weights;
  local[0] = local[0] * gain;
  vec4 copy[4];
  copy = local;
  gl_FragColor = weighted(copy) + vec4(swapped, 1.0);
}
