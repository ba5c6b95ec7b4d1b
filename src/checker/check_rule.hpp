#pragma once
// The command argument and the rule it names.
#include "textio/text.hpp"

namespace talquin {

enum class RuleMode : int {
  MustBeFilled = -1,   // the column alone: the field must not be empty
  MustEqual = 0,       // column==value
  MustNotEqual = 1,    // column=value
  MustNotContain = 2,  // column===value
};

struct CheckRule {
  Text column_name;  // ASCII letters small
  RuleMode mode = RuleMode::MustBeFilled;
  Text rule_value;  // empty for MustBeFilled
  bool quiet = false;
};

struct QuietCut {
  Text argument;
  bool quiet = false;
};

// The command text of the tail with every ASCII letter small and no blank at
// its ends.
Text build_argument(TextView command_tail);
// The argument's bytes as they were typed: the command text of the tail,
// as long as `argument` (cut from it, differing only in the case of A to Z,
// so the column name and the value stand in it where they stand in the
// argument). The hints quote these.
TextView typed_argument(TextView command_tail, TextView argument);
// Cuts a trailing " /q" off the argument.
QuietCut cut_quiet_switch(TextView argument);
CheckRule split_rule(TextView argument, bool quiet);

}  // namespace talquin
