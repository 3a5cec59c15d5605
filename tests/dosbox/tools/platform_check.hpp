// CHECK.COM's contract with the host test that runs it.
#pragma once

#include <stdint.h>

// What the test redirects into CHECK.COM's standard input: Ctrl-C and NUL are plain bytes there.
constexpr uint8_t PLATFORM_CHECK_INPUT[] = {'A', 0x03, 0x00, 0x1B};
// The last line CHECK.COM writes, once every check has run.
constexpr char PLATFORM_CHECK_DONE[] = "all checks ran";
