#include "PtxReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ModelFiles.h"
#include "ParsedLines.h"
#include "ReaderText.h"
#include "platform/Debug.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

constexpr int kMostNumbers = 7;
// The fewest bytes a point's line takes: "0 0 0 0" and its line end (the last may lack one).
constexpr double kPointBytes = 8.0;
// Beyond any file, and small enough that the product of two stays exact enough in a double.
constexpr double kLargestCount = 1e15;

// A line's numbers; a line of nothing but spaces (and a DOS line end) is blank.
LineKind ParsePtxLine(std::string_view line, double* numbers, int& count, std::string& reason) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(kWordSpace) == std::string_view::npos) return LineKind::kBlank;
  std::string_view word;
  for (Words words(line); words.Next(word);) {
    if (count == kMostNumbers + 1) {
      reason = "has more than 7 numbers";
      return LineKind::kBad;
    }
    double& value = numbers[count++];
    if (!ParseNumber(word, value)) {
      reason = QuotedWord(word) + " is not a number";
      return LineKind::kBad;
    }
    if (!std::isfinite(value)) {
      reason = QuotedWord(word) + " is not a finite number";
      return LineKind::kBad;
    }
  }
  return LineKind::kNumbers;
}

using PtxLines = ParsedLines<kMostNumbers + 1, decltype(&ParsePtxLine)>;

std::string Numbers(int count) {
  return std::to_string(count) + (count == 1 ? " number" : " numbers");
}

// A scan's header: its grid and where its points go.
struct ScanHeader {
  std::size_t line = 0;  // of its column count
  double columns = 0.0, rows = 0.0;
  double scanner[3] = {};  // the scanner's position, where the points' rays start
  double matrix[4][4] = {};
};

class Reader {
 public:
  Reader(std::string_view bytes, LoadedPoints& loaded, std::string& reason)
      : lines_(bytes, &ParsePtxLine, loaded.threads),
        size_(bytes.size()),
        loaded_(loaded),
        reason_(reason),
        greys_(loaded) {}

  bool Read() {
    bool any = false;
    for (ScanHeader scan; Header(scan);) {
      if (!Points(scan)) return false;
      any = true;
    }
    if (!reason_.empty()) return false;
    if (!any) return Fail("PTX: the file holds no scan");
    if (!placed_) return Fail("PTX: every point of the file is an empty place (0 0 0)");
    greys_.Apply(loaded_);
    return true;
  }

 private:
  bool Fail(std::string why) {
    reason_ = std::move(why);
    return false;
  }
  bool FailAt(std::size_t line, const std::string& why) {
    return Fail("PTX line " + std::to_string(line) + ": " + why);
  }

  // The next line's numbers into numbers_ and their count; false at the file's end (with no
  // reason) or with the reason where a word is not a finite number.
  bool NextNumbers(int& count) {
    line_ = lines_.Next();
    if (!line_) return false;
    lineNumber_ = line_->number;
    if (line_->kind == LineKind::kBad) return FailAt(lineNumber_, line_->reason);
    count = line_->count;
    std::copy(line_->values, line_->values + count, numbers_);
    return true;
  }

  // A header line of `want` numbers, saying what it is where it is not.
  bool HeaderLine(const ScanHeader& scan, int want, const char* what) {
    int count = 0;
    if (!NextNumbers(count)) {
      if (!reason_.empty()) return false;
      return FailAt(
          scan.line,
          std::string("the scan's header is cut short (the file ends before ") + what + ")");
    }
    if (count == want) return true;
    return FailAt(lineNumber_,
                  "has " + Numbers(count) + "; " + what + " has " + std::to_string(want));
  }

  // A count of the grid: a whole number (its product with the other is checked against the
  // file's size after them).
  bool Count(double& value, const char* what) {
    value = numbers_[0];
    if (value >= 0.0 && value == std::floor(value) && value <= kLargestCount) return true;
    return FailAt(lineNumber_,
                  std::string(what) + " is " + FormatNumber(value) + "; it must be a whole number");
  }

  // The next scan's header into scan; false at the file's end or where it is damaged (the
  // reason set).
  bool Header(ScanHeader& scan) {
    int count = 0;
    if (!NextNumbers(count)) return false;
    scan.line = lineNumber_;
    if (count != 1)
      return FailAt(scan.line,
                    "has " + Numbers(count) + "; a scan starts with its number of columns");
    if (!Count(scan.columns, "the number of columns")) return false;
    if (!HeaderLine(scan, 1, "the number of rows") || !Count(scan.rows, "the number of rows"))
      return false;
    // Every point takes a line; checked before anything is allocated.
    const double points = scan.columns * scan.rows;
    if (points * kPointBytes - 1.0 > double(Left()))
      return FailAt(lineNumber_,
                    FormatNumber(scan.columns) + " x " + FormatNumber(scan.rows) +
                        " points need at least " + FormatNumber(points * kPointBytes - 1.0) +
                        " bytes; the file holds " + std::to_string(Left()) + " after this line");
    if (!HeaderLine(scan, 3, "the scanner's position")) return false;
    std::copy(numbers_, numbers_ + 3, scan.scanner);
    for (int axis = 0; axis < 3; ++axis)
      if (!HeaderLine(scan, 3, "the scanner's axis")) return false;
    for (int row = 0; row < 4; ++row) {
      if (!HeaderLine(scan, 4, "the matrix's row")) return false;
      std::copy(numbers_, numbers_ + 4, scan.matrix[row]);
      // The matrix places points (a row vector times it): its last column is 0 0 0 1.
      if (numbers_[3] != (row == 3 ? 1.0 : 0.0))
        return FailAt(lineNumber_, "the matrix's row ends in " + FormatNumber(numbers_[3]) +
                                       "; its last column must be 0 0 0 1");
    }
    return true;
  }

  bool Points(const ScanHeader& scan) {
    const auto count = static_cast<std::size_t>(scan.columns * scan.rows);
    const std::size_t needed = loaded_.points.size() + count;
    if (needed > loaded_.points.capacity())
      loaded_.Reserve(std::max(needed, 2 * loaded_.points.capacity()));
    // Column by column: a column's rows follow each other in the grid.
    loaded_.StartGrid(static_cast<std::size_t>(scan.rows), static_cast<std::size_t>(scan.columns));
    int columns = 0;
    for (std::size_t i = 0; i < count; ++i) {
      int found = 0;
      if (!NextNumbers(found)) {
        if (!reason_.empty()) return false;
        return FailAt(scan.line, "the scan's " + std::to_string(count) + " points (" +
                                     FormatNumber(scan.columns) + " x " + FormatNumber(scan.rows) +
                                     ") are cut short: the file ends after " + std::to_string(i));
      }
      if (columns == 0 && found != 4 && found != 7)
        return FailAt(lineNumber_, "has " + Numbers(found) +
                                       "; a point's line has 4 (x y z intensity) or 7 (and "
                                       "r g b)");
      if (columns != 0 && found != columns)
        return FailAt(lineNumber_, "has " + Numbers(found) + ", the scan's lines have " +
                                       std::to_string(columns));
      columns = found;
      const std::size_t before = loaded_.points.size();
      if (!Point(scan, columns == 7)) return false;
      loaded_.AddToGrid(before);
    }
    // After the points: the first of them chooses the origin the scanner is placed by.
    loaded_.grids.back().sensor =
        loaded_.origin.Relative(scan.scanner[0], scan.scanner[1], scan.scanner[2]);
    return true;
  }

  bool Point(const ScanHeader& scan, bool coloured) {
    const double* n = numbers_;
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return true;  // an empty place of the grid
    ++placed_;
    uint32_t colour = 0xFFFFFFu;
    if (coloured) {
      for (int c = 4; c < 7; ++c)
        if (!(n[c] >= 0.0 && n[c] <= 255.0))
          return FailAt(lineNumber_, "a colour lies outside 0..255");
      colour = PackColour(float(n[4] / 255.0), float(n[5] / 255.0), float(n[6] / 255.0));
    }
    const auto& m = scan.matrix;
    double at[3];
    for (int axis = 0; axis < 3; ++axis)
      at[axis] = n[0] * m[0][axis] + n[1] * m[1][axis] + n[2] * m[2][axis] + m[3][axis];
    const std::size_t before = loaded_.points.size();
    loaded_.Add(loaded_.origin.Place(at[0], at[1], at[2]), colour, nullptr);
    if (loaded_.points.size() == before) return true;
    // Uncoloured points take their grey once the file's intensities are all known.
    if (coloured) {
      greys_.Skip();
    } else {
      greys_.Take(n[3]);
    }
    return true;
  }

  static std::string FormatNumber(double value) { return FormatString("%.15g", value); }

  // Bytes after the line last read.
  [[nodiscard]] std::size_t Left() const { return line_ ? size_ - line_->end : 0; }

  PtxLines lines_;
  const PtxLines::Line* line_ = nullptr;
  std::size_t lineNumber_ = 0;
  std::size_t size_;
  LoadedPoints& loaded_;
  std::string& reason_;
  double numbers_[kMostNumbers + 1] = {};
  std::size_t placed_ = 0;  // points that are no empty place
  IntensityGreys greys_;    // of the points kept, none where a scan gives colours
};

}  // namespace

bool IsPtxFile(const std::filesystem::path& path) {
  return LowerExtension(path) == ".ptx";
}

bool ReadPtx(std::string_view bytes, LoadedPoints& loaded, std::string& reason) {
  reason.clear();
  const LoadedPoints::Mark found = loaded.Marked();
  if (Reader(bytes, loaded, reason).Read()) return true;
  loaded.Restore(found);
  return false;
}

bool ReadPtxFile(const std::filesystem::path& path, LoadedPoints& loaded, std::string& reason) {
  const MappedFile view = MapModelFile(path, reason);
  if (view.empty()) return false;
  return ReadPtx(view.text(), loaded, reason);
}

}  // namespace tav::make
