#include "KORMsgCatalog.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KORInstallTree.h"
#include "KORMsgCatalogFile.h"

#ifndef KOR_SOURCE_CATALOG_DIR
#define KOR_SOURCE_CATALOG_DIR ""
#endif
#ifndef KOR_CATALOG_DIR_FROM_LIB
#define KOR_CATALOG_DIR_FROM_LIB ""
#endif

namespace {

constexpr const char* kCatalogSuffix = ".catalog";

bool IsPlainFileName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const std::string_view n(name);
  return n.find('/') == std::string_view::npos && n.find("..") == std::string_view::npos;
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("PELMWEB_CATALOG_PATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // An installed tree's own catalogs, found beside its library wherever the
  // tree was moved; only without them (a build tree) the source tree's.
  if (std::string installed = KORInstalledFolder(KOR_CATALOG_DIR_FROM_LIB); !installed.empty())
    folders.push_back(std::move(installed));
  else if (*KOR_SOURCE_CATALOG_DIR != '\0')
    folders.emplace_back(KOR_SOURCE_CATALOG_DIR);
  return folders;
}

// Every "<folder>/<name>.catalog" of the search path that exists, in order.
std::vector<std::string> FindFiles(const char* name) {
  std::vector<std::string> paths;
  if (!IsPlainFileName(name)) return paths;
  for (const std::string& folder : SearchFolders()) {
    std::string path = folder + "/" + name + kCatalogSuffix;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) paths.push_back(std::move(path));
  }
  return paths;
}

std::string FindFile(const char* name) {
  std::vector<std::string> paths = FindFiles(name);
  return paths.empty() ? std::string() : paths.front();
}

// The catalogs read so far, by name, for the life of the process. Never
// destroyed, so that messages built from static destructors still work.
class CatalogCache {
 public:
  static CatalogCache& Instance() {
    static CatalogCache* cache = new CatalogCache;
    return *cache;
  }

  // The catalog `name`, read now when it is not cached; null when not found.
  std::shared_ptr<const kor::MsgCatalogData> Get(const char* name) {
    if (!IsPlainFileName(name)) return nullptr;
    // Reading under the lock means that a catalog is read, and its warnings
    // printed, once even when two threads ask for it first at the same time.
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _catalogs.find(name);
    if (it != _catalogs.end()) return it->second;
    // Each file of the search path adds the keys the ones before it lack, so
    // a catalog early in the path may override only some messages.
    std::shared_ptr<kor::MsgCatalogData> data;
    for (const std::string& path : FindFiles(name)) {
      kor::MsgCatalogData file;
      if (!kor::ReadMsgCatalogFile(path, &file)) continue;
      if (!data) {
        data = std::make_shared<kor::MsgCatalogData>(std::move(file));
        continue;
      }
      for (auto& [key, message] : file.messages) data->messages.emplace(key, std::move(message));
    }
    if (!data) return nullptr;
    _catalogs.emplace(name, data);
    return data;
  }

 private:
  std::mutex _mutex;
  std::unordered_map<std::string, std::shared_ptr<const kor::MsgCatalogData>> _catalogs;
};

const kor::MsgTemplate* Lookup(const kor::MsgCatalogData* data, const char* key) {
  if (data == nullptr || key == nullptr) return nullptr;
  auto it = data->messages.find(key);
  return it == data->messages.end() ? nullptr : &it->second;
}

}  // namespace

KORMsgCatalog::KORMsgCatalog() = default;
KORMsgCatalog::~KORMsgCatalog() = default;
KORMsgCatalog::KORMsgCatalog(const KORMsgCatalog&) = default;
KORMsgCatalog& KORMsgCatalog::operator=(const KORMsgCatalog&) = default;

KORUnicodeString KORMsgCatalog::BuildMessage(const char* catalogName, const char* key,
                                             const KORUnicodeString* parameters, int parameterCount,
                                             const char* defaultText) {
  const auto data = CatalogCache::Instance().Get(catalogName);
  if (const kor::MsgTemplate* message = Lookup(data.get(), key)) return message->Fill(parameters, parameterCount);
  kor::MsgTemplate fallback;
  kor::MsgTemplate::Parse(defaultText ? defaultText : "", kor::MsgTemplate::Escapes::kNone, &fallback, nullptr);
  return fallback.Fill(parameters, parameterCount);
}

int KORMsgCatalog::LoadMsgCatalog(const char* catalogName) {
  _data = CatalogCache::Instance().Get(catalogName);
  return _data ? 1 : 0;
}

int KORMsgCatalog::IsLoaded() const { return _data ? 1 : 0; }

int KORMsgCatalog::HasKey(const char* key) const { return Lookup(_data.get(), key) ? 1 : 0; }

KORUnicodeString KORMsgCatalog::GetCatalogMsg(const char* key) const { return GetCatalogMsg(key, nullptr, 0); }

KORUnicodeString KORMsgCatalog::GetCatalogMsg(const char* key, const KORUnicodeString* parameters,
                                              int parameterCount) const {
  const kor::MsgTemplate* message = Lookup(_data.get(), key);
  return message ? message->Fill(parameters, parameterCount) : KORUnicodeString();
}

KORString KORMsgCatalog::GetCatalogPath() const { return _data ? KORString(_data->path) : KORString(); }

KORString KORMsgCatalog::FindCatalogFile(const char* catalogName) { return KORString(FindFile(catalogName)); }
