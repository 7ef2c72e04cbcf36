/*
 * Writes and reads RGBA pictures as PNG through libpng's simplified interface. Write encodes into
 * a temporary file, flushes it to disk and only then renames it over the target, so that a failed
 * encoding leaves an earlier picture in place. Read checks the size given in the header before it
 * allocates and decodes, and sets its outputs only on success. Both return false with a message in
 * error when they fail.
 */
#include "KORPngFile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool KORPngFile::Write(const std::string& path, int width, int height, const std::uint8_t* rgba, std::size_t size,
                       std::string& error) {
  if (width <= 0 || height <= 0 || rgba == nullptr) {
    error = "no picture to write to " + path;
    return false;
  }
  // Dividing instead of multiplying cannot overflow: 100 bytes at width 5 give 100 / 4 / 5 = 5
  // full rows, so a height of 6 is refused.
  if (size / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
    error = "the picture to write to " + path + " is shorter than its size";
    return false;
  }
  // The temporary file sits beside the target, so that the rename stays on
  // one file system.
  std::string temporary = path + ".XXXXXX";
  // mkstemp writes the chosen name into the string itself, which the later rename and unlink calls
  // rely on.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng that the rows are packed without padding.
  const bool encoded = png_image_write_to_stdio(&image, file, 0, rgba, 0, nullptr) != 0;
  const std::string why = encoded ? "" : image.message;
  png_image_free(&image);
  // fflush has to come first, because fsync knows nothing of bytes still in the stdio buffer.
  const bool flushed = std::fflush(file) == 0 && ::fsync(fd) == 0;
  const int savedErrno = errno;
  // This closes fd as well, so the later error paths only unlink.
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !flushed || !closed) {
    error = "cannot write " + path + ": " + (!encoded ? why : std::strerror(savedErrno));
    ::unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // mkstemp makes the file for its owner only; a picture is read by others too.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path.c_str(), 0666 & ~mask);
  return true;
}

bool KORPngFile::Read(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
                      std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = "cannot read the picture " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxReadSide || image.height > kMaxReadSide) {
    error = "the picture " + path + " is larger than " + std::to_string(kMaxReadSide) + " pixels a side";
    png_image_free(&image);
    return false;
  }
  // The format must be set before the buffer is sized, as PNG_IMAGE_SIZE depends on it: 10 by 5
  // pixels at four bytes each make 200 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    error = "cannot read the picture " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgba = std::move(pixels);
  return true;
}
