// Readers for the small text files that group image files: a pyramid file lists level images
// with their switch distances, a set file lists pyramid files with their reference directions.
// Both are whitespace-separated tokens; the readers check the whole file before anything is
// built from it, so a malformed file is refused as a whole with one diagnostic line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "math/Vec.h"

namespace tav {

// The longest file name a pyramid or set file may hold.
inline constexpr std::size_t kMaxListedNameLength = 255;

struct PyramidListEntry {
  std::string name;  // level image file, as written in the file
  float threshold = 0.0f;
};

struct SetListEntry {
  std::string name;  // pyramid file, as written in the file
  Vec3 direction;
};

// Both answer nothing when the file is malformed; the reason goes to the debug output as
// "<kind> file <path>, line <n>: <reason>". A file that cannot be opened answers nothing
// without a message so that callers can try another name or report it their own way.
//
// A pyramid file is a positive level count followed by that many (name, threshold) pairs with
// finite thresholds, expected in ascending order (equal neighbours allowed); a threshold below
// the one before it is kept as written and noted once, in the same form.
std::optional<std::vector<PyramidListEntry>> ReadPyramidList(const std::filesystem::path& file);
// A set file is a positive member count followed by that many (name, x, y, z) groups.
std::optional<std::vector<SetListEntry>> ReadSetList(const std::filesystem::path& file);

// The longest half name a quad file may hold.
inline constexpr std::size_t kMaxQuadNameLength = 259;

struct QuadList {
  std::string top;        // top half's QP image file, as written
  std::string bottom;     // bottom half's
  float vectors[6] = {};  // vector1 then vector2, of which the first vectorCount were read
  int vectorCount = 0;
};

// A quad file is the two half names followed by up to six numbers (the two vectors); reading
// the numbers stops at the first token that is not one. Missing or over-long names refuse the
// file as the readers above do ("Quad file ...").
std::optional<QuadList> ReadQuadList(const std::filesystem::path& file);

// True when path names a regular file that can be opened for reading: the test the pyramid,
// set and quad loaders make before reading a list, so that they can say "cannot open".
bool IsOpenableFile(const std::filesystem::path& path);

// Where a name listed in a pyramid, set or quad file is looked up: first as written (joined to
// the directory when one is given, else relative to the current folder); when no file exists
// there, beside the listing file itself. When neither exists the first form is answered, so
// that the caller's failure names the file as written.
std::filesystem::path ResolveListedName(const std::filesystem::path& listingFile,
                                        const std::optional<std::filesystem::path>& directory,
                                        const std::string& name);

}  // namespace tav
