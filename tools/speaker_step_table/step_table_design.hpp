#pragma once

#include <string>

#include "platform/host/speaker_step_table.hpp"

// How the speaker's step table is worked out: the kernel, its window and the integration. The
// program does not run this; it compiles the rows written from it into
// platform/host/speaker_step_table.cpp, so that every build (the browser's, whose maths library
// rounds some of these values differently, too) plays the same doubles and no process pays for
// working them out.
namespace speaker_step {

Table design_table();

// The C++ source of platform/host/speaker_step_table.cpp for `rows`: every double as a
// hexadecimal literal, which the compiler reads back exactly.
std::string table_source(const Table& rows);

}  // namespace speaker_step
