// The archive layer's hot paths against baselines in the same run:
// descrambling against memcpy, reading a 4 MiB entry through the file layer
// against reading the same bytes as a plain file through the same layer (and
// a packed entry against unpacking its stream alone), and opening a file of
// an archive of 10,000 entries against opening a plain file.
//
// The fixture is built in a fresh folder under /tmp by the project's own
// writer, so the paths the layer resolves are short and the same on every
// machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/stream.h"
#include "archive/unpack.h"
#include "tools/cbl/pack.h"
#include "tools/cbl/writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kEntryBytes = size_t{4} << 20;
constexpr size_t kChunkBytes = 64 << 10;  // what the kit's whole-file reader asks for at a time
constexpr int kTableFolders = 100;
constexpr int kEntriesPerFolder = 100;

// Text of words drawn from a small vocabulary by a fixed generator: it packs
// about as well as the game's scripts and text would, and is the same on
// every machine.
Bytes MakeText(size_t size) {
  static const char* const kWords[] = {
      "hammer", "creature", "strike", "score", "lives", "frame", "title",  "bounce",
      "the",    "a",        "of",     "and",   "to",    "in",    "zubbo",  "picture",
      "tune",   "archive",  "folder", "entry", "key",   "table", "screen", "time",
  };
  Bytes text;
  text.reserve(size);
  uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    const char* word = kWords[(state >> 16) % std::size(kWords)];
    text.insert(text.end(), word, word + std::strlen(word));
    text.push_back((state >> 8) % 11 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool WriteArchive(const fs::path& path, const std::vector<WriterEntry>& entries, bool store) {
  WriterOptions options;
  options.store = store;
  Bytes archive;
  std::string error;
  if (!BuildArchive(entries, options, &archive, &error)) {
    std::fprintf(stderr, "archive_bench: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  WriteFile(path, archive);
  return true;
}

std::string TableEntryPath(int folder, int entry) {
  char path[32];
  std::snprintf(path, sizeof path, "f%02d/e%02d%02d.png", folder, folder, entry);
  return path;
}

struct Fixture {
  fs::path root;
  Bytes text;          // the 4 MiB of every read benchmark
  Bytes packedStream;  // the text as the packed entry holds it, descrambled
};
Fixture fixture;

// plain/data.bin and the same bytes as stored/data.bin in stored.cbl and as
// packed/data.bin in packed.cbl; table.cbl and its copy table2.cbl hold 100
// folders of 100 small entries each.
bool BuildFixture() {
  char pattern[] = "/tmp/zubbobash-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  fixture.root = pattern;
  fixture.text = MakeText(kEntryBytes);
  fixture.packedStream = PackStream(fixture.text.data(), fixture.text.size(), kPackLevelDefault);

  WriteFile(fixture.root / "plain" / "data.bin", fixture.text);
  WriteFile(fixture.root / "plain" / "small.png", Bytes(256, 7));
  const std::vector<WriterEntry> data = {{"data.bin", false, fixture.text, 0}};
  if (!WriteArchive(fixture.root / "stored.cbl", data, true)) return false;
  if (!WriteArchive(fixture.root / "packed.cbl", data, false)) return false;

  std::vector<WriterEntry> table;
  for (int folder = 0; folder < kTableFolders; ++folder) {
    for (int entry = 0; entry < kEntriesPerFolder; ++entry) {
      table.push_back({TableEntryPath(folder, entry), false, Bytes(256, static_cast<uint8_t>(entry)), 0});
    }
  }
  if (!WriteArchive(fixture.root / "table.cbl", table, true)) return false;
  std::error_code error;
  fs::copy_file(fixture.root / "table.cbl", fixture.root / "table2.cbl", error);
  return !error && SetArchiveExtension("cbl") == 0 && StreamSetDirectory(fixture.root.c_str()) == 0;
}

void SetBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

void ScrambleBench(benchmark::State& state) {
  Bytes bytes(static_cast<size_t>(state.range(0)), 0x5A);
  const ArchiveKey key = BuildDefaultKey();
  uint64_t offset = 100;  // not a multiple of the key: the key starts mid-way
  for (auto _ : state) {
    Scramble(bytes.data(), bytes.size(), offset, key);
    benchmark::ClobberMemory();
  }
  SetBytes(state, bytes.size());
}

void MemcpyBench(benchmark::State& state) {
  const Bytes source(static_cast<size_t>(state.range(0)), 0x5A);
  Bytes destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state, source.size());
}

// Opens `path` through the file layer and reads it whole in reads of
// state.range(0) bytes, as a loader does.
void ReadBench(benchmark::State& state, const char* path) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  Bytes buffer(kEntryBytes);
  for (auto _ : state) {
    const StreamHandle file = StreamOpen(path);
    size_t total = 0;
    for (int64_t got = 1; got > 0 && total < buffer.size(); total += static_cast<size_t>(got)) {
      got = StreamRead(buffer.data() + total, 1, std::min(chunk, buffer.size() - total), file);
    }
    StreamClose(file);
    if (total != buffer.size()) {
      state.SkipWithError("short read");
      return;
    }
    benchmark::ClobberMemory();
  }
  if (buffer != fixture.text) state.SkipWithError("read bytes differ from the data");
  SetBytes(state, kEntryBytes);
}

void UnpackBench(benchmark::State& state) {
  Bytes output(kEntryBytes);
  for (auto _ : state) {
    const int64_t size =
        UnpackStream(fixture.packedStream.data(), fixture.packedStream.size(), output.data(), output.size());
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
  if (output != fixture.text) state.SkipWithError("unpacked bytes differ from the data");
  SetBytes(state, kEntryBytes);
}

void OpenCloseBench(benchmark::State& state, std::vector<std::string> paths) {
  size_t next = 0;
  for (auto _ : state) {
    const StreamHandle file = StreamOpen(paths[next].c_str());
    if (file == 0) {
      state.SkipWithError(("cannot open " + paths[next]).c_str());
      return;
    }
    StreamClose(file);
    next = next + 1 == paths.size() ? 0 : next + 1;
  }
}

void FindEntryBench(benchmark::State& state, const char* innerPath, bool present) {
  Archive archive;
  if (!OpenArchive((fixture.root / "table.cbl").c_str(), &archive)) {
    state.SkipWithError("cannot open table.cbl");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FindEntry(archive, innerPath));
  if ((FindEntry(archive, innerPath) != nullptr) != present) state.SkipWithError("lookup gave the wrong answer");
}

// Opening reads and checks the whole table block: 10,000 records in 100 folders.
void OpenArchiveBench(benchmark::State& state) {
  const std::string path = (fixture.root / "table.cbl").string();
  for (auto _ : state) {
    Archive archive;
    if (!OpenArchive(path.c_str(), &archive)) {
      state.SkipWithError("cannot open table.cbl");
      return;
    }
    benchmark::DoNotOptimize(archive.records.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!BuildFixture()) {
    std::fprintf(stderr, "archive_bench: cannot build the fixture under /tmp\n");
    return 1;
  }
  for (const int64_t size : {int64_t{64} << 10, int64_t{kEntryBytes}}) {
    benchmark::RegisterBenchmark("descramble", ScrambleBench)->Arg(size);
    benchmark::RegisterBenchmark("memcpy", MemcpyBench)->Arg(size);
  }
  // One read of the whole file, then reads of 64 KiB.
  for (const int64_t chunk : {int64_t{kEntryBytes}, int64_t{kChunkBytes}}) {
    benchmark::RegisterBenchmark("read/plain_file", ReadBench, "plain\\data.bin")
        ->Arg(chunk)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("read/stored_entry", ReadBench, "stored\\data.bin")
        ->Arg(chunk)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("read/packed_entry", ReadBench, "packed\\data.bin")
        ->Arg(chunk)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("unpack_only/packed_entry", UnpackBench)->Unit(benchmark::kMicrosecond);

  // Hits: every open finds the archive the last one found. Misses: the two
  // archives alternate, so each open probes the candidates along the path.
  const std::string inner = "F42\\E4217.PNG";
  benchmark::RegisterBenchmark("open_close/plain_file", OpenCloseBench,
                               std::vector<std::string>{"plain\\small.png"});
  benchmark::RegisterBenchmark("open_close/archive_cache_hit", OpenCloseBench,
                               std::vector<std::string>{"table\\" + inner});
  benchmark::RegisterBenchmark("open_close/archive_cache_miss", OpenCloseBench,
                               std::vector<std::string>{"table\\" + inner, "table2\\" + inner});
  benchmark::RegisterBenchmark("open_archive/table", OpenArchiveBench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("find_entry/first_of_folder", FindEntryBench, "F42\\E4200.PNG", true);
  benchmark::RegisterBenchmark("find_entry/last_of_folder", FindEntryBench, "F99\\E9999.PNG", true);
  benchmark::RegisterBenchmark("find_entry/missing", FindEntryBench, "F99\\NOSUCH.PNG", false);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(fixture.root, error);
  return 0;
}
