// The file layer's internals that its tests look at.
#pragma once

#include <cstdint>
#include <string>

#include "archive/stream.h"

inline constexpr size_t kMaxFullPath = 255;  // bytes, without the NUL
inline constexpr int32_t kArchiveTableSize = 4096;
inline constexpr int32_t kOpenFileTableSize = 0x8000;
inline constexpr StreamHandle kHandleTag = 0xF0000000;

// The absolute, upper-cased, backslash-separated form of `path` against the
// host's current directory. False when it would be longer than kMaxFullPath
// bytes or the current directory cannot be had.
bool MakeFullPath(const char* path, uint32_t codePage, std::string* fullPath);

const std::string& GetArchiveExtension();  // "ARC" when none is set

int32_t GetOpenFileCount();
int32_t GetArchiveCount();
int32_t GetArchiveRefCount(int32_t archiveIndex);  // -1 for a free slot

// The archive that the last search found by its candidates.
struct LastArchiveCache {
  std::string cachedPath;
  uint32_t prefixLength = 0;  // bytes of cachedPath before ".extension"; 0: empty
  int32_t cachedIndex = 0;    // its archive-table slot when it was found
};
const LastArchiveCache& GetLastArchiveCache();

// The rest of this header expects the caller to hold the layer lock (tests
// run on one thread).

// A slot of the archive table holding the archive at `archivePath`, with one
// more reference; opened when no slot holds it. -1 on failure.
int32_t AcquireArchive(const std::string& archivePath, int32_t hint);
// Closes every archive that no open file uses.
void ReleaseIdleArchives();

enum class ArchiveSearch { kFound, kNone, kFailed };  // kFailed: a path too long, no current directory
struct ArchiveSearchResult {
  int32_t archiveIndex = -1;  // holds one reference taken by the search
  std::string archivePath;
  std::string innerPath;
};
ArchiveSearch FindArchiveForPath(const char* path, ArchiveSearchResult* result);

// Closes every file and archive, empties the cache and the extension, and
// marks the layer stopped.
void ResetFileLayerForTests();
