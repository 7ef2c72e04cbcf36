// PELMWebTSDataContainer: what the viewer knows about one request to the
// translation service: the query's answer, the flags it was sent with, the
// exchange's status and the placement matrix the answer gave. A value type
// (copies own their own matrix); not thread-safe.
#pragma once

#include <memory>
#include <utility>

#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebAnswerTagIndex.h"
#include "PELMWebTSCallStatus.h"

class PELMWEB_EXPORT PELMWebTSDataContainer {
 public:
  explicit PELMWebTSDataContainer(const KORUnicodeString& response = KORUnicodeString(), int native = 0, int is3D = 0,
                                  PELMWebTSCallStatus status = PELMWebTSCallPending);
  PELMWebTSDataContainer(const PELMWebTSDataContainer& other);
  PELMWebTSDataContainer& operator=(const PELMWebTSDataContainer& other);
  virtual ~PELMWebTSDataContainer();

  const KORUnicodeString& GetServerResponse() const { return _serverResponse; }
  // Takes the text over (move it in to spare a copy of a large answer).
  void SetServerResponse(KORUnicodeString response) {
    _serverResponse = std::move(response);
    _responseTags.Clear();
  }
  // The same, with the places of the text's tags (noted as it was decoded),
  // which make reading its fields cheap: see GetResponseTags.
  void SetServerResponse(KORUnicodeString response, PELMWebAnswerTagIndex tags);
  // The places of the response's tags, bound to it (an index of nothing
  // when the response came without them); for a PELMWebAnswerTagIndex::Scope
  // around the reading of its fields.
  const PELMWebAnswerTagIndex& GetResponseTags() const { return _responseTags; }
  PELMWebTSCallStatus GetStatus() const { return _status; }
  void SetStatus(PELMWebTSCallStatus status) { _status = status; }
  int IsNative() const { return _native; }
  void SetNative(int native) { _native = native; }
  int Is3D() const { return _is3D; }
  void Set3D(int is3D) { _is3D = is3D; }

  // The <ConversionType> the answer names (empty when none); prints
  // "PELMWebTSDataContainer::GetConvertedType() : returning <type>".
  KORUnicodeString GetConvertedType() const;
  // Reads 12 comma-separated numbers (a piece that cannot be read gives 0);
  // a text of another number of pieces leaves the matrix as it was. The
  // pieces are counted before any is read, and read in place.
  void SetMatrix(const KORUnicodeString& text);
  // Copies the 12 stored values into `matrix` (REQUIRES: room for 12); leaves
  // it untouched when no matrix is stored.
  void GetMatrix(float* matrix) const;
  bool HasMatrix() const { return _matrix != nullptr; }

 private:
  KORUnicodeString _serverResponse;
  PELMWebAnswerTagIndex _responseTags;
  int _native;
  int _is3D;
  PELMWebTSCallStatus _status;
  std::unique_ptr<float[]> _matrix;  // 12 values, or null
};
