// pelmweb archive pack|unpack|list: the viewer's file archives.
//   pack -o OUT [--name NAME] FILE...   packs the files under their base names
//   unpack ARCHIVE [-C DIR]             writes each file into DIR
//   list ARCHIVE                        prints the archive's name and files
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PELMWebProgress.h"
#include "PELMWebViewerArchiveStreamReader.h"
#include "PELMWebViewerArchiveWriter.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"
#include "ToolProgress.h"

namespace {

constexpr const char* kFooter =
    "pack stores each FILE under its base name; names must differ and be UTF-8.\n"
    "unpack refuses, and writes nothing for, a file whose name would leave DIR (empty,\n"
    "\".\", \"..\", or holding \"/\" or \"\\\"), repeats an earlier name, or is an existing\n"
    "symbolic link; it exits with 1 when any file was refused. Existing files are replaced:\n"
    "each file, and the archive of pack, is written under a temporary name beside its\n"
    "target and renamed over it once whole, so that a failure leaves the old file and a\n"
    "hard link to it stays as it was.";

// An archive is read whole, up to PELMWEB_MAX_INPUT_BYTES when that is set,
// else 1 GiB ("-": the standard input).
bool ReadWholeFile(const std::string& path, std::string& content) {
  const std::size_t limit = std::getenv("PELMWEB_MAX_INPUT_BYTES") ? MaxInputBytes() : std::size_t{1} << 30;
  std::string error;
  if (!ReadInputFile(path, content, error, "", limit)) {
    std::fprintf(stderr, "pelmweb archive: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Writes `path` whole under a temporary name beside it and renames it over
// `path` once complete: a failure leaves the old file as it was, and a link at
// `path` (symbolic or hard) is replaced, never written through.
bool WriteFile(const std::string& path, const char* bytes, std::size_t size) {
  if (path == "-") {  // the standard output
    if (tool_io::WriteAll(1, bytes, size)) return true;
    std::fprintf(stderr, "pelmweb archive: cannot write the standard output: %s\n", std::strerror(errno));
    return false;
  }
  tool_io::ReplacingFile file;
  std::string error;
  if (!file.Open(path, error) || !file.Write(bytes, size, error) || !file.Commit(error)) {
    std::fprintf(stderr, "pelmweb archive: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// Why `name` may not be written inside the target folder; empty when it may.
std::string UnsafeReason(const std::string& name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "a name that is not a file";
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return name[0] == '/' ? "an absolute path" : "a path separator";
  return {};
}

// An open input file of pack, read twice by the archive writer.
// A regular file is read from its descriptor both times; anything else (a
// pipe, say) is read once into `bytes`.
struct PackInput {
  std::string path;
  int fd = -1;
  struct stat before {};
  bool inMemory = false;
  std::string bytes;
  ~PackInput() {
    if (fd >= 0) ::close(fd);
  }
};

int RunPack(const std::string& out, std::string name, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    std::fprintf(stderr, "pelmweb archive pack: no FILE to pack\n");
    return kExitUsage;
  }
  if (name.empty()) name = std::filesystem::path(out).filename().string();
  std::vector<std::unique_ptr<PackInput>> inputs;
  std::vector<PELMWebViewerArchiveWriter::File> files;
  std::set<std::string> seen;
  std::int64_t inputBytes = 0;
  for (const std::string& path : paths) {
    const std::string base = std::filesystem::path(path).filename().string();
    if (!UnsafeReason(base).empty()) {
      std::fprintf(stderr, "pelmweb archive: %s: not a file name\n", path.c_str());
      return kExitFailure;
    }
    const KORUnicodeString unicodeName(base.c_str());
    if (unicodeName.ToUTF8() != base) {
      std::fprintf(stderr, "pelmweb archive: %s: the name is not UTF-8\n", path.c_str());
      return kExitFailure;
    }
    if (!seen.insert(base).second) {
      std::fprintf(stderr, "pelmweb archive: %s: a file named %s is already packed\n", path.c_str(), base.c_str());
      return kExitFailure;
    }
    auto input = std::make_unique<PackInput>();
    input->path = path;
    input->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input->fd < 0 || ::fstat(input->fd, &input->before) != 0) {
      std::fprintf(stderr, "pelmweb archive: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      return kExitFailure;
    }
    if (!S_ISREG(input->before.st_mode)) {
      input->inMemory = true;
      char chunk[65536];
      long got;
      while ((got = tool_io::ReadFull(input->fd, chunk, sizeof chunk)) > 0)
        input->bytes.append(chunk, static_cast<std::size_t>(got));
      if (got < 0) {
        std::fprintf(stderr, "pelmweb archive: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return kExitFailure;
      }
    }
    const std::uint64_t size =
        input->inMemory ? input->bytes.size() : static_cast<std::uint64_t>(input->before.st_size);
    if (size > static_cast<std::uint64_t>(INT32_MAX)) {
      std::fprintf(stderr, "pelmweb archive: %s: file too large\n", path.c_str());
      return kExitFailure;
    }
    inputBytes += static_cast<std::int64_t>(size);
    const PackInput* in = input.get();
    files.push_back(PELMWebViewerArchiveWriter::File{
        unicodeName, [in](std::uint64_t offset, char* buffer, std::size_t n) -> long long {
          if (in->inMemory) {
            if (offset >= in->bytes.size()) return 0;
            const std::size_t count = std::min<std::uint64_t>(n, in->bytes.size() - offset);
            std::memcpy(buffer, in->bytes.data() + offset, count);
            return static_cast<long long>(count);
          }
          for (;;) {
            const ssize_t got = ::pread(in->fd, buffer, n, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) return got;
          }
        }});
    inputs.push_back(std::move(input));
  }

  // The files are read twice, block by block: the archive is the only thing
  // held whole.
  char* archive = nullptr;
  ULONG archiveSize = 0;
  const HRESULT rc =
      PELMWebViewerArchiveWriter::Write(KORUnicodeString(name.c_str()), files, archive, archiveSize, inputBytes);
  const std::unique_ptr<char, decltype(&std::free)> owned(archive, &std::free);
  for (const auto& input : inputs) {
    if (input->inMemory) continue;
    struct stat after {};
    if (::fstat(input->fd, &after) != 0 || after.st_size != input->before.st_size ||
        after.st_mtim.tv_sec != input->before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != input->before.st_mtim.tv_nsec) {
      std::fprintf(stderr, "pelmweb archive: %s changed while it was packed\n", input->path.c_str());
      return kExitFailure;
    }
  }
  // Stopped by Ctrl-C: the caller says so, and no archive is written.
  if (FAILED(rc) && PELMWebProgress::CancelRequested()) return kExitFailure;
  if (FAILED(rc) || archive == nullptr) {
    std::fprintf(stderr,
                 "pelmweb archive: cannot make the archive (a file that cannot be read, a name XML cannot hold, "
                 "too much data, or no memory)\n");
    return kExitFailure;
  }
  if (!WriteFile(out, archive, archiveSize)) return kExitFailure;
  if (!tool_progress::Quiet())
    std::fprintf(stderr, "pelmweb archive: packed %zu file%s (%lld bytes) into %s (%lu bytes)\n", paths.size(),
                 paths.size() == 1 ? "" : "s", static_cast<long long>(inputBytes),
                 out == "-" ? "the standard output" : out.c_str(), static_cast<unsigned long>(archiveSize));
  return kExitOk;
}

// The archive of list and unpack: a regular file is read in blocks where it
// lies (never held whole); anything else ("-", a pipe) is read whole, up to
// the limit of ReadWholeFile.
class ArchiveInput {
 public:
  ArchiveInput() = default;
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;
  ~ArchiveInput() {
    if (_fd >= 0) ::close(_fd);
  }

  // False, with the reason on the standard error, when it cannot be read.
  bool Open(const std::string& path) {
    _path = path;
    if (path != "-") {
      _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (_fd < 0 || ::fstat(_fd, &info) != 0) {
        std::fprintf(stderr, "pelmweb archive: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
      }
      if (S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "pelmweb archive: cannot read %s: it is a folder\n", path.c_str());
        return false;
      }
      if (S_ISREG(info.st_mode)) {
        _size = static_cast<std::uint64_t>(info.st_size);
        const std::size_t limit = Limit();
        if (_size > limit) {
          std::fprintf(stderr,
                       "pelmweb archive: %s is larger than %zu bytes (the limit; PELMWEB_MAX_INPUT_BYTES sets "
                       "another)\n",
                       path.c_str(), limit);
          return false;
        }
        return CheckSize();
      }
      ::close(_fd);
      _fd = -1;
    }
    if (!ReadWholeFile(path, _content)) return false;
    _size = _content.size();
    return CheckSize();
  }

  // Reads the archive into `visitor`; false, with the reason on the
  // standard error, when it is refused or the read stops.
  bool Read(PELMWebViewerArchiveStreamReader::Visitor& visitor) const {
    KORUnicodeString reason;
    HRESULT rc;
    if (_fd >= 0) {
      const int fd = _fd;
      rc = PELMWebViewerArchiveStreamReader::Read(
          [fd](std::uint64_t offset, char* buffer, std::size_t n) -> long long {
            for (;;) {
              const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(offset));
              if (got >= 0 || errno != EINTR) return got;
            }
          },
          _size, visitor, &reason, _path);
    } else {
      rc = PELMWebViewerArchiveStreamReader::Read(_content.data(), _size, visitor, &reason, _path);
    }
    if (FAILED(rc)) {
      // Stopped by Ctrl-C: the caller says so.
      if (PELMWebProgress::CancelRequested()) return false;
      const std::string why = reason.ToUTF8();
      if (why == "cancelled" || why == "cannot read the archive")
        std::fprintf(stderr, "pelmweb archive: %s: %s\n", _path.c_str(), why.c_str());
      else if (why == "not a Huffman stream")
        // What the user has: a file cut short, damaged, or of another kind.
        std::fprintf(stderr,
                     "pelmweb archive: %s: not an archive, or a damaged one: its content does not decode (it may be "
                     "cut short, damaged, or another kind of file; not a Huffman stream)\n",
                     _path.c_str());
      else
        std::fprintf(stderr, "pelmweb archive: %s: not an archive: %s\n", _path.c_str(), reason.ConvertToChar());
      return false;
    }
    return true;
  }

 private:
  static std::size_t Limit() { return std::getenv("PELMWEB_MAX_INPUT_BYTES") ? MaxInputBytes() : std::size_t{1} << 30; }

  bool CheckSize() const {
    if (_size <= UINT32_MAX) return true;
    std::fprintf(stderr, "pelmweb archive: %s: file too large\n", _path.c_str());
    return false;
  }

  std::string _path;
  int _fd = -1;
  std::uint64_t _size = 0;
  std::string _content;
};

// Writes each file under a temporary name as its bytes come; the files are
// renamed over their targets, and the refusals and failures told, only once
// the whole archive has been read and accepted, so that a refused archive
// changes nothing (the folders made for it go too).
class Unpacker final : public PELMWebViewerArchiveStreamReader::Visitor {
 public:
  explicit Unpacker(std::string folder) : _folder(std::move(folder)) {}
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;
  ~Unpacker() override {
    if (_committed) return;
    _files.clear();  // removes the temporary files
    for (const std::filesystem::path& made : _made) {
      std::error_code ignored;
      std::filesystem::remove(made, ignored);  // only when still empty
    }
  }

  bool ArchiveName(const KORUnicodeString&) override {
    // The folders missing on the way to the target, deepest first.
    std::error_code error;
    for (std::filesystem::path p = std::filesystem::absolute(_folder, error); !error && !p.empty();
         p = p.parent_path()) {
      if (std::filesystem::exists(p, error) || error) break;
      _made.push_back(p);
      if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(_folder, error);
    if (error) _folderError = error.message();
    return true;
  }

  bool FileBegin(int position, const KORUnicodeString& unicodeName) override {
    File& file = _files.emplace_back();
    const std::string name = unicodeName.ToUTF8();
    file.path = (std::filesystem::path(_folder) / name).string();
    if (!_folderError.empty()) return true;  // nothing is written
    std::string reason = UnsafeReason(name);
    if (reason.empty() && !_written.insert(name).second) reason = "a name already unpacked";
    struct stat st {};
    if (reason.empty() && ::lstat(file.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      reason = "an existing symbolic link";
    if (!reason.empty()) {
      file.message = "refusing file " + std::to_string(position) + " \"" + name + "\": " + reason +
                     " would leave or clobber " + _folder;
      return true;
    }
    file.out = std::make_unique<tool_io::ReplacingFile>();
    std::string error;
    if (!file.out->Open(file.path, error)) Failed(file, error);
    return true;
  }

  bool FileData(const char* bytes, std::size_t size) override {
    File& file = _files.back();
    _bytes += size;
    std::string error;
    if (file.out != nullptr && !file.out->Write(bytes, size, error)) Failed(file, error);
    return true;
  }

  bool FileEnd() override {
    File& file = _files.back();
    std::string error;
    if (file.out != nullptr && !file.out->Close(error)) Failed(file, error);
    return true;
  }

  // Once the archive is read: renames the files over their targets and
  // tells what was refused or failed. False when anything was.
  bool Commit() {
    _committed = true;
    if (!_folderError.empty()) {
      std::fprintf(stderr, "pelmweb archive: cannot make %s: %s\n", _folder.c_str(), _folderError.c_str());
      return false;
    }
    bool ok = true;
    for (File& file : _files) {
      std::string error;
      if (file.message.empty() && !file.out->Commit(error)) file.message = "cannot write " + file.path + ": " + error;
      if (!file.message.empty()) {
        std::fprintf(stderr, "pelmweb archive: %s\n", file.message.c_str());
        ok = false;
      }
    }
    return ok;
  }

  std::size_t FileCount() const { return _files.size(); }
  std::uint64_t Bytes() const { return _bytes; }

 private:
  struct File {
    std::string path;
    std::string message;  // why it is not written
    std::unique_ptr<tool_io::ReplacingFile> out;
  };

  static void Failed(File& file, const std::string& error) {
    file.message = "cannot write " + file.path + ": " + error;
    file.out.reset();
  }

  std::string _folder;
  std::vector<std::filesystem::path> _made;
  std::string _folderError;
  std::set<std::string> _written;
  std::vector<File> _files;
  std::uint64_t _bytes = 0;
  bool _committed = false;
};

int RunUnpack(const std::string& path, const std::string& folder) {
  ArchiveInput input;
  if (!input.Open(path)) return kExitFailure;
  Unpacker unpacker(folder);
  if (!input.Read(unpacker)) return kExitFailure;
  if (!unpacker.Commit()) return kExitFailure;
  if (!tool_progress::Quiet())
    std::fprintf(stderr, "pelmweb archive: unpacked %zu file%s (%llu bytes) into %s\n", unpacker.FileCount(),
                 unpacker.FileCount() == 1 ? "" : "s", static_cast<unsigned long long>(unpacker.Bytes()),
                 folder.c_str());
  return kExitOk;
}

// Keeps the names and sizes of the files, never their bytes.
class Lister final : public PELMWebViewerArchiveStreamReader::Visitor {
 public:
  bool ArchiveName(const KORUnicodeString& name) override {
    _name = name;
    return true;
  }
  bool FileBegin(int, const KORUnicodeString& name) override {
    _files.push_back({name, 0});
    return true;
  }
  bool FileData(const char*, std::size_t size) override {
    _files.back().size += size;
    return true;
  }
  bool FileEnd() override { return true; }

  void Print() const {
    std::printf("%s\n", _name.ConvertToChar());
    for (const auto& file : _files)
      std::printf("%10lld  %s\n", static_cast<long long>(file.size), file.name.ConvertToChar());
  }

 private:
  struct File {
    KORUnicodeString name;
    std::uint64_t size;
  };
  KORUnicodeString _name;
  std::vector<File> _files;
};

int RunList(const std::string& path) {
  ArchiveInput input;
  if (!input.Open(path)) return kExitFailure;
  Lister lister;
  if (!input.Read(lister)) return kExitFailure;
  lister.Print();
  if (std::ferror(stdout) || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pelmweb archive: cannot write the standard output: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

const PelmwebCommand command("archive", "Pack files into an archive, unpack or list one", [](CLI::App& app) {
  app.require_subcommand(1);
  app.footer(kFooter);

  struct Options {
    std::string out, name, archive, folder = ".";
    std::vector<std::string> files;
  };
  auto options = std::make_shared<Options>();
  CLI::App* pack = app.add_subcommand("pack", "Pack FILEs into the archive OUT");
  pack->add_option("-o,--output", options->out, "archive to write (\"-\": the standard output)")->required();
  pack->add_option("--name", options->name, "the archive's name (default: OUT's file name)");
  pack->add_option("FILE", options->files, "files to pack");
  CLI::App* unpack = app.add_subcommand("unpack", "Write the files of ARCHIVE into DIR");
  unpack->add_option("ARCHIVE", options->archive, "archive to read (\"-\": the standard input)")->required();
  unpack->add_option("-C,--directory", options->folder, "target folder (default: the current one)");
  CLI::App* list = app.add_subcommand("list", "Print the name, the file sizes and names of ARCHIVE");
  list->add_option("ARCHIVE", options->archive, "archive to read (\"-\": the standard input)")->required();

  return [options, pack, unpack] {
    if (pack->parsed()) return RunPack(options->out, options->name, options->files);
    if (unpack->parsed()) return RunUnpack(options->archive, options->folder);
    return RunList(options->archive);
  };
});

}  // namespace
