#pragma once
// What the fuzz targets share: the plain model of the rules (model.hpp, also
// the property test's), the set-up of a target, and the checks. A target
// compares the tool's answer with the model and aborts on the first
// difference, so that libFuzzer keeps the input.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "expected/model.hpp"
#include "platform/terminal.hpp"
#include "runend/finish_run.hpp"

namespace fuzz_model {

// Every end of a run is unexpected in a fuzz target: the run's closing
// action turns it into a crash, after the report has been written.
inline void abort_at_run_end() {
  std::fprintf(stderr, "the run ended, failure number %04X\n", talquin::failure_number());
  std::abort();
}

inline void prepare_target() {
  talquin::set_redirection(true,
                           true);  // reports go to standard output as bytes; never an exit prompt
  talquin::at_close(abort_at_run_end);
}

// A scratch directory for the target's input file, removed when the fuzzer
// ends; returns the file's full name (the current directory stays as it is).
inline std::string scratch_file() {
  static std::filesystem::path scratch;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/talquin-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  scratch = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  });
  return (scratch / "IN").string();
}

[[noreturn]] inline void differs(const char* what, std::string_view actual,
                                 std::string_view expected) {
  auto show = [](std::string_view s) {
    std::string out;
    char buf[8];
    for (const char byte : s) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        out += static_cast<char>(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
      }
    }
    return out;
  };
  std::fprintf(stderr, "%s differs\n  actual:   [%s]\n  expected: [%s]\n", what,
               show(actual).c_str(), show(expected).c_str());
  std::abort();
}

inline void expect_same(const char* what, std::string_view actual, std::string_view expected) {
  if (actual != expected) differs(what, actual, expected);
}

inline void expect_true(const char* what, bool holds) {
  if (!holds) differs(what, "false", "true");
}

// The model of the rules, shared with the property test.
using model::cleaned;
using model::command_text;
using model::field_of;
using model::find_in;
using model::lines_of;
using model::lowered;
using model::trimmed;

}  // namespace fuzz_model
