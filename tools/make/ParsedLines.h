// The lines of a text file with their numbers read ahead on worker threads, handed out in the
// file's order. Text clouds and scans spend most of their reading time turning words into
// numbers, and a line's numbers do not depend on the lines before it: a block of the file is cut
// into pieces at line ends, every piece's lines are parsed on the threads, and the reader then
// takes them one by one as it would have read them, placing points, checking counts and naming
// the first bad line exactly as before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Parallel.h"

namespace tav::make {

// What a reader's parse makes of one line.
enum class LineKind { kBlank, kNumbers, kBad };

template <int kMost>
struct ParsedLine {
  std::string_view text;   // without its '\n'
  std::size_t number = 0;  // from 1, as an editor counts, blank lines included
  std::size_t end = 0;     // the byte after the line and its '\n'
  LineKind kind = LineKind::kBlank;
  int count = 0;       // numbers in values (kNumbers)
  std::string reason;  // why the line is bad (kBad), as the reader words it
  double values[kMost];
};

// Parse is called as kind = parse(line, values, count, reason) on the worker threads, for every
// line of the file, and must depend on nothing but the line; blank lines are not handed out.
template <int kMost, class Parse>
class ParsedLines {
 public:
  using Line = ParsedLine<kMost>;

  // About so many bytes are parsed at a time: a few hundred thousand lines, whose parsed form
  // takes tens of megabytes, whatever the file's size.
  static constexpr std::size_t kBlockBytes = std::size_t(4) << 20;

  // A piece is at least so long, so that a small file is read on the calling thread alone.
  static constexpr std::size_t kSmallestPiece = std::size_t(16) << 10;

  // A block holds at most about so many lines that are not blank: a parsed line takes some 150
  // bytes, and a block of lines as short as "1" would otherwise hold 75 times its bytes in them
  // (hundreds of megabytes) before the reader sees the first.
  static constexpr std::size_t kBlockLines = std::size_t(1) << 18;

  ParsedLines(std::string_view bytes, Parse parse, unsigned threads = 0,
              std::size_t blockBytes = kBlockBytes, std::size_t smallestPiece = kSmallestPiece,
              std::size_t blockLines = kBlockLines)
      : bytes_(bytes),
        parse_(std::move(parse)),
        threads_(ThreadCount(threads)),
        mostBlockBytes_(std::max<std::size_t>(1, blockBytes)),
        blockBytes_(mostBlockBytes_),
        smallestPiece_(std::max<std::size_t>(1, smallestPiece)),
        blockLines_(std::max<std::size_t>(1, blockLines)) {}

  // The next line that is not blank, or null at the file's end. Valid until the next call.
  const Line* Next() {
    while (true) {
      while (piece_ < blockPieces_) {
        const std::vector<Line>& lines = pieces_[piece_].lines;
        if (index_ < lines.size()) return &lines[index_++];
        ++piece_;
        index_ = 0;
      }
      if (at_ >= bytes_.size()) return nullptr;
      ParseBlock();
    }
  }

 private:
  struct Piece {
    std::size_t begin = 0, end = 0;
    std::size_t lineCount = 0;  // every line, blank ones too
    std::vector<Line> lines;    // those that are not blank, numbered from 0 within the piece
    bool cut = false;           // it stopped at its share of the block's lines, at `end`
  };

  // The byte after the '\n' that ends the line holding byte `at` (or the file's end).
  [[nodiscard]] std::size_t LineEndAfter(std::size_t at) const {
    if (at >= bytes_.size()) return bytes_.size();
    const std::size_t newline = bytes_.find('\n', at);
    return newline == std::string_view::npos ? bytes_.size() : newline + 1;
  }

  void ParseBlock() {
    const std::size_t blockEnd = LineEndAfter(std::min(bytes_.size(), at_ + blockBytes_) - 1);
    const std::size_t count =
        std::clamp<std::size_t>((blockEnd - at_) / smallestPiece_, 1, 4 * std::size_t(threads_));
    const std::size_t step = (blockEnd - at_ + count - 1) / count;
    // The pieces keep their lines' room from block to block: a block's lines take tens of
    // megabytes, whose pages would otherwise be faulted in afresh every time.
    pieces_.resize(std::max(pieces_.size(), count));
    for (std::size_t i = 0, begin = at_; i < count; ++i) {
      pieces_[i].lineCount = 0;
      pieces_[i].lines.clear();
      pieces_[i].cut = false;
      pieces_[i].begin = begin;
      begin = i + 1 == count ? blockEnd : std::max(begin, LineEndAfter(at_ + (i + 1) * step - 1));
      begin = std::min(begin, blockEnd);
      pieces_[i].end = begin;
    }
    const std::size_t share = (blockLines_ + count - 1) / count;
    ForEachIndex(int(count), unsigned(std::min<std::size_t>(threads_, count)), {},
                 [&](int i) { ParsePiece(pieces_[std::size_t(i)], share); });
    // A piece cut at its share ends the block: the pieces after it are parsed again with the
    // next block.
    std::size_t kept = 0, held = 0;
    while (kept < count) {
      Piece& piece = pieces_[kept++];
      for (Line& line : piece.lines) line.number += lineNumber_;
      lineNumber_ += piece.lineCount;
      held += piece.lines.size();
      if (piece.cut) break;
    }
    blockPieces_ = kept;
    const std::size_t parsed = pieces_[kept - 1].end - at_;
    at_ = pieces_[kept - 1].end;
    piece_ = 0;
    index_ = 0;
    // The next block is as long as about three quarters of blockLines_ take at this one's
    // density, so that the lines only cut a block where they grow much denser.
    const double bytesPerLine = double(parsed) / double(std::max<std::size_t>(held, 1));
    blockBytes_ = std::size_t(
        std::clamp(0.75 * double(blockLines_) * bytesPerLine, 1.0, double(mostBlockBytes_)));
  }

  // Each line is parsed in its place at the end of the piece's lines (and taken off again when
  // it is blank), so that no parsed line is copied.
  void ParsePiece(Piece& piece, std::size_t share) const {
    for (std::size_t at = piece.begin; at < piece.end;) {
      if (piece.lines.size() == share) {
        piece.end = at;
        piece.cut = true;
        return;
      }
      const std::size_t newline = bytes_.find('\n', at);
      const std::size_t stop = std::min(newline, piece.end);
      Line& line = piece.lines.emplace_back();
      line.text = bytes_.substr(at, stop - at);
      line.end = stop < piece.end ? stop + 1 : piece.end;
      line.number = ++piece.lineCount;
      line.kind = parse_(line.text, line.values, line.count, line.reason);
      at = line.end;
      if (line.kind == LineKind::kBlank) piece.lines.pop_back();
    }
  }

  std::string_view bytes_;
  Parse parse_;
  unsigned threads_;
  std::size_t mostBlockBytes_;
  std::size_t blockBytes_;  // this block's, smaller where the lines are short
  std::size_t smallestPiece_;
  std::size_t blockLines_;
  std::size_t at_ = 0;           // the first byte not yet parsed
  std::size_t lineNumber_ = 0;   // lines before at_
  std::vector<Piece> pieces_;    // with room kept from earlier blocks past the first few
  std::size_t blockPieces_ = 0;  // pieces of this block
  std::size_t piece_ = 0, index_ = 0;
};

}  // namespace tav::make
