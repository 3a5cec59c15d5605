// Every variable of the program that changes while it runs is declared PROGRAM_STATE. On DOS the
// section is ordinary data loaded fresh with the program; the emulated PC keeps a copy of the
// section as it was at load time and puts it back before each run, so that every run in one host
// process starts from the program's static initial values, as a freshly loaded .COM does.
#pragma once

#define PROGRAM_STATE __attribute__((section("program_state")))
