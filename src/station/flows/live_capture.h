// The live image: a worker that captures the sensor's current image again and
// again and hands each frame to the window as it arrives, until stopped. It
// replaces the window timer of the single-threaded design, so the window
// never waits for the reader.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace dactyl::station {

class FlowHost;

class LiveCapture {
 public:
  ~LiveCapture() { Stop(); }
  void Start(FlowHost& host);
  void Stop();  // joins the worker
  bool Running() const { return m_thread.joinable(); }
  long long Frames() const { return m_frames.load(); }

 private:
  void Run(FlowHost& host);
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<long long> m_frames{0};
};

// One capture of the sensor's current image by the active library into a
// buffer of the probed size; false when nothing was delivered.
bool CaptureCurrentImage(FlowHost& host, std::vector<unsigned char>& image, int& width, int& height);

// The single-image button: one capture, shown when delivered.
void CaptureSingleImage(FlowHost& host);

}  // namespace dactyl::station
