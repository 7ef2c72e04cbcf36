// Helpers shared by the archive tests: packing with PELMWebViewerArchiver and
// unpacking a stream into its XML text.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"
#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanEncoder.h"
#include "PELMWebViewerArchiver.h"

namespace pelmweb_archive_test {

struct NamedFile {
  std::string name;
  std::string bytes;
};

// The archive of `files`, or an empty string when none was made. The sizes
// are handed over in an array of exactly one entry per file.
inline std::string Pack(const std::vector<NamedFile>& files, const std::string& archiveName) {
  KORRawCollPV pointers;
  KORListValKORUnicodeString names;
  const auto sizes = std::make_unique<std::int32_t[]>(files.size() + (files.empty() ? 1 : 0));
  for (std::size_t i = 0; i < files.size(); ++i) {
    pointers.Append(const_cast<char*>(files[i].bytes.data()));
    sizes[i] = static_cast<std::int32_t>(files[i].bytes.size());
    names.Append(KORUnicodeString(files[i].name.c_str()));
  }
  char* archive = nullptr;
  ULONG archiveSize = 0;
  PELMWebViewerArchiver archiver;
  if (archiver.ArchiveFiles(pointers, sizes.get(), KORUnicodeString(archiveName.c_str()), names, archive,
                            archiveSize) != S_OK)
    return "failed";
  const std::unique_ptr<char, decltype(&std::free)> owned(archive, &std::free);
  return archive ? std::string(archive, archiveSize) : std::string();
}

// The Huffman stream `bytes` decoded; empty when it does not decode.
inline std::string Unhuff(const std::string& bytes) {
  char* text = nullptr;
  ULONG length = 0;
  PELMWebHuffmanDecoder decoder;
  if (decoder.Decompress(bytes.data(), static_cast<ULONG>(bytes.size()), text, length) != S_OK) return {};
  const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return std::string(text, length);
}

// `text` as a Huffman stream, as the archiver codes its document.
inline std::string Huff(const std::string& text) {
  char* stream = nullptr;
  ULONG length = 0;
  PELMWebHuffmanEncoder encoder;
  if (encoder.Compress(text.data(), static_cast<int>(text.size()), stream, length) != S_OK) return {};
  const std::unique_ptr<char, decltype(&std::free)> owned(stream, &std::free);
  return std::string(stream, length);
}

}  // namespace pelmweb_archive_test
