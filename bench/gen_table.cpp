// Deterministic table generator for the benchmark.
//
//   gen_table OUTPUT SIZE_BYTES FAIL_PERCENT [--long] [--seed N]
//             [--lone-cr] [--nul-middle] [--end-1a]
//
// Writes a semicolon-separated table with CR LF line ends and the header
// id;name;city;street;zip;phone;email;amount;date;note, growing it until it
// holds at least SIZE_BYTES. Record lines are 80 to 150 bytes long (without
// the line end), or about 30,000 bytes with --long. FAIL_PERCENT of the
// records (drawn at random) carry a city that fails city==bonn: other
// towns, near misses, quotes that do not come off, a few empty cities. All
// other records carry bonn in some mix of case, quotes and blanks that the
// field cleaning removes. The same arguments always give the same bytes.
//
// Three variants of a table carry the same records, so talquin must write
// the same bytes for them as for the plain table:
//   --lone-cr     every line ends with CR alone (no LF); the table is grown
//                 as if its lines ended with CR LF, so it holds the same
//                 records and is one byte per line shorter
//   --nul-middle  one NUL byte before the line end of the first record that
//                 begins past the middle of the table
//   --end-1a      one 1Ah byte after the last line end
//
// On standard output it prints one line: "lines=N records=N failing=N".
// The failing count is known by construction, so the harness can check the
// rejected file's line count against it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: tiny, fast and the same on every platform.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Uniform in [lo, hi].
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
};

// Cities that pass city==bonn once one quote is dropped at each edge and
// blanks are trimmed, compared without regard to ASCII case.
const char* const passing_cities[] = {
    "bonn",       "Bonn",       "BONN",        "bOnN",   "BoNn",     "\"Bonn\"",
    "\"bonn\"",   "\"BONN\"",   " Bonn",       "Bonn ",  "  bonn  ", "   BONN",
    "\" Bonn \"", "\"  bonn\"", "\"BONN   \"", "\"Bonn", "bonn\"",
};

// Cities that fail city==bonn. The \x94 and \x81 are code page 437 letters,
// which lower-casing leaves alone.
const char* const failing_cities[] = {
    "Berlin",       "Hamburg", "Koeln", "K\x94ln", "M\x81nchen", "Bochum",
    "Bonn-Beuel",   "bonnx",   "Bo nn", "BONN.",   "xbonn",      "Bon",
    " \"Bonn\" ",    // blanks outside the quotes keep them in place
    "\"\"Bonn\"\"",  // only one quote comes off at each end
    "Bonn\t",        // a tab is not a blank
    "\"Bonn\" ",
};

// Empty cities, which fail too.
const char* const empty_cities[] = {"", "\"\"", "   ", "\" \"", "\""};

const char* const first_names[] = {"Anna", "Bernd", "Carla", "Dieter", "Eva",  "Frank", "Gisela",
                                   "Hans", "Ilse",  "Jonas", "Karin",  "Lutz", "Maria", "Nils",
                                   "Olga", "Paul",  "Rita",  "Sven",   "Tina", "Uwe"};
const char* const last_names[] = {"Meier", "Schmidt", "Krause", "Wolf",  "Becker", "Hoffmann",
                                  "Koch",  "Richter", "Klein",  "Lange", "Braun",  "Zimmermann"};
const char* const streets[] = {"Hauptstr.", "Bahnhofstr.",         "Am Markt",   "Gartenweg",
                               "Rheinufer", "Poppelsdorfer Allee", "Kirchgasse", "Lindenweg"};
const char* const words[] = {"call",     "back",    "paid",     "open",  "invoice", "sent",
                             "late",     "ok",      "customer", "asked", "for",     "new",
                             "date",     "see",     "above",    "note",  "order",   "number",
                             "missing",  "checked", "by",       "phone", "mail",    "delivered",
                             "returned", "partly",  "the",      "and",   "to",      "of"};

// A block of words to cut record notes from. The long-line variant's soup
// carries a separator now and then, so its lines vary in their number of
// columns.
std::string make_soup(Rng& rng, std::size_t size, bool with_separators) {
  std::string soup;
  soup.reserve(size + 32);
  while (soup.size() < size) {
    soup += rng.pick(words);
    if (with_separators && rng.chance(3)) soup += ';';
    else soup += ' ';
  }
  soup.resize(size);
  return soup;
}

// Appends a field, quoted or padded with blanks now and then.
void add_field(std::string& line, std::string_view value, Rng& rng) {
  switch (rng.below(10)) {
    case 0:
      line += '"';
      line += value;
      line += '"';
      break;
    case 1:
      line += ' ';
      line += value;
      line += ' ';
      break;
    default: line += value;
  }
}

void add_number(std::string& line, std::uint64_t value, unsigned width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*llu", static_cast<int>(width),
                static_cast<unsigned long long>(value));
  line += digits;
}

// Builds the fields before the note; tells whether the city fails.
bool build_prefix(std::string& line, std::uint64_t id, bool failing, Rng& rng) {
  line.clear();
  char buf[64];

  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(id));
  add_field(line, buf, rng);
  line += ';';

  const char* first = rng.pick(first_names);
  const char* last = rng.pick(last_names);
  std::snprintf(buf, sizeof buf, "%s %s", first, last);
  add_field(line, buf, rng);
  line += ';';

  // The city is written as chosen: its quotes and blanks are the test.
  if (failing) line += rng.chance(6) ? rng.pick(empty_cities) : rng.pick(failing_cities);
  else line += rng.pick(passing_cities);
  line += ';';

  std::snprintf(buf, sizeof buf, "%s %u", rng.pick(streets),
                static_cast<unsigned>(rng.between(1, 199)));
  add_field(line, buf, rng);
  line += ';';

  add_number(line, rng.between(53111, 53229), 5);
  line += ';';

  std::snprintf(buf, sizeof buf, "0228/%u", static_cast<unsigned>(rng.between(100000, 9999999)));
  add_field(line, buf, rng);
  line += ';';

  if (rng.chance(80)) {
    std::snprintf(buf, sizeof buf, "%c.%s@example.org", first[0] + ('a' - 'A'), last);
    add_field(line, buf, rng);
  }
  line += ';';

  std::snprintf(buf, sizeof buf, "%u.%02u", static_cast<unsigned>(rng.below(100000)),
                static_cast<unsigned>(rng.below(100)));
  add_field(line, buf, rng);
  line += ';';

  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(rng.between(1995, 2024)),
                static_cast<unsigned>(rng.between(1, 12)),
                static_cast<unsigned>(rng.between(1, 28)));
  add_field(line, buf, rng);
  line += ';';
  return failing;
}

// Appends a note of exactly `length` bytes cut from the soup; now and then
// quoted with a separator inside, which adds a column to the line.
void add_note(std::string& line, std::size_t length, const std::string& soup, Rng& rng) {
  if (length >= 12 && rng.chance(10)) {
    std::size_t inner = length - 3;  // two quotes and the inner ";"
    std::size_t head = inner / 2;
    line += '"';
    line.append(soup, rng.below(soup.size() - head), head);
    line += ';';
    line.append(soup, rng.below(soup.size() - (inner - head)), inner - head);
    line += '"';
    return;
  }
  line.append(soup, rng.below(soup.size() - length), length);
}

int usage() {
  std::fprintf(stderr,
               "usage: gen_table OUTPUT SIZE_BYTES FAIL_PERCENT [--long] [--seed N]\n"
               "                 [--lone-cr] [--nul-middle] [--end-1a]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const char* path = argv[1];
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  const unsigned fail_percent = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  bool long_lines = false, lone_cr = false, nul_middle = false, end_1a = false;
  std::uint64_t seed = 20070718;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) long_lines = true;
    else if (std::strcmp(argv[i], "--lone-cr") == 0) lone_cr = true;
    else if (std::strcmp(argv[i], "--nul-middle") == 0) nul_middle = true;
    else if (std::strcmp(argv[i], "--end-1a") == 0) end_1a = true;
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else return usage();
  }
  if (fail_percent > 100) return usage();

  // Short lines stay within 80..150 bytes; long ones stay well below the
  // tool's limit of 32,766 bytes per line.
  const std::size_t min_len = long_lines ? 29000 : 80;
  const std::size_t max_len = long_lines ? 31000 : 150;

  Rng rng{seed * 1000003u + fail_percent * 2u + (long_lines ? 1u : 0u)};
  const std::string soup = make_soup(rng, 1 << 20, long_lines);

  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  std::vector<char> stdio_buffer(1 << 20);
  std::setvbuf(out, stdio_buffer.data(), _IOFBF, stdio_buffer.size());

  // The variants change only the bytes between the records, so the table
  // grows by the plain table's sizes: every variant holds the same records.
  const char* const line_end = lone_cr ? "\r" : "\r\n";
  const std::string header = "id;name;city;street;zip;phone;email;amount;date;note";
  std::string block;
  block.reserve((1 << 20) + 64 * 1024);
  block += header;
  block += line_end;

  std::uint64_t plain_size = header.size() + 2, records = 0, failing = 0;
  bool nul_written = !nul_middle;
  std::string line;
  while (plain_size < size) {
    const bool fails = rng.below(1000) < fail_percent * 10u;
    build_prefix(line, records + 1, fails, rng);
    if (line.size() > max_len) continue;  // cannot happen with these fields; keeps the bound safe
    const std::size_t target = rng.between(line.size() > min_len ? line.size() : min_len, max_len);
    add_note(line, target - line.size(), soup, rng);
    const bool past_middle = plain_size >= size / 2;
    block += line;
    if (!nul_written && past_middle) {
      block += '\0';
      nul_written = true;
    }
    block += line_end;
    plain_size += line.size() + 2;
    ++records;
    failing += fails;
    if (block.size() >= (1 << 20)) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
        std::perror(path);
        return 1;
      }
      block.clear();
    }
  }
  if (end_1a) block += '\x1a';
  if (std::fwrite(block.data(), 1, block.size(), out) != block.size() || std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  std::printf("lines=%llu records=%llu failing=%llu\n",
              static_cast<unsigned long long>(records + 1),
              static_cast<unsigned long long>(records), static_cast<unsigned long long>(failing));
  return 0;
}
