#pragma once
// Which file failed, and the system's word for why: noted by the channels at
// every refusal that they report, and by the passes at a line too long, read
// by the hints at the very end of the run (the German report names neither
// the file nor the reason).
#include <span>

#include "textio/channel_types.hpp"
#include "textio/text.hpp"

namespace talquin {

enum class FileRefusal {
  SystemAnswer,         // the system refused the call: error_number says why
  HeldByAnotherRun,     // the lock of a result file is held (error_number EWOULDBLOCK)
  LinkOfAnotherUser,    // a symbolic link on the way is not followed (EACCES)
  SameFileAs,           // the file is open already under another channel's name
  StandardOutputsFile,  // the regular file that standard output or error writes into
  LineTooLong,          // a line longer than longest_line (error 5): `line` says which
};

struct FileFailure {
  ChannelNumber channel = 0;
  int error_number = 0;  // errno; 0 for SameFileAs and StandardOutputsFile
  FileRefusal refusal = FileRefusal::SystemAnswer;
  ChannelNumber same_as = 0;  // SameFileAs: the channel that has the file
  Count line = 0;             // LineTooLong: the line's number in the file; 0 when not known
};

// Notes a refusal of channel `channel`'s file, just before its report.
void note_file_failure(ChannelNumber channel, int error_number,
                       FileRefusal refusal = FileRefusal::SystemAnswer, ChannelNumber same_as = 0);
// Notes that line number `line` of channel `channel`'s file (0: a line
// whose number is not known) is too long, just before its report.
void note_line_too_long(ChannelNumber channel, Count line);
// The refusals of the run, in the order of their reports.
std::span<const FileFailure> file_failures();

}  // namespace talquin
