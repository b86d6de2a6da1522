// The plain ES 2 vertex partner: a position and one varying.
attribute vec4 position;
varying vec2 uv;
void main() {
  uv = position.xy;
  gl_Position = position;
}
