#include "checker/check_rule.hpp"

#include "runend/step_check.hpp"
#include "textio/command_text.hpp"

namespace talquin {

Text build_argument(TextView command_tail) {
  step_check();
  // The command text arrives with its letters raised; lowering, trimming and
  // lowering again leaves every ASCII letter small and the rest as typed.
  return lower_case(trim_blanks(lower_case(prepare_command_text(command_tail))));
}

TextView typed_argument(TextView command_tail, TextView argument) {
  // Lowering keeps every byte in its place, trimming takes only the blanks
  // at the end, the switch only the last three bytes: the argument is the
  // start of the command text.
  return command_tail.substr(command_text_start(command_tail), argument.size());
}

QuietCut cut_quiet_switch(TextView argument) {
  step_check();
  QuietCut cut;
  if (same_text(right_part(argument, 3), " /q")) {
    step_check();
    cut.argument = left_part(argument, to_position(Count{text_length(argument)} - 3));
    cut.quiet = true;
  } else {
    cut.argument = make_text(argument);
  }
  return cut;
}

CheckRule split_rule(TextView argument, bool quiet) {
  step_check();
  CheckRule rule;
  rule.quiet = quiet;
  Position p1 = find_text(argument, "=");
  Position p2 = 0;
  Position p3 = 0;
  step_check();
  if (p1 > 0) p2 = find_text(argument, "==");
  step_check();
  if (p2 > 0) p3 = find_text(argument, "===");
  step_check();
  // The value is cut first, then the column name; neither is trimmed.
  if (p1 == 0) {
    rule.mode = RuleMode::MustBeFilled;
    rule.column_name = make_text(argument);
  } else if (p2 == 0) {
    rule.mode = RuleMode::MustNotEqual;
    rule.rule_value = mid_part(argument, to_position(Count{p1} + 1), 32767);
    rule.column_name = left_part(argument, to_position(Count{p1} - 1));
  } else if (p3 == 0) {
    rule.mode = RuleMode::MustEqual;
    rule.rule_value = mid_part(argument, to_position(Count{p2} + 2), 32767);
    rule.column_name = left_part(argument, to_position(Count{p2} - 1));
  } else {
    rule.mode = RuleMode::MustNotContain;
    rule.rule_value = mid_part(argument, to_position(Count{p3} + 3), 32767);
    rule.column_name = left_part(argument, to_position(Count{p3} - 1));
  }
  return rule;
}

}  // namespace talquin
