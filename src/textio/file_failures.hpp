#pragma once
// Which file failed, and the system's word for why: noted by the channels at
// every refusal that they report, read by the hints at the very end of the
// run (the German report names neither the file nor the reason).
#include <span>

#include "textio/channel_types.hpp"

namespace talquin {

enum class FileRefusal {
  SystemAnswer,         // the system refused the call: error_number says why
  HeldByAnotherRun,     // the lock of a result file is held (error_number EWOULDBLOCK)
  LinkOfAnotherUser,    // a symbolic link on the way is not followed (EACCES)
  SameFileAs,           // the file is open already under another channel's name
  StandardOutputsFile,  // the regular file that standard output or error writes into
};

struct FileFailure {
  ChannelNumber channel = 0;
  int error_number = 0;  // errno; 0 for SameFileAs and StandardOutputsFile
  FileRefusal refusal = FileRefusal::SystemAnswer;
  ChannelNumber same_as = 0;  // SameFileAs: the channel that has the file
};

// Notes a refusal of channel `channel`'s file, just before its report.
void note_file_failure(ChannelNumber channel, int error_number,
                       FileRefusal refusal = FileRefusal::SystemAnswer, ChannelNumber same_as = 0);
// The refusals of the run, in the order of their reports.
std::span<const FileFailure> file_failures();

}  // namespace talquin
