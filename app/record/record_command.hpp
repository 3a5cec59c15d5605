#pragma once

// `facetalk record [options]`: the program on the emulated PC, headless, in virtual time.
int run_record_command(int argc, char** argv);
