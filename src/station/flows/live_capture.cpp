#include "station/flows/live_capture.h"

#include "station/flows/flow_host.h"
#include "station/flows/sensor_image.h"

namespace dactyl::station {

bool CaptureCurrentImage(FlowHost& host, std::vector<unsigned char>& image, int& width, int& height) {
  DeviceState& state = host.State();
  width = state.m_nSensorWidth.load();
  height = state.m_nSensorHeight.load();
  if (width <= 0 || height <= 0) return false;
  const int depth = state.m_nSensorDepth.load();
  const ActiveLibrary library = state.Library();
  if (library == ActiveLibrary::Scapis) {
    const ScapisLibraryTable& scapis = host.Scapis();
    image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (depth == 2 ? 2 : 1), 0);
    ScapisHandle handle = nullptr;
    scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    const int result = scapis.GetCurrentImage(handle, image.data());
    scapis.PSCloseDeviceEx(handle);
    return (result & 0xFF) == kScapisCallOk;
  }
  if (library == ActiveLibrary::DactylLink) {
    const DeviceLibraryTable& dll = host.Dll();
    const auto read = [&dll](unsigned char* buffer) {
      dll.OpenDevice();
      const unsigned char result = dll.GetCurrentImage(buffer);
      dll.CloseDevice();
      return result;
    };
    return ReadDisplayImage(dll, read, width, height, depth, image);
  }
  return false;
}

void CaptureSingleImage(FlowHost& host) {
  if (host.State().m_bDeviceConnected.load() == 0) return;
  std::vector<unsigned char> image;
  int width = 0;
  int height = 0;
  if (CaptureCurrentImage(host, image, width, height)) host.ShowImage(width, height, std::move(image));
}

void LiveCapture::Start(FlowHost& host) {
  std::lock_guard lock(m_mutex);
  m_stop = false;
  if (m_running) return;
  if (m_thread.joinable()) m_thread.join();  // ended already: returns at once
  m_running = true;
  m_thread = std::thread([this, &host] { Run(host); });
}

void LiveCapture::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
}

bool LiveCapture::WaitUntilOrStopped(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(m_mutex);
  return m_wake.wait_until(lock, until, [this] { return m_stop; });
}

void LiveCapture::Join() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
}

bool LiveCapture::Running() const {
  std::lock_guard lock(m_mutex);
  return m_running;
}

void LiveCapture::Run(FlowHost& host) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    {
      // Deciding to end and saying so happen together, so a Start in
      // between either keeps this run going or finds it ended.
      std::unique_lock lock(m_mutex);
      if (m_stop) {
        m_running = false;
        lock.unlock();
        host.LiveCaptureEnded();
        return;
      }
    }
    const Clock::time_point started = Clock::now();
    if (host.ImagesInFlight() > 0) {
      // The window has not taken the last frame yet: look again a frame later.
      WaitUntilOrStopped(started + kLiveFrameInterval);
      continue;
    }
    std::vector<unsigned char> image;
    int width = 0;
    int height = 0;
    if (CaptureCurrentImage(host, image, width, height)) {
      host.ShowImage(width, height, std::move(image));
      ++m_frames;
      // A reader slower than the screen sets the pace; a faster one waits
      // out the rest of the frame.
      WaitUntilOrStopped(started + kLiveFrameInterval);
    } else {
      // A reader that does not deliver is not asked again at once.
      WaitUntilOrStopped(started + std::chrono::milliseconds(kFingerPollPauseMs));
    }
  }
}

}  // namespace dactyl::station
