/*
 * Splits a message text into pieces once, then joins them with the actual parameters as often as
 * needed. Parse gathers literal bytes and closes them off as a piece when a "/p" reference begins;
 * Fill walks the pieces in order and appends the literal, the parameter or the placeholder.
 */
#include "KORMsgTemplate.h"

#include "KORUtf8.h"

namespace kor {

namespace {

// More digits than this cannot name a parameter anyone passes; such a
// reference is kept as a placeholder that is never filled.
constexpr std::size_t kMaxParameterDigits = 6;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool MsgTemplate::Parse(std::string_view text, Escapes escapes, MsgTemplate* out, std::string* error) {
  std::vector<Piece> pieces;
  std::string literal;
  // Converts the gathered bytes in one go, so a character of several UTF-8 bytes is not torn
  // apart. Two references in a row leave nothing to flush.
  auto flush = [&] {
    if (literal.empty()) return;
    Piece piece;
    piece.literal = Utf8ToUtf16(literal);
    pieces.push_back(std::move(piece));
    literal.clear();
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && escapes == Escapes::kCatalog) {
      if (i + 1 == text.size()) {
        if (error) *error = "backslash at the end of the text";
        return false;
      }
      const char e = text[++i];
      switch (e) {
        case 'n':
          literal += '\n';
          break;
        case 't':
          literal += '\t';
          break;
        case 's':
          literal += ' ';
          break;
        case '\\':
          literal += '\\';
          break;
        // The slash goes straight into the literal and the loop moves on to the 'p', so "\/p1"
        // stays the text "/p1".
        case '/':
          literal += '/';
          break;
        default:
          if (error) *error = std::string("unknown escape \\") + e;
          return false;
      }
      continue;
    }
    // At least one digit is required, so "/path" stays literal.
    if (c == '/' && i + 2 < text.size() && text[i + 1] == 'p' && IsDigit(text[i + 2])) {
      std::size_t end = i + 2;
      while (end < text.size() && IsDigit(text[end])) ++end;
      const std::string_view digits = text.substr(i + 2, end - (i + 2));
      // For "/p12" the result is 1 * 10 + 2 = 12. With too many digits it stays 0, which keeps the
      // sum from overflowing; it is stored as -1 because 0 marks a literal piece.
      int number = 0;
      if (digits.size() <= kMaxParameterDigits)
        for (char d : digits) number = number * 10 + (d - '0');
      flush();
      Piece piece;
      piece.parameter = number > 0 ? number : -1;  // "/p0" and huge numbers name no parameter
      piece.placeholder = Utf8ToUtf16(text.substr(i, end - i));
      pieces.push_back(std::move(piece));
      i = end - 1;
      continue;
    }
    literal += c;
  }
  flush();
  // Written only on success; a failed parse leaves `*out` alone.
  out->_pieces = std::move(pieces);
  return true;
}

KORUnicodeString MsgTemplate::Fill(const KORUnicodeString* parameters, int count) const {
  if (parameters == nullptr) count = 0;
  std::u16string result;
  for (const Piece& piece : _pieces) {
    if (piece.parameter == 0)
      result += piece.literal;
    else if (piece.parameter > 0 && piece.parameter <= count)
      result += parameters[piece.parameter - 1].Units();
    else
      result += piece.placeholder;
  }
  return KORUnicodeString::FromUTF16(result);
}

}  // namespace kor
