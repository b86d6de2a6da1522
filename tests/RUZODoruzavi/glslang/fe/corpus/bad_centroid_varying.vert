#version 120
centroid varying vec2 texel;
void main() {
  gl_Position = vec4(0.0);
}
