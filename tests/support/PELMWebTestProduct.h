// The test product: model objects with names, a product structure and a
// scene, for the tests of selection, selection feedback and path texts
// (never shipped: the tool selects in the products it loads).
//
// PELMWebTestProductNode is one model object. It answers KORIWebName,
// KORIWebPSNode and KORIWebGeoVisu, and, when set up to, KORIWebSelectable
// (accepting or refusing selection) and KORIWebSelected (recording its
// calls and handing out the manipulators it was given). It holds one
// reference on each child, on its reference object, on its representation
// and on its manipulators; its father is not held. A representation bound
// to a node names it, and the node clears that name when it goes.
//
// PELMWebTestProduct builds this structure, and with a viewer also its scene
// in the viewer's main viewpoint and the viewer's model root:
//
//   Car         "My car"       bag        answers no KORIWebSelectable
//   +- FrontAxle "Front axle"  bag        -> Axle       selectable
//   |  +- Wheel.1 "Left wheel" rep        -> Wheel      selectable, answers KORIWebSelected
//   |  +- Wheel.2 "Right wheel" rep       -> Wheel      selectable
//   +- Body     "Body"         surfacic   -> BodyShell  refuses selection
//   +- Bolt,M6  "Bolt M6"      rep                      answers no KORIWebSelectable
//
// (-> names the reference object; the references Axle, Wheel and BodyShell
// are nodes of their own, not in the scene. Body's surfacic representation
// has four faces and two edges; in a 2D viewer every representation is a
// plain 2D one.)
//
// With a viewer, the driver's screen shows the leaves at these pixels
// (column, row, width, height): Wheel.1 (20,20,100,80), Wheel.2
// (140,20,100,80), Body (20,120,220,60; in 3D cut into six columns, its
// sub-elements 0 to 5) and Bolt,M6 (260,20,40,160); the rest is background.
// Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KORIWebGeoVisu.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORIWebSelectable.h"
#include "KORIWebSelected.h"
#include "KORManipulator.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORVizDriver.h"
#include "KORVizViewer.h"

class KOR_EXPORT PELMWebTestProductNode final : public KORIWebName,
                                                public KORIWebPSNode,
                                                public KORIWebGeoVisu,
                                                public KORIWebSelectable,
                                                public KORIWebSelected {
  KOR_DECLARE_CLASS(PELMWebTestProductNode)
 public:
  // Whether the node answers KORIWebSelectable, and what it says.
  enum Selectability { kNotSelectableItf, kSelectable, kRefusesSelection };

  // A node with one reference for the caller.
  static PELMWebTestProductNode* Make(const KORUnicodeString& name, const KORUnicodeString& displayName,
                                      Selectability selectability = kNotSelectableItf);

  HRESULT QueryInterface(const KORIID& iid, void** out) override;
  using KORBaseUnknown::QueryInterface;

  // KORIWebName. Both fail when the node was made without names.
  HRESULT GetDisplayName(KORUnicodeString& name) override;
  HRESULT GetName(KORUnicodeString& name) override;

  // KORIWebPSNode.
  HRESULT GetFather(KORBaseUnknown*& father) override;
  HRESULT GetChildCount(int& count) override;
  HRESULT GetChild(int position, KORBaseUnknown*& child) override;
  HRESULT AddChild(KORBaseUnknown* child) override;
  HRESULT RemoveChild(KORBaseUnknown* child) override;
  HRESULT GetReference(KORBaseUnknown*& reference) override;
  HRESULT GetChildren(KORRawCollPV& children) override;

  // KORIWebGeoVisu: the bound representation (borrowed), null when none.
  HRESULT GetRep(KORRep*& rep) override;

  // KORIWebSelectable.
  HRESULT SetSelectable(int selectable) override;
  HRESULT IsSelectable() override;

  // KORIWebSelected: each call is logged ("Select", "Unselect",
  // "Manipulate"); Select appends the node's manipulators and gives
  // `selectResult`.
  HRESULT Select(KORCommand* selector, KORRawCollPV* manipulators, void*& reserved) override;
  HRESULT Unselect() override;
  HRESULT Manipulate(KORCommand* manipulator, KORNotification* notification, KORVizViewer* viewer) override;

  // --- Set-up -------------------------------------------------------------
  // The node answers KORIWebName, KORIWebSelected (off at first) or not.
  void SetAnswersName(bool answers) { _answersName = answers; }
  void SetAnswersSelected(bool answers) { _answersSelected = answers; }
  void SetSelectability(Selectability selectability) { _selectability = selectability; }
  // Takes a reference on `reference` (null: none).
  void SetReference(KORBaseUnknown* reference) { _reference = KORPtr<KORBaseUnknown>::Share(reference); }
  // Binds `rep` (takes a reference; null unbinds) and makes it name this
  // node; a representation bound before stops naming it.
  void BindRep(KORRep* rep);
  // The manipulators Select hands out; takes a reference on each.
  void AddManipulator(KORManipulator* manipulator);
  void SetSelectResult(HRESULT result) { _selectResult = result; }

  const KORUnicodeString& Name() const { return _name; }
  PELMWebTestProductNode* Father() const { return _father; }
  KORRep* Rep() const { return _rep.Get(); }
  const std::vector<std::string>& GetCallLog() const { return _callLog; }
  void ClearCallLog() { _callLog.clear(); }
  // The selector, manipulator, notification and viewer of the last calls.
  KORCommand* GetLastSelector() const { return _lastSelector; }
  KORCommand* GetLastManipulator() const { return _lastManipulator; }
  KORNotification* GetLastNotification() const { return _lastNotification; }
  KORVizViewer* GetLastViewer() const { return _lastViewer; }

 private:
  PELMWebTestProductNode(const KORUnicodeString& name, const KORUnicodeString& displayName,
                         Selectability selectability);
  ~PELMWebTestProductNode() override;

  KORUnicodeString _name;
  KORUnicodeString _displayName;
  Selectability _selectability;
  bool _answersName = true;
  bool _answersSelected = false;
  PELMWebTestProductNode* _father = nullptr;
  std::vector<KORPtr<KORBaseUnknown>> _children;
  KORPtr<KORBaseUnknown> _reference;
  KORPtr<KORRep> _rep;
  std::vector<KORPtr<KORManipulator>> _manipulators;
  HRESULT _selectResult = S_OK;
  std::vector<std::string> _callLog;
  KORCommand* _lastSelector = nullptr;
  KORCommand* _lastManipulator = nullptr;
  KORNotification* _lastNotification = nullptr;
  KORVizViewer* _lastViewer = nullptr;
};

class KOR_EXPORT PELMWebTestProduct {
 public:
  static constexpr const char* kRoot = "Car";
  static constexpr const char* kAxle = "FrontAxle";
  static constexpr const char* kLeftWheel = "Wheel.1";
  static constexpr const char* kRightWheel = "Wheel.2";
  static constexpr const char* kBody = "Body";
  static constexpr const char* kBolt = "Bolt,M6";
  static constexpr const char* kAxleReference = "Axle";
  static constexpr const char* kWheelReference = "Wheel";
  static constexpr const char* kBodyReference = "BodyShell";
  static constexpr int kBodyFaces = 4;
  static constexpr int kBodyEdges = 2;
  // The driver's screen (see above).
  struct ScreenRect {
    const char* name;
    int x, y, width, height;
  };
  static constexpr ScreenRect kScreen[] = {{kLeftWheel, 20, 20, 100, 80},
                                           {kRightWheel, 140, 20, 100, 80},
                                           {kBody, 20, 120, 220, 60},
                                           {kBolt, 260, 20, 40, 160}};

  // The product; with a viewer (held) also its scene, and the product's root
  // becomes the root object of the viewer's letter.
  explicit PELMWebTestProduct(KORVizViewer* viewer = nullptr);
  PELMWebTestProduct(const PELMWebTestProduct&) = delete;
  PELMWebTestProduct& operator=(const PELMWebTestProduct&) = delete;
  // Takes the root back from the viewer's letter (when it is still this
  // product's) and releases everything.
  ~PELMWebTestProduct();

  PELMWebTestProductNode* Root() const { return _root.Get(); }
  // The instance node of that name (depth-first from the root), or the
  // reference of that name; null when none. Borrowed.
  PELMWebTestProductNode* Node(const KORUnicodeString& name) const;
  PELMWebTestProductNode* Reference(const KORUnicodeString& name) const;
  // The representation of the instance node of that name; null without scene.
  KORRep* Rep(const KORUnicodeString& name) const;
  KORVizViewer* Viewer() const { return _viewer.Get(); }
  // The driver of the viewer; null without viewer.
  KORVizDriver* Driver() const { return _driver.get(); }

 private:
  PELMWebTestProductNode* AddNode(PELMWebTestProductNode* father, const char* name, const char* displayName,
                                  PELMWebTestProductNode::Selectability selectability, const char* reference);

  KORPtr<KORVizViewer> _viewer;
  std::unique_ptr<KORVizDriver> _driver;
  KORPtr<PELMWebTestProductNode> _root;
  std::vector<KORPtr<PELMWebTestProductNode>> _references;
};
