// The body of a PLY file: its vertices (position, and normal, colour and texture coordinates
// where the file has them) and its faces. Every count, list length and vertex index is checked
// against the file before it is used, so that a damaged or hostile file is refused with a
// reason rather than read out of bounds. Both the model reader and the point cloud reader take
// PLY files from here (FileMesh.h finds them).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "FileMesh.h"
#include "PlyHeader.h"

namespace tav::make {

// Reads a whole PLY file held in bytes. False with a one-line reason when it is malformed or
// cut short, or a face names a vertex the file does not have. With onlyMeshes, a file whose
// header declares no faces is read no further.
bool ReadPly(std::string_view bytes, FileMesh& mesh, std::string& error, bool onlyMeshes = false);

// The named scalar properties of every record of one element of a file whose header is parsed
// already (`element` one of header.elements), for a reader of a layout of its own: `take`
// hears each record's values in the order of `names`, as doubles, with the record's index.
// The elements before it are passed over, and binary records of a fixed size are read at
// their properties' places without walking the values between. False with a one-line reason
// when a name is no scalar property of the element or the file is cut short.
using PlyRecordFn = std::function<void(std::int64_t record, const double* values)>;
bool ReadPlyScalars(std::string_view bytes, const PlyHeader& header, const PlyElement& element,
                    std::span<const std::string_view> names, const PlyRecordFn& take,
                    std::string& error);

}  // namespace tav::make
