// Desktop 1.10 fixed-function lighting through the built-in uniform state:
// gl_LightSource, gl_FrontMaterial, the light model, texture matrices and
// fog, with integers that convert to float implicitly.
uniform int activeLights;
uniform bool twoSided;

varying vec4 frontColour;
varying vec4 backColour;
varying float fogDepth;

void pointLight(in int i, in vec3 eye, in vec3 ecPosition3, in vec3 normal,
                inout vec4 ambient, inout vec4 diffuse, inout vec4 specular) {
  vec3 VP = vec3(gl_LightSource[i].position) - ecPosition3;
  float d = length(VP);
  VP = normalize(VP);
  float attenuation = 1 / (gl_LightSource[i].constantAttenuation +
                           gl_LightSource[i].linearAttenuation * d +
                           gl_LightSource[i].quadraticAttenuation * d * d);
  vec3 halfVector = normalize(VP + eye);
  float nDotVP = max(0.0, dot(normal, VP));
  float nDotHV = max(0.0, dot(normal, halfVector));
  float pf = 0;
  if (nDotVP != 0)
    pf = pow(nDotHV, gl_FrontMaterial.shininess);
  ambient += gl_LightSource[i].ambient * attenuation;
  diffuse += gl_LightSource[i].diffuse * nDotVP * attenuation;
  specular += gl_LightSource[i].specular * pf * attenuation;
}

void directionalLight(in int i, in vec3 normal, inout vec4 ambient, inout vec4 diffuse,
                      inout vec4 specular) {
  float nDotVP = max(0.0, dot(normal, normalize(vec3(gl_LightSource[i].position))));
  float nDotHV = max(0.0, dot(normal, vec3(gl_LightSource[i].halfVector)));
  float pf = nDotVP == 0 ? 0 : pow(nDotHV, gl_FrontMaterial.shininess);
  ambient += gl_LightSource[i].ambient;
  diffuse += gl_LightSource[i].diffuse * nDotVP;
  specular += gl_LightSource[i].specular * pf;
}

vec4 shade(vec3 normal, vec3 ecPosition3) {
  vec4 ambient = vec4(0);
  vec4 diffuse = vec4(0);
  vec4 specular = vec4(0);
  vec3 eye = vec3(0, 0, 1);
  for (int i = 0; i < gl_MaxLights; i++) {
    if (i >= activeLights)
      break;
    if (gl_LightSource[i].position.w == 0)
      directionalLight(i, normal, ambient, diffuse, specular);
    else
      pointLight(i, eye, ecPosition3, normal, ambient, diffuse, specular);
  }
  vec4 colour = gl_FrontLightModelProduct.sceneColor + ambient * gl_FrontMaterial.ambient +
                diffuse * gl_FrontMaterial.diffuse;
  colour += specular * gl_FrontMaterial.specular;
  return clamp(colour, 0.0, 1.0);
}

void main() {
  vec4 ecPosition = gl_ModelViewMatrix * gl_Vertex;
  vec3 ecPosition3 = vec3(ecPosition) / ecPosition.w;
  vec3 normal = normalize(gl_NormalMatrix * gl_Normal);
  frontColour = shade(normal, ecPosition3);
  backColour = twoSided ? shade(-normal, ecPosition3) : frontColour;
  gl_FrontColor = frontColour;
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;
  fogDepth = abs(ecPosition.z);
  gl_FogFragCoord = fogDepth;
  gl_ClipVertex = ecPosition;
  gl_Position = ftransform();
}
