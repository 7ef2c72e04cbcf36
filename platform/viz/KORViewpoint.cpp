/*
 * Releases its root on destruction and records calls as text: the name Move with the values 1 and
 * 2.5 is logged as Move(1,2.5).
 */
#include "KORViewpoint.h"

#include <cstdio>

KOR_IMPLEMENT_CLASS(KORViewpoint, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORViewpoint::~KORViewpoint() { _root->Release(); }

void KORViewpoint::LogCall(const char* name, std::initializer_list<float> values) {
  std::string call = name;
  call += '(';
  bool first = true;
  for (float value : values) {
    char number[32];
    // %g writes at most six significant digits, which fit the buffer easily.
    std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
    if (!first) call += ',';
    call += number;
    first = false;
  }
  call += ')';
  _callLog.push_back(std::move(call));
}
