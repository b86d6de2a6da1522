// The per-application profile: loading "QMEApp.cfg", deciphering and
// checking its container, unpacking it into one block of linked records, and
// building the application record of a hardware device from it.
#include "platform/appprofile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/containers.h"
#include "platform/os.h"

namespace {

// Picks settings for the running process by testing its name, directory and nearby files against
// rules. Control starts in __glQ7BuildAppRecord, which makes a default record, then reads,
// deciphers, sizes, expands and matches, freeing each stage's buffer once it is no longer needed.
// Deciphering works in place and must come before sizing or expanding, because those read plain
// header words. Sizing and expanding share one routine, so both see the same layout, and matching
// reads the expanded block alone. Once the default record exists, a failure in a later stage
// leaves it as the result.
const char* g_rootOverride = nullptr;  // test seam; null outside tests

// Tried in this order. The first directory whose file opens wins; a bad file there does not lead
// on to the next one.
constexpr const char* kProfileDirectories[] = {
    "/usr/lib64/dri",
    "/usr/lib/dri",
    "/usr/lib/x86_64-linux-gnu/dri",
    "/usr/lib/i386-linux-gnu/dri",
};
constexpr uint32_t kProfilePathSize = 256;
constexpr uint32_t kProfileNameSize = 256;

constexpr int32_t kProfileFileName[] = {'Q', 'M', 'E', 'A', 'p', 'p', '.', 'c', 'f', 'g', 0};
// A process whose name equals this text character for character, case included, keeps the default
// record, and no profile is read for it.
constexpr int32_t kBlankD2DName[] = {'B', 'l', 'a', 'n', 'k', 'D', '2', 'D', '.', 'e', 'x', 'e', 0};
constexpr int32_t kUserSettingsFileName[] = {'Q', '7', 'U', 's', 'e', 'r', 'A',
                                             'p', 'p', '.', 'c', 'f', 'g', 0};

// Block sizes are returned in 32 bits, with 0 for failure, so the unpacking code sums in 64 bits
// and compares with this limit before narrowing.
constexpr uint32_t kMaxBlockSize = 0xFFFFFFFFu;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8. Values above 0xFFFFFFFC wrap to 0, so
// v must be bounded beforehand.
uint32_t alignUp4(uint32_t v) { return (v + 3u) & ~3u; }

uint32_t wideLength(const int32_t* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool wideEqual(const int32_t* a, const int32_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (!*a) return true;
  }
}

// Offsets in the container need not be multiples of four, so the word is copied out instead of
// being read through a cast pointer.
uint32_t loadWord(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Reads of the deciphered container, every one bounded by its length word n.
struct Container {
  const uint8_t* data;
  uint32_t n;

  // The offset is 64 bits wide so that adding 4 cannot wrap: 0xFFFFFFFE + 4 stays above any n and
  // is refused. On failure *out keeps its old value.
  bool word(uint64_t offset, uint32_t* out) const {
    if (offset + 4 > n) return false;
    *out = loadWord(data + offset);
    return true;
  }
  bool range(uint64_t offset, uint64_t length) const { return offset + length <= n; }
  // A zero-terminated string of 4-byte characters at offset; *chars counts
  // the characters and the terminator.
  bool string(uint64_t offset, uint32_t* chars) const {
    // The walk stops at a zero character or at the first word that would pass n, so a missing
    // terminator is a failure. With 'a', 'b', 0 at offset 100 it stops at p = 108 and counts (108
    // - 100) / 4 + 1 = 3.
    for (uint64_t p = offset;; p += 4) {
      uint32_t c;
      if (!word(p, &c)) return false;
      if (c == 0) {
        *chars = uint32_t((p - offset) / 4 + 1);
        return true;
      }
    }
  }
};

// Totals gathered by measure() and turned into area offsets by layoutOf(). Character counts
// include terminators, and a string named by two offsets counts twice because it is copied twice.
struct ProfileCounts {
  uint32_t entries = 0;
  uint64_t groups = 0;
  uint64_t matchers = 0;
  uint64_t settingsBlocks = 0;
  uint64_t fixedBytes = 0;
  uint64_t matcherChars = 0;
  uint64_t entryChars = 0;
};

// The areas of the unpacked block, in their order.
struct ProfileLayout {
  uint64_t entries, groups, matchers, settings, fixedData, matcherStrings, entryStrings, size;
};

// Each area starts where the one before it ends. Three settings blocks of 10 bytes take 30,
// rounded to 32 before the fixed data begins; the blocks themselves are packed without padding
// between them.
ProfileLayout layoutOf(const ProfileCounts& c, uint32_t settingsSize) {
  ProfileLayout l{};
  l.entries = sizeof(AppProfileHeader);
  l.groups = l.entries + uint64_t(c.entries) * sizeof(AppProfileEntry);
  l.matchers = l.groups + c.groups * sizeof(AppProfileGroup);
  l.settings = l.matchers + c.matchers * sizeof(AppProfileMatcher);
  // The areas behind the settings and the fixed data hold 4-byte characters:
  // they start on a multiple of four.
  l.fixedData = l.settings + ((c.settingsBlocks * settingsSize + 3) & ~uint64_t(3));
  l.matcherStrings = l.fixedData + ((c.fixedBytes + 3) & ~uint64_t(3));
  l.entryStrings = l.matcherStrings + 4 * c.matcherChars;
  l.size = l.entryStrings + 4 * c.entryChars;
  return l;
}

// The length word at offset 8 becomes the bound of all later reads, so the caller's buffer must
// really hold that many bytes; __glQ7DecipherAppProfile compares it with the file size. The words
// from offset 16 on are read only after the length is known to reach the first entry.
bool headerOf(const void* data, Container* box, uint32_t* headerWord, uint32_t* settingsSize,
              uint32_t* entryCount) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  if (loadWord(d) != kAppProfileMagic || loadWord(d + 4) != kAppProfileVersion) return false;
  *box = {d, loadWord(d + 8)};
  if (box->n < kAppProfileEntriesOffset) return false;
  *headerWord = loadWord(d + 16);
  *settingsSize = loadWord(d + 20);
  *entryCount = loadWord(d + 24);
  // A settings block must fit in the container.
  return *settingsSize <= box->n;
}

// Walks every entry, checking each offset and count against the container,
// and counts what the unpacked block holds. False when the contents leave
// the container or name an unknown matcher type.
bool measure(const Container& box, uint32_t settingsSize, uint32_t entryCount,
             ProfileCounts* counts) {
  // Entries follow one another without an index: 20 bytes for the entry, 4 for each group's
  // matcher count and 12 for each matcher. An entry with one group of two matchers takes 20 + 4 +
  // 24 = 48 bytes. Strings, settings and fixed data are reached by offset instead.
  uint64_t pos = kAppProfileEntriesOffset;
  for (uint32_t e = 0; e < entryCount; ++e) {
    uint32_t id = 0, s1 = 0, s2 = 0, settings = 0, groups = 0;
    if (!box.word(pos, &id) || !box.word(pos + 4, &s1) || !box.word(pos + 8, &s2) ||
        !box.word(pos + 12, &settings) || !box.word(pos + 16, &groups))
      return false;
    pos += 20;
    // Offset 0 means that the entry has no such string; chars is then still 0 and adds nothing.
    for (uint32_t offset : {s1, s2}) {
      uint32_t chars = 0;
      if (offset && !box.string(offset, &chars)) return false;
      counts->entryChars += chars;
    }
    if (settings) {
      if (!box.range(settings, settingsSize)) return false;
      ++counts->settingsBlocks;
    }
    for (uint32_t g = 0; g < groups; ++g) {
      uint32_t matchers = 0;
      if (!box.word(pos, &matchers)) return false;
      pos += 4;
      for (uint32_t m = 0; m < matchers; ++m) {
        uint32_t type = 0, fixed = 0, strings = 0;
        if (!box.word(pos, &type) || !box.word(pos + 4, &fixed) || !box.word(pos + 8, &strings))
          return false;
        pos += 12;
        // This must come before the type indexes the table. The second pass and ruleCrc() index
        // with the same type untested and rely on this check.
        if (type >= kAppMatcherTypeCount) return false;
        const AppMatcherType& t = AppMatcherTypeTable[type];
        if (t.fixedDataSize && !box.range(fixed, t.fixedDataSize)) return false;
        counts->fixedBytes += t.fixedDataSize;
        // A matcher's strings lie back to back, so each one starts right behind the terminator of
        // the one before.
        uint64_t at = strings;
        for (uint32_t k = 0; k < t.stringCount; ++k) {
          uint32_t chars = 0;
          if (!box.string(at, &chars)) return false;
          at += 4ull * chars;
          counts->matcherChars += chars;
        }
        // Keeps the work bounded by the size a block may have.
        if (4 * counts->matcherChars > kMaxBlockSize) return false;
      }
      counts->matchers += matchers;
    }
    counts->groups += groups;
    ++counts->entries;
    if (4 * counts->entryChars > kMaxBlockSize) return false;
  }
  return true;
}

// Copies a string of chars characters (the terminator included).
int32_t* copyString(const Container& box, uint32_t offset, uint32_t chars, uint8_t* base,
                    uint64_t* cursor) {
  // The cursor is an offset from base and moves on by the bytes copied, which packs successive
  // strings. Nothing is bounded here: chars must come from Container::string, and the area must
  // have been sized by measure().
  int32_t* out = reinterpret_cast<int32_t*>(base + *cursor);
  memcpy(out, box.data + offset, 4ull * chars);
  *cursor += 4ull * chars;
  return out;
}

// The CRC-32 of an entry's rules: group count, the groups' matcher counts,
// the matchers' types, then every matcher's fixed data and strings.
bool ruleCrc(const AppProfileEntry& entry, uint32_t* crc) {
  // This first pass adds up exactly what the puts below write, so a change to one must be made in
  // the other. The application id, the settings and the entry's own two strings are left out:
  // entries that differ only there get the same CRC.
  uint64_t bytes = 4;
  for (uint32_t g = 0; g < entry.groupCount; ++g) {
    const AppProfileGroup& group = entry.groups[g];
    bytes += 4;
    for (uint32_t m = 0; m < group.matcherCount; ++m) {
      const AppProfileMatcher& matcher = group.matchers[m];
      const AppMatcherType& t = AppMatcherTypeTable[matcher.type];
      bytes += 4 + t.fixedDataSize;
      const int32_t* s = matcher.strings;
      for (uint32_t k = 0; k < t.stringCount; ++k) {
        uint32_t chars = wideLength(s) + 1;
        bytes += 4ull * chars;
        s += chars;
      }
    }
  }
  if (bytes > kMaxBlockSize) return false;
  uint8_t* buffer = nullptr;
  if (osAllocMem(uint32_t(bytes), kTagDQ7, reinterpret_cast<void**>(&buffer)) != kOsMemOk)
    return false;
  uint8_t* p = buffer;
  auto put = [&p](const void* src, size_t n) {
    memcpy(p, src, n);
    p += n;
  };
  put(&entry.groupCount, 4);
  for (uint32_t g = 0; g < entry.groupCount; ++g) put(&entry.groups[g].matcherCount, 4);
  for (uint32_t g = 0; g < entry.groupCount; ++g)
    for (uint32_t m = 0; m < entry.groups[g].matcherCount; ++m)
      put(&entry.groups[g].matchers[m].type, 4);
  for (uint32_t g = 0; g < entry.groupCount; ++g) {
    for (uint32_t m = 0; m < entry.groups[g].matcherCount; ++m) {
      const AppProfileMatcher& matcher = entry.groups[g].matchers[m];
      const AppMatcherType& t = AppMatcherTypeTable[matcher.type];
      if (t.fixedDataSize) put(matcher.fixedData, t.fixedDataSize);
      const int32_t* s = matcher.strings;
      for (uint32_t k = 0; k < t.stringCount; ++k) {
        uint32_t chars = wideLength(s) + 1;
        put(s, 4ull * chars);
        s += chars;
      }
    }
  }
  *crc = __glQ7Crc32(buffer, uint32_t(bytes));
  osFreeMem(buffer);
  return true;
}

bool isSeparator(int32_t c) { return c == '/' || c == '\\'; }

}  // namespace

// Indexed by the type word of a matcher in the container, so the order of the rows is part of the
// file format. The sizes in a row drive measure(), the unpacking and ruleCrc() alike.
const AppMatcherType AppMatcherTypeTable[kAppMatcherTypeCount] = {
    {__glQ7AppMatchPathSuffix, 0, 1},
    {__glQ7AppMatchFileExists, 0, 1},
};

// Only the pointer is kept, so the string must outlive every load that uses it. Null switches the
// override off.
void osSetAppProfileRootOverride(const char* root) { g_rootOverride = root; }

// On success the caller owns *buffer and releases it with osFreeMem. On failure *buffer stays null
// and *size stays 0. The bytes are handed over as they stand in the file, still enciphered.
uint32_t osLoadAppProfile(const int32_t* name, void** buffer, uint32_t* size) {
  *buffer = nullptr;
  *size = 0;
  if (!name) return kStatusFailure;

  // The name as a multibyte string of at most kProfileNameSize bytes.
  char narrow[kProfileNameSize];
  uint32_t used = 0;
  for (const int32_t* c = name; *c; ++c) {
    char bytes[6];
    int32_t n = osWideToUtf8(bytes, c, 1);
    // The >= keeps one byte for the terminator, so at most 255 bytes of name pass.
    if (n <= 0 || used + uint32_t(n) >= kProfileNameSize) return kStatusFailure;
    memcpy(narrow + used, bytes, size_t(n));
    used += uint32_t(n);
  }
  narrow[used] = 0;

  int fd = -1;
  for (const char* dir : kProfileDirectories) {
    char path[kProfilePathSize];
    int length = snprintf(path, sizeof path, "%s/%s", dir, narrow);
    // snprintf returns the length it wanted to write, so a value of sizeof path or more means a
    // cut-off path. That directory is skipped, as a shortened path could name another file.
    if (length < 0 || uint32_t(length) >= sizeof path) continue;
    if (g_rootOverride) {
      char rooted[4096];
      // The override goes in front of the whole path: "/tmp/t" leads to
      // "/tmp/t/usr/lib64/dri/QMEApp.cfg".
      length = snprintf(rooted, sizeof rooted, "%s%s", g_rootOverride, path);
      if (length < 0 || uint32_t(length) >= sizeof rooted) continue;
      fd = open(rooted, O_RDONLY);
    } else {
      fd = open(path, O_RDONLY);
    }
    if (fd >= 0) break;
  }
  if (fd < 0) return kStatusFailure;

  uint64_t fileSize = osGetFileSize(fd);
  void* data = nullptr;
  // The size is tested before it is narrowed: 0x100000010 bytes would otherwise become an
  // allocation of 16.
  if (fileSize > 0xFFFFFFFFull || osAllocMem(uint32_t(fileSize), kTagDQ76, &data) != kOsMemOk) {
    close(fd);
    return kStatusFailure;
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    fputs("reset begin failed!\n", stderr);
    osFreeMem(data);
    close(fd);
    return kStatusFailure;
  }
  // One read has to deliver the whole file; a short count is an error and is not continued.
  ssize_t got = read(fd, data, size_t(fileSize));
  if (got < 0 || uint64_t(got) != fileSize) {
    fputs("read error!\n", stderr);
    osFreeMem(data);
    close(fd);
    return kStatusFailure;
  }
  close(fd);
  *buffer = data;
  *size = uint32_t(fileSize);
  return kStatusSuccess;
}

// Each block is deciphered in place, so the buffer is changed even when a later check fails, and a
// second call would decipher it twice.
uint32_t __glQ7DecipherAppProfile(void* buffer, uint32_t size) {
  // Too small for magic, version and length, or not whole blocks.
  if (!buffer || size < kAppProfileBlockSize || size % kAppProfileBlockSize) return kStatusFailure;
  uint8_t* d = static_cast<uint8_t*>(buffer);
  const AesDecryptSchedule& schedule = __glQ7AppProfileSchedule();
  for (uint32_t off = 0; off < size; off += kAppProfileBlockSize)
    __glQ7AesDecryptBlock(schedule, *reinterpret_cast<uint8_t(*)[16]>(d + off));

  uint32_t n = loadWord(d + 8);
  // The file is the container padded to whole blocks: n = 100 needs a size of 112. The sum is done
  // in 64 bits so that a huge n cannot wrap. Passing also proves that n is at most size, which the
  // CRC call below needs.
  if (uint64_t(size) != ((uint64_t(n) + 15) & ~uint64_t(15))) return kStatusFailure;
  if (loadWord(d) != kAppProfileMagic || loadWord(d + 4) != kAppProfileVersion)
    return kStatusFailure;
  // The CRC covers all n bytes and must come out as zero, so the container has to carry bytes that
  // bring it there.
  if (__glQ7Crc32(d, n) != 0) return kStatusFailure;
  return kStatusSuccess;
}

// With a null target it only measures; otherwise it fills the target, which must hold the measured
// size. It returns that size, or 0 on failure. The finished block points into itself, so it cannot
// be moved by copying its bytes, but it no longer needs data.
uint32_t __glQ7UnpackAppProfile(void* target, const void* data) {
  Container box{};
  uint32_t headerWord, settingsSize, entryCount;
  if (!data || !headerOf(data, &box, &headerWord, &settingsSize, &entryCount)) return 0;
  ProfileCounts counts;
  if (!measure(box, settingsSize, entryCount, &counts)) return 0;
  ProfileLayout l = layoutOf(counts, settingsSize);
  if (l.size > kMaxBlockSize) return 0;
  if (!target) return uint32_t(l.size);

  // Second pass: the contents were checked by measure().
  uint8_t* base = static_cast<uint8_t*>(target);
  // Pointers to absent strings, settings and fixed data are not written below; this fill is what
  // makes them null.
  memset(base, 0, size_t(l.size));
  auto* header = reinterpret_cast<AppProfileHeader*>(base);
  auto* entries = reinterpret_cast<AppProfileEntry*>(base + l.entries);
  auto* groups = reinterpret_cast<AppProfileGroup*>(base + l.groups);
  auto* matchers = reinterpret_cast<AppProfileMatcher*>(base + l.matchers);
  uint64_t settingsAt = l.settings, fixedAt = l.fixedData;
  uint64_t matcherStringsAt = l.matcherStrings, entryStringsAt = l.entryStrings;
  header->headerWord = headerWord;
  header->settingsSize = settingsSize;
  header->entryCount = entryCount;
  header->entries = entryCount ? entries : nullptr;

  uint64_t pos = kAppProfileEntriesOffset;
  for (uint32_t e = 0; e < entryCount; ++e) {
    AppProfileEntry& entry = entries[e];
    uint32_t s1 = 0, s2 = 0, settings = 0, chars = 0;
    box.word(pos, &entry.applicationId);
    box.word(pos + 4, &s1);
    box.word(pos + 8, &s2);
    box.word(pos + 12, &settings);
    box.word(pos + 16, &entry.groupCount);
    pos += 20;
    if (s1 && box.string(s1, &chars))
      entry.string1 = copyString(box, s1, chars, base, &entryStringsAt);
    if (s2 && box.string(s2, &chars))
      entry.string2 = copyString(box, s2, chars, base, &entryStringsAt);
    if (settings) {
      entry.settings = base + settingsAt;
      memcpy(entry.settings, box.data + settings, settingsSize);
      settingsAt += settingsSize;
    }
    // groups and matchers run through arrays shared by the whole profile: each entry takes the
    // next groupCount groups, and each group the next matcherCount matchers.
    entry.groups = entry.groupCount ? groups : nullptr;
    for (uint32_t g = 0; g < entry.groupCount; ++g) {
      AppProfileGroup& group = *groups++;
      box.word(pos, &group.matcherCount);
      pos += 4;
      group.matchers = group.matcherCount ? matchers : nullptr;
      for (uint32_t m = 0; m < group.matcherCount; ++m) {
        AppProfileMatcher& matcher = *matchers++;
        uint32_t fixed = 0, strings = 0;
        box.word(pos, &matcher.type);
        box.word(pos + 4, &fixed);
        box.word(pos + 8, &strings);
        pos += 12;
        const AppMatcherType& t = AppMatcherTypeTable[matcher.type];
        if (t.fixedDataSize) {
          matcher.fixedData = base + fixedAt;
          memcpy(base + fixedAt, box.data + fixed, t.fixedDataSize);
          fixedAt += t.fixedDataSize;
        }
        // Taken before the copies, since copyString() moves the cursor. It marks the first string,
        // and the others follow it.
        if (t.stringCount) matcher.strings = reinterpret_cast<int32_t*>(base + matcherStringsAt);
        uint64_t at = strings;
        for (uint32_t k = 0; k < t.stringCount; ++k) {
          box.string(at, &chars);
          copyString(box, uint32_t(at), chars, base, &matcherStringsAt);
          at += 4ull * chars;
        }
      }
    }
  }

  // This runs last because ruleCrc() follows the finished links. When a repeated CRC makes it
  // return 0, the block is already linked and filled, apart from the CRCs not yet reached. Two
  // entries without groups collide here, since both hash the same four zero bytes.
  for (uint32_t e = 0; e < entryCount; ++e) {
    if (!ruleCrc(entries[e], &entries[e].ruleCrc)) return 0;
    for (uint32_t earlier = 0; earlier < e; ++earlier)
      if (entries[earlier].ruleCrc == entries[e].ruleCrc) return 0;
  }
  return uint32_t(l.size);
}

uint32_t __glQ7GetAppProfileSize(const void* data) { return __glQ7UnpackAppProfile(nullptr, data); }

uint32_t __glQ7ExpandAppProfile(void* target, uint32_t expectedSize, const void* data) {
  // The target holds expectedSize bytes: nothing is written unless the
  // profile needs exactly that.
  if (!target || __glQ7UnpackAppProfile(nullptr, data) != expectedSize) return kStatusFailure;
  // This call can still fail, on a repeated rule CRC or a failed allocation in ruleCrc(), and by
  // then the target has been written.
  return __glQ7UnpackAppProfile(target, data) == expectedSize ? kStatusSuccess : kStatusFailure;
}

namespace {

// Members 1 to 7 of the record; the identity text behind starts on a
// multiple of four.
uint32_t recordHeaderSize(const AppProfileHeader* profile) {
  return alignUp4(kAppRecordSettingsOffset + profile->settingsSize);
}

}  // namespace

uint32_t __glQ7GetAppRecordSize(const AppProfileHeader* profile) {
  // Bounding the settings size first keeps the rounding in recordHeaderSize() from wrapping round
  // to a tiny header.
  if (!profile || profile->settingsSize > kMaxBlockSize - kAppRecordSettingsOffset - 3) return 0;
  // size goes into osGetProcessName as the header bytes in front of the text and comes back as the
  // total.
  uint32_t size = recordHeaderSize(profile);
  if (osGetProcessName(nullptr, 0, &size, nullptr, nullptr) != kStatusSuccess) return 0;
  return size;
}

// The record must hold the bytes that __glQ7GetAppRecordSize reports for this profile. Finding no
// matching entry is not an error.
uint32_t __glQ7MatchAppProfile(const AppProfileHeader* profile, HwAppRecord* record) {
  uint32_t capacity = __glQ7GetAppRecordSize(profile);
  if (capacity == 0) return kStatusFailure;
  uint32_t size = recordHeaderSize(profile);
  // Name and directory must be in the record before the loop, because the handlers read them from
  // there.
  uint32_t status = osGetProcessName(record, capacity, &size, &record->executableName,
                                     &record->executableDirectory);
  if (status != kStatusSuccess) return status;
  record->size = size;
  record->headerWord = profile->headerWord;
  record->settingsSize = profile->settingsSize;

  // Groups are alternatives, while the matchers within a group must all hold: groups {A, B} and
  // {C} match on A and B together, or on C. The first matching entry ends the search, so order in
  // the container is priority. An entry without groups never matches; a group without matchers
  // always does.
  for (uint32_t e = 0; e < profile->entryCount; ++e) {
    const AppProfileEntry& entry = profile->entries[e];
    bool matched = false;
    for (uint32_t g = 0; g < entry.groupCount && !matched; ++g) {
      const AppProfileGroup& group = entry.groups[g];
      bool all = true;
      for (uint32_t m = 0; m < group.matcherCount && all; ++m) {
        const AppProfileMatcher& matcher = group.matchers[m];
        if (matcher.type >= kAppMatcherTypeCount) {
          all = false;
          break;
        }
        all = AppMatcherTypeTable[matcher.type].handler(record, matcher.fixedData,
                                                        matcher.strings) == 1;
      }
      matched = all;
    }
    if (matched) {
      record->applicationId = entry.applicationId;
      // Copied and not linked, because __glQ7BuildAppRecord frees the profile while the record
      // lives on. recordHeaderSize() has reserved the room.
      if (entry.settings) memcpy(appRecordSettings(record), entry.settings, profile->settingsSize);
      break;
    }
  }
  return kStatusSuccess;
}

// Compares the pattern with the end of the directory plus the name. For "bin/app" and the name
// "app", n = 7 and l = 3, so k = 4: the directory must end in "bin/", as "/opt/bin/" does, and the
// rest must equal the name. Case counts, and the two kinds of separator are not treated as equal.
uint32_t __glQ7AppMatchPathSuffix(const HwAppRecord* record, const uint8_t*,
                                  const int32_t* strings) {
  const int32_t* name = record->executableName;
  if (!strings || !name) return 0;
  uint32_t n = wideLength(strings);
  uint32_t l = wideLength(name);
  if (n == l) return wideEqual(strings, name) ? 1 : 0;
  // With equal lengths already handled, this leaves n > l, so n - l - 1 cannot wrap.
  if (n < l) return 0;
  if (!isSeparator(strings[n - l - 1])) return 0;
  uint32_t k = n - l;
  const int32_t* dir = record->executableDirectory;
  if (!dir) return 0;
  uint32_t d = wideLength(dir);
  if (d < k) return 0;
  if (memcmp(strings, dir + (d - k), 4ull * k) != 0) return 0;
  return wideEqual(strings + k, name) ? 1 : 0;
}

// Tests for a file given relative to the executable's directory. For "/opt/app/bin/" and
// "../data/x", up becomes 2, the walk back keeps the 9 characters "/opt/app/", and the path tested
// is "/opt/app/data/x".
uint32_t __glQ7AppMatchFileExists(const HwAppRecord* record, const uint8_t*,
                                  const int32_t* strings) {
  const int32_t* dir = record->executableDirectory;
  if (!strings || !dir) return 0;
  const int32_t* rest = strings;
  // One step is spent on the directory's own trailing separator, so a string without a leading
  // ".." keeps the whole directory.
  uint32_t up = 1;
  while (rest[0] == '.' && rest[1] == '.' && isSeparator(rest[2])) {
    rest += 3;
    ++up;
  }
  // Walk back over `up` separators; the path keeps the directory up to and
  // including the last one passed.
  uint32_t d = wideLength(dir);
  uint32_t steps = 0;
  uint32_t keep = 0;
  for (uint32_t i = d; i > 0 && steps < up; --i) {
    if (isSeparator(dir[i - 1])) {
      ++steps;
      keep = i;
    }
  }
  // Climbing past the topmost separator counts as no match.
  if (steps < up) return 0;

  uint32_t restLength = wideLength(rest);
  uint64_t chars = uint64_t(keep) + restLength + 1;
  if (4 * chars > kMaxBlockSize) return 0;
  int32_t* path = nullptr;
  if (osAllocMem(uint32_t(4 * chars), kTagDQ7, reinterpret_cast<void**>(&path)) != kOsMemOk)
    return 0;
  memcpy(path, dir, 4ull * keep);
  memcpy(path + keep, rest, 4ull * restLength);
  uint32_t exists = 0;
  uint32_t status = osFileExistsW(path, &exists);
  osFreeMem(path);
  return status == kStatusSuccess && exists ? 1 : 0;
}

// Only a failed allocation of the default record is reported as an error. On success the caller
// owns *result.
uint32_t __glQ7BuildAppRecord(HwAppRecord** result, uint32_t platformProfile) {
  *result = nullptr;
  // The default record: a 48-byte header and the identity text.
  uint32_t size = kAppRecordDefaultHeaderSize;
  uint32_t capacity = kAppRecordMinimumSize;
  if (osGetProcessName(nullptr, 0, &size, nullptr, nullptr) == kStatusSuccess && size > capacity)
    capacity = size;
  HwAppRecord* record = nullptr;
  if (osAllocMem(capacity, kTagDQ7, reinterpret_cast<void**>(&record)) != kOsMemOk)
    return kStatusOutOfMemory;
  *result = record;
  size = kAppRecordDefaultHeaderSize;
  if (osGetProcessName(record, capacity, &size, &record->executableName,
                       &record->executableDirectory) != kStatusSuccess) {
    // Nothing of the failed call is kept: name and directory become null, and the size covers the
    // header alone.
    memset(record, 0, capacity);
    record->size = kAppRecordDefaultHeaderSize;
    return kStatusSuccess;
  }
  record->size = size;
  if (record->executableName && wideEqual(record->executableName, kBlankD2DName))
    return kStatusSuccess;

  void* file = nullptr;
  uint32_t fileSize = 0;
  uint32_t status = platformProfile ? osReadPlatformAppProfile(nullptr, &file, &fileSize)
                                    : osLoadAppProfile(kProfileFileName, &file, &fileSize);
  if (status != kStatusSuccess || !file) return kStatusSuccess;
  if (__glQ7DecipherAppProfile(file, fileSize) != kStatusSuccess) {
    osFreeMem(file);
    return kStatusSuccess;
  }
  uint32_t unpackedSize = __glQ7GetAppProfileSize(file);
  void* unpacked = nullptr;
  if (unpackedSize == 0 || osAllocMem(unpackedSize, kTagDQ7, &unpacked) != kOsMemOk) {
    osFreeMem(file);
    return kStatusSuccess;
  }
  // A profile that repeats a rule set is unpacked all the same and used.
  __glQ7ExpandAppProfile(unpacked, unpackedSize, file);
  osFreeMem(file);

  auto* profile = static_cast<const AppProfileHeader*>(unpacked);
  uint32_t recordSize = __glQ7GetAppRecordSize(profile);
  HwAppRecord* matched = nullptr;
  if (recordSize == 0 ||
      osAllocMem(recordSize, kTagDQ7, reinterpret_cast<void**>(&matched)) != kOsMemOk) {
    osFreeMem(unpacked);
    return kStatusSuccess;
  }
  status = __glQ7MatchAppProfile(profile, matched);
  // The matched record holds its own copy of the settings, so the profile can go before the status
  // is looked at.
  osFreeMem(unpacked);
  if (status != kStatusSuccess) {
    // Keep the default record rather than an empty one.
    osFreeMem(matched);
    return kStatusSuccess;
  }
  // The default record is released only now that its replacement is complete; until here *result
  // named it.
  osFreeMem(record);
  *result = matched;
  return kStatusSuccess;
}

// Either output may be null. Both arrays have static storage, so they stay valid after the call.
// They run in parallel: place 4 holds 7 in one and 2 in the other.
uint32_t __glQ7GetUserSettingsInfo(const int32_t** fileName, UserSettingsInfo* info) {
  static constexpr uint32_t kIds[kUserSettingsCount] = {0, 1, 2, 3, 7, 10, 11, 13};
  static constexpr uint32_t kDefaults[kUserSettingsCount] = {1, 1, 1, 1, 2, 2, 3, 3};
  if (fileName) *fileName = kUserSettingsFileName;
  if (info) *info = {kUserSettingsCount, 0x10100, kIds, kDefaults};
  return kStatusSuccess;
}
