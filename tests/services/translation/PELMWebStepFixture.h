// Small design models made with Open CASCADE for the translation tests and
// benchmarks: a STEP assembly with names, placements and colours, and the
// same shapes as IGES.
#pragma once

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <string>

namespace pelmweb_test {

// "Bracket": the part "Plate" (a 100 x 60 x 10 box, red) as "Plate.1" at
// the origin and the part "Pin" (a cylinder of radius 5 and height 30, blue,
// its first face green) as "Pin.1" at (20, 30, 10) and "Pin.2" at (80, 30,
// 10), turned by 90 degrees about z. With `pins` above 2, more pins follow
// along x ("Pin.3", ...), each a part of its own when `distinctPins`.
// `name` names the assembly.
inline Handle(TDocStd_Document) MakeBracket(int pins = 2, bool distinctPins = false, const char* name = "Bracket") {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const TDF_Label plate = shapes->AddShape(BRepPrimAPI_MakeBox(100, 60, 10).Shape(), Standard_False);
  TDataStd_Name::Set(plate, "Plate");
  colors->SetColor(plate, Quantity_Color(1, 0, 0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  const auto makePin = [&](const std::string& name) {
    const TopoDS_Shape shape = BRepPrimAPI_MakeCylinder(5, 30).Shape();
    const TDF_Label pin = shapes->AddShape(shape, Standard_False);
    TDataStd_Name::Set(pin, name.c_str());
    colors->SetColor(pin, Quantity_Color(0, 0, 1, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
    TopExp_Explorer faces(shape, TopAbs_FACE);
    const TDF_Label face = shapes->AddSubShape(pin, faces.Current());
    colors->SetColor(face, Quantity_Color(0, 1, 0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
    return pin;
  };
  const TDF_Label pin = makePin("Pin");
  const TDF_Label bracket = shapes->NewShape();
  TDataStd_Name::Set(bracket, name);
  const TDF_Label plate1 = shapes->AddComponent(bracket, plate, TopLoc_Location());
  TDataStd_Name::Set(plate1, "Plate.1");
  for (int i = 1; i <= pins; ++i) {
    gp_Trsf place;
    if (i == 2) place.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), M_PI / 2);
    gp_Trsf move;
    move.SetTranslation(gp_Vec(i == 1 ? 20 : i == 2 ? 80 : 10.0 * i, 30, 10));
    const TDF_Label part = distinctPins && i > 1 ? makePin("Pin" + std::to_string(i)) : pin;
    const TDF_Label component = shapes->AddComponent(bracket, part, TopLoc_Location(move * place));
    TDataStd_Name::Set(component, ("Pin." + std::to_string(i)).c_str());
  }
  shapes->UpdateAssemblies();
  return document;
}

inline bool WriteStep(const Handle(TDocStd_Document)& document, const std::string& path) {
  STEPCAFControl_Writer writer;
  writer.SetColorMode(Standard_True);
  writer.SetNameMode(Standard_True);
  return writer.Transfer(document, STEPControl_AsIs) && writer.Write(path.c_str()) == IFSelect_RetDone;
}

inline bool WriteIges(const Handle(TDocStd_Document)& document, const std::string& path) {
  IGESCAFControl_Writer writer;
  writer.SetColorMode(Standard_True);
  writer.SetNameMode(Standard_True);
  return writer.Transfer(document) && writer.Write(path.c_str());
}

}  // namespace pelmweb_test
