// The requests in flight on each handle. A reader closed while another
// thread's request is still on it (a Cancel on its way while the window opens
// the reader anew after a device change) is closed when that request returns:
// closed under the request, its handle could be handed to the next file the
// process opens, and the request's answer read from there.
#pragma once

namespace dactyl::link {

// Marks one request on `handle` for its lifetime; a null handle marks nothing.
class HandleInUse {
 public:
  explicit HandleInUse(void* handle);
  ~HandleInUse();
  HandleInUse(const HandleInUse&) = delete;
  HandleInUse& operator=(const HandleInUse&) = delete;

 private:
  void* handle_;
};

// Closes the handle now, or when the last request on it returns. False for a
// null handle or a close the system refused.
bool close_when_unused(void* handle);

}  // namespace dactyl::link
