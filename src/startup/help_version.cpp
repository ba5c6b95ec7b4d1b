/*
 * Compares a command tail with two fixed words and returns a view of a text built at compile time.
 * The help text is one literal, while the version text is joined from its parts in two passes,
 * lengths first and bytes second. Both texts have static storage, so a returned view stays valid
 * and the caller frees nothing.
 */
#include "startup/help_version.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "talquin_version.hpp"

namespace talquin {
namespace {

constexpr std::string_view help_text =
    "Usage: talquin column[==value | =value | ===value] [/q]\n"
    "       talquin --help | --version\n"
    "Checks one column of the semicolon-separated table TALQUIN.INP in the\n"
    "current directory: records that pass go to TALQUIN.OUT, the others to\n"
    "TALQUIN.OUX and TALQUIN.LOG; TALQUIN.TIT gets the header line.\n"
    "\n"
    "A record fails when its field ...\n"
    "  column            is empty            talquin email\n"
    "  column==value     is not the value    talquin city==bonn\n"
    "  column=value      is the value        talquin status=closed\n"
    "  column===value    contains the value  talquin note===test\n"
    "  ... /q            with /q a missing column is no stop: the last one is checked\n"
    "\n"
    "Names and values are compared without regard to the case of A-Z; lines end\n"
    "with CR (CR LF counts once), so convert LF-only tables first (unix2dos).\n"
    "\n"
    "Keys during a run: Ctrl+C interrupts, Ctrl+S pauses (any key goes on),\n"
    "Ctrl+P switches the printer echo (TALQUIN_PRINTER, default /dev/lp0).\n"
    "Exit status: 0 done, 1 stopped, 2 failure, 128+n signal n.\n"
    "\n"
    "The manual: man talquin (in the source tree: man -l docs/talquin.1).\n";

// The --version answer, joined when the program is built.
constexpr std::string_view version_parts[] = {
    "talquin ", version_string,
    "\n"
    "TALQUIN - CSV-table checking, by the TALQUIN developers: "
    "https://talquin.example.org/\n"};
// Summed separately because the array type below needs its size as a constant.
constexpr std::size_t version_length = [] {
  std::size_t length = 0;
  for (std::string_view part : version_parts) length += part.size();
  return length;
}();
constexpr std::array<char, version_length> version_answer = [] {
  std::array<char, version_length> answer{};
  std::size_t at = 0;
  for (std::string_view part : version_parts) {
    // The index runs on across the parts: "talquin " fills 0 to 7, so version_string starts at 8.
    for (char c : part) answer[at++] = c;
  }
  return answer;
}();

}  // namespace

std::string_view info_answer(std::string_view tail) {
  // Case counts and nothing may follow: "--HELP" or "--help /q" gets the empty view.
  if (tail == "--help") return help_text;
  // The array holds no terminating zero, so the view must carry the size.
  if (tail == "--version") return std::string_view(version_answer.data(), version_answer.size());
  return {};
}

}  // namespace talquin
