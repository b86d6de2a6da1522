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
// Sizes are byte counts; memory is always zero-filled. The tag names the
// owner in the call and is not stored.
uint32_t osAllocMem(uint32_t size, uint32_t tag, void** result);
uint32_t osAllocUserMem(uint32_t size, uint32_t tag, void** result);
uint32_t osFreeMem(void* p);
uint32_t osFreeUserMem(void* p);
void osFreeRaw(void* p);
// Forms of osAllocMem / osFreeMem for callback tables that pass a context
// first; the context is ignored.
uint32_t osAllocMemFwd(void* ignored, uint32_t size, uint32_t tag, void** result);
uint32_t osFreeMemFwd(void* ignored, void* p);
// Grows *array by add zeroed elements of elementSize bytes. On failure (1 or
// 3) the array and the count are left as they were.
uint32_t osGrowArray(void** array, uint32_t* count, uint32_t add, uint32_t elementSize);
// 1 when *object is already set; else allocates it: 0, or 3 without memory.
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
// A full memory barrier on every running thread of the process, so that a
// thread's plain store before a load is seen by this thread after the call
// (the other side needs only a compiler barrier). Nothing on kernels that
// offer none (before 4.3).
void osProcessMemoryBarrier();

// ---- files and text --------------------------------------------------------
// Writes length bytes (0: data is a string). append 0 creates or truncates
// the file; otherwise writes at the end of an existing file (a missing file
// is not created). 1 when every byte was written, else 0.
uint32_t osWriteTextFile(const char* path, const void* data, uint32_t length, uint32_t append);
// The size of an open file, or all bits set on failure.
uint64_t osGetFileSize(int fd);
// Stores 1 in *exists when the file named by the zero-terminated wide path
// exists, else 0. Returns 0, or kStatusFailure (with *exists 0) when the
// path's UTF-8 form does not fit the 511-byte conversion buffer.
uint32_t osFileExistsW(const int32_t* widePath, uint32_t* exists);
// Decodes length bytes; returns the wide characters written (no terminator),
// 0 for length <= 0 or a continuation byte where a character must begin.
// out must hold length characters.
int32_t osUtf8ToWide(int32_t* out, const char* in, int32_t length);
// Encodes count characters; returns the bytes written (no terminator). out
// must hold 6 * count bytes.
int32_t osWideToUtf8(char* out, const int32_t* in, int32_t count);

// Readers of the file kHgpPath.
inline constexpr const char* kHgpPath = "/usr/lib/x86_64-linux-gnu/dri/Q7vGPsh.hgp";
// The whole file into a new "DQ76" buffer (released with osFreeMem).
uint32_t osReadHgpFile(void** buffer, uint32_t* size);
// count bytes at offset into out.
uint32_t osReadHgpFileAt(uint32_t offset, uint32_t count, void* out);
// The same for any path.
uint32_t osReadWholeFile(const char* path, void** buffer, uint32_t* size);
uint32_t osReadFileAt(const char* path, uint32_t offset, uint32_t count, void* out);

// ---- process identity ------------------------------------------------------
// On entry *size holds the caller's header length H; it becomes
// H + 4 * (characters of the executable path) + 8. With a null record that is
// all (a size query). Otherwise the record (capacity bytes) is zero-filled for
// the new size and receives behind the header the executable's directory
// (with its final "/"), a 4-byte zero, its file name and a 4-byte zero, as
// 4-byte characters; *namePtr and *dirPtr (either may be null, and may lie
// inside the record) receive pointers to the two strings. Returns 0, or
// kStatusFailure when the path cannot be read or the record is too small.
uint32_t osGetProcessName(void* record, uint32_t capacity, uint32_t* size,
                          int32_t** namePtr, int32_t** dirPtr);
// The base name of the first word of /proc/self/cmdline, cut at its first
// blank; an empty string when it cannot be read.
inline constexpr uint32_t kOsBaseNameBufferSize = 257;
void osGetProcessBaseName(char* out /* at least kOsBaseNameBufferSize bytes */);

// ---- platform library and life cycle ---------------------------------------
// vmiOption is the value of the option Q7GDW_OGL_VMI.
uint32_t osLoadVmi(uint32_t vmiOption);
uint32_t osUnloadVmi(uint32_t vmiOption);
// 1 while the platform library and its entry are loaded, else 0.
uint32_t osVmiPresent();
uint32_t osInitialize(uint64_t** record);
uint32_t osTerminate();
uint32_t osQueryPlatformCode();
uint32_t osReadPlatformAppProfile(void* ignored, void** buffer, uint32_t* size);
uint32_t osQueryDriverParameter(uint32_t id);

// ---- debug log and formatter -----------------------------------------------
inline constexpr uint32_t kOsLogLineSize = 1024;
inline constexpr const char* kOsLogFileName = "Q7Driver.out";
void osDbgPrint(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void osLogWrite(const char* format, va_list args);
void osAssert(int condition, const char* expression, const char* file, int line);
// %d %x (eight upper-case digits) %s %f; no flags or widths. The caller's
// buffer must be large enough. Returns 0.
uint32_t osFormatString(char* out, const char* format, ...);
uint32_t osFormatStringV(char* out, const char* format, va_list args);
// The number writers return the position after the last character and write
// no terminator.
char* osFormatDecimal(int32_t value, char* out);
char* osFormatHex(uint32_t value, char* out);
char* osFormatFloat(char* out, float value);
// Five decimals, zero-terminated (at most 25 bytes).
void osFormatFixed(char* out, float value);

// Log switch and level mask (off and 1 unless a test or an option sets them).
void osSetLogSwitch(uint32_t on);
void osSetLogLevelMask(uint32_t mask);
