#pragma once
// The names in the current directory, for the hints at the end of a run.
#include <cstddef>
#include <string>
#include <vector>

namespace talquin {

// The names of the current directory's entries that are no directories,
// sorted, at most `most` of them (a directory of millions of entries is cut
// short rather than read whole); empty when it cannot be read.
std::vector<std::string> current_directory_files(std::size_t most);

}  // namespace talquin
