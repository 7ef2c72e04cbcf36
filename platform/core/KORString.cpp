/*
 * Builds a KORString by storing the Unicode text as UTF-8.
 */
#include "KORString.h"

#include "KORUnicodeString.h"

KORString::KORString(const KORUnicodeString& text) : _text(text.ToUTF8()) {}
