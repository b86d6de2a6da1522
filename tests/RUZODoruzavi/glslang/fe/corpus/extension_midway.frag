#version 120
// An #extension directive after declarations enables its words from there
// on: the texture-rectangle sampler is declared after it.
uniform sampler2D image;
vec4 early() { return texture2D(image, vec2(0.5)); }
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect rect;
void main() {
  gl_FragColor = early() + texture2DRect(rect, gl_FragCoord.xy);
}
