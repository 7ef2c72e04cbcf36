/*
 * Gathers written bytes in one growing malloc block. Write appends after making room through
 * Reserve, and GetBuffer hands the block over and leaves the object empty for new writes.
 */
#include "KORLightXmlOutputStreamBuffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t kInitialCapacity = 256;
// The length handed out is an int, and GetBuffer adds a terminating zero.
constexpr std::size_t kMaxLength = static_cast<std::size_t>(INT_MAX) - 1;
}  // namespace

KORLightXmlOutputStreamBuffer::~KORLightXmlOutputStreamBuffer() { std::free(_data); }

bool KORLightXmlOutputStreamBuffer::Reserve(std::size_t extra) {
  // Subtracting keeps the test from overflowing, as _length stays within kMaxLength.
  if (extra > kMaxLength - _length) return false;
  const std::size_t needed = _length + extra;
  if (_data != nullptr && needed <= _capacity) return true;
  // Doubles from 256: 700 bytes needed gives 512, then 1024, so 1025 are allocated.
  std::size_t capacity = _capacity < kInitialCapacity ? kInitialCapacity : _capacity;
  while (capacity < needed) capacity = capacity > kMaxLength / 2 ? kMaxLength : capacity * 2;
  // One byte more for the zero that GetBuffer appends.
  void* grown = std::realloc(_data, capacity + 1);
  // A failed realloc leaves the old block intact and still owned here.
  if (grown == nullptr) return false;
  _data = static_cast<char*>(grown);
  _capacity = capacity;
  return true;
}

HRESULT KORLightXmlOutputStreamBuffer::Write(const void* bytes, int length) {
  if (length < 0 || (bytes == nullptr && length > 0)) return E_INVALIDARG;
  if (!Reserve(static_cast<std::size_t>(length))) return E_OUTOFMEMORY;
  if (length > 0) std::memcpy(_data + _length, bytes, static_cast<std::size_t>(length));
  _length += static_cast<std::size_t>(length);
  return S_OK;
}

HRESULT KORLightXmlOutputStreamBuffer::GetBuffer(char*& bytes, int& length) {
  bytes = nullptr;
  length = 0;
  // Allocates even when nothing was written, so an empty result is a valid zero-terminated string.
  if (!Reserve(0)) return E_OUTOFMEMORY;
  _data[_length] = '\0';
  bytes = _data;
  length = static_cast<int>(_length);
  // The caller now owns the block and must release it with free.
  _data = nullptr;
  _length = 0;
  _capacity = 0;
  return S_OK;
}

// Keeps the block for reuse.
void KORLightXmlOutputStreamBuffer::Reset() { _length = 0; }
