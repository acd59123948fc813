#pragma once
// ActiveX container stand-in: components bound to panel controls, object
// handles, and the small variant/array conversions the program uses.
//
// A VARIANT owns its array until CA_VariantSetNULL releases it; a SAFEARRAY
// pointer copied out of a variant is only a view. Arrays made by
// CA_SafeArrayTo1DArrayEx are released with CA_FreeMemory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using CAObjHandle = int;
using HRESULT = long;
struct ERRORINFO {};

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = -2147467259L;  // generic failure
inline constexpr HRESULT E_INVALIDARG = -2147024809L;
inline constexpr HRESULT E_POINTER = -2147467261L;

// Element types.
inline constexpr unsigned CAVT_LONG = 3;  // 32-bit signed integer
inline constexpr unsigned CAVT_DOUBLE = 5;

struct SAFEARRAY {
  unsigned type = CAVT_LONG;
  std::vector<std::int32_t> longs;
  std::vector<double> doubles;
};

struct VARIANT {
  enum class Kind { kNull, kArray, kMissing } kind = Kind::kNull;
  SAFEARRAY* parray = nullptr;

  VARIANT() = default;
  VARIANT(const VARIANT&) = delete;
  VARIANT& operator=(const VARIANT&) = delete;
  VARIANT(VARIANT&& other) noexcept;
  VARIANT& operator=(VARIANT&& other) noexcept;
  ~VARIANT();
};

HRESULT CA_VariantSetNULL(VARIANT* variant);
HRESULT CA_VariantSet1DArray(VARIANT* variant, unsigned type, std::size_t count, const void* data);
VARIANT CA_DefaultValueVariant();
// Copies the array into a newly allocated C array (*(T**)newArray). Fails,
// leaving *newArray null, when psa or *psa is null or the type differs.
HRESULT CA_SafeArrayTo1DArrayEx(SAFEARRAY** psa, unsigned type, unsigned options, void* newArray,
                                std::size_t* numElements);
HRESULT CA_FreeMemory(void* memory);  // null is fine

namespace platform {

// A component that lives in an ActiveX container control.
class ActiveXObject {
 public:
  virtual ~ActiveXObject() = default;
};

// Makes the object of a component ("graph3d", "mcb") for a container control
// when its panel is loaded. The program registers its factories before loading.
using ActiveXFactory = std::function<std::shared_ptr<ActiveXObject>(int panel, int control)>;
void RegisterActiveXFactory(const std::string& component, ActiveXFactory factory);

// Used by the loader: creates the object of a container, returns its handle (0 if none).
CAObjHandle CreateActiveXObject(const std::string& component, int panel, int control);
void ReleaseActiveXObjects();

ActiveXObject* GetActiveXObject(CAObjHandle handle);
template <class T>
T* ActiveXAs(CAObjHandle handle) {
  return dynamic_cast<T*>(GetActiveXObject(handle));
}

}  // namespace platform

// GetObjHandleFromActiveXCtrl, the control lookup, lives with the other
// control calls in platform/userint.h.
