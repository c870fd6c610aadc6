#include "game/shell.h"

// The command line is ignored.
int main() { return RunGame(); }
