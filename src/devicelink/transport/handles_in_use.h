// The requests and exports in flight on each handle. A reader closed while
// another thread still works on it (a Cancel on its way while the window opens
// the reader anew after a device change, a close from one thread while an
// export polls a busy reader on another) is closed when the last of them
// returns: closed under them, its number could be handed to the next file the
// process opens, and the rest of their frames written there.
#pragma once

namespace dactyl::link {

// Marks one request on `handle` for its lifetime; a null handle marks nothing.
class HandleInUse {
 public:
  explicit HandleInUse(void* handle);
  ~HandleInUse();
  HandleInUse(const HandleInUse&) = delete;
  HandleInUse& operator=(const HandleInUse&) = delete;

  // True when the handle's close was asked for before this request began: the
  // request must not go out (its reader is closed as far as callers know).
  bool closing() const { return closing_; }

 private:
  void* handle_;
  bool closing_ = false;
};

// The current reader, held for as long as this object lives. Every export
// that works on the current reader takes its handle through one, for the whole
// of the work on it: a close from another thread meanwhile ends the export's
// further requests (they fail without going out), and the handle itself stays
// open until the holder is gone. A temporary holds it to the end of the full
// expression: `read_register(CurrentReader().handle(), ...)`.
class CurrentReader {
 public:
  CurrentReader();
  ~CurrentReader();
  CurrentReader(const CurrentReader&) = delete;
  CurrentReader& operator=(const CurrentReader&) = delete;

  // Null when no reader was open.
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

// Closes the handle now, or when the last request on it returns. False for a
// null handle or a close the system refused.
bool close_when_unused(void* handle);

}  // namespace dactyl::link
