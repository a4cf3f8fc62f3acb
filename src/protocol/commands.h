// The vendor command protocol: opcode, status codes and the command table.
// The status codes are the public header's result codes: one definition, two
// names (the protocol's own here, the C callers' DL_ ones there).
#pragma once

#include <cstdint>

#include "dactyllink/dactyllink.h"

namespace dactyl::protocol {

inline constexpr std::uint8_t VENDOR_OPCODE = 0xE0;

// Byte 1 of every status block.
inline constexpr std::uint8_t CODE_OK = DL_CODE_OK;
inline constexpr std::uint8_t CODE_ERROR = DL_CODE_ERROR;
inline constexpr std::uint8_t CODE_BUSY = DL_CODE_BUSY;
inline constexpr std::uint8_t CODE_MATCH = DL_CODE_MATCH;
inline constexpr std::uint8_t CODE_NOT_MATCH = DL_CODE_NOT_MATCH;
inline constexpr std::uint8_t CODE_FAKE_FINGER = DL_CODE_FAKE_FINGER;
inline constexpr std::uint8_t CODE_CANCELING = DL_CODE_CANCELING;
inline constexpr std::uint8_t CODE_UNKNOWN_CMD = DL_CODE_UNKNOWN_CMD;
// Finger states that only the finger-status command reports.
inline constexpr std::uint8_t CODE_FINGER_STATE_13 = DL_CODE_FINGER_STATE_13;
inline constexpr std::uint8_t CODE_FINGER_STATE_15 = DL_CODE_FINGER_STATE_15;
// The second accepting status of an image upload's final step.
inline constexpr std::uint8_t CODE_UPLOAD_FINAL = DL_CODE_UPLOAD_FINAL;
// What a procedure starter answers while one of its kind still runs.
inline constexpr std::uint8_t CODE_PROCEDURE_RUNNING = DL_CODE_PROCEDURE_RUNNING;

// The procedure callbacks' own events.
inline constexpr std::uint8_t EVT_ENROLL_DONE = DL_EVT_ENROLL_DONE;
inline constexpr std::uint8_t EVT_WAIT_FINGER = DL_EVT_WAIT_FINGER;
inline constexpr std::uint8_t EVT_FINGER_CAPTURED = DL_EVT_FINGER_CAPTURED;
inline constexpr std::uint8_t EVT_CANCELLED = DL_EVT_CANCELLED;

// Every command code the library sends; the card answers per (code, stage).
inline constexpr std::uint8_t CMD_ENROLL_REQUEST = 0x10;
inline constexpr std::uint8_t CMD_CHECK_ENROLL_STATUS = 0x11;
inline constexpr std::uint8_t CMD_GET_ENROLL_IMAGE = 0x12;
inline constexpr std::uint8_t CMD_QUERY_ENROLL_AMOUNT = 0x13;
inline constexpr std::uint8_t CMD_DELETE_FINGER = 0x14;
inline constexpr std::uint8_t CMD_VERIFY_REQUEST = 0x20;
inline constexpr std::uint8_t CMD_CHECK_VERIFY_STATUS = 0x21;
inline constexpr std::uint8_t CMD_GET_VERIFY_IMAGE = 0x22;
inline constexpr std::uint8_t CMD_IDENTIFY_REQUEST = 0x23;
inline constexpr std::uint8_t CMD_GET_IDENTIFY_IMAGE = 0x24;
inline constexpr std::uint8_t CMD_INITIAL_DEVICE = 0x30;
inline constexpr std::uint8_t CMD_GET_CURRENT_IMAGE = 0x31;
inline constexpr std::uint8_t CMD_GET_FIRMWARE_VERSION = 0x32;
inline constexpr std::uint8_t CMD_CANCEL = 0x33;
inline constexpr std::uint8_t CMD_QUERY_SIZE = 0x34;
inline constexpr std::uint8_t CMD_CHECK_IDENTIFY_STATUS = 0x35;
inline constexpr std::uint8_t CMD_ISSUE_CARD = 0x36;
inline constexpr std::uint8_t CMD_CHECK_CARD_ISSUED = 0x37;
inline constexpr std::uint8_t CMD_CHECK_IMAGE = 0x38;
inline constexpr std::uint8_t CMD_GET_BUFFER_IMAGE = 0x39;
inline constexpr std::uint8_t CMD_SEND_IMAGE = 0x3B;
inline constexpr std::uint8_t CMD_CHANGE_LEDS_STATUS = 0x3D;
inline constexpr std::uint8_t CMD_CHANGE_DEV_STATUS = 0x3E;
inline constexpr std::uint8_t CMD_GET_G55_STATUS = 0x40;
inline constexpr std::uint8_t CMD_GET_IC_TYPE = 0x41;
inline constexpr std::uint8_t CMD_SENSOR_IO_CHECK = 0x42;
inline constexpr std::uint8_t CMD_MODULE_IO_CHECK = 0x43;
inline constexpr std::uint8_t CMD_ENTER_SENSING_MODE = 0x44;
inline constexpr std::uint8_t CMD_GET_CURRENT_DATA = 0x45;
inline constexpr std::uint8_t CMD_DO_CALIBRATION = 0x46;
inline constexpr std::uint8_t CMD_OUTPUT_CALIBRATION_IMAGE = 0x47;
inline constexpr std::uint8_t CMD_OUTPUT_DAC = 0x48;
inline constexpr std::uint8_t CMD_OUTPUT_BASE_IMAGE = 0x49;
inline constexpr std::uint8_t CMD_ENTER_WOE = 0x4A;
inline constexpr std::uint8_t CMD_EXIT_WOE = 0x4B;
inline constexpr std::uint8_t CMD_READ_WOE_STATUS = 0x4C;
inline constexpr std::uint8_t CMD_ENTER_TEST_MODE = 0x4D;
inline constexpr std::uint8_t CMD_EXIT_TEST_MODE = 0x4E;
inline constexpr std::uint8_t CMD_GET_RAW_IMAGE = 0x4F;
inline constexpr std::uint8_t CMD_READ_REGISTER = 0x50;
inline constexpr std::uint8_t CMD_WRITE_REGISTER = 0x51;
inline constexpr std::uint8_t CMD_SWITCH_TO_BOOT = 0x52;
inline constexpr std::uint8_t CMD_RF_CONNECTION = 0x53;
inline constexpr std::uint8_t CMD_ACF_BONDING_IO_CHECK = 0x54;
inline constexpr std::uint8_t CMD_UPDATE_BASE_IMAGE = 0x59;
inline constexpr std::uint8_t CMD_VENDOR_CODE = 0x60;
inline constexpr std::uint8_t CMD_GET_SECURE_VENDOR_CODE = 0x61;
inline constexpr std::uint8_t CMD_CONFIRM_SECURE_VENDOR_CODE = 0x62;
inline constexpr std::uint8_t CMD_CHECK_CT_MODULE = 0x63;
inline constexpr std::uint8_t CMD_DUMP_FLASH_IMAGE = 0x64;
inline constexpr std::uint8_t CMD_FLASH_OPERATION = 0x66;
inline constexpr std::uint8_t CMD_PRODUCT_INFO = 0x68;
inline constexpr std::uint8_t CMD_GET_VERIFY_PERIOD = 0x69;
inline constexpr std::uint8_t CMD_FINGER_STATUS = 0x70;
inline constexpr std::uint8_t CMD_GET_VCB = 0x71;
inline constexpr std::uint8_t CMD_SET_VCB = 0x72;
inline constexpr std::uint8_t CMD_AUTO_TEST = 0x78;

// The whole table, in code order; the virtual reader answers exactly these.
inline constexpr std::uint8_t kAllCommandCodes[] = {
    0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22, 0x23, 0x24, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3B, 0x3D, 0x3E, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
    0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x59, 0x60, 0x61, 0x62, 0x63, 0x64, 0x66, 0x68, 0x69, 0x70, 0x71, 0x72, 0x78};
static_assert(sizeof(kAllCommandCodes) == 57);

// Per-request time-outs in seconds used by the command table.
inline constexpr std::uint32_t kTimeout3 = 3;
inline constexpr std::uint32_t kTimeout5 = 5;
inline constexpr std::uint32_t kTimeout10 = 10;
inline constexpr std::uint32_t kTimeout15 = 15;

}  // namespace dactyl::protocol
