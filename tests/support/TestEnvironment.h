// Small RAII helpers for tests that change the process environment or need a
// scratch folder. Not thread-safe: environment variables are process-wide.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace pelmweb_test {

// Sets (or, with a null value, unsets) an environment variable for the life
// of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : _name(name) {
    if (const char* old = ::getenv(name)) _old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (_old)
      ::setenv(_name.c_str(), _old->c_str(), 1);
    else
      ::unsetenv(_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string _name;
  std::optional<std::string> _old;
};

// A fresh folder under /tmp, removed with its content at the end.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/pelmweb-test-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) _path = pattern;
  }
  ~TempFolder() {
    if (!_path.empty()) (void)std::system(("rm -rf '" + _path + "'").c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The whole file; nullopt when it cannot be opened.
inline std::optional<std::string> ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets LC_NUMERIC to a locale with a decimal comma for the life of the
// object: the installed German locale, or one compiled for the test with
// localedef (Debian's "locales" holds the sources). Active() tells whether
// one could be had; the previous locale comes back at the end.
class ScopedCommaLocale {
 public:
  ScopedCommaLocale() {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    _saved = previous ? previous : "C";
    _active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!_active) {
      const std::string command = "localedef -i de_DE -f UTF-8 '" + (_folder / "de_DE.UTF-8") + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) {
        _path.emplace("LOCPATH", _folder.Path().c_str());
        _active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
      }
    }
  }
  ~ScopedCommaLocale() { Restore(); }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool Active() const { return _active; }
  // Puts the previous locale back now.
  void Restore() { std::setlocale(LC_NUMERIC, _saved.c_str()); }

 private:
  TempFolder _folder;
  std::optional<ScopedEnv> _path;
  std::string _saved;
  bool _active = false;
};

}  // namespace pelmweb_test
