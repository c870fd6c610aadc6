#include "platform/errorlog.h"

#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> errorLogEnabled{true};

// Converts the Shift_JIS text to UTF-8; bytes that do not convert pass through unchanged.
std::string ToUtf8(const char* text) {
  const size_t length = std::strlen(text);
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text, length);
  std::string utf8(length * 3 + 4, '\0');
  char* input = const_cast<char*>(text);
  size_t inputLeft = length;
  char* output = utf8.data();
  size_t outputLeft = utf8.size();
  while (inputLeft > 0) {
    if (iconv(converter, &input, &inputLeft, &output, &outputLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || outputLeft == 0) break;  // cannot happen: 3 bytes out per byte in
    *output++ = *input++;  // an invalid or cut-off character
    --inputLeft;
    --outputLeft;
  }
  iconv_close(converter);
  utf8.resize(utf8.size() - outputLeft);
  return utf8;
}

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
  WriteAll(STDERR_FILENO, ToUtf8(text));
}
