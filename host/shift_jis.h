// Shift_JIS (code page 932) text, as the game and its archives store it,
// turned into UTF-8 for the terminal, the window system and the font.
#pragma once

#include <string>
#include <string_view>

enum class InvalidShiftJis {
  kReplace,  // a byte that starts no character shows as '?'
  kKeep,     // such a byte is passed on as it is
};

std::string ShiftJisToUtf8(std::string_view text, InvalidShiftJis invalid = InvalidShiftJis::kReplace);
