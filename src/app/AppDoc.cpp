/*
 * Keeps a document's path and titles it by the last component, e.g. "/d/a.tavpyr" gives
 * "a.tavpyr".
 */
#include "app/AppDoc.h"

#include <filesystem>

namespace tav {

void AppDoc::SetPath(const std::string& path) {
  path_ = path;
  title_ = std::filesystem::path(path).filename().string();
}

}  // namespace tav
