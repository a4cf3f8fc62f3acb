/*
 * Gives a test file a Hidden, System or Temporary attribute and reports whether it stuck. On
 * Windows it reads, sets and rereads the attribute bits; elsewhere it accepts only Hidden, and
 * only on a dot-prefixed name.
 */
#include "file_attributes.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dactyl::test {

bool set_file_attribute(const std::filesystem::path& file, FileAttribute attribute) {
#ifdef _WIN32
  const DWORD flag = attribute == FileAttribute::Hidden   ? FILE_ATTRIBUTE_HIDDEN
                     : attribute == FileAttribute::System ? FILE_ATTRIBUTE_SYSTEM
                                                          : FILE_ATTRIBUTE_TEMPORARY;
  const DWORD current = ::GetFileAttributesW(file.c_str());
  if (current == INVALID_FILE_ATTRIBUTES) return false;
  // NORMAL is only valid alone, so it is dropped while the file's other existing bits are kept.
  if (!::SetFileAttributesW(file.c_str(), (current & ~FILE_ATTRIBUTE_NORMAL) | flag)) return false;
  // Some file systems (Wine's among them) accept an attribute without keeping it.
  const DWORD kept = ::GetFileAttributesW(file.c_str());
  return kept != INVALID_FILE_ATTRIBUTES && (kept & flag) != 0;
#else
  return attribute == FileAttribute::Hidden && file.filename().string().starts_with(".");
#endif
}

}  // namespace dactyl::test
