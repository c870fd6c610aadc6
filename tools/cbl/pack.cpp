#include "tools/cbl/pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "archive/unpack.h"

namespace {

constexpr size_t kMinLength = kMinReferenceLength;
constexpr size_t kMaxLength = kMaxReferenceLength;
constexpr size_t kMaxDistance = kMaxReferenceDistance;
constexpr size_t kShortLengths = 32;  // lengths 4 to 35 need no length byte
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

enum class Parse { kGreedy, kLazy, kOptimal };

struct LevelSettings {
  Parse parse;
  int chainDepth;      // candidates examined per position
  bool buckets;        // candidates from one row per hash, not a chain
  size_t niceLength;   // a match this long ends the search and is taken as it is
  int hashBits;
  size_t maxDistance;  // farther candidates are not looked at
};

// Greedy and lazy levels skip the search inside the matches they take; the
// optimal ones search at every position, which is where their time goes.
constexpr std::array<LevelSettings, 10> kLevels = {{
    {Parse::kGreedy, 1, false, 32, 16, 1 << 16},  // unused: level 0 is taken as 1
    {Parse::kGreedy, 1, false, 32, 16, 1 << 16},
    {Parse::kGreedy, 2, false, 32, 16, 1 << 18},
    {Parse::kGreedy, 4, false, 64, 17, 1 << 20},
    {Parse::kLazy, 4, false, 64, 17, 1 << 20},
    {Parse::kLazy, 8, true, 64, 16, 1 << 20},
    {Parse::kOptimal, 8, true, 32, 16, 1 << 20},
    {Parse::kOptimal, 8, false, 64, 18, 1 << 20},
    {Parse::kOptimal, 32, false, 256, 19, kMaxDistance},
    {Parse::kOptimal, 512, false, 2048, 20, kMaxDistance},
}};

uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

uint64_t Load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  return value;
}

size_t DistanceFieldSize(size_t distance) {
  return distance <= 0x100 ? 1 : distance <= 0x10000 ? 2 : 3;
}

// Bytes taken by a back-reference: escape, code, length byte, distance field.
size_t ReferenceCost(size_t length, size_t distance) {
  return 2 + (length - kMinLength >= kShortLengths ? 1 : 0) + DistanceFieldSize(distance);
}

// Bytes saved against writing the same data as plain literals.
ptrdiff_t ReferenceGain(size_t length, size_t distance) {
  return static_cast<ptrdiff_t>(length) - static_cast<ptrdiff_t>(ReferenceCost(length, distance));
}

// The byte value seen least often (the lowest such value on a tie): as the
// escape byte, it makes escaped literals as rare as they can be.
uint8_t ChooseEscapeByte(const uint8_t* data, size_t size) {
  std::array<std::array<uint32_t, 256>, 4> counts{};
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++counts[0][data[i]];
    ++counts[1][data[i + 1]];
    ++counts[2][data[i + 2]];
    ++counts[3][data[i + 3]];
  }
  for (; i < size; ++i) ++counts[0][data[i]];
  uint8_t escape = 0;
  uint64_t fewest = std::numeric_limits<uint64_t>::max();
  for (int value = 0; value < 256; ++value) {
    const uint64_t count = uint64_t{counts[0][value]} + counts[1][value] + counts[2][value] +
                           counts[3][value];
    if (count < fewest) {
      fewest = count;
      escape = static_cast<uint8_t>(value);
    }
  }
  return escape;
}

// Length of the common prefix of a and b, up to aEnd; b lies before a.
size_t CommonLength(const uint8_t* a, const uint8_t* b, const uint8_t* aEnd) {
  const uint8_t* const start = a;
  while (aEnd - a >= 8) {
    const uint64_t diff = Load64(a) ^ Load64(b);
    if (diff != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                  : std::countl_zero(diff);
      return static_cast<size_t>(a - start) + static_cast<size_t>(bits / 8);
    }
    a += 8;
    b += 8;
  }
  while (a < aEnd && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<size_t>(a - start);
}

struct Match {
  size_t length = 0;
  size_t distance = 0;
};

// Hash chains over every position of the data: head[hash] is the latest
// position whose next four bytes have that hash, chain[position] the one
// before it. The chain is a ring as long as the largest distance: a position
// is searched before it is added, so the slot it will take still holds the
// position exactly that far back.
// With buckets, each hash instead keeps its last chainDepth positions in one
// row, newest first: the candidates of a search are then known at once, not
// one cache miss after another.
class MatchFinder {
 public:
  MatchFinder(const uint8_t* data, size_t size, const LevelSettings& settings)
      : data_(data),
        size_(size),
        depth_(settings.chainDepth),
        nice_(settings.niceLength),
        maxDistance_(settings.maxDistance) {
    int bits = 8;
    while (bits < settings.hashBits && (size_t{1} << bits) < size) ++bits;
    hashShift_ = 32 - bits;
    if (settings.buckets) {
      rowSize_ = static_cast<size_t>(depth_);
      head_.assign(rowSize_ << bits, kNoPosition);
      return;
    }
    head_.assign(size_t{1} << bits, kNoPosition);
    size_t ringSize = 1;
    while (ringSize < size && ringSize < maxDistance_) ringSize *= 2;
    // Every slot is written before it is read: no need to clear it.
    chain_ = std::make_unique_for_overwrite<uint32_t[]>(ringSize);
    ringMask_ = ringSize - 1;
  }

  // Adds every position before `position` that can start a match.
  void InsertUpTo(size_t position) {
    const size_t last = std::min(position, size_ < kMinLength ? 0 : size_ - kMinLength + 1);
    if (rowSize_ > 0) {
      for (; inserted_ < last; ++inserted_) {
        uint32_t* const row = &head_[Hash(inserted_) * rowSize_];
        std::memmove(row + 1, row, (rowSize_ - 1) * sizeof(uint32_t));
        row[0] = static_cast<uint32_t>(inserted_);
      }
      return;
    }
    for (; inserted_ < last; ++inserted_) {
      uint32_t& head = head_[Hash(inserted_)];
      chain_[inserted_ & ringMask_] = head;
      head = static_cast<uint32_t>(inserted_);
    }
  }

  // The match at `position` that saves the most bytes, with lengths up to
  // `limit` bytes; length 0 when none saves anything.
  Match FindBest(size_t position, size_t limit) {
    Match best;
    ptrdiff_t bestGain = 0;
    Walk(position, limit, [&](size_t length, size_t distance) {
      const ptrdiff_t gain = ReferenceGain(length, distance);
      if (gain > bestGain) {
        bestGain = gain;
        best = {length, distance};
      }
    });
    return best;
  }

  // Every match at `position` longer than all nearer ones, in order of
  // distance; `matches` must hold room for every length.
  size_t FindAll(size_t position, size_t limit, Match* matches) {
    size_t count = 0;
    Walk(position, limit, [&](size_t length, size_t distance) {
      matches[count++] = {length, distance};
    });
    return count;
  }

 private:
  size_t Hash(size_t position) const {
    return (Load32(data_ + position) * 2654435761u) >> hashShift_;
  }

  // Calls found(length, distance) for each candidate longer than every one
  // before it; the chain runs from the nearest to the farthest, so a later
  // candidate is only of use if it is longer.
  template <typename Found>
  void Walk(size_t position, size_t limit, Found found) {
    if (limit < kMinLength || position + kMinLength > size_) return;
    const uint8_t* const current = data_ + position;
    const uint8_t* const end = current + limit;
    size_t bestLength = kMinLength - 1;
    // False when the search is over.
    auto consider = [&](uint32_t candidate) {
      if (candidate == kNoPosition) return false;
      const size_t distance = position - candidate;
      if (distance > maxDistance_) return false;
      const uint8_t* const earlier = data_ + candidate;
      if (earlier[bestLength] == current[bestLength]) {
        const size_t length = CommonLength(current, earlier, end);
        if (length > bestLength) {
          bestLength = length;
          found(length, distance);
          if (length >= nice_ || length == limit) return false;
        }
      }
      return true;
    };
    if (rowSize_ > 0) {
      // Positions are mostly searched in order: fetch a later one's row now.
      constexpr size_t kAhead = 16;
      if (position + kAhead + kMinLength <= size_) __builtin_prefetch(&head_[Hash(position + kAhead) * rowSize_]);
      const uint32_t* const row = &head_[Hash(position) * rowSize_];
      for (size_t way = 0; way < rowSize_ && consider(row[way]); ++way) {
      }
      return;
    }
    uint32_t candidate = head_[Hash(position)];
    for (int depth = depth_; depth > 0 && consider(candidate); --depth) {
      candidate = chain_[candidate & ringMask_];
    }
  }

  const uint8_t* data_;
  size_t size_;
  int depth_;
  size_t nice_;
  size_t maxDistance_;
  int hashShift_ = 0;
  size_t rowSize_ = 0;  // positions per hash with buckets, else 0
  std::vector<uint32_t> head_;
  std::unique_ptr<uint32_t[]> chain_;
  size_t ringMask_ = 0;
  size_t inserted_ = 0;
};

// Writes items into the stream after its header.
class Emitter {
 public:
  Emitter(size_t dataSize, uint8_t escape) : escape_(escape) {
    // Rarely outgrown: the chosen escape byte is at most 1/256 of the data.
    bytes_.resize(kPackedStreamHeaderSize + dataSize + dataSize / 256 + 64);
    used_ = kPackedStreamHeaderSize;
  }

  void Literals(const uint8_t* literals, size_t count) {
    while (count > 0) {
      const void* found = std::memchr(literals, escape_, count);
      const size_t plain =
          found == nullptr ? count : static_cast<size_t>(static_cast<const uint8_t*>(found) - literals);
      Reserve(plain + 2);
      std::memcpy(bytes_.data() + used_, literals, plain);
      used_ += plain;
      literals += plain;
      count -= plain;
      if (found != nullptr) {
        bytes_[used_++] = escape_;
        bytes_[used_++] = escape_;
        ++literals;
        --count;
      }
    }
  }

  void Reference(size_t length, size_t distance) {
    Reserve(6);
    const size_t lengthField = length - kMinLength;
    const size_t distanceField = distance - 1;
    const size_t fieldSize = DistanceFieldSize(distance);
    const bool hasLengthByte = lengthField >= kShortLengths;
    const unsigned k = static_cast<unsigned>(((lengthField & 31) << 3) | (hasLengthByte ? 4 : 0) |
                                             (fieldSize - 1));
    // The code equal to the escape byte means an escaped literal, so the
    // codes from it upwards are stored one higher.
    const unsigned code = k >= escape_ ? k + 1 : k;
    uint8_t* out = bytes_.data() + used_;
    *out++ = escape_;
    *out++ = static_cast<uint8_t>(code);
    if (hasLengthByte) *out++ = static_cast<uint8_t>(lengthField >> 5);
    for (size_t i = 0; i < fieldSize; ++i) *out++ = static_cast<uint8_t>(distanceField >> (8 * i));
    used_ = static_cast<size_t>(out - bytes_.data());
  }

  // The finished stream; empty when it outgrows the 32-bit streamSize.
  std::vector<uint8_t> Finish(size_t dataSize) {
    if (used_ > std::numeric_limits<uint32_t>::max()) return {};
    bytes_.resize(used_);
    const uint32_t sizes[2] = {static_cast<uint32_t>(dataSize), static_cast<uint32_t>(used_)};
    for (int field = 0; field < 2; ++field) {
      for (int i = 0; i < 4; ++i) bytes_[4 * field + i] = static_cast<uint8_t>(sizes[field] >> (8 * i));
    }
    bytes_[8] = escape_;
    return std::move(bytes_);
  }

 private:
  void Reserve(size_t count) {
    if (bytes_.size() - used_ < count) bytes_.resize(std::max(bytes_.size() * 2, used_ + count));
  }

  uint8_t escape_;
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

size_t LengthLimit(size_t position, size_t end) { return std::min(end - position, kMaxLength); }

void PackGreedy(const uint8_t* data, size_t size, const LevelSettings& settings, Emitter& out) {
  MatchFinder finder(data, size, settings);
  size_t literalStart = 0;
  size_t position = 0;
  while (position + kMinLength <= size) {
    finder.InsertUpTo(position);
    const Match match = finder.FindBest(position, LengthLimit(position, size));
    if (match.length == 0) {
      ++position;
      continue;
    }
    out.Literals(data + literalStart, position - literalStart);
    out.Reference(match.length, match.distance);
    position += match.length;
    literalStart = position;
  }
  out.Literals(data + literalStart, size - literalStart);
}

// Like greedy, but a match is put off by one literal while the match at the
// next position saves more.
void PackLazy(const uint8_t* data, size_t size, const LevelSettings& settings, Emitter& out) {
  MatchFinder finder(data, size, settings);
  size_t literalStart = 0;
  size_t position = 0;
  while (position + kMinLength <= size) {
    finder.InsertUpTo(position);
    Match match = finder.FindBest(position, LengthLimit(position, size));
    if (match.length == 0) {
      ++position;
      continue;
    }
    while (match.length < settings.niceLength && position + 1 + kMinLength <= size) {
      finder.InsertUpTo(position + 1);
      const Match next = finder.FindBest(position + 1, LengthLimit(position + 1, size));
      if (next.length == 0 ||
          ReferenceGain(next.length, next.distance) <= ReferenceGain(match.length, match.distance)) {
        break;
      }
      ++position;
      match = next;
    }
    out.Literals(data + literalStart, position - literalStart);
    out.Reference(match.length, match.distance);
    position += match.length;
    literalStart = position;
  }
  out.Literals(data + literalStart, size - literalStart);
}

// The cheapest encoding of each block of the data over the matches found:
// a shortest path where every position is a node, a literal an edge of 1 or
// 2 bytes and a match of each usable length an edge of its encoded size.
// Blocks keep the tables small; a match never crosses a block's end.
void PackOptimal(const uint8_t* data, size_t size, uint8_t escape, const LevelSettings& settings,
                 Emitter& out) {
  constexpr size_t kBlockSize = size_t{1} << 18;
  constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();
  struct Step {
    uint32_t price = kUnreached;  // bytes to encode the block up to here
    uint16_t length = 0;          // of the item that ends here; 1 for a literal
    uint32_t distance = 0;
  };
  MatchFinder finder(data, size, settings);
  std::vector<Step> steps(std::min(size, kBlockSize) + 1);
  std::vector<Match> matches(kMaxLength + 1);
  std::vector<Match> path;

  for (size_t blockStart = 0; blockStart < size; blockStart += kBlockSize) {
    const size_t blockEnd = std::min(size, blockStart + kBlockSize);
    const size_t blockSize = blockEnd - blockStart;
    std::fill(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(blockSize) + 1, Step{});
    steps[0].price = 0;

    for (size_t i = 0; i < blockSize; ++i) {
      const size_t position = blockStart + i;
      const uint32_t price = steps[i].price;
      const uint32_t literalPrice = price + (data[position] == escape ? 2 : 1);
      if (literalPrice < steps[i + 1].price) steps[i + 1] = {literalPrice, 1, 0};

      finder.InsertUpTo(position);
      const size_t found = finder.FindAll(position, LengthLimit(position, blockEnd), matches.data());
      if (found == 0) continue;
      const Match& longest = matches[found - 1];
      if (longest.length >= settings.niceLength) {
        // Long enough to take as it is: the positions it covers start no item.
        const uint32_t matchPrice = price + static_cast<uint32_t>(ReferenceCost(longest.length, longest.distance));
        Step& target = steps[i + longest.length];
        if (matchPrice < target.price) {
          target = {matchPrice, static_cast<uint16_t>(longest.length), static_cast<uint32_t>(longest.distance)};
        }
        i += longest.length - 1;
        continue;
      }
      size_t length = kMinLength;
      for (size_t m = 0; m < found; ++m) {
        const uint32_t basePrice = price + static_cast<uint32_t>(2 + DistanceFieldSize(matches[m].distance));
        for (; length <= matches[m].length; ++length) {
          const uint32_t matchPrice = basePrice + (length - kMinLength >= kShortLengths ? 1 : 0);
          Step& target = steps[i + length];
          if (matchPrice < target.price) {
            target = {matchPrice, static_cast<uint16_t>(length), static_cast<uint32_t>(matches[m].distance)};
          }
        }
      }
    }

    path.clear();
    for (size_t i = blockSize; i > 0; i -= steps[i].length) {
      path.push_back({steps[i].length, steps[i].distance});
    }
    size_t position = blockStart;
    size_t literalStart = position;
    for (auto item = path.rbegin(); item != path.rend(); ++item) {
      if (item->length == 1) {
        ++position;
        continue;
      }
      out.Literals(data + literalStart, position - literalStart);
      out.Reference(item->length, item->distance);
      position += item->length;
      literalStart = position;
    }
    out.Literals(data + literalStart, position - literalStart);
  }
}

}  // namespace

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, int level) {
  if (size > std::numeric_limits<uint32_t>::max()) return {};
  const LevelSettings& settings = kLevels[std::clamp(level, kPackLevelFastest, kPackLevelSmallest)];
  const uint8_t escape = ChooseEscapeByte(data, size);
  Emitter out(size, escape);
  switch (settings.parse) {
    case Parse::kGreedy:
      PackGreedy(data, size, settings, out);
      break;
    case Parse::kLazy:
      PackLazy(data, size, settings, out);
      break;
    case Parse::kOptimal:
      PackOptimal(data, size, escape, settings, out);
      break;
  }
  return out.Finish(size);
}
