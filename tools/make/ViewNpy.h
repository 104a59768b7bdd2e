// NumPy arrays (.npy) as the depth images of depth views: the magic "\x93NUMPY", a version
// byte pair (1.0, 2.0 or 3.0), the length of a header (two bytes in version 1, four after), the
// header, a Python dict literal of exactly 'descr', 'fortran_order' and 'shape' padded with
// spaces to a newline, then the array's elements. Python pipelines save depth maps this way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ViewPng.h"

namespace tav::make {

// Whether the file's name ends in ".npy" (in any case).
[[nodiscard]] bool IsNpyFile(const std::filesystem::path& path);

// What an array's elements are: floats (half, single or double precision), or whole numbers
// (8 or 16 bits) in depth units, which keep 0 as the one mark of no measurement, as a PNG does.
enum class NpyElements { Floats, WholeNumbers };

// Reads a depth map held in bytes into out, rows top first: a 2-D array height x width (or a
// 3-D one whose last axis is 1) of '<f2', '<f4', '<f8', '<u2' or '|u1' elements ('>' ones are
// swapped), in C or Fortran order. Values are kept as stored, not-a-number and infinite ones
// too. The header is parsed strictly and every count checked against the bytes before anything
// is allocated. False with a one-line reason naming the file as `name` and saying where it is
// damaged ("NPY header of F: ...", "NPY data of F: ...").
bool ReadNpy(std::string_view bytes, const std::string& name, DepthPicture& out,
             NpyElements& elements, std::string& error);

// The same for a regular file.
bool ReadNpyFile(const std::filesystem::path& path, DepthPicture& out, NpyElements& elements,
                 std::string& error);

}  // namespace tav::make
