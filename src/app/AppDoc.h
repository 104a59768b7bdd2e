// The document of the single-document window. It holds no scene data (the view owns the
// scene); it keeps only what a document shows: its title and path.
#pragma once

#include <string>

namespace tav {

class AppDoc {
 public:
  void SetPath(const std::string& path);
  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] const std::string& Title() const { return title_; }
  // Loading and saving the document read and write nothing.
  bool Serialize() const { return true; }

 private:
  std::string path_;
  std::string title_ = "Untitled";
};

}  // namespace tav
