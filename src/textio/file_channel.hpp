#pragma once
// The inside of a numbered file channel, shared by the files that make up
// the channels and by nothing else: the channel table (channels.cpp), the
// line reader (line_reader.cpp), the block writer (block_writer.cpp), the
// guards of a result file (channel_guards.cpp), the hand-over of a result
// file to the threads of the record pass (channel_handover.cpp) and the
// messages for the system's reasons (channel_errors.cpp).
//
// A channel reads and writes whole blocks: one system call moves many lines,
// and a line that lies whole in the reading block is handed out as a view
// into it (no copy), valid until the channel's next operation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "platform/files.hpp"
#include "runend/call_site.hpp"
#include "runend/step_check.hpp"
#include "textio/channel_types.hpp"
#include "textio/line_cut.hpp"
#include "textio/text.hpp"

namespace talquin {

// Blocks far larger than a disk sector (nobody can tell the difference), yet
// small enough that the reading block and the four writing blocks stay in the
// processor's cache while the system copies into and out of them: larger
// blocks measured slower.
constexpr std::size_t read_block = 1 << 16;
constexpr std::size_t write_block = 1 << 16;

// Blocks start on a page boundary. Where the heap puts them depends on what
// was allocated before (the locale's data, for one), and the system copies
// into and out of a block that starts 16 bytes past a 32-byte boundary
// several times slower than into an aligned one.
constexpr std::align_val_t block_alignment{4096};
struct BlockDelete {
  void operator()(char* block) const { ::operator delete[](block, block_alignment); }
};
using Block = std::unique_ptr<char[], BlockDelete>;
inline Block new_block(std::size_t size) { return Block(new (block_alignment) char[size]); }

struct FileChannel {
  ChannelNumber number = 0;
  ChannelMode mode = ChannelMode::Reading;
  int handle = -1;
  std::string path;
  bool regular = false;
  FileIdentity identity;     // which file it is, whatever the name
  std::uint64_t opened = 0;  // the order of the openings
  Block buffer;
  std::size_t filled = 0;        // reading: bytes of buffer holding data
  std::size_t position = 0;      // reading: next byte; writing: bytes waiting
  bool more_data = true;         // reading: cleared for good at the end of the data
  CutAt cut = CutAt::LineStart;  // reading: where the cutter stands (an LF to drop after a CR)
  bool ended_by_file = false;    // reading: the last line ended with the file, without CR
  std::size_t read_size = read_block;  // reading: what one read asks for
  BlockWatch watch = nullptr;          // reading: hears every block read
  bool given_up = false;      // writing: interrupted while the file took nothing; it gets no more
  std::uint64_t written = 0;  // writing: bytes that the flushes have put into the file
  // writing: a regular file, cut to `written` when it is let go (old bytes
  // may stand behind the new ones; a file never written is emptied). Off
  // for a file that a refused run leaves as it was.
  bool cut_at_close = false;
  std::uint64_t old_size = 0;  // writing: the file's size when it was opened
  bool handed_over = false;    // writing: other threads write the file (channel_handover.cpp)
  std::string line;            // reading: a line that could not be a view
  // reading: the lines begun since the file's start (the one being read
  // included), for the note of a line too long; not known once reading goes
  // on from another place.
  Count lines_begun = 0;
  bool lines_known = true;
};

using ChannelTable = std::array<std::unique_ptr<FileChannel>, 256>;
// The open channels by number (1 to 255; 0 stays empty).
ChannelTable& channel_table();
// The open channel with this number, or none.
FileChannel* find_channel(ChannelNumber number);
// The open channel in this mode; a missing channel is error 52, another
// mode error 54.
FileChannel& channel_for(ChannelNumber number, ChannelMode mode, CallSite site);
// Takes the channel out of the table and closes its file, whatever happens;
// returns the system's answer to the closing.
IoAnswer drop_channel(FileChannel& channel);
// The block writer's: the waiting bytes to the file (the file emptied
// first, at the first flush); a failure is reported after the channel left
// the table.
void flush_channel(FileChannel& channel, CallSite site);

// A signal while a call waits (a slow pipe as the table): its request is
// taken now (an interruption ends the run here, between two lines; the job
// going on after Ctrl+Z sets the terminal up again), then the call waits
// again.
inline void after_interrupted_call() { step_check(); }

}  // namespace talquin
