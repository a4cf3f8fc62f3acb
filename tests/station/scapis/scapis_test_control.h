// The test controls of the SCAPIs stand-in: extra exports a test resolves by
// name (QLibrary) to set the script and read the record of calls.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SCAPIS_TEST_API __declspec(dllexport)
#else
#define SCAPIS_TEST_API __attribute__((visibility("default")))
#endif

// Back to the defaults: no calls recorded, every entry succeeds (1, or 0 for
// the PS entries), a 160 x 160 sensor, counts 0, a mid-grey image, page 1,
// template count 0, firmware text "SCAPIS STAND-IN".
SCAPIS_TEST_API void scapis_test_reset(void);
// The result `entry` returns from now on.
SCAPIS_TEST_API void scapis_test_set_result(const char* entry, int result);
// Results `entry` returns once each, in order, before its standing result.
SCAPIS_TEST_API void scapis_test_queue_results(const char* entry, const int* results, int count);
SCAPIS_TEST_API void scapis_test_set_size(int width, int height);
SCAPIS_TEST_API void scapis_test_set_enroll_count(int finger, int count);
// The image GetCurrentImage and PSUpImage deliver (repeated or cut to width x height).
SCAPIS_TEST_API void scapis_test_set_image(const unsigned char* pixels, int length);
SCAPIS_TEST_API void scapis_test_set_search_page(int page);
SCAPIS_TEST_API void scapis_test_set_template_count(int count);
SCAPIS_TEST_API void scapis_test_set_firmware(const char* text);
// The calls so far, one line each ("PSGenBinImage(H,0xffffffff,1)"; H is the
// handle PSOpenDeviceEx wrote, ptr/null a pointer argument). Copies at most
// capacity - 1 bytes and a terminator; returns the full length.
SCAPIS_TEST_API int scapis_test_record(char* out, int capacity);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && !defined(SCAPIS_STANDIN_BUILDING)
#include <QByteArray>
#include <QLibrary>
#include <QStringList>

#include <initializer_list>

// The test's side: resolves the controls from the loaded stand-in.
class ScapisStandInControl {
 public:
  explicit ScapisStandInControl(const QString& path) : library_(path) {
    library_.load();
    reset_ = reinterpret_cast<decltype(reset_)>(library_.resolve("scapis_test_reset"));
    setResult_ = reinterpret_cast<decltype(setResult_)>(library_.resolve("scapis_test_set_result"));
    queueResults_ = reinterpret_cast<decltype(queueResults_)>(library_.resolve("scapis_test_queue_results"));
    setSize_ = reinterpret_cast<decltype(setSize_)>(library_.resolve("scapis_test_set_size"));
    setEnrollCount_ = reinterpret_cast<decltype(setEnrollCount_)>(library_.resolve("scapis_test_set_enroll_count"));
    setImage_ = reinterpret_cast<decltype(setImage_)>(library_.resolve("scapis_test_set_image"));
    setSearchPage_ = reinterpret_cast<decltype(setSearchPage_)>(library_.resolve("scapis_test_set_search_page"));
    setTemplateCount_ =
        reinterpret_cast<decltype(setTemplateCount_)>(library_.resolve("scapis_test_set_template_count"));
    setFirmware_ = reinterpret_cast<decltype(setFirmware_)>(library_.resolve("scapis_test_set_firmware"));
    record_ = reinterpret_cast<decltype(record_)>(library_.resolve("scapis_test_record"));
  }
  bool isValid() const {
    return reset_ && setResult_ && queueResults_ && setSize_ && setEnrollCount_ && setImage_ && setSearchPage_ &&
           setTemplateCount_ && setFirmware_ && record_;
  }
  void reset() const { reset_(); }
  void setResult(const char* entry, int result) const { setResult_(entry, result); }
  void queueResults(const char* entry, std::initializer_list<int> results) const {
    queueResults_(entry, results.begin(), static_cast<int>(results.size()));
  }
  void setSize(int width, int height) const { setSize_(width, height); }
  void setEnrollCount(int finger, int count) const { setEnrollCount_(finger, count); }
  void setImage(const QByteArray& pixels) const {
    setImage_(reinterpret_cast<const unsigned char*>(pixels.constData()), static_cast<int>(pixels.size()));
  }
  void setSearchPage(int page) const { setSearchPage_(page); }
  void setTemplateCount(int count) const { setTemplateCount_(count); }
  void setFirmware(const char* text) const { setFirmware_(text); }
  QStringList record() const {
    QByteArray text(record_(nullptr, 0) + 1, '\0');
    record_(text.data(), static_cast<int>(text.size()));
    text.chop(1);
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
  }

 private:
  QLibrary library_;
  decltype(&scapis_test_reset) reset_ = nullptr;
  decltype(&scapis_test_set_result) setResult_ = nullptr;
  decltype(&scapis_test_queue_results) queueResults_ = nullptr;
  decltype(&scapis_test_set_size) setSize_ = nullptr;
  decltype(&scapis_test_set_enroll_count) setEnrollCount_ = nullptr;
  decltype(&scapis_test_set_image) setImage_ = nullptr;
  decltype(&scapis_test_set_search_page) setSearchPage_ = nullptr;
  decltype(&scapis_test_set_template_count) setTemplateCount_ = nullptr;
  decltype(&scapis_test_set_firmware) setFirmware_ = nullptr;
  decltype(&scapis_test_record) record_ = nullptr;
};
#endif
