// How a run begins: the banner, the command argument as the tool reads it,
// the checking line and its fit on an 80-column line, and the stop.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness/tool_run.hpp"

namespace {

const std::string kSyntax =
    "Syntax: TALQUIN column [/q]\r\n"
    "column is the column name.\r\n"
    "Using /q TALQUIN stops not during errors.\r\n";

// Redirected console output writes a lone CR or LF as CR LF.
std::string on_console(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

std::string place_of(const std::string& out) {
  static const std::regex place(" an Adresse ([0-9A-F]{4}:[0-9A-F]{4})\r\n");
  std::smatch m;
  return std::regex_search(out, m, place) ? m[1].str() : "";
}

TEST(NoArgument, BannerSyntaxAndStopWithoutTouchingAnyFile) {
  // Arguments are joined with one blank each, so all of these are a command
  // tail of blanks only.
  const std::vector<std::vector<std::string>> tails = {{}, {""}, {"   "}, {" ", "  "}, {"", ""}};
  for (const auto& args : tails) {
    SCOPED_TRACE("arguments: " + std::to_string(args.size()));
    Workdir dir;
    dir.write(kInput, "id;city\r\n1;Bonn\r\n");
    dir.write(kKept, "old kept\r\n");

    ToolResult result = dir.run(args);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(mask_places(result.out), kBanner + kSyntax + kStopReport) << visible(result.out);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{kInput, kKept}));
    EXPECT_EQ(dir.read(kInput), "id;city\r\n1;Bonn\r\n");
    EXPECT_EQ(dir.read(kKept), "old kept\r\n");
  }
}

TEST(NoArgument, StopReportBytes) {
  Workdir dir;
  ToolResult result = dir.run({});
  ASSERT_EQ(result.out.rfind(kBanner + kSyntax, 0), 0u) << visible(result.out);
  const std::string report = result.out.substr(kBanner.size() + kSyntax.size());
  const std::regex exact(
      "\r\n\r\nSTOP in Zeile Keine Zeilennummer in Modul TALQUIN  an Adresse "
      "[0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(report, exact)) << visible(report);
}

TEST(Stops, EachStopHasItsOwnFixedPlace) {
  Workdir dir;
  dir.write(kInput, "id;city\r\n");
  const std::string no_argument = place_of(dir.run({}).out);
  const std::string again = place_of(dir.run({}).out);
  const std::string not_found = place_of(dir.run({"zip"}).out);
  ASSERT_NE(no_argument, "");
  ASSERT_NE(not_found, "");
  EXPECT_EQ(no_argument, again);
  EXPECT_NE(no_argument, not_found);
}

// The checking line, the column and the value, and whether " /q" was cut.
// The table's only column "-" matches none of these names, so the run shows
// the column name once more in the not-found line and then stops or, with
// " /q", goes on.
struct ArgumentCase {
  std::vector<std::string> args;
  std::string shown;  // between "Checking column '" and "'."
  std::string column;
  std::string value;
  bool quiet;
};

const ArgumentCase kArgumentCases[] = {
    {{"Name"}, "name", "name", "", false},
    {{"NAME"}, "name", "name", "", false},
    {{"  City==Bonn  "}, "city==bonn", "city", "bonn", false},
    {{"City", "==", "Bonn"}, "city == bonn", "city ", " bonn", false},
    {{"a", "", "b"}, "a  b", "a  b", "", false},
    // The quiet switch: a blank, a slash and q or Q, at the very end.
    {{"name /q"}, "name", "name", "", true},
    {{"name /Q"}, "name", "name", "", true},
    {{"name", "/q"}, "name", "name", "", true},
    {{"name /q "}, "name", "name", "", true},
    {{"name  /q"}, "name ", "name ", "", true},
    {{"x /q /q"}, "x /q", "x /q", "", true},
    {{"/q"}, "/q", "/q", "", false},
    {{"name/q"}, "name/q", "name/q", "", false},
    {{"name /q\t"}, "name /q\t", "name /q\t", "", false},
    {{"a==b /q"}, "a==b", "a", "b", true},
    // Where the rule is cut.
    {{"a=b"}, "a=b", "a", "b", false},
    {{"a==b"}, "a==b", "a", "b", false},
    {{"a===b"}, "a===b", "a", "b", false},
    {{"a====b"}, "a====b", "a", "=b", false},
    {{"a=b==c"}, "a=b==c", "a=b", "c", false},
    {{"a=b=c"}, "a=b=c", "a", "b=c", false},
    {{"a==b===c"}, "a==b===c", "a==b", "c", false},
    {{"a = b"}, "a = b", "a ", " b", false},
    {{"=b"}, "=b", "", "b", false},
    {{"a="}, "a=", "a", "", false},
    // Bytes that are not blanks or ASCII letters stay as typed.
    {{"\t"}, "\t", "\t", "", false},
    {{" \tName\t "}, "\tname\t", "\tname\t", "", false},
    {{"K\x94LN==\x8e\x99\x9a"}, "k\x94ln==\x8e\x99\x9a", "k\x94ln", "\x8e\x99\x9a", false},
    {{"a\x0c"}, "a\x0c", "a\x0c", "", false},
    {{"a\nb"}, "a\nb", "a\nb", "", false},
    // The command text ends at the first CR.
    {{"ab\rcd"}, "ab", "ab", "", false},
};

TEST(Argument, FormsAsTheRunShowsThem) {
  for (const auto& c : kArgumentCases) {
    SCOPED_TRACE(visible(c.args.empty() ? "" : c.args[0]));
    Workdir dir;
    dir.write(kInput, "-\r\n");

    ToolResult result = dir.run(c.args);

    const std::string expected =
        kBanner + "Checking column '" + on_console(c.shown) + "'.\r\n" +
        "Column: " + on_console(c.column) + "\r\n" + "Value: " + on_console(c.value) + "\r\n" +
        "The file 'TALQUIN.INP' is in checking...\r\n"
        "Maximum of 1 columns.\r\n"
        "Minimum of 1 columns.\r\n"
        "A sum of 1 lines.\r\n"
        "Column '" +
        on_console(c.column) + "' not found.\r\n" +
        (c.quiet ? std::string("Read: 0 lines.\r\nNot found: 0 lines.\r\n") : kStopReport);
    EXPECT_EQ(mask_places(result.out), expected) << visible(result.out);
    EXPECT_EQ(result.status, c.quiet ? 0 : 1);
  }
}

// Which rule each form gives, seen through the records it rejects. The
// header line is the expected column name, each record one field.
struct RuleCase {
  std::string arg;
  std::string header;
  std::vector<std::string> rejected;
};

const std::vector<std::string> kProbes = {"b", "=b", "b=c", "c", "xbx", ""};

const RuleCase kRuleCases[] = {
    {"a", "a", {""}},                              // must be filled
    {"a=b", "a", {"b"}},                           // must not equal
    {"a==b", "a", {"=b", "b=c", "c", "xbx", ""}},  // must equal
    {"a===b", "a", {"b", "=b", "b=c", "xbx"}},     // must not contain
    {"a====b", "a", {"=b"}},
    {"a=b==c", "a=b", {"b", "=b", "b=c", "xbx", ""}},
    {"a=b=c", "a", {"b=c"}},
    {"a==b===c", "a==b", {"b=c", "c"}},
    {"a=", "a", {""}},
    {"a==", "a", {"b", "=b", "b=c", "c", "xbx"}},
    {"a===", "a", {"b", "=b", "b=c", "c", "xbx"}},
    {"=b", "", {"b"}},  // the empty column name is the empty header line
};

TEST(Argument, FormsDecideTheRule) {
  for (const auto& c : kRuleCases) {
    SCOPED_TRACE(c.arg);
    Workdir dir;
    std::string table = c.header + "\r\n";
    std::string kept = table, rejected;
    for (const auto& probe : kProbes) {
      table += probe + "\r\n";
      bool fails = false;
      for (const auto& r : c.rejected) fails = fails || r == probe;
      (fails ? rejected : kept) += probe + "\r\n";
    }
    dir.write(kInput, table);

    ToolResult result = dir.run({c.arg});

    EXPECT_EQ(result.status, 0) << visible(result.out);
    EXPECT_NE(result.out.find("Sorting by column 1 \r\n"), std::string::npos)
        << visible(result.out);
    EXPECT_EQ(dir.read(kRejected), rejected);
    EXPECT_EQ(dir.read(kKept), kept);
  }
}

// "Checking column '" is 17 characters: the argument and "'." fit on the
// 80-column line up to an argument of 61 characters. A longer one starts the
// next line and is never broken itself.
TEST(CheckingLine, FitsUpTo61CharactersAfterTheQuietCut) {
  struct Case {
    std::size_t length;
    std::string tail;  // typed after the argument
    bool moves;
  };
  const Case cases[] = {
      {61, "", false},   {62, "", true},  {61, " /q", false},
      {62, " /Q", true}, {100, "", true}, {1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + c.tail);
    std::string argument;
    for (std::size_t i = 0; i < c.length; ++i) argument += static_cast<char>('a' + i % 26);
    Workdir dir;  // no table: the run ends when it opens it

    ToolResult result = dir.run({argument + c.tail});

    const std::string expected = kBanner + "Checking column '" + (c.moves ? "\r\n" : "") +
                                 argument + "'.\r\n" + "Column: " + argument + "\r\n" +
                                 "Value: \r\n" + masked_report("Datei nicht gefunden");
    EXPECT_EQ(mask_places(result.out), expected) << visible(result.out);
    EXPECT_EQ(result.status, 2);
  }
}

}  // namespace
