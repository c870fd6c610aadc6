#include "archive/unpack.h"

#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kWideCopy = 16;
// The fast loop knows where the escape bytes are in a window of 64 input
// bytes that moves on 32 at a time, copies 32 bytes as literals from where it
// reads, reads a whole item (and 4 bytes of its distance field) without
// checking, and writes up to 35 + 15 bytes for a reference without a length
// byte from wherever the literals left it.
constexpr size_t kScanStep = 32;
constexpr size_t kFastInputMargin = 2 * kScanStep + kMaxItemSize + 4;
constexpr size_t kFastOutputMargin = kScanStep + 4 * kWideCopy;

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

// Bit i is set when p[i] is the escape byte, for the 32 bytes at p.
uint32_t EscapeMask(const uint8_t* p, uint8_t escape) {
#if defined(__SSE2__)
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const auto lowBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, escapes)));
  const auto highBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, escapes)));
  return lowBits | highBits << 16;
#else
  uint32_t mask = 0;
  for (int i = 0; i < 32; ++i) mask |= uint32_t{p[i] == escape} << i;
  return mask;
#endif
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

// What the fast loop needs of a back-reference without a length byte, by its
// code byte; the other codes (the escape byte itself, a length byte to follow,
// a distance field of size 3) have a distanceMask of 0.
struct ShortReference {
  uint32_t distanceMask;
  uint8_t itemSize;  // escape, code and distance field
  uint8_t length;
};

void FillShortReferences(ShortReference* table, uint8_t escape) {
  for (unsigned code = 0; code < 256; ++code) {
    const unsigned k = code - (code > escape ? 1u : 0u);
    const unsigned fieldSize = (k & 3) + 1;
    if (code == escape || fieldSize == 4 || (k & 4) != 0) {
      table[code] = {0, 0, 0};
    } else {
      table[code] = {0xFFFFFFFFu >> (32 - 8 * fieldSize), static_cast<uint8_t>(2 + fieldSize),
                     static_cast<uint8_t>((k >> 3) + kMinReferenceLength)};
    }
  }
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
  // item, only the distance of each back-reference and the length of a long
  // one. A short one (4 to 35 bytes) always fits the output margin.
  // escapeBits has bit i set when window[i] is the escape byte, for the 64
  // bytes from window, which never passes scan. The next item is the first
  // escape byte from scan on: scan is ip, or the byte after the last item's
  // code, so that finding the next item does not wait for the code's load.
  // A field byte equal to the escape byte, between scan and ip, is skipped.
  const uint8_t* window = ip;
  const uint8_t* scan = ip;
  uint64_t escapeBits = 0;
  ShortReference shortReferences[256];  // by code byte
  if (iend - ip >= static_cast<ptrdiff_t>(kFastInputMargin)) {
    escapeBits = EscapeMask(ip, escape) | uint64_t{EscapeMask(ip + kScanStep, escape)} << kScanStep;
    FillShortReferences(shortReferences, escape);
  }
  while (iend - ip >= static_cast<ptrdiff_t>(kFastInputMargin) &&
         oend - op >= static_cast<ptrdiff_t>(kFastOutputMargin)) {
    // The next window's address does not hang on the items being decoded,
    // so its bytes can be scanned ahead of them.
    while (scan - window >= static_cast<ptrdiff_t>(kScanStep)) {
      window += kScanStep;
      escapeBits = escapeBits >> kScanStep | uint64_t{EscapeMask(window + kScanStep, escape)} << kScanStep;
    }
    // At least 32 bits from scan on are known. All 32 bytes from ip are
    // copied as literals; those from the escape byte on are overwritten by
    // the items that follow.
    const auto escapes = static_cast<uint32_t>(escapeBits >> (scan - window));
    Copy16(op, ip);
    Copy16(op + kWideCopy, ip + kWideCopy);
    if (escapes == 0) {
      op += scan + kScanStep - ip;
      ip = scan + kScanStep;
      scan = ip;
      if ((escapeBits >> (scan - window)) == 0) {
        // A long run of literals, as in data that does not pack: copied
        // 64 bytes a step until a step holds an escape byte, then the
        // window starts again where the run ends.
        const uint8_t* const runStart = ip;
        while (iend - ip >= static_cast<ptrdiff_t>(kFastInputMargin + 2 * kScanStep) &&
               oend - op >= static_cast<ptrdiff_t>(kFastOutputMargin + 2 * kScanStep) &&
               (EscapeMask(ip, escape) | EscapeMask(ip + kScanStep, escape)) == 0) {
          for (size_t i = 0; i < 2 * kScanStep; i += kWideCopy) Copy16(op + i, ip + i);
          ip += 2 * kScanStep;
          op += 2 * kScanStep;
        }
        // Only a run that moved on has the input margin for a new window;
        // otherwise the old one still holds.
        if (ip != runStart) {
          window = ip;
          scan = ip;
          escapeBits = EscapeMask(ip, escape) | uint64_t{EscapeMask(ip + kScanStep, escape)} << kScanStep;
        }
      }
      continue;
    }
    const uint8_t* const item = scan + std::countr_zero(escapes);
    if (item < ip) {  // a field byte of the last reference
      scan = ip;
      continue;
    }
    op += item - ip;
    ip = item;

    const ShortReference reference = shortReferences[ip[1]];
    if (reference.distanceMask != 0) {
      const size_t distance = (LoadLE32(ip + 2) & reference.distanceMask) + 1;
      scan = ip + 2;
      ip += reference.itemSize;
      if (distance > static_cast<size_t>(op - output)) {  // reaches before the output's start
        return Fail(errorOffset, static_cast<size_t>(item - input));
      }
      if (distance >= kWideCopy) {
        // Three wide copies cover any short length without a branch on it.
        Copy16(op, op - distance);
        Copy16(op + kWideCopy, op + kWideCopy - distance);
        Copy16(op + 2 * kWideCopy, op + 2 * kWideCopy - distance);
      } else {
        CopyReferenceWide(op, distance, reference.length);
      }
      op += reference.length;
      continue;
    }

    const unsigned code = ip[1];
    if (code == escape) {
      *op++ = escape;
      ip += 2;
      scan = ip;
      continue;
    }
    // A length byte follows, or the code is bad.
    const unsigned k = code - (code > escape ? 1u : 0u);
    const unsigned fieldSize = (k & 3) + 1;
    if (fieldSize == 4) return Fail(errorOffset, static_cast<size_t>(item - input));
    const size_t length = ((k >> 3) | static_cast<size_t>(ip[2]) << 5) + kMinReferenceLength;
    ip += 3;
    const size_t distance = (LoadLE32(ip) & (0xFFFFFFFFu >> (32 - 8 * fieldSize))) + 1;
    ip += fieldSize;
    scan = ip;
    if (distance > static_cast<size_t>(op - output)) {  // reaches before the output's start
      return Fail(errorOffset, static_cast<size_t>(item - input));
    }
    const size_t room = static_cast<size_t>(oend - op);
    if (length > room) return Fail(errorOffset, static_cast<size_t>(item - input));
    if (room - length < kWideCopy) {
      CopyReference(op, distance, length);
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
