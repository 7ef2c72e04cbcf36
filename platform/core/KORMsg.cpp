/*
 * Copies the parameters from a list counted from 1 into a contiguous array, because the catalog
 * takes a pointer and a count. The array and the temporary UTF-8 default text outlive the call.
 */
#include "KORMsg.h"

#include <vector>

#include "KORMsgCatalog.h"

KORUnicodeString KORMsg::BuildMessage(const KORString& catalogName, const KORString& key,
                                      const KORListValKORUnicodeString& parameters,
                                      const KORUnicodeString& defaultText) {
  std::vector<KORUnicodeString> values;
  values.reserve(static_cast<std::size_t>(parameters.Size()));
  for (int i = 1; i <= parameters.Size(); ++i) values.push_back(parameters[i]);
  return KORMsgCatalog::BuildMessage(catalogName.CastToCharPtr(), key.CastToCharPtr(), values.data(),
                                     static_cast<int>(values.size()), defaultText.ToUTF8().c_str());
}
