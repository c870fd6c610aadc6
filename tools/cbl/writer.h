// The archive writer: builds a whole archive file in memory.
#pragma once

#include <cstdint>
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
  int version = 4;          // 0 to 4
  uint32_t codePage = 932;  // written for version 4
  bool store = false;       // store every file unpacked
  int level = kPackLevelDefault;
  bool useFallbackKey = false;
};

// Folders are created for every parent a path names. Entries keep their
// order within a folder. Returns false with *error set on a bad entry list.
bool BuildArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options,
                  std::vector<uint8_t>* archiveBytes, std::string* error);
