/*
 * Decides from the options, the table's size and the usable cores whether a pass runs on threads,
 * and how much memory it may take.
 */
#include "checker/pass_options.hpp"

#include "platform/cores.hpp"
#include "platform/memory_room.hpp"

namespace talquin {

unsigned pass_threads(const PassOptions& options) {
  return options.threads != 0 ? options.threads : usable_cores();
}

std::uint64_t pass_room(const PassOptions& options) {
  const std::uint64_t room = options.memory_room != 0 ? options.memory_room : memory_room();
  // The no-limit mark stays whole, since a quarter of it would pass for a real limit; 400 bytes of
  // room give 100.
  return room == no_memory_limit ? room : room / 4;
}

unsigned threads_for_table(const PassOptions& options, const char* pass, bool regular,
                           std::uint64_t bytes, std::size_t stretch_bytes) {
  // A small table asks nothing of the system: no look at the cores or the
  // cgroups' files.
  if (regular && bytes <= options.fewest_stretches * stretch_bytes) {
    tell_way(options, pass, "line reader: a few stretches");
    return 0;
  }
  const unsigned threads = pass_threads(options);
  if (threads < 2) {
    tell_way(options, pass, "line reader: one core");
    return 0;
  }
  // Reached only with two threads or more, so a pipe on one core is reported as one core.
  if (!regular) {
    tell_way(options, pass, "line reader: not a regular file");
    return 0;
  }
  return threads;
}

}  // namespace talquin
