// Every variable of the program that changes while it runs is declared PROGRAM_STATE. The emulated
// PC keeps a copy of the section as it was at load time and puts it back before each run, so that
// every run in one host process starts from the program's static initial values, as a freshly
// loaded .COM does.
// A machine that loads the program afresh for every run (DOS) defines PROGRAM_STATE_ORDINARY:
// there the variables stay in the ordinary data and bss, so that the zero-filled ones (the
// 50,000-byte sample buffer among them) take no room in the program file.
#pragma once

#ifdef PROGRAM_STATE_ORDINARY
#define PROGRAM_STATE
#else
#define PROGRAM_STATE __attribute__((section("program_state")))
#endif
