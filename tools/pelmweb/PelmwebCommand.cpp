/*
 * Collects the address of each PelmwebCommand as it is constructed; All sorts a copy by name.
 */
#include "PelmwebCommand.h"

#include <algorithm>
#include <cstring>

namespace {
// Created on first use, so commands in any source file can register during static initialisation.
std::vector<const PelmwebCommand*>& Registry() {
  static std::vector<const PelmwebCommand*> commands;
  return commands;
}
}  // namespace

PelmwebCommand::PelmwebCommand(const char* name, const char* description, Setup setup)
    : _name(name), _description(description), _setup(std::move(setup)) {
  Registry().push_back(this);
}

std::vector<const PelmwebCommand*> PelmwebCommand::All() {
  auto all = Registry();
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return std::strcmp(a->Name(), b->Name()) < 0; });
  return all;
}
