#include "tools/cbl/pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "archive/format.h"

namespace {

constexpr size_t kMinLength = kMinReferenceLength;
constexpr size_t kMaxLength = kMaxReferenceLength;
constexpr size_t kMaxDistance = kMaxReferenceDistance;
constexpr size_t kShortLengths = kMaxShortLength - kMinLength + 1;  // lengths without a length byte
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

enum class Parse { kGreedy, kLazy, kOptimal };

// Where candidates come from: a chain of earlier positions per hash, a row of
// the last few positions per hash, or a binary tree of every earlier position.
enum class Finder { kChain, kRows, kTree };

struct LevelSettings {
  Parse parse;
  Finder finder;
  int depth;          // candidates examined per position
  size_t niceLength;  // a match this long ends the search and is taken as it is
  int hashBits;
  size_t maxDistance;  // farther candidates are not looked at
  size_t hashedBytes;  // with rows, how many bytes from a position pick its row; with a tree, its root
  size_t lazyLength;   // lazy levels: a match this long is taken without trying the next position
};

// Greedy and lazy levels skip the search inside the matches they take; the
// optimal ones search at every position, which is where their time goes.
// Rows of five hashed bytes hold fewer positions that could only give a
// four-byte match, which saves a byte at most, so they reach farther back for
// long ones; their table is kept small enough to stay mostly in cache, which
// on text and binaries costs less size than the misses of a larger one cost time.
// Their lazy parse does not try to better a match of 16 bytes or more: that
// seldom gains, and costs a search per match.
// Level 9 picks its trees by six bytes, since text has many four-byte strings
// common enough to make deep trees of them, and has more trees: different
// strings that share a tree make it deeper, which costs binaries and sound
// more time than the larger table does. Like level 7, it takes a match of 64
// bytes as it is: weighing longer ones costs a tenth of its time on binaries
// and gains less than a byte in a thousand.
constexpr std::array<LevelSettings, 10> kLevels = {{
    {Parse::kGreedy, Finder::kChain, 1, 32, 16, 1 << 16, 4, 0},  // unused: level 0 is taken as 1
    {Parse::kGreedy, Finder::kChain, 1, 32, 16, 1 << 16, 4, 0},
    {Parse::kGreedy, Finder::kRows, 2, 32, 15, 1 << 18, 5, 0},
    {Parse::kGreedy, Finder::kRows, 4, 64, 15, 1 << 20, 5, 0},
    {Parse::kLazy, Finder::kRows, 4, 64, 15, 1 << 20, 5, 16},
    {Parse::kLazy, Finder::kRows, 8, 64, 15, 1 << 20, 5, 16},
    {Parse::kLazy, Finder::kRows, 16, 64, 15, 1 << 20, 5, 16},
    {Parse::kOptimal, Finder::kChain, 8, 64, 18, 1 << 20, 4, 0},
    {Parse::kOptimal, Finder::kTree, 32, 128, 20, kMaxDistance, 4, 0},
    {Parse::kOptimal, Finder::kTree, 256, 64, 22, kMaxDistance, 6, 0},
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

// The `count` bytes at p, fewer than 8, as Load64 would give them followed by zeros.
[[gnu::noinline]] uint64_t LoadFew(const uint8_t* p, size_t count) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, p, count);
  return Load64(bytes);
}

size_t DistanceFieldSize(size_t distance) { return distance <= 0x100 ? 1 : distance <= 0x10000 ? 2 : 3; }

// Bytes taken by a back-reference: escape, code, length byte, distance field.
size_t ReferenceCost(size_t length, size_t distance) {
  return 2 + (length - kMinLength >= kShortLengths ? 1 : 0) + DistanceFieldSize(distance);
}

// Bytes saved against writing the same data as plain literals.
ptrdiff_t ReferenceGain(size_t length, size_t distance) {
  return static_cast<ptrdiff_t>(length) - static_cast<ptrdiff_t>(ReferenceCost(length, distance));
}

// The byte value seen least often (the lowest such value on a tie): the
// optimal parse prices literals with it before the real escape is known.
uint8_t LeastFrequentByte(const uint8_t* data, size_t size) {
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
    const uint64_t count = uint64_t{counts[0][value]} + counts[1][value] + counts[2][value] + counts[3][value];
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
      const int bits =
          std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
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

// A reference costs the same at every distance of one field size, so of all
// the matches at a position only the longest of each size matters: at most
// three, nearest first and each longer than the one before. Matches are
// offered in order of distance, each longer than the ones before it.
class ClassBest {
 public:
  void Offer(size_t length, size_t distance) { best_[DistanceFieldSize(distance) - 1] = {length, distance}; }
  // A match found apart from the ordered ones, kept if it is the longest of
  // its size so far.
  void Keep(size_t length, size_t distance) {
    Match& best = best_[DistanceFieldSize(distance) - 1];
    if (length > best.length) best = {length, distance};
  }
  void ExtendLongest(size_t length) {
    for (int field = 2; field >= 0; --field) {
      if (best_[field].length != 0) {
        best_[field].length = length;
        return;
      }
    }
  }
  // A farther match no longer than a nearer one is left out.
  size_t Copy(Match* matches) const {
    size_t count = 0;
    for (const Match& match : best_) {
      if (match.length > (count == 0 ? 0 : matches[count - 1].length)) matches[count++] = match;
    }
    return count;
  }

 private:
  Match best_[3];
};

// The table index of the four bytes at p, for a table of 2^(32 - shift) heads.
size_t HashFour(const uint8_t* p, int shift) { return (Load32(p) * 2654435761u) >> shift; }

// The table index of the first `count` bytes (4 to 8) of `bytes`, eight
// bytes as Load64 gives them, for a table of 2^bits heads.
size_t HashLoaded(uint64_t bytes, size_t count, int bits) {
  const int unused = static_cast<int>(64 - 8 * count);
  bytes = std::endian::native == std::endian::little ? bytes << unused : bytes >> unused;
  return static_cast<size_t>((bytes * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

// As HashLoaded, for the bytes at p, which has `available` bytes after it,
// at least `count`.
size_t HashPrefix(const uint8_t* p, size_t count, size_t available, int bits) {
  return HashLoaded(available >= 8 ? Load64(p) : LoadFew(p, available), count, bits);
}

// Bits of a hash table index: as many as wanted, but no more than the data
// can fill, and at least 8.
int HashBits(int wanted, size_t size) {
  int bits = 8;
  while (bits < wanted && (size_t{1} << bits) < size) ++bits;
  return bits;
}

// Hash chains over every position of the data: head[hash] is the latest
// position whose next four bytes have that hash, chain[position] the one
// before it. The chain is a ring as long as the largest distance: a position
// is searched before it is added, so the slot it will take still holds the
// position exactly that far back.
class ChainFinder {
 public:
  ChainFinder(const uint8_t* data, size_t size, const LevelSettings& settings)
      : data_(data),
        size_(size),
        depth_(settings.depth),
        nice_(settings.niceLength),
        maxDistance_(settings.maxDistance) {
    const int bits = HashBits(settings.hashBits, size);
    hashShift_ = 32 - bits;
    head_.assign(size_t{1} << bits, kNoPosition);
    size_t ringSize = 1;
    while (ringSize < size && ringSize < maxDistance_) ringSize *= 2;
    // Every slot is written before it is read: no need to clear it.
    chain_ = std::make_unique_for_overwrite<uint32_t[]>(ringSize);
    ringMask_ = ringSize - 1;
  }

  // The match at `position` that saves the most bytes, with lengths up to
  // `limit` bytes; length 0 when none saves anything.
  Match FindBest(size_t position, size_t limit) {
    InsertUpTo(position);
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

  // The longest match of each distance field size at `position`, as
  // ClassBest gives them; positions come in increasing order.
  size_t Find(size_t position, Match* matches) {
    InsertUpTo(position);
    ClassBest best;
    Walk(position, std::min(size_ - position, kMaxLength),
         [&](size_t length, size_t distance) { best.Offer(length, distance); });
    return best.Copy(matches);
  }

  void Skip(size_t) {}

 private:
  // Adds every position before `position` that can start a match.
  void InsertUpTo(size_t position) {
    const size_t last = std::min(position, size_ < kMinLength ? 0 : size_ - kMinLength + 1);
    for (; inserted_ < last; ++inserted_) {
      uint32_t& head = head_[Hash(inserted_)];
      chain_[inserted_ & ringMask_] = head;
      head = static_cast<uint32_t>(inserted_);
    }
  }

  size_t Hash(size_t position) const { return HashFour(data_ + position, hashShift_); }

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
  std::vector<uint32_t> head_;
  std::unique_ptr<uint32_t[]> chain_;
  size_t ringMask_ = 0;
  size_t inserted_ = 0;
};

// Each hash keeps its last `depth` positions in one row, used as a ring, and
// beside each position a tag of eight more bits of its hash. The tags of a
// row are compared at once, and only the ways whose tag matches are read:
// the others hold other bytes, and reading them would cost a cache miss each.
class RowFinder {
 public:
  RowFinder(const uint8_t* data, size_t size, const LevelSettings& settings)
      : data_(data),
        size_(size),
        ways_(std::bit_ceil(static_cast<size_t>(settings.depth))),
        nice_(settings.niceLength),
        maxDistance_(settings.maxDistance),
        hashed_(settings.hashedBytes) {
    static_assert(kMaxWays <= 16, "the tags of a row are compared in one 16-byte register");
    const int bits = HashBits(settings.hashBits, size);
    hashShift_ = 64 - bits - 8;
    // Padded: the tags of a row are loaded 8 or 16 at a time, however few ways it has.
    tags_.assign((ways_ << bits) + kMaxWays, 0);
    positions_.assign(ways_ << bits, kNoPosition);
    newest_.assign(size_t{1} << bits, 0);
  }

  // As ChainFinder::FindBest.
  Match FindBest(size_t position, size_t limit) {
    InsertUpTo(position);
    Match best;
    if (limit < hashed_ || position + hashed_ > size_) return best;
    // Positions are mostly searched in order: fetch a later one's row now.
    constexpr size_t kAhead = 8;
    if (position + kAhead + hashed_ <= size_) {
      const size_t ahead = Hash(position + kAhead) >> 8;
      __builtin_prefetch(&tags_[ahead * ways_]);
      __builtin_prefetch(&positions_[ahead * ways_]);
    }
    const uint32_t hash = Hash(position);
    const size_t row = (hash >> 8) * ways_;
    const size_t newest = newest_[hash >> 8];
    uint32_t matches = TagMatches(&tags_[row], static_cast<uint8_t>(hash));
    // Bit k for the k-th newest way.
    matches = ((matches >> newest) | (matches << (ways_ - newest))) & ((1u << ways_) - 1);
    const uint8_t* const current = data_ + position;
    const uint8_t* const end = current + limit;
    size_t bestLength = kMinLength - 1;
    ptrdiff_t bestGain = 0;
    for (; matches != 0; matches &= matches - 1) {
      const uint32_t candidate = positions_[row + ((newest + std::countr_zero(matches)) & (ways_ - 1))];
      // The ways not yet written, and those too far back, are the oldest.
      if (candidate == kNoPosition || position - candidate > maxDistance_) break;
      const uint8_t* const earlier = data_ + candidate;
      if (earlier[bestLength] != current[bestLength]) continue;
      const size_t length = CommonLength(current, earlier, end);
      if (length <= bestLength) continue;
      bestLength = length;
      const size_t distance = position - candidate;
      const ptrdiff_t gain = ReferenceGain(length, distance);
      if (gain > bestGain) {
        bestGain = gain;
        best = {length, distance};
      }
      if (length >= nice_ || length == limit) break;
    }
    return best;
  }

 private:
  static constexpr size_t kMaxWays = 16;

  uint32_t TagMatches(const uint8_t* tags, uint8_t tag) const {
#ifdef __SSE2__
    const __m128i row = ways_ == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags))
                                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tags));
    const __m128i equal = _mm_cmpeq_epi8(row, _mm_set1_epi8(static_cast<char>(tag)));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) & ((1u << ways_) - 1);
#else
    uint32_t matches = 0;
    for (size_t way = 0; way < ways_; ++way) matches |= uint32_t{tags[way] == tag} << way;
    return matches;
#endif
  }

  void InsertUpTo(size_t position) {
    const size_t last = std::min(position, size_ < hashed_ ? 0 : size_ - hashed_ + 1);
    for (; inserted_ < last; ++inserted_) {
      const uint32_t hash = Hash(inserted_);
      const size_t newest = (newest_[hash >> 8] - 1) & (ways_ - 1);
      newest_[hash >> 8] = static_cast<uint8_t>(newest);
      tags_[(hash >> 8) * ways_ + newest] = static_cast<uint8_t>(hash);
      positions_[(hash >> 8) * ways_ + newest] = static_cast<uint32_t>(inserted_);
    }
  }

  // The row in the high bits, the tag in the low eight. Matches of fewer
  // bytes than are hashed are not found, but fewer rows fill up with them.
  uint32_t Hash(size_t position) const {
    const uint8_t* const bytes = data_ + position;
    uint64_t key = Load32(bytes);
    for (size_t i = 4; i < hashed_; ++i) key |= uint64_t{bytes[i]} << (8 * i);
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> hashShift_);
  }

  const uint8_t* data_;
  size_t size_;
  size_t ways_;
  size_t nice_;
  size_t maxDistance_;
  size_t hashed_;
  int hashShift_ = 0;
  std::vector<uint8_t> tags_;
  std::vector<uint32_t> positions_;
  std::vector<uint8_t> newest_;  // where in its row the newest position is
  size_t inserted_ = 0;
};

// An array of uint32_t, left unset. A large one is in memory the kernel is
// asked to back with huge pages: the tree finder reads its tables at random,
// and with pages of 4 KiB most of those reads also miss the address cache. A
// small one is not: a huge page is cleared whole when it is first touched.
class LargeTable {
 public:
  explicit LargeTable(size_t count) {
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t bytes = std::max<size_t>(count, 1) * sizeof(uint32_t);
    if (bytes >= 4 * kHugePage) {
      const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      values_ = static_cast<uint32_t*>(std::aligned_alloc(kHugePage, rounded));
      if (values_ != nullptr) madvise(values_, rounded, MADV_HUGEPAGE);  // advice only
    } else {
      values_ = static_cast<uint32_t*>(std::malloc(bytes));
    }
    if (values_ == nullptr) throw std::bad_alloc();
  }
  ~LargeTable() { std::free(values_); }
  LargeTable(const LargeTable&) = delete;
  LargeTable& operator=(const LargeTable&) = delete;

  uint32_t& operator[](size_t index) { return values_[index]; }
  uint32_t* data() { return values_; }

 private:
  uint32_t* values_;
};

// A binary tree per hash of every earlier position within reach, ordered by
// the bytes that follow each position (up to the nice length) and, from the
// root down, from the newest position to the oldest. Searching for a position
// inserts it as the new root, so the walk passes, for every length, the
// nearest position that matches that far: the matches found are complete,
// short of the depth limit. Each position has a slot with its two subtrees;
// slots are reused after the whole reach (16,777,216 positions and one more,
// so that the farthest distance is still in the tree). The more bytes pick a
// tree, the smaller the trees and the shorter their walks; the matches
// shorter than that come from a table per length of the latest position.
class TreeFinder {
  static constexpr int kShortHashBits = 16;
  static constexpr size_t kShortReach = size_t{1} << 16;  // that of the two-byte distance field
  static constexpr size_t kHeadAhead = 16;                // of the fetches ahead, see FetchAhead
  static constexpr size_t kCandidateAhead = 8;
  static constexpr size_t kChildrenAhead = 3;
  static constexpr size_t kHashesKept = 32;

 public:
  TreeFinder(const uint8_t* data, size_t size, const LevelSettings& settings)
      : data_(data),
        size_(size),
        depth_(settings.depth),
        nice_(std::min(settings.niceLength, kMaxLength)),
        slots_(std::max<size_t>(1, std::min(size, settings.maxDistance + 1))),
        hashShift_(32 - HashBits(settings.hashBits, size)),
        rootBytes_(std::max(settings.hashedBytes, kMinLength)),
        shortBits_(HashBits(kShortHashBits, size)),
        head_(size_t{1} << (32 - hashShift_)),
        subtrees_(2 * slots_),  // every slot is written when its position is inserted, before any read
        latest_((rootBytes_ - kMinLength) << shortBits_, kNoPosition) {
    std::fill(head_.data(), head_.data() + (size_t{1} << (32 - hashShift_)), kNoPosition);
  }

  // As ChainFinder::Find; every position must be passed, in order, to Find or
  // Skip.
  size_t Find(size_t position, Match* matches) {
    ClassBest best;
    Insert<true>(position, &best);
    return best.Copy(matches);
  }

  void Skip(size_t position) { Insert<false>(position, nullptr); }

 private:
  size_t Hash(size_t position) const {
    return rootBytes_ == kMinLength ? HashFour(data_ + position, hashShift_)
                                    : HashPrefix(data_ + position, rootBytes_, size_ - position, 32 - hashShift_);
  }

  // Matches shorter than the bytes that pick a tree, which no tree holds, from
  // the latest earlier position of each shorter prefix. Only near ones: with
  // a three-byte distance field, a match of five bytes or fewer saves
  // nothing, so the root takes no more than six bytes. The tables do not stay
  // in cache beside the trees: the entries of a later position are fetched
  // now.
  template <bool kFind>
  void FindShort(size_t position, size_t available, ClassBest* best) {
    constexpr size_t kAhead = 8;
    const uint8_t* const current = data_ + position;
    const size_t longest = std::min(available, rootBytes_ - 1);
    const bool fetch = available >= kAhead + 8;
    const uint64_t here = available >= 8 ? Load64(current) : LoadFew(current, available);
    const uint64_t ahead = fetch ? Load64(current + kAhead) : 0;
    const uint64_t first = Load32(current);
    for (size_t bytes = kMinLength; bytes <= longest; ++bytes) {
      uint64_t* const table = &latest_[(bytes - kMinLength) << shortBits_];
      if (fetch) __builtin_prefetch(&table[HashLoaded(ahead, bytes, shortBits_)]);
      uint64_t& latest = table[HashLoaded(here, bytes, shortBits_)];
      const size_t earlierPosition = static_cast<uint32_t>(latest);
      if (kFind && latest >> 32 == first && earlierPosition != kNoPosition &&
          position - earlierPosition <= kShortReach) {
        const uint8_t* const earlier = data_ + earlierPosition;
        size_t length = kMinLength;
        while (length < longest && earlier[length] == current[length]) ++length;
        if (length >= bytes) best->Keep(length, position - earlierPosition);
      }
      latest = first << 32 | position;
    }
  }

  // Each step of a walk waits on memory for the bytes and the subtrees of
  // its candidate. The first steps of the walks a few positions ahead are
  // fetched now, each from what the fetches of earlier positions brought:
  // the head of a far one, the first candidate of a nearer one, and the two
  // candidates after it for the nearest. Fetches only: a tree changed by the
  // positions between costs a wasted fetch, never a wrong match. Inlined
  // always: GCC takes a call that only fetches for one without effect and
  // drops it. The hash of each position is kept from the fetch of its head
  // to its walk.
  [[gnu::always_inline]] void FetchAhead(size_t position, size_t slot) {
    if (size_ - position < kHeadAhead + kMinLength || slots_ <= kHeadAhead) return;
    const size_t farHash = Hash(position + kHeadAhead);
    hashes_[(position + kHeadAhead) % kHashesKept] = static_cast<uint32_t>(farHash);
    __builtin_prefetch(&head_[farHash]);
    FetchCandidate(position, slot, head_[HashOf(position + kCandidateAhead)]);
    const uint32_t nearest = head_[HashOf(position + kChildrenAhead)];
    if (nearest != kNoPosition && position - nearest < slots_) {
      const size_t pair = 2 * SlotOf(position, slot, nearest);
      FetchCandidate(position, slot, subtrees_[pair]);
      FetchCandidate(position, slot, subtrees_[pair + 1]);
    }
  }

  // Hash(position) for a position with at least kMinLength bytes after it:
  // FetchAhead has computed it, unless it is one of the first ones.
  size_t HashOf(size_t position) const {
    return position >= kHeadAhead && slots_ > kHeadAhead ? hashes_[position % kHashesKept] : Hash(position);
  }

  // The slot of `earlier`, a position less than slots_ before `position`,
  // which has `slot`.
  size_t SlotOf(size_t position, size_t slot, size_t earlier) const {
    const size_t distance = position - earlier;
    return slot >= distance ? slot - distance : slot + slots_ - distance;
  }

  [[gnu::always_inline]] void FetchCandidate(size_t position, size_t slot, uint32_t candidate) {
    if (candidate == kNoPosition || position - candidate >= slots_) return;
    __builtin_prefetch(data_ + candidate);
    __builtin_prefetch(&subtrees_[2 * SlotOf(position, slot, candidate)]);
  }

  template <bool kFind>
  void Insert(size_t position, ClassBest* best) {
    const size_t slot = slot_;
    slot_ = slot_ + 1 == slots_ ? 0 : slot_ + 1;
    const size_t available = size_ - position;
    if (available < kMinLength) return;
    FetchAhead(position, slot);
    const size_t limit = std::min(available, nice_);
    const uint8_t* const current = data_ + position;
    uint32_t& head = head_[HashOf(position)];
    uint32_t candidate = head;
    head = static_cast<uint32_t>(position);

    // Where the next candidate found to sort before, or after, the current
    // position is to hang, and how many bytes every position on that side
    // still to be seen shares with it.
    uint32_t* before = &subtrees_[2 * slot];
    uint32_t* after = &subtrees_[2 * slot + 1];
    size_t beforeLength = 0;
    size_t afterLength = 0;
    size_t bestLength = kMinLength - 1;
    for (int depth = depth_;; --depth) {
      const size_t distance = position - candidate;
      if (candidate == kNoPosition || distance >= slots_ || depth == 0) {
        *before = kNoPosition;
        *after = kNoPosition;
        break;
      }
      uint32_t* const pair = &subtrees_[2 * (slot >= distance ? slot - distance : slot + slots_ - distance)];
      const uint8_t* const earlier = current - distance;
      size_t length = std::min(beforeLength, afterLength);
      if (earlier[length] == current[length]) {
        length += CommonLength(current + length, earlier + length, current + limit);
        if (kFind && length > bestLength) {
          bestLength = length;
          best->Offer(length, distance);
        }
        if (length == limit) {
          // The same bytes as far as the tree looks: the current position
          // takes the candidate's place.
          *before = pair[0];
          *after = pair[1];
          if (kFind && length == nice_) {
            best->ExtendLongest(length + CommonLength(current + length, earlier + length,
                                                      current + std::min(available, kMaxLength)));
          }
          break;
        }
      }
      if (earlier[length] < current[length]) {
        *before = candidate;
        before = &pair[1];
        candidate = *before;
        beforeLength = length;
      } else {
        *after = candidate;
        after = &pair[0];
        candidate = *after;
        afterLength = length;
      }
    }
    // After the walk: a short match is only kept where no longer one is.
    if (rootBytes_ > kMinLength) FindShort<kFind>(position, available, best);
  }

  const uint8_t* data_;
  size_t size_;
  int depth_;
  size_t nice_;
  size_t slots_;
  size_t slot_ = 0;  // of the next position
  int hashShift_;
  size_t rootBytes_;  // the first bytes of a position pick its tree
  int shortBits_;
  LargeTable head_;
  LargeTable subtrees_;
  // Per prefix length shorter than rootBytes_, a table by hash of the latest
  // position (low half) and its first four bytes, which rule out most
  // candidates without reading them.
  std::vector<uint64_t> latest_;
  uint32_t hashes_[kHashesKept];  // by position, of the next kHeadAhead ones and the last few
};

// One step of a parse: `literals` plain bytes, then a reference unless
// `length` is 0.
struct Item {
  uint32_t literals;
  uint32_t length;
  uint32_t distance;
};

struct Escape {
  uint8_t value;
  uint64_t streamSize;  // of the parse written with it, header included
};

// The same parse is a valid stream with any escape byte, and its size then
// differs only by the escaped literals: the best escape is the byte value
// least often left as a literal (the lowest on a tie).
Escape ChooseEscape(const uint8_t* data, const std::vector<Item>& items) {
  std::array<uint64_t, 256> counts{};
  uint64_t streamSize = kPackedStreamHeaderSize;
  for (const Item& item : items) {
    for (size_t i = 0; i < item.literals; ++i) ++counts[data[i]];
    data += item.literals + item.length;
    streamSize += item.literals + (item.length != 0 ? ReferenceCost(item.length, item.distance) : 0);
  }
  const auto fewest = std::min_element(counts.begin(), counts.end());
  return {static_cast<uint8_t>(fewest - counts.begin()), streamSize + *fewest};
}

// The stream of the items; empty when it outgrows the 32-bit streamSize.
std::vector<uint8_t> Emit(const uint8_t* data, size_t size, const std::vector<Item>& items, const Escape& escape) {
  if (escape.streamSize > std::numeric_limits<uint32_t>::max()) return {};
  std::vector<uint8_t> stream(escape.streamSize);
  const auto store32 = [&](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) stream[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  store32(kPackedUnpackedSize, static_cast<uint32_t>(size));
  store32(kPackedStreamSize, static_cast<uint32_t>(escape.streamSize));
  const uint8_t e = escape.value;
  stream[kPackedEscapeByte] = e;
  uint8_t* out = stream.data() + kPackedStreamHeaderSize;
  for (const Item& item : items) {
    const uint8_t* literals = data;
    size_t count = item.literals;
    while (count > 0) {
      const void* found = std::memchr(literals, e, count);
      const size_t plain =
          found == nullptr ? count : static_cast<size_t>(static_cast<const uint8_t*>(found) - literals);
      std::memcpy(out, literals, plain);
      out += plain;
      literals += plain;
      count -= plain;
      if (found != nullptr) {
        *out++ = e;
        *out++ = e;
        ++literals;
        --count;
      }
    }
    data += item.literals + item.length;
    if (item.length == 0) continue;
    const size_t lengthField = item.length - kMinLength;
    const size_t distanceField = item.distance - 1;
    const size_t fieldSize = DistanceFieldSize(item.distance);
    const bool hasLengthByte = lengthField >= kShortLengths;
    const unsigned k = static_cast<unsigned>(((lengthField & ((1u << kCodeLengthBits) - 1)) << kCodeLengthShift) |
                                             (hasLengthByte ? kCodeHasLengthByte : 0) | (fieldSize - 1));
    *out++ = e;
    *out++ = static_cast<uint8_t>(CodeByte(k, e));
    if (hasLengthByte) *out++ = static_cast<uint8_t>(lengthField >> kCodeLengthBits);
    for (size_t i = 0; i < fieldSize; ++i) *out++ = static_cast<uint8_t>(distanceField >> (8 * i));
  }
  return stream;
}

size_t LengthLimit(size_t position, size_t end) { return std::min(end - position, kMaxLength); }

// Literals up to `position` since the last item, then a reference.
void AddReference(std::vector<Item>& items, size_t& literalStart, size_t position, const Match& match) {
  items.push_back({static_cast<uint32_t>(position - literalStart), static_cast<uint32_t>(match.length),
                   static_cast<uint32_t>(match.distance)});
  literalStart = position + match.length;
}

// Each match is put off by one literal while the match at the next position
// saves more, up to a match of lazyLength bytes; with lazyLength 0 the parse
// is greedy.
template <typename MatchFinder>
void ParseLazy(const uint8_t* data, size_t size, const LevelSettings& settings, std::vector<Item>& items) {
  MatchFinder finder(data, size, settings);
  size_t literalStart = 0;
  size_t position = 0;
  while (position + kMinLength <= size) {
    Match match = finder.FindBest(position, LengthLimit(position, size));
    if (match.length == 0) {
      ++position;
      continue;
    }
    while (match.length < settings.lazyLength && position + 1 + kMinLength <= size) {
      const Match next = finder.FindBest(position + 1, LengthLimit(position + 1, size));
      if (next.length == 0 ||
          ReferenceGain(next.length, next.distance) <= ReferenceGain(match.length, match.distance)) {
        break;
      }
      ++position;
      match = next;
    }
    AddReference(items, literalStart, position, match);
    position = literalStart;
  }
  items.push_back({static_cast<uint32_t>(size - literalStart), 0, 0});
}

// The cheapest encoding of the data over the matches found: a shortest path
// where every position is a node, a literal an edge of 1 or 2 bytes and a
// match of each usable length an edge of its encoded size. The path is fixed
// and written out at every node that no edge passes over, since every path
// goes through it; a node is forced to be one after kSpan nodes without.
template <typename MatchFinder>
void ParseOptimal(const uint8_t* data, size_t size, uint8_t escape, const LevelSettings& settings,
                  std::vector<Item>& items) {
  constexpr size_t kSpan = size_t{1} << 16;
  constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();
  struct Step {
    uint32_t price;   // bytes to encode the data up to here from the last fixed node
    uint32_t length;  // of the item that ends here; 1 for a literal
    uint32_t distance;
  };
  MatchFinder finder(data, size, settings);
  std::vector<Step> steps(kSpan + kMaxLength + 1);
  std::vector<Match> path;
  Match matches[3];
  size_t start = 0;    // position of node 0, the last fixed one
  size_t reached = 0;  // the farthest node an edge leads to
  size_t literalStart = 0;
  steps[0] = {0, 0, 0};

  auto reach = [&](size_t node) {
    for (; reached < node; ++reached) steps[reached + 1].price = kUnreached;
  };
  auto improve = [&](size_t node, uint32_t price, size_t length, size_t distance) {
    if (price < steps[node].price) {
      steps[node] = {price, static_cast<uint32_t>(length), static_cast<uint32_t>(distance)};
    }
  };
  auto relax = [&](size_t node, uint32_t price, size_t length, size_t distance) {
    reach(node);
    improve(node, price, length, distance);
  };
  auto fix = [&](size_t node) {
    path.clear();
    for (size_t i = node; i > 0; i -= steps[i].length) path.push_back({steps[i].length, steps[i].distance});
    size_t position = start;
    for (auto item = path.rbegin(); item != path.rend(); ++item) {
      if (item->length > 1) AddReference(items, literalStart, position, *item);
      position += item->length;
    }
    start = position;
    steps[0] = {0, 0, 0};
    reached = 0;
  };

  size_t i = 0;
  while (start + i < size) {
    if (i == reached || i >= kSpan) {
      if (i > 0) fix(i);
      i = 0;
    }
    const size_t position = start + i;
    const uint32_t price = steps[i].price;
    relax(i + 1, price + (data[position] == escape ? 2 : 1), 1, 0);

    const size_t found = finder.Find(position, matches);
    if (found == 0) {
      ++i;
      continue;
    }
    const Match& longest = matches[found - 1];
    if (longest.length >= settings.niceLength) {
      // Long enough to take as it is: the positions it covers start no item.
      relax(i + longest.length, price + static_cast<uint32_t>(ReferenceCost(longest.length, longest.distance)),
            longest.length, longest.distance);
      for (size_t skipped = 1; skipped < longest.length; ++skipped) finder.Skip(position + skipped);
      i += longest.length;
      continue;
    }
    // A reference costs the same for every length up to kMaxShortLength,
    // and one byte more beyond.
    reach(i + longest.length);
    size_t length = kMinLength;
    for (size_t m = 0; m < found; ++m) {
      const size_t distance = matches[m].distance;
      const uint32_t shortPrice = price + static_cast<uint32_t>(ReferenceCost(kMinLength, distance));
      for (const size_t shortEnd = std::min(matches[m].length, kMaxShortLength); length <= shortEnd; ++length) {
        improve(i + length, shortPrice, length, distance);
      }
      for (; length <= matches[m].length; ++length) improve(i + length, shortPrice + 1, length, distance);
    }
    ++i;
  }
  if (i > 0) fix(i);
  items.push_back({static_cast<uint32_t>(size - literalStart), 0, 0});
}

}  // namespace

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, int level) {
  if (size > std::numeric_limits<uint32_t>::max()) return {};
  const LevelSettings& settings = kLevels[std::clamp(level, kPackLevelFastest, kPackLevelSmallest)];
  std::vector<Item> items;
  items.reserve(size / 16 + 1);  // about one item per 16 bytes of text
  switch (settings.parse) {
    case Parse::kGreedy:
    case Parse::kLazy:
      if (settings.finder == Finder::kRows) {
        ParseLazy<RowFinder>(data, size, settings, items);
      } else {
        ParseLazy<ChainFinder>(data, size, settings, items);
      }
      break;
    case Parse::kOptimal:
      const uint8_t guess = LeastFrequentByte(data, size);
      if (settings.finder == Finder::kTree) {
        ParseOptimal<TreeFinder>(data, size, guess, settings, items);
      } else {
        ParseOptimal<ChainFinder>(data, size, guess, settings, items);
      }
      break;
  }
  return Emit(data, size, items, ChooseEscape(data, items));
}
