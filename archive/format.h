// The archive format, written down once. The reader (archive.cpp), the
// writer (tools/cbl) and the test fixtures name every offset, size and field
// through the constants below; a bare number in a parser is a question the
// next reader has to answer again.
//
// All numbers are little-endian; offsets count bytes.
//
// Areas
// -----
// An archive file has three areas, found through the header and not through
// their order in the file:
//   1. the header, at file offset 0;
//   2. the table block of `tableSize` bytes at `tableOffset`: the name table
//      starts at the block's first byte, the file table at `fileTableOffset`
//      and the directory table at `directoryTableOffset`, both counted from
//      the block's start;
//   3. the data area: a file's stored bytes start at `dataOffset` plus the
//      file's `dataAddress`.
// The files this project writes put the data right after the header and the
// table block after the data, but a reader must not rely on that.
//
// Header
// ------
//   offset size field
//        0    2 signature             the bytes 0x44 0x58 (0x5844 read as 16 bits)
//        2    2 version               0 to 4
//        4    4 tableSize             bytes of the table block
//        8    4 dataOffset            file offset that dataAddress counts from
//       12    4 tableOffset           file offset of the table block
//       16    4 fileTableOffset       from the start of the table block
//       20    4 directoryTableOffset  from the start of the table block
//       24    4 codePage              version 4 only; 0 before it
// Versions 0 to 3 have a 24-byte header, version 4 a 28-byte one. The first
// 8 bytes (signature, version, tableSize) are read alone: they decide the
// key and the size of the rest. A code page of 936, 949 or 950 makes every
// byte from 0x80 up the lead byte of a double-byte character in the names;
// any other code page (and every archive before version 4) keeps the
// Shift_JIS rule, 0x81-0x9F and 0xE0-0xFC (host/code_page.h).
//
// Name record
// -----------
// At `nameOffset` within the name table, one for each file or folder:
//   offset    size     field
//        0    2        unitCount  n: the folded name's length in 4-byte units
//        2    2        checkSum   sum of the folded name's bytes, modulo 65536
//        4    4 * n    folded     the folded name, NUL-filled to 4 * n bytes
//    4 + 4n   to NUL   stored     the name with its letters as they were
// Folding upper-cases a-z outside double-byte characters and copies every
// other byte as it is; a folded name of L bytes has n = L div 4 + 1 units, so
// at least one NUL follows it. The check sum leaves out the NUL fill. A lookup
// folds each path component the same way and compares unitCount and checkSum
// before it compares the 4 * n folded bytes.
//
// File record
// -----------
// A folder's file records lie one after another in the file table; 44 bytes
// each in versions 2 to 4, 40 bytes (no packedSize) in versions 0 and 1:
//   offset size field
//        0    4 nameOffset      of the NameRecord, from the start of the table block
//        4    4 attributes      0x10 marks a folder; no other bit is read
//        8    8 creationTime    100 ns units since 1601-01-01 UTC
//       16    8 lastAccessTime  not read
//       24    8 lastWriteTime   100 ns units since 1601-01-01 UTC
//       32    4 dataAddress     a file: its stored bytes, from dataOffset;
//                               a folder: its DirectoryRecord, from the
//                               start of the directory table
//       36    4 dataSize        a file: its size once unpacked
//       40    4 packedSize      the stored packed stream's length, or
//                               0xFFFFFFFF for a file stored as it is
// Files of version 0 and 1 archives are always stored as they are.
//
// Directory record
// ----------------
// 16 bytes in the directory table; the root folder's is the one at offset 0:
//   offset size field
//        0    4 (not read)
//        4    4 parentOffset      the parent's DirectoryRecord; 0xFFFFFFFF for the root
//        8    4 entryCount        the folder's file records (files and subfolders)
//       12    4 firstEntryOffset  its first FileRecord, from the start of the file table
//
// Scrambling and keys
// -------------------
// Every byte of the file, from offset 0 to its end (header, table block and
// stored data, packed streams as stored), is XORed with a byte of a 12-byte
// key: the byte at file offset o with key byte o mod 12. The key index
// follows the absolute file offset, never the offset within an entry or a
// table, so a read starting at offset 7 uses key bytes 7, 8, ..., 11, 0, 1...
// Descrambling is the same XOR.
// A reader knows two keys. The default key starts as kDefaultKeyFill in every
// position, and each position is then complemented, rotated left and XORed
// with a mask as kDefaultKeyTransforms says; the fallback key is
// kFallbackKeyValue in every position. The signature decides: a header whose
// first two bytes do not read 0x5844 under the default key is tried under the
// fallback key, and the key that works serves the whole file.
//
// Packed stream
// -------------
// A file whose packedSize is not 0xFFFFFFFF (version 2 and up) is stored as
// a packed stream of packedSize bytes, unpacked whole when the file is opened:
//   offset size field
//        0    4 unpackedSize  equals the record's dataSize
//        4    4 streamSize    the whole stream, this header included;
//                             equals the record's packedSize
//        8    1 escapeByte    introduces an escape sequence
// The codes run from offset 9 to streamSize, as a sequence of items:
//   b (b != escape)              a literal: the byte b
//   escape escape                an escaped literal: one byte of value escape
//   escape c [length] distance   a back-reference, c != escape
// The code value k is c - 1 when c is above the escape byte and c when below:
// the value equal to the escape byte belongs to the escaped literal, so the
// codes above it are stored one higher. Its bits:
//   7-3  the low 5 bits of length - 4
//   2    set: a length byte follows c, holding bits 12-5 of length - 4
//   1-0  the distance field's size less one: 1, 2 or 3 bytes; 3 is invalid
// After c come the length byte (bit 2 set), then the distance field,
// little-endian. length = (k >> 3 | lengthByte << 5) + 4, from 4 to 8,195;
// distance = field + 1, from 1 to 16,777,216, counted back from the next byte
// to be written. A reference longer than its distance repeats the last
// distance bytes, as a byte-by-byte copy from the front would.
#pragma once

#include <cstddef>
#include <cstdint>

// Header.
inline constexpr uint16_t kArchiveSignature = 0x5844;  // the bytes 0x44 0x58
inline constexpr uint16_t kArchiveMaxVersion = 4;
inline constexpr uint16_t kFirstPackingVersion = 2;   // adds FileRecord::packedSize
inline constexpr uint16_t kFirstCodePageVersion = 4;  // adds ArchiveHeader::codePage

inline constexpr size_t kHeaderSignature = 0;
inline constexpr size_t kHeaderVersion = 2;
inline constexpr size_t kHeaderTableSize = 4;
inline constexpr size_t kHeaderDataOffset = 8;
inline constexpr size_t kHeaderTableOffset = 12;
inline constexpr size_t kHeaderFileTableOffset = 16;
inline constexpr size_t kHeaderDirectoryTableOffset = 20;
inline constexpr size_t kHeaderCodePage = 24;
inline constexpr size_t kHeaderProbeSize = 8;  // signature, version, tableSize
inline constexpr size_t kHeaderSizeV0 = 24;    // versions 0 to 3
inline constexpr size_t kHeaderSizeV4 = 28;    // version 4 adds codePage

constexpr size_t HeaderSize(uint16_t version) {
  return version >= kFirstCodePageVersion ? kHeaderSizeV4 : kHeaderSizeV0;
}

// Name record.
inline constexpr size_t kNameUnitCount = 0;
inline constexpr size_t kNameCheckSum = 2;
inline constexpr size_t kNameFolded = 4;
inline constexpr size_t kNameUnitSize = 4;       // bytes in one unit of the folded name
inline constexpr size_t kMaxNameUnits = 0xFFFF;  // unitCount is 16 bits

// Offset of the stored name within a name record of `unitCount` units.
constexpr uint64_t StoredNameOffset(uint32_t unitCount) {
  return kNameFolded + kNameUnitSize * uint64_t{unitCount};
}

// File record.
inline constexpr size_t kRecordNameOffset = 0;
inline constexpr size_t kRecordAttributes = 4;
inline constexpr size_t kRecordCreationTime = 8;
inline constexpr size_t kRecordLastAccessTime = 16;
inline constexpr size_t kRecordLastWriteTime = 24;
inline constexpr size_t kRecordDataAddress = 32;
inline constexpr size_t kRecordDataSize = 36;
inline constexpr size_t kRecordPackedSize = 40;
inline constexpr size_t kFileRecordSizeV0 = 40;  // versions 0 and 1
inline constexpr size_t kFileRecordSizeV2 = 44;  // versions 2 to 4 add packedSize

inline constexpr uint32_t kAttributeFolder = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;      // what the writer sets on files
inline constexpr uint32_t kStoredUnpacked = 0xFFFFFFFF;  // packedSize of a file stored as it is

constexpr size_t FileRecordSize(uint16_t version) {
  return version >= kFirstPackingVersion ? kFileRecordSizeV2 : kFileRecordSizeV0;
}

// Directory record.
inline constexpr size_t kDirectoryParentOffset = 4;
inline constexpr size_t kDirectoryEntryCount = 8;
inline constexpr size_t kDirectoryFirstEntryOffset = 12;
inline constexpr size_t kDirectoryRecordSize = 16;
inline constexpr size_t kRootDirectoryOffset = 0;
inline constexpr uint32_t kNoParentFolder = 0xFFFFFFFF;  // parentOffset of the root

// Keys. The archives given to the game are scrambled with the default key,
// so these values are part of the format as this project writes it.
inline constexpr size_t kArchiveKeySize = 12;
struct KeyTransform {
  bool complement;
  int rotateLeft;  // bits
  uint8_t mask;
};
inline constexpr uint8_t kDefaultKeyFill = 0x3C;
inline constexpr KeyTransform kDefaultKeyTransforms[kArchiveKeySize] = {
    {true, 0, 0x00},  {false, 3, 0x00}, {false, 0, 0xA7}, {true, 5, 0x00},  {false, 1, 0x5E}, {true, 0, 0x39},
    {false, 6, 0x00}, {true, 2, 0xC4},  {false, 0, 0x1B}, {false, 4, 0x00}, {true, 7, 0x62},  {false, 2, 0x8D},
};
inline constexpr uint8_t kFallbackKeyValue = 0xB5;

// Packed stream header.
inline constexpr size_t kPackedUnpackedSize = 0;
inline constexpr size_t kPackedStreamSize = 4;
inline constexpr size_t kPackedEscapeByte = 8;
inline constexpr size_t kPackedStreamHeaderSize = 9;

// The code byte of a back-reference, as its value k.
inline constexpr unsigned kCodeLengthShift = 3;  // bits 7-3: low bits of length - 4
inline constexpr unsigned kCodeLengthBits = 5;
inline constexpr unsigned kCodeHasLengthByte = 0x04;  // bit 2
inline constexpr unsigned kCodeFieldSizeMask = 0x03;  // bits 1-0: distance field size - 1
inline constexpr unsigned kMaxDistanceFieldSize = 3;
inline constexpr size_t kMaxItemSize = 6;  // escape, code, length byte, three distance bytes

inline constexpr size_t kMinReferenceLength = 4;
inline constexpr size_t kMaxShortLength = kMinReferenceLength + 31;  // without a length byte
inline constexpr size_t kMaxReferenceLength = 8195;
inline constexpr size_t kMaxReferenceDistance = 16777216;

// k from the code byte c that follows the escape byte (c != escape).
constexpr unsigned CodeValue(unsigned code, unsigned escape) { return code > escape ? code - 1 : code; }
// The code byte that stores k, the inverse of CodeValue.
constexpr unsigned CodeByte(unsigned k, unsigned escape) { return k >= escape ? k + 1 : k; }
constexpr unsigned CodeFieldSize(unsigned k) { return (k & kCodeFieldSizeMask) + 1; }
constexpr bool HasLengthByte(unsigned k) { return (k & kCodeHasLengthByte) != 0; }
// length - 4 held in k's own bits, before a length byte adds bits 12-5.
constexpr unsigned ShortLengthField(unsigned k) { return k >> kCodeLengthShift; }
