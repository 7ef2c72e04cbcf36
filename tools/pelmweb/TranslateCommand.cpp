// pelmweb translate LOCATION --server URL: asks a translation service to
// translate the model at LOCATION, as the viewer does, prints what the
// service answered and fetches the translated data: into FILE with -o, else
// only its size and MD5 digest are printed. Whatever the viewer would show
// to the user goes to the standard error; any failure exits with 1.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "KORDlgNotify.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebMD5.h"
#include "PELMWebTSDataContainer.h"
#include "PELMWebTranslationCall.h"
#include "PELMWebViewerXMLTools.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

namespace {

constexpr const char* kFooter =
    "The query goes to URL followed by \"/translationService\" (URL is the viewer's\n"
    "PELMARWebServerURL property); a \"/path\" address in the answer is fetched from\n"
    "the server part of URL. Printed on success: the answer's data status, data type,\n"
    "conversion type, matrix and assembly flag, then the data's size and MD5 digest\n"
    "(or where it was written). The library's own diagnostic lines go to the\n"
    "standard output too. Messages the viewer would show go to the standard error.";

// The command line as parsed. An empty `conversion` leaves the choice to the service, and `twoD`
// selects both the viewer type of the host and the flag sent with the query.
struct TranslateArgs {
  std::string location;
  std::string server;
  std::string conversion;
  bool native = false;
  bool twoD = false;
  // Empty prints the size and digest only, "-" sends the data to the standard output, and anything
  // else is the path of the file to write.
  std::string output;
};

// Writes what notification windows show to the standard error while it
// lives, and counts it.
class NoticesToStderr {
 public:
  // Installing the sink hands back the one before it, which is kept for the destructor. The new
  // sink holds `this`, so the object must stay where it is while it is installed; that is why
  // copying is deleted.
  NoticesToStderr()
      : _previous(KORDlgNotify::SetNoticeSink(
            [this](const KORDlgNotify&, const KORUnicodeString& message, const KORUnicodeString& title) {
              ++_count;
              std::fprintf(stderr, "pelmweb translate: %s: %s\n", title.ConvertToChar(), message.ConvertToChar());
            })) {}
  // Puts the earlier sink back, so objects of this type that overlap have to end in the reverse
  // order of their making.
  ~NoticesToStderr() { KORDlgNotify::SetNoticeSink(std::move(_previous)); }
  NoticesToStderr(const NoticesToStderr&) = delete;
  NoticesToStderr& operator=(const NoticesToStderr&) = delete;

  // RunTranslate compares this with 0 to learn whether the user has already been given a reason
  // for a failure.
  int Count() const { return _count; }

 private:
  KORDlgNotify::NoticeSink _previous;
  int _count = 0;
};

// Returns the exit code so that a caller can print and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "pelmweb translate: %s\n", message.c_str());
  return kExitFailure;
}

// Writes `path` whole or not at all: the bytes go to a new temporary file
// beside it, flushed, then renamed over it; on failure the old file stays as
// it was and the temporary file is removed.
bool WriteWhole(const std::string& path, const char* data, std::size_t size, std::string& why) {
  const std::filesystem::path target(path);
  // The temporary file must be in the target's own folder, since rename does not work across file
  // systems. A bare file name has no parent path, hence ".". For out/a.glb the pattern is
  // out/.a.glb.XXXXXX.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the six X in place, so from here on `pattern` is the real name, the one to
  // rename or remove.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // The new file gets the old one's permissions, or the usual ones.
  struct stat old {};
  mode_t mode = 0;
  // mkstemp creates the file readable and writable by its owner alone, so the mode has to be set
  // explicitly. The mask 07777 keeps the permission bits of the old file and drops its file type.
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    // The umask can be read only by setting it, so it is set to 0 and put back at once. A mask of
    // 022 then gives 0666 & ~022 = 0644, as for a file created in the ordinary way.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  // write may take fewer bytes than it was offered, so the loop goes on from `done`. A call
  // interrupted by a signal before it wrote anything is simply repeated.
  for (std::size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The data is forced to the disk before the rename, so that after a crash the target's name does
  // not stand for contents that were never stored.
  ok = ok && ::fsync(fd) == 0;
  // errno is read here because the close below may change it.
  if (!ok) why = std::strerror(errno);
  // The file is closed on every path, but a failure to close is reported only when nothing failed
  // earlier, so `why` keeps the first reason.
  if (::close(fd) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  // The rename replaces the target in one step: a reader opening the path finds the old contents
  // or the complete new ones.
  if (ok && ::rename(pattern.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(pattern.c_str());
  return ok;
}

std::string Md5Hex(const char* data, int size) { return PELMWebMD5::ComputeMD5Digest(data, size).ToUTF8(); }

// `to` is chosen by the caller, so that these lines stay out of the standard output when the
// translated data goes there.
void PrintAnswer(const PELMWebTSDataContainer& record, const KORUnicodeString& conversion, int assembly,
                 std::FILE* to) {
  const KORUnicodeString& response = record.GetServerResponse();
  KORUnicodeString status, type, where;
  PELMWebViewerXMLTools::GetTranslationDataStatus(response, status);
  const bool hasType = SUCCEEDED(PELMWebViewerXMLTools::GetTranslationDataType(response, type));
  std::fprintf(to, "data status: %s\n", status.ConvertToChar());
  std::fprintf(to, "data type: %s\n", hasType ? type.ConvertToChar() : "(none)");
  // The answer may name the data by a location or by a web address. The location is looked for
  // first, only one of the two is printed, and neither line appears when both are missing.
  if (SUCCEEDED(PELMWebViewerXMLTools::GetTranslationLocation(response, where)))
    std::fprintf(to, "location: %s\n", where.ConvertToChar());
  else if (SUCCEEDED(PELMWebViewerXMLTools::GetURLtoFile(response, where)))
    std::fprintf(to, "address: %s\n", where.ConvertToChar());
  std::fprintf(to, "conversion type: %s\n", conversion.IsEmpty() ? "(none)" : conversion.ConvertToChar());
  if (record.HasMatrix()) {
    float m[12] = {};
    record.GetMatrix(m);
    std::fprintf(to, "matrix:");
    for (float v : m) std::fprintf(to, " %g", static_cast<double>(v));
    std::fprintf(to, "\n");
  } else {
    std::fprintf(to, "matrix: (none)\n");
  }
  // Three states: negative means that the answer did not say, 0 is no, and any other value is yes.
  std::fprintf(to, "assembly: %s\n", assembly < 0 ? "(not given)" : assembly ? "yes" : "no");
}

int RunTranslate(const TranslateArgs& args) {
  // The option is marked as required, but an empty value such as --server "" still counts as
  // given, so it is caught here and reported as wrong usage.
  if (args.server.empty()) {
    std::fprintf(stderr, "pelmweb translate: --server needs the address of the viewer's web server\n");
    return kExitUsage;
  }
  PELMWebHeadlessHost::Options options;
  options.viewerType = args.twoD ? PELMWebViewer2D : PELMWebViewer3D;
  options.properties = {KORUnicodeString(("PELMARWebServerURL=" + args.server).c_str())};
  PELMWebHeadlessHost host(options);
  if (FAILED(host.GetStatus())) return Fail(host.GetError().ToUTF8());
  // Declared after the host, so it is destroyed first and the earlier sink is back before the host
  // goes away. Notices raised while the host was being made are not counted.
  NoticesToStderr notices;

  PELMWebTranslationCall call;
  const KORUnicodeString location(args.location.c_str());
  const int native = args.native ? 1 : 0;
  KORUnicodeString conversion(args.conversion.c_str());
  PELMWebTSDataContainer* made = nullptr;
  int assembly = -1;  // stays so when the answer says nothing
  // The dimension flag is 0 for a 2D viewer and 1 for a 3D one, the reverse of `twoD`. `made`
  // receives the record that GetData needs below.
  const HRESULT queried = call.GetFirstTSResponse(location, native, args.twoD ? 0 : 1, conversion, made, assembly);
  // Takes ownership before the result is tested, so the record is freed on the failure paths as
  // well.
  const std::unique_ptr<PELMWebTSDataContainer> record(made);
  if (!call.GetLastHttpError().empty())
    std::fprintf(stderr, "pelmweb translate: HTTP: %s\n", call.GetLastHttpError().c_str());
  if (FAILED(queried)) {
    // The general message is for silent failures only; when a notice was shown, the user already
    // has a more exact reason.
    if (notices.Count() == 0) return Fail("the translation service did not translate " + args.location);
    return kExitFailure;
  }
  // With the data on the standard output, the answer goes to the standard error.
  PrintAnswer(*record, conversion, assembly, args.output == "-" ? stderr : stdout);
  // If the answer cannot be written, the command ends here and the data is not fetched.
  if (!FinishOutput("translate")) return kExitFailure;

  char* received = nullptr;
  int size = 0;
  const HRESULT fetched = call.GetData(location, record.get(), received, size);
  // Owns the array that GetData hands over, from before the checks below, so each return frees it.
  const std::unique_ptr<char[]> data(received);
  if (!call.GetLastHttpError().empty() && (FAILED(fetched) || size <= 0))
    std::fprintf(stderr, "pelmweb translate: HTTP: %s\n", call.GetLastHttpError().c_str());
  // A call that succeeds but brings no bytes counts as a failure too. Past this point `size` is
  // positive, which the casts to size_t rely on.
  if (FAILED(fetched) || data == nullptr || size <= 0) {
    if (notices.Count() == 0) return Fail("no translated data arrived for " + args.location);
    return kExitFailure;
  }

  if (args.output.empty()) {
    std::printf("size: %d\nmd5: %s\n", size, Md5Hex(data.get(), size).c_str());
    return FinishOutput("translate") ? kExitOk : kExitFailure;
  }
  std::string why;
  if (args.output == "-") {
    // The data takes the standard output; the summary goes to the standard error.
    if (!tool_io::WriteAll(1, data.get(), static_cast<std::size_t>(size)))
      return Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
    std::fprintf(stderr, "wrote %d bytes to the standard output\n", size);
    return kExitOk;
  }
  if (!WriteWhole(args.output, data.get(), static_cast<std::size_t>(size), why))
    return Fail("cannot write " + args.output + ": " + why);
  // Reached only after the rename, so the line is never printed for a file that was not completely
  // written.
  std::printf("wrote %d bytes to %s\n", size, args.output.c_str());
  return FinishOutput("translate") ? kExitOk : kExitFailure;
}

const PelmwebCommand command(
    "translate", "Have a translation service translate a model and fetch the result", [](CLI::App& app) {
      // Shared with the returned closure, because the options write into it during parsing, after
      // this lambda has returned.
      auto args = std::make_shared<TranslateArgs>();
      app.add_option("LOCATION", args->location, "the model's location, as the service knows it")->required();
      app.add_option("--server", args->server, "the viewer's web server (PELMARWebServerURL), e.g. http://host/app")
          ->type_name("URL")
          ->required();
      app.add_option("--conversion", args->conversion, "the conversion type to ask for (empty: the service chooses)")
          ->type_name("TYPE");
      app.add_flag("--native", args->native, "ask for the native form");
      app.add_flag("--2d", args->twoD, "ask as a 2D viewer (a 3D viewer otherwise)");
      app.add_option("-o,--output", args->output, "write the translated data to FILE (\"-\": the standard output)")
          ->type_name("FILE");
      app.footer(kFooter);
      return [args] { return RunTranslate(*args); };
    });

}  // namespace
