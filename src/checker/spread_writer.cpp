/*
 * Keeps two sizes for each record file between taking it from its channel and giving it back:
 * next_, which place() moves on, and committed_, which commit() sets. The end that is called picks
 * which of them the channel gets.
 */
#include "checker/spread_writer.hpp"

#include "platform/files.hpp"

namespace talquin {

bool SpreadWriter::begin() {
  for (ChannelNumber channel : record_file_channels) {
    // All channels are asked before the first is handed over, so a refusal leaves nothing to take
    // back.
    if (!can_hand_over(channel)) return false;
  }
  for (std::size_t i = 0; i < record_files; ++i) {
    hand_over_for_spread_writing(record_file_channels[i], files_[i]);
  }
  bool written = true;
  for (std::size_t i = 0; written && i < record_files; ++i) {
    const SpreadFile& file = files_[i];
    struct iovec prefix = {const_cast<char*>(file.prefix.data()), file.prefix.size()};
    IoAnswer answer = write_pieces_at(file.handle, &prefix, 1, file.start);
    written = answer.reason == FileReason::None;
    next_.bytes[i] = file.start + file.prefix.size();
  }
  if (!written) {
    // The bytes still wait in the blocks; the channels write them where
    // they belong, over whatever went.
    for (ChannelNumber channel : record_file_channels) take_back_unwritten(channel);
    return false;
  }
  // Until the first commit(), an early end keeps the waiting bytes just written.
  committed_ = next_;
  handed_ = true;
  return true;
}

FileSizes SpreadWriter::place(const FileSizes& piece) {
  // With next_ at 100 and a piece of 30, the piece gets 100 and next_ becomes 130.
  FileSizes at = next_;
  next_.add(piece);
  return at;
}

void SpreadWriter::end_placed() {
  // The first end called decides; later ones do nothing.
  if (!handed_) return;
  handed_ = false;
  for (std::size_t i = 0; i < record_files; ++i) {
    take_back_written(record_file_channels[i], next_.bytes[i]);
  }
}

void SpreadWriter::end_committed() {
  if (!handed_) return;
  handed_ = false;
  for (std::size_t i = 0; i < record_files; ++i) {
    take_back_written(record_file_channels[i], committed_.bytes[i]);
  }
}

void SpreadWriter::end_for_one_writer() {
  if (!handed_) return;
  handed_ = false;
  for (std::size_t i = 0; i < record_files; ++i) {
    take_back_as_block_writer(record_file_channels[i], committed_.bytes[i]);
  }
}

}  // namespace talquin
