// The live image: a worker that captures the sensor's current image again and
// again and hands each frame to the window as it arrives, until stopped. It
// replaces the window timer of the single-threaded design, so the window
// never waits for the reader. Frames follow what can be shown: the reader's
// own rate, at most kLiveFramesPerSecond, and a new frame is captured only
// once the window has taken the last one (paints never queue up).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dactyl::station {

class FlowHost;

// A screen's refresh rate: no more frames than a display shows.
inline constexpr int kLiveFramesPerSecond = 60;
inline constexpr std::chrono::microseconds kLiveFrameInterval{1000000 / kLiveFramesPerSecond};

class LiveCapture {
 public:
  ~LiveCapture() { Join(); }
  // Starts the worker; a run still ending (its last capture not back yet)
  // goes on as the new one.
  void Start(FlowHost& host);
  // Asks the worker to end after its current capture, without waiting: a
  // reader that stopped answering holds that capture until its time-out.
  void Stop();
  // Stops and waits for the worker.
  void Join();
  bool Running() const;
  long long Frames() const { return m_frames.load(); }

 private:
  void Run(FlowHost& host);
  // Waits until `until` or a Stop, whichever comes first; true when stopped.
  bool WaitUntilOrStopped(std::chrono::steady_clock::time_point until);
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
  bool m_stop = false;     // under m_mutex
  bool m_running = false;  // under m_mutex
  std::atomic<long long> m_frames{0};
};

// One capture of the sensor's current image by the active library into a
// buffer of the probed size; false when nothing was delivered.
bool CaptureCurrentImage(FlowHost& host, std::vector<unsigned char>& image, int& width, int& height);

// The single-image button: one capture, shown when delivered.
void CaptureSingleImage(FlowHost& host);

}  // namespace dactyl::station
