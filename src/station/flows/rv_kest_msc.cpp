#include "station/flows/rv_kest_msc.h"

#include <vector>

#include "station/core/bitmap_file.h"
#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/identification_image.h"
#include "station/flows/sensor_image.h"

namespace dactyl::station {

namespace {

std::vector<unsigned char> SizedBuffer(int width, int height) {
  return std::vector<unsigned char>(
      static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0), 0);
}

// The reader's depth (bytes a pixel) for sizing image buffers: the
// solution-1 flows take images as 8 bits, but a 16-bit sensor writes two
// bytes a pixel, so the buffer follows the depth and the image is converted.
int SensorDepth(const DeviceLibraryTable& dll) {
  int w = 0;
  int h = 0;
  unsigned char depth = 1;
  return dll.QuerySizeEx(&w, &h, &depth) == DL_CODE_OK && depth == 2 ? 2 : 1;
}

// A buffer that an image upload (SimpleSentImage, DoIdentifyRequestEx) may
// send: the library sends one image at the reader's depth, so a 16-bit
// reader takes twice width x height bytes. A dropped file's 8-bit pixels
// fill the front and the rest stays zero.
std::vector<unsigned char> UploadBuffer(const DeviceLibraryTable& dll, int width, int height) {
  std::vector<unsigned char> buffer = SizedBuffer(width, height);
  buffer.resize(buffer.size() * static_cast<std::size_t>(SensorDepth(dll)), 0);
  return buffer;
}

// Reads an image of width x height with `read` into an 8-bit buffer.
bool ReadImage8(const DeviceLibraryTable& dll, const ImageRead& read, int width, int height,
                std::vector<unsigned char>& image8) {
  return ReadDisplayImage(dll, read, width, height, SensorDepth(dll), image8);
}

// Reads a dropped file into `buffer`; false (after the message box) when it
// cannot be opened.
bool ReadDroppedFile(FlowHost& host, const std::string& path, std::vector<unsigned char>& buffer, int width,
                     int height) {
  if (ReadBmpPixels(path, buffer.data(), width, height) < 0) {
    host.ShowError("read image file fail", "Error");
    return false;
  }
  return true;
}

}  // namespace

int EnrollThread1(FlowHost& host, int finger) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  FlowSignals& signals = state.m_signals;
  DroppedImages& droppedImages = signals.droppedImages;
  const int limit = host.Config().ENROLL_TIMES;
  auto& stored = state.m_nEnrollCount[static_cast<std::size_t>(finger)];
  int width = 0;
  int height = 0;
  // Cancel also ends the wait for a dropped file: a stale one is cleared here.
  if (!BeginDactylLinkEnrollment(host, finger, limit, stored)) return 1;
  int done = stored.load();
  bool aborted = false;
  while (done < limit) {
    if (dll.DoEnrollRequest(static_cast<unsigned char>(finger)) != DL_CODE_OK) {
      aborted = true;
      break;
    }
    host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
    dll.QuerySize(&width, &height);
    std::vector<unsigned char> step = UploadBuffer(dll, width, height);
    const bool dropped = droppedImages.InUse();
    unsigned char r = 0;
    if (dropped) {
      // Waits for a dropped file; Cancel (either flag) ends the wait too.
      while (droppedImages.Count() == 0 && state.m_bCancelRequested.load() == 0 && !signals.dactylLinkCancel.load()) {
        SleepMs(10);
      }
      std::string path;
      if (!droppedImages.PeekFirst(path) || !ReadDroppedFile(host, path, step, width, height)) {
        aborted = true;
        break;
      }
      r = dll.SimpleSentImage(step.data());
    } else {
      if (signals.dactylLinkCancel.load()) {  // a Cancel between two steps
        aborted = true;
        break;
      }
      r = dll.CheckEnrollStatus();
      if (droppedImages.InUse()) continue;  // files were dropped meanwhile: next step
    }
    if (r == DL_CODE_OK) {
      SleepMs(100);
      if (stored.load() < limit) stored.fetch_add(1);
      if (dll.QuerySize(&width, &height) != DL_CODE_OK) {
        aborted = true;
        break;
      }
      if (dropped) {
        droppedImages.RemoveFirst();
      } else {
        if (!ReadImage8(dll, dll.GetEnrollImage, width, height, step)) {
          aborted = true;
          break;
        }
      }
      ++done;
      ReportEnrollmentStep(host, finger, done, width, height, std::move(step));
    } else if (r == DL_CODE_FAKE_FINGER) {
      done = stored.load() < 0 ? 0 : stored.load();
      if (dll.QuerySize(&width, &height) != DL_CODE_OK) {
        aborted = true;
        break;
      }
      ReadImage8(dll, dll.GetEnrollImage, width, height, step);
      host.ShowStatus(0, host.Text(TXT_LIFT_FINGER));
    } else {
      aborted = true;
      break;
    }
  }
  EndDactylLinkEnrollment(host, finger, limit, done, aborted, stored);
  droppedImages.StopUsing();
  droppedImages.Clear();
  return 1;
}

int VerifyThread1(FlowHost& host, int finger) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  FlowSignals& signals = state.m_signals;
  DroppedImages& droppedImages = signals.droppedImages;
  const bool continuous = host.Config().CONTINUE_VERIFY != 0;
  int width = 0;
  int height = 0;
  // The lift wait ends on this flag: one left by an earlier Cancel would end
  // every lift wait at once, and a finger held on would be verified again
  // and again.
  signals.dactylLinkCancel = false;
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  host.ClearImage();
  if (dll.QuerySize(&width, &height) != DL_CODE_OK) {
    state.m_bOperationBusy = 0;
    host.SetBusy(0);
    return 1;
  }
  std::vector<unsigned char> image = UploadBuffer(dll, width, height);
  for (;;) {
    host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
    unsigned char matched = 0;
    unsigned char r = 0;
    const bool dropped = droppedImages.InUse();
    if (dropped) {
      std::string path;
      if (!droppedImages.TakeFirst(path)) break;
      if (!ReadDroppedFile(host, path, image, width, height)) break;
      r = dll.DoIdentifyRequestEx(&matched, image.data());
    } else {
      r = dll.DoIdentifyRequest(&matched);
    }
    if (r == DL_CODE_MATCH) {
      if (matched == finger) {
        host.ShowStatus(0, host.Text(TXT_MATCHED));
      } else {
        host.ShowStatus(1, host.Text(TXT_UNMATCHED));
      }
      if (dll.QuerySize(&width, &height) != DL_CODE_OK) {
        host.ShowStatus(1, "Verify process Error");
        break;
      }
      if (dropped) {
        host.ShowImage(width, height, image);
      } else {
        if (ReadImage8(dll, dll.GetIdentifyImage, width, height, image)) {
          host.ShowImage(width, height, image);
        } else {
          host.ShowStatus(1, "Verify process Error");
        }
      }
    } else if (r == DL_CODE_CANCELING) {
      host.ShowStatus(1, "Verify process terminated");
      break;
    } else {
      if (!dropped) {
        if (!ReadImage8(dll, dll.GetIdentifyImage, width, height, image)) {
          host.ShowStatus(1, "Verify process Error");
          break;
        }
        host.ShowImage(width, height, image);
      }
      host.ShowStatus(1, host.Text(TXT_UNMATCHED));
    }
    if (!continuous) break;
    WaitFingerLifted(host);
    // A Cancel while the finger was on: no identification is waiting for it.
    if (signals.dactylLinkCancel.load()) {
      host.ShowStatus(1, "Verify process terminated");
      break;
    }
  }
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  droppedImages.StopUsing();
  return 1;
}

int IdentifyThread1(FlowHost& host) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  host.ClearImage();
  host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
  unsigned char matched = 0;
  if (dll.DoIdentifyRequest(&matched) == DL_CODE_MATCH) {
    host.ShowStatus(0, MatchedFingerText(host, matched));
    int width = 0;
    int height = 0;
    if (dll.QuerySize(&width, &height) == DL_CODE_OK) {
      std::vector<unsigned char> image;
      if (ReadImage8(dll, dll.GetIdentifyImage, width, height, image)) {
        host.ShowImage(width, height, std::move(image));
      } else {
        host.ShowStatus(1, "Identify process Error");
      }
    } else {
      host.ShowStatus(1, "Identify process Error");
    }
  } else {
    host.ShowStatus(1, host.Text(TXT_NO_MATCH));
  }
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
}

}  // namespace dactyl::station
