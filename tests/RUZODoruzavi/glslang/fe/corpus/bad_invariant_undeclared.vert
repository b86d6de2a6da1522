#version 120
invariant position;
void main() {
  gl_Position = vec4(0.0);
}
