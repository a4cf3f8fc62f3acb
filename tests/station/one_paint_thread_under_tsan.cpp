// Linked into every window test. Qt paints large areas on its global thread
// pool, and its pool threads hand work and their own objects to each other
// (a thread that expires leaves its QThread for the next one) through locks
// built on futexes. Debian's Qt is not built with ThreadSanitizer, which sees
// none of those locks: two pool threads then look as if they raced over Qt's
// own arrays. Under ThreadSanitizer the pool keeps one thread for the whole
// run, so the painting still runs beside the UI thread, where what the
// window hands it is checked, without that hand-over between pool threads.
#if defined(__SANITIZE_THREAD__)
#include <QThreadPool>

namespace {

[[maybe_unused]] const bool kOnePaintThread = [] {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(1);
  pool->setExpiryTimeout(-1);
  return true;
}();

}  // namespace
#endif
