// The maintenance exports against the virtual reader: the secure vendor code
// exchange in every form (accepted with the stored code, refused with
// another), and the product information read-modify-write-verify.
#include <gtest/gtest.h>

#include "cheap_prints.h"
#include "connection/current_reader.h"
#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "platform/platform.h"
#include "simulator/server/virtual_reader.h"

namespace dactyl::test {
namespace {

// Fixture that starts a virtual reader in the readers_ folder and opens it two ways: as the
// library's current reader and as an explicit handle. Tests can then drive each export in both its
// handle-free and its handle form against the same stored state.
class VirtualReaderMaintenance : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    sim::VirtualReaderOptions options;
    options.folder = readers_.path();
    options.card.timing = {0, 0, 0};
    // The source and the matcher are the cheap test doubles from cheap_prints.h, so the reader is
    // set up without real capture or matching.
    options.source = std::make_shared<sim::test::CheapSource>();
    options.matcher = std::make_shared<sim::test::PixelMatcher>();
    reader_ = std::make_unique<sim::VirtualReader>(options);
    // The current reader serves the exports that take no handle, such as ConfirmSecureVendorCode
    // and ProductInfoOperation.
    ASSERT_TRUE(link::OpenCurrentReader(reader_->path()));
    ASSERT_EQ(ObtainHandleFromPath(&handle_, reader_->path().c_str()), DL_CODE_OK);
  }
  // The handle is closed first, then the library teardown runs, and the virtual reader is
  // destroyed last, so it is still there while both of them run.
  void TearDown() override {
    if (handle_ != nullptr) link::platform::close_device(handle_);
    LibraryTest::TearDown();
    reader_.reset();
  }

  std::unique_ptr<sim::VirtualReader> reader_;
  DL_HANDLE handle_ = nullptr;
};

// Reads the stored short code through VendorCodeOperation (operation 0), then confirms it with and
// without a handle; each wrong code differs from the stored one by a single bit or by one.
TEST_F(VirtualReaderMaintenance, SecureExchangeAcceptsOnlyTheStoredCode) {
  std::uint16_t code = 0;
  ASSERT_EQ(VendorCodeOperation(0, &code, 0), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCode(code), DL_CODE_OK);
  // XOR with 0x0100 changes only the high byte, for example 0x1234 becomes 0x1334, so a check of
  // the low byte alone would let this through.
  EXPECT_EQ(ConfirmSecureVendorCode(static_cast<std::uint16_t>(code ^ 0x0100)), DL_CODE_ERROR);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle_, code), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle_, static_cast<std::uint16_t>(code + 1)), DL_CODE_ERROR);
}

// Writes an 8-byte code, reads it back through the handle with operation 0x80, and runs both long
// exchanges against it.
TEST_F(VirtualReaderMaintenance, LongCodeExchangesFollowAWrittenCode) {
  const unsigned char written[8] = {0x5A, 0xA5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // WriteVendorCode reports success as 0, not as DL_CODE_OK.
  ASSERT_EQ(WriteVendorCode(written, 8), 0);
  unsigned char read[8] = {};
  ASSERT_EQ(VendorCodeOperationWithHandleEx(handle_, 0x80, read), DL_CODE_OK);
  EXPECT_TRUE(std::equal(std::begin(read), std::end(read), std::begin(written)));

  EXPECT_EQ(ConfirmSecureVendorCodeWithHandleEx(handle_, written), DL_CODE_OK);
  unsigned char wrong[8];
  std::copy(std::begin(written), std::end(written), wrong);
  // Inverting byte 1 gives a code that matches the written one everywhere else.
  wrong[1] ^= 0xFF;
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandleEx(handle_, wrong), DL_CODE_ERROR);

  // ConfirmSecureVendorCodeEx has integer results of its own: 0 when the code is accepted, 252
  // when the reader refuses it.
  EXPECT_EQ(ConfirmSecureVendorCodeEx(written, 8), 0);
  EXPECT_EQ(ConfirmSecureVendorCodeEx(wrong, 8), 252);
  // The Ex export leaves the global DeviceHandle connected after it returns.
  EXPECT_NE(link::DeviceHandle.load(), nullptr);
}

// Writes the initial limit time through both exports and checks that only byte 61, the last of the
// 62 product information bytes, changes.
TEST_F(VirtualReaderMaintenance, InitialLimitTimeIsWrittenAndVerified) {
  unsigned char before[62] = {};
  ASSERT_EQ(ProductInfoOperation(0, 62, before), DL_CODE_OK);
  EXPECT_EQ(SetInitialLimitTime_10(), 0);
  unsigned char after[62] = {};
  ASSERT_EQ(ProductInfoOperationWithHandle(handle_, 0, 62, after), DL_CODE_OK);
  EXPECT_EQ(after[61], 10);
  EXPECT_TRUE(std::equal(before, before + 61, after));  // the rest is carried unchanged
  // The read after zeroing uses the handle-free export while the earlier read used the handle, so
  // both paths are shown to see the same block.
  EXPECT_EQ(ZeroInitialLimitTime(), 0);
  ASSERT_EQ(ProductInfoOperation(0, 62, after), DL_CODE_OK);
  EXPECT_EQ(after[61], 0);
}

}  // namespace
}  // namespace dactyl::test
