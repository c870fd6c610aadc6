// What the parts of the SDL kit (window and frames, text, sound) share with
// each other, beside what both window kits share (kit_internal.h). Not part of
// the kit's interface.
#pragma once

#include "kit/kit_internal.h"

namespace kit::internal {

// Parts started and ended with the kit. Text and sound failing to start leave
// their calls working as no-ops.
bool StartText();
void EndText();
bool StartSound();
void EndSound();
// The sounds playing when the window goes inactive, and exactly those, resume.
void PauseSounds();
void ResumeSounds();

}  // namespace kit::internal
