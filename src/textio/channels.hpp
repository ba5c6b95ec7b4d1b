#pragma once
// Numbered file channels (1 to 255) and what a line of a file is. The
// channel table is channels.cpp, the line reader line_reader.cpp, the block
// writer block_writer.cpp.
#include "textio/channel_types.hpp"
#include "textio/line_cut.hpp"
#include "textio/text.hpp"

namespace talquin {

// Sets the channel table up for the run: every channel opened from now on
// asks for `read_size` bytes (1 to 65536) at each read, 0 for a whole 64 KiB
// block (start-up hands down the run's options; only a test build asks for
// less, so that a table of a few dozen bytes crosses many block borders);
// close_all_channels is the run's closing action, registered once.
void setup_channel_table(std::size_t read_size);

void open_channel(ChannelNumber number, TextView name, ChannelMode mode,
                  CallSite site = CallSite::current());
TruthValue at_end(ChannelNumber number, CallSite site = CallSite::current());
Text read_line(ChannelNumber number, CallSite site = CallSite::current());
// The same line as a view into the channel; valid until the channel's next
// operation.
TextView read_line_view(ChannelNumber number, CallSite site = CallSite::current());
// The same, and how often `counted` stands in the line.
TextView read_line_counting(ChannelNumber number, unsigned char counted, Count& how_many,
                            CallSite site = CallSite::current());
void write_line(ChannelNumber number, TextView text, CallSite site = CallSite::current());
void close_channel(ChannelNumber number, CallSite site = CallSite::current());
void close_all_channels();

// The bytes written to a writing channel so far, in its file or waiting in
// its block (0 for a channel that is not open).
std::uint64_t channel_length(ChannelNumber number);
// A writing channel's file holds only its first `length` bytes from now on
// (no more than it has): the bytes past them go, from the block and from a
// regular file; what a pipe or a device has taken stays taken.
void cut_channel_to(ChannelNumber number, std::uint64_t length);

// Lines that end in CR LF already, as bytes: the same bytes reach the file,
// at the same moments, as write_line of each line would bring them there.
void write_line_bytes(ChannelNumber number, TextView lines, CallSite site = CallSite::current());

// What the passes on several threads need of a reading channel: its file,
// and where in the file its next line begins.
struct ChannelFile {
  int handle = -1;
  bool regular = false;
};
ChannelFile channel_file(ChannelNumber number);
// A place in a file where a line begins, and how the cutter stands there
// (right after a line's CR an LF is still to be dropped).
struct ReadingPlace {
  std::uint64_t offset = 0;
  CutAt at = CutAt::LineStart;
};
// Where the channel's next line begins; false when that cannot be told
// (not a regular file, the end of the data met).
bool reading_place(ChannelNumber number, ReadingPlace& place);
// The bytes of the channel's block that it has not handed out yet: the
// file's from its reading place on, as they were when it read them. Valid
// until the channel's next operation.
TextView unread_block(ChannelNumber number);
// The channel reads on from `place` as if it had read every byte before it;
// a place inside what its block holds is read from the block. `lines_before`
// is the number of lines before it, for the note of a line too long (below
// 0: not known, but for the file's start).
void read_from(ChannelNumber number, ReadingPlace place, Count lines_before = -1);
// Whether the line read last was ended by the end of a regular file (no CR,
// no end-of-data mark), and at which offset the file ended.
bool line_ended_by_file_at(ChannelNumber number, std::uint64_t& offset);

// Spread writing: while the threads of the record pass write a result file
// at offsets of their own, its channel stands aside. The file is not emptied
// first: it is written over and cut to its new length when it is closed.
struct SpreadFile {
  int handle = -1;
  std::uint64_t start = 0;  // where the prefix goes: what the channel's flushes wrote
  TextView prefix;          // the bytes still waiting in the channel's block
};
// Whether the channel's file can be handed over: a regular file, open for
// writing, that takes its lines.
bool can_hand_over(ChannelNumber number);
// Hands the file over (false, and nothing changed, when it cannot be). The
// prefix stays valid until the file is taken back.
bool hand_over_for_spread_writing(ChannelNumber number, SpreadFile& file);
// Takes the file back as it was handed over: the prefix still waits in the
// block, and the channel writes it where it belongs.
void take_back_unwritten(ChannelNumber number);
// Takes the file back holding `length` bytes: later lines follow them.
void take_back_written(ChannelNumber number, std::uint64_t length);
// Takes the file back as the block writer would stand after `length` bytes:
// the whole blocks in the file, the rest back in the block, so that writing
// goes on (and fails, on a full disk) where one writer alone would.
void take_back_as_block_writer(ChannelNumber number, std::uint64_t length,
                               CallSite site = CallSite::current());

}  // namespace talquin
