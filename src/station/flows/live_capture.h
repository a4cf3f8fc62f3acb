// The live image: a worker that captures the sensor's current image again and
// again and hands each frame to the window as it arrives, until stopped. It
// replaces the window timer of the single-threaded design, so the window
// never waits for the reader.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace dactyl::station {

class FlowHost;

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
  mutable std::mutex m_mutex;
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
