// desktop_frames: the real game over the SDL kit, on SDL's dummy drivers, with
// a fixed seed and scripted input; writes the back buffer as it is presented
// at chosen frames. The browser tests compare the canvas with these.
//
// Input comes from the script through link-time wraps of SDL's keyboard and
// mouse queries, and every present passes through a wrap of
// SDL_RenderPresent, which counts the frames, seeds the generator once the
// kit has started and switches to the next line of input.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/shell.h"
#include "kit/kit_sdl_test.h"

namespace {

constexpr char kUsage[] =
    "usage: desktop_frames SEED SCRIPT OUT_DIR FRAME...\n"
    "Runs the game in the current directory (graph.cbl, sound.cbl) on SDL's dummy\n"
    "drivers and writes OUT_DIR/frame-N.raw (800 x 600 pixels, 0x00RRGGBB, little\n"
    "endian) when present number N (1 for the loading picture) is shown.\n"
    "SCRIPT holds one line per frame, the input after that many presents:\n"
    "  KEYS X Y BUTTONS   KEYS '-' or a comma list of ESC,ENTER,K,D,SPACE\n"
    "After its last line Escape is held, which ends the game.\n";

struct Input {
  std::set<SDL_Scancode> keys;
  int x = 0;
  int y = 0;
  int buttons = 0;  // the kit's bits: 1 left, 2 right, 4 middle
};

std::vector<Input> script;
std::set<int> framesToWrite;
std::string outFolder;
uint32_t seed = 0;
int renderPresents = 0;
Input current;
Uint8 keyboard[SDL_NUM_SCANCODES];
bool writeFailed = false;

bool ParseLine(const std::string& line, Input* input) {
  std::istringstream fields(line);
  std::string keys;
  if (!(fields >> keys >> input->x >> input->y >> input->buttons)) return false;
  if (keys == "-") return true;
  std::istringstream names(keys);
  std::string name;
  while (std::getline(names, name, ',')) {
    if (name == "ESC") input->keys.insert(SDL_SCANCODE_ESCAPE);
    else if (name == "ENTER") input->keys.insert(SDL_SCANCODE_RETURN);
    else if (name == "K") input->keys.insert(SDL_SCANCODE_K);
    else if (name == "D") input->keys.insert(SDL_SCANCODE_D);
    else if (name == "SPACE") input->keys.insert(SDL_SCANCODE_SPACE);
    else return false;
  }
  return true;
}

void UseInput(size_t frame) {
  if (frame < script.size()) {
    current = script[frame];
  } else {
    current = Input();
    current.keys.insert(SDL_SCANCODE_ESCAPE);
  }
  std::memset(keyboard, 0, sizeof keyboard);
  for (SDL_Scancode key : current.keys) keyboard[key] = 1;
}

Uint32 SdlButtons() {
  return ((current.buttons & 1) != 0 ? SDL_BUTTON_LMASK : 0) |
         ((current.buttons & 2) != 0 ? SDL_BUTTON_RMASK : 0) | ((current.buttons & 4) != 0 ? SDL_BUTTON_MMASK : 0);
}

void WriteFrame(int frame) {
  const uint32_t* pixels = kit::test::BackBufferPixels();
  const size_t count = size_t(kit::test::ScreenWidth()) * kit::test::ScreenHeight();
  const std::string path = outFolder + "/frame-" + std::to_string(frame) + ".raw";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(count * 4));
  if (!out) {
    std::fprintf(stderr, "desktop_frames: %s: cannot write\n", path.c_str());
    writeFailed = true;
  }
}

}  // namespace

extern "C" {

void __real_SDL_RenderPresent(SDL_Renderer* renderer);

// The first present is the kit's start showing its empty window; the game's
// presents follow, the loading picture as number 1.
void __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
  __real_SDL_RenderPresent(renderer);
  const int frame = renderPresents++;
  if (frame == 0) return;
  if (frame == 1) kit::test::SeedRandom(seed);
  if (framesToWrite.count(frame) != 0) WriteFrame(frame);
  UseInput(static_cast<size_t>(frame));
}

const Uint8* __wrap_SDL_GetKeyboardState(int* count) {
  if (count != nullptr) *count = SDL_NUM_SCANCODES;
  return keyboard;
}

Uint32 __wrap_SDL_GetMouseState(int* x, int* y) {
  if (x != nullptr) *x = current.x;
  if (y != nullptr) *y = current.y;
  return SdlButtons();
}

Uint32 __wrap_SDL_GetGlobalMouseState(int* x, int* y) { return __wrap_SDL_GetMouseState(x, y); }

}  // extern "C"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  std::ifstream scriptFile(argv[2]);
  if (!scriptFile) {
    std::fprintf(stderr, "desktop_frames: %s: cannot read\n", argv[2]);
    return 2;
  }
  std::string line;
  for (int number = 1; std::getline(scriptFile, line); ++number) {
    Input input;
    if (!ParseLine(line, &input)) {
      std::fprintf(stderr, "desktop_frames: %s:%d: malformed input line\n", argv[2], number);
      return 2;
    }
    script.push_back(input);
  }
  outFolder = argv[3];
  for (int i = 4; i < argc; ++i) framesToWrite.insert(std::atoi(argv[i]));
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  UseInput(0);
  const int code = RunGame();
  if (code != 0) std::fprintf(stderr, "desktop_frames: the game ended with %d\n", code);
  return code != 0 || writeFailed ? 1 : 0;
}
