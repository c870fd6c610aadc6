// Writes the fuzz targets' seed corpora, made by the project's own writer and
// packer, so that no binary seed has to be kept in the repository.
//   make_fuzz_seeds DIR   ->  DIR/archive, DIR/unpack, DIR/pack, DIR/path
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/cbl/pack.h"
#include "tools/cbl/writer.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

// Runs, repeats and noise, so that the packer finds something to do.
Bytes Mixed(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    const uint32_t kind = (i / 61 + seed) % 3;
    out[i] = kind == 0 ? static_cast<uint8_t>(state >> 24) : kind == 1 ? static_cast<uint8_t>('a' + i % 5) : 0x10;
  }
  return out;
}

bool Write(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "make_fuzz_seeds: %s: cannot write\n", file.c_str());
  return static_cast<bool>(out);
}

bool WriteArchives(const fs::path& folder) {
  std::vector<WriterEntry> entries = {
      {"hammer0.png", false, Mixed(200, 1), 0},
      {"graph/Title.jpg", false, Mixed(90, 2), 0},
      {"graph/sub/x", false, Text("x"), 0},
      {"graph/\x83\x5C\x83\x6E.bmp", false, Text("double-byte"), 0},
      {"empty", true, {}, 0},
      {"zero.txt", false, {}, 0},
  };
  int count = 0;
  for (int version = 0; version <= 4; ++version) {
    for (const bool store : {false, true}) {
      for (const bool fallback : {false, true}) {
        if (version < 2 && !store) continue;  // never packed before version 2
        WriterOptions options;
        options.version = version;
        options.store = store;
        options.useFallbackKey = fallback;
        options.level = 1 + count % 9;
        if (version == 4 && fallback) options.codePage = 936;
        Bytes bytes;
        std::string error;
        if (!BuildArchive(entries, options, &bytes, &error)) {
          std::fprintf(stderr, "make_fuzz_seeds: version %d: %s\n", version, error.c_str());
          return false;
        }
        if (!Write(folder / ("v" + std::to_string(version) + "-" + std::to_string(count++)), bytes)) return false;
      }
    }
  }
  Bytes empty;
  std::string error;
  return BuildArchive({}, WriterOptions{}, &empty, &error) && Write(folder / "empty", empty);
}

bool WriteStreams(const fs::path& unpackFolder, const fs::path& packFolder) {
  const std::vector<Bytes> contents = {
      {}, Text("a"), Text("abcabcabcabcabcabc"), Bytes(300, 0x10), Mixed(500, 3), Mixed(70, 4), Bytes(9000, 'z'),
  };
  int count = 0;
  for (const Bytes& content : contents) {
    for (const int level : {kPackLevelFastest, kPackLevelDefault, kPackLevelSmallest}) {
      const Bytes stream = PackStream(content.data(), content.size(), level);
      if (!Write(unpackFolder / ("packed-" + std::to_string(count)), stream)) return false;
      Bytes input{static_cast<uint8_t>(level)};
      input.insert(input.end(), content.begin(), content.end());
      if (!Write(packFolder / ("data-" + std::to_string(count)), input)) return false;
      ++count;
    }
  }
  // Hand-made streams: the worked example, the extreme codes and escape bytes.
  const std::vector<Bytes> handMade = {
      {0x0C, 0, 0, 0, 0x0F, 0, 0, 0, 0x10, 0x61, 0x62, 0x63, 0x10, 0x29, 0x02},
      {0, 0, 0, 0, 9, 0, 0, 0, 0x10},                                       // nothing to unpack
      {2, 0, 0, 0, 12, 0, 0, 0, 0x00, 0x41, 0x00, 0x00},                   // escape 0x00, escaped literal last
      {10, 0, 0, 0, 13, 0, 0, 0, 0xFF, 0x41, 0xFF, 0x28, 0x00},            // escape 0xFF, distance 1, length 9
      {0x04, 0x20, 0, 0, 14, 0, 0, 0, 0x10, 0x41, 0x10, 0xFD, 0xFF, 0x00},  // length 8,195
      {5, 0, 0, 0, 15, 0, 0, 0, 0x10, 0x41, 0x10, 0x02, 0xFF, 0xFF, 0xFF},  // distance 16,777,216: too far back
  };
  for (size_t i = 0; i < handMade.size(); ++i) {
    if (!Write(unpackFolder / ("hand-" + std::to_string(i)), handMade[i])) return false;
  }
  return true;
}

bool WritePaths(const fs::path& folder) {
  const std::vector<std::string> inputs = {
      "\0graph\\hammer0.png\ngraph/HAMMER0.PNG\n~\ngraph\\.\\hammer0.png"s,
      "\0sound\\normal.wav\nsound\\missing.wav\nreadme.txt\n~\n~"s,
      "\0graph\\Sub\\Deep\\x.bmp\ngraph\\\x83\x5C\x83\x6E.png\ngraph\\plain.png\n"s,
      "\1..\\..\\OTHER\\a\\b\\c.txt\n\\OTHER\\\x81\x5C.txt\nC:\\OTHER\\A\\B\\C.TXT"s,
      "\0*graph\\*.png\n*graph\\sub\\*\n*sound\\?????.wav\n*C:\\PLAY\\ARCADE\\*"s,
      "\0#C:\\PLAY\nARCADE\\GRAPH\\HAMMER0.PNG\n#..\nbad\\inner.txt\n\\\\server\\share\\x"s,
      "\0"s + std::string(300, 'x') + "\ngraph\\" + std::string(250, 'y'),
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!Write(folder / ("paths-" + std::to_string(i)), Text(inputs[i]))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code error;
  for (const char* target : {"archive", "unpack", "pack", "path"}) fs::create_directories(root / target, error);
  if (error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  const bool written = WriteArchives(root / "archive") && WriteStreams(root / "unpack", root / "pack") &&
                       WritePaths(root / "path");
  return written ? 0 : 1;
}
