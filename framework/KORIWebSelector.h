// KORIWebSelector: the selection agent of a viewer, as the viewer's other
// modules switch it: its selection set, the representations it covers, the
// selection filter, single or multiple selection and pre-highlighting.
// Not thread-safe: the viewer's user-interface thread only.
#pragma once

#include "KORInterface.h"

class KORRawCollPV;
class KORRep;
class PELMWebCSO;

// SetCSO: the selection set that clicks fill (not owned; null: none).
// AddRepToSelector / RemoveRepToSelector: starts or stops covering `rep`;
//   E_FAIL for a null `rep` or a selector that covers nothing.
// SetSelectionFilter: `classNames` (zero-terminated representation class
//   names; kept, not copied, not owned) becomes the filter. S_OK.
// SetSelectionFilterByModel: the same with interface names that the picked
//   model objects must answer. S_OK.
// ResetSelectionFilter: back to the default filter. S_OK.
// Enable / Disable: clicks are handled or ignored. S_OK.
// SetMultiSelection / SetPreHighlight: on or off by the lowest bit. S_OK.
#define KORIWebSelector_OPERATIONS(OP)                                                      \
  OP(void, SetCSO, (PELMWebCSO * cso), (cso))                                               \
  OP(HRESULT, AddRepToSelector, (KORRep * rep), (rep))                                      \
  OP(HRESULT, RemoveRepToSelector, (KORRep * rep), (rep))                                   \
  OP(HRESULT, SetSelectionFilter, (KORRawCollPV * classNames), (classNames))                \
  OP(HRESULT, SetSelectionFilterByModel, (KORRawCollPV * interfaceNames), (interfaceNames)) \
  OP(HRESULT, ResetSelectionFilter, (), ())                                                 \
  OP(HRESULT, Enable, (), ())                                                               \
  OP(HRESULT, Disable, (), ())                                                              \
  OP(HRESULT, SetMultiSelection, (int multiSelection), (multiSelection))                    \
  OP(HRESULT, SetPreHighlight, (int preHighlight), (preHighlight))

KOR_DECLARE_INTERFACE(KORIWebSelector, 0x4410bae74b6b2637ull, 0x75bf8ebbc1a90576ull, KORIWebSelector_OPERATIONS)
