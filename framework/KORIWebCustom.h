// KORIWebCustom: the host's customisation interface: the viewer's named
// properties, as text and as element trees, and the notice that a document
// is attached. Answered by the customisation object (PELMWebCustomBase).
// Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

class KORLightXmlElementItf;

// GetPELMARWebProperty (text): the value of property `name`; E_FAIL (value
//   unchanged) when the host has no such property.
// GetPELMARWebProperty (tree): `element` receives the property as an element
//   tree (a property given as XML text is parsed); E_FAIL, with `element`
//   unchanged, when the property is absent or is not XML.
// DocumentAttached: a document has been attached to the viewer.
#define KORIWebCustom_OPERATIONS(OP)                                                                                 \
  OP(HRESULT, GetPELMARWebProperty, (const KORUnicodeString& name, KORUnicodeString& value), (name, value))          \
  OP(HRESULT, GetPELMARWebProperty, (const KORUnicodeString& name, KORLightXmlElementItf& element), (name, element)) \
  OP(void, DocumentAttached, (), ())

KOR_DECLARE_INTERFACE(KORIWebCustom, 0x565aa00fe8ddb277ull, 0x9cf5077563cbd712ull, KORIWebCustom_OPERATIONS)
