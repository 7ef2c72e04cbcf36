// PELMWebProductNode: the model object of one node of a loaded product (an
// assembly, an instance of a part, or a part). It answers KORIWebName (its
// name, which is also its display name), KORIWebPSNode (its children, in
// order, and the part it instantiates as its reference), KORIWebGeoVisu
// (its representation: a bag placed by the node's matrix for a node of the
// tree, the part's own surfacic representation for a part) and, for the
// nodes of the tree, KORIWebSelectable (accepting selection unless told
// otherwise); parts answer no KORIWebSelectable, so that selection stops at
// the instance. What it shows is kept for reports: its triangles and the
// colours of its faces.
//
// A node holds one reference on each child, on its reference and on its
// representation, which names it; its father is not held (a child added to
// a node learns its father, and forgets it when the father goes). Made by
// document types and hosts; reference counted; not thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "KORIWebGeoVisu.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORIWebSelectable.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORUnicodeString.h"

class KOR_EXPORT PELMWebProductNode final : public KORIWebName,
                                            public KORIWebPSNode,
                                            public KORIWebGeoVisu,
                                            public KORIWebSelectable {
  KOR_DECLARE_CLASS(PELMWebProductNode)
 public:
  enum class Kind { kTreeNode, kPart };

  // A node named `name` (UTF-8), with one reference for the caller.
  static KORPtr<PELMWebProductNode> Make(std::string name, Kind kind = Kind::kTreeNode);

  HRESULT QueryInterface(const KORIID& iid, void** out) override;
  using KORBaseUnknown::QueryInterface;

  // KORIWebName: the name. S_OK.
  HRESULT GetDisplayName(KORUnicodeString& name) override;
  HRESULT GetName(KORUnicodeString& name) override;

  // KORIWebPSNode (see KORIWebPSNode.h).
  HRESULT GetFather(KORBaseUnknown*& father) override;
  HRESULT GetChildCount(int& count) override;
  HRESULT GetChild(int position, KORBaseUnknown*& child) override;
  HRESULT AddChild(KORBaseUnknown* child) override;
  HRESULT RemoveChild(KORBaseUnknown* child) override;
  HRESULT GetReference(KORBaseUnknown*& reference) override;
  HRESULT GetChildren(KORRawCollPV& children) override;

  // KORIWebGeoVisu: the bound representation (borrowed), null when none.
  HRESULT GetRep(KORRep*& rep) override;

  // KORIWebSelectable (tree nodes only).
  HRESULT SetSelectable(int selectable) override;
  HRESULT IsSelectable() override;

  // --- Set-up -------------------------------------------------------------
  void SetName(std::string name) { _name = std::move(name); }
  // Appends `child` (takes a reference) and becomes its father. REQUIRES:
  // `child` is not this node and not among its children (a node just made):
  // what AddChild makes sure of by a search through the children, which a
  // builder of a whole tree cannot afford for a node of many children.
  void AppendNewChild(PELMWebProductNode* child);
  // Takes a reference on `part` (null: none).
  void SetReference(PELMWebProductNode* part) { _reference = KORPtr<PELMWebProductNode>::Share(part); }
  // Binds `rep` (takes a reference; null unbinds) and makes it name this
  // node; a representation bound before stops naming it.
  void BindRep(KORRep* rep);
  // What the node shows itself; an instance that was told nothing shows
  // what its part shows.
  void SetShown(std::size_t triangles, std::vector<std::array<float, 4>> colours, bool vertexColours) {
    _shown = true;
    _triangles = triangles;
    _colours = std::move(colours);
    _vertexColours = vertexColours;
  }

  // What the reader of the model left out, one sentence each (kept by the
  // root of a loaded product).
  void SetNotes(std::vector<std::string> notes) { _notes = std::move(notes); }
  const std::vector<std::string>& Notes() const { return _notes; }

  // The name as UTF-8 (kept so: most names fit in place) and as text.
  const std::string& NameUTF8() const { return _name; }
  KORUnicodeString Name() const { return KORUnicodeString(_name.data(), static_cast<int>(_name.size())); }
  Kind GetKind() const { return _kind; }
  PELMWebProductNode* Father() const { return _father; }
  PELMWebProductNode* Reference() const { return _reference.Get(); }
  KORRep* Rep() const { return _rep.Get(); }
  // The children (borrowed), in order.
  const std::vector<KORPtr<KORBaseUnknown>>& Children() const { return _children; }
  std::size_t ShownTriangles() const { return Shows()._triangles; }
  // Linear RGBA of each face shown that has a colour of its own.
  const std::vector<std::array<float, 4>>& ShownColours() const { return Shows()._colours; }
  bool ShowsVertexColours() const { return Shows()._vertexColours; }

 private:
  PELMWebProductNode(std::string name, Kind kind);
  ~PELMWebProductNode() override;
  const PELMWebProductNode& Shows() const { return _shown || !_reference ? *this : *_reference; }

  std::string _name;
  Kind _kind;
  bool _selectable = true;
  PELMWebProductNode* _father = nullptr;
  std::vector<KORPtr<KORBaseUnknown>> _children;
  KORPtr<PELMWebProductNode> _reference;
  KORPtr<KORRep> _rep;
  bool _shown = false;
  std::size_t _triangles = 0;
  std::vector<std::array<float, 4>> _colours;
  bool _vertexColours = false;
  std::vector<std::string> _notes;
};
