// KORString: the framework's narrow (UTF-8) text, used for names, keys and
// catalog names. A value type.
#pragma once

#include <string>
#include <string_view>

#include "KORTypes.h"

class KORUnicodeString;

class KOR_EXPORT KORString {
 public:
  KORString() = default;
  KORString(const char* text) : _text(text ? text : "") {}  // NOLINT: implicit
  KORString(std::string text) : _text(std::move(text)) {}   // NOLINT: implicit
  explicit KORString(const KORUnicodeString& text);

  KORString operator+(const char* text) const { return KORString(_text + (text ? text : "")); }
  KORString operator+(const KORString& other) const { return KORString(_text + other._text); }
  KORString& operator+=(const char* text) {
    if (text) _text += text;
    return *this;
  }
  KORString& operator+=(const KORString& other) {
    _text += other._text;
    return *this;
  }

  bool operator==(const KORString& other) const { return _text == other._text; }
  bool operator==(const char* text) const { return text && _text == text; }
  bool operator!=(const KORString& other) const { return !(*this == other); }
  bool operator<(const KORString& other) const { return _text < other._text; }

  // The zero-terminated text, valid until the string changes.
  const char* CastToCharPtr() const { return _text.c_str(); }
  operator const char*() const { return _text.c_str(); }  // NOLINT: implicit, as the framework's
  int GetLengthInByte() const { return static_cast<int>(_text.size()); }
  bool IsEmpty() const { return _text.empty(); }
  const std::string& Str() const { return _text; }

 private:
  std::string _text;
};
