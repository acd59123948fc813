#pragma once
// SHA-256 (FIPS 180-4) of bytes or of a file, as 64 lower-case hex digits:
// the provenance sidecars name their input files by it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rpt {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  std::string HexDigest();  // once; the object is spent afterwards

 private:
  void Block(const std::uint8_t* p);
  std::uint32_t h_[8];
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes
};

std::string Sha256Hex(std::string_view bytes);

// The file's digest and size; throws rpt::Error naming the file.
struct FileDigest {
  std::string sha256;
  std::uint64_t size = 0;
};
FileDigest Sha256OfFile(const std::string& path);

}  // namespace rpt
