// KORMsgCatalog: the framework's message catalogs, the texts shown to the
// user, looked up by catalog name and key, with parameters put in.
//
// A catalog is the UTF-8 text file "<CatalogName>.catalog", one message a
// line:
//
//   # a comment; blank lines are ignored too
//   ERROR_LOAD_FAILED = Loading of /p1 failed:\n/p2
//   OPEN_FAILED = Error while loading :\s
//
// The key runs up to the first "=", the text from there to the end of the
// line; blanks around both are dropped. A key holds no blank. In the text,
// "\n" is a line break, "\t" a tab, "\s" a blank (to keep one at either end),
// "\\" a backslash and "\/" a slash; "/p1", "/p2", ... stand for the first,
// second, ... parameter. A reference to a parameter that the caller did not
// pass stays in the message as written ("/p2"). A line that cannot be read
// (no "=", an empty key or one with a blank, an unknown escape, invalid
// UTF-8, a key defined a second time) is skipped with one warning on the
// standard error stream naming the file and the line; the rest of the
// catalog loads. A UTF-8 byte order mark and CR LF line ends are accepted.
//
// Search path: the folders of the environment variable PELMWEB_CATALOG_PATH
// (separated by ":"), then the installed catalogs, then the catalogs of the
// source tree. Every folder holding the file adds to the catalog: a key is
// taken from the first file of the path that has it, so a catalog early in
// the path may override only some messages. A catalog is read
// once per process and kept; later changes to the file or to the search path
// do not reach a catalog already read. A catalog that is not found is looked
// for again on the next request.
//
// Thread-safe: the static members may be called from any thread; a catalog
// object is a value that may be read from several threads at once.
#pragma once

#include <memory>

#include "KORString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

namespace kor {
struct MsgCatalogData;
}

class KOR_EXPORT KORMsgCatalog final {
 public:
  KORMsgCatalog();
  ~KORMsgCatalog();
  KORMsgCatalog(const KORMsgCatalog&);
  KORMsgCatalog& operator=(const KORMsgCatalog&);

  // The text of `key` in catalog `catalogName` with `parameters` put in
  // (`parameters[0]` for "/p1"); when the catalog or the key is missing, the
  // default text with the parameters put in the same way (it takes no
  // backslash escapes). `parameters` may be null; a null `defaultText` counts
  // as empty. Never fails.
  static KORUnicodeString BuildMessage(const char* catalogName, const char* key, const KORUnicodeString* parameters,
                                       int parameterCount, const char* defaultText);

  // Loads catalog `catalogName` into this object (from the process's cache
  // when it was read before). Gives non-zero when loaded; 0 when the name is
  // empty, is not a plain file name (holds "/" or ".."), or no folder of the
  // search path holds the catalog, and the object is then empty.
  int LoadMsgCatalog(const char* catalogName);
  // Non-zero when a catalog is loaded.
  int IsLoaded() const;
  // Non-zero when the loaded catalog has `key`.
  int HasKey(const char* key) const;
  // The text of `key` without parameters ("/p1" stays as written); empty when
  // no catalog is loaded or the key is missing.
  KORUnicodeString GetCatalogMsg(const char* key) const;
  // The text of `key` with `parameters` put in; empty when no catalog is
  // loaded or the key is missing.
  KORUnicodeString GetCatalogMsg(const char* key, const KORUnicodeString* parameters, int parameterCount) const;
  // The first file the loaded catalog was read from; empty when none is
  // loaded.
  KORString GetCatalogPath() const;

  // The file that LoadMsgCatalog would read for `catalogName` if it is not
  // cached yet: the first "<folder>/<catalogName>.catalog" of the search path
  // that exists; empty when there is none or the name is not a plain file name.
  static KORString FindCatalogFile(const char* catalogName);

 private:
  std::shared_ptr<const kor::MsgCatalogData> _data;
};
