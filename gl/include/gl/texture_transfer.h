// The bodies of the commands that change or read the texels of an existing
// texture level: glTexSubImage1D/2D/3D, glCompressedTexSubImage1D/2D/3D,
// glCopyTexImage1D/2D, glCopyTexSubImage1D/2D/3D, glGetTexImage and
// glGetCompressedTexImage. The dispatch tables reach them through their
// per-API entries; the 1D forms are desktop entries of their own.
#pragma once

#include <cstdint>

void __glim_TexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                          int32_t width, int32_t height, uint32_t format, uint32_t type,
                          const void* pixels);
void __glim_TexSubImage3D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                          int32_t zoffset, int32_t width, int32_t height, int32_t depth,
                          uint32_t format, uint32_t type, const void* pixels);
void __glim_CompressedTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset,
                                    int32_t yoffset, int32_t width, int32_t height,
                                    uint32_t format, int32_t imageSize, const void* data);
void __glim_CompressedTexSubImage3D(uint32_t target, int32_t level, int32_t xoffset,
                                    int32_t yoffset, int32_t zoffset, int32_t width,
                                    int32_t height, int32_t depth, uint32_t format,
                                    int32_t imageSize, const void* data);
void __glim_CopyTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t x,
                           int32_t y, int32_t width, int32_t height, int32_t border);
void __glim_CopyTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                              int32_t x, int32_t y, int32_t width, int32_t height);
void __glim_CopyTexSubImage3D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                              int32_t zoffset, int32_t x, int32_t y, int32_t width,
                              int32_t height);
void __glim_GetTexImage(uint32_t target, int32_t level, uint32_t format, uint32_t type,
                        void* pixels);
void __glim_GetCompressedTexImage(uint32_t target, int32_t level, void* img);
