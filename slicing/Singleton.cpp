#include "slicing/Singleton.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>

#include "core/log/Log.h"

namespace MeshCutter::Demo {

std::string SingletonTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1)) name.replace(at, 2, ".");
  return name;
}

void WarnSingletonDuplicate(const core::Component& component, const std::type_info& type) {
  core::Log::Warning(fmt::format("This instance will be deleted. Because this class is singleton behaviour. {0}",
                                 fmt::format("{} ({})", component.sceneObject().Name(), SingletonTypeName(type))));
}

}  // namespace MeshCutter::Demo
