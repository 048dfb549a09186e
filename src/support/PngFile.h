// PngFile.h — reading and writing 8-bit PNG images.
//
// Owns: the one place the program turns pixels into PNG files and back
// (replay frames, icons, golden images in tests).
//
// Promises:
// - Pixels are 0x00RRGGBB (or 0xAARRGGBB with alpha), pitch counted in pixels.
// - WritePngFile writes 8-bit RGB (or RGBA) to a temporary name in the same
//   folder and renames it over the path, so a half-written file never exists
//   under the final name; on failure nothing is left behind and *error says
//   what went wrong (the path and the system's reason); nothing is printed.
// - ReadPngFile reads any PNG libpng understands into 0xAARRGGBB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

enum class PngChannels { Rgb, Rgba };

bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height, int pitch,
                  PngChannels channels = PngChannels::Rgb, std::string* error = nullptr);

bool ReadPngFile(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height,
                 std::string* error = nullptr);

}  // namespace support
