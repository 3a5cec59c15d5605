// Standard output as the program's C runtime would give it: a text stream ("\n" goes out as
// CR LF), unbuffered when handle 1 is a character device such as the console, fully buffered in
// 512 bytes when it is redirected to a file, and flushed when the program ends.
#pragma once

void stdout_write(const char* text);
void stdout_flush();
