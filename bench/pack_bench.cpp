// Packer and unpacker against LZ4, LZ4HC, zlib and memcpy, on text and on
// binaries found on every Debian machine, and on the game's own pictures and
// tunes when the build has generated them.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/unpack.h"
#include "tools/cbl/pack.h"
#include "tools/cbl/writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kCorpusCap = size_t{4} << 20;

void Append(Bytes* corpus, const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t room = kCorpusCap - std::min(kCorpusCap, corpus->size());
  corpus->insert(corpus->end(), bytes.begin(),
                 bytes.begin() + static_cast<ptrdiff_t>(std::min(room, bytes.size())));
}

std::vector<fs::path> SortedFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The licences, then the Python standard library's top-level modules.
std::vector<fs::path> TextFiles() {
  std::vector<fs::path> files = SortedFiles("/usr/share/common-licenses", "");
  std::vector<fs::path> pythons;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib", error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind("python3", 0) == 0) pythons.push_back(entry.path());
  }
  std::sort(pythons.begin(), pythons.end());
  for (const fs::path& folder : pythons) {
    for (const fs::path& file : SortedFiles(folder, ".py")) files.push_back(file);
  }
  return files;
}

Bytes TextCorpus() {
  Bytes corpus;
  for (const fs::path& file : TextFiles()) Append(&corpus, file);
  return corpus;
}

// The text corpus as a folder of its files, each an entry, up to the same cap.
std::vector<WriterEntry> TextFolder() {
  std::vector<WriterEntry> entries;
  size_t total = 0;
  for (const fs::path& file : TextFiles()) {
    Bytes bytes;
    Append(&bytes, file);
    bytes.resize(std::min(bytes.size(), kCorpusCap - total));
    total += bytes.size();
    std::string name = "f";
    name += std::to_string(entries.size());  // not "f" + ...: GCC 12 at -O3 warns wrongly about that
    entries.push_back({std::move(name), false, std::move(bytes), 0});
    if (total == kCorpusCap) break;
  }
  return entries;
}

Bytes BinaryCorpus() {
  Bytes corpus;
  for (const char* name : {"libstdc++.so.6", "libm.so.6", "libz.so.1", "libc.so.6"}) {
    Append(&corpus, fs::path("/usr/lib/x86_64-linux-gnu") / name);
  }
  return corpus;
}

// Every file of one folder of the generated assets; empty without them.
Bytes AssetCorpus(const char* folder) {
  Bytes corpus;
#ifdef ZUBBOBASH_ASSET_DIR
  for (const fs::path& file : SortedFiles(fs::path(ZUBBOBASH_ASSET_DIR) / folder, "")) Append(&corpus, file);
#else
  (void)folder;
#endif
  return corpus;
}

struct Corpus {
  const char* name;
  Bytes bytes;
  bool optional;  // the game's assets: absent when the game is not built
  size_t lz4DefaultSize = 0;
};

Bytes Lz4Compress(const Bytes& data, int hcLevel) {
  Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
  const char* source = reinterpret_cast<const char*>(data.data());
  char* destination = reinterpret_cast<char*>(out.data());
  const int size = hcLevel == 0 ? LZ4_compress_default(source, destination, static_cast<int>(data.size()),
                                                       static_cast<int>(out.size()))
                                : LZ4_compress_HC(source, destination, static_cast<int>(data.size()),
                                                  static_cast<int>(out.size()), hcLevel);
  out.resize(static_cast<size_t>(size));
  return out;
}

Bytes ZlibCompress(const Bytes& data, int level) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress2(out.data(), &size, data.data(), data.size(), level);
  out.resize(size);
  return out;
}

void SetSizeCounters(benchmark::State& state, const Corpus& corpus, size_t packedSize) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes.size()));
  state.counters["ratio"] = static_cast<double>(corpus.bytes.size()) / static_cast<double>(packedSize);
  state.counters["vs_lz4"] = static_cast<double>(packedSize) / static_cast<double>(corpus.lz4DefaultSize);
  state.counters["packed"] = static_cast<double>(packedSize);
}

void PackBench(benchmark::State& state, const Corpus* corpus, int level) {
  size_t packedSize = 0;
  for (auto _ : state) {
    const Bytes stream = PackStream(corpus->bytes.data(), corpus->bytes.size(), level);
    packedSize = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  SetSizeCounters(state, *corpus, packedSize);
}

void Lz4PackBench(benchmark::State& state, const Corpus* corpus, int hcLevel) {
  size_t packedSize = 0;
  for (auto _ : state) {
    const Bytes out = Lz4Compress(corpus->bytes, hcLevel);
    packedSize = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetSizeCounters(state, *corpus, packedSize);
}

void ZlibPackBench(benchmark::State& state, const Corpus* corpus, int level) {
  size_t packedSize = 0;
  for (auto _ : state) {
    const Bytes out = ZlibCompress(corpus->bytes, level);
    packedSize = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetSizeCounters(state, *corpus, packedSize);
}

// Throughput in bytes of output; each codec's input packed at its best level.
void UnpackBench(benchmark::State& state, const Corpus* corpus) {
  const Bytes stream = PackStream(corpus->bytes.data(), corpus->bytes.size(), kPackLevelSmallest);
  Bytes output(corpus->bytes.size());
  for (auto _ : state) {
    const int64_t size = UnpackStream(stream.data(), stream.size(), output.data(), output.size());
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
  if (output != corpus->bytes) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

void Lz4UnpackBench(benchmark::State& state, const Corpus* corpus) {
  const Bytes packed = Lz4Compress(corpus->bytes, LZ4HC_CLEVEL_MAX);
  Bytes output(corpus->bytes.size());
  for (auto _ : state) {
    const int size =
        LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(output.data()),
                            static_cast<int>(packed.size()), static_cast<int>(output.size()));
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
  if (output != corpus->bytes) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

// A whole archive of the text folder at level 9, its files packed `jobs` at
// a time: wall-clock time, since the work is spread over threads.
void ArchiveBench(benchmark::State& state, const std::vector<WriterEntry>* folder, int jobs) {
  WriterOptions options;
  options.level = kPackLevelSmallest;
  options.jobs = jobs;
  uint64_t bytes = 0;
  for (const WriterEntry& entry : *folder) bytes += entry.data.size();
  std::vector<uint8_t> archive;
  for (auto _ : state) {
    std::string error;
    if (!BuildArchive(*folder, options, &archive, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(archive.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(folder->size());
  state.counters["archive"] = static_cast<double>(archive.size());
}

void MemcpyBench(benchmark::State& state, const Corpus* corpus) {
  Bytes output(corpus->bytes.size());
  for (auto _ : state) {
    std::memcpy(output.data(), corpus->bytes.data(), output.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

}  // namespace

int main(int argc, char** argv) {
  static Corpus all[] = {{"text", TextCorpus(), false},
                         {"binary", BinaryCorpus(), false},
                         {"pictures", AssetCorpus("graph"), true},
                         {"tunes", AssetCorpus("sound"), true}};
  std::vector<const Corpus*> corpora;
  for (Corpus& corpus : all) {
    if (corpus.bytes.empty()) {
      if (!corpus.optional) {
        std::fprintf(stderr, "pack_bench: no %s corpus on this machine\n", corpus.name);
        return 1;
      }
      std::fprintf(stderr, "pack_bench: no %s corpus: the game's assets are not built, skipped\n", corpus.name);
      continue;
    }
    corpus.lz4DefaultSize = Lz4Compress(corpus.bytes, 0).size();
    corpora.push_back(&corpus);
  }
  for (const Corpus* corpus : corpora) {
    const std::string suffix = std::string("/") + corpus->name;
    benchmark::RegisterBenchmark(("unpack" + suffix).c_str(), UnpackBench, corpus);
    benchmark::RegisterBenchmark(("lz4_decompress_safe" + suffix).c_str(), Lz4UnpackBench, corpus);
    benchmark::RegisterBenchmark(("memcpy" + suffix).c_str(), MemcpyBench, corpus);
  }
  for (const Corpus* corpus : corpora) {
    const std::string suffix = std::string("/") + corpus->name;
    for (int level = kPackLevelFastest; level <= kPackLevelSmallest; ++level) {
      benchmark::RegisterBenchmark(("pack/level" + std::to_string(level) + suffix).c_str(), PackBench, corpus,
                                   level)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("lz4_default" + suffix).c_str(), Lz4PackBench, corpus, 0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lz4hc_9" + suffix).c_str(), Lz4PackBench, corpus, 9)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lz4hc_12" + suffix).c_str(), Lz4PackBench, corpus, 12)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zlib_6" + suffix).c_str(), ZlibPackBench, corpus, 6)
        ->Unit(benchmark::kMillisecond);
  }
  // The baseline is the same archive built on one thread.
  static const std::vector<WriterEntry> folder = TextFolder();
  for (const int jobs : {1, 2}) {
    benchmark::RegisterBenchmark(("archive/level9/text_files/jobs:" + std::to_string(jobs)).c_str(), ArchiveBench,
                                 &folder, jobs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
