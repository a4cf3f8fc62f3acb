// The state file: round trip, refusal of damaged files, atomic replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "simulator/card/os_files.h"
#include "simulator/card/state_file.h"
#include "temp_dir.h"

namespace dactyl::sim {
namespace {

StoredState sample() {
  // The state has two templates in slot 0, one in slot 4, and non-default values elsewhere, so a
  // decoder that dropped or mixed up a field would fail the equality check.
  StoredState s;
  s.slots[0] = {{1, 2, 3}, {4, 5}};
  s.slots[4] = {{9}};
  s.issued = true;
  s.vendor_code = {8, 7, 6, 5, 4, 3, 2, 1};
  s.product_info[61] = 0;
  s.flash[100] = 0x42;
  s.register_defaults[0x0212] = 0x34;
  s.vcb = 0x33;
  s.dac = 200;
  s.base_dac = 180;
  return s;
}

std::vector<std::uint8_t> read_all(const std::filesystem::path& file) {
  // The file is opened in binary mode so every byte comes back unchanged.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StateFile, RoundTrip) {
  const auto state = sample();
  std::string error;
  // `decode_state` fills `error` when it refuses, and the ASSERT prints that text.
  auto decoded = decode_state(encode_state(state), &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(*decoded, state);
}

TEST(StateFile, RefusesDamagedBytes) {
  const auto good = encode_state(sample());
  struct Damage {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  auto flipped = good;
  // A single flipped bit at offset 40 must be caught. This assumes the encoding is longer than 40
  // bytes.
  flipped[40] ^= 0x01;
  auto wrong_magic = good;
  wrong_magic[0] = 'X';
  auto longer = good;
  // A trailing extra byte is refused too, so the decoder must check that it used the whole input.
  longer.push_back(0);
  const Damage cases[] = {{"empty", {}},
                          {"truncated", {good.begin(), good.end() - 5}},
                          {"flipped", flipped},
                          {"magic", wrong_magic},
                          {"trailing", longer}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(decode_state(c.bytes, &error)) << c.name;
    // Every refusal must also come with a reason.
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(StateFile, RefusesConsistentButImpossibleContents) {
  // A valid checksum over a slot claiming 17 templates.
  StoredState s;
  // 17 single-byte templates in one slot. The encoding is valid, and the refusal must come from
  // checking the contents, with an error that mentions "templates".
  s.slots[2].assign(17, {1});
  std::string error;
  EXPECT_FALSE(decode_state(encode_state(s), &error));
  EXPECT_NE(error.find("templates"), std::string::npos);
}

TEST(StateFile, SavesAtomicallyAndLoads) {
  test::TempDir dir;
  const auto file = dir.path() / "card.state";
  // A file that does not exist yet is reported as Missing, not as an error.
  EXPECT_EQ(load_state_file(file).outcome, LoadedState::Outcome::Missing);
  std::string error;
  ASSERT_TRUE(save_state_file(file, StoredState{}, &error)) << error;
  // The second save replaces the file the first one created.
  ASSERT_TRUE(save_state_file(file, sample(), &error)) << error;
  auto loaded = load_state_file(file);
  ASSERT_EQ(loaded.outcome, LoadedState::Outcome::Loaded);
  EXPECT_EQ(loaded.state, sample());
  // After the saves the folder must hold exactly one entry, the state file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

  // A 7-byte file that is not a state file must load as Corrupt, with an error naming the file.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "garbage";
  loaded = load_state_file(file);
  EXPECT_EQ(loaded.outcome, LoadedState::Outcome::Corrupt);
  EXPECT_NE(loaded.error.find(file.string()), std::string::npos);
  EXPECT_EQ(read_all(file).size(), 7u);  // loading never touches the file
}

TEST(StateFile, OnlyRegularFilesOfASaneSizeAreRead) {
  test::TempDir dir;
  const auto folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  const auto fifo = dir.path() / "fifo";  // nobody writes: a blocking open would never return
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = dir.path() / "huge";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, kMaxStateFileBytes + 1);  // sparse: costs no disk
  struct Case {
    std::filesystem::path file;
    const char* says;
  };
  for (const auto& c : {Case{folder, "is a folder"}, Case{fifo, "not a regular file"},
                        Case{"/dev/null", "not a regular file"}, Case{huge, "more than any card state"}}) {
    auto loaded = load_state_file(c.file);
    EXPECT_EQ(loaded.outcome, LoadedState::Outcome::Unusable) << c.file;
    EXPECT_NE(loaded.error.find(c.file.string()), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find(c.says), std::string::npos) << loaded.error;
  }
}

TEST(StateFile, AFailedSaveLeavesTheOldFile) {
  test::TempDir dir;
  const auto file = dir.path() / "card.state";
  std::string error;
  ASSERT_TRUE(save_state_file(file, sample(), &error));
  const auto before = read_all(file);
  // A folder with the temporary file's name blocks the save before the real file is touched.
  std::filesystem::create_directory(dir.path() / "card.state.tmp");  // the temporary cannot be created
  EXPECT_FALSE(save_state_file(file, StoredState{}, &error));
  EXPECT_FALSE(error.empty());
  // The failed save left the previous contents byte for byte.
  EXPECT_EQ(read_all(file), before);
}

// The file's mode is the owner's word: a read-only card stays as it is (even
// for a user who could replace it), and a private one stays private.
TEST(StateFile, ASaveKeepsTheFilesMode) {
  test::TempDir dir;
  const auto file = dir.path() / "card.state";
  std::string error;
  ASSERT_TRUE(save_state_file(file, sample(), &error));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // The replacement keeps the 0600 mode the owner set, rather than taking a default mode.
  ASSERT_TRUE(save_state_file(file, StoredState{}, &error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(save_state_file(file, sample(), &error));
  const auto before = read_all(file);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // With mode 0444 the save is refused with a "read-only" error. The contents and the mode stay as
  // they were.
  EXPECT_FALSE(save_state_file(file, StoredState{}, &error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  EXPECT_EQ(read_all(file), before);
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// One card, one run: a second lock on the same state file is refused at
// once, naming the holder, until the first is let go.
TEST(StateFile, OneRunAtATimeHoldsACard) {
  test::TempDir dir;
  const auto file = dir.path() / "card.state";
  auto first = lock_state_file(file);
  ASSERT_EQ(first.outcome, StateLockOutcome::Outcome::Taken) << first.why;
  // Even within the same process, the second attempt is refused rather than shared. It gets no
  // lock object.
  auto second = lock_state_file(file);
  EXPECT_EQ(second.outcome, StateLockOutcome::Outcome::Held);
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_NE(second.why.find("in use by another run (process " + std::to_string(::getpid()) + ")"), std::string::npos)
      << second.why;
  EXPECT_NE(second.why.find(file.string()), std::string::npos) << second.why;
  // Resetting the first lock object releases the lock, so the next attempt takes it again.
  first.lock.reset();
  EXPECT_EQ(lock_state_file(file).outcome, StateLockOutcome::Outcome::Taken);
}

}  // namespace
}  // namespace dactyl::sim
