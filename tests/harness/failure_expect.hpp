#pragma once
// Death-test helpers: an operation that fails ends the process with its
// report on standard output; these send that report to standard error,
// where the death test can read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/terminal.hpp"
#include "runend/finish_run.hpp"

inline void reports_to_stderr() {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  talquin::set_redirection(true,
                           true);  // reports go to standard output as bytes; never an exit prompt
}

// Expects `statement` to end the run with exit status 2 and a report whose
// text matches `report_regex`.
#define EXPECT_FAILURE(statement, report_regex) \
  EXPECT_EXIT(                                  \
      {                                         \
        reports_to_stderr();                    \
        statement;                              \
      },                                        \
      ::testing::ExitedWithCode(2), report_regex)
