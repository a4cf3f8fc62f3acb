// Readers that stop taking part at the socket: one that never accepts (its
// backlog full) and one that stops reading. Opening and sending end within
// their time-outs instead of blocking; these run on real time, with margins
// wide enough for a loaded machine.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "temp_dir.h"

namespace dactyl::test {
namespace {

using std::chrono::steady_clock;

// A Unix socket listener in the readers folder that the test controls.
class SilentListener {
 public:
  explicit SilentListener(const std::filesystem::path& entry) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", entry.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 0);
  }
  ~SilentListener() {
    for (int fd : clients_) ::close(fd);
    if (accepted_ >= 0) ::close(accepted_);
    ::close(fd_);
  }
  // Fills the backlog with connections nobody accepts.
  void fill_backlog(const std::filesystem::path& entry) {
    for (int i = 0; i < 8; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", entry.c_str());
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      clients_.push_back(fd);
    }
  }
  // Takes one connection and then never reads from it.
  void accept_one() { accepted_ = ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
  int accepted_ = -1;
  std::vector<int> clients_;
};

class PeerFaults : public LibraryTest {
 protected:
  std::filesystem::path entry() const { return readers_.path() / kDefaultReaderName; }
};

TEST_F(PeerFaults, OpeningAReaderThatNeverAcceptsGivesUp) {
  SilentListener listener(entry());
  listener.fill_backlog(entry());
  DL_HANDLE handle = nullptr;
  const auto start = steady_clock::now();
  EXPECT_EQ(ObtainHandleFromPath(&handle, entry().wstring().c_str()), DL_CODE_ERROR);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PeerFaults, SendingToAReaderThatStopsReadingFailsWithinTheTimeOut) {
  SilentListener listener(entry());
  DL_HANDLE handle = nullptr;
  ASSERT_EQ(ObtainHandleFromPath(&handle, entry().wstring().c_str()), DL_CODE_OK);
  listener.accept_one();
  std::vector<unsigned char> upload(4u << 20, 0x5A);  // far more than the socket buffers hold
  const unsigned char command[16] = {0xE0, 0x3B, 0x01};
  const auto start = steady_clock::now();
  EXPECT_EQ(SendDataTransactionWithHandle(handle, command, upload.data(), static_cast<uint32_t>(upload.size()), 1),
            DL_CODE_ERROR);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(20));
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)));
}

}  // namespace
}  // namespace dactyl::test
