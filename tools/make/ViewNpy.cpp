/*
 * Reads a NumPy .npy array holding a depth map into a float picture, rows top first. ParseHeader
 * checks the magic, version and header length, then lets a DictText walk the header's dict literal
 * for ParseDict, which takes the three keys in any order and allows only a 2-D shape or one with a
 * trailing 1. ReadNpy then requires the data after the header to be exactly the array's size,
 * converts each element to float by its type and byte order, and gathers rows from columns for
 * Fortran-ordered arrays. The caller also learns whether the elements were whole numbers or
 * floats.
 */
#include "ViewNpy.h"

#include <Imath/half.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ModelFiles.h"
#include "ReaderText.h"
#include "image/Png.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// Six bytes every .npy file opens with; the version bytes follow them.
constexpr std::string_view kMagic = "\x93NUMPY";
// NumPy writes a few dozen bytes (and reads no more than 10000 by default); longer is no map.
constexpr std::size_t kLongestHeader = 1 << 16;

// Bytes of the file quoted in a message, as Printable shows them.
std::string Quoted(std::string_view bytes) {
  // Shows at most the first 24 bytes, so a damaged header gives a short message.
  return QuotedWord(Printable(bytes.substr(0, 24)));
}

// An element type the reader takes: a float of 2, 4 or 8 bytes or a whole number of 1 or 2.
struct Element {
  // True for u1 and u2, false for f2, f4 and f8.
  bool whole = false;
  int bytes = 0;
  bool swap = false;  // stored in the other byte order than this machine's
};

// Takes exactly three characters: byte order, kind, size. "<f4" on a little-endian machine gives a
// 4-byte float with no swap, ">u2" there gives a 2-byte whole number that is swapped, and "|f4" or
// "<i4" are refused.
bool ParseDescr(std::string_view descr, Element& element) {
  if (descr.size() != 3) return false;
  const char order = descr[0], kind = descr[1], size = descr[2];
  if (kind == 'f' && (size == '2' || size == '4' || size == '8')) {
    element.whole = false;
  } else if (kind == 'u' && (size == '1' || size == '2')) {
    element.whole = true;
  } else {
    return false;
  }
  element.bytes = size - '0';
  // One byte has no order ('|', which NumPy writes for it, or either of the others).
  if (order == '|') return element.bytes == 1;
  if (order != '<' && order != '>') return false;
  // Only an order that differs from the machine's needs a swap, and a single byte never does:
  // "<u1" keeps swap false.
  element.swap =
      element.bytes > 1 && (order == '<') != (std::endian::native == std::endian::little);
  return true;
}

// The header's dict literal, read strictly: string keys, the three values NumPy writes.
class DictText {
 public:
  DictText(std::string_view text, std::string where) : text_(text), where_(std::move(where)) {}

  // Always false, so a parse step can return Fail(...) directly after filling error.
  bool Fail(const std::string& what, std::string& error) const {
    error = where_ + what;
    return false;
  }

  // Spaces and tabs only; a newline is allowed solely as the header's last byte, which
  // OnlySpaceLeft checks.
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }

  // Whether the next character (after spaces) is c; takes it if so.
  bool Take(char c) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // What stands at the current place, for a message.
  [[nodiscard]] std::string Here() const {
    if (at_ >= text_.size()) return "the end";
    return Quoted(text_.substr(at_, 12)) + " at byte " + std::to_string(at_);
  }

  // A quoted string without escapes.
  bool String(std::string_view& out, std::string& error) {
    SkipSpace();
    if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"'))
      return Fail("expected a quoted string, found " + Here(), error);
    const char quote = text_[at_++];
    // Runs to the next matching quote; since escapes are refused, a backslash never hides one.
    const std::size_t end = text_.find(quote, at_);
    if (end == std::string_view::npos) return Fail("a string is not closed", error);
    out = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (out.find('\\') != std::string_view::npos)
      return Fail("string " + QuotedWord(out) + " holds an escape", error);
    return true;
  }

  // A bare word such as True or False.
  std::string_view Word() {
    SkipSpace();
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
    return text_.substr(start, at_ - start);
  }

  // A tuple of whole numbers: (), (5,), (3, 4) or (3, 4, 1); at most four.
  bool Shape(std::vector<std::uint64_t>& dims, std::string& error) {
    // "(480, 640)" gives dims {480, 640}, "(480L, 640L)" the same, and "(3,)" gives {3}; "(3 4)"
    // stops at the 4, which is neither a comma nor a closing parenthesis.
    if (!Take('(')) return Fail("shape is no tuple: found " + Here(), error);
    while (!Take(')')) {
      if (dims.size() == 4) return Fail("shape has more than 4 axes", error);
      SkipSpace();
      std::uint64_t dim = 0;
      const char* first = text_.data() + at_;
      const auto [stop, ec] = std::from_chars(first, text_.data() + text_.size(), dim);
      if (stop == first) return Fail("shape holds " + Here() + ", no whole number", error);
      // A number too large for 64 bits becomes UINT64_MAX, which the shape or pixel checks in
      // ParseDict and ParseHeader then refuse.
      if (ec == std::errc::result_out_of_range) dim = UINT64_MAX;
      at_ += std::size_t(stop - first);
      if (at_ < text_.size() && text_[at_] == 'L') ++at_;  // Python 2's long integers
      dims.push_back(dim);
      // A comma is taken here, but a closing parenthesis is only looked at and left for the loop's
      // Take to end the tuple, so a trailing comma as in "(3,)" is accepted.
      if (!Take(',') && !(SkipSpace(), at_ < text_.size() && text_[at_] == ')'))
        return Fail("shape: expected ',' or ')', found " + Here(), error);
    }
    return true;
  }

  // After the closing brace: nothing but spaces up to the closing newline.
  [[nodiscard]] bool OnlySpaceLeft() {
    SkipSpace();
    // Exactly one newline, and it must be the last byte: the dict may be followed by NumPy's space
    // padding and nothing else.
    return at_ + 1 == text_.size() && text_[at_] == '\n';
  }

 private:
  std::string_view text_;
  std::string where_;
  std::size_t at_ = 0;
};

// What ParseHeader gives ReadNpy: the element type, the axis order, the first two axes, and where
// the data starts in the bytes.
struct Header {
  Element element;
  bool fortran = false;
  std::uint64_t height = 0, width = 0;
  std::size_t dataStart = 0;
};

// The three entries of the dict, each once.
bool ParseDict(DictText& dict, Header& header, std::string& error) {
  std::vector<std::uint64_t> dims;
  // Indexed as descr, fortran_order, shape, the same order as which below, so a repeated key is
  // caught.
  bool seen[3] = {false, false, false};
  if (!dict.Take('{')) return dict.Fail("is no dict literal: found " + dict.Here(), error);
  // Keys come in any order; after each value a comma continues and a closing brace ends, so a
  // trailing comma before the brace is accepted, as in "{'descr': '<f4', 'fortran_order': False,
  // 'shape': (2, 3), }".
  while (!dict.Take('}')) {
    std::string_view key, value;
    if (!dict.String(key, error)) return false;
    const int which = key == "descr" ? 0 : key == "fortran_order" ? 1 : key == "shape" ? 2 : -1;
    if (which < 0)
      return dict.Fail(
          "key " + QuotedWord(key) + " is not one of 'descr', 'fortran_order' and 'shape'", error);
    if (seen[which]) return dict.Fail("key " + QuotedWord(key) + " is given twice", error);
    seen[which] = true;
    if (!dict.Take(':')) return dict.Fail("expected ':' after a key, found " + dict.Here(), error);
    if (which == 0) {
      if (!dict.String(value, error)) return false;
      if (!ParseDescr(value, header.element))
        return dict.Fail("descr " + QuotedWord(value) +
                             " is no element a depth map holds ('<f4', '<f8', '<f2', '<u2' or "
                             "'|u1', or big-endian '>')",
                         error);
    } else if (which == 1) {
      value = dict.Word();
      if (value != "True" && value != "False")
        return dict.Fail("fortran_order " + QuotedWord(value) + " is neither True nor False",
                         error);
      header.fortran = value == "True";
    } else if (!dict.Shape(dims, error)) {
      return false;
    }
    if (dict.Take(',')) continue;
    if (dict.Take('}')) break;
    return dict.Fail("expected ',' or '}', found " + dict.Here(), error);
  }
  // An empty "{}" reaches here and is refused for its missing descr.
  if (!seen[0] || !seen[1] || !seen[2])
    return dict.Fail(std::string("has no '") +
                         (!seen[0]   ? "descr"
                          : !seen[1] ? "fortran_order"
                                     : "shape") +
                         "'",
                     error);
  if (!dict.OnlySpaceLeft())
    return dict.Fail("holds " + dict.Here() + " after the dict, where only spaces and a newline go",
                     error);
  // (480, 640) and (480, 640, 1) are maps; (480, 640, 3), (5,) and () are refused.
  const bool trailingOne = dims.size() == 3 && dims[2] == 1;
  if (dims.size() != 2 && !trailingOne) {
    std::string shape;
    for (std::uint64_t d : dims) shape += (shape.empty() ? "" : ", ") + std::to_string(d);
    return dict.Fail("shape (" + shape + ") is no depth map: height x width, or height x width x 1",
                     error);
  }
  header.height = dims[0];
  header.width = dims[1];
  return true;
}

// The magic, the version, the header's length, and the header.
bool ParseHeader(std::string_view bytes, const std::string& name, Header& header,
                 std::string& error) {
  const std::string where = "NPY header of " + name + ": ";
  if (!bytes.starts_with(kMagic)) {
    error = where + "starts with " + Quoted(bytes.substr(0, 6)) +
            ", not \"\\x93NUMPY\": the file is no NumPy array";
    return false;
  }
  // Ten bytes hold the magic, two version bytes and a version 1 length; the longer length of later
  // versions is checked once the version is known.
  if (bytes.size() < 10) {
    error = where + "ends before the header's length";
    return false;
  }
  const int major = static_cast<unsigned char>(bytes[6]),
            minor = static_cast<unsigned char>(bytes[7]);
  if (major < 1 || major > 3 || minor != 0) {
    error = where + "version " + std::to_string(major) + "." + std::to_string(minor) +
            "; versions 1.0, 2.0 and 3.0 are read";
    return false;
  }
  // Version 1 stores the header length in two bytes, versions 2 and 3 in four, little-endian:
  // bytes 0x76 0x00 give 118.
  const std::size_t lengthBytes = major == 1 ? 2 : 4;
  if (bytes.size() < 8 + lengthBytes) {
    error = where + "ends before the header's length";
    return false;
  }
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < lengthBytes; ++i)
    length |= std::uint64_t(static_cast<unsigned char>(bytes[8 + i])) << (8 * i);
  const std::size_t start = 8 + lengthBytes;
  // The subtraction cannot wrap, since bytes.size() is at least start after the check above.
  if (length > kLongestHeader || length > bytes.size() - start) {
    error = where + "says it is " + std::to_string(length) + " bytes long, " +
            (length > kLongestHeader ? "more than the " + std::to_string(kLongestHeader) + " read"
                                     : "past the file's end");
    return false;
  }
  const std::string_view text = bytes.substr(start, length);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII and tabs anywhere, a newline only as the last byte, so the header is a
    // single line.
    if ((c < 0x20 || c > 0x7E) && c != '\t' && !(c == '\n' && i + 1 == text.size())) {
      error = where + "byte " + std::to_string(i) + " of the header is no printable character";
      return false;
    }
  }
  if (!text.ends_with('\n')) {
    error = where + "does not end in a newline";
    return false;
  }
  DictText dict(text, where);
  if (!ParseDict(dict, header, error)) return false;
  if (header.width == 0 || header.height == 0) {
    error = where + "shape has an axis of 0; a map has at least one pixel";
    return false;
  }
  // The short circuit multiplies only when each side is within the limit.
  if (header.width > std::uint64_t(kMaxPngPixels) || header.height > std::uint64_t(kMaxPngPixels) ||
      header.width * header.height > std::uint64_t(kMaxPngPixels)) {
    error = where + "shape (" + std::to_string(header.height) + ", " +
            std::to_string(header.width) + ") holds more than the " +
            std::to_string(kMaxPngPixels) + " pixels a depth map may have";
    return false;
  }
  header.dataStart = start + length;
  return true;
}

// IEEE half precision to float, every value exactly (Imath's, as the EXR reader's halves are).
float HalfToFloat(std::uint16_t bits) {
  return imath_half_to_float(bits);
}

template <class Word>
Word ByteSwapped(Word word) {
  // __builtin_bswap16, 32 and 64 are GCC and Clang built-ins; a 1-byte word is returned as it is.
  if constexpr (sizeof(Word) == 2) return __builtin_bswap16(word);
  if constexpr (sizeof(Word) == 4) return __builtin_bswap32(word);
  if constexpr (sizeof(Word) == 8) return __builtin_bswap64(word);
  return word;
}

// Every element as a float, in the file's order: a loop per element type and byte order,
// which the compiler makes vector code of where the conversion allows.
template <class Word, bool kSwap, class Convert>
void ConvertAll(const char* data, std::size_t count, float* out, Convert convert) {
  for (std::size_t i = 0; i < count; ++i) {
    Word word;
    // memcpy reads each element whatever the alignment of the data behind the header.
    std::memcpy(&word, data + i * sizeof(Word), sizeof(Word));
    if constexpr (kSwap) word = ByteSwapped(word);
    out[i] = convert(word);
  }
}

template <class Word, class Convert>
void ConvertAll(const char* data, std::size_t count, bool swap, float* out, Convert convert) {
  // Turns the run-time byte order into a template argument, so each loop is compiled without a
  // branch per element.
  if (swap) {
    ConvertAll<Word, true>(data, count, out, convert);
  } else {
    ConvertAll<Word, false>(data, count, out, convert);
  }
}

void ConvertElements(const char* data, std::size_t count, const Element& element, float* out) {
  const bool swap = element.swap;
  // Only u1 has one byte, since ParseDescr refuses 1-byte floats; its swap is always false.
  if (element.bytes == 1) {
    ConvertAll<std::uint8_t>(data, count, swap, out, [](std::uint8_t w) { return float(w); });
  } else if (element.bytes == 2 && element.whole) {
    ConvertAll<std::uint16_t>(data, count, swap, out, [](std::uint16_t w) { return float(w); });
  } else if (element.bytes == 2) {
    ConvertAll<std::uint16_t>(data, count, swap, out, HalfToFloat);
  } else if (element.bytes == 4) {
    ConvertAll<std::uint32_t>(data, count, swap, out,
                              [](std::uint32_t w) { return std::bit_cast<float>(w); });
  } else {
    ConvertAll<std::uint64_t>(data, count, swap, out,
                              [](std::uint64_t w) { return ToFloat(std::bit_cast<double>(w)); });
  }
}

}  // namespace

bool IsNpyFile(const std::filesystem::path& path) {
  return LowerExtension(path) == ".npy";
}

bool ReadNpy(std::string_view bytes, const std::string& name, DepthPicture& out,
             NpyElements& elements, std::string& error) {
  Header header;
  if (!ParseHeader(bytes, name, header, error)) return false;
  // Both sides are at most kMaxPngPixels, so the count and its bytes do not overflow.
  const std::uint64_t count = header.width * header.height;
  const std::uint64_t need = count * std::uint64_t(header.element.bytes);
  const std::uint64_t held = bytes.size() - header.dataStart;
  // The size must match exactly, so trailing bytes are refused too: a (480, 640) '<f4' array needs
  // 480 x 640 x 4 = 1228800 bytes after the header.
  if (held != need) {
    error = "NPY data of " + name + ": a (" + std::to_string(header.height) + ", " +
            std::to_string(header.width) + ") array of " + std::to_string(header.element.bytes) +
            "-byte elements needs " + std::to_string(need) +
            " bytes after the header; the file holds " + std::to_string(held);
    return false;
  }
  DepthPicture picture;
  picture.width = int(header.width);
  picture.height = int(header.height);
  picture.values.resize(count);
  const char* data = bytes.data() + header.dataStart;
  ConvertElements(data, count, header.element, picture.values.data());
  if (header.fortran) {
    // Fortran order keeps the columns together: the rows are gathered from them.
    std::vector<float> columns = std::move(picture.values);
    picture.values.resize(count);
    // Element (row, column) sits at column x height + row: in a 2 x 3 array, row 0 column 1 is
    // read from index 2 and written to index 1.
    for (std::uint64_t row = 0; row < header.height; ++row)
      for (std::uint64_t column = 0; column < header.width; ++column)
        picture.values[row * header.width + column] = columns[column * header.height + row];
  }
  // u1 and u2 report WholeNumbers; f2, f4 and f8 report Floats.
  elements = header.element.whole ? NpyElements::WholeNumbers : NpyElements::Floats;
  // out and elements are written only on success, so a failed read leaves out as it was.
  out = std::move(picture);
  return true;
}

bool ReadNpyFile(const std::filesystem::path& path, DepthPicture& out, NpyElements& elements,
                 std::string& error) {
  // ParseDepthMapFile supplies the file's bytes to the lambda and shares error with it; the path's
  // string names the file in messages.
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadNpy(bytes, path.string(), out, elements, error);
  });
}

}  // namespace tav::make
