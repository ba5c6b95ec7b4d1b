#include "textio/file_failures.hpp"

#include <array>

namespace talquin {
namespace {

// A run ends at its first report; only a failure while the channels are
// closed after it adds one more report, at most one a channel. A fixed room:
// a refusal noted for want of memory must not need memory.
std::array<FileFailure, 16> g_file_failures;
std::size_t g_failures_noted = 0;

}  // namespace

void note_file_failure(ChannelNumber channel, int error_number, FileRefusal refusal,
                       ChannelNumber same_as) {
  if (g_failures_noted == g_file_failures.size()) return;
  g_file_failures[g_failures_noted++] = FileFailure{channel, error_number, refusal, same_as};
}

std::span<const FileFailure> file_failures() {
  return std::span<const FileFailure>(g_file_failures.data(), g_failures_noted);
}

}  // namespace talquin
