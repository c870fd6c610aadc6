// The two looping tunes, synthesised note by note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTuneSampleRate = 44100;

// Mono samples of one whole loop: the last sample flows into the first, since
// every note that rings past the end is folded back onto the start.
std::vector<int16_t> RenderNormalTune();
std::vector<int16_t> RenderHardTune();

// 16-bit PCM mono RIFF WAVE.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int sampleRate);
