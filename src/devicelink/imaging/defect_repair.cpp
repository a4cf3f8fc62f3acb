#include "imaging/defect_repair.h"

namespace dactyl::link {
namespace {

// Finds the nearest good columns of one defect after another. Defects come in scan order, so
// a run of adjacent defects shares its neighbours; each search remembers the stretch of
// defective columns it stepped over and the next search in the same row jumps across it
// instead of stepping again. That keeps a whole row linear in its width, where searching the
// list for every candidate column costs defects² × width.
class NeighbourFinder {
 public:
  NeighbourFinder(const DefectMap& map, int width)
      : map_(map), map_width_(map.geometry().width), right_limit_(width - kDefectBorder) {}

  // Moves to the row of the next defect.
  void set_row(int row) {
    if (row == row_) return;
    row_ = row;
    flags_ = map_.row_flags(row);
    right_found_ = 0;  // nothing known about a new row
    right_from_ = 0;
    left_top_ = 0;
    left_found_ = 0;
  }

  // The nearest good column right of `column` in the current row; -1 when there is none.
  int right(int column) {
    // Known: columns right_from_+1 .. right_found_-1 are defective and right_found_ is good or at
    // the limit, so any column from right_from_ up to that stretch's end shares the answer.
    if (column < right_from_ || column >= right_found_) {
      int c = column + 1;
      while (c < right_limit_ && defective(c)) ++c;
      right_from_ = column;
      right_found_ = c;
    }
    return right_found_ < right_limit_ ? right_found_ : -1;
  }

  // The nearest good column left of `column` in the current row; -1 when there is none.
  int left(int column) {
    // Known: columns left_found_+1 .. left_top_ are defective; left_found_ is good when >= 2.
    int c = column - 1;
    while (c >= kDefectBorder) {
      if (c <= left_top_ && c > left_found_) {
        c = left_found_;
        break;
      }
      if (!defective(c)) break;
      --c;
    }
    left_top_ = column - 1;
    left_found_ = c;
    return c >= kDefectBorder ? c : -1;
  }

 private:
  bool defective(int column) const { return flags_ != nullptr && column < map_width_ && flags_[column] != 0; }

  const DefectMap& map_;
  int map_width_;
  int right_limit_;
  int row_ = -1;
  const std::uint8_t* flags_ = nullptr;
  int right_from_ = 0;
  int right_found_ = 0;
  int left_top_ = 0;
  int left_found_ = 0;
};

// True when row `row` has a column c, 2 <= c < width − 2, outside the defect list. Every
// listed pixel lies in the map and is defective there, so a listed defect has a good
// neighbour exactly when its row has such a column.
bool RowHasGoodColumn(const DefectMap& map, int row, int width) {
  for (int c = kDefectBorder; c < width - kDefectBorder; ++c) {
    if (!map.is_defective(row, c)) return true;
  }
  return false;
}

// Whether a defect lies in an image of the given (valid) size.
bool Inside(const DefectPixel& d, const ImageGeometry& geometry) {
  return static_cast<unsigned>(d.row) < static_cast<unsigned>(geometry.height) &&
         static_cast<unsigned>(d.column) < static_cast<unsigned>(geometry.width);
}

template <int BytesPerPixel>
void RepairAll(const DefectMap& map, const ImageGeometry& geometry, std::span<std::uint8_t> image) {
  NeighbourFinder finder(map, geometry.width);
  const auto width = static_cast<std::size_t>(geometry.width);
  for (const DefectPixel& d : map.defects()) {
    if (!Inside(d, geometry)) continue;
    finder.set_row(d.row);
    int right = finder.right(d.column);
    int left = finder.left(d.column);
    if (right < 0) right = left;
    if (left < 0) left = right;
    const std::size_t row_start = static_cast<std::size_t>(d.row) * width;
    const std::uint32_t mean = (read_pixel(image, BytesPerPixel, row_start + static_cast<std::size_t>(right)) +
                                read_pixel(image, BytesPerPixel, row_start + static_cast<std::size_t>(left))) /
                               2;
    write_pixel(image, BytesPerPixel, row_start + static_cast<std::size_t>(d.column), mean);
  }
}

}  // namespace

RepairResult repair_defects(const DefectMap& map, const ImageGeometry& geometry, std::span<std::uint8_t> image) {
  if (!geometry.valid() || image.size() < geometry.image_bytes()) return RepairResult::kImageUnusable;

  // A good neighbour is never in the list, so writing a repaired pixel never changes a value
  // that a later defect reads: the image can be written in place once it is known that every
  // defect has a neighbour. This first pass only checks that, so a refusal leaves the image
  // untouched; in scan order each row is checked once.
  int checked_row = -1;
  for (const DefectPixel& d : map.defects()) {
    if (!Inside(d, geometry) || d.row == checked_row) continue;
    if (!RowHasGoodColumn(map, d.row, geometry.width)) return RepairResult::kNoGoodNeighbour;
    checked_row = d.row;
  }

  if (geometry.bytes_per_pixel == 1) {
    RepairAll<1>(map, geometry, image);
  } else {
    RepairAll<2>(map, geometry, image);
  }
  return RepairResult::kRepaired;
}

}  // namespace dactyl::link
