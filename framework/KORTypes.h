// Basic types of the component framework: result codes, the export macros and
// the handful of scalar types that every framework header uses.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes are 32-bit signed values: 0 or more is success, a negative
// value is failure. They are held in a fixed 32-bit type (not "long", which
// is 64 bits on this platform and would make 0x80004005 positive).
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

constexpr bool SUCCEEDED(HRESULT rc) { return rc >= 0; }
constexpr bool FAILED(HRESULT rc) { return rc < 0; }

using ULONG = std::uint32_t;
using CATULONG = std::uint32_t;

// Symbols are hidden by default; these mark what each shared library exports.
#if defined(KOR_BUILDING_FRAMEWORK)
#define KOR_EXPORT __attribute__((visibility("default")))
#else
#define KOR_EXPORT __attribute__((visibility("default")))
#endif
#define PELMWEB_EXPORT __attribute__((visibility("default")))
