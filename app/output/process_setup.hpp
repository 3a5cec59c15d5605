// What every command of the program does first and last, whatever it was started with.
#pragma once

// The exit status of a command whose output could not be written (the message says which
// file and why); the others are the commands' own.
constexpr int OUTPUT_FAILED = 4;

// Descriptors 0, 1 and 2 opened on /dev/null where they were closed, so that no file, socket or
// display connection opened later takes one of their numbers and receives messages meant for
// standard error; SIGPIPE ignored, so that a write to a closed pipe fails with EPIPE instead of
// ending the program with nothing said. Call before anything else is opened.
void make_process_safe();

// Flushes standard output; when anything written to it was lost, says so on standard error and
// returns OUTPUT_FAILED unless `status` already is a failure.
int finish_standard_output(const char* command, int status);

// SIGINT, SIGTERM and SIGHUP only noted from here on, for a command that ends on its own terms
// (removing what it had not finished); stop_signal() is the one that came, or 0.
void note_stop_signals();
int stop_signal();
