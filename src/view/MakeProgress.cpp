/*
 * Turns tav's standard output, arriving in pieces, into its latest progress report, and keeps a
 * bounded tail of its standard error. ProgressLines::Feed joins the pieces into lines and passes
 * each complete line that is short enough to ParseProgressLine. ErrorTail stores up to twice the
 * kept length and trims to it when read.
 */
#include "view/MakeProgress.h"

namespace tav {

namespace {

constexpr std::string_view kWord = "progress ";
// The longest progress line: the word, three digits, a space and the longest stage.
constexpr std::size_t kLongestLine = kWord.size() + 4 + kLongestProgressStage + 1;

bool Printable(char c) {
  return c >= 0x20 && c <= 0x7E;
}

}  // namespace

std::optional<MakeProgress> ParseProgressLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.starts_with(kWord)) return std::nullopt;
  line.remove_prefix(kWord.size());
  MakeProgress progress;
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    // A fourth digit rejects the line at once, so the value stays at most 999 before the range
    // check; "100" passes there, "101" fails.
    if (++digits > 3) return std::nullopt;
    progress.percent = progress.percent * 10 + (line[digits - 1] - '0');
  }
  if (digits == 0 || progress.percent > 100) return std::nullopt;
  line.remove_prefix(digits);
  // Fewer than two bytes left means a missing space or an empty stage; "progress 42 Reading" gives
  // 42 and "Reading".
  if (line.size() < 2 || line.front() != ' ') return std::nullopt;
  line.remove_prefix(1);
  if (line.size() > kLongestProgressStage || line.front() == ' ') return std::nullopt;
  for (char c : line)
    if (!Printable(c)) return std::nullopt;
  progress.stage = line;
  return progress;
}

bool ProgressLines::Feed(std::string_view bytes) {
  bool read = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Only so much of a line is kept: a longer one is no progress line whatever its end.
    if (!overlong_ && partial_.size() + piece.size() <= kLongestLine) {
      partial_.append(piece);
    } else {
      overlong_ = true;
      partial_.clear();
    }
    // A piece without a newline ends the call here, its bytes waiting in partial_ for the next
    // Feed.
    if (end == std::string_view::npos) break;
    if (!overlong_) {
      if (std::optional<MakeProgress> progress = ParseProgressLine(partial_)) {
        latest_ = std::move(progress);
        read = true;
      }
    }
    partial_.clear();
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
  return read;
}

void ErrorTail::Feed(std::string_view bytes) {
  if (bytes.size() >= kKeptErrorBytes) {
    kept_.assign(bytes.substr(bytes.size() - kKeptErrorBytes));
    return;
  }
  // With 16384 kept bytes: 30000 held and 5000 arriving make 35000, over 32768, so the first 18616
  // go and 11384 remain, which with the new bytes are exactly 16384.
  if (kept_.size() + bytes.size() > 2 * kKeptErrorBytes)
    kept_.erase(0, kept_.size() - (kKeptErrorBytes - bytes.size()));
  kept_.append(bytes);
}

std::string_view ErrorTail::Text() const {
  const std::string_view kept(kept_);
  return kept.size() > kKeptErrorBytes ? kept.substr(kept.size() - kKeptErrorBytes) : kept;
}

}  // namespace tav
