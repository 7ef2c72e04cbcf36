// PELMWebMemoryBufferRegistry: the model buffers that the viewer's process
// holds in memory for scripts and loaders.
//
// A script names a model already in memory by its address text (the
// "MemoryBuffer" attribute of a Load command), and the loader reads a
// "stream://" address through the same text. Only buffers registered here
// can be named: an address that was never registered, or a size larger than
// the registered one, is refused, so a script can neither make the process
// read memory it never handed over nor free it.
//
// Thread-safe: one mutex guards the table.
#pragma once

#include "KORTypes.h"
#include "KORUnicodeString.h"

class KOR_EXPORT PELMWebMemoryBufferRegistry {
 public:
  PELMWebMemoryBufferRegistry() = delete;

  // Registers `bytes` (`size` bytes, allocated with array new). With `owned`
  // the registry takes the buffer over and frees it on Release; otherwise the
  // caller keeps it and must Unregister it before freeing it. Gives the
  // address text to write in a script or a stream address ("%p" form); empty
  // for a null buffer, a negative size, or an address already registered.
  static KORUnicodeString Register(unsigned char* bytes, int size, bool owned);
  // The registered buffer named by `addressText` (a hexadecimal address,
  // with or without "0x"), when `size` is not larger than its registered size.
  static bool Lookup(const KORUnicodeString& addressText, int size, const unsigned char*& bytes);
  // Forgets an owned buffer and frees it (array delete). False when the text
  // names no owned, registered buffer.
  static bool Release(const KORUnicodeString& addressText);
  // Forgets a buffer the caller keeps. False when not registered.
  static bool Unregister(const KORUnicodeString& addressText);

  // Reads a stream address "stream://<size>|<address>|<model address>":
  // `bytes` and `size` of the registered buffer it names (valid until that
  // buffer is released) and the model's own address. E_FAIL for any other
  // text, an unregistered address, or a size that is not a number within the
  // registered size.
  static HRESULT ReadStreamAddress(const KORUnicodeString& stream, const unsigned char*& bytes, int& size,
                                   KORUnicodeString& modelAddress);
  // Reads a size text as a decimal count of bytes; false when it is not one.
  static bool ParseSize(const KORUnicodeString& text, int& size);
};
