#include "image/ListFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "platform/Debug.h"
#include "platform/RegularFile.h"

namespace tav {
namespace {

// Whitespace-separated tokens with the line each starts on. Tokens longer than the longest
// name are cut short and flagged, so that a huge token never grows a huge string.
class TokenReader {
 public:
  struct Token {
    std::string text;
    int line = 0;
    bool tooLong = false;
  };

  TokenReader(std::FILE* in, std::size_t maxLength) : in_(in), maxLength_(maxLength) {}

  // Nothing at the end of the file.
  std::optional<Token> Next() {
    int ch = Get();
    while (ch != EOF && std::isspace(ch)) ch = Get();
    if (ch == EOF) return std::nullopt;
    Token token;
    token.line = line_;
    while (ch != EOF && !std::isspace(ch)) {
      if (token.text.size() < maxLength_) {
        token.text.push_back(static_cast<char>(ch));
      } else {
        token.tooLong = true;
      }
      ch = Get();
    }
    if (ch == '\n') pendingNewline_ = true;
    return token;
  }

  [[nodiscard]] int Line() const { return line_; }
  [[nodiscard]] std::uint64_t Consumed() const { return consumed_; }

 private:
  int Get() {
    if (pendingNewline_) {
      ++line_;
      pendingNewline_ = false;
    }
    int ch = std::getc(in_);
    if (ch == EOF) return EOF;
    ++consumed_;
    if (ch == '\n') pendingNewline_ = true;
    return ch;
  }

  std::FILE* in_;
  std::size_t maxLength_;
  int line_ = 1;
  bool pendingNewline_ = false;
  std::uint64_t consumed_ = 0;
};

// Shared reading state of one list file: the tokens and how to complain about them.
class ListParser {
 public:
  ListParser(const std::filesystem::path& file, const char* kind, std::FILE* in,
             std::size_t maxNameLength = kMaxListedNameLength)
      : file_(file), kind_(kind), maxNameLength_(maxNameLength), tokens_(in, maxNameLength) {}

  // One line naming the file and the line: the reason a list is refused, or a note.
  void Fail(int line, const std::string& reason) const {
    DebugPrintf("%s file %s, line %d: %s\n", kind_, file_.string().c_str(), line, reason.c_str());
  }

  // The entry count: a positive integer no larger than the rest of the file could describe,
  // each entry taking at least bytesPerEntry bytes.
  std::optional<int> ReadCount(const char* what, std::uint64_t bytesPerEntry,
                               std::uint64_t fileSize) {
    auto token = tokens_.Next();
    if (!token) {
      Fail(tokens_.Line(), std::string("missing ") + what);
      return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(token->text.c_str(), &end, 10);
    if (token->tooLong || token->text.empty() || *end != '\0' || errno == ERANGE) {
      Fail(token->line, std::string(what) + " \"" + token->text + "\" is not a number");
      return std::nullopt;
    }
    if (value <= 0) {
      Fail(token->line, std::string(what) + " " + token->text + " is not positive");
      return std::nullopt;
    }
    // The separator after the count has been consumed already, so the first entry needs one
    // byte less.
    std::uint64_t remaining = fileSize - std::min(fileSize, tokens_.Consumed());
    if (static_cast<std::uint64_t>(value) > (remaining + 1) / bytesPerEntry ||
        value > std::numeric_limits<int>::max()) {
      Fail(token->line, std::string(what) + " " + token->text + " is more than the file holds");
      return std::nullopt;
    }
    return static_cast<int>(value);
  }

  std::optional<std::string> ReadName(const std::string& what) {
    auto token = tokens_.Next();
    if (!token) {
      Fail(tokens_.Line(), "missing " + what);
      return std::nullopt;
    }
    if (token->tooLong) {
      Fail(token->line, what + " is longer than " + std::to_string(maxNameLength_) + " characters");
      return std::nullopt;
    }
    return token->text;
  }

  // The next token as a number, or nothing at the end of the file or at a token that is not
  // a number; no message.
  std::optional<float> TryNumber() {
    auto token = tokens_.Next();
    if (!token || token->tooLong) return std::nullopt;
    char* end = nullptr;
    float value = std::strtof(token->text.c_str(), &end);
    if (token->text.empty() || *end != '\0') return std::nullopt;
    return value;
  }

  // A finite number; line is set to where it was (or should have been) found.
  std::optional<float> ReadNumber(const std::string& what, int& line) {
    auto token = tokens_.Next();
    if (!token) {
      line = tokens_.Line();
      Fail(line, "missing " + what);
      return std::nullopt;
    }
    line = token->line;
    char* end = nullptr;
    float value = std::strtof(token->text.c_str(), &end);
    if (token->tooLong || *end != '\0' || !std::isfinite(value)) {
      Fail(line, what + " \"" + token->text + "\" is not a finite number");
      return std::nullopt;
    }
    return value;
  }

 private:
  const std::filesystem::path& file_;
  const char* kind_;
  std::size_t maxNameLength_;
  TokenReader tokens_;
};

struct OpenedList {
  StdioFile in;
  std::uint64_t size = 0;
};

std::optional<OpenedList> OpenList(const std::filesystem::path& file) {
  OpenedList opened;
  std::string ignored;
  opened.in = OpenRegularFileStream(file, ignored);
  if (!opened.in) return std::nullopt;
  opened.size = static_cast<std::uint64_t>(
      std::max<std::int64_t>(DescriptorLength(fileno(opened.in.get())), 0));
  return opened;
}

}  // namespace

std::optional<std::vector<PyramidListEntry>> ReadPyramidList(const std::filesystem::path& file) {
  auto opened = OpenList(file);
  if (!opened) return std::nullopt;
  ListParser parser(file, "Pyramid", opened->in.get());
  // The shortest entry is " n t": a separator, a one-letter name, a separator and a digit.
  auto count = parser.ReadCount("level count", 4, opened->size);
  if (!count) return std::nullopt;

  std::vector<PyramidListEntry> entries;
  entries.reserve(static_cast<std::size_t>(*count));
  std::optional<std::pair<int, std::string>> descending;  // where the order first breaks
  for (int i = 0; i < *count; ++i) {
    std::string level = "level " + std::to_string(i);
    auto name = parser.ReadName("file name of " + level);
    if (!name) return std::nullopt;
    int line = 0;
    auto threshold = parser.ReadNumber("threshold of " + level, line);
    if (!threshold) return std::nullopt;
    // Selection compares midpoints of neighbours, which expects ascending order; other
    // orders are used as written, and said once the whole file has been read (a file refused
    // later says only why).
    if (!entries.empty() && *threshold < entries.back().threshold && !descending) {
      descending = std::make_pair(line, level);
    }
    entries.push_back({std::move(*name), *threshold});
  }
  if (descending) {
    parser.Fail(descending->first, "threshold of " + descending->second +
                                       " is below the one before it; the thresholds are used "
                                       "as written");
  }
  return entries;
}

std::optional<std::vector<SetListEntry>> ReadSetList(const std::filesystem::path& file) {
  auto opened = OpenList(file);
  if (!opened) return std::nullopt;
  ListParser parser(file, "Set", opened->in.get());
  // The shortest entry is " n x y z".
  auto count = parser.ReadCount("pyramid count", 8, opened->size);
  if (!count) return std::nullopt;

  std::vector<SetListEntry> entries;
  entries.reserve(static_cast<std::size_t>(*count));
  for (int i = 0; i < *count; ++i) {
    std::string member = "pyramid " + std::to_string(i);
    auto name = parser.ReadName("file name of " + member);
    if (!name) return std::nullopt;
    float xyz[3];
    for (int axis = 0; axis < 3; ++axis) {
      int line = 0;
      static constexpr const char* kAxis[] = {"x", "y", "z"};
      auto value =
          parser.ReadNumber(std::string("direction ") + kAxis[axis] + " of " + member, line);
      if (!value) return std::nullopt;
      xyz[axis] = *value;
    }
    entries.push_back({std::move(*name), Vec3{xyz[0], xyz[1], xyz[2]}});
  }
  return entries;
}

std::optional<QuadList> ReadQuadList(const std::filesystem::path& file) {
  auto opened = OpenList(file);
  if (!opened) return std::nullopt;
  ListParser parser(file, "Quad", opened->in.get(), kMaxQuadNameLength);
  QuadList quad;
  auto top = parser.ReadName("file name of the top half");
  if (!top) return std::nullopt;
  auto bottom = parser.ReadName("file name of the bottom half");
  if (!bottom) return std::nullopt;
  quad.top = std::move(*top);
  quad.bottom = std::move(*bottom);
  while (quad.vectorCount < 6) {
    auto value = parser.TryNumber();
    if (!value) break;
    quad.vectors[quad.vectorCount++] = *value;
  }
  return quad;
}

bool IsOpenableFile(const std::filesystem::path& path) {
  return IsReadableRegularFile(path);
}

std::filesystem::path ResolveListedName(const std::filesystem::path& listingFile,
                                        const std::optional<std::filesystem::path>& directory,
                                        const std::string& name) {
  std::filesystem::path asWritten = directory ? *directory / name : std::filesystem::path(name);
  std::error_code error;
  if (std::filesystem::exists(asWritten, error)) return asWritten;
  std::filesystem::path beside = listingFile.parent_path() / name;
  if (std::filesystem::exists(beside, error)) return beside;
  return asWritten;
}

}  // namespace tav
