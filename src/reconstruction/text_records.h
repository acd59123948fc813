#pragma once
// Reading the program's plain-text tables: a header of a known number of
// words, then one record per line. The writers put one record on each line
// and the readers of the original accept any whitespace between fields, so a
// blank line is skipped; a record with the wrong number of fields, or a field
// that is not entirely a number, stops the read with an error naming the file
// and the line instead of shifting every later field.

#include <string>
#include <string_view>
#include <vector>

namespace rpt::reconstruction {

class TableReader {
 public:
  // Reads the whole file at once; throws rpt::Error when it cannot be opened.
  explicit TableReader(std::string path);

  // The first non-empty line must hold exactly `words` words (what = the kind
  // of file expected, for the message).
  void SkipHeader(int words, const char* what);

  // The next non-empty line split into words; false at the end of the file.
  // When `fields` is positive, a line with another word count is an error.
  bool Next(std::vector<std::string_view>* out, int fields);

  int Int(std::string_view word, const char* field) const;
  double Double(std::string_view word, const char* field) const;

  const std::string& path() const { return path_; }
  long line() const { return line_; }
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  bool NextLine(std::string_view* line);

  std::string path_;
  std::string text_;
  size_t pos_ = 0;
  long line_ = 0;
};

}  // namespace rpt::reconstruction
