// pelmweb archive pack|unpack|list: the viewer's file archives.
//   pack -o OUT [--name NAME] FILE...   packs the files under their base names
//   unpack ARCHIVE [-C DIR]             writes each file into DIR
//   list ARCHIVE                        prints the archive's name and files
#include <sys/stat.h>
#include <unistd.h>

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

#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerArchiver.h"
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

bool ReadWholeFile(const std::string& path, std::string& content) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    std::fprintf(stderr, "pelmweb archive: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  if (std::ferror(file.get())) {
    std::fprintf(stderr, "pelmweb archive: cannot read %s\n", path.c_str());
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

int RunPack(const std::string& out, std::string name, const std::vector<std::string>& paths) {
  if (name.empty()) name = std::filesystem::path(out).filename().string();
  std::vector<std::string> contents(paths.size());
  KORRawCollPV files;
  std::vector<std::int32_t> sizes;
  KORListValKORUnicodeString names;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string base = std::filesystem::path(paths[i]).filename().string();
    if (!UnsafeReason(base).empty()) {
      std::fprintf(stderr, "pelmweb archive: %s: not a file name\n", paths[i].c_str());
      return kExitFailure;
    }
    const KORUnicodeString unicodeName(base.c_str());
    if (unicodeName.ToUTF8() != base) {
      std::fprintf(stderr, "pelmweb archive: %s: the name is not UTF-8\n", paths[i].c_str());
      return kExitFailure;
    }
    if (!seen.insert(base).second) {
      std::fprintf(stderr, "pelmweb archive: %s: a file named %s is already packed\n", paths[i].c_str(), base.c_str());
      return kExitFailure;
    }
    if (!ReadWholeFile(paths[i], contents[i])) return kExitFailure;
    if (contents[i].size() > static_cast<std::size_t>(INT32_MAX)) {
      std::fprintf(stderr, "pelmweb archive: %s: file too large\n", paths[i].c_str());
      return kExitFailure;
    }
    files.Append(contents[i].data());
    sizes.push_back(static_cast<std::int32_t>(contents[i].size()));
    names.Append(unicodeName);
  }

  char* archive = nullptr;
  ULONG archiveSize = 0;
  PELMWebViewerArchiver archiver;
  archiver.ArchiveFiles(files, sizes.data(), KORUnicodeString(name.c_str()), names, archive, archiveSize);
  const std::unique_ptr<char, decltype(&std::free)> owned(archive, &std::free);
  if (archive == nullptr) {
    std::fprintf(stderr,
                 "pelmweb archive: cannot make the archive (a name XML cannot hold, too much data, or no memory)\n");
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
  unpack->add_option("ARCHIVE", options->archive, "archive to read")->required();
  unpack->add_option("-C,--directory", options->folder, "target folder (default: the current one)");
  CLI::App* list = app.add_subcommand("list", "Print the name, the file sizes and names of ARCHIVE");
  list->add_option("ARCHIVE", options->archive, "archive to read")->required();

  return [options, pack, unpack] {
    if (pack->parsed()) return RunPack(options->out, options->name, options->files);
    if (unpack->parsed()) return RunUnpack(options->archive, options->folder);
    return RunList(options->archive);
  };
});

}  // namespace
