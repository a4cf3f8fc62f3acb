// The finger slots an enrolment has begun to fill and not yet finished or
// cleared. The record lives in memory and in a small file of the tool's
// folder ("PartialSlots.dat"): it is written before an enrolment takes its
// first press and cleared when the run ends either way, so a tool that ended
// abruptly (killed, the power gone) leaves it behind, and the next start or
// the next plug-in deletes what that run left on the card.
//
// Each slot is kept with the number of steps its run was to take: a slot that
// holds that many (or none) is not a half-filled one and is never deleted.
//
// Safe from any thread: the flows mark and clear, the UI thread reads.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace dactyl::station {

class PartialSlots {
 public:
  struct Slot {
    int finger = 0;
    int steps = 0;  // the run's steps: a complete enrolment holds this many
    bool operator==(const Slot&) const = default;
  };

  // With an empty folder the record is kept in memory only.
  explicit PartialSlots(std::string folder = {});

  // What the file of `folder` holds; a missing, unreadable or malformed file
  // holds nothing (the reason of an unreadable one goes to standard error).
  void Load();

  // The run on `finger` is about to take its presses, `steps` in all.
  void Mark(int finger, int steps);
  // The slot is complete, deleted, or taken over by another run.
  void Clear(int finger);
  std::vector<Slot> Marked() const;
  bool Any() const;

  // Whether a slot holding `count` templates is what a run of `steps` left
  // half-filled: some, but not all of them.
  static bool HalfFilled(int count, int steps) { return count > 0 && count < steps; }

  static const char* FileName() { return "PartialSlots.dat"; }
  // The file's text for `slots`, and the slots a text names (lines "finger
  // steps"; anything else is skipped).
  static std::string Format(const std::vector<Slot>& slots);
  static std::vector<Slot> Parse(const std::string& text);

 private:
  void SaveLocked();
  std::vector<Slot> MarkedLocked() const;

  mutable std::mutex m_mutex;
  std::string m_folder;
  std::array<int, 6> m_steps{};  // by finger 1-5; 0: not marked
};

}  // namespace dactyl::station
