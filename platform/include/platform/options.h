// Driver options: the reader of the option file "/etc/X11/reg_option.conf"
// (registry-style entries name,type,value separated by white space), the
// option block of the hardware device with every key's word, and the reader
// that fills the block with defaults and the file's values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- option file -------------------------------------------------------------

// Status codes of the option-file reader.
inline constexpr uint32_t kRegOptionMalformed = 1009;
inline constexpr uint32_t kRegOptionCannotOpen = 1011;
inline constexpr uint32_t kRegOptionNotFound = 1012;
inline constexpr uint32_t kRegOptionWriteUnsupported = 1013;

// Type codes reported with a value.
inline constexpr uint32_t kRegTypeString = 1;  // "REG_SZ"
inline constexpr uint32_t kRegTypeDword = 4;   // "REG_DWORD"

inline constexpr const char* kRegOptionPath = "/etc/X11/reg_option.conf";
inline constexpr uint32_t kRegOptionPathSize = 25;  // with its terminator
inline constexpr uint32_t kRegOptionEntrySize = 256;
inline constexpr uint32_t kRegOptionTypeSize = 32;
inline constexpr uint32_t kRegOptionValueSize = 128;
// Destination capacity: string options ("Q7GSZ" keys) and 32-bit options.
inline constexpr uint32_t kRegOptionStringCapacity = 4096;
inline constexpr uint32_t kRegOptionDwordCapacity = 4;

// A write request; bit 0 of flags asks for the write to be performed.
struct RegOptionRequest {
  uint32_t flags;
  const char* key;
  const void* value;
  uint32_t size;
};

// 0 when the entry was found and stored into destination, 1 otherwise (also
// for a null key or destination). The destination is written only on 0.
uint32_t osReadRegOption(void* device, uint32_t reserved, const char* key, void* destination);
// osReadRegOption; when the option is absent and writeBack is set, the key is
// passed to osWriteRegOption with flags and the destination as its value.
void osReadRegOptionEx(void* device, uint32_t flags, uint32_t writeBack, const char* key,
                       void* destination);
// 1 for a null value or size 0; else 0 (performing the write when flags bit 0
// is set, which leaves the file unchanged).
uint32_t osWriteRegOption(void* device, const RegOptionRequest* request);
uint32_t osWriteRegOptionValue(void* device, uint32_t flags, const char* key, uint32_t size,
                               const void* value);
// One lookup: 1 when the option was found and stored, else 0.
uint32_t osQueryRegOption(const char* key, void* destination);
void osSetRegOptionValue(const char* key, const void* value, uint32_t size);
uint32_t osWriteRegOptionFile(FILE* stream, const char* key, const void* value, uint32_t size);
// Writes kRegOptionPath into buffer (at least kRegOptionPathSize bytes).
uint32_t osGetRegOptionPath(char* buffer);
uint32_t osOpenRegOptionFile(void* ignored, const char* path, FILE** stream);
// *size holds the destination's capacity on entry and the value's size after
// a return of 0; type, destination and size are written only then.
uint32_t osFindRegOption(FILE* stream, const char* key, void* ignored, uint32_t* type,
                         void* destination, uint32_t* size);
uint32_t osReadRegOptionFile(FILE* stream, const char* key, uint32_t* type, void* destination,
                             uint32_t* size);
uint32_t osCloseRegOptionFile(FILE* stream);

// Test seam: a path read instead of kRegOptionPath (null: the real file).
void osSetRegOptionPathOverride(const char* path);

// ---- option block ------------------------------------------------------------

inline constexpr uint32_t kOptionDumpDirectorySize = 4096;
inline constexpr const char* kOptionDefaultDumpDirectory = "/tmp/";

// The driver options of a hardware device: one word per key, named after it,
// in the order of the key table (data/option_keys.tsv). The compiler option
// word and the game patch words are 64-bit, each read as two keys, low half
// first. Q7GDW_VIDEO_SIG_MODE's word is the video signature word.
struct HwOptionBlock {
  uint32_t Q7GDW_FBRender;
  uint32_t Q7GDW_AgpDisable;
  uint32_t Q7GDW_AgpVertexBuffer;
  uint32_t Q7GDW_AgpZL1;
  uint32_t Q7GDW_AgpZL2;
  uint32_t Q7GDW_AgpTexturing;
  uint32_t Q7GDW_DisableVBRenaming;
  uint32_t Q7GDW_MaxRenameBufNum;
  uint32_t Q7GDW_UseCPUBlt;
  uint32_t Q7GDW_QueuedFrames;
  uint32_t Q7GDW_ResourceSwapEnable;
  uint32_t Q7GDW_ForceTextureMultisample;
  uint32_t Q7GDW_DirectSysmemAccess;
  uint32_t Q7GDW_ConstSystemCache;
  uint32_t Q7GDW_DiscardSystemCache;
  uint32_t Q7GDW_SW_Resource_Upload;
  uint32_t Q7GDW_Allocation_Manager;
  uint32_t Q7GDW_MapOnLock;
  uint32_t Q7GDW_DisableMMIOFlip;
  uint32_t Q7GDW_MultiCoreEnable;
  uint32_t Q7GDW_HWHangDumpEnable;
  uint32_t Q7GDW_HWReset;
  uint32_t Q7GDW_DMASize;
  uint32_t Q7GDW_DMAType;
  uint32_t Q7GDW_DMAOff;
  uint32_t Q7GDW_GPULOAD_Enable;
  uint32_t Q7GDW_GPULOAD_GraphType;
  uint32_t Q7GDW_GPULOAD_Period;
  uint32_t Q7GDW_GPULOAD_IdleColor;
  uint32_t Q7GDW_GPULOAD_MediumColor;
  uint32_t Q7GDW_GPULOAD_HighColor;
  uint32_t Q7GDW_GPULOAD_GraphSize;
  uint32_t Q7GDW_GPULOAD_Position;
  uint32_t Q7GDW_GPULOAD_Rect0_LEFT;
  uint32_t Q7GDW_GPULOAD_Rect0_TOP;
  uint32_t Q7GDW_GPULOAD_Rect0_RIGHT;
  uint32_t Q7GDW_GPULOAD_Rect0_BOTTOM;
  uint32_t Q7GDW_GPULOAD_Rect1_LEFT;
  uint32_t Q7GDW_GPULOAD_Rect1_TOP;
  uint32_t Q7GDW_GPULOAD_Rect1_RIGHT;
  uint32_t Q7GDW_GPULOAD_Rect1_BOTTOM;
  char dumpDirectory[kOptionDumpDirectorySize];
  uint32_t Q7GDW_Dump_Command_Data;
  uint32_t Q7GDW_Dump_Render_Command;
  uint32_t Q7GDW_Dump_Shader_Code;
  uint32_t Q7GDW_Dump_Resource;
  uint32_t Q7GDW_TrySingleThreadRender;
  uint32_t Q7GDW_DefaultPoolSettings;
  uint32_t Q7GDW_UseCPUClearViews;
  uint32_t Q7GDW_AvoidMemoryOverlap;
  uint32_t Q7GDW_DumpTimeStamp;
  uint32_t Q7GDW_DumpTimeStampForPresentClear;
  uint32_t Q7GDW_DumpFrameBase;
  uint32_t Q7GDW_BridgeTimeStamp;
  uint32_t Q7GDW_ILACounterMode;
  uint32_t Q7GDW_CommandBufferSizeDivFactor;
  uint32_t Q7GDW_ForceDisableCeHostBltCopy;
  uint32_t Q7GDW_D3D_HWTnLEnable;
  uint32_t Q7GDW_D3D_HWVBDisable;
  uint32_t Q7GDW_D3D_SWTextureUpload;
  uint32_t Q7GDW_D3D_ForceSWTL;
  uint32_t Q7GDW_D3D_AGPVertexBuffer;
  uint32_t Q7GDW_D3D_ForceDInAGP;
  uint32_t Q7GDW_D3D_ForceZInAGP;
  uint32_t Q7GDW_D3D_ForceRTTextureInAGP;
  uint32_t Q7GDW_D3D_MultiSampleCount;
  uint32_t Q7GDW_D3D_BoxFilterCheck;
  uint32_t Q7GDW_D3D_AnisotropicFilter;
  uint32_t Q7GDW_D3D_MipmapLOD;
  uint32_t Q7GDW_D3D_ForceZDepth;
  uint32_t Q7GDW_D3D_HWIndexBuffer;
  uint32_t Q7GDW_D3D_DisableVBSysCache;
  uint32_t Q7GDW_D3D_ForceVBSysCacheToUserMem;
  uint32_t Q7GDW_D3D_SwCulling;
  uint32_t Q7GDW_D3D_TimeStampEnable;
  uint32_t Q7GDW_D3D_FastGlowEnable;
  uint32_t Q7GDW_D3D_ConstantRename;
  uint32_t Q7GDW_D3D_CreateInternalBackBuffer;
  uint32_t Q7GDW_D3D_MultiThreadCreateShader;
  uint32_t Q7GDW_D3D_StaticBranch;
  uint32_t Q7GDW_D3D_PS1XTexDimension;
  uint32_t Q7GDW_D3D_TexldLToTexld;
  uint32_t Q7GDW_D3D_PACK4SAMPLE;
  uint32_t Q7GDW_D3D_PACK4SAMPLE_DX9;
  uint32_t Q7GDW_D3D_SplitCMDBufferInUMD;
  uint32_t Q7GDW_D3D_UMDManagedDMABuffer;
  uint64_t compilerOptions;
  uint64_t gamePatchFlags0;
  uint64_t gamePatchFlags1;
  uint64_t gamePatchFlags2;
  uint64_t gamePatchData;
  uint32_t Q7GDW_Turnoff_OPT_From_Shader_NO;
  uint32_t Q7GDW_Compiler_Opt_DELAY_SCHEDULE_INST;
  uint32_t Q7GDW_Compiler_Opt_MERGE_STATIC_COMBINE;
  uint32_t Q7GDW_OGL_FastTriLinear;
  uint32_t Q7GDW_OGL_MultiSampleCount;
  uint32_t Q7GDW_OGL_AnisotropicFilter;
  uint32_t Q7GDW_OGL_PerPixelGamma;
  uint32_t Q7GDW_OGL_Enable2Pass;
  uint32_t Q7GDW_OGL_MipmapLOD;
  uint32_t Q7GDW_OGL_ForceZDepth;
  uint32_t Q7GDW_OGL_ENABLEHWNULL;
  uint32_t Q7GDW_OGL_VSYNC;
  uint32_t Q7GDW_OGL_ENABLEMULTICORE;
  uint32_t oglMultiCoreExtra;  // no key; 1
  uint32_t Q7GDW_OGL_IMMRESIDENTUPLOADTEXTURE;
  uint32_t Q7GDW_OGL_ENABLE_SKIP_DRAW;
  uint32_t Q7GDW_MultiG_Enable;
  uint32_t Q7GDW_MultiG_SmartCPUSync;
  uint32_t Q7GDW_MultiG_ForceDefaultMode;
  uint32_t Q7GDW_MultiG_DefaultMode;
  uint32_t Q7GDW_MultiG_SFRSplitTex;
  uint32_t Q7GDW_MultiG_SFRBltMergeTex;
  uint32_t Q7GDW_MultiG_SFRNotSplitMiplevel;
  uint32_t Q7GDW_MultiG_SFRAlternateCube;
  uint32_t Q7GDW_MultiG_AFRTripleBuffer;
  uint32_t Q7GDW_MultiG_AFRRenderTexBoth;
  uint32_t Q7GDW_MultiG_AFRBltMergeTex;
  uint32_t Q7GDW_MultiG_AFRRenderMipBoth;
  uint32_t Q7GDW_MULTIG_SkipFMerge;
  uint32_t Q7GDW_MultiG_TwoPassUpload;
  uint32_t Q7GDW_GDI_PuntGDIControl;
  uint32_t Q7GDW_VIDEO_SUBPICTYPE;
  uint32_t Q7GDW_VIDEO_DXVATrace;
  uint32_t Q7GDW_VIDEO_DXVADump;
  uint32_t Q7GDW_VIDEO_DXVADumpOnPlay;
  uint32_t Q7GDW_ChromoMode;
  uint32_t Q7GDW_ChromoLevel;
  uint32_t Q7GDW_ChromoColor;
  uint32_t Q7GDW_TonalAdjustment;
  uint32_t Q7GDW_MedianFilter;
  uint32_t Q7GDW_CinematicMode;
  uint32_t Q7GDW_NonlinearScaling;
  uint32_t Q7GDW_NonlinearScaleControl;
  uint32_t Q7GDW_VIDEO_EnableOverlay;
  uint32_t Q7GDW_PERF_ClipAll;
  uint32_t Q7GDW_PERF_ZfareqZnear;
  uint32_t Q7GDW_PERF_OneInstVS;
  uint32_t Q7GDW_PERF_TexSize1x1;
  uint32_t Q7GDW_PERF_TexSizeHalf;
  uint32_t Q7GDW_PERF_TexForceMipEn;
  uint32_t Q7GDW_PERF_TexSizeClamp;
  uint32_t Q7GDW_PERF_Tex32to16;
  uint32_t Q7GDW_PERF_NoStencil;
  uint32_t Q7GDW_PERF_NoDUpdate;
  uint32_t Q7GDW_PERF_NoAlphaTest;
  uint32_t Q7GDW_PERF_NoAlphaBlend;
  uint32_t Q7GDW_PERF_OneInstPS;
  uint32_t Q7GDW_PERF_NoDependentRead;
  uint32_t Q7GDW_PERF_ForceSmallTriReject;
  uint32_t Q7GDW_WaitChipIdlePerDraw;
  uint32_t Q7GDW_ZL1Enable;
  uint32_t Q7GDW_ZL2Enable;
  uint32_t Q7GDW_ZL1EndPipe;
  uint32_t Q7GDW_ZL2EndPipe;
  uint32_t Q7GDW_DisableZL2EndPipe;
  uint32_t Q7GDW_DisableZL3EndPipe;
  uint32_t Q7GDW_ForceZL2;
  uint32_t Q7GDW_ZAutoClear;
  uint32_t Q7GDW_DAutoClear;
  uint32_t Q7GDW_SAutoClear;
  uint32_t Q7GDW_TexAutoClear;
  uint32_t Q7GDW_ZCompression;
  uint32_t Q7GDW_DCompression;
  uint32_t Q7GDW_SCompression;
  uint32_t Q7GDW_TexCompression;
  uint32_t Q7GDW_XRGBPacking;
  uint32_t Q7GDW_ZL2ZL3BothEnable;
  uint32_t Q7GDW_BLOCKPOOL;
  uint32_t Q7GDW_DumpChipImagePerDraw;
  uint32_t Q7GDW_SendPerDrawCounter;
  uint32_t Q7GDW_FlushPipePerDraw;
  uint32_t Q7GDW_KickOffPerDraw;
  uint32_t Q7GDW_PerDrawNumber;
  uint32_t Q7GDW_CPUHWMBUFCOPY;
  uint32_t Q7GDW_Force3DBlt;
  uint32_t Q7GDW_ForceClipSpaceClipping;
  uint32_t Q7GDW_ForceSetupDot4;
  uint32_t Q7GDW_ZNonOverlapOptEnable;
  uint32_t Q7GDW_SNonOverlapOptEnable;
  uint32_t Q7GDW_DbNonOverlapOptEnable;
  uint32_t Q7GDW_TAGForceDX10;
  uint32_t Q7GDW_TAGDot6Precision;
  uint32_t Q7GDW_SliceEnableMask;
  uint32_t Q7GDW_ForceZClamp;
  uint32_t forceZClampExtra;  // no key; 1
  uint32_t Q7GDW_AntiLock;
  uint32_t Q7GDW_AntiLockForceKickoff;
  uint32_t Q7GDW_AntiLockTimeOut;
  uint32_t Q7GDW_AutoDrain;
  uint32_t Q7GDW_SsFastPathEn;
  uint32_t Q7GDW_AsFastPathEn;
  uint32_t Q7GDW_SsAsSlowPathForbid;
  uint32_t Q7GDW_SsEnableZEQWFastPath;
  uint32_t Q7GDW_Enable3DTiling;
  uint32_t Q7GDW_Enable_AF_TRI_Odd_Opt;
  uint32_t Q7GDW_Enable_AF_BL_Odd_Opt;
  uint32_t Q7GDW_Enable_AF_TRI_Angle_Opt;
  uint32_t Q7GDW_AF_TRI_Angle_Quality_Level;
  uint32_t Q7GDW_Enable_AF_TRI_Ratio_Opt;
  uint32_t Q7GDW_AF_TRI_Ratio_Quality_Level;
  uint32_t Q7GDW_Enable_AF_BL_Angle_Opt;
  uint32_t Q7GDW_AF_BL_ANGLE_Quality_Level;
  uint32_t Q7GDW_Enable_AF_BL_Ratio_Opt;
  uint32_t Q7GDW_AF_BL_Ratio_Quality_Level;
  uint32_t Q7GDW_CeCacheSectorMode;
  uint32_t Q7GDW_VsPrefetch;
  uint32_t Q7GDW_SkipSsGbc;
  uint32_t Q7GDW_SsMaxThreads;
  uint32_t Q7GDW_AsMaxThreads;
  uint32_t Q7GDW_PsMaxThreads;
  uint32_t Q7GDW_Skip_Draw_For_Dump_Shader;
  uint32_t Q7GDW_SignatureMode;
  uint32_t Q7GDW_Disable_8PPack;
  uint32_t Q7GDW_EnableTAA;
  uint32_t Q7DDM_ForceVsSIMD16;
  uint32_t Q7GDW_MaxTSFactor;
  uint32_t Q7GDW_ForceHittestSizeZero;
  uint32_t Q7GDW_GbcRangeRatio;
  uint32_t Q7GDW_UavOutOfBound;
  uint32_t Q7GDW_CEHOSTBLT;
  uint32_t Q7GDW_ClearRangeAtDiscardMaskWithRT;
  uint32_t Q7GDW_Enable_MemRange_Check;
  uint32_t Q7GDW_Enable_48KBSram;
  uint32_t Q7GDW_PRED_SURF_NUM;
  uint32_t Q7GDW_DUMP_START_MBIndex;
  uint32_t Q7GDW_DUMP_END_MBIndex;
  uint32_t Q7GDW_DUMP_MVP;
  uint32_t Q7GDW_VIDEO_SIG_MODE;
  uint32_t Q7GDW_OCL_ENABLE_CONTINUE_MODE;
  uint32_t Q7GDW_OCL_USE_UAV_FOR_BUFFER_LOAD_STORE;
  uint32_t Q7GDW_OCL_ENABLE_BUFFER_SAMPLE_OPT;
  uint32_t Q7GDW_Use_CnM_video_engine;
  uint32_t Q7GDW_Enable_CnM_Dump;
  uint32_t Q7GDW_Enable_CnM_Linear_Mode;
  uint32_t Q7GDW_Force_DecodeRT_PCIE;
  uint32_t Q7GDW_StereoVideo_ForceMode;
  uint32_t Q7GDW_Enable_VideoKey;
  uint32_t largeSurfaceSwitch;  // no key; 1 once the reader is done
};

// What the reader does for a key beyond storing its default and reading it.
enum class OptionRule : uint8_t {
  kNone,
  kPrelude,      // read first into a local word, no word in the block
  kPrintFilter,  // a process-wide print-filter word, read last
  kMaxRenameBufNum,
  kQueuedFrames,
  kAllocationManager,
  kDefaultPoolSettings,
  kD3DHwVbDisable,
  kCompilerLow,
  kCompilerHigh,
  kMultiGEnable,
  kMultiG,  // read only when Q7GDW_MultiG_Enable is non-zero
  kZAutoClear,
  kDAutoClear,
  kSAutoClear,
  kTexAutoClear,
  kZCompression,
  kDCompression,
  kSCompression,
  kZL2ZL3BothEnable,
  kFlushPipePerDraw,
  kKickOffPerDraw,
  kSsEnableZeqwFastPath,
  kForceVsSimd16,
  kForceHittestSizeZero,
  kUavOutOfBound,
  kCeHostBlt,
  kClearRangeAtDiscardMaskWithRT,
  kVideoSigMode,
};

inline constexpr uint32_t kOptionNoWord = 0xFFFFFFFFu;

// One row of the key table, in reading order.
struct OptionKeyRow {
  const char* key;
  uint32_t offset;        // byte offset of its 32-bit word in HwOptionBlock, or kOptionNoWord
  uint32_t defaultValue;  // before the application rules
  OptionRule rule;
};

// Generated from data/option_keys.tsv.
extern const OptionKeyRow kOptionKeyTable[];
extern const uint32_t kOptionKeyCount;  // every key the reader asks for

// The four process-wide print-filter words (Q7GDW_DebugPrintFilter,
// Q7GDW_D3DPrintFilter, Q7GDW_D3D9VidmmPrintFilter, Q7GDW_D3D10PrintFilter).
// Every device initialisation rewrites them, from any thread.
extern std::atomic<uint32_t> __glQ7PrintFilters[4];

struct HwAppRecord;

// What the defaults depend on, taken from the hardware device.
struct RegistryOptionSource {
  void* commandManager;          // handed to the file reader as its device (ignored there)
  const HwAppRecord* appRecord;  // application id and executable name; may be null
  // The chip identity record (bit 0 of word 3 is the chip bit); may be null.
  const uint32_t* chipIdentity;
};

// Fills the option block: every key's default (by application and chip), then
// the option file's value, then the adjustments that override the file.
void __glQ7ReadRegistryOptions(HwOptionBlock* options, const RegistryOptionSource& source,
                               uint32_t flags);
