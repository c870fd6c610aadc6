// The file layer: every asset is opened and read through these operations,
// from an archive named after one of the folders on its path when one opens,
// else from the plain file.
#pragma once

#include <cstddef>
#include <cstdint>

using StreamHandle = uint32_t;  // slot | 0xF0000000; 0 means the open failed

// Stores the extension archives are looked for with ("ARC" when empty or 64 bytes or longer).
int SetArchiveExtension(const char* extension);

int ArchiveLayerStart();  // -1 when already started
int ArchiveLayerEnd();    // -1 when not started

// The twelve operations, in table order.
StreamHandle StreamOpen(const char* path, int mode0 = 0, int mode1 = 1, int mode2 = 0);
int StreamClose(StreamHandle handle);
int64_t StreamTell(StreamHandle handle);
int StreamSeek(StreamHandle handle, int32_t offset, int origin);  // origin 0 start, 1 current, 2 end
int64_t StreamRead(void* buffer, size_t size, size_t count, StreamHandle handle);  // whole elements
int StreamEof(StreamHandle handle);   // -1 at the end, else 0
int StreamIdle(StreamHandle handle);  // 1: no read in progress
int StreamSetDirectory(const char* path);
int StreamGetDirectory(char* buffer);  // buffer of 256 bytes
