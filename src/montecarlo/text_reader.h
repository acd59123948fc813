#pragma once
// Reads the program's plain-text tables the way their scanf readers do: a
// stream of whitespace-separated words, a header of a fixed number of words,
// then records of a fixed number of fields. Unlike those readers it reports
// a missing file, a short file or a field that does not parse, naming the
// file and the line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rpt::montecarlo {

class TextReader {
 public:
  // Loads the whole file; throws rpt::Error when it cannot be opened or read.
  explicit TextReader(std::string path);

  // Skips `words` words (the header). Throws if the file ends first.
  void SkipHeader(int words);
  // True when only whitespace remains.
  bool AtEnd();
  // The next field as a number. `what` names the record for the message
  // ("grid record 12"); the line is the one the field sits on.
  double ReadDouble(const char* what);
  float ReadFloat(const char* what);
  int ReadInt(const char* what);

  const std::string& path() const { return path_; }
  long line() const { return line_; }

 private:
  std::string_view NextWord(const char* what);
  std::string path_;
  std::string text_;
  std::size_t pos_ = 0;
  long line_ = 1;
};

}  // namespace rpt::montecarlo
