// `facetalk` with no command: the emulated PC in real time, in a window, with its sound.
#pragma once

#include "app/window/window_options.hpp"

// Returns the exit status (see WINDOW_USAGE).
int run_window(const WindowOptions& options);
