// The option file reader. Every lookup opens the file, scans it from the
// start and closes it again, so nothing is cached and lookups from several
// threads do not interfere.
#include <cstdint>
#include <cstring>

#include "platform/options.h"

namespace {

// Test seam; null outside tests.
const char* g_pathOverride = nullptr;

bool isWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the next run of non-white characters. Keeps at most
// kRegOptionEntrySize - 1 of them in entry (zero-terminated); the rest of an
// over-long run is consumed and reported through *overlong. *hasHash tells
// whether "#" occurs anywhere in the run. False at the end of the file.
bool readEntry(FILE* stream, char (&entry)[kRegOptionEntrySize], bool* overlong, bool* hasHash) {
  memset(entry, 0, sizeof entry);
  *overlong = false;
  *hasHash = false;
  int c;
  do {
    c = fgetc(stream);
  } while (c != EOF && isWhite(c));
  if (c == EOF) return false;
  uint32_t length = 0;
  for (; c != EOF && !isWhite(c); c = fgetc(stream)) {
    if (c == '#') *hasHash = true;
    if (length < kRegOptionEntrySize - 1)
      entry[length++] = char(c);
    else
      *overlong = true;
  }
  return true;
}

// The name field is the text before the first comma (the whole entry when it
// has none); an entry belongs to a key only when that field equals the key.
bool nameMatches(const char* entry, bool overlong, const char* key) {
  const char* comma = strchr(entry, ',');
  if (!comma && overlong) return false;  // the name runs past what was kept
  size_t nameLength = comma ? size_t(comma - entry) : strlen(entry);
  return nameLength == strlen(key) && memcmp(entry, key, nameLength) == 0;
}

// Decimal conversion: one optional sign, digits up to the first non-digit,
// saturating at the bounds of a signed 64-bit integer; the low 32 bits kept.
uint32_t parseDword(const char* text) {
  while (isWhite(uint8_t(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    uint64_t digit = uint64_t(*text - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  uint64_t bits = negative ? uint64_t(0) - magnitude : magnitude;
  return uint32_t(bits);
}

}  // namespace

void osSetRegOptionPathOverride(const char* path) { g_pathOverride = path; }

uint32_t osGetRegOptionPath(char* buffer) {
  memcpy(buffer, kRegOptionPath, kRegOptionPathSize);
  return 1;
}

uint32_t osOpenRegOptionFile(void*, const char* path, FILE** stream) {
  *stream = fopen(path, "r");
  return *stream ? 0 : kRegOptionCannotOpen;
}

uint32_t osCloseRegOptionFile(FILE* stream) {
  if (stream) fclose(stream);
  return 0;
}

uint32_t osFindRegOption(FILE* stream, const char* key, void*, uint32_t* type, void* destination,
                         uint32_t* size) {
  if (!stream) return kRegOptionNotFound;
  return osReadRegOptionFile(stream, key, type, destination, size);
}

uint32_t osReadRegOptionFile(FILE* stream, const char* key, uint32_t* type, void* destination,
                             uint32_t* size) {
  const uint32_t capacity = *size;
  if (fseek(stream, 0, SEEK_SET) != 0) return kRegOptionNotFound;

  char entry[kRegOptionEntrySize];
  bool overlong = false;
  bool hasHash = false;
  for (;;) {
    if (!readEntry(stream, entry, &overlong, &hasHash)) return kRegOptionNotFound;
    if (hasHash) continue;
    if (nameMatches(entry, overlong, key)) break;
  }
  // This entry decides, well-formed or not.
  if (overlong) return kRegOptionMalformed;

  char typeField[kRegOptionTypeSize] = {};
  char valueField[kRegOptionValueSize] = {};
  uint32_t typeLength = 0;
  uint32_t valueLength = 0;
  uint32_t commas = 0;
  for (const char* p = entry; *p; ++p) {
    if (*p == ' ' || *p == '\t') continue;
    if (*p == ',') {
      if (++commas == 3) return kRegOptionMalformed;
      continue;
    }
    if (commas == 1) {
      if (typeLength == kRegOptionTypeSize - 1) return kRegOptionMalformed;
      typeField[typeLength++] = *p;
    } else if (commas == 2) {
      if (valueLength == kRegOptionValueSize - 1) return kRegOptionMalformed;
      valueField[valueLength++] = *p;
    }
  }

  if (strcmp(typeField, "REG_DWORD") == 0) {
    if (capacity < 4) return kRegOptionMalformed;
    uint32_t value = parseDword(valueField);
    memcpy(destination, &value, 4);
    *type = kRegTypeDword;
    *size = 4;
    return 0;
  }
  if (strcmp(typeField, "REG_SZ") == 0) {
    // A text that does not fit the destination (a 32-bit option written as
    // a string) fails the lookup rather than being cut.
    if (valueLength + 1 > capacity) return kRegOptionMalformed;
    memcpy(destination, valueField, valueLength + 1);
    *type = kRegTypeString;
    *size = valueLength + 1;
    return 0;
  }
  return kRegOptionMalformed;
}

uint32_t osQueryRegOption(const char* key, void* destination) {
  uint32_t size =
      strncmp(key, "Q7GSZ", 5) == 0 ? kRegOptionStringCapacity : kRegOptionDwordCapacity;
  char path[kRegOptionPathSize];
  osGetRegOptionPath(path);
  FILE* stream = nullptr;
  if (osOpenRegOptionFile(nullptr, g_pathOverride ? g_pathOverride : path, &stream) != 0) return 0;
  uint32_t type = 0;
  uint32_t status = osFindRegOption(stream, key, nullptr, &type, destination, &size);
  osCloseRegOptionFile(stream);
  return status == 0 && size != 0 ? 1 : 0;
}

uint32_t osReadRegOption(void*, uint32_t, const char* key, void* destination) {
  if (!key || !destination) return 1;
  return osQueryRegOption(key, destination) ? 0 : 1;
}

void osReadRegOptionEx(void* device, uint32_t flags, uint32_t writeBack, const char* key,
                       void* destination) {
  if (osReadRegOption(device, 0, key, destination) == 1 && writeBack) {
    RegOptionRequest request = {flags, key, destination, 4};
    osWriteRegOption(device, &request);
  }
}

uint32_t osWriteRegOption(void*, const RegOptionRequest* request) {
  if (!request || !request->value || request->size == 0) return 1;
  if (request->flags & 1) osSetRegOptionValue(request->key, request->value, request->size);
  return 0;
}

uint32_t osWriteRegOptionValue(void* device, uint32_t flags, const char* key, uint32_t size,
                               const void* value) {
  RegOptionRequest request = {flags, key, value, size};
  return osWriteRegOption(device, &request);
}

void osSetRegOptionValue(const char* key, const void* value, uint32_t size) {
  char path[kRegOptionPathSize];
  osGetRegOptionPath(path);
  FILE* stream = nullptr;
  osOpenRegOptionFile(nullptr, g_pathOverride ? g_pathOverride : path, &stream);
  osWriteRegOptionFile(stream, key, value, size);
  osCloseRegOptionFile(stream);
}

uint32_t osWriteRegOptionFile(FILE*, const char*, const void*, uint32_t) {
  return kRegOptionWriteUnsupported;
}
