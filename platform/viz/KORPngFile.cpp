/*
 * Writes RGBA pixels as a PNG to a file or the standard output, and reads a PNG back through
 * libpng's simplified interface. A file is written under a temporary name beside the target,
 * flushed to disk and only then renamed over it, so a failure before the rename leaves an older
 * picture as it was. CheckTarget needs no pixels and can run before there are any; Write calls it
 * only when the target exists and is not a regular file. Each write to a file first clears
 * temporaries left by processes that have ended.
 */
#include "KORPngFile.h"

#include <dirent.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "KORPngEncoder.h"

namespace {

// The folder and the file name of `path`.
void Split(const std::string& path, std::string& folder, std::string& name) {
  // "a.png" gives "." and "a.png"; "/a.png" gives "/" and "a.png", where cutting at the slash
  // alone would leave the folder empty.
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The cast matters: tolower is undefined for negative values, which a plain char can hold in a
  // non-ASCII name.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // One write may take only part of the data, as on a pipe, so the loop goes on from where it
    // stopped. A signal that interrupts it is no failure, but a result of zero is, or the loop
    // might never end.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool KORPngFile::CheckTarget(const std::string& path, std::string& error) {
  if (path == "-") return true;
  const std::string what = "cannot write the picture " + path + ": ";
  if (path.empty()) {
    error = "cannot write a picture without a name (give a name ending in .png, or - for the standard output)";
    return false;
  }
  struct stat info;
  if (path.back() == '/' || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    error = what + "that names a folder, not a file (give a file name ending in .png)";
    return false;
  }
  // lstat looks at the link itself, where the stat above followed it: a link to a folder was
  // refused there as a folder, and other links, dangling ones included, are refused here.
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = what + "it exists and is not a regular file (" +
            (S_ISLNK(info.st_mode)    ? "a symbolic link"
             : S_ISCHR(info.st_mode)  ? "a character device"
             : S_ISBLK(info.st_mode)  ? "a block device"
             : S_ISFIFO(info.st_mode) ? "a pipe"
             : S_ISSOCK(info.st_mode) ? "a socket"
                                      : "not a file") +
            "); pictures replace regular files only";
    return false;
  }
  if (!EndsWithPng(path)) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot counts only after the last slash: "shots.d/view" has no extension, although it
    // contains a dot.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    error =
        what + "pictures are written as PNG, and " +
        (hasExtension ? "the name ends in \"" + path.substr(dot) + "\"" : std::string("the name has no extension")) +
        " (give a name ending in .png)";
    return false;
  }
  std::string folder, name;
  Split(path, folder, name);
  if (::stat(folder.c_str(), &info) != 0) {
    error = what + "its folder " + folder + " does not exist";
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = what + folder + " is not a folder";
    return false;
  }
  // The folder's permission is what counts, not the old picture's, because Write makes a new file
  // there and renames it.
  if (::access(folder.c_str(), W_OK) != 0) {
    error = what + "its folder " + folder + " cannot be written to (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

int KORPngFile::RemoveStaleTemporaries(const std::string& path) {
  std::string folder, name;
  Split(path, folder, name);
  const std::string prefix = name + ".tmp.";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.compare(0, prefix.size(), prefix) != 0) continue;
    // PID.XXXXXX
    const std::string rest = entryName.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    // Only names of the form Write makes pass: one to ten digits, a dot, then six characters, as
    // mkstemp fills them in. For a.png, "a.png.tmp.4711.Ab12Cd" passes, while
    // "a.png.tmp.47x.Ab12Cd" fails because its first non-digit is not the dot.
    if (dot == std::string::npos || dot == 0 || dot > 10 || rest.size() - dot - 1 != 6 ||
        rest.find_first_not_of("0123456789") != dot)
      continue;
    const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
    // This process's own temporaries stay, since another thread may be writing one. Zero must not
    // reach kill, which would take it as the whole process group.
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 sends nothing and only tests for the process. ESRCH alone proves that it is gone;
    // EPERM, for one, means that it runs under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer still runs
    const std::string full = folder + "/" + entryName;
    struct stat info;
    if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(full.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool KORPngFile::Encode(int width, int height, const std::uint8_t* rgba, std::size_t size,
                        std::vector<std::uint8_t>& png, std::string& error) {
  png.clear();
  if (width <= 0 || height <= 0 || rgba == nullptr) {
    error = "no picture to encode";
    return false;
  }
  // Dividing avoids the overflow that width * height * 4 could meet, and width is known to be
  // positive here. For 100 by 50 pixels, 20000 bytes give 50 rows and pass; 19999 give 49 and are
  // refused.
  if (size / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
    error = "the picture to encode is shorter than its size";
    return false;
  }
  return KORPngEncoder::Encode(width, height, rgba, png, error);
}

bool KORPngFile::Write(const std::string& path, int width, int height, const std::uint8_t* rgba, std::size_t size,
                       std::string& error) {
  if (width <= 0 || height <= 0 || rgba == nullptr) {
    error = "no picture to write to " + path;
    return false;
  }
  if (size / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
    error = "the picture to write to " + path + " is shorter than its size";
    return false;
  }
  if (path == "-") {
    std::vector<std::uint8_t> png;
    if (!Encode(width, height, rgba, size, png, error)) return false;
    // WriteAll goes past the stdio buffer, so text already printed must leave first or it would
    // come out after or within the picture.
    std::fflush(stdout);
    if (!WriteAll(STDOUT_FILENO, png.data(), png.size())) {
      error = std::string("cannot write the picture to the standard output: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  struct stat existing;
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // A device, a pipe or a folder is not replaced by a picture.
    if (!CheckTarget(path, error)) return false;
    // Reached only if the target changed between the lstat above and the checks in CheckTarget,
    // which otherwise fills in the error.
    error = "cannot write the picture " + path + ": it exists and is not a regular file";
    return false;
  }
  RemoveStaleTemporaries(path);
  // The temporary file sits beside the target, so that the rename stays on
  // one file system.
  std::string temporary = path + ".tmp." + std::to_string(::getpid()) + ".XXXXXX";
  // mkstemp replaces the X's in place, so from here on temporary holds the real name, needed for
  // the rename and the unlinks. The process id in it is what RemoveStaleTemporaries tests later.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    // Saved at once, because the calls below may change errno before the message is made.
    const int why = errno;
    std::string folder, name;
    Split(path, folder, name);
    struct stat info;
    // This stat also fills info for the next branch, which repeats the errno test and so reads
    // info only when stat succeeded.
    if ((why == ENOENT || why == ENOTDIR) && ::stat(folder.c_str(), &info) != 0)
      error = "cannot write the picture " + path + ": its folder " + folder + " does not exist";
    else if ((why == ENOENT || why == ENOTDIR) && !S_ISDIR(info.st_mode))
      error = "cannot write the picture " + path + ": " + folder + " is not a folder";
    else if (why == ENOENT)  // a folder that takes no new files (/proc)
      error = "cannot write the picture " + path + ": its folder " + folder + " takes no new files";
    else
      error = "cannot write the picture " + path + ": " + std::strerror(why);
    return false;
  }
  std::vector<std::uint8_t> png;
  std::string why;
  const bool encoded = KORPngEncoder::Encode(width, height, rgba, png, why);
  // The steps stop at the first failure. fsync comes before the rename, so that the target's name
  // is not given to data that the disk may not hold yet.
  const bool written = encoded && WriteAll(fd, png.data(), png.size()) && ::fsync(fd) == 0;
  const int savedErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!encoded || !written || !closed) {
    error = "cannot write " + path + ": " + (!encoded ? why : std::strerror(savedErrno));
    ::unlink(temporary.c_str());
    return false;
  }
  // rename replaces the target in one step: another process opening the path finds the old picture
  // or the new one, not a partial file.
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
  // Checked before the buffer is made, so that a file's header alone cannot demand a huge
  // allocation.
  if (image.width == 0 || image.height == 0 || image.width > kMaxReadSide || image.height > kMaxReadSide) {
    error = "the picture " + path + " is larger than " + std::to_string(kMaxReadSide) + " pixels a side";
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which computes from it. libpng then converts whatever the
  // file holds to four bytes a pixel: 10 by 5 pixels need 200 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    error = "cannot read the picture " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // The results are set only now, so a failed read leaves the caller's values alone. A successful
  // finish has already freed libpng's own data.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgba = std::move(pixels);
  return true;
}
