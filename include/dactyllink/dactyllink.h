/*
 * DactylLink: host library for the fingerprint smart-card reader.
 *
 * Every function is a plain C export. Results are small integers: as a rule
 * 1 means success and 2 failure; some functions return the card's own status
 * code (5 match, 6 no match, 7 fake finger, 8 cancelled) where documented.
 * Every call ends: a reader that keeps answering busy fails a call once the
 * command's own request time-out has passed (with a log line), and connecting
 * and sending honour the request's time-out. Only the waits for a finger
 * (enrollment, verification, identification, CheckImage) last until the
 * press or DoCancel.
 *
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
#if defined(DACTYLLINK_BUILDING)
#define DL_API __declspec(dllexport)
#elif defined(DACTYLLINK_STATIC_INTERNAL)
#define DL_API
#else
#define DL_API __declspec(dllimport)
#endif
#define DL_CALL __stdcall
#else
#define DL_API __attribute__((visibility("default")))
#define DL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result and event codes ----------------------------------------------
 * Most results are the reader's own status codes, passed on; the procedure
 * callbacks receive the same codes and four events of their own. Each export
 * below says which of these it returns. */
enum DL_RESULT_CODE {
  DL_CODE_OK = 1,                /* done; an enrollment press accepted */
  DL_CODE_ERROR = 2,             /* failed; also "started" for the deletion and issuing starters */
  DL_CODE_BUSY = 3,              /* the reader is still working (only seen by raw callers) */
  DL_CODE_MATCH = 5,             /* the finger matched */
  DL_CODE_NOT_MATCH = 6,         /* no match, or a check that failed */
  DL_CODE_FAKE_FINGER = 7,       /* the reader took the press for a fake finger */
  DL_CODE_CANCELING = 8,         /* cancelled */
  DL_CODE_UNKNOWN_CMD = 9,       /* the reader does not know the command */
  DL_CODE_FINGER_STATE_13 = 13,  /* FingerStatus: no finger (the reader waits for one) */
  DL_CODE_UPLOAD_FINAL = 14,     /* an upload's other accepting status (its meaning is the reader's) */
  DL_CODE_FINGER_STATE_15 = 15,  /* FingerStatus: no finger (it was lifted) */
  DL_CODE_PROCEDURE_RUNNING = 16 /* a procedure of the same kind still runs */
};

/* Events that only the procedure callbacks receive, besides the codes above. */
enum DL_EVENT_CODE {
  DL_EVT_ENROLL_DONE = 17,     /* the last press was accepted */
  DL_EVT_WAIT_FINGER = 18,     /* waiting for the finger */
  DL_EVT_FINGER_CAPTURED = 19, /* the press was taken */
  DL_EVT_CANCELLED = 20        /* the procedure ended after a cancel */
};

/* A device handle: the HANDLE on Windows, the file descriptor on Linux. */
typedef void* DL_HANDLE;

/* Length in wide characters of each path buffer given to ExtractDevicePath. */
#define DL_DEVICE_PATH_CHARS 256

/* ---- Raw transfer ---------------------------------------------------------
 * One pass-through request of the caller's making: a 16-byte command block,
 * a data buffer of `length` bytes and a time-out in seconds. The reply is not
 * interpreted. */

/* Sends `length` bytes to the current reader. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL SendDataTransaction(const unsigned char* command_block, void* data, uint32_t length,
                                                 uint32_t timeout_seconds);
/* Receives up to `length` bytes from the current reader. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL RecvDataTransaction(const unsigned char* command_block, void* data, uint32_t length,
                                                 uint32_t timeout_seconds);
/* As SendDataTransaction, on the given handle. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL SendDataTransactionWithHandle(DL_HANDLE handle, const unsigned char* command_block,
                                                           void* data, uint32_t length, uint32_t timeout_seconds);
/* As RecvDataTransaction, on the given handle. 1 carried out, 2 failed. */
DL_API unsigned char DL_CALL RecvDataTransactionWithHandle(DL_HANDLE handle, const unsigned char* command_block,
                                                           void* data, uint32_t length, uint32_t timeout_seconds);

/* ---- Discovery and handles ------------------------------------------------ */

/* Copies the paths of readers whose interface path contains "ven_<vendor>" and
 * "prod_<product>" (case-sensitive) into `paths`, examining at most
 * `max_interfaces` interfaces; `*count` receives the number copied.
 * 1 at least one found, 2 none, 0 the device set could not be enumerated. */
DL_API int DL_CALL ExtractDevicePath(const wchar_t* vendor, const wchar_t* product,
                                     wchar_t (*paths)[DL_DEVICE_PATH_CHARS], int max_interfaces, int* count);
/* Opens a device path read-write and shared. 1 opened (*handle set), 2 failed (*handle untouched). */
DL_API int DL_CALL ObtainHandleFromPath(DL_HANDLE* handle, const wchar_t* path);
/* Closes the current reader. Nonzero when a handle was closed, 0 otherwise.
 * An export still working on the reader in another thread sends nothing more
 * on it (its next request fails, and so the export); the handle itself is
 * closed when that export returns, so its number is never handed to another
 * file while the export holds it. CloseDevice closes the same way. */
DL_API int DL_CALL DeviceDisConnection(void);

/* ---- Procedure callbacks ---------------------------------------------------
 * The background procedures call these on their own threads (DoCancel also
 * calls the verify callback on its caller's thread). Pointers passed to a
 * callback belong to the library; see each procedure for how long they stay valid. */

/* Enrollment: the event code, and the 8-bit display image or null. */
typedef void(DL_CALL* DL_ENROLL_CALLBACK)(unsigned char* code, unsigned char* image);
/* Verification: the event code, the matched finger or null, the display image or null. */
typedef void(DL_CALL* DL_VERIFY_CALLBACK)(unsigned char* code, unsigned char* finger, unsigned char* image);
/* Deletion and card issuing: the result of the operation. */
typedef void(DL_CALL* DL_RESULT_CALLBACK)(unsigned char* result);

/* ---- Device control ------------------------------------------------------
 * Small control commands. The functions without a handle act on the current
 * reader; the WithHandle twins act on the given handle only. */

/* Cancels the enrollment, verification or identification that polls on another
 * thread: sets the cancel flag, tells a running verify procedure (code 8 on
 * this thread), waits until no enrollment or identification poll runs, then
 * sends the cancel, again on every busy answer. While it waits it raises the
 * cancel flag again on every 100 ms tick, so a cancellable command started
 * meanwhile (on any thread) is cancelled too. It gives up 10 s after it was
 * called, all its waits included (a reader that stops answering mid-way, an
 * answer that comes later than that). 1 the reader confirmed, 2 otherwise. */
DL_API unsigned char DL_CALL DoCancel(void);
/* Clears the cancel flag and initialises the reader. 1 done, 2 failed (nothing logged). */
DL_API unsigned char DL_CALL InititalDevice(void);
/* Switches the reader to its boot loader. 1 done, 2 failed (nothing logged). */
DL_API unsigned char DL_CALL SwitchToBoot(void);
/* Sends the RF connection command. 1 done, 2 failed (nothing logged). */
DL_API unsigned char DL_CALL RfConnection(void);
/* As RfConnection, on the given handle. */
DL_API unsigned char DL_CALL RfConnectionWithHandle(DL_HANDLE handle);
/* Sets the LEDs (the library itself uses state 3). 1 done, 2 failed. */
DL_API unsigned char DL_CALL ChangeLEDsStatus(unsigned char led_state);
/* As ChangeLEDsStatus, on the given handle. */
DL_API unsigned char DL_CALL ChangeLEDsStatusWithHandle(DL_HANDLE handle, unsigned char led_state);
/* Sets the device status (1 while the library works with the reader, 0 when it lets it go). 1 done, 2 failed. */
DL_API unsigned char DL_CALL ChangeDevStatus(unsigned char device_status);
/* Turns the repair of defective pixels in returned images off (0) or on (nonzero,
 * the default); sends nothing. Returns the byte stored. */
DL_API unsigned char DL_CALL sew_patch_enable(unsigned char enable);

/* ---- Test mode and sensor diagnostics --------------------------------------
 * One reader command each, polled while the reader is busy; not cancellable,
 * nothing logged. A failed transfer or a reply for another command gives 2.
 * "Status as given" means every final status other than OK is returned as the
 * reader sent it (2 error, 6 reader-defined, 8 cancelling, 0 ...). */

/* Enters the reader's test mode. 1 done, 2 otherwise. SE_Test is the same entry. */
DL_API unsigned char DL_CALL EnterTestMode(void);
/* Second name of EnterTestMode. */
DL_API unsigned char DL_CALL SE_Test(void);
/* As EnterTestMode, on the given handle. SE_TestWithHandle is the same entry. */
DL_API unsigned char DL_CALL EnterTestModeWithHandle(DL_HANDLE handle);
/* Second name of EnterTestModeWithHandle. */
DL_API unsigned char DL_CALL SE_TestWithHandle(DL_HANDLE handle);
/* Leaves test mode. 1 done, 2 otherwise. */
DL_API unsigned char DL_CALL ExitTestMode(void);
/* As ExitTestMode, on the given handle. */
DL_API unsigned char DL_CALL ExitTestModeWithHandle(DL_HANDLE handle);
/* Asks the G55 status. 1 done, 2 otherwise. */
DL_API unsigned char DL_CALL GetG55Status(void);
/* As GetG55Status, on the given handle. */
DL_API unsigned char DL_CALL GetG55StatusWithHandle(DL_HANDLE handle);
/* Reads the IC type. 5 (not 1) on success with *first = reply byte 3, *second = reply byte 5,
 * *third = reply byte 6 AND 3; 2 otherwise (outputs untouched; any null pointer gives 2). */
DL_API unsigned char DL_CALL GetICtype(uint16_t* first, uint16_t* second, unsigned char* third);
/* As GetICtype, on the given handle. */
DL_API unsigned char DL_CALL GetICtypeWithHandle(DL_HANDLE handle, uint16_t* first, uint16_t* second,
                                                 unsigned char* third);
/* Sensor I/O check. 1 done, 6 check failed (both set *result), else the status as given; 2 for a null pointer. */
DL_API unsigned char DL_CALL SensorIOCheck(unsigned char* result);
/* As SensorIOCheck, on the given handle. */
DL_API unsigned char DL_CALL SensorIOCheckWithHandle(DL_HANDLE handle, unsigned char* result);
/* Module I/O check. 1 done, 6 check failed (both set *result), else the status as given; 2 for a null pointer. */
DL_API unsigned char DL_CALL ModuleIOCheck(unsigned char* result);
/* As ModuleIOCheck, on the given handle. */
DL_API unsigned char DL_CALL ModuleIOCheckWithHandle(DL_HANDLE handle, unsigned char* result);
/* Enters sensing mode. 1 done, else the status as given. */
DL_API unsigned char DL_CALL EnterSensingMode(void);
/* As EnterSensingMode, on the given handle. */
DL_API unsigned char DL_CALL EnterSensingModeWithHandle(DL_HANDLE handle);
/* Reads 5 bytes of current data into data[0..4]. 1 done, else the status as given (data untouched); 2 for null. */
DL_API unsigned char DL_CALL GetCurrentData(unsigned char* data);
/* As GetCurrentData, on the given handle. */
DL_API unsigned char DL_CALL GetCurrentDataWithHandle(DL_HANDLE handle, unsigned char* data);
/* Reads the VCB into *value (updated by every reply, busy ones too). 1 done, else the status as given; 2 for null. */
DL_API unsigned char DL_CALL GetVCB(unsigned char* value);
/* Sets the VCB. 1 done, else the status as given. */
DL_API unsigned char DL_CALL SetVCB(unsigned char value);
/* Runs the reader's self test. 1 passed (*result untouched), 6 failed with *result = the failure code,
 * else the status as given; 2 for a null pointer. */
DL_API unsigned char DL_CALL smartcard_auto_test(unsigned char* result);
/* Enters WOE mode. 1 done, else the status as given. */
DL_API unsigned char DL_CALL EnterWOE(void);
/* As EnterWOE, on the given handle. */
DL_API unsigned char DL_CALL EnterWOEWithHandle(DL_HANDLE handle);
/* Leaves WOE mode. 1 done, else the status as given. */
DL_API unsigned char DL_CALL ExitWOE(void);
/* As ExitWOE, on the given handle. */
DL_API unsigned char DL_CALL ExitWOEWithHandle(DL_HANDLE handle);
/* Reads the three WOE status bytes. 1 done, else the status as given (bytes untouched); 2 for a null pointer. */
DL_API unsigned char DL_CALL ReadWOEstatus(unsigned char* first, unsigned char* second, unsigned char* third);
/* As ReadWOEstatus, on the given handle. */
DL_API unsigned char DL_CALL ReadWOEstatusWithHandle(DL_HANDLE handle, unsigned char* first, unsigned char* second,
                                                     unsigned char* third);
/* ACF bonding I/O check. 1 passed; 8 or 9 when the reader cancels or does not know the check; 2 otherwise,
 * also when the reader stops answering for 5 s while the check runs. */
DL_API unsigned char DL_CALL AcfBondingIoCheck(void);
/* As AcfBondingIoCheck, on the given handle. */
DL_API unsigned char DL_CALL AcfBondingIoCheckWithHandle(DL_HANDLE handle);

/* ---- Calibration and registers ---------------------------------------------
 * Polled while the reader is busy; not cancellable, nothing logged. A failed
 * transfer or a reply for another command gives 2; "status as given" as above.
 * Images have the caller's geometry (see "Sensor size and images") and are not corrected. */

/* Calibrates with three parameters. 1 done; 6 failed with *error_byte set; else the status as given.
 * The third parameter is sent and the results written (by every reply, busy ones too) only when both
 * result pointers are given; a null error_byte gives 2. */
DL_API unsigned char DL_CALL DoCalibration(uint16_t first, uint16_t second, uint16_t third, uint16_t* first_result,
                                           uint16_t* second_result, unsigned char* error_byte);
/* As DoCalibration, on the given handle (this reader variant reports the results two bytes earlier). */
DL_API unsigned char DL_CALL DoCalibrationWithHandle(DL_HANDLE handle, uint16_t first, uint16_t second, uint16_t third,
                                                     uint16_t* first_result, uint16_t* second_result,
                                                     unsigned char* error_byte);
/* Reads one calibration image chosen by `selector` into `image`. 1 copied, 2 otherwise (buffer untouched;
 * also when no size query has set a geometry). */
DL_API unsigned char DL_CALL OutputCalibrationImage(unsigned char* image, unsigned char selector);
/* As OutputCalibrationImage, on the given handle. */
DL_API unsigned char DL_CALL OutputCalibrationImageWithHandle(DL_HANDLE handle, unsigned char* image,
                                                              unsigned char selector);
/* Reads the stored base image into `image`. 1 copied, 2 otherwise (buffer untouched; also without a geometry). */
DL_API unsigned char DL_CALL OutputBaseImage(unsigned char* image);
/* As OutputBaseImage, on the given handle. */
DL_API unsigned char DL_CALL OutputBaseImageWithHandle(DL_HANDLE handle, unsigned char* image);
/* Reads the DAC value into *value. 1 done, else the status as given (2 for a null pointer). */
DL_API unsigned char DL_CALL OutputDAC(unsigned char* value);
/* As OutputDAC, on the given handle. */
DL_API unsigned char DL_CALL OutputDACWithHandle(DL_HANDLE handle, unsigned char* value);
/* Refreshes the stored base image. 1 done, else the status as given. */
DL_API unsigned char DL_CALL UpdateBaseImage(void);
/* Reads register `address` (bank 0) into *value. 1 done, else the status as given (2 for a null pointer). */
DL_API unsigned char DL_CALL ReadRegister(unsigned char address, unsigned char* value);
/* As ReadRegister, in the given bank. */
DL_API unsigned char DL_CALL ReadRegisterEx(unsigned char bank, unsigned char address, unsigned char* value);
/* As ReadRegister (bank 0), on the given handle. */
DL_API unsigned char DL_CALL ReadRegisterWithHandle(DL_HANDLE handle, unsigned char address, unsigned char* value);
/* Writes register `address` (bank 0). 1 done, else the status as given. */
DL_API unsigned char DL_CALL WriteRegister(unsigned char address, unsigned char value);
/* As WriteRegister, in the given bank. */
DL_API unsigned char DL_CALL WriteRegisterEx(unsigned char bank, unsigned char address, unsigned char value);
/* As WriteRegisterEx, also storing the value as the register's power-on default. */
DL_API unsigned char DL_CALL WriteRegisterAsDefault(unsigned char bank, unsigned char address, unsigned char value);
/* As WriteRegister (bank 0), on the given handle. */
DL_API unsigned char DL_CALL WriteRegisterWithHandle(DL_HANDLE handle, unsigned char address, unsigned char value);
/* As WriteRegisterAsDefault with bank 0, on the given handle. */
DL_API unsigned char DL_CALL WriteRegisterAsDefaultWithHandle(DL_HANDLE handle, unsigned char address,
                                                              unsigned char value);

/* ---- Sensor size and images ------------------------------------------------
 * The size queries set the library-wide image geometry (width × height ×
 * bytes per pixel) that sizes every image transfer; run one before reading
 * images. Image buffers hold one image of that geometry: row-major, top row
 * first, 16-bit pixels little-endian. A buffer is written only on success
 * unless stated otherwise.
 *
 * The buffer rule, for every export that reads or writes a caller's buffer:
 * an export never reads or writes more of a caller's buffer than one image
 * of the geometry the caller last asked for through the size queries below
 * (QuerySize, QuerySize_16, QuerySizeEx, QuerySizeWithHandle,
 * QuerySizeWithHandle_16) or was last handed by SmartCard_Enrollment or
 * SmartCard_Verify (their width and height, at the pixel depth the geometry
 * had), or than the size it passed (GetBufferImage). Every export that hands
 * its caller a sensor size makes that size the geometry: a buffer sized from
 * what an export returned is the size the library transfers. Until the
 * caller's first size query, the size the first connect found serves as that
 * geometry. Nothing else moves it: the size queries the library makes for
 * itself and does not hand out (the connect functions, the Begin...Procedure
 * entries, the repair of the corrected images) look at the reader's answer
 * for their own buffers and leave the caller's geometry alone, so a reader
 * that changes its size cannot make an export outgrow the caller's buffer. A reader that answers an image request with
 * another amount of data than one image of that geometry is refused: the
 * export fails (its failure result, the buffer as the export leaves it on a
 * failed transfer); the image is never cut or padded to fit. Run a new size
 * query (and size new buffers from it) when the reader has changed. */

/* Reads the sensor size; pixel depth as the reader reports it. 1 done, 2 failed. */
DL_API unsigned char DL_CALL QuerySize(int* width, int* height);
/* As QuerySize, but the geometry gets 2 bytes per pixel whatever the reader reports. */
DL_API unsigned char DL_CALL QuerySize_16(int* width, int* height);
/* As QuerySize; *bytes_per_pixel receives 1 or 2. */
DL_API unsigned char DL_CALL QuerySizeEx(int* width, int* height, unsigned char* bytes_per_pixel);
/* As QuerySize on the given handle; the geometry keeps its bytes per pixel. */
DL_API unsigned char DL_CALL QuerySizeWithHandle(DL_HANDLE handle, int* width, int* height);
/* As QuerySizeWithHandle, but the geometry gets twice the reported width and height. */
DL_API unsigned char DL_CALL QuerySizeWithHandle_16(DL_HANDLE handle, int* width, int* height);

/* Reads the sensor's raw image. 1 copied, 2 failed. */
DL_API unsigned char DL_CALL GetRawImage(unsigned char* image);
/* As GetRawImage, on the given handle. */
DL_API unsigned char DL_CALL GetRawImageWithHandle(DL_HANDLE handle, unsigned char* image);
/* Reads the current image. 1 copied, 2 failed (nothing logged). */
DL_API unsigned char DL_CALL GetCurrentImage(unsigned char* image);
/* As GetCurrentImage, on the given handle. */
DL_API unsigned char DL_CALL GetCurrentImageWithHandle(DL_HANDLE handle, unsigned char* image);
/* Reads the image kept in the reader's flash. 1 copied, 2 failed (nothing logged). */
DL_API unsigned char DL_CALL DumpFlashImage(unsigned char* image);
/* As DumpFlashImage, on the given handle. */
DL_API unsigned char DL_CALL DumpFlashImageWithHandle(DL_HANDLE handle, unsigned char* image);
/* Reads width × height bytes of the reader's image buffer, whatever the geometry. 1 copied, 2 failed
 * (at once, with nothing sent, when width × height is above 4 MiB, the most one request moves). */
DL_API unsigned char DL_CALL GetBufferImage(int width, int height, unsigned char* image);
/* Reads the image buffer (one image). 0 copied (note: 0, not 1), 2 failed. Once
 * the data request has been made, the work buffer is copied and *size set to
 * one image size even when that request failed. */
DL_API unsigned char DL_CALL SimpleGetImage(unsigned char* image, int* size);
/* As SimpleGetImage, on the given handle. */
DL_API unsigned char DL_CALL SimpleGetImageWithHandle(DL_HANDLE handle, unsigned char* image, int* size);
/* Captures a finger image. 1 captured; 0 no finger (buffer untouched); 251 a
 * transfer failed; 252 the reply was for another command; 253 other status;
 * -1 null buffer. */
DL_API int DL_CALL SimpleGetFingerprint(unsigned char* image);
/* Uploads one image. 1 or 14 accepted (the reader's final status); 6 the reader
 * refused the announcement with no-match; 2 failure or a phase ran out of its 5 s. */
DL_API unsigned char DL_CALL SimpleSentImage(unsigned char* image);
/* Does nothing and sends nothing; always 0. */
DL_API unsigned char DL_CALL SimpleSentImageWithHandle(DL_HANDLE handle, unsigned char* image);
/* Asks the reader to check the image on the sensor. 1 with *result set by the
 * reader; 7 fake finger; 2 failure, also when DoCancel ends its wait for the finger. */
DL_API unsigned char DL_CALL CheckImage(unsigned char* result);

/* ---- Finger deletion, card issuing and firmware version --------------------
 * Finger slots are 1 to 5; 255 stands for all five. The procedure starters
 * return 2 (not 1) when their thread has started, 16 while one of their kind
 * still runs; their callbacks receive a pointer to the result byte. */

/* Deletes the templates of one slot. 1 deleted, 2 failed. */
DL_API unsigned char DL_CALL DoDeleteFingerRequest(unsigned char finger);
/* Deletes one slot, or slots 1..5 in order for 255 (stopping at the first
 * failure), then settles the LEDs. 1 all deleted, 2 a deletion failed. */
DL_API unsigned char DL_CALL SmartCard_delete_finger(unsigned char finger);
/* Starts deleting all five slots on a library thread. 2 started, 16 a deletion
 * runs already (or the callback is null, or no thread could be started). */
DL_API unsigned char DL_CALL BeginDeleteEnrolledFingerProcedure(DL_RESULT_CALLBACK callback);
/* As BeginDeleteEnrolledFingerProcedure, for one slot (255: all). */
DL_API unsigned char DL_CALL BeginDeleteEnrolledByFingerIdProcedure(unsigned char finger, DL_RESULT_CALLBACK callback);
/* Issues the card. 1 issued, 2 failed. */
DL_API unsigned char DL_CALL IssueCard(void);
/* Asks whether the card is issued. 1 with *issued = 1 or 0, 2 failed. */
DL_API unsigned char DL_CALL CheckCardIssued(unsigned char* issued);
/* Issues the card on a library thread, calls back with the result, then closes
 * the reader as CloseDevice does. 2 started, 16 an issuing runs already (or
 * the callback is null, or no thread could be started). */
DL_API unsigned char DL_CALL BeginIssueCardProcedure(DL_RESULT_CALLBACK callback);
/* Copies `length` bytes of the firmware version text from `offset` on. The text
 * has 128 bytes: a negative offset or length, or offset + length beyond 128, is
 * refused with 2 before anything is sent. 1 copied, 2 refused or the transfer failed. */
DL_API unsigned char DL_CALL GetFirmwareVersion(int offset, int length, unsigned char* out);
/* As GetFirmwareVersion, on the given handle. */
DL_API unsigned char DL_CALL GetFirmwareVersionWithHandle(DL_HANDLE handle, int offset, int length, unsigned char* out);

/* ---- Vendor code, product information and flash ----------------------------
 * Nothing here is logged. The vendor code operations and CheckCTModule poll
 * while the reader is busy (not cancellable; the vendor code operations clear
 * the cancel flag); the block transfers and the secure exchange do not poll.
 * The secure exchange uses the keys of the file named by DACTYLLINK_SECURE_KEYS,
 * or the built-in defaults when it is unset; an unreadable or malformed key
 * file fails the exchange. The key file's format is described in
 * secure-keys.md, installed with the package's documentation. */

/* Short vendor code: operation 0 reads the 16-bit code into *code, 1 writes *code (with `extra`);
 * other operations are sent bare. 1 done; 6 when the reader answers 6 or "unknown command";
 * 2 on a failed transfer or a null code for operations 0 and 1; otherwise the reader's status. */
DL_API unsigned char DL_CALL VendorCodeOperation(unsigned char operation, uint16_t* code, unsigned char extra);
/* As VendorCodeOperation, on the given handle. */
DL_API unsigned char DL_CALL VendorCodeOperationWithHandle(DL_HANDLE handle, unsigned char operation, uint16_t* code,
                                                           unsigned char extra);
/* Long vendor code: operation 0x80 reads 8 bytes into code[0..7], 0x81 writes code[0..7].
 * Results as VendorCodeOperation. */
DL_API unsigned char DL_CALL VendorCodeOperationEx(unsigned char operation, unsigned char* code);
/* As VendorCodeOperationEx, on the given handle. */
DL_API unsigned char DL_CALL VendorCodeOperationWithHandleEx(DL_HANDLE handle, unsigned char operation,
                                                             unsigned char* code);
/* Writes a long vendor code of `length` bytes (the rest of its 8 bytes sent as 0).
 * 0 written; -1 length not in 1..8; -2 null pointer; -3 the reader did not confirm. */
DL_API int DL_CALL WriteVendorCode(const unsigned char* code, int length);
/* Reads the 32-byte scrambled challenge into challenge[0..31]. 1 read; 2 failed (nothing copied). */
DL_API unsigned char DL_CALL GetSecureVendorCode(unsigned char* challenge);
/* Reads a short challenge into challenge[0..7] (the eighth byte is always 0). 1 read; 2 failed. */
DL_API unsigned char DL_CALL GetSecureVendorCodeWithHandle(DL_HANDLE handle, unsigned char* challenge);
/* Proves the 16-bit vendor code to the current reader. 1 accepted; 2 otherwise. */
DL_API unsigned char DL_CALL ConfirmSecureVendorCode(uint16_t vendor_code);
/* As ConfirmSecureVendorCode on the given handle, from a short challenge. 1 accepted; 2 otherwise. */
DL_API unsigned char DL_CALL ConfirmSecureVendorCodeWithHandle(DL_HANDLE handle, uint16_t vendor_code);
/* Connects to the one reader present (as CheckDeviceConnection), sets its device status 1 and proves
 * `length` (0..8) code bytes. 0 accepted; -1 length not in 0..8; -2 null pointer; 2 key file unusable,
 * connect failed or the response could not be sent; -3 challenge not read; 250 verdict not read;
 * 251 verdict for another command; 252 rejected. The reader stays connected. */
DL_API int DL_CALL ConfirmSecureVendorCodeEx(const unsigned char* code, int length);
/* As ConfirmSecureVendorCodeWithHandle with 8 code bytes code[0..7]. 1 accepted; 2 otherwise. */
DL_API unsigned char DL_CALL ConfirmSecureVendorCodeWithHandleEx(DL_HANDLE handle, const unsigned char* code);
/* Asks for the CT module; *module receives the reader's answer on success. Results as VendorCodeOperation
 * (2 for a null pointer). */
DL_API unsigned char DL_CALL CheckCTModule(unsigned char* module);
/* Product information block: operation 0 reads `length` bytes into data, nonzero writes them.
 * 1 done; 2 otherwise (also when the reader is busy). Bytes 0..1 of the 62-byte block are the
 * customer code (little-endian), byte 61 the initial limit time. */
DL_API unsigned char DL_CALL ProductInfoOperation(unsigned char operation, uint16_t length, unsigned char* data);
/* As ProductInfoOperation, on the given handle. */
DL_API unsigned char DL_CALL ProductInfoOperationWithHandle(DL_HANDLE handle, unsigned char operation, uint16_t length,
                                                            unsigned char* data);
/* Flash data block: as ProductInfoOperation. 1 done; 2 otherwise. */
DL_API unsigned char DL_CALL FlashOperation(unsigned char operation, uint16_t length, unsigned char* data);
/* As FlashOperation, on the given handle. */
DL_API unsigned char DL_CALL FlashOperationWithHandle(DL_HANDLE handle, unsigned char operation, uint16_t length,
                                                      unsigned char* data);
/* Sets the initial limit time to 0 by read, modify, write and read-back.
 * 0 done and verified; -1 read failed; -2 write failed; -3 read-back failed; -4 read-back differs. */
DL_API int DL_CALL ZeroInitialLimitTime(void);
/* As ZeroInitialLimitTime, setting the initial limit time to 10. */
DL_API int DL_CALL SetInitialLimitTime_10(void);

/* ---- Verification and identification ---------------------------------------
 * The card does the matching. Verification and identification can be
 * cancelled with DoCancel from another thread; DoCancel sends its cancel to
 * the reader only after they have returned. */

/* 1 a finger is on the sensor, 0 none, -1 the transfer failed or the reply was for another command. */
DL_API int DL_CALL IsFingerOn(void);
/* 0 with *state = 1 (finger), 13 or 15 (no finger; every other state reads 13); -1 as IsFingerOn (*state untouched). */
DL_API int DL_CALL FingerStatus(unsigned char* state);
/* Verifies the finger on the sensor against one slot. 5 match, 6 no match,
 * 7 fake finger; 8 cancelled: DoCancel was called while it waited, or the
 * reader answered cancelling to the start of a step; 9 the reader does not know
 * the command; 2 failure, also when the reader cannot be reached for 5 s. */
DL_API unsigned char DL_CALL DoVerifyRequest(unsigned char finger);
/* Identifies the finger on the sensor among all slots. 5 with *matched_finger
 * set, 6 no match, 8 cancelled, 2 failure. */
DL_API unsigned char DL_CALL DoIdentifyRequest(unsigned char* matched_finger);
/* As DoIdentifyRequest, for an uploaded image (one image) instead of a fresh
 * capture; a refused upload returns its own result (6, 2, or the reader's 14). */
DL_API unsigned char DL_CALL DoIdentifyRequestEx(unsigned char* matched_finger, unsigned char* image);
/* Reads the two matching times the reader reports (unit set by the reader). 1 with both set, 2 the transfer failed. */
DL_API unsigned char DL_CALL GetVerifyPeriod(int* first, int* second);
/* Starts the verify procedure: one identification on a library thread. The
 * callback gets 18 (waiting for the finger; again after each inconclusive
 * attempt), then one final report: 5 or 6 with the matched finger byte
 * (valid during the call) and the display image (8-bit, of the size the
 * reader reported when the run started, readable up to the caller's
 * geometry too; valid until CompleteVerifyProcedure), 2 failure (also when its size query or the image
 * read fails: a run always ends with a final report), or 20 cancelled. DoCancel also calls
 * it with 8 on the cancelling thread while the procedure runs. The reader stays open.
 * 1 started; 2 null callback, a procedure runs already, or no thread could be started. */
DL_API unsigned char DL_CALL BeginVerifyProcedure(DL_VERIFY_CALLBACK callback);
/* CheckDeviceConnection (2 if it fails), device status 1, a size query (2 if
 * it fails, else width and height are set to the reader's answer, which
 * becomes the geometry image buffers are sized by, at the pixel depth it
 * had), then BeginVerifyProcedure and its result. */
DL_API unsigned char DL_CALL SmartCard_Verify(int* width, int* height, DL_VERIFY_CALLBACK callback);

/* ---- Enrollment ----------------------------------------------------------
 * A slot is enrolled over several presses: DoEnrollRequest starts a capture,
 * CheckEnrollStatus waits for it, GetEnrollImage reads the press. */

/* Reads how many templates a slot holds. 1 with *amount set, 2 failed. */
DL_API unsigned char DL_CALL QueryEnrollAmount(unsigned char finger, int* amount);
/* Starts one enrollment capture for the slot. 1 started, 2 failed or cancelled. */
DL_API unsigned char DL_CALL DoEnrollRequest(unsigned char finger);
/* Waits until the reader has taken the press. 1 accepted, 7 fake finger, 8 cancelled, 2 failed. */
DL_API unsigned char DL_CALL CheckEnrollStatus(void);
/* Uploads one image with a parameter byte on the given handle. 1 accepted; 6
 * the reader refused the announcement with no-match; 2 failure or a phase ran out of its 5 s. */
DL_API unsigned char DL_CALL RegModuleEx(DL_HANDLE handle, unsigned char parameter, unsigned char* image);
/* Templates a finger may hold: *count = 16 when the firmware version contains
 * "56SH", else 8. 1 done, 2 the firmware version could not be read. */
DL_API unsigned char DL_CALL max_enroll_per_finger(unsigned char* count);
/* Starts the enrollment procedure on a library thread: `steps` accepted presses
 * for the slot (templates already in it are deleted first). The callback gets,
 * on that thread: 18 waiting for the finger; 19 press captured; 1 press accepted
 * (display image); 7 fake finger, once without and once with the image (the
 * press is asked again); 17 enrolled, 2 s after the last press (display image);
 * 8 then, 2 s later, 20 when cancelled (reader left open); 2 on any other
 * failure of a press, then, after 2 s and the LED settling, the final report. A failed
 * procedure ends with a final report of the last step result (2 when none
 * ran, also for steps = 0) and closes the reader as CloseDevice does. The
 * display image is width × height 8-bit pixels of the size the reader
 * reported when the procedure started (the size SmartCard_Enrollment
 * reports); it may always be read up to the width × height of the caller's
 * geometry too. Valid until the next report or CompleteEnrollmentProcedure.
 * 1 started; 2 null callback, a procedure runs already, or no thread could be started. */
DL_API unsigned char DL_CALL BeginEnrollmentProcedure(unsigned char finger, unsigned char steps,
                                                      DL_ENROLL_CALLBACK callback);
/* CheckDeviceConnection (2 if it fails), device status 1, a size query (2 if
 * it fails, else width and height are set to the reader's answer, which
 * becomes the geometry image buffers are sized by, at the pixel depth it
 * had), then BeginEnrollmentProcedure and its result. */
DL_API unsigned char DL_CALL SmartCard_Enrollment(unsigned char finger, unsigned char steps, int* width, int* height,
                                                  DL_ENROLL_CALLBACK callback);
/* Frees the display image of the enrollment and verify procedures; returns 1.
 * Call it after the procedure has ended: a procedure still running keeps its
 * own image and still counts as running. CompleteVerifyProcedure is the same entry. */
DL_API unsigned char DL_CALL CompleteEnrollmentProcedure(void);
/* Second name of CompleteEnrollmentProcedure. */
DL_API unsigned char DL_CALL CompleteVerifyProcedure(void);
/* DoCancel and its result. StopVerifyProcedure, SmartCard_StopEnroll and SmartCard_StopVerify are the same entry. */
DL_API unsigned char DL_CALL StopEnrollmentProcedure(void);
/* Second name of StopEnrollmentProcedure. */
DL_API unsigned char DL_CALL StopVerifyProcedure(void);
/* Second name of StopEnrollmentProcedure. */
DL_API unsigned char DL_CALL SmartCard_StopEnroll(void);
/* Second name of StopEnrollmentProcedure. */
DL_API unsigned char DL_CALL SmartCard_StopVerify(void);

/* ---- Corrected images and display conversion -------------------------------
 * The images of enrollment, verification and identification come back with
 * the sensor's defective pixels repaired (found at connect; see
 * sew_patch_enable). Buffers hold one image of the caller's geometry. */

/* Reads the image of the last identification. 1 copied and repaired, 2 failed (buffer untouched). */
DL_API unsigned char DL_CALL GetIdentifyImage(unsigned char* image);
/* Clears the cancel flag and reads the image of the last enrollment press. 1 copied and repaired, 2 failed. */
DL_API unsigned char DL_CALL GetEnrollImage(unsigned char* image);
/* Clears the cancel flag and reads the image of the last verification. 1 copied and repaired, 2 failed (nothing
 * logged). */
DL_API unsigned char DL_CALL GetVerifyImage(unsigned char* image);
/* Converts a 16-bit image (width × height little-endian pixels, left unchanged)
 * into an 8-bit display image of width × height bytes (white background). 0
 * converted; -1 nothing converted: the current geometry is not 16-bit, a
 * buffer is null or a size negative. */
DL_API int DL_CALL Trans16To8Img(const unsigned char* image16, unsigned char* image8, int width, int height);

/* ---- Connect functions ---------------------------------------------------
 * Each connect function starts the diagnostic log, finds the reader, opens it
 * as the current reader (closing the previous one), checks it and builds the
 * map of the sensor's defective pixels. The functions without arguments look
 * for the vendor word "kest" and the product word "finger_module" and refuse
 * when more than one such reader is present (closing the current reader). A
 * refused reader is closed; when only the defect map fails, the result is 2
 * but the reader stays open. */

/* Opens the first reader whose path matches the words. 1 connected; 2 no
 * matching reader, the open failed or the defect map failed; 0 the device set
 * could not be enumerated. */
DL_API int DL_CALL DeviceConnection(const wchar_t* vendor, const wchar_t* product);
/* Connects to the one reader and accepts the firmware types JC, US, TB and KS. 1 connected, 2 otherwise. */
DL_API int DL_CALL CheckDeviceConnection(void);
/* As CheckDeviceConnection, accepting every firmware type. */
DL_API int DL_CALL CheckDeviceConnectionNoFwCheck(void);
/* As CheckDeviceConnection, accepting a reader whose two firmware-type letters
 * occur anywhere in `accepted_types` (for example L"JCUSKS"; empty accepts none). */
DL_API int DL_CALL CheckDeviceConnectionWithFirmwareVer(const wchar_t* accepted_types);
/* As CheckDeviceConnection, also requiring the reader's vendor code (product
 * information bytes 0..1, little-endian) to equal the low 16 bits of `vendor_code`. */
DL_API int DL_CALL GetDevConnectionByVendorCode(int vendor_code);
/* CheckDeviceConnection, then sets the device status to 1. 1 connected, 2 the connect failed. */
DL_API int DL_CALL OpenDevice(void);
/* Sets the device status to 0 and closes the current reader. */
DL_API void DL_CALL CloseDevice(void);

/* @@DACTYLLINK_EXPORTS_END@@ (later families are added above this line) */

#ifdef __cplusplus
}
#endif

#endif /* DACTYLLINK_DACTYLLINK_H */
