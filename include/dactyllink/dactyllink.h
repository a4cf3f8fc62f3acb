/*
 * DactylLink: host library for the fingerprint smart-card reader.
 *
 * Every function is a plain C export. Results are small integers: as a rule
 * 1 means success and 2 failure; some functions return the card's own status
 * code (5 match, 6 no match, 7 fake finger, 8 cancelled) where documented.
 * Functions without a handle argument act on the current reader opened by a
 * connect function; the ...WithHandle twins act on a handle obtained from
 * ObtainHandleFromPath, which the caller closes itself (CloseHandle on
 * Windows, close() on the descriptor on Linux).
 *
 * Strings are wide strings of the platform (UTF-16 on Windows, UTF-32 on
 * Linux). No pointer given to the library is kept after a call returns.
 */
#ifndef DACTYLLINK_DACTYLLINK_H
#define DACTYLLINK_DACTYLLINK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#  if defined(DACTYLLINK_BUILDING)
#    define DL_API __declspec(dllexport)
#  elif defined(DACTYLLINK_STATIC_INTERNAL)
#    define DL_API
#  else
#    define DL_API __declspec(dllimport)
#  endif
#  define DL_CALL __stdcall
#else
#  define DL_API __attribute__((visibility("default")))
#  define DL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A device handle: the HANDLE on Windows, the file descriptor on Linux. */
typedef void* DL_HANDLE;

/* Length in wide characters of each path buffer given to ExtractDevicePath. */
#define DL_DEVICE_PATH_CHARS 256

/* ---- Raw transfer ---------------------------------------------------------
 * One pass-through request of the caller's making: a 16-byte command block,
 * a data buffer of `length` bytes and a time-out in seconds. The reply is not
 * interpreted. */

/* Sends `length` bytes to the current reader. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL SendDataTransaction(const unsigned char* command_block, void* data, uint32_t length, uint32_t timeout_seconds);
/* Receives up to `length` bytes from the current reader. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL RecvDataTransaction(const unsigned char* command_block, void* data, uint32_t length, uint32_t timeout_seconds);
/* As SendDataTransaction, on the given handle. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL SendDataTransactionWithHandle(DL_HANDLE handle, const unsigned char* command_block, void* data, uint32_t length, uint32_t timeout_seconds);
/* As RecvDataTransaction, on the given handle. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL RecvDataTransactionWithHandle(DL_HANDLE handle, const unsigned char* command_block, void* data, uint32_t length, uint32_t timeout_seconds);

/* ---- Discovery and handles ------------------------------------------------ */

/* Copies the paths of readers whose interface path contains "ven_<vendor>" and
 * "prod_<product>" (case-sensitive) into `paths`, examining at most
 * `max_interfaces` interfaces; `*count` receives the number copied.
 * 1 at least one found, 2 none, 0 the device set could not be enumerated. */
DL_API int DL_CALL ExtractDevicePath(const wchar_t* vendor, const wchar_t* product, wchar_t (*paths)[DL_DEVICE_PATH_CHARS], int max_interfaces, int* count);
/* Opens a device path read-write and shared. 1 opened (*handle set), 2 failed (*handle untouched). */
DL_API int DL_CALL ObtainHandleFromPath(DL_HANDLE* handle, const wchar_t* path);
/* Closes the current reader. Nonzero when a handle was closed, 0 otherwise. */
DL_API int DL_CALL DeviceDisConnection(void);

/* @@DACTYLLINK_EXPORTS_END@@ (later families are added above this line) */

#ifdef __cplusplus
}
#endif

#endif /* DACTYLLINK_DACTYLLINK_H */
