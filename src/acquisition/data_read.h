#pragma once
// One detector's data read into the acquisition buffers, in the fixed order:
// release the variant, release the previous count array, read, convert into
// a new count array. The detector must be selected and open.

#include <cstdint>

namespace acquisition {

// Returns element 0 of the new count array, the detector's count. When the
// read yields no array, lArray stays null (a released array is never read)
// and the count is 0 with *has_data false.
std::int32_t ReadDetectorCount(bool* has_data);

}  // namespace acquisition
