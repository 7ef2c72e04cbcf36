// KORLightXmlOutputStreamBuffer: a growing byte buffer on the C heap that
// KORLightXmlParser::GetXml writes XML text into. Writes are amortised
// linear (the storage grows geometrically). Not thread-safe.
#pragma once

#include <cstddef>

#include "KORTypes.h"

class KOR_EXPORT KORLightXmlOutputStreamBuffer {
 public:
  KORLightXmlOutputStreamBuffer() = default;
  KORLightXmlOutputStreamBuffer(const KORLightXmlOutputStreamBuffer&) = delete;
  KORLightXmlOutputStreamBuffer& operator=(const KORLightXmlOutputStreamBuffer&) = delete;
  // Frees the bytes that were not handed out by GetBuffer.
  ~KORLightXmlOutputStreamBuffer();

  // Appends `length` bytes. S_OK; E_INVALIDARG for a negative length or null
  // bytes with a positive length; E_OUTOFMEMORY when the buffer cannot grow
  // (the buffer keeps what it held).
  HRESULT Write(const void* bytes, int length);

  // The bytes written so far; valid until the next write, GetBuffer or Reset.
  const char* GetData() const { return _data; }
  int GetLength() const { return static_cast<int>(_length); }

  // Hands the bytes written so far to the caller, who frees them with `free`,
  // and leaves the buffer empty. The bytes are followed by a zero byte that
  // `length` does not count, so that they can be read as a C string; an empty
  // buffer gives a one-byte allocation holding that zero. S_OK; E_OUTOFMEMORY
  // (with `bytes` null and `length` 0) when no memory can be had.
  HRESULT GetBuffer(char*& bytes, int& length);

  // Drops the bytes written so far.
  void Reset();

 private:
  friend class KORLightXmlWriter;  // writes in place after Reserve

  // Makes room for `extra` more bytes beyond the length: false when that
  // would pass the largest length an int can give, or memory runs out.
  bool Reserve(std::size_t extra);

  char* _data = nullptr;
  std::size_t _length = 0;
  std::size_t _capacity = 0;
};
