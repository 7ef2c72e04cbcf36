// How "pelmweb run" loads a model: the viewer's loader reads the bytes an
// address names and turns them into a representation through the model's
// document type, and the report records each step. Shared by the run
// subcommand only.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "KORPtr.h"
#include "KORUnicodeString.h"
#include <string>
#include "RunReport.h"

class KORVizViewer;

namespace pelmweb_run {

// --allow-outside: local models may lie outside the container's folder
// (under a local container folder, relative addresses stay inside it).
extern bool gAllowOutside;

// The bytes an address names, as the viewer's loader reads them: the
// registered bytes of a stream address, a web address or UID fetched, a
// file read (a regular one only). Fills `load` (source, bytes, md5, type, or
// error); `bytes`/`size` point at the bytes, `owned` holds them when they
// were read here. With `md5`, the digest is computed on a thread of its own
// while the caller goes on (the document type reads the model meanwhile)
// and `md5` gives it; the bytes must then stay until it is taken. With
// `file`, a local model's path (resolved against a local container's
// folder) goes there; with `web`, a web model's address. Without `digest`
// (no report to give it) no md5 is computed.
bool Fetch(const KORUnicodeString& address, json& load, const unsigned char*& bytes, int& size,
           std::unique_ptr<unsigned char[]>& owned, KORUnicodeString& type,
           std::future<std::string>* md5 = nullptr, std::string* file = nullptr, std::string* web = nullptr,
           bool digest = true);

// Turns the bytes into the model's product through the document type of
// `type` (its plug-in fetched from the container when needed): its product
// structure (read from `file` when the model is a local file, so that what
// comes beside it may be read; from the bytes otherwise), placed by
// `placement` (twelve numbers: rotation by rows, then translation) when it
// is one, put under the viewer's model root (RunProduct.h). A document type
// that makes no product structure gives its representation as a product of
// one node named `modelName`, which also names a product its file leaves
// unnamed. False, with the reason in `load["representation"]`, when it
// cannot.
bool Represent(KORVizViewer* viewer, const KORUnicodeString& type, const unsigned char* bytes, int size,
               const std::string& file, const KORUnicodeString& placement, const std::string& modelName,
               json& load);

// An address as the report shows it: "./" once where the container "./"
// was put before an address beginning with "./" ("././m.stl" is shown as
// "./m.stl"); what is read is unchanged.
std::string ShownAddress(std::string address);

// The name a model's address gives it: its file's name (of a stream
// address, the model it names), without a query.
std::string ModelName(const KORUnicodeString& address);

}  // namespace pelmweb_run
