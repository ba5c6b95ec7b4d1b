#pragma once
// Where an operation that can fail was called from; its report shows it.
// Made from the compiler's __builtin_FILE and __builtin_LINE, which GCC and
// clang both have (clang 14 has no std::source_location).

namespace talquin {

struct CallSite {
  const char* file = "";
  unsigned line = 0;

  // As a default argument, this names the caller's line.
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return CallSite{file, line};
  }
};

}  // namespace talquin
