/*
 * Keeps per-finger step counts in a six-entry array guarded by one mutex, index 0 unused, and
 * mirrors them to a small text file in the folder. Load replaces the array from the file; Mark and
 * Clear change one entry and rewrite the file while still holding the lock, through SaveLocked,
 * which writes the file atomically or removes it when nothing is marked. Parse and Format are the
 * file's text format, one "finger steps" line per slot.
 */
#include "station/core/partial_slots.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"
#include "station/core/text.h"

namespace dactyl::station {

namespace {

// Five short lines; anything larger is not this file.
constexpr std::int64_t kFileLimit = 4 * 1024;

bool IsFinger(int finger) { return finger >= 1 && finger <= 5; }

}  // namespace

PartialSlots::PartialSlots(std::string folder) : m_folder(std::move(folder)) {}

std::string PartialSlots::Format(const std::vector<Slot>& slots) {
  std::string text;
  for (const Slot& slot : slots) text += std::to_string(slot.finger) + " " + std::to_string(slot.steps) + "\n";
  return text;
}

std::vector<PartialSlots::Slot> PartialSlots::Parse(const std::string& text) {
  std::vector<Slot> slots;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Slot slot;
    std::string rest;
    // A line needs exactly two integers: "3 12" is kept, "3" or "3 12 x" is skipped.
    if (!(fields >> slot.finger >> slot.steps) || (fields >> rest)) continue;
    // Out-of-range fingers or step counts drop the line, so an index into m_steps stays within 1
    // to 5.
    if (!IsFinger(slot.finger) || slot.steps < 1 || slot.steps > 255) continue;
    slots.push_back(slot);
  }
  return slots;
}

void PartialSlots::Load() {
  if (m_folder.empty()) return;
  const std::string path = JoinPath(m_folder, FileName());
  const FileReadResult read = ReadRegularFile(path, kFileLimit);
  std::lock_guard lock(m_mutex);
  // Reset before filling so a missing or unreadable file leaves nothing marked; a finger listed
  // twice keeps its last line.
  m_steps = {};
  if (read.status == FileReadStatus::Read) {
    for (const Slot& slot : Parse(read.bytes)) m_steps[static_cast<std::size_t>(slot.finger)] = slot.steps;
  } else if (read.status != FileReadStatus::Missing) {
    std::fprintf(stderr, "DactylStation: %s cannot be read (%s): the slots an earlier run left are not cleared\n",
                 path.c_str(), read.reason.c_str());
  }
}

void PartialSlots::Mark(int finger, int steps) {
  if (!IsFinger(finger) || steps < 1) return;
  std::lock_guard lock(m_mutex);
  m_steps[static_cast<std::size_t>(finger)] = steps;
  SaveLocked();
}

void PartialSlots::Clear(int finger) {
  if (!IsFinger(finger)) return;
  std::lock_guard lock(m_mutex);
  // Already clear: no rewrite of the file.
  if (m_steps[static_cast<std::size_t>(finger)] == 0) return;
  m_steps[static_cast<std::size_t>(finger)] = 0;
  SaveLocked();
}

std::vector<PartialSlots::Slot> PartialSlots::Marked() const {
  std::lock_guard lock(m_mutex);
  return MarkedLocked();
}

bool PartialSlots::Any() const { return !Marked().empty(); }

std::vector<PartialSlots::Slot> PartialSlots::MarkedLocked() const {
  std::vector<Slot> slots;
  for (int finger = 1; finger <= 5; ++finger) {
    const int steps = m_steps[static_cast<std::size_t>(finger)];
    if (steps != 0) slots.push_back({finger, steps});
  }
  return slots;
}

void PartialSlots::SaveLocked() {
  if (m_folder.empty()) return;
  const std::string path = JoinPath(m_folder, FileName());
  const std::vector<Slot> slots = MarkedLocked();
  if (!slots.empty()) {
    WriteFileAtomically(path, Format(slots), "the record of half-filled slots");
    return;
  }
  // Nothing is half-filled: no file. Only a regular file of that name is
  // removed; a link or anything else there is left alone.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(PathFromUtf8(path), error);
  // symlink_status does not follow links, so is_regular_file is false for a link even to a regular
  // file; errors are ignored.
  if (!error && std::filesystem::is_regular_file(status)) std::filesystem::remove(PathFromUtf8(path), error);
}

}  // namespace dactyl::station
