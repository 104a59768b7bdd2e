#include "PlyHeader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "platform/RegularFile.h"

namespace tav::make {

namespace {

// No real header comes near this; a file without end_header in it is refused.
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// Bytes of each PLY scalar type in the binary formats.
int ScalarBytes(std::string_view type) {
  static const std::map<std::string_view, int> kSizes = {
      {"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},   {"short", 2}, {"ushort", 2},
      {"int16", 2}, {"uint16", 2},  {"int", 4},    {"uint", 4},    {"int32", 4}, {"uint32", 4},
      {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8},
  };
  auto it = kSizes.find(type);
  return it == kSizes.end() ? 0 : it->second;
}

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
    std::size_t end = bytes_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    line = bytes_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = end + 1;
    ++number_;
    return true;
  }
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

  bool Fail(int line, const std::string& reason) {
    error_ = "PLY header line " + std::to_string(line) + ": " + reason;
    return false;
  }

  bool Format(int line, const std::vector<std::string_view>& w) {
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
    std::int64_t count = -1;
    if (w.size() == 3) {
      auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), count);
      if (ec != std::errc() || end != w[2].data() + w[2].size()) count = -1;
    }
    if (w.size() != 3 || count < 0) return Fail(line, "expected \"element <name> <count>\"");
    // assimp reads the digits a name starts with as the element's count, and allocates for it.
    if (w[1][0] >= '0' && w[1][0] <= '9')
      return Fail(line, "an element name may not start with a digit");
    header_.elements.push_back({std::string(w[1]), count, 0, 0});
    return true;
  }

  bool Property(int line, const std::vector<std::string_view>& w) {
    if (header_.elements.empty()) return Fail(line, "a property before any element");
    PlyElement& element = header_.elements.back();
    if (w.size() == 5 && w[1] == "list") {
      const int countBytes = ScalarBytes(w[2]);
      if (countBytes == 0 || ScalarBytes(w[3]) == 0 || w[2] == "float" || w[2] == "double" ||
          w[2] == "float32" || w[2] == "float64") {
        return Fail(line, "bad list types " + std::string(w[2]) + " " + std::string(w[3]));
      }
      element.fixedBytes += countBytes;
    } else if (w.size() == 3 && ScalarBytes(w[1]) > 0) {
      element.fixedBytes += ScalarBytes(w[1]);
    } else {
      return Fail(line,
                  "expected \"property <type> <name>\" or \"property list <count type> "
                  "<item type> <name>\"");
    }
    ++element.properties;
    return true;
  }

 private:
  PlyHeader& header_;
  std::string& error_;
};

bool CutOff(std::string& error) {
  error = "the PLY header has no end_header line (the file is cut off or not a PLY file)";
  return false;
}

// Where the "ply" of a PLY file starts: assimp's PLY reader skips empty lines before it.
std::size_t PlyStart(std::string_view bytes) {
  return std::min(bytes.find_first_not_of("\r\n"), bytes.size());
}

}  // namespace

bool LooksLikePly(std::string_view start) {
  // assimp's PLY reader takes any file that starts so, whatever follows, in either case.
  start.remove_prefix(PlyStart(start));
  return start.size() >= 3 && (start[0] == 'p' || start[0] == 'P') &&
         (start[1] == 'l' || start[1] == 'L') && (start[2] == 'y' || start[2] == 'Y');
}

bool ParsePlyHeader(std::string_view bytes, std::int64_t fileBytes, PlyHeader& header,
                    std::string& error) {
  header = PlyHeader{};
  if (!LooksLikePly(bytes)) {
    error = "not a PLY file (it does not start with \"ply\")";
    return false;
  }
  HeaderParser parser(header, error);
  Lines lines(bytes, PlyStart(bytes));
  std::string_view line;
  if (!lines.Next(line)) return CutOff(error);
  if (const std::vector<std::string_view> w = Words(line); w.size() != 1 || w[0].size() != 3)
    return parser.Fail(lines.Number(), "expected \"ply\" alone");
  bool sawFormat = false;
  while (true) {
    if (!lines.Next(line)) return CutOff(error);
    const int number = lines.Number();
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) return parser.Fail(number, "an empty line");
    if (w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "end_header" && w.size() == 1) break;
    if (!sawFormat) {
      if (w[0] != "format") return parser.Fail(number, "expected the format line");
      if (!parser.Format(number, w)) return false;
      sawFormat = true;
      continue;
    }
    bool ok = w[0] == "element"    ? parser.Element(number, w)
              : w[0] == "property" ? parser.Property(number, w)
                                   : parser.Fail(number, "unknown keyword " + std::string(w[0]));
    if (!ok) return false;
  }
  if (!sawFormat) return parser.Fail(lines.Number(), "end_header before the format line");
  header.headerBytes = static_cast<std::int64_t>(lines.Consumed());

  // Every element must fit in what follows the header.
  std::int64_t left = fileBytes - header.headerBytes;
  for (const PlyElement& element : header.elements) {
    if (element.count > 0 && element.properties == 0) {
      error = "PLY element " + element.name + " has " + std::to_string(element.count) +
              " instances but no properties";
      return false;
    }
    // The fewest bytes an instance takes: binary, its scalars and list counts; text, a digit
    // and a separator per value.
    const std::int64_t perInstance = header.format == PlyHeader::Format::kAscii
                                         ? 2 * std::int64_t{element.properties}
                                         : element.fixedBytes;
    if (perInstance > 0 && element.count > left / perInstance) {
      error = "PLY element " + element.name + " claims " + std::to_string(element.count) +
              " instances, more than the " + std::to_string(std::max<std::int64_t>(left, 0)) +
              " bytes after the header can hold";
      return false;
    }
    left -= element.count * perInstance;
  }
  return true;
}

bool CheckPlyFile(const std::filesystem::path& path, std::string& error) {
  StdioFile file = OpenRegularFileStream(path, error);
  if (!file) return false;
  std::string bytes(kMaxHeaderBytes, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  if (!LooksLikePly(bytes)) return true;
  PlyHeader header;
  return ParsePlyHeader(bytes, DescriptorLength(fileno(file.get())), header, error);
}

}  // namespace tav::make
