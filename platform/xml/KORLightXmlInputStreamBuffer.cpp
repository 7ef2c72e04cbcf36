/*
 * Wraps bytes by pointer; null or a non-positive length gives an empty buffer.
 */
#include "KORLightXmlInputStreamBuffer.h"

KORLightXmlInputStreamBuffer::KORLightXmlInputStreamBuffer(const void* bytes, int length)
    : _bytes(bytes != nullptr && length > 0 ? bytes : nullptr), _length(bytes != nullptr && length > 0 ? length : 0) {}
