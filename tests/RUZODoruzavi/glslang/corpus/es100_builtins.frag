// Built-in functions of the angle, exponential, common, geometric and
// relational families.
precision mediump float;
uniform vec4 a;
uniform vec4 b;
varying vec2 uv;
void main() {
  vec4 t = sin(a) + cos(b) + radians(a) + degrees(b);
  vec4 e = exp2(a) + log2(abs(b) + 1.0) + sqrt(abs(a)) + inversesqrt(abs(b) + 1.0) + pow(abs(a), b);
  vec4 c = floor(a) + ceil(b) + fract(a) + mod(a, 2.0) + min(a, b) + max(a, b) + clamp(a, 0.0, 1.0) +
           mix(a, b, 0.5) + step(0.5, a) + smoothstep(0.0, 1.0, b) + sign(a) + abs(b);
  vec3 g = cross(a.xyz, b.xyz) + normalize(a.xyz) + reflect(a.xyz, b.xyz) + faceforward(a.xyz, b.xyz, a.xyz);
  float d = dot(a, b) + length(a) + distance(a, b);
  bvec4 r = lessThan(a, b);
  bool any_ = any(r) || all(equal(a, b)) || any(not(greaterThanEqual(a, b)));
  gl_FragColor = any_ ? t + e + c : vec4(g, d) + vec4(uv, 0.0, 0.0);
}
