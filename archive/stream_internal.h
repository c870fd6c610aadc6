// The file layer's internals that its tests look at.
#pragma once

#include <cstdint>
#include <string>

#include "archive/stream.h"

inline constexpr size_t kMaxFullPath = 255;  // bytes, without the NUL
inline constexpr int32_t kArchiveTableSize = 4096;
inline constexpr int32_t kOpenFileTableSize = 0x8000;
inline constexpr StreamHandle kHandleTag = 0xF0000000;

// Whether `byte` begins a double-byte character under the code page's rule.
bool IsPathLeadByte(uint32_t codePage, unsigned char byte);

// The absolute, upper-cased, backslash-separated form of `path` against the
// host's current directory. False when it would be longer than kMaxFullPath
// bytes or the current directory cannot be had.
bool MakeFullPath(const char* path, uint32_t codePage, std::string* fullPath);

const std::string& GetArchiveExtension();  // "ARC" when none is set

int32_t GetOpenFileCount();
