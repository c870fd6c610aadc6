// The game's logic alone, one frame of play with 25 creatures on screen,
// against a kit that does nothing; the title screen's step, a draw and three
// key tests, is the baseline of bare kit calls.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/crowd.h"
#include "bench/null_kit.h"
#include "game/play.h"
#include "game/shell.h"
#include "kit/kit.h"

namespace {

// The sizes of the game's creature pictures.
constexpr CreatureKind kKinds[kKindCount] = {
    {1, 56, 52, 2, 56, 52}, {3, 64, 59, 4, 64, 59},  {5, 72, 66, 6, 72, 66},
    {7, 80, 74, 8, 80, 74}, {9, 90, 83, 10, 90, 83},
};

// `step` runs once per frame; the crowd is put back every kFramesPerRestore
// frames, and the button goes down on the first of them, so each round has
// one strike, its dying creatures and its scores.
template <typename Step>
void CrowdBench(benchmark::State& state, Step step) {
  LoadAssets();
  for (int32_t i = 0; i < kKindCount; ++i) creatureKinds[i] = kKinds[i];
  crowd::FillScreen();
  const crowd::Snapshot start = crowd::Take();
  int32_t frame = 0;
  int32_t fewestOnScreen = kLiveCreatureSlots;
  for (auto _ : state) {
    if (frame == 0) {
      fewestOnScreen = std::min(fewestOnScreen, crowd::CountOnScreen());
      crowd::Restore(start);
    }
    null_kit::buttons = frame == 0 ? kit::kButtonLeft : 0;
    step();
    frame = frame + 1 == crowd::kFramesPerRestore ? 0 : frame + 1;
    benchmark::ClobberMemory();
  }
  state.counters["creatures"] = fewestOnScreen;
}

void PlayFrameBench(benchmark::State& state) { CrowdBench(state, RunPlayFrame); }

// The shell's whole step of a Hard game: the background, the kinds and lives
// tests, then the play frame.
void PlayScreenStepBench(benchmark::State& state) { CrowdBench(state, RunScreenStep); }

void TitleStepBench(benchmark::State& state) {
  screenState = Title;
  for (auto _ : state) {
    RunScreenStep();
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(PlayFrameBench)->Name("play_frame/25_creatures/null_kit");
BENCHMARK(PlayScreenStepBench)->Name("play_screen_step/25_creatures/null_kit");
BENCHMARK(TitleStepBench)->Name("title_step/null_kit");
BENCHMARK_MAIN();
