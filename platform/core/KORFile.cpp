/*
 * Wraps C stdio streams in a heap-allocated handle that KORFOpen creates and KORFClose destroys,
 * with results reported as HRESULT. Reads and writes advance the stream's own position.
 */
#include "KORFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

struct KORFileStruct {
  std::FILE* file = nullptr;
  bool writes = false;  // opened for writing: flush before asking the size
};

HRESULT KORFOpen(const char* path, const char* mode, KORFileHandle& handle) {
  handle = nullptr;
  if (!path || !mode || !*path || !*mode) return E_INVALIDARG;
  std::FILE* file = std::fopen(path, mode);
  if (!file) return E_FAIL;
  // fopen opens a folder for reading; reading it would then fail.
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return E_FAIL;
  }
  auto* opened = new (std::nothrow) KORFileStruct;
  if (!opened) {
    std::fclose(file);
    return E_OUTOFMEMORY;
  }
  opened->file = file;
  // Any of w, a or + marks the stream as writable: "r+" sets the flag, "rb" does not.
  opened->writes = std::strpbrk(mode, "wa+") != nullptr;
  handle = opened;
  return S_OK;
}

HRESULT KORFSize(KORFileHandle handle, long long& size) {
  size = 0;
  if (!handle || !handle->file) return E_INVALIDARG;
  // fstat sees only what has reached the descriptor, so bytes still in the stdio buffer would be
  // missing from the size.
  if (handle->writes && std::fflush(handle->file) != 0) return E_FAIL;
  struct stat info {};
  if (::fstat(::fileno(handle->file), &info) != 0) return E_FAIL;
  size = static_cast<long long>(info.st_size);
  return S_OK;
}

HRESULT KORFRead(KORFileHandle handle, void* buffer, long long count, long long& read) {
  read = 0;
  if (!handle || !handle->file || count < 0 || (!buffer && count > 0)) return E_INVALIDARG;
  if (count == 0) return S_OK;
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), handle->file);
  read = static_cast<long long>(got);
  // A short read at end of file is still S_OK: asking for 100 bytes with 30 left gives read = 30.
  // Only a stream error fails.
  if (got < static_cast<std::size_t>(count) && std::ferror(handle->file)) {
    std::clearerr(handle->file);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT KORFWrite(KORFileHandle handle, const void* buffer, long long count) {
  if (!handle || !handle->file || count < 0 || (!buffer && count > 0)) return E_INVALIDARG;
  if (count == 0) return S_OK;
  const std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(count), handle->file);
  return put == static_cast<std::size_t>(count) ? S_OK : E_FAIL;
}

HRESULT KORFClose(KORFileHandle handle) {
  if (!handle) return E_INVALIDARG;
  const int rc = handle->file ? std::fclose(handle->file) : 0;
  // The handle is freed even when fclose fails, for instance on flushing the last buffered bytes,
  // so it must not be used or closed again.
  delete handle;
  return rc == 0 ? S_OK : E_FAIL;
}
