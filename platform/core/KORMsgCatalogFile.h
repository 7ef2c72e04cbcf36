// Reading of one message catalog file into its keys and message templates.
// The file format is described in framework/KORMsgCatalog.h. Each malformed
// line is skipped with one warning on the standard error stream naming the
// file and the line. Parsed catalogs are immutable and safe to share.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "KORMsgTemplate.h"

namespace kor {

struct MsgCatalogData {
  std::string path;  // the file the catalog was read from
  std::unordered_map<std::string, MsgTemplate> messages;
};

// Parses catalog `content`; `path` names the file in warnings. Never fails:
// what cannot be read is skipped with a warning.
void ParseMsgCatalog(std::string_view content, const std::string& path, MsgCatalogData* out);

// Reads and parses the file at `path`. Gives false, with nothing written to
// the standard error stream, when the file cannot be opened; a file that
// opens but cannot be read through gives false with one warning.
bool ReadMsgCatalogFile(const std::string& path, MsgCatalogData* out);

}  // namespace kor
