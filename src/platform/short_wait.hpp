#pragma once
// A short sleep of a thread, for the test build's least time of a stretch.
namespace talquin {

// Sleeps about `micros` microseconds.
void short_sleep(unsigned micros);

}  // namespace talquin
