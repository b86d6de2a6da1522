// Every vector and matrix constructor kind of ES 2.
attribute vec4 position;
attribute vec2 extra;
uniform float scale;
uniform mat2 turn;
varying vec4 shade;
void main() {
  vec4 a = vec4(scale);
  vec4 b = vec4(extra, scale, 1.0);
  vec3 c = vec3(position);
  mat2 m = mat2(scale);
  mat2 n = mat2(extra, extra.yx);
  mat3 o = mat3(turn[0], 0.0, turn[1], 0.0, 0.0, 0.0, 1.0);
  mat4 p = mat4(1.0);
  ivec2 i = ivec2(position.xy);
  bvec2 t = bvec2(i);
  shade = a + b + vec4(c, 1.0) + vec4(m * n * extra, o[2].z, p[3].w) + vec4(float(t.x));
  gl_Position = position;
}
