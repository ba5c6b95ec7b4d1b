/*
 * Cuts, joins, searches and lower-cases byte strings, with positions counted from 1. Copies are
 * made in make_text or join_text, which turn std::bad_alloc into a report carrying the caller's
 * site. Negative counts and oversized joins are reported before anything is copied.
 */
#include "textio/text.hpp"

#include <new>

#include "runend/reports.hpp"

namespace talquin {
Text make_text(TextView bytes, CallSite site) {
  try {
    return Text(bytes);
  } catch (const std::bad_alloc&) {
    report_failure(text_store_full, site);
  }
}

Text join_text(TextView a, TextView b, CallSite site) {
  // The length is checked before any room is sought for the result.
  if (a.size() + b.size() > static_cast<std::size_t>(max_text_length)) {
    report_failure(bad_call, site);
  }
  try {
    Text joined;
    joined.reserve(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return joined;
  } catch (const std::bad_alloc&) {
    report_failure(text_store_full, site);
  }
}

bool same_text(TextView a, TextView b) { return a == b; }

Position text_length(TextView s) { return static_cast<Position>(s.size()); }

Position find_text(TextView s, TextView t) {
  // Tested before t, so an empty s gives 0 even when t is empty too.
  if (s.empty()) return 0;
  if (t.empty()) return 1;
  if (t.size() > s.size()) return 0;
  std::size_t at = s.find(t);
  // "city" in "id;city" is found at offset 3 and gives 4, which leaves 0 free for no match.
  return at == TextView::npos ? 0 : static_cast<Position>(at + 1);
}

Text left_part(TextView s, Position n, CallSite site) {
  // A negative n cast to size_t would be huge and select the whole text.
  if (n < 0) report_failure(bad_call, site);
  return make_text(s.substr(0, static_cast<std::size_t>(n)), site);
}

Text right_part(TextView s, Position n, CallSite site) {
  if (n < 0) report_failure(bad_call, site);
  std::size_t count = static_cast<std::size_t>(n);
  // Keeps the subtraction below from wrapping when more bytes are asked for than s has.
  if (count >= s.size()) return make_text(s, site);
  return make_text(s.substr(s.size() - count), site);
}

Text mid_part(TextView s, Position start, Position n, CallSite site) {
  if (n < 0 || start < 1) report_failure(bad_call, site);
  std::size_t from = static_cast<std::size_t>(start) - 1;
  // substr throws once from exceeds the size; a start past the end gives an empty text instead.
  if (from >= s.size()) return Text();
  return make_text(s.substr(from, static_cast<std::size_t>(n)), site);
}

Text lower_case(TextView s, CallSite site) {
  Text lowered = make_text(s, site);
  for (char& c : lowered) c = static_cast<char>(lower_byte(static_cast<unsigned char>(c)));
  return lowered;
}

TextView trim_blanks_view(TextView s) {
  std::size_t end = s.size();
  while (end > 0 && static_cast<unsigned char>(s[end - 1]) == blank) --end;
  // The end is trimmed first, so an all-blank text leaves end at 0 and yields an empty view.
  std::size_t start = 0;
  while (start < end && static_cast<unsigned char>(s[start]) == blank) ++start;
  return s.substr(start, end - start);
}

Text trim_blanks(TextView s, CallSite site) { return make_text(trim_blanks_view(s), site); }

Position to_position(Count x, CallSite site) {
  // Checked before narrowing, as 32768 would not fit in 16 bits.
  if (x < -32768 || x > 32767) report_failure(overflow, site);
  return static_cast<Position>(x);
}

}  // namespace talquin
