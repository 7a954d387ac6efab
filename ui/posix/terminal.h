// The terminal the console host talks to: /dev/tty, or none.
#pragma once

#include <cstddef>

namespace zbx {

// 1 when a terminal can be opened for questions.
int terminalAvailable();
// Writes text to the terminal (nothing without one).
void terminalWrite(const char* text);
// Writes prompt (may be null), then reads one line without the line end;
// echo off for passwords. 1 read, 0 end of input or no terminal.
int terminalReadLine(char* out, size_t size, int echo, const char* prompt = nullptr);
// Ends the progress line when one is open, so the next text starts on a
// line of its own.
void endProgressLine();
// Asks a numbered choice; answers 1..count, or 0 for end of input.
int terminalChoice(const char* const* labels, int count);

}  // namespace zbx
