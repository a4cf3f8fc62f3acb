#include "station/flows/live_capture.h"

#include "station/flows/flow_host.h"

namespace dactyl::station {

bool CaptureCurrentImage(FlowHost& host, std::vector<unsigned char>& image, int& width, int& height) {
  DeviceState& state = host.State();
  width = state.m_nSensorWidth.load();
  height = state.m_nSensorHeight.load();
  if (width <= 0 || height <= 0) return false;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int depth = state.m_nSensorDepth.load();
  image.assign(pixels * (depth == 2 ? 2 : 1), 0);
  int result = 0;
  const int library = state.m_nActiveLibrary.load();
  if (library == 2) {
    const ScapisLibraryTable& scapis = host.Scapis();
    ScapisHandle handle = nullptr;
    scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    result = scapis.GetCurrentImage(handle, image.data());
    scapis.PSCloseDeviceEx(handle);
  } else if (library == 1) {
    const DeviceLibraryTable& dll = host.Dll();
    dll.OpenDevice();
    result = dll.GetCurrentImage(image.data());
    dll.CloseDevice();
    if ((result & 0xFF) == 1 && depth == 2) {
      std::vector<unsigned char> image8(pixels, 0);
      dll.Trans16To8Img(image.data(), image8.data(), width, height);
      image = std::move(image8);
    }
  } else {
    return false;
  }
  return (result & 0xFF) == 1;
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
