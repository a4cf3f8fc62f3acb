// The operator tool's two file readers, without a window: Config.dat and a
// dropped 8-bit bitmap. A first byte chooses the reader (and for Config.dat
// the scramble word); for bitmaps two signed 16-bit numbers give the size the
// tool expects. The rest is the file.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "input_stream.h"
#include "scratch_folder.h"
#include "station/core/bitmap_file.h"
#include "station/core/config_utility.h"

namespace {

namespace station = dactyl::station;

void check(bool condition) {
  if (!condition) std::abort();
}

QString scratch_path(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dactyl::fuzz::InputStream input(data, size);
  const std::uint8_t how = input.byte();
  const dactyl::fuzz::ScratchFolder scratch;

  if (how % 2 == 0) {
    const std::uint16_t words[] = {station::CONFIG_SCRAMBLE_WORD, 0, static_cast<std::uint16_t>(how << 8 | how)};
    const std::uint16_t word = words[(how / 2) % 3];
    const auto file = scratch.file("Config.dat", input.rest());
    station::ConfigRecord record;
    check(station::CConfigUtility::LoadConfig(&record, QStringLiteral("Config.dat"),
                                              scratch_path(file.parent_path()), word) == 1);
    // The filter stays a terminated string whatever the file held.
    bool terminated = false;
    for (wchar_t c : record.FW_FILTER) terminated = terminated || c == L'\0';
    check(terminated);
    return 0;
  }

  const int width = static_cast<std::int16_t>(input.u16());
  const int height = static_cast<std::int16_t>(input.u16());
  const auto file = scratch.file("dropped.bmp", input.rest());
  // The tool's buffer holds exactly width x height pixels (sizes it could not
  // allocate are left out); a size that is not positive gets a one-byte
  // buffer, which must not be written past.
  const long long pixels = static_cast<long long>(width) * height;
  const bool positive = width > 0 && height > 0;
  if (positive && pixels > (1 << 22)) return 0;
  const std::size_t room = positive ? static_cast<std::size_t>(pixels) : 1;
  std::unique_ptr<unsigned char[]> out(new unsigned char[room]());
  const int result = station::ReadBmpPixels(scratch_path(file), out.get(), width, height);
  check(result == 0 || result == -1);
  return 0;
}
