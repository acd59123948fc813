/*
 * Keeps two separate things: variants that own a heap array, with conversions to and from plain C
 * memory, and a process-wide table of component objects. For the objects, a factory must be
 * registered under a component's name before CreateActiveXObject can use it; the handle returned
 * then leads GetActiveXObject to the object until ReleaseActiveXObjects empties the table.
 */
#include "platform/activex.h"

#include <cstdlib>
#include <cstring>
#include <map>

VARIANT::VARIANT(VARIANT&& other) noexcept : kind(other.kind), parray(other.parray) {
  // The source gives up its pointer, otherwise both destructors would delete the same array.
  other.kind = Kind::kNull;
  other.parray = nullptr;
}

VARIANT& VARIANT::operator=(VARIANT&& other) noexcept {
  // Without this test, assigning a variant to itself would delete the array it is about to keep.
  if (this != &other) {
    CA_VariantSetNULL(this);
    kind = other.kind;
    parray = other.parray;
    other.kind = Kind::kNull;
    other.parray = nullptr;
  }
  return *this;
}

VARIANT::~VARIANT() { CA_VariantSetNULL(this); }

// Can be called repeatedly, since the pointer is null after the first call and deleting null does
// nothing.
HRESULT CA_VariantSetNULL(VARIANT* variant) {
  if (variant == nullptr) return E_POINTER;
  delete variant->parray;
  variant->parray = nullptr;
  variant->kind = VARIANT::Kind::kNull;
  return S_OK;
}

HRESULT CA_VariantSet1DArray(VARIANT* variant, unsigned type, std::size_t count, const void* data) {
  if (variant == nullptr || (data == nullptr && count > 0)) return E_POINTER;
  auto* array = new SAFEARRAY;
  array->type = type;
  if (type == CAVT_DOUBLE) {
    const auto* d = static_cast<const double*>(data);
    array->doubles.assign(d, d + count);
  } else if (type == CAVT_LONG) {
    const auto* l = static_cast<const std::int32_t*>(data);
    array->longs.assign(l, l + count);
  } else {
    delete array;
    return E_INVALIDARG;
  }
  // The old content goes only now, after the copy is complete, so a refused type leaves the
  // variant unchanged.
  CA_VariantSetNULL(variant);
  variant->kind = VARIANT::Kind::kArray;
  variant->parray = array;
  return S_OK;
}

VARIANT CA_DefaultValueVariant() {
  VARIANT v;
  v.kind = VARIANT::Kind::kMissing;
  return v;
}

// newArray is the address of the caller's pointer. Both outputs are cleared before the other
// checks, so a later failure leaves null and 0. Three doubles give a count of 3 and a block of 24
// bytes, which the caller must free.
HRESULT CA_SafeArrayTo1DArrayEx(SAFEARRAY** psa, unsigned type, unsigned options, void* newArray,
                                std::size_t* numElements) {
  if (newArray == nullptr) return E_POINTER;
  *static_cast<void**>(newArray) = nullptr;
  if (numElements != nullptr) *numElements = 0;
  if (psa == nullptr || *psa == nullptr) return E_POINTER;
  const SAFEARRAY& array = **psa;
  if (array.type != type) return E_INVALIDARG;
  std::size_t count = type == CAVT_DOUBLE ? array.doubles.size() : array.longs.size();
  std::size_t bytes = count * (type == CAVT_DOUBLE ? sizeof(double) : sizeof(std::int32_t));
  // malloc(0) may return null, which would look like a failure; an empty array therefore gets one
  // byte.
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) return E_FAIL;
  if (bytes > 0) {
    std::memcpy(memory,
                type == CAVT_DOUBLE ? static_cast<const void*>(array.doubles.data())
                                    : static_cast<const void*>(array.longs.data()),
                bytes);
  }
  *static_cast<void**>(newArray) = memory;
  if (numElements != nullptr) *numElements = count;
  return S_OK;
}

HRESULT CA_FreeMemory(void* memory) {
  std::free(memory);
  return S_OK;
}

namespace platform {

namespace {
std::map<std::string, ActiveXFactory>& Factories() {
  static std::map<std::string, ActiveXFactory> factories;
  return factories;
}
std::map<CAObjHandle, std::shared_ptr<ActiveXObject>>& Objects() {
  static std::map<CAObjHandle, std::shared_ptr<ActiveXObject>> objects;
  return objects;
}
// Starts at 1 because 0 means no object. Releasing the objects does not reset it, so an old handle
// does not come to name a newer object.
CAObjHandle next_handle = 1;
}  // namespace

void RegisterActiveXFactory(const std::string& component, ActiveXFactory factory) {
  Factories()[component] = std::move(factory);
}

CAObjHandle CreateActiveXObject(const std::string& component, int panel, int control) {
  auto it = Factories().find(component);
  if (it == Factories().end()) return 0;
  std::shared_ptr<ActiveXObject> object = it->second(panel, control);
  if (!object) return 0;
  CAObjHandle handle = next_handle++;
  Objects()[handle] = std::move(object);
  return handle;
}

void ReleaseActiveXObjects() { Objects().clear(); }

ActiveXObject* GetActiveXObject(CAObjHandle handle) {
  auto it = Objects().find(handle);
  return it == Objects().end() ? nullptr : it->second.get();
}

}  // namespace platform
