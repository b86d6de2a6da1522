// The imaging records of a context: the three convolution filters, the six
// colour tables (three with their proxies), the histogram with its proxy and
// minmax. They live in the context's pixel state and are initialised and
// freed with it.
#pragma once

#include <cstdint>

// One convolution filter. The image holds 32-bit floats, as many per texel as
// the base format has components, tightly packed (a separable filter's row
// filter followed by its column filter); it is sized for four floats per
// texel whatever the format.
struct GLConvolutionFilter {
  uint32_t target;          // GL_CONVOLUTION_1D, GL_CONVOLUTION_2D, GL_SEPARABLE_2D
  int32_t width;            // 0 until defined
  int32_t height;           // 1 for a defined 1D filter; 0 until defined
  uint32_t imageFormat;     // base format of the stored image
  uint32_t internalFormat;  // as the application gave it; GL_RGBA initially
  uint32_t filterFormat;    // base format again; picks the convolution kernel
  uint32_t imageType;       // GL_FLOAT once defined
  float* image;             // owned; null until defined
  float filterScale[4];     // RGBA; 1.0 initially
  float filterBias[4];      // RGBA; 0.0 initially
  uint32_t borderMode;      // GL_REDUCE initially
  float borderColor[4];     // RGBA; 0.0 initially
};

inline constexpr int32_t kGLConvolution1D = 0, kGLConvolution2D = 1, kGLSeparable2D = 2;
inline constexpr int32_t kGLConvolutionFilterCount = 3;

// One colour table. Entries are 32-bit floats, as many per entry as the
// base format has components, tightly packed; at most 131072 bytes.
struct GLColorTable {
  uint32_t target;          // fixed at context creation
  uint32_t internalFormat;  // as the application passed it; GL_RGBA initially
  float* image;             // owned; never set for proxies; null initially
  int32_t width;            // entries; 0 initially
  uint32_t storageType;     // GL_FLOAT once defined
  uint32_t imageFormat;     // base format
  uint32_t lookupFormat;    // base format again; the lookup stage switches on it
  int32_t redSize, greenSize, blueSize, alphaSize, luminanceSize, intensitySize;
  float scale[4];           // RGBA; 1.0 initially
  float bias[4];            // RGBA; 0.0 initially
};

// GL_COLOR_TABLE, GL_POST_CONVOLUTION_COLOR_TABLE,
// GL_POST_COLOR_MATRIX_COLOR_TABLE, then their proxies in the same order.
inline constexpr int32_t kGLColorTableCount = 6;
inline constexpr int32_t kGLColorTableProxyFirst = 3;

// The histogram or its proxy. Counters: width bins of as many 32-bit
// counters as the base format has components, bin after bin; at most
// 131072 bytes; they wrap at 2^32.
struct GLHistogram {
  uint32_t* counters;       // owned; never set for the proxy; null initially
  int32_t byteSize;
  int32_t width;            // bins; 0 initially
  uint32_t baseFormat;
  uint32_t internalFormat;  // as the application passed it; GL_RGBA initially
  uint32_t counterFormat;   // base format again
  uint32_t counterType;     // GL_UNSIGNED_INT
  int32_t redSize, greenSize, blueSize, alphaSize, luminanceSize;
  uint8_t sink;
};

// GL_HISTOGRAM, then GL_PROXY_HISTOGRAM.
inline constexpr int32_t kGLHistogramCount = 2;

// Minmax: with n the component count of the base format, minima in values
// 0 .. n-1 and maxima in values n .. 2n-1.
struct GLMinmax {
  float values[8];
  uint32_t baseFormat;      // GL_RGBA initially
  uint32_t internalFormat;  // GL_RGBA initially
  uint32_t valueFormat;     // base format again
  uint32_t valueType;       // GL_FLOAT
  uint8_t sink;
};

// What a minmax reset leaves: the minima at the largest float, the maxima at
// the most negative one.
inline constexpr float kGLMinmaxResetMin = 3.4028235e38f;
inline constexpr float kGLMinmaxResetMax = -3.4028235e38f;

// The imaging records in the context's pixel state.
struct GLImagingState {
  GLConvolutionFilter convolution[kGLConvolutionFilterCount];  // 1D, 2D, separable
  GLColorTable colorTables[kGLColorTableCount];
  GLHistogram histograms[kGLHistogramCount];                   // histogram, proxy
  GLMinmax minmax;
};

struct GLContext;

// The base format of an imaging internal format (GL_ALPHA, GL_RGB, GL_RGBA,
// GL_LUMINANCE, GL_LUMINANCE_ALPHA or GL_INTENSITY), 0 for any other value.
uint32_t __glImagingBaseFormat(uint32_t internalFormat);
// Components of an imaging base format (1 to 4), 0 for anything else.
int32_t __glImagingComponents(uint32_t baseFormat);

// Sets every imaging record to its initial values (no storage), and frees
// the storage the records own.
void __glInitImagingState(GLContext* gc);
void __glFreeImagingState(GLContext* gc);
