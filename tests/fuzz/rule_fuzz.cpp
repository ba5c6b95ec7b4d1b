// The command argument and the check rule from arbitrary command lines.
//
// Input: the words of a command line, separated by NUL bytes (a word cannot
// hold one). The same bytes also go through prepare_command_text whole, as
// a raw tail with its NULs. Checked against a plain model, and for the
// structure of the rule: column name, operator and value put together give
// back the argument, and the operator is the first one that the rule's form
// looks for.
#include <cstdint>
#include <string>
#include <vector>

#include "checker/check_rule.hpp"
#include "fuzz/models.hpp"
#include "textio/command_text.hpp"

namespace {

using fuzz_model::expect_same;
using fuzz_model::expect_true;

const char* operator_of(talquin::RuleMode mode) {
  switch (mode) {
    case talquin::RuleMode::MustBeFilled: return "";
    case talquin::RuleMode::MustEqual: return "==";
    case talquin::RuleMode::MustNotEqual: return "=";
    case talquin::RuleMode::MustNotContain: return "===";
  }
  return "?";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_model::prepare_target();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talquin;
  if (size > 30000) return 0;  // a command line is far shorter than a text
  const std::string raw(reinterpret_cast<const char*>(data), size);

  expect_same("prepare_command_text", prepare_command_text(raw), fuzz_model::command_text(raw));

  std::vector<std::string> words = {"talquin"};
  std::string word, tail;
  for (char c : raw) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(word);
  for (std::size_t i = 1; i < words.size(); ++i) tail += (i > 1 ? " " : "") + words[i];
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const Text argument = build_argument(command_tail(static_cast<int>(words.size()), argv.data()));
  const std::string model_argument =
      fuzz_model::lowered(fuzz_model::trimmed(fuzz_model::lowered(fuzz_model::command_text(tail))));
  expect_same("build_argument", argument, model_argument);
  for (char c : argument) expect_true("no capital letter in the argument", !(c >= 'A' && c <= 'Z'));
  if (argument.empty()) return 0;
  expect_true("no blank at the argument's ends", argument.front() != ' ' && argument.back() != ' ');

  const QuietCut cut = cut_quiet_switch(argument);
  const bool switch_there = argument.size() >= 3 && argument.substr(argument.size() - 3) == " /q";
  expect_true("quiet flag", cut.quiet == switch_there);
  expect_same("argument after the cut", cut.argument,
              switch_there ? argument.substr(0, argument.size() - 3) : argument);

  for (bool quiet : {cut.quiet, !cut.quiet}) {
    const CheckRule rule = split_rule(cut.argument, quiet);
    expect_true("quiet passes through", rule.quiet == quiet);
    const std::string op = operator_of(rule.mode);
    expect_same("column, operator and value", rule.column_name + op + rule.rule_value,
                cut.argument);
    const std::string& a = cut.argument;
    switch (rule.mode) {
      case RuleMode::MustBeFilled:
        expect_true("no = in a lone column name", a.find('=') == std::string::npos);
        expect_true("no value", rule.rule_value.empty());
        break;
      case RuleMode::MustNotEqual:
        expect_true("= is the first =", a.find('=') == rule.column_name.size());
        expect_true("no == anywhere", a.find("==") == std::string::npos);
        break;
      case RuleMode::MustEqual:
        expect_true("== is the first ==", a.find("==") == rule.column_name.size());
        expect_true("no === anywhere", a.find("===") == std::string::npos);
        break;
      case RuleMode::MustNotContain:
        expect_true("=== is the first ===", a.find("===") == rule.column_name.size());
        break;
    }
  }
  return 0;
}
