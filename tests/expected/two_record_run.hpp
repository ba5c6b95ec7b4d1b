#pragma once
// A table of two records, the second failing city==bonn, and what a whole
// run over it writes: the console and each result file (the log's time
// stamp masked).
#include <string>

#include "harness/held_run.hpp"

inline const std::string kTable = "id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n";
inline const std::string kSurvey =
    "The file 'TALQUIN.INP' is in checking...\r\n"
    "Maximum of 3 columns.\r\n"
    "Minimum of 3 columns.\r\n"
    "A sum of 3 lines.\r\n";
inline const std::string kWholeRun = kCityRuleLines + kSurvey +
                                     "Sorting by column 3 \r\n"
                                     "Line 2 doesn't contains the correct value \"city\"\r\n"
                                     "Read: 2 lines.\r\n"
                                     "Not found: 1 lines.\r\n";
inline const std::string kFullLog =
    "Searching for column \"city\".\r\n\r\n2;Bob;Berlin\r\n\r\n\r\nMM-DD-YYYY HH:MM:SS\r\n";
inline const std::string kFullKept = kHeaderLine + "1;Anna;Bonn\r\n";
inline const std::string kFullRejected = "2;Bob;Berlin\r\n";
