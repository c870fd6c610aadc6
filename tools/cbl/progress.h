// One progress line on standard error for the long commands: files and bytes
// done of their totals, the rate and the time left, redrawn a few times a
// second by a thread of its own and cleared at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class Progress {
 public:
  // Shows nothing unless `show` (standard error is a terminal and -q not given).
  Progress(bool show, uint64_t totalFiles, uint64_t totalBytes);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Safe from any thread.
  void Add(uint64_t files, uint64_t bytes);
  // Writes a whole line to standard error above the progress line.
  void Print(const std::string& line);

  // The one shown while a command runs, for messages written meanwhile.
  static Progress* Current();

 private:
  void Run();
  void Draw();   // with mutex_ held
  void Clear();  // with mutex_ held

  const bool show_;
  const uint64_t totalFiles_;
  const uint64_t totalBytes_;
  std::atomic<uint64_t> files_{0};
  std::atomic<uint64_t> bytes_{0};
  const int64_t startNanoseconds_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::thread thread_;
};

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();
