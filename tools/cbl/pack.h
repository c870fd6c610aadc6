// The packer: the encoder for the archive's packed-stream format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kPackLevelFastest = 1;
inline constexpr int kPackLevelSmallest = 9;
inline constexpr int kPackLevelDefault = 6;

// The whole packed stream, header included, for `size` bytes of data.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, int level = kPackLevelDefault);
