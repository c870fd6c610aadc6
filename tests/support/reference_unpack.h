// The packed-stream format decoded one item at a time, as plainly as it is
// written down in archive/format.h, each rule checked where it applies: what
// the fast unpacker must agree with, results, bytes and error offsets alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "archive/format.h"

// The contract of UnpackStream with an output buffer of `capacity` bytes.
inline int64_t UnpackByteAtATime(const uint8_t* input, size_t inputSize, uint8_t* output, size_t capacity,
                                 size_t* errorOffset) {
  const auto fail = [&](size_t at) {
    *errorOffset = at;
    return int64_t{-1};
  };
  if (inputSize < kPackedStreamHeaderSize) return fail(0);
  const auto load32 = [&](size_t at) {
    return uint32_t{input[at]} | uint32_t{input[at + 1]} << 8 | uint32_t{input[at + 2]} << 16 |
           uint32_t{input[at + 3]} << 24;
  };
  const uint32_t unpackedSize = load32(kPackedUnpackedSize);
  const uint32_t streamSize = load32(kPackedStreamSize);
  const uint8_t escape = input[kPackedEscapeByte];
  if (streamSize < kPackedStreamHeaderSize) return fail(kPackedStreamSize);
  if (unpackedSize > capacity) return fail(0);
  const size_t end = std::min<size_t>(streamSize, inputSize);
  size_t at = kPackedStreamHeaderSize;
  size_t written = 0;
  while (at < end) {
    const size_t item = at;
    const uint8_t first = input[at++];
    if (first != escape || (at < end && input[at] == escape)) {
      if (first == escape) ++at;
      if (written == unpackedSize) return fail(item);
      output[written++] = first;
      continue;
    }
    if (at == end) return fail(item);
    const unsigned k = CodeValue(input[at++], escape);
    if (CodeFieldSize(k) > kMaxDistanceFieldSize) return fail(item);
    size_t length = ShortLengthField(k);
    if (HasLengthByte(k)) {
      if (at == end) return fail(item);
      length += size_t{input[at++]} << kCodeLengthBits;
    }
    length += kMinReferenceLength;
    size_t distance = 0;
    for (unsigned i = 0; i < CodeFieldSize(k); ++i) {
      if (at == end) return fail(item);
      distance |= size_t{input[at++]} << (8 * i);
    }
    distance += 1;
    if (distance > written || length > unpackedSize - written) return fail(item);
    for (size_t i = 0; i < length; ++i, ++written) output[written] = output[written - distance];
  }
  if (end < streamSize || written != unpackedSize) return fail(end);
  return unpackedSize;
}
