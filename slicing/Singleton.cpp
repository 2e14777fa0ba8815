/*
 * Turns a C++ type into the dotted name used for a newly created singleton's object, and into the
 * warning text a duplicate logs before it removes itself.
 */
#include "slicing/Singleton.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>

#include "core/log/Log.h"

namespace MeshCutter::Demo {

std::string SingletonTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // Copied before the free below, because __cxa_demangle allocates its result for the caller to
  // release.
  const std::string demangledName = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  std::string name;
  for (size_t i = 0; i < demangledName.size(); ++i) {
    if (demangledName.compare(i, 2, "::") == 0) {
      name += '.';
      // Skips the second colon, so "a::B" gives "a.B".
      ++i;
    } else {
      name += demangledName[i];
    }
  }
  return name;
}

void WarnSingletonDuplicate(const core::Component& component, const std::type_info& type) {
  core::Log::Warning(fmt::format("This instance will be deleted. Because this class is singleton behaviour. {0}",
                                 fmt::format("{} ({})", component.sceneObject().Name(), SingletonTypeName(type))));
}

}  // namespace MeshCutter::Demo
