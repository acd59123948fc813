#pragma once
// The file formats need '.' as the decimal point whatever locale the process
// runs in (a GUI toolkit may adopt the operator's); the C locale is put in
// force for the calling thread while a file is read or written, and the
// previous one restored afterwards.

#include <locale.h>

namespace rpt {

class CLocaleScope {
 public:
  CLocaleScope() : c_(newlocale(LC_ALL_MASK, "C", nullptr)) {
    if (c_ != nullptr) previous_ = uselocale(c_);
  }
  ~CLocaleScope() {
    if (c_ == nullptr) return;
    uselocale(previous_);
    freelocale(c_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t c_;
  locale_t previous_ = nullptr;
};

}  // namespace rpt
