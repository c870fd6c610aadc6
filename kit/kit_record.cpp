#include "kit/kit_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "archive/stream.h"
#include "host/errorlog.h"
#include "host/shift_jis.h"
#include "kit/kit.h"

namespace kit_record {
namespace {

constexpr int32_t kInvalidHandle = -1;
constexpr size_t kTextBufferSize = 2048;

struct LoadedPicture {
  std::string path;
  int32_t width;
  int32_t height;
};

struct PendingLoad {
  bool active = false;
  std::string path;
  int32_t handle = kInvalidHandle;
};

struct RecordState {
  std::vector<LoadedPicture> pictures;  // handle = index + 1
  std::vector<std::string> sounds;      // handle = index + 1
  PendingLoad pendingLoad;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink;
  InputSource source;
  InputFrame input;
  bool windowClosed = false;
  bool pumpedSincePresent = false;
  bool startFails = false;
  bool started = false;
  std::mt19937 random{1};
};

RecordState& State() {
  static RecordState state;
  return state;
}

void Emit(const std::string& line) {
  RecordState& state = State();
  if (state.sink) {
    state.sink(line);
  } else {
    state.lines.push_back(line);
  }
}

const LoadedPicture* FindPicture(int32_t handle) {
  const std::vector<LoadedPicture>& pictures = State().pictures;
  if (handle < 1 || static_cast<size_t>(handle) > pictures.size()) return nullptr;
  return &pictures[static_cast<size_t>(handle) - 1];
}

const std::string* FindSound(int32_t handle) {
  const std::vector<std::string>& sounds = State().sounds;
  if (handle < 1 || static_cast<size_t>(handle) > sounds.size()) return nullptr;
  return &sounds[static_cast<size_t>(handle) - 1];
}

void EmitLoad(const std::string& path, const int32_t* width, const int32_t* height) {
  if (width == nullptr || height == nullptr) {
    Emit("load " + path + " missing");
  } else {
    Emit("load " + path + " " + std::to_string(*width) + " " + std::to_string(*height));
  }
}

// A load is printed at its size query, with what the caller stored; a load
// that is never queried is printed before the next line.
void FlushPendingLoad() {
  PendingLoad& pending = State().pendingLoad;
  if (!pending.active) return;
  pending.active = false;
  const LoadedPicture* picture = FindPicture(pending.handle);
  if (picture == nullptr) {
    EmitLoad(pending.path, nullptr, nullptr);
  } else {
    EmitLoad(pending.path, &picture->width, &picture->height);
  }
}

void Record(const std::string& line) {
  FlushPendingLoad();
  Emit(line);
}

std::string PictureName(int32_t handle) {
  const LoadedPicture* picture = FindPicture(handle);
  return picture != nullptr ? picture->path : "-";
}

std::string SoundName(int32_t handle) {
  const std::string* sound = FindSound(handle);
  return sound != nullptr ? *sound : "-";
}

uint32_t ReadBigEndian16(const std::vector<uint8_t>& bytes, size_t offset) {
  return (uint32_t{bytes[offset]} << 8) | bytes[offset + 1];
}

uint32_t ReadBigEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  return (ReadBigEndian16(bytes, offset) << 16) | ReadBigEndian16(bytes, offset + 2);
}

bool IsPictureSize(uint32_t width, uint32_t height) {
  constexpr uint32_t kMax = std::numeric_limits<int32_t>::max();
  return width >= 1 && height >= 1 && width <= kMax && height <= kMax;
}

// The first chunk of a PNG is IHDR: 13 bytes whose first eight are the width
// and the height.
bool ReadPngSize(const std::vector<uint8_t>& bytes, int32_t* width, int32_t* height) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  if (ReadBigEndian32(bytes, 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = ReadBigEndian32(bytes, 16);
  const uint32_t h = ReadBigEndian32(bytes, 20);
  if (!IsPictureSize(w, h)) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

bool IsStartOfFrame(uint8_t marker) {
  // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments up to the first start-of-frame, whose body holds
// precision, height and width.
bool ReadJpegSize(const std::vector<uint8_t>& bytes, int32_t* width, int32_t* height) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  size_t offset = 2;
  for (;;) {
    if (offset >= bytes.size() || bytes[offset] != 0xFF) return false;
    while (offset < bytes.size() && bytes[offset] == 0xFF) ++offset;  // fill bytes
    if (offset >= bytes.size()) return false;
    const uint8_t marker = bytes[offset++];
    // Markers without a length: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // Image data or the end before any frame header: no size to be had.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return false;
    if (bytes.size() - offset < 2) return false;
    const uint32_t length = ReadBigEndian16(bytes, offset);
    if (length < 2 || bytes.size() - offset < length) return false;
    if (IsStartOfFrame(marker)) {
      if (length < 7) return false;
      const uint32_t h = ReadBigEndian16(bytes, offset + 3);
      const uint32_t w = ReadBigEndian16(bytes, offset + 5);
      // A height of 0 is defined later by a DNL segment, which is not read here.
      if (!IsPictureSize(w, h)) return false;
      *width = static_cast<int32_t>(w);
      *height = static_cast<int32_t>(h);
      return true;
    }
    offset += length;
  }
}

bool TakeNextFrame() {
  RecordState& state = State();
  InputFrame frame;
  if (!state.source || !state.source(&frame) || frame.close) return false;
  state.input = frame;
  return true;
}

bool ParseInteger(std::string_view text, int32_t* value) {
  if (text.empty() || text.size() > 12) return false;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative || text[0] == '+') ++i;
  if (i == text.size()) return false;
  int64_t number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  if (number > kMaxMouseCoordinate) return false;
  *value = static_cast<int32_t>(negative ? -number : number);
  return true;
}

bool ParseKeys(std::string_view text, std::bitset<256>* keys) {
  static constexpr std::pair<std::string_view, int> kKeyNames[] = {
      {"ESC", kit::kKeyEscape}, {"ENTER", kit::kKeyEnter}, {"K", kit::kKeyK},
      {"D", kit::kKeyD},        {"SPACE", kit::kKeySpace},
  };
  if (text == "-") return true;
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool known = false;
    for (const auto& [keyName, code] : kKeyNames) {
      if (name == keyName) {
        keys->set(static_cast<size_t>(code));
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

LineType ParseInputLine(std::string_view line, InputFrame* frame) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') return LineType::Skipped;
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t space = line.find(' ', start);
    const size_t end = space == std::string_view::npos ? line.size() : space;
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  InputFrame parsed;
  if (fields.size() == 1 && fields[0] == "CLOSE") {
    parsed.close = true;
  } else if (fields.size() != 4 || !ParseKeys(fields[0], &parsed.keys) ||
             !ParseInteger(fields[1], &parsed.mouseX) || !ParseInteger(fields[2], &parsed.mouseY) ||
             !ParseInteger(fields[3], &parsed.buttons) || parsed.buttons < 0 || parsed.buttons > 7) {
    return LineType::Malformed;
  }
  *frame = parsed;
  return LineType::Input;
}

void Reset(uint32_t seed) {
  RecordState& state = State();
  state.pictures.clear();
  state.sounds.clear();
  state.pendingLoad = PendingLoad();
  state.lines.clear();
  state.sink = nullptr;
  state.source = nullptr;
  state.input = InputFrame();
  state.windowClosed = false;
  state.pumpedSincePresent = false;
  state.startFails = false;
  state.started = false;
  state.random.seed(seed);
}

void SetInputSource(InputSource source) { State().source = std::move(source); }

void SetInputFrames(std::vector<InputFrame> frames) {
  size_t next = 0;
  SetInputSource([frames = std::move(frames), next](InputFrame* frame) mutable {
    if (next == frames.size()) return false;
    *frame = frames[next++];
    return true;
  });
}

void SetInput(const InputFrame& frame) { State().input = frame; }

void SetLineSink(std::function<void(const std::string& line)> sink) { State().sink = std::move(sink); }

std::vector<std::string> TakeLines() {
  FlushPendingLoad();
  return std::exchange(State().lines, {});
}

void SetStartFails(bool fails) { State().startFails = fails; }

bool IsStarted() { return State().started; }

}  // namespace kit_record

namespace kit {

using kit_record::State;

int SetArchiveExtension(const char* extension) { return ::SetArchiveExtension(extension); }

int SetLogEnabled(bool enabled) {
  SetErrorLogEnabled(enabled);
  return 0;
}

int SetWindowCaption(const char* /*caption*/) { return 0; }
int SetWindowed(bool /*windowed*/) { return 0; }
int SetScreenMode(int /*width*/, int /*height*/, int /*bitsPerPixel*/, int /*refreshRate*/) { return 0; }

int Start() {
  if (State().startFails) return -1;
  ArchiveLayerStart();
  State().started = true;
  return 0;
}

int End() {
  kit_record::FlushPendingLoad();
  ArchiveLayerEnd();
  State().started = false;
  return 0;
}

int SetTransparentColor(int /*red*/, int /*green*/, int /*blue*/) { return 0; }
int SetDrawTargetBackBuffer() { return 0; }

int ClearFrame() {
  kit_record::Record("clear");
  return 0;
}

int PresentFrame() {
  kit_record::Record("present");
  State().pumpedSincePresent = false;
  return 0;
}

int PumpMessages() {
  kit_record::RecordState& state = State();
  // The first pump after a present (or the first of all) begins a new frame.
  if (!state.pumpedSincePresent && !state.windowClosed) state.windowClosed = !kit_record::TakeNextFrame();
  state.pumpedSincePresent = true;
  return state.windowClosed ? -1 : 0;
}

int LoadPicture(const char* path) {
  kit_record::FlushPendingLoad();
  kit_record::RecordState& state = State();
  std::vector<uint8_t> bytes;
  int32_t width = 0;
  int32_t height = 0;
  int32_t handle = kit_record::kInvalidHandle;
  if (ReadWholeFile(path, &bytes) &&
      (kit_record::ReadPngSize(bytes, &width, &height) || kit_record::ReadJpegSize(bytes, &width, &height))) {
    state.pictures.push_back({path, width, height});
    handle = static_cast<int32_t>(state.pictures.size());
  }
  state.pendingLoad = {true, path != nullptr ? path : "", handle};
  return handle;
}

int GetPictureSize(int picture, int* width, int* height) {
  kit_record::RecordState& state = State();
  const kit_record::LoadedPicture* loaded = kit_record::FindPicture(picture);
  if (loaded != nullptr) {
    *width = loaded->width;
    *height = loaded->height;
  }
  if (state.pendingLoad.active && state.pendingLoad.handle == picture) {
    state.pendingLoad.active = false;
    if (loaded != nullptr) {
      kit_record::EmitLoad(state.pendingLoad.path, width, height);
    } else {
      kit_record::EmitLoad(state.pendingLoad.path, nullptr, nullptr);
    }
  }
  return loaded != nullptr ? 0 : -1;
}

int DrawPicture(int x, int y, int picture, bool transparent) {
  kit_record::Record("draw " + kit_record::PictureName(picture) + " " + std::to_string(x) + " " +
                     std::to_string(y) + (transparent ? " T" : " O"));
  return 0;
}

int LoadAndDrawPicture(int x, int y, const char* path, bool /*transparent*/) {
  kit_record::FlushPendingLoad();
  std::vector<uint8_t> bytes;
  ReadWholeFile(path, &bytes);  // read like any picture, then discarded
  kit_record::Record(std::string("drawfile ") + (path != nullptr ? path : "") + " " + std::to_string(x) + " " +
                     std::to_string(y));
  return 0;
}

int SetCursorVisible(bool visible) {
  kit_record::Record(visible ? "cursor shown" : "cursor hidden");
  return 0;
}

int SetTextSize(int size) {
  kit_record::Record("textsize " + std::to_string(size));
  return 0;
}

int DrawText(int x, int y, int color, const char* format, ...) {
  char text[kit_record::kTextBufferSize];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  char colorText[8];
  std::snprintf(colorText, sizeof colorText, "%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
  kit_record::Record("text " + std::to_string(x) + " " + std::to_string(y) + " " + colorText + " " +
                     ShiftJisToUtf8(text));
  return 0;
}

int LoadSound(const char* path) {
  kit_record::RecordState& state = State();
  std::vector<uint8_t> bytes;
  const bool readable = ReadWholeFile(path, &bytes) && !bytes.empty();
  const std::string name = path != nullptr ? path : "";
  kit_record::Record("sound " + name + (readable ? " ok" : " missing"));
  if (!readable) return kit_record::kInvalidHandle;
  state.sounds.push_back(name);
  return static_cast<int>(state.sounds.size());
}

int PlaySoundLooped(int sound) {
  kit_record::Record("play " + kit_record::SoundName(sound));
  return 0;
}

int StopSound(int sound) {
  kit_record::Record("stop " + kit_record::SoundName(sound));
  return 0;
}

int IsKeyHeld(int keyCode) {
  if (keyCode < 0 || keyCode >= 256) return 0;
  return State().input.keys.test(static_cast<size_t>(keyCode)) ? 1 : 0;
}

int GetMousePosition(int* x, int* y) {
  *x = State().input.mouseX;
  *y = State().input.mouseY;
  return 0;
}

int GetMouseButtons() { return State().input.buttons; }

int Random(int n) {
  const uint64_t output = State().random();
  // The range is 0 to n; below 0 it is empty and the result 0.
  if (n < 0) return 0;
  return static_cast<int>((output * (static_cast<uint64_t>(n) + 1)) >> 32);
}

}  // namespace kit
