// The per-application profile "QMEApp.cfg": found in the DRI driver
// directories, deciphered (AES-256, ECB), checked (magic, version, length,
// CRC-32), unpacked into linked records and matched against the running
// process to give the hardware device its application record.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- AES-256 decryption ------------------------------------------------------

// The equivalent inverse cipher's schedule: fifteen round keys of four words.
struct AesDecryptSchedule {
  uint32_t words[60];
};

void __glQ7AesExpandDecryptKey(const uint8_t (&key)[32], AesDecryptSchedule* schedule);
void __glQ7AesDecryptBlock(const AesDecryptSchedule& schedule, uint8_t (&block)[16]);

// The schedule of the profile key (the build setting QM_APP_PROFILE_KEY).
const AesDecryptSchedule& __glQ7AppProfileSchedule();

// ---- the deciphered container ------------------------------------------------

inline constexpr uint32_t kAppProfileMagic = 0x43473751u;  // "Q7GC"
inline constexpr uint32_t kAppProfileVersion = 0x10000u;
inline constexpr uint32_t kAppProfileEntriesOffset = 28;
inline constexpr uint32_t kAppProfileBlockSize = 16;

// ---- the unpacked profile (one block) ----------------------------------------

struct AppProfileEntry;
struct AppProfileGroup;
struct AppProfileMatcher;

struct AppProfileHeader {
  uint32_t headerWord;
  uint32_t settingsSize;
  uint32_t entryCount;
  AppProfileEntry* entries;
};
static_assert(sizeof(AppProfileHeader) == 24);

struct AppProfileEntry {
  uint32_t applicationId;
  uint32_t ruleCrc;
  int32_t* string1;
  int32_t* string2;
  uint8_t* settings;  // null for none
  uint32_t groupCount;
  AppProfileGroup* groups;
};
static_assert(sizeof(AppProfileEntry) == 48);

struct AppProfileGroup {
  uint32_t matcherCount;
  AppProfileMatcher* matchers;
};
static_assert(sizeof(AppProfileGroup) == 16);

struct AppProfileMatcher {
  uint32_t type;
  const uint8_t* fixedData;
  const int32_t* strings;
};
static_assert(sizeof(AppProfileMatcher) == 24);

// ---- the application record ----------------------------------------------------

// Behind applicationId: the settings block (settingsSize bytes) at
// kAppRecordSettingsOffset, then the process identity text (directory,
// 4-byte zero, file name, 4-byte zero) that the two pointers point into.
struct HwAppRecord {
  uint32_t size;
  uint32_t headerWord;
  uint32_t settingsSize;
  int32_t* executableName;
  int32_t* executableDirectory;
  uint32_t applicationId;
};
static_assert(offsetof(HwAppRecord, settingsSize) == 8);
static_assert(offsetof(HwAppRecord, executableName) == 16);
static_assert(offsetof(HwAppRecord, executableDirectory) == 24);
static_assert(offsetof(HwAppRecord, applicationId) == 32);

inline constexpr uint32_t kAppRecordSettingsOffset = 36;
inline constexpr uint32_t kAppRecordDefaultHeaderSize = 48;
inline constexpr uint32_t kAppRecordMinimumSize = 768;

inline uint8_t* appRecordSettings(HwAppRecord* record) {
  return reinterpret_cast<uint8_t*>(record) + kAppRecordSettingsOffset;
}
inline const uint8_t* appRecordSettings(const HwAppRecord* record) {
  return reinterpret_cast<const uint8_t*>(record) + kAppRecordSettingsOffset;
}

// ---- matchers ----------------------------------------------------------------

using AppMatcherHandler = uint32_t (*)(const HwAppRecord* record, const uint8_t* fixedData,
                                       const int32_t* strings);
struct AppMatcherType {
  AppMatcherHandler handler;
  uint32_t fixedDataSize;
  uint32_t stringCount;
};
inline constexpr uint32_t kAppMatcherTypeCount = 2;
extern const AppMatcherType AppMatcherTypeTable[kAppMatcherTypeCount];

// 1 when the string is a tail of the executable's path holding its whole name.
uint32_t __glQ7AppMatchPathSuffix(const HwAppRecord* record, const uint8_t* fixedData,
                                  const int32_t* strings);
// 1 when the file the string names, relative to the executable's directory
// ("../" groups going up), exists.
uint32_t __glQ7AppMatchFileExists(const HwAppRecord* record, const uint8_t* fixedData,
                                  const int32_t* strings);

// ---- operations ----------------------------------------------------------------

// The whole file into a new "DQ76" buffer; 0, or kStatusFailure with null and 0.
uint32_t osLoadAppProfile(const int32_t* name, void** buffer, uint32_t* size);
// Deciphers in place and checks the container; 0 when valid, else kStatusFailure.
uint32_t __glQ7DecipherAppProfile(void* buffer, uint32_t size);
// The unpacked profile's size; 0 for a container whose contents are rejected.
uint32_t __glQ7GetAppProfileSize(const void* data);
// 0 when the unpack into target reports expectedSize, else kStatusFailure.
uint32_t __glQ7ExpandAppProfile(void* target, uint32_t expectedSize, const void* data);
// Null target: the size. Otherwise fills target and returns the size, or 0
// when an entry's rule CRC equals an earlier entry's. 0 too for contents
// whose offsets or counts leave the container.
uint32_t __glQ7UnpackAppProfile(void* target, const void* data);
// The size of this process's record for the profile; 0 when the query fails.
uint32_t __glQ7GetAppRecordSize(const AppProfileHeader* profile);
// Fills the record (of __glQ7GetAppRecordSize bytes) and applies the first
// matching entry; returns the status of the identity query.
uint32_t __glQ7MatchAppProfile(const AppProfileHeader* profile, HwAppRecord* record);

// Builds the application record of a hardware device: the default record,
// replaced by one from the profile when a valid profile is found. With
// platformProfile set the platform's profile source is asked instead of the
// file. 0, or kStatusOutOfMemory with *record null.
uint32_t __glQ7BuildAppRecord(HwAppRecord** record, uint32_t platformProfile);

// ---- user settings -------------------------------------------------------------

struct UserSettingsInfo {
  uint32_t count;
  uint32_t version;
  const uint32_t* ids;
  const uint32_t* defaults;
};
inline constexpr uint32_t kUserSettingsCount = 8;

uint32_t __glQ7GetUserSettingsInfo(const int32_t** fileName, UserSettingsInfo* info);

// Test seam: a directory put in front of each profile directory (null: none).
void osSetAppProfileRootOverride(const char* root);
