#include "OffReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ReaderText.h"

namespace tav::make {

namespace {

// The fewest bytes a vertex line ("0 0 0" and its line end) and a face line ("1 0") take.
constexpr std::uint64_t kVertexBytes = 6;
constexpr std::uint64_t kFaceBytes = 4;

// The lines of the file that hold something: comments cut off, blank lines passed over.
class Lines {
 public:
  explicit Lines(std::string_view bytes) : bytes_(bytes) {}

  bool Next(std::string_view& line) {
    while (at_ < bytes_.size()) {
      std::size_t end = at_;
      while (end < bytes_.size() && bytes_[end] != '\n' && bytes_[end] != '\r') ++end;
      line = bytes_.substr(at_, end - at_);
      at_ = std::min(end + 1, bytes_.size());  // a CR LF's LF is a blank line after it
      line = line.substr(0, line.find('#'));
      if (line.find_first_not_of(kWordSpace) != std::string_view::npos) return true;
    }
    return false;
  }

  [[nodiscard]] std::uint64_t Left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// What the keyword says each vertex line holds after its position.
struct Keyword {
  bool uvs = false;        // ST: texture coordinates, last
  bool colours = false;    // C: a colour of 3 or 4 channels
  bool normals = false;    // N: a normal, right after the position
  bool four = false;       // 4: four coordinates (refused)
  bool anyDim = false;     // n: a dimension before the counts (refused)
  std::string_view glued;  // digits written onto the keyword ("OFF8" for "OFF 8")
};

bool ParseKeyword(std::string_view word, Keyword& keyword) {
  auto take = [&](std::string_view prefix) {
    if (!word.starts_with(prefix)) return false;
    word.remove_prefix(prefix.size());
    return true;
  };
  keyword.uvs = take("ST");
  keyword.colours = take("C");
  keyword.normals = take("N");
  keyword.four = take("4");
  keyword.anyDim = take("n");
  if (!take("OFF")) return false;
  keyword.glued = word;
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number of the file: one beyond the float range, infinite or not a number is refused; one
// too small for a double is zero. Positions keep the double until their origin is taken off.
bool Number(std::string_view word, double& read, std::string& reason) {
  if (!ParseNumber(word, read)) {
    reason = QuotedWord(word).append(" is not a number");
    return false;
  }
  // ParseNumber makes a number too large for a double infinite; only "inf" and "nan" are
  // written as no finite number.
  const bool named = word.find_first_of("iInN") != std::string_view::npos;
  if (std::isnan(read) || (std::isinf(read) && named)) {
    reason = QuotedWord(word).append(" is not a finite number");
    return false;
  }
  if (std::fabs(read) > double(std::numeric_limits<float>::max())) {
    reason = QuotedWord(word).append(" is beyond the range of a float");
    return false;
  }
  return true;
}
bool Number(std::string_view word, float& value, std::string& reason) {
  double read = 0.0;
  if (!Number(word, read, reason)) return false;
  value = float(read);
  return true;
}

// What a face without a colour has until the colours are scaled: no number the file gives.
constexpr Vec3 kNoColour{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};

// Colours of integers 0..255 are told from those of 0..1 by a channel above 1 anywhere in the
// file; every channel ends up within 0..1, and a face without a colour is white.
void ScaleColours(std::vector<Vec3>& colours) {
  float largest = 0.0f;
  for (const Vec3& c : colours)
    if (!std::isnan(c.x)) largest = std::max({largest, c.x, c.y, c.z});
  const float scale = largest > 1.0f ? 1.0f / 255.0f : 1.0f;
  auto channel = [&](float value) { return std::clamp(scale * value, 0.0f, 1.0f); };
  for (Vec3& c : colours)
    c = std::isnan(c.x) ? Vec3{1.0f, 1.0f, 1.0f} : Vec3{channel(c.x), channel(c.y), channel(c.z)};
}

class OffParser {
 public:
  OffParser(std::string_view bytes, FileMesh& mesh, std::string& error)
      : lines_(bytes), mesh_(mesh), error_(error) {}

  bool Header() {
    std::string_view line, word;
    if (!lines_.Next(line) || !Words(line).Next(word) || !ParseKeyword(word, keyword_))
      return Fail("not an OFF file (it does not start with a keyword such as \"OFF\")");
    name_ = word.substr(0, word.size() - keyword_.glued.size());
    if (keyword_.four)
      return Fail("OFF keyword \"" + name_ + "\": four-dimensional vertices are not read");
    if (keyword_.anyDim)
      return Fail("OFF keyword \"" + name_ + "\": vertices of a given dimension are not read");
    // The counts follow on the keyword's line (glued to it, even), or on a line of their own.
    std::string_view counts[4];
    int found = 0;
    if (!keyword_.glued.empty()) counts[found++] = keyword_.glued;
    Words words(line);
    words.Next(word);
    while (found < 4 && words.Next(word)) counts[found++] = word;
    if (found > 0 && counts[0] == "BINARY")
      return Fail("OFF BINARY files are not read (only text ones)");
    if (found == 0) {
      if (!lines_.Next(line)) return Fail("OFF file ends before its counts");
      for (words = Words(line); found < 4 && words.Next(word);) counts[found++] = word;
    }
    if (found < 2 || found > 3)
      return Fail("OFF counts line: expected the numbers of vertices, faces and edges");
    for (int k = 0; k < 2; ++k) {
      std::int64_t& count = k == 0 ? vertices_ : faces_;
      if (!ParseWholeNumber(counts[k], count) || count < 0)
        return Fail("OFF counts line: " + QuotedWord(counts[k]) + " is not a count");
    }
    return Fits();
  }

  [[nodiscard]] bool HasFaces() const { return faces_ > 0; }

  bool Body() {
    const auto vertices = std::size_t(vertices_);
    mesh_.positions.reserve(vertices);
    if (keyword_.normals) mesh_.normals.reserve(vertices);
    if (keyword_.colours) mesh_.colours.reserve(vertices);
    if (keyword_.uvs) mesh_.uvs.reserve(2 * vertices);
    for (std::int64_t i = 0; i < vertices_; ++i)
      if (!Vertex(i)) return false;
    for (std::int64_t f = 0; f < faces_; ++f)
      if (!Face(f)) return false;
    ScaleColours(mesh_.colours);
    ScaleColours(mesh_.triangleColours);
    return true;
  }

 private:
  bool Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  // Every vertex and face takes a few bytes of what follows the counts.
  bool Fits() {
    const std::uint64_t room = lines_.Left() + 1;  // the last line needs no line end
    const std::uint64_t most =
        std::min<std::uint64_t>(room / kVertexBytes, std::numeric_limits<std::uint32_t>::max());
    if (std::uint64_t(vertices_) > most)
      return Fail("OFF header claims " + std::to_string(vertices_) +
                  " vertices; the file holds at most " + std::to_string(most));
    const std::uint64_t faces = (room - kVertexBytes * std::uint64_t(vertices_)) / kFaceBytes;
    if (std::uint64_t(faces_) > faces)
      return Fail("OFF header claims " + std::to_string(faces_) +
                  " faces; the file holds at most " + std::to_string(faces) +
                  " after its vertices");
    return true;
  }

  bool Where(const char* what, std::int64_t index, const std::string& reason) {
    return Fail("OFF " + std::string(what) + " " + std::to_string(index) + ": " + reason);
  }

  // A vertex line: position, normal, colour of 3 or 4 channels, texture coordinates.
  bool Vertex(std::int64_t i) {
    std::string_view line;
    if (!lines_.Next(line)) return Where("vertex", i, "the file ends before it");
    constexpr int kMost = 13;  // one more than a vertex holds: the rest are passed over
    std::string_view words[kMost];
    int found = 0;
    for (Words all(line); found < kMost && all.Next(words[found]);) ++found;
    // Without texture coordinates after it, a colour may be followed by words passed over.
    const int fixed = 3 + (keyword_.normals ? 3 : 0);
    const int uvs = keyword_.uvs ? 2 : 0;
    const int extra = found - fixed - uvs;
    int channels = 0;
    bool fits = extra >= 0;
    if (keyword_.colours) {
      channels = keyword_.uvs ? extra : std::min(extra, 4);
      fits = channels == 3 || channels == 4;
    }
    if (!fits)
      return Where("vertex", i,
                   std::to_string(found) + " numbers, not what a " + name_ + " vertex has");
    double v[kMost];
    const int used = fixed + channels + uvs;
    std::string reason;
    for (int k = 0; k < used; ++k)
      if (!Number(words[k], v[k], reason)) return Where("vertex", i, reason);
    mesh_.positions.push_back(mesh_.origin.Place(v[0], v[1], v[2]));
    const auto f = [&](int k) { return float(v[k]); };
    if (keyword_.normals) mesh_.normals.push_back({f(3), f(4), f(5)});
    if (keyword_.colours) mesh_.colours.push_back({f(fixed), f(fixed + 1), f(fixed + 2)});
    if (keyword_.uvs) mesh_.uvs.insert(mesh_.uvs.end(), {f(used - 2), f(used - 1)});
    return true;
  }

  // A face line: its number of corners, their indices, and perhaps a colour of 3 or 4
  // channels (any other values after the indices, such as a colour map's index, are passed
  // over). A polygon becomes a fan of triangles around its first corner.
  bool Face(std::int64_t f) {
    std::string_view line, word;
    if (!lines_.Next(line)) return Where("face", f, "the file ends before it");
    Words words(line);
    std::int64_t corners = 0;
    if (!words.Next(word) || !ParseWholeNumber(word, corners) || corners < 0)
      return Where("face", f, QuotedWord(word) + " is not a number of corners");
    if (corners == 0) return Where("face", f, "a face of no corners");
    corners_.clear();
    for (std::int64_t k = 0; k < corners; ++k) {
      if (!words.Next(word))
        return Where("face", f,
                     "the line ends after " + std::to_string(k) + " of its " +
                         std::to_string(corners) + " corners");
      std::int64_t index = -1;
      const bool integer = ParseWholeNumber(word, index);
      if (!integer && word.find_first_not_of("+-0123456789") != std::string_view::npos)
        return Where("face", f, QuotedWord(word) + " is not a vertex index");
      // An index too large for 64 bits is named as written.
      if (!integer || index < 0 || index >= vertices_)
        return Where(
            "face", f,
            "names vertex " + std::string(word.substr(0, 24)) + " of " + std::to_string(vertices_));
      corners_.push_back(std::uint32_t(index));
    }
    if (corners >= 2) ++mesh_.wideFaces;
    const std::size_t first = mesh_.triangles.size() / 3;
    for (std::size_t k = 2; k < corners_.size(); ++k)
      mesh_.triangles.insert(mesh_.triangles.end(), {corners_[0], corners_[k - 1], corners_[k]});
    Colour(words, first);
    return true;
  }

  // The colour after a face's indices, given to its triangles; once one face has a colour,
  // the faces without one are white.
  void Colour(Words words, std::size_t first) {
    const int channels = words.Left(5);
    std::string_view word;
    float c[3] = {};
    std::string ignored;
    bool coloured = channels == 3 || channels == 4;
    for (int k = 0; coloured && k < 3; ++k)
      coloured = words.Next(word) && Number(word, c[k], ignored);
    if (coloured && !facesColoured_) mesh_.triangleColours.assign(first, kNoColour);
    facesColoured_ = facesColoured_ || coloured;
    if (!facesColoured_) return;
    const Vec3 colour = coloured ? Vec3{c[0], c[1], c[2]} : kNoColour;
    mesh_.triangleColours.resize(mesh_.triangles.size() / 3, colour);
  }

  Lines lines_;
  FileMesh& mesh_;
  std::string& error_;
  Keyword keyword_;
  std::string name_;  // the keyword as the file writes it
  std::int64_t vertices_ = 0;
  std::int64_t faces_ = 0;
  std::vector<std::uint32_t> corners_;
  bool facesColoured_ = false;  // whether a face so far has had a colour
};

// The start of the file without a byte order mark.
std::string_view WithoutMark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

}  // namespace

bool LooksLikeOff(std::string_view start) {
  std::string_view line, word;
  Keyword keyword;
  Lines lines(WithoutMark(start));
  return lines.Next(line) && Words(line).Next(word) && ParseKeyword(word, keyword);
}

bool ReadOff(std::string_view bytes, FileMesh& mesh, std::string& error, bool onlyMeshes) {
  mesh = FileMesh{};
  // The grey that OFF models without colours have always been shown in.
  mesh.plainColour = {0.6f, 0.6f, 0.6f};
  OffParser parser(WithoutMark(bytes), mesh, error);
  if (!parser.Header()) return false;
  if (onlyMeshes && !parser.HasFaces()) return true;
  return parser.Body();
}

}  // namespace tav::make
