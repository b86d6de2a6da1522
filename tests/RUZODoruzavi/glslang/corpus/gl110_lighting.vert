// Built-in uniforms and attributes of the fixed pipeline in a desktop 1.10
// vertex shader.
varying vec4 lit;
void main() {
  vec3 n = normalize(gl_NormalMatrix * gl_Normal);
  vec3 l = normalize(gl_LightSource[0].position.xyz);
  float d = max(dot(n, l), 0.0);
  lit = gl_FrontMaterial.ambient + gl_LightSource[0].diffuse * gl_FrontMaterial.diffuse * d;
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
