#pragma once
// The link the program talks to the twelve detectors through: select an
// address, open, send command texts (optionally receiving an answer), read
// data (an array whose element 0 is the count), close. Status results are
// 0 on success and negative on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/activex.h"

namespace detectors {

class Link : public platform::ActiveXObject {
 public:
  virtual HRESULT SetAddress(const std::string& address) = 0;
  virtual HRESULT Open() = 0;
  // answer may be null when the caller does not want one; *answer stays
  // nullopt when none arrived.
  virtual HRESULT Comm(const std::string& command, std::optional<std::string>* answer) = 0;
  // *data stays nullopt when the detector returned no array.
  virtual HRESULT GetData(long start, long count,
                          std::optional<std::vector<std::int32_t>>* data) = 0;
  virtual HRESULT Close() = 0;
};

}  // namespace detectors
