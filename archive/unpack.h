// The unpacker of packed archive entries: a byte-oriented LZ77 code with one
// escape byte per stream. It never reads outside its input nor writes outside
// its output, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/format.h"

// With output == nullptr: returns the header's unpackedSize without reading
// the codes (-1 when the input is shorter than the header).
// Otherwise unpacks the whole stream into output[0, outputCapacity) and
// returns unpackedSize, or -1 when the stream is damaged; *errorOffset (when
// given) then receives the input offset at which the damage was found: the
// first byte of the bad item, the end of the codes for a stream that stops
// short, 4 for a streamSize below the header's size, and 0 for an input
// shorter than the header or an unpackedSize above outputCapacity.
int64_t UnpackStream(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputCapacity,
                     size_t* errorOffset = nullptr);

// The most bytes a stream of `streamSize` bytes (header included) can unpack
// to, so that a caller can refuse an absurd unpackedSize before allocating.
uint64_t MaxUnpackedSize(uint64_t streamSize);
