#include "support/PngFile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace support {
namespace {

void Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// libpng's own handlers print to standard error; the caller reports the
// failure itself, with the file's path and the system's reason.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; this keeps the handler free of C++
// objects so nothing with a destructor is skipped.
bool WriteRows(FILE* f, const uint32_t* pixels, int width, int height, int pitch, bool alpha, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      uint8_t* d = row + static_cast<size_t>(x) * step;
      d[0] = static_cast<uint8_t>(src[x] >> 16);
      d[1] = static_cast<uint8_t>(src[x] >> 8);
      d[2] = static_cast<uint8_t>(src[x]);
      if (alpha) d[3] = static_cast<uint8_t>(src[x] >> 24);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height, int pitch,
                  PngChannels channels, std::string* error) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width) {
    Fail(error, path + ": no image to write");
    return false;
  }
  const bool alpha = channels == PngChannels::Rgba;
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    Fail(error, path + ": " + std::strerror(errno));
    return false;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    Fail(error, path + ": " + std::strerror(errno));
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * (alpha ? 4 : 3));
  bool ok = WriteRows(f, pixels, width, height, pitch, alpha, row.data());
  int savedErrno = ok ? 0 : (errno ? errno : EIO);
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
    if (ok) savedErrno = errno;
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    savedErrno = errno;
    ok = false;
  }
  // mkstemp makes the file private; a picture is an ordinary document.
  if (ok && chmod(temp.c_str(), 0644) != 0) {
    savedErrno = errno;
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    savedErrno = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    Fail(error, path + ": " + std::strerror(savedErrno));
  }
  return ok;
}

bool ReadPngFile(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height,
                 std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    Fail(error, path + ": " + image.message);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // in memory: B, G, R, A = 0xAARRGGBB little-endian
  pixels->assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    Fail(error, path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

}  // namespace support
