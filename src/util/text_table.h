#pragma once
// The one reader of the program's plain-text tables (grid, simulated counts,
// joined file, count files, relative counts, map). A table is loaded whole and
// read in one of two ways:
//   - as a stream of whitespace-separated words, the way the original scanf
//     readers take them (a record may span lines): SkipWords, AtEnd,
//     ReadDouble/ReadFloat/ReadInt;
//   - line by line, one record per non-blank line with a fixed word count:
//     SkipHeaderLine, NextRecord, Int/Double.
// A file is refused before it is read when it is a folder, a device or larger
// than any table the program writes, and a line (or word) longer than
// kMaxLineBytes is an error; a bad word is echoed shortened and printable.
// Numbers are parsed exactly (correctly rounded, as strtod/strtof give them)
// and without the process locale, so a decimal-comma locale never changes a
// value. Every error is an rpt::Error of the form "<file>:<line>: <what>"
// (or "<file>: <what>" for the file as a whole).

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/parallel_for.h"

namespace rpt {

// Whitespace as the C locale's isspace sees it.
inline bool IsTableSpace(char c) {
  // Every one of them is at most ' ': most characters of a table leave at
  // the first comparison.
  if (static_cast<unsigned char>(c) > ' ') return false;
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The whole token as a number: an optional sign (a '+' is accepted, as the
// writers' "%+f" columns carry one), then a decimal number with an optional
// exponent, or "inf"/"nan" (callers that need a finite value check). The value
// is strtod's to the last bit, out-of-range ones included (+-HUGE_VAL, or the
// underflowed value). False for anything that is not entirely one number
// (hexadecimal included: no file of the program holds one).
bool ParseDouble(std::string_view token, double* value);
// As ParseDouble, rounded once to single precision (strtof's value).
bool ParseFloat(std::string_view token, float* value);
// A whole decimal number that fits an int.
bool ParseInt(std::string_view token, int* value);

// Fast path for plain decimals ("+0.01234", "500", at most 15 significant
// digits, no exponent): the digits and the power of ten are exact doubles, so
// one division gives the correctly rounded value, the one ParseDouble gives.
// Returns where the number ends when it ends at whitespace or at `end`;
// nullptr for anything else, which ParseDouble then decides.
const char* ScanPlainDecimal(const char* p, const char* end, double* value);

class TextTable {
 public:
  // Loads the whole file; throws rpt::Error naming it when it cannot be
  // opened or read.
  explicit TextTable(std::string path);
  // A table already in memory; `name` stands for the file in messages.
  static TextTable FromText(std::string name, std::string text);

  // --- word stream ---
  // Skips `words` words (a header). Throws if the file ends first.
  void SkipWords(int words);
  // True when only whitespace remains.
  bool AtEnd();
  // The next word as a number. `what` names the record for the message
  // ("grid record 12"); the line is the one the word sits on.
  double ReadDouble(const char* what);
  float ReadFloat(const char* what);
  int ReadInt(const char* what);
  // As ReadDouble, and the value must be finite and within [lo, hi]
  // ("<file>:<line>: <field> "nan" is not a finite number in <what>").
  double ReadDouble(const char* what, const char* field, double lo, double hi);

  // --- one record per line ---
  // The first non-blank line must hold exactly `words` words (`what` = the
  // kind of file expected, for the message).
  void SkipHeaderLine(int words, const char* what);
  // The same for a header of min_words..max_words words (a file that gained
  // a trailing column); returns the count.
  int SkipHeaderLine(int min_words, int max_words, const char* what);
  // The next non-blank line split into words; false at the end of the file.
  // When `fields` is positive, a line with another word count is an error.
  bool NextRecord(std::vector<std::string_view>* out, int fields);
  // A word of the last record as a number; `field` names it for the message.
  int Int(std::string_view word, const char* field) const;
  double Double(std::string_view word, const char* field) const;
  // As Double, and the value must be finite and within [lo, hi]; as Int,
  // within [lo, hi].
  double Double(std::string_view word, const char* field, double lo, double hi) const;
  int Int(std::string_view word, const char* field, int lo, int hi) const;

  // What is left of the table (one record per line) cut into pieces of
  // whole lines, each about `piece_bytes` long, in file order: every piece
  // reads on its own (another thread may read each) and names the lines of
  // the file in its messages. The pieces share the loaded text; this table
  // is left as it is.
  std::vector<TextTable> SplitLines(std::size_t piece_bytes) const;

  const std::string& path() const { return path_; }
  // The line the read position is on (word stream).
  long line() const { return FileLine(line_); }
  // "<file>:<line>: what" for the last record read (either way of reading).
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  TextTable() = default;
  std::string_view NextWord(const char* what);
  bool NextLine(std::string_view* line);
  void CheckRange(double v, std::string_view word, const char* field, double lo, double hi,
                  const char* what) const;

  std::string path_;
  std::shared_ptr<const std::string> buffer_;  // the loaded text, shared by pieces
  std::string_view text_;                      // the part this table reads
  std::size_t pos_ = 0;
  long line_ = 1;         // line of pos_
  long record_line_ = 0;  // line of the last word or line handed out
  std::string_view last_word_;
  // A piece (SplitLines) counts its lines from 0; its file line numbers
  // start at origin_line_ plus the lines between origin_ and its text.
  long FileLine(long local) const;
  const char* origin_ = nullptr;
  long origin_line_ = 0;
};

// Every record of what is left of `in` (one record per line), read in
// pieces (TextTable::SplitLines) on UsableCores() threads: read(piece, &records)
// appends the records of one piece. The records come back in file order and
// the first error in file order is the one thrown, as from a plain read.
template <typename Record, typename Read>
std::vector<Record> ReadLinesInParallel(const TextTable& in, Read&& read,
                                        std::size_t piece_bytes = std::size_t{1} << 18) {
  std::vector<TextTable> pieces = in.SplitLines(piece_bytes);
  std::vector<std::vector<Record>> parts(pieces.size());
  std::vector<std::exception_ptr> errors(pieces.size());
  ParallelFor(static_cast<int>(pieces.size()), ParallelOptions{}, [&](int k) {
    try {
      read(pieces[k], &parts[k]);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  });
  std::size_t total = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (errors[k]) std::rethrow_exception(errors[k]);
    total += parts[k].size();
  }
  std::vector<Record> records;
  records.reserve(total);
  for (auto& part : parts) {
    records.insert(records.end(), part.begin(), part.end());
    std::vector<Record>().swap(part);
  }
  return records;
}

}  // namespace rpt
