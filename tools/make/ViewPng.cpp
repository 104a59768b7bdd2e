/*
 * Reads PNGs with libpng into colour or depth pictures, and writes depth pictures as 16-bit grey
 * PNGs. Each public function puts a PngState on the heap, which owns the libpng structs, the row
 * buffers and, when reading, the file. ReadPng does the shared reading work: it opens the file,
 * checks the signature and size, sets up transforms according to Want, and decodes every row into
 * the state's bytes, which the callers then convert. A libpng error runs OnError, which copies the
 * message into the state and longjmps back to the setjmp in ReadPng or WriteDepthPng; that
 * function returns false, and the state's destructor releases whatever was created.
 */
#include "ViewPng.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/Png.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

namespace tav::make {

namespace {

// Everything libpng touches lives here, on the heap, so that nothing in the frame that calls
// setjmp changes between setjmp and a longjmp back to it.
struct PngState {
  // Opened by ReadPng and closed by the destructor; it stays null when writing, because the
  // replacement file owns that stream.
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Chooses between the write and read destroy calls in the destructor, so it is set before any
  // struct is created.
  bool writing = false;
  // Filled by OnError; snprintf cuts a longer message to 159 characters and a terminator.
  char message[160] = "";
  // The samples as stored, rows back to back; each entry of `rows` points into this buffer.
  std::vector<uint8_t> bytes;
  std::vector<png_bytep> rows;

  ~PngState() {
    if (writing) {
      png_destroy_write_struct(&png, info ? &info : nullptr);
    } else if (png) {
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    if (file) std::fclose(file);
  }
};

// Never returns: png_longjmp jumps to the setjmp on this png's jump buffer, carrying the copied
// message to that caller's error text.
void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped, and reading or writing goes on.
void OnWarning(png_structp, png_const_charp) {}

std::string Name(const std::filesystem::path& path) {
  return path.string();
}

// The raw picture, expanded to 8-bit colour or kept as it is stored.
enum class Want { Colour, Depth, Disparity };

// On true, s.bytes holds h rows of png_get_rowbytes bytes with `channels` samples a pixel; on
// false, the caller's state is partly built and its destructor frees it.
bool ReadPng(const std::filesystem::path& path, Want want, PngState& s, int& width, int& height,
             int& channels, std::string& error) {
  std::string reason;
  s.file = OpenRegularFileStream(path, reason).release();
  if (!s.file) {
    error = "cannot read " + Name(path) + ": " + reason;
    return false;
  }
  png_byte signature[8] = {};
  // The signature is checked before libpng is set up; png_set_sig_bytes below tells libpng these 8
  // bytes are already consumed.
  if (std::fread(signature, 1, 8, s.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = Name(path) + " is not a PNG file";
    return false;
  }
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) {
    error = "not enough memory to read " + Name(path);
    return false;
  }
  // Nonzero only when OnError longjmps here from a later libpng call in this function.
  if (setjmp(png_jmpbuf(s.png))) {
    error = "cannot read " + Name(path) + ": " + s.message;
    return false;
  }
  png_init_io(s.png, s.file);
  png_set_sig_bytes(s.png, 8);
  png_read_info(s.png, s.info);
  const png_uint_32 w = png_get_image_width(s.png, s.info), h = png_get_image_height(s.png, s.info);
  const int depth = png_get_bit_depth(s.png, s.info), type = png_get_color_type(s.png, s.info);
  // The product is taken in 64 bits, so 100000 x 100000 = 10^10 cannot wrap past the limit.
  if (std::int64_t(w) * h > kMaxPngPixels) {
    error = Name(path) + " is too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    return false;
  }
  // The rows are allocated by the header's size: a few bytes must not claim a huge picture.
  if (const std::int64_t bytes = DescriptorLength(fileno(s.file)); !PngCanHold(w, h, bytes)) {
    error = Name(path) + " claims " + std::to_string(w) + "x" + std::to_string(h) +
            " pixels, more than its " + std::to_string(bytes) + " bytes can hold";
    return false;
  }
  // Depth samples get no transforms, so they keep their stored values: for 16-bit grey there is
  // one channel and 2 * w bytes a row.
  if (want != Want::Colour) {
    const bool disparity = want == Want::Disparity;
    if (type != PNG_COLOR_TYPE_GRAY || !(depth == 16 || (disparity && depth == 8))) {
      error = "depth image " + Name(path) + " is " +
              (type == PNG_COLOR_TYPE_GRAY ? std::to_string(depth) + "-bit grey"
                                           : std::string("not grey")) +
              (disparity ? "; disparity maps are 8- or 16-bit grey PNG"
                         : "; depth images are 16-bit grey PNG");
      return false;
    }
  } else {
    // These expansions turn any colour type into 8-bit RGB, or RGBA where there is alpha, so
    // channels becomes 3 or 4.
    png_set_palette_to_rgb(s.png);
    png_set_expand_gray_1_2_4_to_8(s.png);
    png_set_tRNS_to_alpha(s.png);
    png_set_strip_16(s.png);
    png_set_gray_to_rgb(s.png);
  }
  // Lets png_read_image return a deinterlaced picture even from an interlaced file.
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  channels = png_get_channels(s.png, s.info);
  const size_t rowBytes = png_get_rowbytes(s.png, s.info);
  s.bytes.resize(rowBytes * h);
  s.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = s.bytes.data() + rowBytes * y;
  png_read_image(s.png, s.rows.data());
  png_read_end(s.png, nullptr);
  width = int(w);
  height = int(h);
  return true;
}

}  // namespace

bool ReadColourPng(const std::filesystem::path& path, ColourPicture& out, std::string& error) {
  auto state = std::make_unique<PngState>();
  int width = 0, height = 0, channels = 0;
  if (!ReadPng(path, Want::Colour, *state, width, height, channels, error)) return false;
  ColourPicture picture;
  picture.width = width;
  picture.height = height;
  const size_t count = size_t(width) * height;
  picture.pixels.resize(count);
  if (channels == 4) picture.alpha.resize(count);
  const uint8_t* in = state->bytes.data();
  for (size_t i = 0; i < count; ++i, in += channels) {
    // Bytes 0x12, 0x34, 0x56 pack to 0x00123456; a fourth byte, when present, goes to alpha.
    picture.pixels[i] = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    if (channels == 4) picture.alpha[i] = in[3];
  }
  out = std::move(picture);
  return true;
}

bool ReadDepthPng(const std::filesystem::path& path, DepthPicture& out, std::string& error,
                  DepthBits bits) {
  auto state = std::make_unique<PngState>();
  int width = 0, height = 0, channels = 0;
  const Want want = bits == DepthBits::Sixteen ? Want::Depth : Want::Disparity;
  if (!ReadPng(path, want, *state, width, height, channels, error)) return false;
  DepthPicture picture;
  picture.width = width;
  picture.height = height;
  picture.values.resize(size_t(width) * height);
  const uint8_t* in = state->bytes.data();
  // An 8-bit grey picture has one byte a pixel, so the buffer's size equals the pixel count; 16
  // bits give twice as many bytes.
  if (state->bytes.size() == picture.values.size()) {  // 8 bits
    std::transform(in, in + picture.values.size(), picture.values.begin(),
                   [](uint8_t v) { return float(v); });
  } else {
    for (float& value : picture.values) {  // PNG samples are big-endian
      // Bytes 0x01, 0x02 give 258.
      value = float(in[0] << 8 | in[1]);
      in += 2;
    }
  }
  out = std::move(picture);
  return true;
}

bool WriteDepthPng(ReplacementFile& file, const DepthPicture& picture, std::string& error) {
  const std::filesystem::path& path = file.Target();
  auto state = std::make_unique<PngState>();
  PngState& s = *state;
  s.writing = true;
  const size_t count = size_t(picture.width) * picture.height;
  // Checked before anything is allocated, so a width that disagrees with the values cannot index
  // past them.
  if (picture.width <= 0 || picture.height <= 0 || picture.values.size() != count) {
    error = "cannot write " + Name(path) + ": bad picture size";
    return false;
  }
  s.bytes.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    const float value = picture.values[i];
    // Not a number fails the test above 0 and is written as no measurement.
    const uint16_t word = value > 0.0f ? uint16_t(std::lround(std::min(value, 65535.0f))) : 0;
    s.bytes[2 * i] = uint8_t(word >> 8);
    s.bytes[2 * i + 1] = uint8_t(word);
  }
  s.rows.resize(size_t(picture.height));
  // Each row takes 2 * width bytes, high byte first, as PNG's 16-bit samples require.
  for (size_t y = 0; y < s.rows.size(); ++y) s.rows[y] = s.bytes.data() + 2 * picture.width * y;
  // The replacement file owns the stream: the state must not close it.
  std::FILE* stream = file.Stream();
  // A null stream means the replacement file could not be opened, and its own error is reported.
  if (!stream) {
    error = "cannot write " + Name(path) + ": " + file.Error();
    return false;
  }
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) {
    error = "not enough memory to write " + Name(path);
    return false;
  }
  // A libpng failure during the writing below lands here; the state frees the structs and leaves
  // the stream open.
  if (setjmp(png_jmpbuf(s.png))) {
    error = "cannot write " + Name(path) + ": " + s.message;
    return false;
  }
  png_init_io(s.png, stream);
  // 16-bit grey and not interlaced, which matches the byte layout built above.
  png_set_IHDR(s.png, s.info, png_uint_32(picture.width), png_uint_32(picture.height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  png_write_image(s.png, s.rows.data());
  // After this the image is complete in the stream; committing the replacement file is left to the
  // caller.
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace tav::make
