#version 130
// A declaration as the body of an if statement, in a scope of its own.
uniform float level;
void main() {
  if (level > 0.5)
    float unused = 1.0;
  gl_Position = vec4(level);
}
