/*
 * Checks on tables of input and expected result how a command tail becomes a rule and how such a
 * rule judges one field of a record. The rule tests run a tail through the whole chain, from
 * joining the arguments to splitting at the operator. The field tests take the later steps one at
 * a time: cutting a field out of a line, cleaning it, and comparing it with a rule built by hand.
 * The tests share no state, so a failing row points at the step it names.
 */
#include <gtest/gtest.h>

#include "checker/check_rule.hpp"
#include "checker/fields.hpp"
#include "textio/command_text.hpp"

using namespace talquin;

namespace {

// The argument as the checker builds it from a command tail.
CheckRule rule_from_tail(const std::string& tail) {
  // The pointers in argv reach into these strings, so they must stay alive and unchanged until the
  // tail is read.
  std::vector<std::string> words = {"talquin", tail};
  std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
  // The switch goes before the split; otherwise "City==Bonn /q" would give the value "bonn /q".
  QuietCut cut = cut_quiet_switch(build_argument(command_tail(2, argv.data())));
  return split_rule(cut.argument, cut.quiet);
}

}  // namespace

// The longest operator wins wherever it stands: "a==b===c" splits at "===" and leaves "a==b" as
// the column, though "==" comes earlier. Blanks next to an operator belong to the name or the
// value.
TEST(CheckRule, ArgumentForms) {
  using M = RuleMode;
  struct Case {
    const char* tail;
    M mode;
    const char* column;
    const char* value;
    bool quiet;
  } cases[] = {
      {"Name", M::MustBeFilled, "name", "", false},
      {"NAME", M::MustBeFilled, "name", "", false},
      {"  name  ", M::MustBeFilled, "name", "", false},
      {"name /q", M::MustBeFilled, "name", "", true},
      {"name /Q", M::MustBeFilled, "name", "", true},
      {"name  /q", M::MustBeFilled, "name ", "", true},  // blanks before the switch stay
      {"/q", M::MustBeFilled, "/q", "", false},          // no blank: no switch
      {"name/q", M::MustBeFilled, "name/q", "", false},
      {"a=b", M::MustNotEqual, "a", "b", false},
      {"a==b", M::MustEqual, "a", "b", false},
      {"a===b", M::MustNotContain, "a", "b", false},
      {"a====b", M::MustNotContain, "a", "=b", false},
      {"a=b==c", M::MustEqual, "a=b", "c", false},  // the first "==" decides
      {"a=b=c", M::MustNotEqual, "a", "b=c", false},
      {"a==b===c", M::MustNotContain, "a==b", "c", false},
      {"a = b", M::MustNotEqual, "a ", " b", false},
      {"=b", M::MustNotEqual, "", "b", false},
      {"a=", M::MustNotEqual, "a", "", false},
      {"a==", M::MustEqual, "a", "", false},
      {"City==Bonn /q", M::MustEqual, "city", "bonn", true},
      {"\tcity", M::MustBeFilled, "\tcity", "", false},
      {"K\x8E"
       "LN==\x99L",
       M::MustEqual,
       "k\x8E"
       "ln",
       "\x99l", false},  // umlauts as typed
  };
  for (const Case& c : cases) {
    CheckRule rule = rule_from_tail(c.tail);
    EXPECT_EQ(rule.mode, c.mode) << c.tail;
    EXPECT_EQ(rule.column_name, c.column) << c.tail;
    EXPECT_EQ(rule.rule_value, c.value) << c.tail;
    EXPECT_EQ(rule.quiet, c.quiet) << c.tail;
  }
}

TEST(CheckRule, QuietSwitchCutLeavesTheArgument) {
  EXPECT_EQ(cut_quiet_switch("a==b /q").argument, "a==b");
  EXPECT_FALSE(cut_quiet_switch(" /").quiet);
  EXPECT_TRUE(cut_quiet_switch(" /q").quiet);
  EXPECT_EQ(cut_quiet_switch(" /q").argument, "");
}

// The rows fix the order: one quote goes from each end first, then blanks. So " \"Name\" " keeps
// its quotes, because blanks stood at its ends, while "\" \"" becomes empty. Tabs do not count as
// blanks.
TEST(Fields, CleanField) {
  struct Case {
    const char* field;
    const char* expected;
  } cases[] = {
      {"\"Name\"", "Name"},
      {" Name ", "Name"},
      {" \"Name\" ", "\"Name\""},
      {"\"", ""},
      {"\"\"", ""},
      {"\" \"", ""},
      {"\"\"x\"\"", "\"x\""},
      {"\"a", "a"},
      {"a\"", "a"},
      {"\t x \t", "\t x \t"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_field(c.field), c.expected) << c.field;
}

// Fields count from 1, and one the line lacks reads as empty. Quotes do not shield a separator:
// "\"a;b\";c" has three fields, the second being b".
TEST(Fields, RecordField) {
  struct Case {
    const char* line;
    Count index;
    const char* expected;
  } cases[] = {
      {"1;Anna;Bonn", 3, "Bonn"},
      {"1;Anna;", 3, ""},
      {"4;Dora", 3, ""},
      {"5", 3, ""},
      {"6;Emil;Bonn;extra", 3, "Bonn"},
      {"\"a;b\";c", 2, "b\""},
      {"x", 1, "x"},
      {"", 1, ""},
      {";;;", 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(record_field(c.line, c.index), c.expected) << c.line;
}

// Each call moves rest past the separator it found, so the order of calls matters. The position
// counts from 1, and 0 means no separator was left; a loop must stop on that 0, since rest never
// becomes empty here.
TEST(Fields, CutFieldOfAHeader) {
  TextView rest = "id; Name ;city";
  CutField a = cut_field(rest);
  EXPECT_EQ(a.field, "id");
  EXPECT_EQ(a.pos, 3);
  CutField b = cut_field(rest);
  EXPECT_EQ(b.field, " Name ");
  CutField c = cut_field(rest);
  EXPECT_EQ(c.field, "city");
  EXPECT_EQ(c.pos, 0);
  EXPECT_EQ(rest, "city");  // without a separator the rest stays
}

// Rule values stand in lower case, as the argument chain delivers them; only the field's case
// varies. An empty value with MustNotContain fails each filled field but passes an empty one.
TEST(Fields, RecordFails) {
  auto rule = [](RuleMode mode, const char* value) {
    CheckRule r;
    r.column_name = "city";
    r.mode = mode;
    r.rule_value = value;
    return r;
  };
  using M = RuleMode;
  struct Case {
    M mode;
    const char* value;
    const char* field;  // cleaned
    bool fails;
  } cases[] = {
      {M::MustBeFilled, "", "", true},
      {M::MustBeFilled, "", "x", false},
      {M::MustEqual, "bonn", "Bonn", false},
      {M::MustEqual, "bonn", "BONN", false},
      {M::MustEqual, "bonn", "Berlin", true},
      {M::MustEqual, "bonn", "", true},
      {M::MustEqual, "bonn", "Bonn ", true},
      {M::MustEqual, "", "", false},
      {M::MustEqual, "", "x", true},
      {M::MustNotEqual, "bonn", "Bonn", true},
      {M::MustNotEqual, "bonn", "Bern", false},
      {M::MustNotEqual, "bonn", "", false},
      {M::MustNotEqual, "", "", true},
      {M::MustNotEqual, "", "x", false},
      {M::MustNotContain, "bo", "Bonn", true},
      {M::MustNotContain, "bo", "Bochum", true},
      {M::MustNotContain, "bo", "Berlin", false},
      {M::MustNotContain, "", "x", true},
      {M::MustNotContain, "", "", false},
      {M::MustNotContain, "nn", "BONN", true},
      {M::MustEqual, "k\x94ln", "K\x94LN", false},  // ASCII letters only are folded
      {M::MustEqual, "\x84", "\x8E", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_fails(c.field, rule(c.mode, c.value)), c.fails)
        << static_cast<int>(c.mode) << " " << c.value << " / " << c.field;
  }
}
