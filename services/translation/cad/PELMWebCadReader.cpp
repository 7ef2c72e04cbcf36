/*
 * Loads a STEP or IGES file into an XDE document and turns its label tree into nodes, parts and
 * coloured triangle patches. `Read` converts units and transfers the file, then gives each free
 * shape to `ProductBuilder::AddNode`, which appends a node and descends through assemblies. Leaves
 * go to `PartOf`, which meshes a label on first sight and hands out the same part index
 * afterwards; `Tessellate` sorts the faces by colour and `AppendFace` copies their triangles. Open
 * CASCADE's exceptions end in `Read`, which turns them into a `Failure`.
 */
#include "PELMWebCadReader.h"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <NCollection_DataMap.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

using Color = std::array<float, 4>;

// Gives the label's name as UTF-8, or an empty string when it has none, which `AddNode` takes as
// the sign to try the referred shape's name.
std::string LabelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  const TCollection_ExtendedString& text = name->Get();
  // One byte more than the text needs, for the terminator the conversion writes; the resize below
  // cuts it off again.
  std::string utf8(static_cast<std::size_t>(text.LengthOfCString()) + 1, '\0');
  Standard_PCharacter out = utf8.data();
  const int written = text.ToUTF8CString(out);
  utf8.resize(static_cast<std::size_t>(std::max(0, written)));
  return utf8;
}

// A surface colour wins over a general one. No value means that the label has no colour of its
// own, so that the caller can fall back to an inherited one.
std::optional<Color> LabelColor(const Handle(XCAFDoc_ColorTool)& colors, const TDF_Label& label) {
  Quantity_ColorRGBA rgba;
  for (XCAFDoc_ColorType type : {XCAFDoc_ColorSurf, XCAFDoc_ColorGen}) {
    if (colors->GetColor(label, type, rgba)) {
      const Quantity_Color& rgb = rgba.GetRGB();
      return Color{static_cast<float>(rgb.Red()), static_cast<float>(rgb.Green()), static_cast<float>(rgb.Blue()),
                   rgba.Alpha()};
    }
  }
  return std::nullopt;
}

// gp_Trsf counts rows and columns from 1 and holds only the upper three rows, so the last row is
// preset to 0, 0, 0, 1. The y translation, Value(2, 4), lands in m[7].
std::array<double, 16> Matrix(const TopLoc_Location& location) {
  const gp_Trsf trsf = location.Transformation();
  std::array<double, 16> m{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) m[(r - 1) * 4 + (c - 1)] = trsf.Value(r, c);
  return m;
}

// Fills one product from one document. It keeps a reference to the product, which must outlive it,
// and one builder must serve all roots so that a part used under several of them is meshed once.
class ProductBuilder {
 public:
  ProductBuilder(Handle(XCAFDoc_ColorTool) colors, double sag, PELMWebCadProduct& product)
      : _colors(std::move(colors)), _sag(sag), _product(product) {}

  // The node of `label` (a free shape or the shape a component refers to),
  // shown as the occurrence named `name` at `location` in its parent.
  std::uint32_t AddNode(const TDF_Label& label, const std::string& name, const TopLoc_Location& location,
                        const std::optional<Color>& inherited, int depth) {
    // The node is addressed by index throughout: the recursive calls below append to `nodes`,
    // which may move its elements and would leave a reference dangling.
    const std::uint32_t index = static_cast<std::uint32_t>(_product.nodes.size());
    _product.nodes.emplace_back();
    _product.nodes[index].name = name;
    _product.nodes[index].matrix = Matrix(location);
    const std::optional<Color> own = LabelColor(_colors, label);
    // The label's own colour goes before the inherited one. A component's colour is handed down as
    // inherited, so it colours a referred shape only when that shape has none itself.
    const std::optional<Color> color = own ? own : inherited;
    // A depth bound keeps a cyclic or absurdly deep tree from exhausting
    // the stack.
    if (XCAFDoc_ShapeTool::IsAssembly(label) && depth < 64) {
      TDF_LabelSequence components;
      XCAFDoc_ShapeTool::GetComponents(label, components);
      for (const TDF_Label& component : components) {
        TDF_Label referred;
        // A component that refers to no shape yields no node, and its siblings are still read.
        if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
        std::string childName = LabelName(component);
        if (childName.empty()) childName = LabelName(referred);
        const std::optional<Color> componentColor = LabelColor(_colors, component);
        // The component holds the placement and the referred label the content, so a subassembly
        // used twice gives two sets of nodes whose leaves share their parts.
        const std::uint32_t child = AddNode(referred, childName, XCAFDoc_ShapeTool::GetLocation(component),
                                            componentColor ? componentColor : color, depth + 1);
        _product.nodes[index].children.push_back(child);
      }
    } else {
      // Simple shapes end here, and so does an assembly met at depth 64: its whole shape is then
      // meshed as a single part.
      _product.nodes[index].part = PartOf(label, color);
    }
    return index;
  }

 private:
  // Maps a label to its part, meshing it on the first call only. The fallback colour of that first
  // call therefore holds for every later instance of the part.
  std::int32_t PartOf(const TDF_Label& label, const std::optional<Color>& color) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    const auto known = _parts.find(entry.ToCString());
    if (known != _parts.end()) return known->second;
    const std::int32_t index = static_cast<std::int32_t>(_product.parts.size());
    _parts.emplace(entry.ToCString(), index);
    _product.parts.emplace_back();
    _product.parts.back().name = LabelName(label);
    Tessellate(label, color.value_or(Color{0.8f, 0.8f, 0.8f, 1.f}), _product.parts.back());
    return index;
  }

  // Meshes the label's shape and fills `part` with one patch per distinct colour. The part stays
  // without patches when the label has no shape or no face gets triangles.
  void Tessellate(const TDF_Label& label, const Color& partColor, PELMWebCadProduct::Part& part) {
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    if (shape.IsNull()) return;
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    // An empty shape has a void box with no extent to ask for; a diagonal of 0 makes `Deflection`
    // return the plain sag.
    const double diagonal = box.IsVoid() ? 0.0 : std::sqrt(box.SquareExtent());
    // The constructor does the meshing and stores the triangles in the shape's faces, where the
    // loop below reads them. The deflection is absolute, not relative to edge size, the angular
    // limit is 0.5 radians, and the mesher runs without parallel threads.
    BRepMesh_IncrementalMesh mesher(shape, PELMWebCadReader::Deflection(diagonal, _sag), Standard_False, 0.5,
                                    Standard_False);
    (void)mesher;
    // Faces with a colour of their own (sub-shape labels of the part): a
    // colour given to a face itself wins over one given to a shell or
    // solid that holds it. One pass over the labels, then a look-up per face.
    TDF_LabelSequence subs;
    XCAFDoc_ShapeTool::GetSubShapes(label, subs);
    NCollection_DataMap<TopoDS_Shape, Color, TopTools_ShapeMapHasher> faceColors;
    // Shells and solids are handled in the first round and single faces in the second. Bind
    // replaces an earlier entry, so reversing the rounds would let a solid's colour overwrite that
    // of its faces.
    for (bool facesOnly : {false, true}) {
      for (const TDF_Label& sub : subs) {
        const TopoDS_Shape subShape = XCAFDoc_ShapeTool::GetShape(sub);
        if (subShape.IsNull() || (subShape.ShapeType() == TopAbs_FACE) != facesOnly) continue;
        const std::optional<Color> own = LabelColor(_colors, sub);
        if (!own) continue;
        for (TopExp_Explorer inner(subShape, TopAbs_FACE); inner.More(); inner.Next())
          faceColors.Bind(inner.Current(), *own);
      }
    }
    // Finds the patch of a colour by its exact four values; patches keep the order in which their
    // colours first appear.
    std::map<std::array<float, 4>, std::size_t> patchOf;
    for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next()) {
      const TopoDS_Face& face = TopoDS::Face(faces.Current());
      TopLoc_Location location;
      const Handle(Poly_Triangulation)& mesh = BRep_Tool::Triangulation(face, location);
      // A face the mesher could not triangulate is left out, and the rest of the part is kept.
      if (mesh.IsNull() || mesh->NbTriangles() == 0) continue;
      Color color = partColor;
      // The hasher ignores orientation, so a face is found even if the sub-shape label holds it
      // the other way round.
      if (const Color* own = faceColors.Seek(face)) color = *own;
      // The size taken before the insertion is the index the new patch will get; for a known
      // colour, emplace changes nothing and `where` gives the existing patch.
      const auto [where, added] = patchOf.emplace(color, part.patches.size());
      if (added) {
        part.patches.emplace_back();
        part.patches.back().color = color;
      }
      AppendFace(face, location, *mesh, part.patches[where->second]);
    }
  }

  // Adds one face's mesh to a patch that may already hold others. Vertices are not shared between
  // faces, so each face keeps its own normals along common edges.
  static void AppendFace(const TopoDS_Face& face, const TopLoc_Location& location, Poly_Triangulation& mesh,
                         PELMWebCadProduct::Patch& patch) {
    if (!mesh.HasNormals()) mesh.ComputeNormals();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    const gp_Trsf trsf = location.Transformation();
    // Indices count within the whole patch, while the mesh counts its nodes from 1. With 12 floats
    // already present the base is 4, and node 1 of this face becomes index 4.
    const std::uint32_t base = static_cast<std::uint32_t>(patch.positions.size() / 3);
    for (int i = 1; i <= mesh.NbNodes(); ++i) {
      const gp_Pnt p = mesh.Node(i).Transformed(trsf);
      gp_Dir n = mesh.Normal(i);
      n.Transform(trsf);
      // The triangulation follows the underlying surface, so a reversed face needs its normals
      // turned outwards; the triangles below get the matching turn.
      if (reversed) n.Reverse();
      patch.positions.insert(patch.positions.end(),
                             {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())});
      patch.normals.insert(patch.normals.end(),
                           {static_cast<float>(n.X()), static_cast<float>(n.Y()), static_cast<float>(n.Z())});
    }
    for (int t = 1; t <= mesh.NbTriangles(); ++t) {
      int a = 0, b = 0, c = 0;
      mesh.Triangle(t).Get(a, b, c);
      // Swapping two corners reverses the winding. Normals and winding must change together, or
      // the face would be lit from one side and culled from the other.
      if (reversed) std::swap(b, c);
      patch.indices.insert(patch.indices.end(), {base + static_cast<std::uint32_t>(a - 1),
                                                 base + static_cast<std::uint32_t>(b - 1),
                                                 base + static_cast<std::uint32_t>(c - 1)});
    }
  }

  Handle(XCAFDoc_ColorTool) _colors;
  double _sag;
  PELMWebCadProduct& _product;
  // The entry is the label's path in the document, such as "0:1:1:2", and is unique there, unlike
  // a part name.
  std::map<std::string, std::int32_t> _parts;  // by label entry
};

// Brings the spellings of a unit to one name regardless of case: "MM" and "Millimeter" both give
// "millimetre". A unit outside the table comes back in lower case.
std::string UnitName(std::string unit) {
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string> names = {
      {"mm", "millimetre"}, {"millimetre", "millimetre"}, {"millimeter", "millimetre"}, {"cm", "centimetre"},
      {"centimetre", "centimetre"}, {"m", "metre"}, {"metre", "metre"}, {"meter", "metre"}, {"in", "inch"},
      {"inch", "inch"}, {"ft", "foot"}, {"foot", "foot"}, {"um", "micrometre"}, {"micrometre", "micrometre"},
      {"km", "kilometre"}, {"kilometre", "kilometre"}, {"mil", "mil"}, {"mi", "mile"}};
  const auto found = names.find(unit);
  return found != names.end() ? found->second : unit;
}

}  // namespace

double PELMWebCadReader::Deflection(double diagonal, double sag) {
  // Written as a negated comparison so that NaN, for which every comparison is false, takes the
  // default too.
  if (!(sag > 0) || !std::isfinite(sag)) sag = 0.2;
  // Without a usable diagonal the clamp would have no range; a diagonal of 0 would even force the
  // deflection to 0.
  if (!(diagonal > 0) || !std::isfinite(diagonal)) return sag;
  // With a sag of 0.2, a diagonal of 1 allows 0.0005 to 0.02 and gives 0.02, while a diagonal of
  // 1000 allows 0.5 to 20 and gives 0.5.
  return std::clamp(sag, diagonal / 2000.0, diagonal / 50.0);
}

bool PELMWebCadReader::Read(const std::string& path, Format format, double sag, PELMWebCadProduct& product,
                            Failure& failure) {
  const char* formatName = format == Format::kStep ? "STEP" : "IGES";
  try {
    // Open CASCADE's messages would go to the standard output.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) document;
    application->NewDocument("MDTV-XCAF", document);
    bool read = false;
    bool transferred = false;
    std::string unit;
    if (format == Format::kStep) {
      STEPCAFControl_Reader reader;
      // Set after the reader exists, because constructing it registers these parameters, and
      // before the transfer, which scales the coordinates to this unit.
      Interface_Static::SetCVal("xstep.cascade.unit", "MM");
      reader.SetColorMode(true);
      reader.SetNameMode(true);
      reader.SetLayerMode(false);
      reader.SetPropsMode(false);
      if (reader.ReadFile(path.c_str()) == IFSelect_RetDone) {
        TColStd_SequenceOfAsciiString lengths, angles, solidAngles;
        // The units can be asked for only once the file is loaded. A file may declare several
        // length units; the first is the one reported.
        reader.ChangeReader().FileUnits(lengths, angles, solidAngles);
        if (!lengths.IsEmpty()) unit = lengths.First().ToCString();
        read = true;
        // A file that parses but offers no root leaves `transferred` false, so it is reported as
        // making no shape rather than as unreadable.
        transferred = reader.NbRootsForTransfer() > 0 && reader.Transfer(document) == Standard_True;
      }
    } else {
      IGESCAFControl_Reader reader;
      Interface_Static::SetCVal("xstep.cascade.unit", "MM");
      reader.SetColorMode(true);
      reader.SetNameMode(true);
      reader.SetLayerMode(false);
      if (reader.ReadFile(path.c_str()) == IFSelect_RetDone) {
        // IGES names its unit in the global section of the model; if that is absent, `unit` stays
        // empty and millimetres are reported below.
        const Handle(IGESData_IGESModel) model = Handle(IGESData_IGESModel)::DownCast(reader.WS()->Model());
        if (!model.IsNull() && !model->GlobalSection().UnitName().IsNull())
          unit = model->GlobalSection().UnitName()->ToCString();
        read = true;
        transferred = reader.NbRootsForTransfer() > 0 && reader.Transfer(document) == Standard_True;
      }
    }
    if (!read) {
      failure = {"ERROR_TRANSLATION_FAILED", std::string(" (the file is no readable ") + formatName + " file)"};
      return false;
    }
    const auto noShape = [&] {
      failure = {"ERROR_TRANSLATION_FAILED", std::string(" (the ") + formatName + " file makes no shape)"};
      return false;
    };
    if (!transferred) return noShape();
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(document->Main());
    TDF_LabelSequence free;
    // Free shapes are those that no assembly refers to, which makes them the tops of the tree.
    shapes->GetFreeShapes(free);
    product.fileUnit = UnitName(unit.empty() ? "millimetre" : unit);
    ProductBuilder builder(colors, sag, product);
    for (const TDF_Label& label : free) {
      std::string name = LabelName(label);
      // A root starts with the identity placement, no inherited colour and depth 0.
      product.roots.push_back(builder.AddNode(label, name, TopLoc_Location(), std::nullopt, 0));
    }
    // Closed only after the builder is done, since its labels and colour tool belong to this
    // document; the product holds copies.
    application->Close(document);
    // Shapes made of curves or points alone transfer well but give no triangles. The product is
    // already filled then, so a caller must go by the return value.
    if (product.CountTriangles() == 0) return noShape();
    return true;
  } catch (const Standard_OutOfMemory&) {
    // This handler has to come first: Standard_OutOfMemory derives from Standard_Failure and would
    // otherwise be reported as a translation failure.
    failure = {"ERROR_OUT_OF_MEMORY", ""};
    return false;
  } catch (const Standard_Failure& error) {
    failure = {"ERROR_TRANSLATION_FAILED", std::string(" (") + formatName + " reading failed: " +
                                               (error.GetMessageString() ? error.GetMessageString() : "") + ")"};
    return false;
  }
}
