// KORUnicodeString: the framework's text value type.
//
// The text is held as UTF-16 code units; every position and length counts
// code units from 0 (a character outside the Basic Multilingual Plane counts
// as two). The narrow form used by the constructors from `const char*`,
// `ConvertToChar` and `BuildFromUTF8` is UTF-8. A value type: copies are
// independent; not safe for concurrent modification of one object.
#pragma once

#include <string>
#include <string_view>

#include "KORTypes.h"
#include "KORUnicodeChar.h"

// Search directions of `KORUnicodeString::SearchSubString`.
enum KORSearchMode : int {
  KORSearchForward = 0,
  KORSearchBackward = 1,
};

class KOR_EXPORT KORUnicodeString {
 public:
  KORUnicodeString() = default;
  // From UTF-8 text; a null text gives the empty string.
  KORUnicodeString(const char* text);  // NOLINT: implicit, as the framework's
  // From the first `byteCount` bytes of UTF-8 text (stops early at a zero
  // byte); null text or a negative count gives the empty string.
  KORUnicodeString(const char* text, int byteCount);
  // `count` copies of one character.
  KORUnicodeString(KORUnicodeChar c, int count);
  KORUnicodeString(const KORUnicodeString&) = default;
  KORUnicodeString(KORUnicodeString&&) noexcept = default;
  KORUnicodeString& operator=(const KORUnicodeString&) = default;
  KORUnicodeString& operator=(KORUnicodeString&&) noexcept = default;
  KORUnicodeString& operator=(const char* text);
  ~KORUnicodeString() = default;

  // From raw UTF-16 code units.
  static KORUnicodeString FromUTF16(std::u16string_view units);

  // Exact, case-sensitive equality.
  bool operator==(const KORUnicodeString& other) const { return _units == other._units; }
  bool operator==(const char* text) const;
  bool operator!=(const KORUnicodeString& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }
  // Ordering by code units, so that strings can key ordered containers.
  bool operator<(const KORUnicodeString& other) const { return _units < other._units; }

  // 0 when the strings differ; 2 when they are identical; 1 when they are
  // equal once ASCII letters are folded to one case ("viewpoint" and
  // "VIEWPOINT"). Callers test for a positive value.
  int Compare(const KORUnicodeString& other) const;

  KORUnicodeString operator+(const KORUnicodeString& other) const;
  KORUnicodeString operator+(const char* text) const;
  KORUnicodeString& operator+=(const KORUnicodeString& other);
  KORUnicodeString& operator+=(const char* text);
  KORUnicodeString& operator+=(KORUnicodeChar c);
  // Same as +=; amortised linear over repeated calls.
  KORUnicodeString& Append(const KORUnicodeString& other);
  KORUnicodeString& Append(const char* text);

  // The `length` units from `start`, clipped to the string; empty when start
  // is out of range or length is not positive.
  KORUnicodeString SubString(int start, int length) const;
  // Removes `count` units from `position` (clipped); out of range does nothing.
  KORUnicodeString& Remove(int position, int count);

  int GetLengthInChar() const { return static_cast<int>(_units.size()); }
  bool IsEmpty() const { return _units.empty(); }

  // Forward: the first occurrence at or after `start`. Backward: the last
  // occurrence that ends at or before `GetLengthInChar() - start` (so start 0
  // gives the last occurrence in the string). -1 when none, for an empty
  // needle, or for a start out of range. Linear in the text's length.
  int SearchSubString(const KORUnicodeString& text, int start = 0, KORSearchMode mode = KORSearchForward) const;

  // Case mapping of ASCII and Latin-1 letters, in place.
  KORUnicodeString& ToLower();
  KORUnicodeString& ToUpper();
  // Replaces every non-overlapping occurrence of `from`, left to right; gives
  // the number of replacements. An empty `from` replaces nothing.
  int ReplaceAll(const KORUnicodeString& from, const KORUnicodeString& to);

  // The UTF-8 form, zero-terminated, valid until the string next changes or is
  // destroyed. Never null (an empty string gives "").
  const char* ConvertToChar() const;
  // The UTF-16 units, zero-terminated; valid as for ConvertToChar.
  const char16_t* ConvertToUCChar() const;
  // Writes the UTF-8 form and a terminating zero into `buffer`, which must
  // hold 4 bytes per character plus 1. Gives the byte count written, without
  // the terminating zero.
  int ConvertToUTF8(char* buffer) const;
  // Replaces the content with the decoded UTF-8 `bytes` (`count` bytes);
  // invalid sequences become U+FFFD. Gives S_OK, or E_FAIL for null bytes with
  // a positive count.
  HRESULT BuildFromUTF8(const char* bytes, int count);
  // Appends the decoded UTF-8 `bytes` (`count` bytes) as BuildFromUTF8
  // decodes them. Gives S_OK, or E_FAIL for null bytes with a positive count.
  HRESULT AppendUTF8(const char* bytes, std::size_t count);
  // Room for `count` code units in all, so that appending up to there moves
  // nothing (a large room is asked to be backed by huge pages).
  void Reserve(std::size_t count);
  // The UTF-8 form as a std::string (a convenience of this platform).
  std::string ToUTF8() const;

  // Reads a number as the C library's sscanf would with "%d" (int) or "%le"
  // (double): leading blanks, sign, digits, exponent. Gives S_OK when a number
  // was read; otherwise E_FAIL and the variable is left unchanged. Never reads
  // past the string.
  HRESULT ConvertToNum(int* value, const char* format = "%d") const;
  HRESULT ConvertToNum(double* value, const char* format = "%le") const;
  // Replaces the content with the number printed by the C library's
  // snprintf with `format` (for example "%d", "%.3f", "%le").
  HRESULT BuildFromNum(int value, const char* format = "%d");
  HRESULT BuildFromNum(double value, const char* format = "%lf");

  // A well-distributed 32-bit hash of the code units; equal strings give
  // equal keys.
  CATULONG ComputeHashKey() const;

  // The unit at `index`; U+0000 when out of range.
  KORUnicodeChar operator[](int index) const;

  const std::u16string& Units() const { return _units; }

 private:
  void InvalidateNarrow() { _narrowValid = false; }

  std::u16string _units;
  mutable std::string _narrow;
  mutable bool _narrowValid = false;
};

KOR_EXPORT KORUnicodeString operator+(const char* text, const KORUnicodeString& s);
