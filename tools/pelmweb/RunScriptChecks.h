// What "pelmweb run" says about a script's mistakes once it has run: the
// elements whose command failed (told against the element, with the values
// it accepts), and loads whose key was not what the script meant. The
// script target itself ignores its commands' results; these notes are the
// tool's. Shared by the run subcommand only.
#pragma once

#include <string>

#include "KORLightXmlElementItf.h"
#include "RunReport.h"

namespace pelmweb_run {

// A result code in words: "S_OK", "E_FAIL: unspecified failure", ...; a
// code without a name in hexadecimal.
std::string ResultText(long result);

// Each element of `script` whose command failed, as one object (`element`:
// its position among the script's children, `name`, `value`, `result`,
// `note`: the sentence); the first event of that element (`events[i]`
// carries "element") gets the sentence as its "note". Loads whose key was
// not taken get a note too, but are no failures. `notes` gets every
// sentence.
json ElementFailures(const KORLightXmlElementItf& script, json& events, bool is3D, json& notes);

}  // namespace pelmweb_run
