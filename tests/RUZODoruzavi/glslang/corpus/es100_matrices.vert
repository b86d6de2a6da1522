// Matrix arithmetic of every ES 2 shape: products with vectors and
// matrices, component-wise sums, scalar factors, columns.
attribute vec4 position;
uniform mat2 m2;
uniform mat3 m3;
uniform mat4 m4;
uniform vec3 v3;
varying vec4 result;
void main() {
  mat4 a = m4 * m4 + m4 * 0.5 - m4 / 4.0;
  mat3 b = m3 * m3;
  vec3 c = v3 * m3 + b * v3;
  vec2 d = m2 * c.xy + c.yz * m2;
  a[1] = vec4(d, c.z, 1.0);
  result = a * position + vec4(matrixCompMult(m2, m2)[0], 0.0, 0.0);
  gl_Position = m4 * position;
}
