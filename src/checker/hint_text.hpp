#pragma once
// The forms in which the hints show the table's and the argument's bytes:
// plain ASCII that no terminal takes for a control, and words a shell takes
// as they are.
#include <cstddef>

#include "textio/text.hpp"

namespace talquin {

// The bytes as plain ASCII: a printable byte as it is, any other byte as
// \xNN. At most `most` bytes are shown; "..." stands for the rest. (A
// backslash stays single, so that a command shown this way can be pasted.)
Text shown_bytes(TextView bytes, std::size_t most = 60);

// The bytes as one shell word: as they are when the shell leaves them alone,
// else between single quotes (a quote in them as '\'').
Text shell_word(TextView bytes);

}  // namespace talquin
