// Texture completeness and parameters.
#pragma once

struct GLTextureObject;

// Recomputes the effective last level of a texture from its base level.
void __glUpdateTextureLastLevel(GLTextureObject* texture);
