// The input the null kit reports: the pointer and the mouse buttons.
#pragma once

#include <cstdint>

namespace null_kit {
extern int mouseX;
extern int mouseY;
extern int buttons;  // kit::kButton* bits
}  // namespace null_kit
