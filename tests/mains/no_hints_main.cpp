// talquin_no_hints: the tool whose hints are gathered as ever but never
// written. A hint test runs it beside the tool on the same input: standard
// output, every result file and the status must be the same bytes, so that
// nothing a script or a stored file sees depends on a hint.
#include "startup/startup.hpp"

int main(int argc, char** argv) {
  talquin::RunOptions options;
  options.hints = false;
  talquin::start_up(argc, argv, options);
}
