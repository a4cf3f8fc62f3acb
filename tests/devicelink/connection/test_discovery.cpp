/*
 * Checks reader discovery and the current-reader handle against scripted readers.
 * ExtractDevicePath fills fixed-size wide paths for readers whose names hold the vendor and
 * product words, returning 1 when it found some and 2 when it found none. ObtainHandleFromPath,
 * DeviceDisConnection, OpenCurrentReader and EnumerateReaders are tried on null, missing, replaced
 * and unlistable readers. Each test runs with the log reset, so any log entry seen was started by
 * the call itself.
 */
#include <gtest/gtest.h>

#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "platform/platform.h"
#include "protocol/text.h"

namespace dactyl::link {
namespace {

class DiscoveryTest : public test::LibraryTest {
 protected:
  // ExtractDevicePath starts the log itself: no test here starts it.
  void SetUp() override {
    LibraryTest::SetUp();
    reset_log_for_testing();
  }
  // Examines at most max interfaces and writes the matching paths into the four rows of paths_,
  // with the number found in count.
  int extract(const wchar_t* vendor, const wchar_t* product, int max, int& count) {
    return ExtractDevicePath(vendor, product, paths_, max, &count);
  }
  wchar_t paths_[4][DL_DEVICE_PATH_CHARS] = {};
};

constexpr const char* kOther = "usbstor#cdrom&ven_other&prod_dvd&rev_1.00#a0";
constexpr const char* kReaderB = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1";

TEST_F(DiscoveryTest, FindsEveryMatchingReaderInOrderAndLogs) {
  auto& a = add_device();
  add_device(kOther);
  auto& b = add_device(kReaderB);
  int count = -1;
  ASSERT_FALSE(log_folder());
  // The reader added between a and b does not match, and the two matches come back in the order a,
  // b.
  EXPECT_EQ(extract(L"kest", L"finger_module", 4, count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::wstring(paths_[0]), a.path());
  EXPECT_EQ(std::wstring(paths_[1]), b.path());
  EXPECT_EQ(log_texts(), std::vector<std::string>{"ExtractSpecificDevice"});
}

TEST_F(DiscoveryTest, ExaminesOnlyTheGivenNumberOfInterfaces) {
  add_device("a-" + std::string(kOther));
  add_device("b-" + std::string(kOther));
  add_device("c-" + std::string(test::kDefaultReaderName));
  int count = -1;
  // Only the third examined interface matches. A limit of 2 finds none and reports count 0, a
  // limit of 0 examines nothing, and a limit of 3 finds it.
  EXPECT_EQ(extract(L"kest", L"finger_module", 2, count), 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(extract(L"kest", L"finger_module", 0, count), 2);
  EXPECT_EQ(extract(L"kest", L"finger_module", 3, count), 1);
}

TEST_F(DiscoveryTest, VendorWordsAreCaseSensitive) {
  add_device();
  int count = -1;
  // KEST does not match the lowercase ven_kest in the name.
  EXPECT_EQ(extract(L"KEST", L"finger_module", 4, count), 2);
  EXPECT_EQ(count, 0);
}

TEST_F(DiscoveryTest, NullArgumentsFail) {
  int count = 0;
  EXPECT_EQ(ExtractDevicePath(nullptr, L"p", paths_, 4, &count), DL_CODE_ERROR);
  EXPECT_EQ(ExtractDevicePath(L"kest", L"finger_module", nullptr, 4, &count), DL_CODE_ERROR);
  EXPECT_EQ(ExtractDevicePath(L"kest", L"finger_module", paths_, 4, nullptr), DL_CODE_ERROR);
  DL_HANDLE handle = nullptr;
  EXPECT_EQ(ObtainHandleFromPath(nullptr, L"x"), DL_CODE_ERROR);
  EXPECT_EQ(ObtainHandleFromPath(&handle, nullptr), DL_CODE_ERROR);
}

TEST_F(DiscoveryTest, ObtainHandleLeavesTheHandleAloneOnFailure) {
  // This value is only compared, never dereferenced, to show that the out-parameter is untouched.
  auto sentinel = reinterpret_cast<DL_HANDLE>(0x1234);
  DL_HANDLE handle = sentinel;
  EXPECT_EQ(ObtainHandleFromPath(&handle, L"/nonexistent/reader"), DL_CODE_ERROR);
  EXPECT_EQ(handle, sentinel);
  // A 300-character path fails the same way, and the handle keeps its sentinel.
  std::wstring too_long(300, L'a');
  EXPECT_EQ(ObtainHandleFromPath(&handle, too_long.c_str()), DL_CODE_ERROR);
  EXPECT_EQ(handle, sentinel);
}

TEST_F(DiscoveryTest, DisconnectClosesOnlyAnOpenReader) {
  // Returns 0 when nothing was open and nonzero when it closed a reader, which also clears the
  // handle.
  EXPECT_EQ(DeviceDisConnection(), 0);
  connect_scripted();
  EXPECT_NE(DeviceHandle.load(), nullptr);
  EXPECT_NE(DeviceDisConnection(), 0);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  EXPECT_EQ(DeviceDisConnection(), 0);
}

TEST_F(DiscoveryTest, OpeningANewReaderClosesThePrevious) {
  auto& a = add_device();
  auto& b = add_device(kReaderB);
  ASSERT_TRUE(OpenCurrentReader(a.path()));
  ASSERT_TRUE(OpenCurrentReader(b.path()));
  EXPECT_EQ(current_reader_path(), b.path());
  // The first reader sees its connection end. (Closing the old handle value
  // here would prove nothing: the process may have handed it out again.)
  EXPECT_TRUE(a.wait_for_hang_ups(1));
  // A failed open leaves no current reader: the earlier one is gone as well.
  EXPECT_FALSE(OpenCurrentReader(L"/nonexistent"));
  EXPECT_EQ(DeviceHandle.load(), nullptr);
}

TEST_F(DiscoveryTest, UnsetFolderListsNoVirtualReaders) {
  add_device();
  // With the folder variable unset, enumeration still succeeds but lists no virtual reader, even
  // though one was added.
  test::unset_env("DACTYLLINK_VIRTUAL_READERS");
  auto readers = EnumerateReaders(L"kest", L"finger_module");
  ASSERT_TRUE(readers.has_value());
  EXPECT_TRUE(readers->empty());
}

#ifndef _WIN32
// An entry whose name is not UTF-8 cannot be named by a wide path: every
// reader listed opens, and such an entry is left out rather than listed
// under a name that leads nowhere.
TEST_F(DiscoveryTest, EveryListedReaderOpens) {
  auto& good = add_device();
  add_device("usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#v\xFF\xFE");
  auto readers = EnumerateReaders(L"kest", L"finger_module");
  ASSERT_TRUE(readers.has_value());
  EXPECT_EQ(*readers, std::vector<std::wstring>{good.path()});
  for (const auto& path : *readers) {
    DL_HANDLE handle = nullptr;
    EXPECT_EQ(ObtainHandleFromPath(&handle, path.c_str()), DL_CODE_OK);
    // Each opened handle is closed, so the test leaves no descriptor behind.
    if (handle != nullptr) platform::close_device(handle);
  }
}
#endif

}  // namespace
}  // namespace dactyl::link
