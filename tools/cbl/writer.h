// The archive writer: builds a whole archive file in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tools/cbl/pack.h"

struct WriterEntry {
  std::string path;  // '/'-separated stored names (Shift_JIS bytes), letters as they are
  bool isFolder = false;
  std::vector<uint8_t> data;
  uint64_t lastWriteTime = 0;
};

struct WriterOptions {
  int version = kArchiveMaxVersion;       // 0 to 4
  uint32_t codePage = kShiftJisCodePage;  // written for version 4
  bool store = false;                     // store every file unpacked
  int level = kPackLevelDefault;
  bool useFallbackKey = false;
  // Files packed at once, each on a thread of its own; 1 packs on the
  // calling thread. The archive is the same whatever the number.
  int jobs = 1;
};

// Folders are created for every parent a path names. Entries keep their
// order within a folder. Returns false with *error set on a bad entry list.
// `filePlaced`, when given, is called on the calling thread as each file
// takes its place in the archive, in table order, with the file's size.
bool BuildArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options,
                  std::vector<uint8_t>* archiveBytes, std::string* error,
                  const std::function<void(uint64_t dataSize)>& filePlaced = nullptr);
