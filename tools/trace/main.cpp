// zubbobash-trace: runs the game against the recording kit and prints every
// call that shows or plays something, one line each.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "game/shell.h"
#include "kit/kit_record.h"

namespace {

constexpr char kUsage[] =
    "usage: zubbobash-trace [--seed N] [SCRIPT]\n"
    "Runs the game in the current directory (graph, sound, graph.cbl, sound.cbl)\n"
    "without a window and prints what it draws and plays, one line per call.\n"
    "SCRIPT (standard input when absent) holds one line per frame:\n"
    "  KEYS X Y BUTTONS   KEYS '-' or a comma list of ESC,ENTER,K,D,SPACE;\n"
    "                     X Y the mouse position; BUTTONS 1 left, 2 right, 4 middle\n"
    "  CLOSE              closes the window\n"
    "Blank lines and lines starting with '#' are skipped. N (default 1) seeds the\n"
    "random generator. The exit code is the game's own (255 when its start fails).\n";

bool ParseSeed(const char* text, uint32_t* seed) {
  if (text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
  *seed = static_cast<uint32_t>(value);
  return true;
}

int UsageError(const char* message) {
  std::fprintf(stderr, "zubbobash-trace: %s\n%s", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = 1;
  const char* scriptPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--seed") == 0) {
      if (i + 1 == argc || !ParseSeed(argv[i + 1], &seed))
        return UsageError("--seed needs a number from 0 to 4294967295");
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return UsageError((std::string("unknown option ") + argv[i]).c_str());
    } else if (scriptPath != nullptr) {
      return UsageError("only one script");
    } else {
      scriptPath = argv[i];
    }
  }

  std::ifstream scriptFile;
  if (scriptPath != nullptr && std::strcmp(scriptPath, "-") != 0) {
    scriptFile.open(scriptPath);
    if (!scriptFile) {
      std::fprintf(stderr, "zubbobash-trace: %s: %s\n", scriptPath, std::strerror(errno));
      return 2;
    }
  }
  std::istream& script = scriptFile.is_open() ? static_cast<std::istream&>(scriptFile) : std::cin;
  const std::string scriptName = scriptFile.is_open() ? scriptPath : "<stdin>";

  kit_record::Reset(seed);
  kit_record::SetLineSink([](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  });
  int lineNumber = 0;
  kit_record::SetInputSource([&](kit_record::InputFrame* frame) {
    std::string line;
    while (std::getline(script, line)) {
      ++lineNumber;
      switch (kit_record::ParseInputLine(line, frame)) {
        case kit_record::LineType::Input:
          return true;
        case kit_record::LineType::Skipped:
          break;
        case kit_record::LineType::Malformed:
          std::fflush(stdout);
          std::fprintf(stderr, "zubbobash-trace: %s:%d: malformed input line\n", scriptName.c_str(), lineNumber);
          std::exit(2);
      }
    }
    return false;
  });

  const int code = RunGame();
  kit_record::TakeLines();  // prints a load that was never queried
  std::printf("exit %d\n", code);
  return code;
}
