#version 120
// Arrays and structures: array constructors, structure constructors and
// fields, arrays of structures, non-square matrices.
struct Light {
  vec3 direction;
  float strength;
};
uniform Light lights[2];
uniform mat3x2 fold;
uniform int pick;
attribute vec4 position;
varying vec3 shade;
void main() {
  float weights[3] = float[3](0.25, 0.5, 0.25);
  Light l = Light(vec3(0.0, 0.0, 1.0), 1.0);
  vec3 sum = l.direction * l.strength;
  for (int i = 0; i < 2; i++)
    sum += lights[i].direction * lights[i].strength * weights[i];
  vec2 folded = fold * sum;
  mat2x3 back = mat2x3(sum, sum.zyx);
  shade = back * folded + vec3(weights[pick]);
  gl_Position = position;
}
