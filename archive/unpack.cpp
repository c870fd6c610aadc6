#include "archive/unpack.h"

#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kMaxItemSize = 6;  // escape, code, length byte, three distance bytes
constexpr size_t kWideCopy = 16;
// The fast loop looks for escape bytes 64 input bytes at a time, reads a
// whole item without checking, and may write 64 bytes of literals or 16 past
// a reference at any output position it reaches.
constexpr size_t kScanWindow = 64;
constexpr size_t kFastInputMargin = kScanWindow + kMaxItemSize + 10;
constexpr size_t kFastOutputMargin = kScanWindow + kWideCopy;

uint32_t LoadLE32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

// Safe for overlapping ranges: the 16 bytes are loaded before any is stored.
void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t bytes[kWideCopy];
  std::memcpy(bytes, from, kWideCopy);
  std::memcpy(to, bytes, kWideCopy);
}

// Bit i is set when p[i] is the escape byte, for the 64 bytes at p.
uint64_t EscapeMask(const uint8_t* p, uint8_t escape) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escapes)));
    mask |= uint64_t{bits} << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) mask |= uint64_t{p[i] == escape} << i;
#endif
  return mask;
}

// Exact copy of a back-reference, touching nothing past op + length. An
// overlapping source is copied as non-overlapping blocks of doubling size:
// each block repeats everything written since the pattern began.
void CopyReference(uint8_t* op, size_t distance, size_t length) {
  const uint8_t* const pattern = op - distance;
  size_t block = distance;
  while (length > block) {
    std::memcpy(op, pattern, block);
    op += block;
    length -= block;
    block += block;
  }
  std::memcpy(op, pattern, length);
}

// The same copy in 16-byte blocks; it may write up to 15 bytes past
// op + length, which the caller has room for.
void CopyReferenceWide(uint8_t* op, size_t distance, size_t length) {
  uint8_t* const end = op + length;
  const uint8_t* const pattern = op - distance;
  size_t span = distance;
  // Below 16 bytes, double the pattern in place: each wide copy gets `span`
  // right bytes, and the pattern from `pattern` to op then spans twice that.
  while (span < kWideCopy) {
    Copy16(op, pattern);
    op += span;
    span += span;
    if (op >= end) return;
  }
  do {
    Copy16(op, op - span);
    op += kWideCopy;
  } while (op < end);
}

int64_t Fail(size_t* errorOffset, size_t offset) {
  if (errorOffset != nullptr) *errorOffset = offset;
  return -1;
}

}  // namespace

int64_t UnpackStream(const uint8_t* input, size_t inputSize, uint8_t* output,
                     size_t outputCapacity, size_t* errorOffset) {
  if (inputSize < kPackedStreamHeaderSize) return Fail(errorOffset, 0);
  const uint32_t unpackedSize = LoadLE32(input);
  if (output == nullptr) return unpackedSize;
  const uint32_t streamSize = LoadLE32(input + 4);
  const uint8_t escape = input[8];
  if (streamSize < kPackedStreamHeaderSize) return Fail(errorOffset, 4);
  if (unpackedSize > outputCapacity) return Fail(errorOffset, 0);

  const uint8_t* ip = input + kPackedStreamHeaderSize;
  // The codes end at streamSize, or earlier when less input was given.
  const uint8_t* const iend = input + (streamSize < inputSize ? streamSize : inputSize);
  uint8_t* op = output;
  uint8_t* const oend = output + unpackedSize;

  // Fast loop: far enough from both ends that no check is needed within an
  // item, only the distance and length of each back-reference.
  const uint8_t* window = ip;  // escapeBits describes the 64 bytes from here
  uint64_t escapeBits = 0;
  bool windowValid = false;
  while (iend - ip >= static_cast<ptrdiff_t>(kFastInputMargin) &&
         oend - op >= static_cast<ptrdiff_t>(kFastOutputMargin)) {
    size_t offset = static_cast<size_t>(ip - window);
    if (!windowValid || offset >= kScanWindow / 2) {
      window = ip;
      escapeBits = EscapeMask(ip, escape);
      windowValid = true;
      offset = 0;
    }
    // Bits for the bytes of items already passed are stale but never looked
    // at: only the bits from ip on are.
    const uint64_t ahead = escapeBits >> offset;
    const size_t literals =
        ahead == 0 ? kScanWindow - offset : static_cast<size_t>(std::countr_zero(ahead));
    // Literals are copied 16 at a time; the bytes copied past the escape
    // byte are overwritten by the items that follow.
    Copy16(op, ip);
    if (literals > kWideCopy) {
      Copy16(op + 16, ip + 16);
      if (literals > 2 * kWideCopy) {
        Copy16(op + 32, ip + 32);
        Copy16(op + 48, ip + 48);
      }
    }
    ip += literals;
    op += literals;
    if (ahead == 0) continue;

    const uint8_t* const item = ip;
    const unsigned code = ip[1];
    if (code == escape) {
      *op++ = escape;
      ip += 2;
      continue;
    }
    const unsigned k = code - (code > escape ? 1u : 0u);
    const unsigned fieldSize = (k & 3) + 1;
    if (fieldSize == 4) return Fail(errorOffset, static_cast<size_t>(item - input));
    const unsigned hasLengthByte = (k >> 2) & 1;
    const size_t length = ((k >> 3) | (static_cast<size_t>(ip[2] & -hasLengthByte) << 5)) +
                          kMinReferenceLength;
    ip += 2 + hasLengthByte;
    const size_t distance = (LoadLE32(ip) & (0xFFFFFFFFu >> (32 - 8 * fieldSize))) + 1;
    ip += fieldSize;

    if (distance > static_cast<size_t>(op - output)) {  // reaches before the output's start
      return Fail(errorOffset, static_cast<size_t>(item - input));
    }
    const size_t room = static_cast<size_t>(oend - op);
    if (length > room) return Fail(errorOffset, static_cast<size_t>(item - input));
    if (room - length < 2 * kWideCopy) {
      CopyReference(op, distance, length);
    } else if (distance >= kWideCopy) {
      // Most references: two wide copies and no loop.
      Copy16(op, op - distance);
      Copy16(op + kWideCopy, op + kWideCopy - distance);
      if (length > 2 * kWideCopy) CopyReferenceWide(op + 2 * kWideCopy, distance, length - 2 * kWideCopy);
    } else {
      CopyReferenceWide(op, distance, length);
    }
    op += length;
  }

  // Careful loop for the last items: every byte read and written is checked.
  while (ip < iend) {
    const size_t item = static_cast<size_t>(ip - input);
    const uint8_t first = *ip++;
    if (first != escape) {
      if (op == oend) return Fail(errorOffset, item);
      *op++ = first;
      continue;
    }
    if (ip == iend) return Fail(errorOffset, item);
    const unsigned code = *ip++;
    if (code == escape) {
      if (op == oend) return Fail(errorOffset, item);
      *op++ = escape;
      continue;
    }
    const unsigned k = code - (code > escape ? 1u : 0u);
    const size_t fieldSize = (k & 3) + 1;
    if (fieldSize == 4) return Fail(errorOffset, item);
    size_t length = k >> 3;
    if ((k & 4) != 0) {
      if (ip == iend) return Fail(errorOffset, item);
      length |= static_cast<size_t>(*ip++) << 5;
    }
    length += kMinReferenceLength;
    if (static_cast<size_t>(iend - ip) < fieldSize) return Fail(errorOffset, item);
    size_t distance = 0;
    for (size_t i = 0; i < fieldSize; ++i) distance |= static_cast<size_t>(ip[i]) << (8 * i);
    distance += 1;
    ip += fieldSize;
    if (distance > static_cast<size_t>(op - output)) return Fail(errorOffset, item);
    if (length > static_cast<size_t>(oend - op)) return Fail(errorOffset, item);
    CopyReference(op, distance, length);
    op += length;
  }

  const size_t codesEnd = static_cast<size_t>(iend - input);
  if (codesEnd < streamSize) return Fail(errorOffset, codesEnd);  // input cut short
  if (op != oend) return Fail(errorOffset, codesEnd);             // stream ends early
  return unpackedSize;
}

uint64_t MaxUnpackedSize(uint64_t streamSize) {
  if (streamSize <= kPackedStreamHeaderSize) return 0;
  // The first item is a literal, since nothing precedes it. After it the
  // densest items are back-references with a length byte and a one-byte
  // distance: 4 bytes for 8,195; three bytes left over make one without a
  // length byte (35 bytes), one or two make literals.
  constexpr uint64_t kLeftOver[4] = {0, 1, 2, kMinReferenceLength + 31};
  const uint64_t rest = streamSize - kPackedStreamHeaderSize - 1;
  const uint64_t longReferences = rest / 4;
  if (longReferences > (std::numeric_limits<uint64_t>::max() - 64) / kMaxReferenceLength) {
    return std::numeric_limits<uint64_t>::max();
  }
  return 1 + longReferences * kMaxReferenceLength + kLeftOver[rest % 4];
}
