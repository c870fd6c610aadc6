#include "tools/cbl/progress.h"

#include <unistd.h>

#include <chrono>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::atomic<Progress*> current{nullptr};

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "12.3 MiB", short enough that the line fits 80 columns.
std::string ByteCount(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(bool show, uint64_t totalFiles, uint64_t totalBytes)
    : show_(show), totalFiles_(totalFiles), totalBytes_(totalBytes), startNanoseconds_(NowNanoseconds()) {
  current = this;
  if (!show_) return;
  {
    std::lock_guard lock(mutex_);
    Draw();
  }
  thread_ = std::thread(&Progress::Run, this);
}

Progress::~Progress() {
  if (show_) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    Clear();
  }
  current = nullptr;
}

Progress* Progress::Current() { return current; }

void Progress::Add(uint64_t files, uint64_t bytes) {
  files_ += files;
  bytes_ += bytes;
}

void Progress::Print(const std::string& line) {
  std::lock_guard lock(mutex_);
  Clear();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void Progress::Run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) Draw();
}

void Progress::Draw() {
  const uint64_t files = files_;
  const uint64_t bytes = bytes_;
  const double seconds = static_cast<double>(NowNanoseconds() - startNanoseconds_) / 1e9;
  // Appended piece by piece: GCC 12 warns falsely about "\r" + std::string at -O3.
  std::string line = "\r";
  line += std::to_string(files) + "/" + std::to_string(totalFiles_) + " files, ";
  line += ByteCount(static_cast<double>(bytes)) + " of " + ByteCount(static_cast<double>(totalBytes_));
  // A rate and an estimate only once there is something to base them on.
  if (seconds >= 0.5 && bytes > 0) {
    const double rate = static_cast<double>(bytes) / seconds;
    line += ", " + ByteCount(rate) + "/s";
    if (bytes < totalBytes_) line += ", " + Duration(static_cast<double>(totalBytes_ - bytes) / rate) + " left";
  }
  line += "\x1b[K";  // erases what a longer line left to the right
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
