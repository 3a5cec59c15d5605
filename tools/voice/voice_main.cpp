// Stand-alone `facetalk voice`, for the script that makes the shipped sample and for tests.
#include "tools/voice/voice_convert.hpp"

int main(int argc, char** argv) { return run_voice_command(argc, argv); }
