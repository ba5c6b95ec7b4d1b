#include "textio/channel_guards.hpp"

#include <cerrno>

#include "runend/reports.hpp"
#include "textio/file_channel.hpp"
#include "textio/file_failures.hpp"

namespace talquin {
namespace {

// A run refused because another run holds one of its files: every file that
// this run has opened and not yet written to is left as it was, so that the
// closing writes nothing into the files of the run that holds them.
void leave_unwritten_files_alone() {
  for (const auto& channel : channel_table()) {
    if (!channel || channel->mode != ChannelMode::Writing || channel->written != 0) continue;
    channel->cut_at_close = false;
    channel->position = 0;
  }
}

}  // namespace

// A file opened for writing becomes the channel's only when it is no file
// that an open channel has already (under another name, through a link: the
// table itself, say), no file that standard output or error writes into,
// and when no other run holds it. All are settled before the file is
// emptied or written.
void take_for_writing(const OpenAnswer& answer, ChannelNumber number, CallSite site) {
  if (!answer.device) {
    for (const auto& open : channel_table()) {
      if (open && open->identity == answer.identity) {
        close_file(answer.handle);
        note_file_failure(number, 0, FileRefusal::SameFileAs, open->number);
        report_failure(already_open, site);
      }
    }
  }
  if (answer.regular && is_standard_output_file(answer.identity)) {
    close_file(answer.handle);
    note_file_failure(number, 0, FileRefusal::StandardOutputsFile);
    report_failure(already_open, site);
  }
  if (answer.regular && lock_file(answer.handle) == FileReason::Held) {
    close_file(answer.handle);
    leave_unwritten_files_alone();
    note_file_failure(number, EWOULDBLOCK, FileRefusal::HeldByAnotherRun);
    report_failure(access_denied, site);
  }
}

}  // namespace talquin
