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

// Whether the current directory has an entry of this name, of any kind (a
// link to nowhere too); a name that cannot be looked at counts as taken.
bool name_taken(const char* name);
// Whether entries can be made, renamed and removed in the current directory.
bool directory_writable();

}  // namespace talquin
