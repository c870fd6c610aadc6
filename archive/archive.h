// The archive reader: opening an archive file, looking entries up by their
// inner path, and reading an entry as a stream.
//
// The functions declared here are what the file layer and the tools build on;
// their signatures stay. The types' fields are the reader's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostfile.h"

inline constexpr uint16_t kArchiveSignature = 0x5844;  // the bytes 0x44 0x58
inline constexpr uint16_t kArchiveMaxVersion = 4;
inline constexpr uint32_t kStoredUnpacked = 0xFFFFFFFF;  // packedSize of an entry stored as it is
inline constexpr uint32_t kAttributeFolder = 0x10;

using ArchiveKey = std::array<uint8_t, 12>;
ArchiveKey BuildDefaultKey();
ArchiveKey BuildFallbackKey();
// XORs bytes read at `fileOffset` with the key; the same call scrambles.
void Scramble(uint8_t* bytes, size_t count, uint64_t fileOffset, const ArchiveKey& key);

enum class LeadByteRule { kShiftJis, kEveryHighByte };

struct Archive;        // an opened archive: header, key, tables in memory, its own file handle
struct ArchiveStream;  // an open entry
struct FileRecord;     // an entry's record in the archive's tables

// False on failure, with nothing left open or allocated.
bool OpenArchive(const char* fullPath, Archive* archive);
void CloseArchive(Archive* archive);

const FileRecord* FindEntry(const Archive& archive, const char* innerPath);

bool OpenEntry(Archive& archive, const char* innerPath, ArchiveStream* stream);
uint32_t ReadEntry(ArchiveStream* stream, void* buffer, uint32_t count);  // bytes copied
void SeekEntry(ArchiveStream* stream, int64_t offset, int origin);        // clamped to the entry
uint32_t TellEntry(const ArchiveStream& stream);
bool EntryAtEnd(const ArchiveStream& stream);
void CloseEntry(ArchiveStream* stream);

// One item of an archive folder, for listings.
struct ArchiveItem {
  std::string name;  // the stored name, letters as they were (Shift_JIS bytes)
  bool isFolder = false;
  uint32_t dataSize = 0;
  uint32_t packedSize = kStoredUnpacked;
  uint64_t lastWriteTime = 0;  // 100 ns units since 1601-01-01 UTC
};
// The items of the folder at `innerFolderPath` ("" for the root), in table order.
bool ListArchiveFolder(const Archive& archive, const char* innerFolderPath,
                       std::vector<ArchiveItem>* items);
