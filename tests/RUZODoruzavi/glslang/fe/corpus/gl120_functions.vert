#version 120
// Desktop 1.20: non-square matrices, arrays initialised from array
// constructors, out and inout parameters, overloads and invariance.
invariant gl_Position;
uniform mat4x3 bones[4];
uniform float weights[4];
attribute vec4 position;
attribute vec4 indices;
varying vec3 skinned;
varying vec2 texel;

float total(float a[4]) {
  float sum = 0.0;
  for (int i = 0; i < 4; ++i)
    sum += a[i];
  return sum;
}

void split(in vec4 v, out vec3 xyz, out float w) {
  xyz = v.xyz;
  w = v.w;
}

void scale(inout vec3 v, float s) { v *= s; }
void scale(inout vec3 v, vec3 s) { v *= s; }
void scale(inout vec2 v, float s) { v *= s; }

void main() {
  float offsets[3] = float[3](0.25, 0.5, 0.75);
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 4; i++) {
    int bone = int(indices[i]);
    sum += bones[bone] * position * weights[i];
  }
  sum /= total(weights);
  vec3 xyz;
  float w;
  split(position, xyz, w);
  scale(xyz, 2.0);
  scale(xyz, vec3(offsets[0], offsets[1], offsets[2]));
  vec2 t = position.xy;
  scale(t, 0.5);
  mat2x3 m = mat2x3(1.0);
  vec3 across = m * t;
  skinned = sum + xyz * w + across;
  texel = t;
  gl_Position = gl_ModelViewProjectionMatrix * vec4(skinned, 1.0);
}
