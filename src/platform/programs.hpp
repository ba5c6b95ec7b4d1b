#pragma once
// The programs that a shell here would find, for the hints that offer a
// command.

namespace talquin {

// Whether `name` is a program that a shell finds on PATH and may run.
bool program_on_path(const char* name);

}  // namespace talquin
