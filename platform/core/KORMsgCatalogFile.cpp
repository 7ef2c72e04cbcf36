/*
 * Turns a message catalog on disk into a map from key to parsed template. ReadMsgCatalogFile pulls
 * the whole file into memory and hands it to ParseMsgCatalog, which takes it line by line and
 * drops a line it cannot use, so a bad line does not cost its neighbours. The text after the key
 * goes through MsgTemplate::Parse, so formatting a message later needs no parsing. Calls share no
 * state; the result goes to the caller's `out`.
 */
#include "KORMsgCatalogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, no
// value above U+10FFFF).
bool IsValidUtf8(std::string_view s) {
  // Decodes one sequence per round. `min` is the smallest code point that needs this many bytes:
  // C0 80 decodes to 0, which is below 0x80, so it is refused as overlong.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra and must lie inside the text, or the loop below
    // would read past its end.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

void Warn(const std::string& path, int line, const std::string& reason) {
  std::fprintf(stderr, "warning: message catalog %s:%d: %s; line skipped\n", path.c_str(), line, reason.c_str());
}

}  // namespace

void ParseMsgCatalog(std::string_view content, const std::string& path, MsgCatalogData* out) {
  out->path = path;
  out->messages.clear();
  // A byte order mark left in place would become part of the first key, or hide a '#' on the first
  // line.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);

  int lineNumber = 0;
  while (!content.empty()) {
    ++lineNumber;
    const std::size_t eol = content.find('\n');
    // Without a final line break `eol` is npos, and substr then takes all that is left, so the
    // last line still counts.
    std::string_view line = content.substr(0, eol);
    content.remove_prefix(eol == std::string_view::npos ? content.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (!IsValidUtf8(trimmed)) {
      Warn(path, lineNumber, "not valid UTF-8");
      continue;
    }
    // The first '=' splits the line, so the text may hold more of them: "a=b=c" gives key "a" and
    // text "b=c".
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
      Warn(path, lineNumber, "no '=' between key and text");
      continue;
    }
    const std::string_view key = TrimBlanks(trimmed.substr(0, eq));
    if (key.empty()) {
      Warn(path, lineNumber, "empty key");
      continue;
    }
    if (key.find_first_of(" \t") != std::string_view::npos) {
      Warn(path, lineNumber, "blank inside the key");
      continue;
    }
    MsgTemplate message;
    std::string error;
    // Blanks are trimmed before the escapes are read, so a text that must begin or end with a
    // blank has to write it as "\s".
    if (!MsgTemplate::Parse(TrimBlanks(trimmed.substr(eq + 1)), MsgTemplate::Escapes::kCatalog, &message, &error)) {
      Warn(path, lineNumber, error);
      continue;
    }
    if (!out->messages.emplace(std::string(key), std::move(message)).second) {
      Warn(path, lineNumber, "key \"" + std::string(key) + "\" defined twice; the first definition stays");
      continue;
    }
  }
}

bool ReadMsgCatalogFile(const std::string& path, MsgCatalogData* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // A folder can be opened for reading too; this check turns it away.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      std::fprintf(stderr, "warning: message catalog %s: cannot be read: %s\n", path.c_str(), std::strerror(errno));
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  // Reached only after a complete read, so a failed one leaves `*out` as it was.
  ParseMsgCatalog(content, path, out);
  return true;
}

}  // namespace kor
