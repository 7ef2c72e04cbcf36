/*
 * Keeps translation results on disk under their keys and gives them out through short-lived files
 * with random names. Results are written in "tmp" and renamed into "entries" or "handout", so a
 * reader meets only finished files. An entry is a .glb with a .json description beside it, and the
 * .glb decides whether it exists. Using an entry renews its file time, by which `Sweep`, run after
 * each `Store`, removes the entries unused for longest once the size limit is passed. `Open` must
 * have made the three folders first.
 */
#include "PELMWebTranslationCache.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Applies to hand-outs nobody fetched and to temporary files left behind, both removed by `Sweep`.
constexpr auto kHandOutAge = std::chrono::hours(1);

// Only lower-case digits pass, as `RandomHex` makes them, so a text that passes holds no slash or
// dot and can stand in a file name.
bool IsHex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// write may take only part of the data or be interrupted by a signal; the loop goes on from where
// it stopped. Size 0 succeeds without a call.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PELMWebTranslationCache::PELMWebTranslationCache(std::string folder, long long maxBytes)
    : _folder(std::move(folder)), _maxBytes(maxBytes) {}

bool PELMWebTranslationCache::IsKey(const std::string& text) { return IsHex(text, 32); }

// Turns 8 random bytes into 16 digits, high half first: byte 0x3f gives "3f". Short or interrupted
// reads are repeated until all bytes are there.
std::string PELMWebTranslationCache::RandomHex() {
  unsigned char bytes[8] = {};
  std::size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

bool PELMWebTranslationCache::Open(std::string& why) {
  std::error_code ec;
  for (const char* sub : {"entries", "handout", "tmp"}) {
    fs::create_directories(fs::path(_folder) / sub, ec);
    if (ec) {
      why = "cannot make the cache folder " + (fs::path(_folder) / sub).string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// False means a miss, and the model has to be translated again. A missing file, a bad key and an
// unreadable description all count as misses.
bool PELMWebTranslationCache::Lookup(const std::string& key, nlohmann::json& description) {
  if (!IsKey(key)) return false;
  const fs::path entries = fs::path(_folder) / "entries";
  const fs::path result = entries / (key + ".glb");
  std::error_code ec;
  if (!fs::is_regular_file(result, ec)) return false;
  std::FILE* file = std::fopen((entries / (key + ".json")).c_str(), "rb");
  if (file == nullptr) return false;
  // At most 4096 bytes are read; a longer description is cut off, fails to parse and makes the
  // entry a miss.
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
  // tests.
  description = nlohmann::json::parse(text, nullptr, false);
  if (description.is_discarded() || !description.is_object()) return false;
  // A hit renews the entry's time: eviction takes the entries used longest ago.
  fs::last_write_time(result, fs::file_time_type::clock::now(), ec);
  return true;
}

// Creates a file for writing and returns its descriptor, owned by the caller, or -1. O_EXCL
// refuses a name already in use, and lying under the cache folder lets the file be renamed into
// place later.
int PELMWebTranslationCache::NewTemporary(std::string& path) {
  path = (fs::path(_folder) / "tmp" / (RandomHex() + ".part")).string();
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Moves the finished result at `path` into the cache. It must lie on the same file system, as one
// from `NewTemporary` does, because rename cannot cross to another. If the renaming fails, the
// file stays at `path` for the caller to deal with.
bool PELMWebTranslationCache::Store(const std::string& key, const std::string& path, const nlohmann::json& description,
                                    std::string& why) {
  const fs::path entries = fs::path(_folder) / "entries";
  std::string describing;
  const int fd = NewTemporary(describing);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  const std::string text = description.dump();
  const bool written = WriteAll(fd, text.data(), text.size());
  ::close(fd);
  // The description goes first: an entry counts once its result is there.
  if (!written || ::rename(describing.c_str(), (entries / (key + ".json")).c_str()) != 0 ||
      ::rename(path.c_str(), (entries / (key + ".glb")).c_str()) != 0) {
    why = std::strerror(errno);
    ::unlink(describing.c_str());
    return false;
  }
  Sweep();
  return true;
}

bool PELMWebTranslationCache::HandOutEntry(const std::string& key, std::string& token) {
  if (!IsKey(key)) return false;
  token = key + "-" + RandomHex() + ".glb";
  const fs::path source = fs::path(_folder) / "entries" / (key + ".glb");
  const fs::path target = fs::path(_folder) / "handout" / token;
  // A hard link costs no copying and keeps the data alive even if the entry is evicted. It shares
  // the entry's file time, so its age in `Sweep` counts from the entry's last renewal.
  if (::link(source.c_str(), target.c_str()) == 0) return true;
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string copied;
  // Where linking fails, the entry is copied instead, and the token becomes the one `HandOutCopy`
  // made, without the key.
  const bool ok = HandOutCopy(fd, "glb", copied);
  ::close(fd);
  if (ok) token = copied;
  return ok;
}

bool PELMWebTranslationCache::HandOutCopy(int fd, const std::string& extension, std::string& token) {
  std::string temporary;
  const int out = NewTemporary(temporary);
  if (out < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (off_t offset = 0;;) {
    // pread takes its own offset, so the copy starts at the beginning wherever the caller's
    // descriptor stands, and leaves that position unchanged.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    offset += n;
  }
  ::close(out);
  // Two random runs of 16 digits take the place of the 32-digit key, so `OpenHandOut` accepts both
  // kinds of token by one pattern.
  token = RandomHex() + RandomHex() + "-" + RandomHex() + "." + extension;
  if (!ok || ::rename(temporary.c_str(), (fs::path(_folder) / "handout" / token).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

int PELMWebTranslationCache::OpenHandOut(const std::string& token, bool remove) {
  // KEY-RANDOM.EXT: 32 and 16 hexadecimal digits and a short extension.
  const std::size_t dash = token.find('-');
  const std::size_t dot = token.find('.');
  // The digits fill positions 0 to 31 and 33 to 48, with the dash at 32 and the dot at 49. The
  // extension may hold only letters and digits, so no token can name a path elsewhere.
  if (dash != 32 || dot != 49 || !IsHex(token.substr(0, 32), 32) || !IsHex(token.substr(33, 16), 16)) return -1;
  const std::string extension = token.substr(50);
  if (extension.empty() || extension.size() > 8 ||
      !std::all_of(extension.begin(), extension.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return -1;
  const fs::path path = fs::path(_folder) / "handout" / token;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Removing the name after opening makes the download single-use; the data stays readable through
  // the descriptor until it is closed.
  if (fd >= 0 && remove) ::unlink(path.c_str());
  return fd;
}

int PELMWebTranslationCache::OpenEntry(const std::string& name) {
  // 36 characters are the 32 of the key and the 4 of ".glb", so descriptions cannot be fetched
  // this way.
  if (name.size() != 36 || name.substr(32) != ".glb" || !IsKey(name.substr(0, 32))) return -1;
  const fs::path path = fs::path(_folder) / "entries" / name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
  }
  return fd;
}

void PELMWebTranslationCache::Sweep() {
  // One sweep at a time per object; two at once would each count the same files and could evict
  // more than needed.
  std::lock_guard<std::mutex> lock(_sweeping);
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const char* sub : {"handout", "tmp"}) {
    for (fs::directory_iterator it(fs::path(_folder) / sub, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code timeError;
      const auto written = fs::last_write_time(it->path(), timeError);
      // Files whose time cannot be read are left alone, as another request may just have removed
      // or renamed them.
      if (!timeError && now - written > kHandOutAge) fs::remove(it->path(), timeError);
    }
  }
  struct Entry {
    fs::path path;
    fs::file_time_type time;
    long long size;
  };
  std::vector<Entry> entries;
  long long total = 0;
  for (fs::directory_iterator it(fs::path(_folder) / "entries", ec), end; !ec && it != end; it.increment(ec)) {
    // Only results count towards the limit; the descriptions' sizes are not included.
    if (it->path().extension() != ".glb") continue;
    std::error_code entryError;
    const auto size = static_cast<long long>(fs::file_size(it->path(), entryError));
    const auto time = fs::last_write_time(it->path(), entryError);
    if (entryError) continue;
    entries.push_back({it->path(), time, size});
    total += size;
  }
  if (total <= _maxBytes) return;
  // Oldest use first. With a limit of 100 and entries of 40, 30 and 50 from oldest to newest, the
  // total of 120 falls to 80 after the first removal and the rest stay.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  for (const Entry& entry : entries) {
    if (total <= _maxBytes) break;
    std::error_code removeError;
    // The result first: the entry stops counting before its description goes.
    fs::remove(entry.path, removeError);
    fs::path description = entry.path;
    description.replace_extension(".json");
    fs::remove(description, removeError);
    total -= entry.size;
  }
}
