// A device library that exports only a few of the entries the tool calls.
#if defined(_WIN32)
#define PARTIAL_API __declspec(dllexport)
#else
#define PARTIAL_API __attribute__((visibility("default")))
#endif

extern "C" {
#if defined(PARTIAL_DACTYLLINK)
PARTIAL_API int OpenDevice(void) { return 1; }
PARTIAL_API void CloseDevice(void) {}
PARTIAL_API unsigned char GetFirmwareVersion(int, int, unsigned char*) { return 1; }
PARTIAL_API unsigned char QuerySize(int*, int*) { return 1; }
#elif defined(PARTIAL_SCAPIS)
PARTIAL_API int PSOpenDeviceEx(void** handle, int, int, int, int, int) {
  *handle = nullptr;
  return 0;
}
PARTIAL_API int PSCloseDeviceEx(void*) { return 0; }
PARTIAL_API int GetFirmwareVersion(void*, int, int, char*) { return 1; }
#endif
}
