#pragma once
// Room of many pages for the record pass's copies: taken from the system as
// room to grow into (its pages count only once touched) and given back in
// part, so that what a dense stretch of the table touched does not stay
// with the run.
#include <cstddef>

namespace talquin {

// Room of `bytes` bytes, page-aligned; nullptr when the system has none.
char* take_room(std::size_t bytes);
void free_room(char* room, std::size_t bytes);
// The whole pages of [from, to) of the room go back to the system (they
// read as zero bytes when touched again).
void give_back_pages(char* room, std::size_t from, std::size_t to);

}  // namespace talquin
