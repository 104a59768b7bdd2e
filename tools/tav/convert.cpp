// `tav convert IN OUT --layout stream|block`: rewrites a depth image in the other layout.
#include <cstring>
#include <string>

#include "image/ImageFactory.h"
#include "platform/Debug.h"
#include "tav/Command.h"

namespace tav::cli {

namespace {

const char kUsage[] =
    "usage: tav convert IN OUT --layout stream|block\n\n"
    "Loads the depth image IN (QP, CP or MRQP, either layout) and saves it as OUT in the\n"
    "stream layout (container RT) or the 64 KiB block layout (container RTFF). Everything in\n"
    "the header except the container type is kept, so converting a file to the block layout\n"
    "and back gives the original bytes. OUT is replaced only once it is completely written.\n";

// Parses IN, OUT and --layout, maps the layout name to a container type, then loads, converts and
// saves with the diagnostics captured; the first step that fails gives the error.
int Run(int argc, char** argv) {
  const char* paths[2] = {nullptr, nullptr};
  int pathCount = 0;
  const char* layoutName = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--layout") == 0) {
      if (i + 1 >= argc) return Fail("convert", "--layout needs stream or block");
      layoutName = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Fail("convert", std::string("unknown option ") + argv[i]);
    } else if (pathCount < 2) {
      paths[pathCount++] = argv[i];
    } else {
      return Fail("convert", "expected IN and OUT only (see tav convert --help)");
    }
  }
  // Also catches a missing OUT.
  if (pathCount != 2) return Fail("convert", "expected IN and OUT (see tav convert --help)");
  if (layoutName == nullptr) return Fail("convert", "--layout stream|block is required");
  // "stream" maps to RT and "block" to RTFF; any other name is refused before anything is loaded.
  ContainerType layout;
  if (std::strcmp(layoutName, "stream") == 0) {
    layout = ContainerType::RT;
  } else if (std::strcmp(layoutName, "block") == 0) {
    layout = ContainerType::RTFF;
  } else {
    return Fail("convert", std::string("unknown layout '") + layoutName + "' (stream or block)");
  }

  // Collect the loader's and saver's diagnostic lines for the error message.
  std::string diagnostics;
  // The lambda refers to the local diagnostics, so the previous sink is put back before the string
  // goes out of scope and before any failure is reported.
  auto previous = SetDebugSink([&](std::string_view text) { diagnostics.append(text); });
  auto image = LoadImage(paths[0]);
  std::unique_ptr<LayeredDepthImage> converted;
  bool saved = false;
  // Each step runs only if the one before it succeeded, so the checks below report the first
  // failure.
  if (image) converted = ConvertImage(*image, layout);
  if (converted) saved = converted->Save(paths[1]);
  SetDebugSink(std::move(previous));
  while (!diagnostics.empty() && diagnostics.back() == '\n') diagnostics.pop_back();

  // The loader's own lines, with trailing newlines trimmed, are preferred over the generic
  // message.
  if (!image)
    return Fail("convert",
                diagnostics.empty() ? std::string("cannot load ") + paths[0] : diagnostics);
  // Conversion writes no diagnostics of its own, so this message is fixed.
  if (!converted) return Fail("convert", "this image cannot be converted (out of memory?)");
  if (!saved)
    return Fail("convert",
                diagnostics.empty() ? std::string("cannot save ") + paths[1] : diagnostics);
  return 0;
}

const Registrar kRegistrar({"convert", "rewrite a depth image in the stream or block layout",
                            kUsage, Run});

}  // namespace

}  // namespace tav::cli
