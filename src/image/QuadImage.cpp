#include "image/QuadImage.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "image/ListFile.h"
#include "platform/Debug.h"
#include "platform/SafeFile.h"

namespace tav {

std::unique_ptr<LayeredDepthImage> RTQuadImage::NewEmpty() const {
  return std::make_unique<RTQuadImage>();
}

// The quad text file: two lines naming the top and bottom QP image files, then one line with
// the two vectors.
namespace {

// A half as loaded from a listed name; an empty image when its file cannot be loaded (the
// image's loader has said why), and a line saying which half that was.
std::unique_ptr<RTQPImage> LoadHalf(const std::filesystem::path& quadFile, const char* which,
                                    const std::string& name) {
  auto half = std::make_unique<RTQPImage>();
  auto path = ResolveListedName(quadFile, std::nullopt, name);
  if (!half->Load(path)) {
    DebugPrintf("Quad file %s: the %s half %s could not be loaded; it stays empty\n",
                quadFile.string().c_str(), which, path.string().c_str());
  }
  return half;
}

bool HasWhiteSpace(const std::string& text) {
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch))) return true;
  }
  return false;
}

bool RefuseSave(const std::string& base, const std::string& reason) {
  DebugPrintf("Quad file %s.tavquad not saved: %s\n", base.c_str(), reason.c_str());
  return false;
}

}  // namespace

bool RTQuadImage::Load(const std::filesystem::path& path) {
  if (!IsOpenableFile(path)) {
    DebugPrintf("Quad file %s cannot be opened\n", path.string().c_str());
    return false;
  }
  auto list = ReadQuadList(path);
  if (!list) return false;
  // Both halves are loaded before either replaces the current one.
  auto newTop = LoadHalf(path, "top", list->top);
  auto newBottom = LoadHalf(path, "bottom", list->bottom);
  top = std::move(newTop);
  bottom = std::move(newBottom);
  // Vector components missing from the file keep their values.
  float* components[6] = {&vector1.x, &vector1.y, &vector1.z, &vector2.x, &vector2.y, &vector2.z};
  for (int i = 0; i < list->vectorCount; ++i) *components[i] = list->vectors[i];
  return true;
}

bool RTQuadImage::Save(const std::filesystem::path& path) const {
  const std::string base = path.string();
  const std::string topPath = base + "_top.tavbrtqp";
  const std::string bottomPath = base + "_bot.tavbrtqp";
  // The file names its halves as single tokens, so they must read back as such.
  if (HasWhiteSpace(base)) return RefuseSave(base, "the name contains white space");
  if (topPath.size() > kMaxQuadNameLength) return RefuseSave(base, "the name is too long");
  if (!top || !bottom) return RefuseSave(base, "the quad has no top or bottom half");
  // The three files are written completely before any of them replaces an older one.
  ReplacementFile topFile(topPath), bottomFile(bottomPath), target(base + ".tavquad");
  if (!top->WriteFile(topFile) || !bottom->WriteFile(bottomFile)) {
    return RefuseSave(base, "a half could not be written: " + topFile.Error() + bottomFile.Error());
  }
  std::FILE* out = target.Stream();
  if (out == nullptr) return RefuseSave(base, "the file cannot be created: " + target.Error());
  std::fprintf(out, "%s\n", topPath.c_str());
  std::fprintf(out, "%s\n", bottomPath.c_str());
  std::fprintf(out, " %f %f %f ", static_cast<double>(vector1.x), static_cast<double>(vector1.y),
               static_cast<double>(vector1.z));
  std::fprintf(out, "%f %f %f\n", static_cast<double>(vector2.x), static_cast<double>(vector2.y),
               static_cast<double>(vector2.z));
  for (ReplacementFile* file : {&topFile, &bottomFile, &target}) {
    if (!file->Commit()) return RefuseSave(base, "a file could not be written: " + file->Error());
  }
  return true;
}

}  // namespace tav
