#include "host/shift_jis.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One converter per thread: a converter carries state between calls.
class Converter {
 public:
  // Where iconv has no CP932 (musl's, in the browser build), its JIS X 0208
  // core serves, which holds every character the game draws.
  Converter() : handle_(iconv_open("UTF-8", "CP932")) {
    if (!IsOpen()) handle_ = iconv_open("UTF-8", "SHIFT_JIS");
  }
  ~Converter() {
    if (IsOpen()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::string ShiftJisToUtf8(std::string_view text, InvalidShiftJis invalid) {
  thread_local Converter converter;
  if (!converter.IsOpen()) return std::string(text);
  iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
  // A CP932 byte never turns into more than 3 UTF-8 bytes.
  std::string utf8(text.size() * 3 + 1, '\0');
  char* input = const_cast<char*>(text.data());
  size_t inputLeft = text.size();
  char* output = utf8.data();
  size_t outputLeft = utf8.size();
  while (inputLeft > 0) {
    if (iconv(converter.handle(), &input, &inputLeft, &output, &outputLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || outputLeft == 0) break;
    // An invalid or cut-off character: one byte is passed over and conversion goes on.
    *output++ = invalid == InvalidShiftJis::kKeep ? *input : '?';
    ++input;
    --inputLeft;
    --outputLeft;
    iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
  }
  utf8.resize(utf8.size() - outputLeft);
  return utf8;
}
