// File functions of the framework: open, size, read, write and close a file
// through an opaque handle.
//
// A handle belongs to its opener until KORFClose; one handle must not be
// used from two threads at once, different handles may. Every function
// accepts null arguments and answers them with E_INVALIDARG.
#pragma once

#include "KORTypes.h"

struct KORFileStruct;
// An open file; null is never an open one.
using KORFileHandle = KORFileStruct*;

// Opens the file at `path` with the fopen `mode` ("rb", "wb", "ab", "r+b",
// ...). On S_OK `handle` is a new handle the caller closes with KORFClose.
// Fails (E_FAIL, `handle` null) when the file cannot be opened or is a
// folder.
KOR_EXPORT HRESULT KORFOpen(const char* path, const char* mode, KORFileHandle& handle);

// The size of the file in bytes (including what this handle has written).
KOR_EXPORT HRESULT KORFSize(KORFileHandle handle, long long& size);

// Reads up to `count` bytes at the current position into `buffer`, which
// must hold `count` bytes; `read` gives how many arrived. A short read (0 at
// the end of the file) is S_OK; E_FAIL when the system reports an error
// (`read` then counts what arrived before it).
KOR_EXPORT HRESULT KORFRead(KORFileHandle handle, void* buffer, long long count, long long& read);

// Writes the `count` bytes at `buffer`; E_FAIL unless all were written.
KOR_EXPORT HRESULT KORFWrite(KORFileHandle handle, const void* buffer, long long count);

// Closes the file and frees the handle, which is invalid afterwards even on
// E_FAIL (an error while writing the last buffered bytes).
KOR_EXPORT HRESULT KORFClose(KORFileHandle handle);
