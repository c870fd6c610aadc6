#include "host/errorlog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/shift_jis.h"

namespace {

std::atomic<bool> errorLogEnabled{true};

void WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}

}  // namespace

void SetErrorLogEnabled(bool enabled) { errorLogEnabled = enabled; }

bool IsErrorLogEnabled() { return errorLogEnabled; }

void WriteErrorLog(const char* text) {
  if (!errorLogEnabled || text == nullptr) return;
  // Bytes that do not convert are kept: a path in a message may be in another code page.
  WriteAll(STDERR_FILENO, ShiftJisToUtf8(text, InvalidShiftJis::kKeep));
}
