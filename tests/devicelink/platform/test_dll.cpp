// DactylLink.dll as integrators load it: by file name, entries resolved by
// their plain export names.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const wchar_t* name) : module_(::LoadLibraryW(name)) {}
  ~LoadedLibrary() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// The entry `name` as the function type F.
template <typename F>
F resolve(HMODULE module, const char* name) {
  // Through void(*)(), the one function type every other converts from quietly.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

TEST(DactylLinkDll, LoadsByNameAndAnswersThroughItsPlainExports) {
  // Beside this program, as in an installation: only system DLLs besides it.
  LoadedLibrary library(L"DactylLink.dll");
  ASSERT_NE(library.get(), nullptr) << "error " << ::GetLastError();
  using Disconnect = int(__stdcall*)();
  auto disconnect = resolve<Disconnect>(library.get(), "DeviceDisConnection");
  ASSERT_NE(disconnect, nullptr);
  EXPECT_EQ(disconnect(), 0);  // no reader open in this process
  EXPECT_EQ(::GetProcAddress(library.get(), "_DeviceDisConnection@0"), nullptr);

  using Obtain = int(__stdcall*)(void**, const wchar_t*);
  auto obtain = resolve<Obtain>(library.get(), "ObtainHandleFromPath");
  ASSERT_NE(obtain, nullptr);
  EXPECT_EQ(obtain(nullptr, L"x"), 2);
}

}  // namespace
