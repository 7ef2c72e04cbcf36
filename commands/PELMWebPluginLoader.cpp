#include "PELMWebPluginLoader.h"

#include <cerrno>
#include <chrono>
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
#include "PELMWebProgress.h"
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

  // The old value is removed and deleted first, so a command has at most one entry. The copy stays
  // with its unique_ptr until Insert succeeds; otherwise it is freed on return.
  void Put(const KORUnicodeString& key, const KORUnicodeString& value) {
    const std::string k = key.ToUTF8();
    delete static_cast<KORUnicodeString*>(_dico.Remove(k.c_str()));
    auto copy = std::make_unique<KORUnicodeString>(value);
    if (SUCCEEDED(_dico.Insert(k.c_str(), copy.get()))) copy.release();
  }
  // The pointer is borrowed and lasts until Put replaces that key.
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
  // A name of 255 bytes passes and one of 256 does not. The ".." test below matches anywhere, so
  // "a..b" is refused too.
  if (size > static_cast<std::size_t>(PELMWebPluginLoader::kMaxLibraryNameBytes)) return false;
  return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

bool HasSeparatorOrParent(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find("..") != std::string::npos;
}

// Why the last LoadPlugin failed; the user-interface thread only.
std::string& LastError() {
  static std::string text;
  return text;
}

// Where an exchange with the container stands, to say where it failed.
enum class Stage { kConnect, kRequest, kWait, kStatus, kCount, kName, kIcons, kClosing };

// The cause of a failed exchange in words.
std::string Cause(Stage stage, int port, int error, double seconds, std::int32_t index, std::int32_t count) {
  const std::string on = "the container on port " + std::to_string(port);
  // The deadline counts from the connect: an answer that came too slowly
  // ran out of it, whatever part of it was still missing.
  const bool outOfTime = seconds + 0.5 >= PELMWebSocketBase::TimeoutSeconds();
  if (stage > Stage::kWait && stage < Stage::kClosing && outOfTime && !PELMWebProgress::CancelRequested())
    return on + " did not finish its answer within " + std::to_string(PELMWebSocketBase::TimeoutSeconds()) +
           " s (PELMWEB_CONTAINER_TIMEOUT_SECONDS)";
  switch (stage) {
    case Stage::kConnect:
      if (port < 1 || port > 65535) return "the viewer knows no control port of its container";
      if (error == ECONNREFUSED)
        return "connection refused on port " + std::to_string(port) + ": no container listens there";
      return "cannot connect to a container on port " + std::to_string(port) + ": " + std::strerror(error);
    case Stage::kRequest:
      return on + " closed the connection while the request was sent";
    case Stage::kWait:
      if (PELMWebProgress::CancelRequested()) return "the wait for the container was interrupted";
      if (outOfTime)
        return on + " gave no answer within " + std::to_string(PELMWebSocketBase::TimeoutSeconds()) +
               " s (PELMWEB_CONTAINER_TIMEOUT_SECONDS)";
      return on + " closed the connection without answering";
    case Stage::kStatus:
      return on + " woke the viewer, but its answer broke off before the status";
    case Stage::kCount:
      return on + " answered status 1, but its answer broke off before the library count";
    case Stage::kName:
      return on + " sent a broken answer at library name " + std::to_string(index + 1) + " of " +
             std::to_string(count) + " (a length outside 0 to " + std::to_string(PELMWebSocketBase::kMaxStringLength) +
             ", a name without its final zero byte, or the connection closed)";
    case Stage::kIcons:
      return on + " sent a broken answer: it broke off after the library names";
    case Stage::kClosing:
      return on + " closed the connection before the closing request";
  }
  return on + " failed";
}

}  // namespace

KORUnicodeString PELMWebPluginLoader::GetLastError() { return KORUnicodeString(LastError().c_str()); }

HRESULT PELMWebPluginLoader::LoadPlugin(KORUnicodeString name, int load) {
  HRESULT result = E_FAIL;
  LastError().clear();
  if (name.IsEmpty()) {
    LastError() = "no plug-in was named";
    return result;
  }
  const int port = PELMWebViewerDataMember::GetSocketPortOfControl();
  Stage stage = Stage::kConnect;
  std::int32_t index = 0;
  std::int32_t count = 0;
  const auto begun = std::chrono::steady_clock::now();
  try {
    PELMWebSocketBase channel;
    channel.Connect(port);
    stage = Stage::kRequest;
    std::vector<char> utf8(static_cast<std::size_t>(name.GetLengthInChar()) * 4 + 1, '\0');
    name.ConvertToUTF8(utf8.data());
    // The request goes out as one write.
    channel.BeginMessage();
    channel.SendInteger(kPluginRequest);
    channel.SendString(utf8.data());
    channel.SendLoopId();
    channel.EndMessage();
    stage = Stage::kWait;
    channel.WaitLoopMessage();

    std::vector<std::string> libraries;
    bool valid = true;
    int iconRefresh = 0;
    stage = Stage::kStatus;
    const std::int32_t status = channel.RecvInteger();
    if (status == 1) {
      stage = Stage::kCount;
      count = channel.RecvInteger();
      // An answer naming more libraries than the cap, or a negative number
      // of them (what follows could not be told from the icon flag), is
      // refused unread.
      if (count > kMaxLibraryCount || count < 0) {
        valid = false;
        LastError() = "the container on port " + std::to_string(port) + " sent a broken answer: it names " +
                      std::to_string(count) + " libraries, " +
                      (count < 0 ? std::string("fewer than none") : "more than " + std::to_string(kMaxLibraryCount));
      } else {
        stage = Stage::kName;
        for (index = 0; index < count; ++index) {
          std::unique_ptr<char[]> bytes(channel.RecvString());
          if (!bytes) continue;
          if (!IsPlainLibraryName(bytes.get()) && valid) {
            valid = false;
            LastError() = "the container on port " + std::to_string(port) + " sent a broken answer: library name " +
                          std::to_string(index + 1) + " of " + std::to_string(count) +
                          " is not a plain file name (it holds \"/\", \"\\\" or \"..\", or is too long)";
          }
          KORUnicodeString library;
          library.BuildFromUTF8(bytes.get(), static_cast<int>(std::strlen(bytes.get())));
          if (!library.IsEmpty()) libraries.push_back(library.ToUTF8());
        }
        stage = Stage::kIcons;
        iconRefresh = channel.RecvInteger();
      }
      if (valid) result = S_OK;
    } else {
      LastError() = "the container on port " + std::to_string(port) + " answered status " + std::to_string(status) +
                    ": the plug-in " + name.ToUTF8() + " was not delivered";
    }
    stage = Stage::kClosing;
    channel.SendInteger(kPluginRequest);

    // Loaded only once the whole answer has come and every name is plain.
    if (result == S_OK) {
      if (load)
        for (const std::string& library : libraries) KORGetEntryPoint(library.c_str(), nullptr, nullptr, 1, 1, 0);
      if (iconRefresh > 0 && PELMWebViewerDataMember::IsUpdateBmpNeeded()) KORDlgInitIconList();
    }
  } catch (const PELMWebSocketBaseException&) {
    const int error = errno;
    // A closing request that fails after a refused answer keeps that answer's cause.
    if (stage != Stage::kClosing || LastError().empty()) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      LastError() = Cause(stage, port, error, seconds, index, count);
    }
    result = E_FAIL;
  } catch (const std::bad_alloc&) {
    LastError() = "out of memory";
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
  // No installation folder, no installed plug-in: the archive is looked for
  // nowhere else (not under the root of the file system).
  const std::string folder = PELMWebViewerDataMember::GetInstallFolder().ToUTF8();
  if (folder.empty()) return E_FAIL;
  const std::string path = folder + "/code/bin/Archive_" + plugin;
  KORFileHandle handle = nullptr;
  if (FAILED(KORFOpen(path.c_str(), "rb", handle))) return E_FAIL;
  KORFClose(handle);
  return S_OK;
}
