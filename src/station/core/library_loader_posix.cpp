/*
 * Opens libraries with dlopen, resolving every symbol at load and keeping them out of the global
 * namespace, and finds entry points with dlsym; a failed open reports dlerror's text.
 */
#include "station/core/library_loader.h"

#include <dlfcn.h>

namespace dactyl::station {

void* OpenSharedLibrary(const std::string& file, std::string* why) {
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && why != nullptr) {
    const char* reason = ::dlerror();
    *why = reason != nullptr ? reason : "the library cannot be loaded";
  }
  return library;
}

EntryPoint FindEntryPoint(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(::dlsym(library, name));
}

}  // namespace dactyl::station
