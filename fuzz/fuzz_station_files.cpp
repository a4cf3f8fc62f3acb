// The operator tool's two file readers, without a window: Config.dat and a
// dropped 8-bit bitmap. A first byte chooses the reader (bit 0; for Config.dat
// also the scramble word) and what lies at the file's path (bits 5-7): the
// file itself, a symbolic link to it, a FIFO, a folder, a dangling link or a
// link to /dev/zero. For bitmaps two signed 16-bit numbers give the size the
// tool expects. The rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "input_stream.h"
#include "scratch_folder.h"
#include "station/core/bitmap_file.h"
#include "station/core/config_utility.h"

namespace {

namespace station = dactyl::station;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string scratch_path(const std::filesystem::path& path) { return path.string(); }

enum class Form { Regular, LinkToFile, Fifo, Folder, DanglingLink, LinkToDevZero };

// Puts `content` at `name` in the scratch folder in the form asked for; true
// when it is the regular file itself (the only form the tool may read).
bool place(const dactyl::fuzz::ScratchFolder& scratch, const std::string& name, std::span<const std::uint8_t> content,
           Form form, std::filesystem::path* path) {
  *path = scratch.path() / name;
  if (form == Form::Regular) {
    *path = scratch.file(name, content);
    return true;
  }
  const auto real = scratch.file("content", content);
  const std::string at = path->string();
  switch (form) {
    case Form::LinkToFile: check(::symlink(real.string().c_str(), at.c_str()) == 0); break;
    case Form::Fifo: check(::mkfifo(at.c_str(), 0600) == 0); break;
    case Form::Folder: check(::mkdir(at.c_str(), 0700) == 0); break;
    case Form::DanglingLink: check(::symlink((scratch.path() / "absent").string().c_str(), at.c_str()) == 0); break;
    case Form::LinkToDevZero: check(::symlink("/dev/zero", at.c_str()) == 0); break;
    case Form::Regular: break;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dactyl::fuzz::InputStream input(data, size);
  const std::uint8_t how = input.byte();
  const dactyl::fuzz::ScratchFolder scratch;
  const int form_bits = how >> 5;
  const Form form = form_bits <= 5 ? static_cast<Form>(form_bits) : Form::Regular;
  std::filesystem::path file;

  if (how % 2 == 0) {
    const std::uint16_t words[] = {station::CONFIG_SCRAMBLE_WORD, 0, static_cast<std::uint16_t>(how << 8 | how)};
    const std::uint16_t word = words[(how / 2) % 3];
    const auto content = input.rest();
    const bool regular = place(scratch, "Config.dat", content, form, &file);
    station::ConfigRecord record;
    // Read whenever it is the regular file (of a size the tool accepts),
    // refused, never followed or waited on, otherwise.
    const int read = station::CConfigUtility::LoadConfig(&record, "Config.dat", scratch_path(file.parent_path()), word);
    check(read == (regular && static_cast<std::int64_t>(content.size()) <= station::kConfigFileLimit ? 1 : 0));
    if (read == 0) check(record == station::ConfigRecord{});
    // The filter stays a terminated string whatever the file held.
    bool terminated = false;
    for (wchar_t c : record.FW_FILTER) terminated = terminated || c == L'\0';
    check(terminated);
    return 0;
  }

  const int width = static_cast<std::int16_t>(input.u16());
  const int height = static_cast<std::int16_t>(input.u16());
  const bool regular = place(scratch, "dropped.bmp", input.rest(), form, &file);
  // The tool's buffer holds exactly width x height pixels (sizes it could not
  // allocate are left out); a size that is not positive gets a one-byte
  // buffer, which must not be written past.
  const long long pixels = static_cast<long long>(width) * height;
  const bool positive = width > 0 && height > 0;
  if (positive && pixels > (1 << 22)) return 0;
  const std::size_t room = positive ? static_cast<std::size_t>(pixels) : 1;
  std::unique_ptr<unsigned char[]> out(new unsigned char[room]());
  std::string why;
  const int result = station::ReadBmpPixels(scratch_path(file), out.get(), width, height, &why);
  check(result == 0 || result == -1);
  check(regular || result == -1);
  check(result == 0 || !why.empty());
  return 0;
}
