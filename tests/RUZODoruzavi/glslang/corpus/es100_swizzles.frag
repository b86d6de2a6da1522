// Swizzles read and written, on locals and on the output.
precision mediump float;
uniform vec4 colour;
varying vec2 uv;
void main() {
  vec4 c = colour.wzyx;
  c.xy = uv.yx;
  c.zw += c.xx * 0.5;
  gl_FragColor.rgb = c.bgr;
  gl_FragColor.a = c.w;
}
