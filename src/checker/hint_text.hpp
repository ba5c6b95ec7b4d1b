#pragma once
// The forms in which the hints show the table's and the argument's bytes:
// plain ASCII that no terminal takes for a control, and words that bash,
// pasted into, reads back as the same bytes.
#include <cstddef>

#include "textio/text.hpp"

namespace talquin {

// The bytes as plain ASCII: a printable byte as it is, any other byte as
// \xNN. At most `most` bytes are shown; "..." stands for the rest. For
// quoting a name or a value in a sentence, never for a command.
Text shown_bytes(TextView bytes, std::size_t most = 60);

// The bytes as one shell word of plain ASCII: as they are when the shell
// leaves them alone; else between single quotes (a quote in them as '\'');
// else, when they hold a byte that is not printable ASCII, as $'...' with
// that byte as \xNN (inside single quotes \xNN would stay four bytes).
Text shell_word(TextView bytes);

// The bytes as a word of a command that a hint offers: shell_word's, or
// empty when that is longer than `most` bytes. A command is never cut
// short, since a command cut short does something else: it is left out.
Text command_word(TextView bytes, std::size_t most = 200);

}  // namespace talquin
