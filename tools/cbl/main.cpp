// cbl: creates, lists, extracts and reads the game's asset archives.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/stream.h"
#include "host/errorlog.h"
#include "tools/cbl/writer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: cbl create ARCHIVE DIR [--store] [--level N]\n"
    "       cbl list ARCHIVE\n"
    "       cbl extract ARCHIVE [DIR] [-f]\n"
    "       cbl cat ARCHIVE PATH\n"
    "       cbl read PATH [--ext EXT]\n"
    "       cbl --help | --version\n"
    "\n"
    "create   packs every file and folder under DIR into ARCHIVE (level 1 fastest ... 9 smallest)\n"
    "list     prints SIZE PACKED PATH for every file entry (PACKED is - for a stored entry)\n"
    "extract  writes every entry under DIR (default: here); -f overwrites existing files\n"
    "cat      writes the bytes of the entry PATH to standard output\n"
    "read     reads PATH as the game does: from an archive named after one of its folders\n"
    "         (extension EXT, default cbl) when one opens, else from the plain file\n";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr size_t kCopyChunk = 1 << 16;

int Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "cbl: %s: %s\n", file.c_str(), reason.c_str());
  return kExitFailure;
}

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "cbl: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

std::string SystemError() { return std::strerror(errno); }

// ---- names: the archive keeps code-page bytes, the host uses UTF-8

const char* CharsetOf(uint32_t codePage) {
  switch (codePage) {
    case 936: return "GBK";
    case 949: return "UHC";
    case 950: return "BIG5";
    default: return "CP932";  // 932, and every archive before version 4
  }
}

bool Convert(const char* from, const char* to, const std::string& in, std::string* out) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  out->assign(in.size() * 4 + 4, '\0');
  char* input = const_cast<char*>(in.data());
  size_t inputLeft = in.size();
  char* output = out->data();
  size_t outputLeft = out->size();
  const bool done = iconv(converter, &input, &inputLeft, &output, &outputLeft) != static_cast<size_t>(-1) &&
                    iconv(converter, nullptr, nullptr, &output, &outputLeft) != static_cast<size_t>(-1);
  iconv_close(converter);
  out->resize(out->size() - outputLeft);
  return done;
}

// A name the archive stores, as UTF-8; false when it cannot be converted.
bool NameToUtf8(const Archive& archive, const std::string& name, std::string* utf8) {
  return Convert(CharsetOf(archive.header.codePage), "UTF-8", name, utf8);
}

// A stored name that extraction may write as one component below its folder.
const char* UnsafeNameReason(const std::string& utf8) {
  if (utf8.empty()) return "empty entry name";
  if (utf8 == "." || utf8 == "..") return "entry name leaves the folder";
  if (utf8.find_first_of("/\\:") != std::string::npos) return "separator or drive colon inside an entry name";
  return nullptr;
}

// ---- create

// FILETIME units: 100 ns since 1601-01-01 UTC.
uint64_t FileTimeOf(const struct stat& info) {
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * 10000000 + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
}

bool ReadHostFile(const fs::path& path, std::vector<uint8_t>* bytes, std::string* reason) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    *reason = SystemError();
    return false;
  }
  bytes->clear();
  uint8_t buffer[kCopyChunk];
  for (;;) {
    const ssize_t got = read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = SystemError();
      close(file);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  close(file);
  return true;
}

// Adds the items of `folder` (sorted by name) and everything below them.
// `prefix` is the archive path of `folder`, "" for the top.
int CollectFolder(const fs::path& folder, const std::string& prefix, std::vector<WriterEntry>* entries) {
  std::error_code error;
  std::vector<fs::path> items;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    items.push_back(it->path());
  }
  if (error) return Fail(folder.string(), "cannot list the folder: " + error.message());
  std::sort(items.begin(), items.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

  for (const fs::path& item : items) {
    const std::string name = item.filename().string();
    if (name.find_first_of("\\:") != std::string::npos) {
      return Fail(item.string(), "a name with '\\' or ':' cannot be kept in an archive");
    }
    std::string stored;
    if (!Convert("UTF-8", "CP932", name, &stored)) {
      return Fail(item.string(), "name cannot be written in code page 932");
    }
    const std::string path = prefix.empty() ? stored : prefix + "/" + stored;
    struct stat info;
    if (lstat(item.c_str(), &info) != 0) return Fail(item.string(), SystemError());
    if (S_ISDIR(info.st_mode)) {
      entries->push_back({path, true, {}, FileTimeOf(info)});
      if (const int status = CollectFolder(item, path, entries); status != 0) return status;
      continue;
    }
    // A link to a file is packed as the file; links to folders are not
    // followed, so a loop of links cannot make the walk endless.
    if (stat(item.c_str(), &info) != 0) return Fail(item.string(), SystemError());
    if (!S_ISREG(info.st_mode)) return Fail(item.string(), "not a regular file or folder");
    WriterEntry entry{path, false, {}, FileTimeOf(info)};
    std::string reason;
    if (!ReadHostFile(item, &entry.data, &reason)) return Fail(item.string(), reason);
    entries->push_back(std::move(entry));
  }
  return 0;
}

// Writes beside `target` and renames into place, so a failure leaves no partial file.
int WriteAtomically(const std::string& target, const std::vector<uint8_t>& bytes) {
  std::string temporary = target + ".XXXXXX";
  const int file = mkstemp(temporary.data());
  if (file < 0) return Fail(target, "write failure: " + SystemError());
  const mode_t mask = umask(0);
  umask(mask);
  bool written = fchmod(file, 0666 & ~mask) == 0;
  for (size_t done = 0; written && done < bytes.size();) {
    const ssize_t put = write(file, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    written = put > 0;
    if (written) done += static_cast<size_t>(put);
  }
  written = written && fsync(file) == 0;
  const std::string reason = SystemError();
  written = close(file) == 0 && written;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = written ? SystemError() : reason;
    unlink(temporary.c_str());
    return Fail(target, "write failure: " + why);
  }
  return 0;
}

int Create(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  WriterOptions options;  // version 4, code page 932, the default key
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--store") {
      options.store = true;
    } else if (args[i] == "--level") {
      if (i + 1 == args.size()) return UsageError("--level needs a number from 1 to 9");
      const std::string& level = args[++i];
      if (level.size() != 1 || level[0] < '0' + kPackLevelFastest || level[0] > '0' + kPackLevelSmallest) {
        return UsageError("--level needs a number from 1 to 9");
      }
      options.level = level[0] - '0';
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError("unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return UsageError("create needs ARCHIVE and DIR");
  const std::string& archivePath = positional[0];
  const fs::path folder = positional[1];
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return Fail(folder.string(), SystemError());
  if (!S_ISDIR(info.st_mode)) return Fail(folder.string(), "not a folder");

  std::vector<WriterEntry> entries;
  if (const int status = CollectFolder(folder, "", &entries); status != 0) return status;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildArchive(entries, options, &bytes, &error)) return Fail(archivePath, error);
  return WriteAtomically(archivePath, bytes);
}

// ---- reading archives

int OpenOrFail(const std::string& path, Archive* archive) {
  std::string reason;
  if (!OpenArchive(path.c_str(), archive, &reason)) {
    return Fail(path, reason == "cannot open the file" && access(path.c_str(), F_OK) != 0
                          ? "no such file"
                          : reason);
  }
  return 0;
}

// Copies an open entry to `out`; false when writing fails.
bool CopyEntry(ArchiveStream* stream, FILE* out) {
  std::vector<uint8_t> buffer(kCopyChunk);
  for (;;) {
    const uint32_t got = ReadEntry(stream, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got == 0) return true;
    if (std::fwrite(buffer.data(), 1, got, out) != got) return false;
  }
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("list needs ARCHIVE");
  Archive archive;
  if (const int status = OpenOrFail(args[0], &archive); status != 0) return status;
  int status = 0;
  std::vector<size_t> folderLengths;  // where each open folder's UTF-8 path ends
  std::string utf8Path;
  WalkArchive(archive, [&](const std::string& path, size_t depth, const ArchiveItem& item) {
    std::string name;
    if (!NameToUtf8(archive, item.name, &name)) {
      status = Fail(args[0], "entry name cannot be converted to UTF-8: " + path);
      return false;
    }
    folderLengths.resize(depth);
    utf8Path.resize(depth == 0 ? 0 : folderLengths.back());
    if (!utf8Path.empty()) utf8Path += '/';
    utf8Path += name;
    if (item.isFolder) {
      folderLengths.push_back(utf8Path.size());
      return true;
    }
    if (item.packedSize == kStoredUnpacked) {
      std::printf("%u - %s\n", item.dataSize, utf8Path.c_str());
    } else {
      std::printf("%u %u %s\n", item.dataSize, item.packedSize, utf8Path.c_str());
    }
    return true;
  });
  if (status == 0 && std::fflush(stdout) != 0) return Fail("standard output", "write failure: " + SystemError());
  return status;
}

int Cat(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("cat needs ARCHIVE and PATH");
  Archive archive;
  if (const int status = OpenOrFail(args[0], &archive); status != 0) return status;
  std::string innerPath;
  ArchiveStream stream;
  std::string reason = "no such entry";
  if (!Convert("UTF-8", CharsetOf(archive.header.codePage), args[1], &innerPath) ||
      !OpenEntry(archive, innerPath.c_str(), &stream, &reason)) {
    return Fail(args[0], reason + ": " + args[1]);
  }
  if (!CopyEntry(&stream, stdout) || std::fflush(stdout) != 0) {
    return Fail("standard output", "write failure: " + SystemError());
  }
  return 0;
}

// ---- extract

bool IsRealFolder(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes one entry at `target`; never through a link, never over a file without `force`.
int WriteEntryFile(Archive& archive, const ArchiveItem& item, const fs::path& target, bool force) {
  ArchiveStream stream;
  std::string reason;
  if (!OpenEntryRecord(archive, *item.record, &stream, &reason)) return Fail(archive.path, reason);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
  int file = open(target.c_str(), flags, 0666);
  if (file < 0 && force && errno == ELOOP && unlink(target.c_str()) == 0) file = open(target.c_str(), flags, 0666);
  if (file < 0) {
    return Fail(target.string(), errno == EEXIST ? "file exists (use -f to overwrite)" : SystemError());
  }
  FILE* out = fdopen(file, "wb");
  if (out == nullptr) {
    close(file);
    return Fail(target.string(), "write failure: " + SystemError());
  }
  const bool copied = CopyEntry(&stream, out);
  const std::string why = SystemError();
  if (std::fclose(out) != 0 || !copied) return Fail(target.string(), "write failure: " + why);
  if (TellEntry(stream) != item.dataSize) return Fail(archive.path, "damaged archive: entry cut short");
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool force = false;
  for (const std::string& arg : args) {
    if (arg == "-f") {
      force = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) return UsageError("extract needs ARCHIVE and at most one DIR");
  Archive archive;
  if (const int status = OpenOrFail(positional[0], &archive); status != 0) return status;
  const fs::path top = positional.size() == 2 ? fs::path(positional[1]) : fs::path(".");

  // Every name is checked, and every file in the way found, before anything is written.
  int status = 0;
  std::vector<fs::path> folders{top};
  const auto targetOf = [&](const std::string& path, size_t depth, const ArchiveItem& item,
                            fs::path* target) {
    std::string name;
    if (!NameToUtf8(archive, item.name, &name)) {
      status = Fail(positional[0], "entry name cannot be converted to UTF-8: " + path);
      return false;
    }
    if (const char* unsafe = UnsafeNameReason(name)) {
      status = Fail(positional[0], std::string(unsafe) + ": " + path);
      return false;
    }
    folders.resize(depth + 1);
    *target = folders.back() / name;
    if (item.isFolder) folders.push_back(*target);
    return true;
  };
  WalkArchive(archive, [&](const std::string& path, size_t depth, const ArchiveItem& item) {
    fs::path target;
    if (!targetOf(path, depth, item, &target)) return false;
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) return true;
    if (item.isFolder && !S_ISDIR(info.st_mode)) {
      status = Fail(target.string(), S_ISLNK(info.st_mode) ? "is a link, not a folder" : "exists and is not a folder");
    } else if (!item.isFolder && S_ISDIR(info.st_mode)) {
      status = Fail(target.string(), "exists and is a folder");
    } else if (!item.isFolder && !force) {
      status = Fail(target.string(), "file exists (use -f to overwrite)");
    }
    return status == 0;
  });
  if (status != 0) return status;

  std::error_code error;
  fs::create_directories(top, error);
  if (error) return Fail(top.string(), "cannot create the folder: " + error.message());
  folders.assign(1, top);
  WalkArchive(archive, [&](const std::string& path, size_t depth, const ArchiveItem& item) {
    fs::path target;
    if (!targetOf(path, depth, item, &target)) return false;
    if (item.isFolder) {
      if (mkdir(target.c_str(), 0777) != 0 && !(errno == EEXIST && IsRealFolder(target))) {
        status = Fail(target.string(), "cannot create the folder: " + SystemError());
      }
    } else {
      status = WriteEntryFile(archive, item, target, force);
    }
    return status == 0;
  });
  return status;
}

// ---- read, through the game's file layer

int Read(const std::vector<std::string>& args) {
  std::string path;
  std::string extension = "cbl";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ext") {
      if (i + 1 == args.size()) return UsageError("--ext needs an extension");
      extension = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError("unknown option " + args[i]);
    } else if (path.empty()) {
      path = args[i];
    } else {
      return UsageError("read takes one PATH");
    }
  }
  if (path.empty()) return UsageError("read needs PATH");
  SetArchiveExtension(extension.c_str());
  const StreamHandle handle = StreamOpen(path.c_str(), 0, 1, 0);
  if (handle == 0) return Fail(path, "cannot open");
  std::vector<uint8_t> buffer(kCopyChunk);
  int status = 0;
  for (;;) {
    const int64_t got = StreamRead(buffer.data(), 1, buffer.size(), handle);
    if (got <= 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) != static_cast<size_t>(got)) {
      status = Fail("standard output", "write failure: " + SystemError());
      break;
    }
  }
  StreamClose(handle);
  ArchiveLayerEnd();
  if (status == 0 && std::fflush(stdout) != 0) return Fail("standard output", "write failure: " + SystemError());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorLogEnabled(true);
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("cbl %s\n", CBL_VERSION);
    return 0;
  }
  if (command == "create") return Create(args);
  if (command == "list") return List(args);
  if (command == "extract") return Extract(args);
  if (command == "cat") return Cat(args);
  if (command == "read") return Read(args);
  return UsageError(command.empty() ? "no command given" : "unknown command " + command);
}
