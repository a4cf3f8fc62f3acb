// Loading a shared library by file name and finding its entry points: one
// small backend per platform (dlopen, LoadLibraryW). A loaded library is never
// unloaded: flows on other threads may still hold its entry points.
#pragma once

#include <string>

namespace dactyl::station {

// An entry point as the loader finds it, before it is typed.
using EntryPoint = void (*)();

// Opens `file`: an absolute path, or a bare file name looked up in the
// system's library search order (on Windows without the current folder).
// Returns the library, or null with the loader's reason in `why`.
void* OpenSharedLibrary(const std::string& file, std::string* why);

// The entry point `name` of an opened library; null when it has none.
EntryPoint FindEntryPoint(void* library, const char* name);

}  // namespace dactyl::station
