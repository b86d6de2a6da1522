// The OS layer: tagged zero-filled memory, locks, time, files, text
// conversion, process identity and the optional platform library; with the
// debug log and the driver's own small formatter.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstdint>

// Four ASCII characters, the first in the lowest byte.
constexpr uint32_t osTag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 |
         uint32_t(uint8_t(t[2])) << 16 | uint32_t(uint8_t(t[3])) << 24;
}
inline constexpr uint32_t kTagDQ7 = osTag("DQ7 ");
inline constexpr uint32_t kTagDQ7I = osTag("DQ7I");
inline constexpr uint32_t kTagDQ71 = osTag("DQ71");
inline constexpr uint32_t kTagDQ76 = osTag("DQ76");

// Status words of the service layer.
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusNotImplemented = 0x80000001u;
inline constexpr uint32_t kStatusOutOfMemory = 0x80000002u;
inline constexpr uint32_t kStatusRefusedEscape = 0x80000003u;
inline constexpr uint32_t kStatusFailure = 0x80000008u;

// Results of the memory routines.
inline constexpr uint32_t kOsMemOk = 0;
inline constexpr uint32_t kOsMemInvalidSize = 1;
inline constexpr uint32_t kOsMemExhausted = 3;

// The 40-byte lock object handed to mmEnterLock / mmLeaveLock.
struct OsUserObject {
  uint8_t bytes[40];
};
static_assert(sizeof(OsUserObject) == 40);

// ---- memory ----------------------------------------------------------------
uint32_t osAllocMem(uint32_t size, uint32_t tag, void** result);
uint32_t osAllocUserMem(uint32_t size, uint32_t tag, void** result);
uint32_t osFreeMem(void* p);
uint32_t osFreeUserMem(void* p);
void osFreeRaw(void* p);
uint32_t osGrowArray(void** array, uint32_t* count, uint32_t add, uint32_t elementSize);
uint32_t osEnsureUserObject(OsUserObject** object);

// Typed convenience over osAllocMem.
template <typename T>
inline uint32_t osAllocMemT(T** result, uint32_t tag = kTagDQ7, uint32_t count = 1) {
  return osAllocMem(uint32_t(sizeof(T) * count), tag, reinterpret_cast<void**>(result));
}

// ---- locks and time --------------------------------------------------------
int osMutexLock(pthread_mutex_t* m);
int osMutexUnlock(pthread_mutex_t* m);
void mmEnterLock(OsUserObject* lock);
void mmLeaveLock(OsUserObject* lock);
uint32_t osSleep(uint32_t microseconds);
uint32_t osGetProcessId();
uint32_t osGetThreadId();
uint64_t osGetTimeNs();

// ---- files and text --------------------------------------------------------
uint32_t osWriteTextFile(const char* path, const void* data, uint32_t length, uint32_t append);
uint64_t osGetFileSize(int fd);
uint32_t osFileExistsW(const int32_t* widePath, uint32_t* exists);
int32_t osUtf8ToWide(int32_t* out, const char* in, int32_t length);
int32_t osWideToUtf8(char* out, const int32_t* in, int32_t count);

// ---- process identity ------------------------------------------------------
// The record starts with the caller's header; the two pointers are stored at
// the offsets the caller names (the hardware device's identity record).
struct OsProcessNameRecord;
uint32_t osGetProcessName(void* record, void* ignored, uint32_t* size,
                          int32_t** namePtr = nullptr, int32_t** dirPtr = nullptr);
void osGetProcessBaseName(char* out /* at least 257 bytes */);

// ---- platform library and life cycle ---------------------------------------
uint32_t osLoadVmi();
uint32_t osUnloadVmi();
uint32_t osInitialize(uint64_t** record);
uint32_t osTerminate();
uint32_t osQueryPlatformCode();
uint32_t osReadPlatformAppProfile(void* ignored, void** buffer, uint32_t* size);
uint32_t osQueryDriverParameter(uint32_t id);

// ---- debug log and formatter -----------------------------------------------
void osDbgPrint(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void osLogWrite(const char* format, va_list args);
void osAssert(int condition, const char* expression, const char* file, int line);
uint32_t osFormatString(char* out, const char* format, ...);
uint32_t osFormatStringV(char* out, const char* format, va_list args);
char* osFormatDecimal(int32_t value, char* out);
char* osFormatHex(uint32_t value, char* out);
char* osFormatFloat(char* out, float value);
void osFormatFixed(char* out, float value);

// Log switch and level mask (off and 1 unless a test or an option sets them).
void osSetLogSwitch(uint32_t on);
void osSetLogLevelMask(uint32_t mask);
