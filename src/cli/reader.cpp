#include "reader.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>

#include "dactyllink/dactyllink.h"
#include "os.h"

namespace dactyl::cli {

namespace {
constexpr int kMaxReaders = 16;
constexpr const wchar_t* kVendor = L"kest";
constexpr const wchar_t* kProduct = L"finger_module";
constexpr const char* kNoReader = "no reader found: plug in the reader or start a virtual one with --virtual";

// Whether the reader at `path` can be opened at all. A listed reader that
// cannot (unplugged meanwhile, its virtual reader gone, no permission) is no
// reader to talk to, unlike one that opens and then refuses the connection.
bool reachable(const std::string& path) {
  DL_HANDLE handle = nullptr;
  if (ObtainHandleFromPath(&handle, widen(path).c_str()) != DL_CODE_OK) return false;
  close_reader_handle(handle);
  return true;
}

// The reader connect_reader made current, for card_failure's question, and
// the vendor part it was connected by (empty: the only reader present).
std::string g_connected;
std::wstring g_connected_vendor;

// Whether the reader at `path` answers a request at all: its size query's
// status block, which changes nothing on the card. A reader that opens but
// answers nothing is busy with other connections (a virtual reader at its
// connection cap closes each new one at once), or has stopped.
bool answers_requests(const std::string& path) {
  static constexpr unsigned char kSizeQuery[16] = {0xE0, 0x34};
  DL_HANDLE handle = nullptr;
  if (ObtainHandleFromPath(&handle, widen(path).c_str()) != DL_CODE_OK) return false;
  unsigned char status[8] = {};
  const bool answered = RecvDataTransactionWithHandle(handle, kSizeQuery, status, sizeof status, 3) == DL_CODE_OK;
  close_reader_handle(handle);
  return answered;
}

int refused(const Output& out, const std::string& path, const std::string& why) {
  if (!answers_requests(path))
    return out.error(kExitNoReader, "the reader at " + path +
                                        " answers no request: it is busy with other connections (a virtual reader "
                                        "makes room as soon as one closes, or once one has been idle for a minute), "
                                        "or it stopped answering");
  return out.error(kExitRefused, why);
}

int unreachable(const Output& out, const std::string& path) {
  return out.error(kExitNoReader, "the reader at " + path +
                                      " cannot be opened: it was unplugged, its virtual reader is gone, or you lack "
                                      "permission");
}
}  // namespace

std::string narrow(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) {
    char buffer[8];
    int n = std::wctomb(buffer, c);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else out += '?';
  }
  return out;
}

std::wstring widen(const std::string& text) {
  std::wstring out(text.size() + 1, L'\0');
  std::size_t n = std::mbstowcs(out.data(), text.c_str(), out.size());
  if (n == static_cast<std::size_t>(-1)) return std::wstring(text.begin(), text.end());
  out.resize(n);
  return out;
}

std::vector<std::string> list_readers() {
  std::vector<std::string> readers;
  wchar_t paths[kMaxReaders][DL_DEVICE_PATH_CHARS] = {};
  int count = 0;
  if (ExtractDevicePath(kVendor, kProduct, paths, kMaxReaders, &count) != DL_CODE_OK) return readers;
  for (int i = 0; i < count; ++i) readers.push_back(narrow(paths[i]));
  return readers;
}

std::optional<int> connect_reader(const Output& out, const std::string& path) {
  const auto readers = list_readers();
  if (readers.empty()) return out.error(kExitNoReader, kNoReader);

  if (path.empty()) {
    if (readers.size() > 1)
      return out.error(kExitUsage, std::to_string(readers.size()) +
                                       " readers found: choose one with --reader PATH (see `dactyl readers`)");
    if (!reachable(readers.front())) return unreachable(out, readers.front());
    if (CheckDeviceConnection() == DL_CODE_OK) {
      g_connected = readers.front();
      ChangeDevStatus(1);
      return std::nullopt;
    }
    return refused(out, readers.front(),
                   "the reader did not accept the connection (unknown firmware, or its sensor could not be read)");
  }

  if (std::find(readers.begin(), readers.end(), path) == readers.end())
    return out.error(kExitNoReader, "no reader at " + path + ": see `dactyl readers` for the readers present");
  // The library connects to the first path containing "ven_<word>"; the rest
  // of this path after "ven_" names exactly this reader, because interface
  // paths end with the reader's own instance part.
  const auto at = path.find("ven_");
  if (at == std::string::npos) return out.error(kExitUsage, "the reader path has no vendor part: " + path);
  if (!reachable(path)) return unreachable(out, path);
  const std::wstring vendor = widen(path.substr(at + 4));
  if (DeviceConnection(vendor.c_str(), kProduct) == DL_CODE_OK) {
    g_connected = path;
    g_connected_vendor = vendor;
    ChangeDevStatus(1);
    return std::nullopt;
  }
  return refused(out, path, "the reader at " + path + " did not accept the connection");
}

void disconnect_reader() { CloseDevice(); }

bool reconnect_reader() {
  if (g_connected.empty() || !reachable(g_connected)) return false;
  CloseDevice();
  const bool connected = g_connected_vendor.empty()
                             ? CheckDeviceConnection() == DL_CODE_OK
                             : DeviceConnection(g_connected_vendor.c_str(), kProduct) == DL_CODE_OK;
  if (connected) ChangeDevStatus(1);
  return connected;
}

int card_failure(const Output& out, const std::string& why, const std::string& advice) {
  const std::string then = advice.empty() ? "" : "; " + advice;
  if (!g_connected.empty() && !reachable(g_connected))
    return out.error(kExitNoReader, why + ": the reader at " + g_connected +
                                        " went away (unplugged, or its virtual reader stopped)" + then);
  return out.error(kExitRefused, why + then);
}

}  // namespace dactyl::cli
