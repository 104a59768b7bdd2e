// The polyhedron's text dumps and its text file.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "poly/Polyhedron.h"

namespace tav {

namespace {

// The dump prints record addresses; they only serve to tell records apart within one run.
template <typename T>
int AddressOf(const T* record) {
  // Narrows the record's address to int, so on wide-pointer platforms only its low bits survive;
  // the value is meant for comparison within one dump, not as a pointer.
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(record));
}

template <typename T>
int AddressOf(const std::vector<T>& records, int index) {
  // A reference of kNone, or any index outside the array, prints as 0 rather than reading past the
  // records.
  return index >= 0 && index < int(records.size()) ? AddressOf(&records[index]) : 0;
}

// Reads whitespace-separated numbers; any malformed token stops the reader.
class NumberReader {
 public:
  // The reader keeps a view of text and does not copy it, so the text must outlive the reader;
  // ReadText's argument does.
  explicit NumberReader(std::string_view text) : text_(text) {}

  bool Int(int& value) {
    std::string token = Next();
    if (token.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(token.c_str(), &end, 10);
    // Rejects trailing characters ("12abc"), values strtol reports as out of range, and values
    // that fit a long but not 32 bits where long is 64 bits wide.
    if (*end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = int(parsed);
    return true;
  }

  bool Float(float& value) {
    std::string token = Next();
    if (token.empty()) return false;
    char* end = nullptr;
    value = std::strtof(token.c_str(), &end);
    // strtof accepts "inf" and "nan", so the isfinite check is what rejects them; a trailing
    // character such as in "1.5x" fails through end.
    return *end == '\0' && std::isfinite(value);
  }

 private:
  // Only space, tab, newline and carriage return separate tokens; any other byte stays inside a
  // token and makes it malformed. At end of text this returns an empty token, which Int and Float
  // treat as failure.
  std::string Next() {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    std::size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Upper bounds that keep a lying count from allocating without limit; far above any volume
// the viewer builds.
constexpr int kMaxTextVertices = 1 << 20;
constexpr int kMaxTextFaces = 1 << 20;

}  // namespace

void Polyhedron::Dump(std::string_view title, std::FILE* out) const {
  std::fprintf(out, "\n %.*s -- Vektrum Data Structure Dump --\n", int(title.size()), title.data());
  std::fprintf(out, "Vertices:\n");
  for (std::size_t i = 0; i < vertices_.size(); ++i) {
    const PolyVertex& v = vertices_[i];
    std::fprintf(out, "  vert[%d]:: addr: %d   position:( %f,  %f,  %f ) edge: %d\n", int(i),
                 AddressOf(&v), v.x, v.y, v.z, AddressOf(edges_, v.edge));
  }
  std::fprintf(out, "Edges:\n");
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const PolyEdge& e = edges_[i];
    std::fprintf(out, "  edge[%d]:: addr: %d   vert1: %d  vert2: %d  face1: %d  face2: %d\n",
                 int(i), AddressOf(&e), AddressOf(vertices_, e.vertex1),
                 AddressOf(vertices_, e.vertex2), AddressOf(faces_, e.face1),
                 AddressOf(faces_, e.face2));
  }
  std::fprintf(out, "Faces:\n");
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const PolyFace& f = faces_[i];
    std::fprintf(out, "  face[%d]:: addr: %d   numVerts = %d  edge: %d  eqn: %f %f %f %f\n", int(i),
                 AddressOf(&f), f.order, AddressOf(edges_, f.edge), f.plane.a, f.plane.b, f.plane.c,
                 f.plane.d);
  }
}

void Polyhedron::DumpTopology(std::FILE* out) const {
  for (std::size_t i = 0; i < vertices_.size(); ++i) {
    const PolyVertex& v = vertices_[i];
    std::fprintf(out, " vertex [ %d ] at ( %g , %g , %g ) with order %d and edge %d\n", int(i), v.x,
                 v.y, v.z, v.order, v.edge);
  }
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const PolyEdge& e = edges_[i];
    std::fprintf(out, " edge [ %d ] connects ( %d , %d ) separates ( %d , %d ) ", int(i), e.vertex1,
                 e.vertex2, e.face1, e.face2);
    std::fprintf(out, "neighbors ( ( %d , %d ) , ( %d , %d ) )\n", e.a, e.b, e.c, e.d);
  }
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const PolyFace& f = faces_[i];
    std::fprintf(out, " face [ %d ] plane equation ( %g , %g , %g , %g ) ", int(i), f.plane.a,
                 f.plane.b, f.plane.c, f.plane.d);
    std::fprintf(out, "with order %d and edge %d\n", f.order, f.edge);
  }
}

bool Polyhedron::ReadText(std::string_view text) {
  NumberReader reader(text);
  int vertexCount = 0, faceCount = 0, ignoredEdgeCount = 0;
  if (!reader.Int(vertexCount) || !reader.Int(faceCount) || !reader.Int(ignoredEdgeCount))
    return false;
  // A closed polyhedron needs at least 4 vertices and 4 faces, so smaller counts fail before any
  // allocation; the upper bounds cap the vectors sized from these counts.
  if (vertexCount < 4 || vertexCount > kMaxTextVertices || faceCount < 4 ||
      faceCount > kMaxTextFaces)
    return false;
  std::vector<Vec3> positions(static_cast<std::size_t>(vertexCount));
  for (Vec3& p : positions)
    if (!reader.Float(p.x) || !reader.Float(p.y) || !reader.Float(p.z)) return false;
  std::vector<int> sizes(static_cast<std::size_t>(faceCount)), ids;
  for (int& size : sizes) {
    // A face may not list more vertices than the file holds. Example: with 4 vertices, a face line
    // "5 0 1 2 3 0" fails here.
    if (!reader.Int(size) || size < 3 || size > vertexCount) return false;
    for (int k = 0; k < size; ++k) {
      int id = 0;
      if (!reader.Int(id)) return false;
      ids.push_back(id);
    }
  }
  // Index range, repeated vertices and edge sharing are checked by BuildFromFaces, which leaves
  // the polyhedron unchanged on failure, as do all the early returns above.
  return BuildFromFaces(positions, sizes, ids);
}

bool Polyhedron::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // The whole file is read into memory and parsed as one text.
  text << in.rdbuf();
  return ReadText(text.str());
}

std::string Polyhedron::WriteText() const {
  std::string text;
  char line[160];
  // The third number is a fixed 12; ReadText reads it and ignores it.
  std::snprintf(line, sizeof line, " %d %d 12\n", VertexCount(), FaceCount());
  text += line;
  for (const PolyVertex& v : vertices_) {
    // Six decimals per coordinate, so reading the text back rounds positions to that precision.
    std::snprintf(line, sizeof line, "%f %f %f \n", v.x, v.y, v.z);
    text += line;
  }
  for (int f = 0; f < FaceCount(); ++f) {
    // Writes the stored order as the count, followed by the indices FaceVertices walks, so the
    // line is only consistent when both agree.
    std::snprintf(line, sizeof line, "%d ", faces_[f].order);
    text += line;
    for (int v : FaceVertices(f)) {
      std::snprintf(line, sizeof line, " %d ", v);
      text += line;
    }
    text += '\n';
  }
  return text;
}

bool Polyhedron::WriteFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << WriteText();
  out.flush();
  // A file that failed to open leaves the stream failed, so this answers false as well.
  return bool(out);
}

}  // namespace tav
