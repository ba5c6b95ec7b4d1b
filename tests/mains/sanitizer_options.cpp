// Linked into the sanitizer builds of talquin only: a sanitizer's report ends
// the run with a status of its own, which no test expects, instead of 1 (the
// status of a stop).
extern "C" const char* __asan_default_options() { return "exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=86:print_stacktrace=1"; }
extern "C" const char* __tsan_default_options() { return "exitcode=86:halt_on_error=1"; }
