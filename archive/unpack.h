// The unpacker of packed archive entries: a byte-oriented LZ77 code with one
// escape byte per stream. It never reads outside its input nor writes outside
// its output, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPackedStreamHeaderSize = 9;  // unpackedSize, streamSize, escapeByte

// With output == nullptr: returns the header's unpackedSize without reading
// the codes (-1 when the input is shorter than the header).
// Otherwise unpacks the whole stream into output[0, outputCapacity) and
// returns unpackedSize, or -1 when the stream is damaged; *errorOffset (when
// given) then receives the input offset at which the damage was found.
int64_t UnpackStream(const uint8_t* input, size_t inputSize, uint8_t* output,
                     size_t outputCapacity, size_t* errorOffset = nullptr);
