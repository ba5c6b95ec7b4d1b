#include "textio/file_failures.hpp"

#include <array>

namespace talquin {
namespace {

// The file failures of the run, for the hints at its end; the main flow's
// alone. A run ends at its first report; only a failure while the channels
// are closed after it adds one more report, at most one a channel. A fixed
// room: a refusal noted for want of memory must not need memory.
struct FileFailures {
  std::array<FileFailure, 16> noted;
  std::size_t count = 0;
};
FileFailures g_file_failures;

}  // namespace

void note_file_failure(ChannelNumber channel, int error_number, FileRefusal refusal,
                       ChannelNumber same_as) {
  if (g_file_failures.count == g_file_failures.noted.size()) return;
  g_file_failures.noted[g_file_failures.count++] =
      FileFailure{channel, error_number, refusal, same_as};
}

void note_line_too_long(ChannelNumber channel, Count line) {
  if (g_file_failures.count == g_file_failures.noted.size()) return;
  g_file_failures.noted[g_file_failures.count++] =
      FileFailure{channel, 0, FileRefusal::LineTooLong, 0, line};
}

std::span<const FileFailure> file_failures() {
  return std::span<const FileFailure>(g_file_failures.noted.data(), g_file_failures.count);
}

}  // namespace talquin
