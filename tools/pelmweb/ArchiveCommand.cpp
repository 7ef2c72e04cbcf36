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
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerArchiveWriter.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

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
  return WriteFile(out, archive, archiveSize) ? kExitOk : kExitFailure;
}

bool ReadArchive(const std::string& path, PELMWebViewerArchiveReader& reader) {
  std::string content;
  if (!ReadWholeFile(path, content)) return false;
  if (content.size() > UINT32_MAX) {
    std::fprintf(stderr, "pelmweb archive: %s: file too large\n", path.c_str());
    return false;
  }
  KORUnicodeString reason;
  if (FAILED(reader.Read(content.data(), static_cast<ULONG>(content.size()), &reason))) {
    std::fprintf(stderr, "pelmweb archive: %s: not an archive: %s\n", path.c_str(), reason.ConvertToChar());
    return false;
  }
  return true;
}

int RunUnpack(const std::string& path, const std::string& folder) {
  PELMWebViewerArchiveReader reader;
  if (!ReadArchive(path, reader)) return kExitFailure;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "pelmweb archive: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return kExitFailure;
  }
  int rc = kExitOk;
  std::set<std::string> written;
  for (int i = 1; i <= reader.GetFileCount(); ++i) {
    const std::string name = reader.GetFileNames()[i].ToUTF8();
    std::string reason = UnsafeReason(name);
    if (reason.empty() && !written.insert(name).second) reason = "a name already unpacked";
    struct stat st {};
    if (reason.empty() && ::lstat((std::filesystem::path(folder) / name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      reason = "an existing symbolic link";
    if (!reason.empty()) {
      std::fprintf(stderr, "pelmweb archive: refusing file %d \"%s\": %s would leave or clobber %s\n", i, name.c_str(),
                   reason.c_str(), folder.c_str());
      rc = kExitFailure;
      continue;
    }
    const char* bytes = nullptr;
    std::int32_t size = 0;
    reader.GetFile(i, bytes, size);
    if (!WriteFile((std::filesystem::path(folder) / name).string(), bytes, static_cast<std::size_t>(size)))
      rc = kExitFailure;
  }
  return rc;
}

int RunList(const std::string& path) {
  PELMWebViewerArchiveReader reader;
  if (!ReadArchive(path, reader)) return kExitFailure;
  std::printf("%s\n", reader.GetArchiveName().ConvertToChar());
  for (int i = 1; i <= reader.GetFileCount(); ++i) {
    const char* bytes = nullptr;
    std::int32_t size = 0;
    reader.GetFile(i, bytes, size);
    std::printf("%10d  %s\n", size, reader.GetFileNames()[i].ConvertToChar());
  }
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
  pack->add_option("-o,--output", options->out, "archive to write")->required();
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
