/*
 * Parses a PLY header line by line into a PlyHeader, then checks each element's claimed count
 * against the bytes after the header. ParsePlyHeader skips leading empty lines and wants a lone
 * three-letter first line, then a format line before any element or property. Lines cuts and
 * numbers the lines, Words splits them on blanks, and HeaderParser adds elements and properties
 * while summing each element's fixed binary size. Comments and unknown lines are passed over, the
 * search for end_header stops after kMaxHeaderBytes, and a failure leaves a one-line reason in
 * error.
 */
#include "PlyHeader.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace tav::make {

namespace {

// No real header comes near this; a file without end_header in it is refused.
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// Both spellings of a type map to the same PlyType; an unknown name gives kNone, which the callers
// refuse.
PlyType TypeNamed(std::string_view name) {
  using enum PlyType;
  static const std::map<std::string_view, PlyType> kTypes = {
      {"char", kInt8},     {"uchar", kUint8},     {"int8", kInt8},      {"uint8", kUint8},
      {"short", kInt16},   {"ushort", kUint16},   {"int16", kInt16},    {"uint16", kUint16},
      {"int", kInt32},     {"uint", kUint32},     {"int32", kInt32},    {"uint32", kUint32},
      {"float", kFloat32}, {"float32", kFloat32}, {"double", kFloat64}, {"float64", kFloat64},
  };
  auto it = kTypes.find(name);
  return it == kTypes.end() ? kNone : it->second;
}

// The rest of a header line after one of its words, without the blanks around it.
std::string_view TextAfter(std::string_view line, std::string_view word) {
  // word must be a view into line, because the rest is found by pointer distance. For example,
  // "comment TextureFile  my tex.png " after "TextureFile" gives "my tex.png", which keeps its
  // inner blank.
  std::string_view rest = line.substr(std::size_t(word.data() + word.size() - line.data()));
  const std::size_t first = rest.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  rest.remove_prefix(first);
  // This find cannot miss, since the search above found a non-blank character.
  return rest.substr(0, rest.find_last_not_of(" \t") + 1);
}

// Only spaces and tabs separate words, and runs of them give no empty words; an empty or all-blank
// line gives no words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// One header line at a time, "\n" or "\r\n" ended; a line without its end is not a line.
class Lines {
 public:
  Lines(std::string_view bytes, std::size_t start)
      : bytes_(bytes),
        at_(start),
        number_(int(std::count(bytes.begin(), bytes.begin() + start, '\n'))) {}
  bool Next(std::string_view& line) {
    // A last line without '\n' is not returned, so a header cut by the end of the data or by
    // kMaxHeaderBytes ends as cut off.
    std::size_t end = bytes_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    line = bytes_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = end + 1;
    ++number_;
    return true;
  }
  // bytes_ begins at the file's first byte, so this is an offset into the whole file, just past
  // the last line read.
  [[nodiscard]] std::size_t Consumed() const { return at_; }
  [[nodiscard]] int Number() const { return number_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  int number_ = 0;
};

class HeaderParser {
 public:
  HeaderParser(PlyHeader& header, std::string& error) : header_(header), error_(error) {}

  // Always false, so a check can return it directly.
  bool Fail(int line, const std::string& reason) {
    error_ = "PLY header line " + std::to_string(line) + ": " + reason;
    return false;
  }

  bool Format(int line, const std::vector<std::string_view>& w) {
    // Only version 1.0 is taken, and the line must have exactly three words.
    if (w.size() != 3 || w[2] != "1.0") return Fail(line, "expected \"format <kind> 1.0\"");
    if (w[1] == "ascii") {
      header_.format = PlyHeader::Format::kAscii;
    } else if (w[1] == "binary_little_endian") {
      header_.format = PlyHeader::Format::kBinaryLittleEndian;
    } else if (w[1] == "binary_big_endian") {
      header_.format = PlyHeader::Format::kBinaryBigEndian;
    } else {
      return Fail(line, "unknown format " + std::string(w[1]));
    }
    return true;
  }

  bool Element(int line, const std::vector<std::string_view>& w) {
    // -1 marks a count that did not parse. from_chars must use the whole word, so "10x" and
    // overflowing counts are refused, and "-3" parses but fails the check below.
    std::int64_t count = -1;
    if (w.size() == 3) {
      auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), count);
      if (ec != std::errc() || end != w[2].data() + w[2].size()) count = -1;
    }
    if (w.size() != 3 || count < 0) return Fail(line, "expected \"element <name> <count>\"");
    // Readers differ on such a name: some take its digits for the element's count.
    if (w[1][0] >= '0' && w[1][0] <= '9')
      return Fail(line, "an element name may not start with a digit");
    // The element starts with no properties and no fixed bytes; its count is checked against the
    // file only after end_header.
    header_.elements.push_back({std::string(w[1]), count, 0, {}});
    return true;
  }

  // Properties attach to the latest element. A list adds only its count's bytes to fixedBytes,
  // because the number of its items differs from record to record.
  bool Property(int line, const std::vector<std::string_view>& w) {
    if (header_.elements.empty()) return Fail(line, "a property before any element");
    PlyElement& element = header_.elements.back();
    PlyProperty property;
    if (w.size() == 5 && w[1] == "list") {
      // The fourth word is the item type and the third the count type; a float count type is
      // refused along with unknown names.
      property = {std::string(w[4]), TypeNamed(w[3]), TypeNamed(w[2])};
      if (property.type == PlyType::kNone || property.countType == PlyType::kNone ||
          property.countType == PlyType::kFloat32 || property.countType == PlyType::kFloat64) {
        return Fail(line, "bad list types " + std::string(w[2]) + " " + std::string(w[3]));
      }
      element.fixedBytes += PlyTypeBytes(property.countType);
    } else if (w.size() == 3 && TypeNamed(w[1]) != PlyType::kNone) {
      property = {std::string(w[2]), TypeNamed(w[1]), PlyType::kNone};
      element.fixedBytes += PlyTypeBytes(property.type);
    } else {
      return Fail(line,
                  "expected \"property <type> <name>\" or \"property list <count type> "
                  "<item type> <name>\"");
    }
    element.properties.push_back(std::move(property));
    return true;
  }

 private:
  PlyHeader& header_;
  std::string& error_;
};

// Always false, so the callers can return it directly.
bool CutOff(std::string& error) {
  error = "the PLY header has no end_header line (the file is cut off or not a PLY file)";
  return false;
}

// Where the "ply" of a PLY file starts: empty lines before it are skipped.
std::size_t PlyStart(std::string_view bytes) {
  // find_first_not_of gives npos for empty input or input of nothing but line ends; min then makes
  // the start the end of bytes.
  return std::min(bytes.find_first_not_of("\r\n"), bytes.size());
}

}  // namespace

int PlyTypeBytes(PlyType type) {
  switch (type) {
    case PlyType::kNone:
      return 0;
    case PlyType::kInt8:
    case PlyType::kUint8:
      return 1;
    case PlyType::kInt16:
    case PlyType::kUint16:
      return 2;
    case PlyType::kInt32:
    case PlyType::kUint32:
    case PlyType::kFloat32:
      return 4;
    case PlyType::kFloat64:
      return 8;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

bool LooksLikePly(std::string_view start) {
  // Model readers take any file that starts so for PLY, whatever follows, in either case.
  start.remove_prefix(PlyStart(start));
  // Only the first three characters are compared, so "PLYX" passes here and is refused later by
  // the lone-word check.
  return start.size() >= 3 && (start[0] == 'p' || start[0] == 'P') &&
         (start[1] == 'l' || start[1] == 'L') && (start[2] == 'y' || start[2] == 'Y');
}

bool ParsePlyHeader(std::string_view bytes, std::int64_t fileBytes, PlyHeader& header,
                    std::string& error) {
  // The header is cleared first, so nothing from an earlier parse carries over.
  header = PlyHeader{};
  if (!LooksLikePly(bytes)) {
    error = "not a PLY file (it does not start with \"ply\")";
    return false;
  }
  HeaderParser parser(header, error);
  const std::size_t start = PlyStart(bytes);
  // Lines only sees up to kMaxHeaderBytes past the start, so a header whose end_header lies beyond
  // that is reported as cut off.
  Lines lines(bytes.substr(0, std::min(bytes.size(), start + kMaxHeaderBytes)), start);
  std::string_view line;
  if (!lines.Next(line)) return CutOff(error);
  // LooksLikePly has already matched the three letters, so a single three-letter word is "ply" in
  // some case; "ply 1" is refused.
  if (const std::vector<std::string_view> w = Words(line); w.size() != 1 || w[0].size() != 3)
    return parser.Fail(lines.Number(), "expected \"ply\" alone");
  bool sawFormat = false;
  while (true) {
    if (!lines.Next(line)) return CutOff(error);
    const int number = lines.Number();
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) return parser.Fail(number, "an empty line");
    // Comments and obj_info lines are accepted anywhere, even before the format line.
    if (w[0] == "comment" || w[0] == "obj_info") {
      // The texture of a textured mesh is named in a comment, after the keyword TextureFile.
      if (w.size() >= 3 && w[0] == "comment" && w[1] == "TextureFile")
        header.textureFile = std::string(TextAfter(line, w[1]));
      continue;
    }
    // "end_header" followed by other words does not end the header. Before the format line it
    // fails; after it, the line is skipped as free text.
    if (w[0] == "end_header" && w.size() == 1) break;
    // The first line that is not a comment must be the format line.
    if (!sawFormat) {
      if (w[0] != "format") return parser.Fail(number, "expected the format line");
      if (!parser.Format(number, w)) return false;
      sawFormat = true;
      continue;
    }
    // Some writers put a line of free text in the header without "comment": it is skipped.
    bool ok = w[0] == "element"    ? parser.Element(number, w)
              : w[0] == "property" ? parser.Property(number, w)
                                   : true;
    if (!ok) return false;
  }
  // This can only happen when end_header came before any format line.
  if (!sawFormat) return parser.Fail(lines.Number(), "end_header before the format line");
  header.headerBytes = static_cast<std::int64_t>(lines.Consumed());

  // Every element must fit in what follows the header.
  std::int64_t left = fileBytes - header.headerBytes;
  for (const PlyElement& element : header.elements) {
    if (element.count > 0 && element.properties.empty()) {
      error = "PLY element " + element.name + " has " + std::to_string(element.count) +
              " instances but no properties";
      return false;
    }
    // The fewest bytes an instance takes: binary, its scalars and list counts; text, a digit
    // and a separator per value.
    const std::int64_t perInstance = header.format == PlyHeader::Format::kAscii
                                         ? 2 * std::int64_t(element.properties.size())
                                         : element.fixedBytes;
    // Comparing against left / perInstance keeps count * perInstance from overflowing. For
    // example, 1000 twelve-byte vertices with 400 bytes left fail, since 1000 > 33.
    if (perInstance > 0 && element.count > left / perInstance) {
      error = "PLY element " + element.name + " claims " + std::to_string(element.count) +
              " instances, more than the " + std::to_string(std::max<std::int64_t>(left, 0)) +
              " bytes after the header can hold";
      return false;
    }
    // The check above bounds this product by left, so it cannot overflow.
    left -= element.count * perInstance;
  }
  return true;
}

}  // namespace tav::make
