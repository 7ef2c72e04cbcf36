// Files of the user's own: the settings folder that the settings
// repositories use, and the crash-safe replacement of a file in a folder.
// Plain functions without shared state: thread-safe, except that the folder
// must not be looked up while the environment changes.
#pragma once

#include <string>

#include "KORTypes.h"
#include "KORUnicodeString.h"

// The settings folder: KOR_SETTINGS_PATH when set, else
// $XDG_CONFIG_HOME/pelmweb (when absolute), else $HOME/.config/pelmweb; the
// empty string when none of them is set. The folder may not exist yet.
KOR_EXPORT KORUnicodeString KORGetSettingsFolder();

// Replaces `folder`/`fileName` by a file holding the `count` bytes at
// `bytes`, making `folder` and its parents when missing. The bytes go to a
// temporary file in the same folder, which is flushed to the disk and renamed
// over the old file, so that a crash at any moment leaves the old file or the
// new one, whole. Saves of the same file never overlap, in one process or
// several: each holds the lock file ".<fileName>.lock" beside it (which
// stays) from before it writes to after its rename. S_OK; E_INVALIDARG for null texts, an empty or non-plain
// file name (with "/"), a negative count or null bytes with a positive count;
// E_FAIL, with the old file untouched, when the folder or the file cannot be
// written.
KOR_EXPORT HRESULT KORReplaceFile(const char* folder, const char* fileName, const void* bytes, long long count);

// Reads the whole settings file at `path` into `content` (emptied first),
// as the settings repositories read theirs: S_OK; S_FALSE when there is no
// such file; E_FAIL when it cannot be read, is a symbolic link or anything
// but a regular file (a FIFO is refused, never waited on), holds more than
// `maxBytes` bytes, or `path` is null. Every settings file of the user's is
// read through it.
KOR_EXPORT HRESULT KORReadSettingsFile(const char* path, long long maxBytes, std::string& content);
