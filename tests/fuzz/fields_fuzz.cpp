// Cutting a line into fields, cleaning a field, picking a record's field and
// the rule test, against plain models.
//
// Input: the column index byte, the mode byte, the value's length byte, the
// value's bytes, then the line's bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "checker/fields.hpp"
#include "fuzz/models.hpp"

namespace {

using fuzz_model::expect_same;
using fuzz_model::expect_true;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_model::prepare_target();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talquin;
  if (size < 3) return 0;
  const std::size_t index = 1 + data[0] % 64;
  const unsigned mode_byte = data[1];
  std::size_t value_length = data[2];
  if (value_length > size - 3) value_length = size - 3;
  const char* bytes = reinterpret_cast<const char*>(data + 3);
  // Rule values have small letters only: the argument was lowered.
  const std::string value = fuzz_model::lowered(std::string(bytes, value_length));
  const std::string line(bytes + value_length, size - 3 - value_length);
  if (line.size() > 32766) return 0;

  // Every field of the line, cut one after the other.
  std::vector<std::string> pieces;
  {
    std::string rest = line;
    for (;;) {
      std::size_t at = rest.find(';');
      pieces.push_back(rest.substr(0, at));
      if (at == std::string::npos) break;
      rest = rest.substr(at + 1);
    }
  }
  TextView rest = line;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const bool last = k + 1 == pieces.size();
    const TextView before = rest;
    CutField cut = cut_field(rest);
    expect_same("cut_field's field", cut.field, pieces[k]);
    expect_true("cut_field's position",
                last ? cut.pos == 0 : static_cast<std::size_t>(cut.pos) == pieces[k].size() + 1);
    if (last) expect_same("rest after the last field", rest, before);
    expect_same("clean_field", clean_field(cut.field), fuzz_model::cleaned(pieces[k]));
  }

  const std::string raw_field = fuzz_model::field_of(line, index);
  const TextView field = record_field(line, static_cast<Count>(index));
  expect_same("record_field", field, raw_field);
  // The record loop hands a view of the line on; it must lie inside it.
  expect_true("record_field views the line",
              field.empty() || (field.data() >= line.data() &&
                                field.data() + field.size() <= line.data() + line.size()));

  const std::string clean = fuzz_model::cleaned(raw_field);
  const std::string test = fuzz_model::lowered(clean);
  CheckRule rule;
  rule.rule_value = value;
  bool fails = false;
  switch (mode_byte % 4) {
    case 0:
      rule.mode = RuleMode::MustBeFilled;
      rule.rule_value.clear();
      fails = test.empty();
      break;
    case 1:
      rule.mode = RuleMode::MustEqual;
      fails = test != value;
      break;
    case 2:
      rule.mode = RuleMode::MustNotEqual;
      fails = test == value;
      break;
    default: rule.mode = RuleMode::MustNotContain; fails = fuzz_model::find_in(test, value) > 0;
  }
  expect_true("record_fails", record_fails(clean_field(field), rule) == fails);
  return 0;
}
