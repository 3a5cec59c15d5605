// The program: load the voice, show the portrait, speak once per key until Escape.
#pragma once

// Returns the exit status: 0 after Escape, 1 after the file error.
int program_main();
