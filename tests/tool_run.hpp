#pragma once
// Runs the built talquin in a scratch directory of its own, the way a script
// would: no controlling terminal, standard input from /dev/null, standard
// output captured byte for byte.
#include <string>
#include <vector>

struct ToolResult {
  int status = -1;  // exit code, or 128 + signal number
  std::string out;  // everything written to standard output
};

class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // Runs talquin with these arguments; `env` entries (NAME=value) are added
  // to a small fixed environment.
  ToolResult run(const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) const;

 private:
  std::string path_;
};

// "city==bonn" and friends: the five result/input names.
inline const char* const kInput = "TALQUIN.INP";
inline const char* const kKept = "TALQUIN.OUT";
inline const char* const kRejected = "TALQUIN.OUX";
inline const char* const kLog = "TALQUIN.LOG";
inline const char* const kHeader = "TALQUIN.TIT";

// Replaces every report place (XXXX:XXXX after " an Adresse ") with ssss:oooo,
// so that expected output need not know the places.
std::string mask_places(std::string text);
// Replaces the time stamp line MM-DD-YYYY HH:MM:SS with a fixed mark.
std::string mask_stamp(std::string text);
// Shows bytes readably when an assertion fails.
std::string visible(const std::string& bytes);
