#include "PELMWebPluginLoader.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KORComponent.h"
#include "KORDlgToolkit.h"
#include "KORFile.h"
#include "KORHashDico.h"
#include "KORSystem.h"
#include "PELMWebSocketBase.h"
#include "PELMWebViewerDataMember.h"

namespace {

constexpr std::int32_t kPluginRequest = 25;

// The command-to-plug-in dictionary. It owns its values; made on first use
// and destroyed with the library.
class PluginDictionary {
 public:
  PluginDictionary() : _dico(10) {}
  PluginDictionary(const PluginDictionary&) = delete;
  PluginDictionary& operator=(const PluginDictionary&) = delete;
  ~PluginDictionary() {
    KORHashCodeIter it(_dico);
    while (void* value = it.Next()) delete static_cast<KORUnicodeString*>(value);
  }

  void Put(const KORUnicodeString& key, const KORUnicodeString& value) {
    const std::string k = key.ToUTF8();
    delete static_cast<KORUnicodeString*>(_dico.Remove(k.c_str()));
    auto copy = std::make_unique<KORUnicodeString>(value);
    if (SUCCEEDED(_dico.Insert(k.c_str(), copy.get()))) copy.release();
  }
  const KORUnicodeString* Get(const KORUnicodeString& key) const {
    return static_cast<const KORUnicodeString*>(_dico.Locate(key.ToUTF8().c_str()));
  }

 private:
  KORHashDico _dico;
};

PluginDictionary& Dictionary() {
  static PluginDictionary dictionary;
  return dictionary;
}

// A library name from the peer that the framework's loader may be given: a
// plain, short file name.
bool IsPlainLibraryName(const char* name) {
  const std::size_t size = std::strlen(name);
  if (size > static_cast<std::size_t>(PELMWebPluginLoader::kMaxLibraryNameBytes)) return false;
  return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

bool HasSeparatorOrParent(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find("..") != std::string::npos;
}

}  // namespace

HRESULT PELMWebPluginLoader::LoadPlugin(KORUnicodeString name, int load) {
  HRESULT result = E_FAIL;
  if (name.IsEmpty()) return result;
  try {
    PELMWebSocketBase channel;
    channel.Connect(PELMWebViewerDataMember::GetSocketPortOfControl());
    std::vector<char> utf8(static_cast<std::size_t>(name.GetLengthInChar()) * 4 + 1, '\0');
    name.ConvertToUTF8(utf8.data());
    // The request goes out as one write.
    channel.BeginMessage();
    channel.SendInteger(kPluginRequest);
    channel.SendString(utf8.data());
    channel.SendLoopId();
    channel.EndMessage();
    channel.WaitLoopMessage();

    std::vector<std::string> libraries;
    bool valid = true;
    int iconRefresh = 0;
    const std::int32_t status = channel.RecvInteger();
    if (status == 1) {
      const std::int32_t count = channel.RecvInteger();
      // An answer naming more libraries than the cap is refused unread.
      if (count > kMaxLibraryCount) {
        valid = false;
      } else {
        for (std::int32_t i = 0; i < count; ++i) {
          std::unique_ptr<char[]> bytes(channel.RecvString());
          if (!bytes) continue;
          if (!IsPlainLibraryName(bytes.get())) valid = false;
          KORUnicodeString library;
          library.BuildFromUTF8(bytes.get(), static_cast<int>(std::strlen(bytes.get())));
          if (!library.IsEmpty()) libraries.push_back(library.ToUTF8());
        }
        iconRefresh = channel.RecvInteger();
      }
      if (valid) result = S_OK;
    }
    channel.SendInteger(kPluginRequest);

    // Loaded only once the whole answer has come and every name is plain.
    if (result == S_OK) {
      if (load)
        for (const std::string& library : libraries) KORGetEntryPoint(library.c_str(), nullptr, nullptr, 1, 1, 0);
      if (iconRefresh > 0 && PELMWebViewerDataMember::IsUpdateBmpNeeded()) KORDlgInitIconList();
    }
  } catch (const PELMWebSocketBaseException&) {
    result = E_FAIL;
  } catch (const std::bad_alloc&) {
    result = E_FAIL;
  }
  return result;
}

void PELMWebPluginLoader::AddCommandPlugin(const KORUnicodeString& commandName, const KORUnicodeString& pluginName) {
  try {
    Dictionary().Put(commandName, pluginName);
  } catch (const std::bad_alloc&) {
    // Nothing recorded.
  }
}

HRESULT PELMWebPluginLoader::GetCommandPlugin(const KORUnicodeString& commandName, KORUnicodeString& pluginName) {
  pluginName = KORUnicodeString();
  const KORUnicodeString* found = Dictionary().Get(commandName);
  if (found == nullptr) return E_FAIL;
  pluginName = *found;
  return S_OK;
}

HRESULT PELMWebPluginLoader::CheckPlugin(const KORUnicodeString& name) {
  const char* install = KORGetEnv("PELMARWebRZVInstall");
  const char* run = KORGetEnv("PELMARWebRun");
  const KORUnicodeString rzvInstall(install ? install : "");
  const KORUnicodeString runMode(run ? run : "");
  if (rzvInstall != "YES" && (runMode.Compare("bldq") != 0 || PELMWebViewerDataMember::IsFullyInstalled())) return S_OK;
  if (name.IsEmpty()) return S_OK;
  const std::string plugin = name.ToUTF8();
  if (HasSeparatorOrParent(plugin)) return E_FAIL;
  const std::string path = PELMWebViewerDataMember::GetInstallFolder().ToUTF8() + "/code/bin/Archive_" + plugin;
  KORFileHandle handle = nullptr;
  if (FAILED(KORFOpen(path.c_str(), "rb", handle))) return E_FAIL;
  KORFClose(handle);
  return S_OK;
}
