#include "PELMWebNoFileIOSystem.h"

#include <assimp/IOStream.hpp>

bool PELMWebNoFileIOSystem::Exists(const char*) const { return false; }

char PELMWebNoFileIOSystem::getOsSeparator() const { return '/'; }

Assimp::IOStream* PELMWebNoFileIOSystem::Open(const char*, const char*) { return nullptr; }

// Nothing was opened here; a stream that is not ours is left alone.
void PELMWebNoFileIOSystem::Close(Assimp::IOStream*) {}
