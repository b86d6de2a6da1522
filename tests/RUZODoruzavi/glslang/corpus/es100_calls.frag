// Calls with in, out and inout parameters, a function called in an argument
// of a call, an early return from a void function.
precision mediump float;
uniform vec4 colour;
uniform float level;
varying vec2 uv;
void split(in vec4 v, out vec2 low, inout vec2 high) {
  low = v.xy;
  high += v.zw;
}
float twice(float x) {
  return x * 2.0;
}
float add(float a, float b) {
  return a + b;
}
void paint(float x) {
  if (x < 0.0) {
    gl_FragColor = vec4(0.0);
    return;
  }
  gl_FragColor = vec4(x);
}
void main() {
  vec2 low;
  vec2 high = uv;
  split(colour, low, high);
  paint(add(level, twice(low.x)));
  gl_FragColor.xy += high;
}
