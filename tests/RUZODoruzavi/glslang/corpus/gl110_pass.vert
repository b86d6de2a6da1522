// The plain desktop vertex partner.
varying vec2 uv;
void main() {
  uv = gl_Vertex.xy;
  gl_Position = gl_Vertex;
}
