#include "TextCloudReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "ModelFiles.h"
#include "ParsedLines.h"
#include "ReaderText.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

constexpr int kMostColumns = 9;

// What the values of one column take, over the whole file, with the first line (from 1; 0 for
// none) where each property fails.
struct ColumnValues {
  double least = std::numeric_limits<double>::infinity();
  double most = -std::numeric_limits<double>::infinity();
  std::size_t firstFraction = 0;  // not a whole number
  std::size_t firstAboveOne = 0;
  std::size_t firstOutside = 0;  // below 0 or above 255

  void Take(double value, std::size_t line) {
    least = std::min(least, value);
    most = std::max(most, value);
    if (!firstFraction && value != std::floor(value)) firstFraction = line;
    if (!firstAboveOne && value > 1.0) firstAboveOne = line;
    if (!firstOutside && !(value >= 0.0 && value <= 255.0)) firstOutside = line;
  }
};

// How three columns (or one, for intensity) turn into channels 0..1; zero when they are no
// colour.
float ColourScale(const ColumnValues* columns, int count) {
  bool unit = true, bytes = true;
  for (int c = 0; c < count; ++c) {
    unit = unit && columns[c].least >= 0.0 && columns[c].most <= 1.0;
    bytes = bytes && !columns[c].firstOutside && !columns[c].firstFraction;
  }
  // Values that are all 0 or 1 are fractions written short rather than near-black bytes.
  return unit ? 1.0f : bytes ? 1.0f / 255.0f : 0.0f;
}

// Why three columns are no colour, naming the first line that shows it.
std::string NotColours(const ColumnValues* columns, std::string_view format) {
  std::size_t outside = 0, fraction = 0, aboveOne = 0;
  auto first = [](std::size_t a, std::size_t b) { return a && (!b || a < b) ? a : b; };
  for (int c = 0; c < 3; ++c) {
    outside = first(columns[c].firstOutside, outside);
    fraction = first(columns[c].firstFraction, fraction);
    aboveOne = first(columns[c].firstAboveOne, aboveOne);
  }
  const std::string line = std::string(format) + " line ";
  if (outside) return line + std::to_string(outside) + ": a colour lies outside 0..255";
  return line + std::to_string(std::max(fraction, aboveOne)) +
         ": the colours are neither all whole numbers 0..255 nor all fractions 0..1 (line " +
         std::to_string(fraction) + " has a fraction, line " + std::to_string(aboveOne) +
         " a value above 1)";
}

// The lines' numbers, a row of `columns` floats per point.
struct Table {
  int columns = 0;
  std::vector<float> values;
  std::array<ColumnValues, kMostColumns> ranges{};
  FileOrigin origin;  // of the positions

  [[nodiscard]] std::size_t Rows() const { return columns ? values.size() / columns : 0; }
  [[nodiscard]] Vec3 At(std::size_t row, int column) const {
    const float* v = &values[row * std::size_t(columns) + std::size_t(column)];
    return {v[0], v[1], v[2]};
  }
  // Whether every row's three values from `column` on form a unit vector: normals.
  [[nodiscard]] bool UnitVectors(int column) const {
    for (std::size_t row = 0; row < Rows(); ++row)
      if (!(std::fabs(LengthSquared(At(row, column)) - 1.0f) <= 0.02f)) return false;
    return true;
  }
};

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r' || c == '\v' || c == '\f';
}

// Whether the line separates its numbers by white space and writes a comma between digits
// inside them ("1,5 2,5 3,5"): decimal commas, which would be misread as separators.
bool HasDecimalCommas(std::string_view line) {
  bool spaced = false, comma = false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    const bool space = line[i] == ' ' || line[i] == '\t';
    spaced = spaced || (space && !IsSeparator(line[i - 1]) && !IsSeparator(line[i + 1]));
    comma = comma || (line[i] == ',' && digit(line[i - 1]) && digit(line[i + 1]));
  }
  return spaced && comma;
}

// Splits a line into its numbers; false with the reason when one is not a finite number or
// there are more than a cloud's line holds.
bool LineNumbers(std::string_view line, std::array<double, kMostColumns + 1>& numbers, int& count,
                 std::string& reason) {
  count = 0;
  if (HasDecimalCommas(line)) {
    reason = "has decimal commas (write numbers with decimal points)";
    return false;
  }
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    if (at == line.size()) return true;
    std::size_t end = at;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    const std::string_view word = line.substr(at, end - at);
    at = end;
    if (count == kMostColumns + 1) {
      reason = "has more than " + std::to_string(kMostColumns) + " numbers";
      return false;
    }
    double& value = numbers[std::size_t(count++)];
    if (!ParseNumber(word, value)) {
      reason = QuotedWord(word) + " is not a number";
      return false;
    }
    if (!std::isfinite(value)) {
      reason = QuotedWord(word) + " is not a finite number";
      return false;
    }
  }
}

// Whether a line names the columns (spreadsheets and some scanners write one first): its first
// three words are x, y and z in any case.
bool IsColumnNames(std::string_view line) {
  std::size_t at = 0;
  for (const char axis : {'x', 'y', 'z'}) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    if (at == line.size() || std::tolower(static_cast<unsigned char>(line[at])) != axis)
      return false;
    ++at;
    if (at < line.size() && !IsSeparator(line[at])) return false;
  }
  return true;
}

std::string Numbers(int count) {
  return std::to_string(count) + (count == 1 ? " number" : " numbers");
}

bool IsCloudLine(int count) {
  return count == 3 || count == 4 || count == 6 || count == 7 || count == 9;
}

// A line's numbers; blank lines and comments ('#' or "//" first) are passed over.
LineKind ParseTextLine(std::string_view line, double* numbers, int& count, std::string& reason) {
  const std::size_t start = line.find_first_not_of(" \t\r\v\f");
  if (start == std::string_view::npos || line[start] == '#' || line.substr(start, 2) == "//")
    return LineKind::kBlank;
  std::array<double, kMostColumns + 1> values;
  if (!LineNumbers(line, values, count, reason)) return LineKind::kBad;
  std::copy(values.begin(), values.begin() + count, numbers);
  return LineKind::kNumbers;
}

// Reads every line into the table, checking that each holds as many numbers as the first and
// that every count line counts the points that follow it.
bool ReadTable(std::string_view bytes, std::string_view format, unsigned threads, Table& table,
               std::string& reason) {
  std::size_t lineNumber = 0, countLine = 0, counted = 0, rowsAtCount = 0;
  auto fail = [&](std::size_t line, const std::string& why) {
    reason = std::string(format) + " line " + std::to_string(line) + ": " + why;
    return false;
  };
  auto blockEnds = [&] {
    const std::size_t held = table.Rows() - rowsAtCount;
    if (!countLine || held == counted) return true;
    return fail(countLine, "counts " + std::to_string(counted) + " points, but " +
                               std::to_string(held) + " follow");
  };
  ParsedLines<kMostColumns + 1, decltype(&ParseTextLine)> lines(bytes, &ParseTextLine, threads);
  while (const auto* parsed = lines.Next()) {
    lineNumber = parsed->number;
    if (table.columns == 0 && countLine == 0 && IsColumnNames(parsed->text)) continue;
    if (parsed->kind == LineKind::kBad) return fail(lineNumber, parsed->reason);
    const int count = parsed->count;
    const double* numbers = parsed->values;
    if (count == 1 && numbers[0] >= 0.0 && numbers[0] == std::floor(numbers[0])) {
      if (!blockEnds()) return false;
      countLine = lineNumber;
      counted = std::size_t(std::min(numbers[0], 1e18));
      rowsAtCount = table.Rows();
      continue;
    }
    if (table.columns == 0) {
      if (!IsCloudLine(count))
        return fail(lineNumber, "has " + Numbers(count) +
                                    "; a point's line has 3 (x y z), 4 (and intensity), "
                                    "6 (and colour or normal), 7 (intensity and colour) or 9 "
                                    "(colour and normal)");
      table.columns = count;
    } else if (count != table.columns) {
      return fail(lineNumber, "has " + Numbers(count) + ", the file's lines have " +
                                  std::to_string(table.columns));
    }
    const Vec3 place = table.origin.Place(numbers[0], numbers[1], numbers[2]);
    table.values.insert(table.values.end(), {place.x, place.y, place.z});
    for (int c = 3; c < count; ++c) {
      table.values.push_back(ToFloat(numbers[c]));
      table.ranges[std::size_t(c)].Take(numbers[c], lineNumber);
    }
  }
  if (!blockEnds()) return false;
  if (table.Rows() == 0) {
    reason = std::string(format) + ": the file holds no point";
    return false;
  }
  return true;
}

// Where a table's colours and normals lie: their first column, or -1 for none; and how its
// colour or intensity values turn into channels 0..1.
struct Layout {
  int intensity = -1, colour = -1, normal = -1;
  float scale = 0.0f;  // of the colours
  IntensityGrey grey;
};

bool ChooseLayout(const Table& table, std::string_view format, Layout& layout,
                  std::string& reason) {
  const ColumnValues* ranges = table.ranges.data();
  switch (table.columns) {
    case 4:
      layout.intensity = 3;
      layout.grey = IntensityGreyFor(ranges[3].least, ranges[3].most);
      return true;
    case 6:
      layout.scale = table.UnitVectors(3) ? 0.0f : ColourScale(ranges + 3, 3);
      (layout.scale > 0.0f ? layout.colour : layout.normal) = 3;
      return true;
    case 7:
      layout.colour = 4;
      layout.scale = ColourScale(ranges + 4, 3);
      if (layout.scale > 0.0f) return true;
      reason = NotColours(ranges + 4, format);
      return false;
    case 9: {
      // Colours then normals, unless the first three are unit vectors and the last colours.
      const float last = ColourScale(ranges + 6, 3);
      const bool normalsFirst = last > 0.0f && table.UnitVectors(3) && !table.UnitVectors(6);
      layout.colour = normalsFirst ? 6 : 3;
      layout.normal = normalsFirst ? 3 : 6;
      layout.scale = normalsFirst ? last : ColourScale(ranges + 3, 3);
      if (layout.scale > 0.0f) return true;
      reason = NotColours(ranges + 3, format);
      return false;
    }
    default:
      return true;
  }
}

}  // namespace

bool IsTextCloudFile(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".xyz" || extension == ".pts" || extension == ".txt" || extension == ".csv";
}

bool ReadTextCloud(std::string_view bytes, std::string_view format, LoadedPoints& loaded,
                   std::string& reason) {
  Table table;
  Layout layout;
  if (!ReadTable(bytes, format, loaded.threads, table, reason) ||
      !ChooseLayout(table, format, layout, reason))
    return false;
  loaded.origin = table.origin;
  loaded.Reserve(loaded.points.size() + table.Rows());
  for (std::size_t row = 0; row < table.Rows(); ++row) {
    uint32_t colour = 0xFFFFFFu;
    if (layout.scale > 0.0f && layout.colour >= 0) {
      const Vec3 c = layout.scale * table.At(row, layout.colour);
      colour = PackColour(c.x, c.y, c.z);
    } else if (layout.grey.Applies() && layout.intensity >= 0) {
      const float grey = layout.grey(
          table.values[row * std::size_t(table.columns) + std::size_t(layout.intensity)]);
      colour = PackColour(grey, grey, grey);
    }
    const Vec3 normal = layout.normal >= 0 ? table.At(row, layout.normal) : Vec3{};
    loaded.Add(table.At(row, 0), colour, layout.normal >= 0 ? &normal : nullptr);
  }
  return true;
}

bool ReadTextCloudFile(const std::filesystem::path& path, LoadedPoints& loaded,
                       std::string& reason) {
  const MappedFile view = MapModelFile(path, reason);
  if (view.empty()) return false;
  std::string format = LowerExtension(path).substr(1);
  for (char& c : format) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ReadTextCloud(view.text(), format, loaded, reason);
}

}  // namespace tav::make
