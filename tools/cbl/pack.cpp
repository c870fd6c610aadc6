// Interim encoder: every byte as a literal, the escape byte doubled. Being
// replaced by the real packer.
#include "tools/cbl/pack.h"

#include <cstring>

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, int /*level*/) {
  const uint8_t escape = 0;
  std::vector<uint8_t> out(9);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == escape) out.push_back(escape);
  }
  const uint32_t unpackedSize = static_cast<uint32_t>(size);
  const uint32_t streamSize = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &unpackedSize, 4);
  std::memcpy(out.data() + 4, &streamSize, 4);
  out[8] = escape;
  return out;
}
