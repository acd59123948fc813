/*
 * Finds a reconstruction method by its exact name in one fixed list, whose order is also the order
 * of the known names in the error text.
 */
#include "reconstruction/method.h"

#include "util/error.h"

namespace rpt::reconstruction {

// The list is built on the first call and stores only addresses, so it copies no entry.
const std::vector<const MethodEntry*>& Methods() {
  // The registration: one line per method.
  static const std::vector<const MethodEntry*> methods = {
      &kMapMethod,
      &kCarptMethod,
      &kLikelihoodMethod,
      &kTrajectoryMethod,
  };
  return methods;
}

const MethodEntry* FindMethod(std::string_view name) {
  for (const MethodEntry* m : Methods()) {
    if (m->name == name) return m;
  }
  return nullptr;
}

const MethodEntry& MethodNamed(std::string_view name) {
  if (const MethodEntry* m = FindMethod(name)) return *m;
  std::string known;
  for (const MethodEntry* m : Methods())
    known += (known.empty() ? "" : ", ") + std::string(m->name);
  throw Error("no reconstruction method is named \"" + std::string(name) + "\" (known: " + known +
              ")");
}

}  // namespace rpt::reconstruction
