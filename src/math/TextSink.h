#pragma once

#include <functional>
#include <string>

namespace tav {

// Receives diagnostic text one string at a time. The math library cannot reach
// the platform's debug channel, so callers hand it one of these.
using TextSink = std::function<void(const std::string&)>;

}  // namespace tav
