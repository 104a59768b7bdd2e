// Text OFF files: a keyword line "[ST][C][N]OFF", a line of counts (vertices, faces and edges,
// which may stand on the keyword's line), one vertex to a line (position, then the normal,
// colour and texture coordinates the keyword names) and one face to a line ("n i0 ... i(n-1)",
// optionally followed by the face's colour), with '#' comments and blank lines anywhere. The
// counts are checked against what is left of the file before anything is allocated, every
// index against the vertices and every number for being finite, so that a damaged or hostile
// file is refused with a one-line reason naming where. Both the model reader and the point
// cloud reader take OFF files from here (FileMesh.h finds them).
#pragma once

#include <string>
#include <string_view>

#include "FileMesh.h"

namespace tav::make {

// Whether the file starts like an OFF file: its first word, after blank lines and comments, is
// an OFF keyword (four-dimensional and binary ones too, which ReadOff refuses with the reason).
[[nodiscard]] bool LooksLikeOff(std::string_view start);

// Reads a whole OFF file held in bytes. Colours of integers 0..255 (any channel above 1 in the
// file) are scaled to 0..1; a polygon becomes a fan of triangles. With onlyMeshes, a file whose
// counts declare no faces is read no further.
bool ReadOff(std::string_view bytes, FileMesh& mesh, std::string& error, bool onlyMeshes = false);

}  // namespace tav::make
