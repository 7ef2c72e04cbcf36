// KORCurlLibrary: the HTTP transfer library (libcurl), loaded on the first
// request rather than with the framework, so that a process that never makes
// one does not pay for loading it and its dozens of dependencies (TLS,
// Kerberos, LDAP, ...) at start-up. Holds the few entry points the HTTP
// client calls.
//
// Thread-safety: Get loads and initialises the library once, safely against
// several first calls at once; the entry points are libcurl's own (an easy
// handle is used by one thread at a time).
#pragma once

#include <curl/curl.h>

#include <string>

class KORCurlLibrary final {
 public:
  KORCurlLibrary(const KORCurlLibrary&) = delete;
  KORCurlLibrary& operator=(const KORCurlLibrary&) = delete;

  // The library, loaded and globally initialised; null when it could not be
  // loaded, lacks an entry point or failed to initialise (LoadError says
  // why). It stays loaded for the rest of the process.
  static const KORCurlLibrary* Get();
  // Why Get gave null; empty when it did not.
  static const std::string& LoadError();

  CURL* (*easyInit)(void) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;

 private:
  KORCurlLibrary() = default;
  // Fills the entry points from the loaded library; false (with `error`
  // set) when one is missing or the global initialisation fails.
  bool Load(std::string& error);
};
