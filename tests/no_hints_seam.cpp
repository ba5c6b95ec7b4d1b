// Linked into talquin_no_hints: the tool whose hints are gathered as ever
// but never written. A hint test runs it beside the tool on the same input:
// standard output, every result file and the status must be the same bytes,
// so that nothing a script or a stored file sees depends on a hint.
#include "checker/table_hints.hpp"

namespace {

struct HintsNotWritten {
  // Before main: the setting holds for the whole run.
  HintsNotWritten() { talquin::set_hints_written(false); }
} hints_not_written;

}  // namespace
