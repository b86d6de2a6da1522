vec4 uniform offset;
void main() {
  gl_Position = offset;
}
