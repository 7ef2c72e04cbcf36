// KORVizRenderer: draws a viewer's scene into a picture, off screen, and
// finds what lies under a pixel of that picture. It draws the representation
// tree of the viewer's viewpoint (the main 3D one in a 3D viewer, with the
// main 2D one flat over it; the main 2D one in a 2D viewer) as KORVizCamera
// maps it: the triangle sets of surfacic representations, placed by the
// matrices of the bags above them, lit from the eye, in the viewer's render
// style ("Shading", "ShadingWithEdges", "Wireframe": feature edges only,
// "HiddenLines": the edges in front), highlighted representations (and what
// lies under them) in the highlight colour and the viewer's furtive drawings
// in the pre-highlight colour.
//
// The drawing runs on OpenGL ES 3 through an EGL context of Mesa's
// surfaceless platform, into a frame buffer object: no display, window
// system or GPU is needed (the software rasteriser runs on the CPU). The
// renderer owns its context and its copies of the triangle sets it has drawn
// (holding a reference on each; a set the last picture did not show is let
// go). The EGL display, once had, stays for the life of the process. One
// renderer per thread: it is not thread-safe, and its calls make
// its context current on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KORPickPath.h"
#include "KORRep.h"
#include "KORTypes.h"
#include "KORVizCamera.h"
#include "KORVizViewer.h"

class KOR_EXPORT KORVizRenderer {
 public:
  // The largest picture side, in pixels.
  static constexpr int kMaxSide = 8192;

  // The colours the renderer draws with (red, green, blue).
  struct Colour {
    std::uint8_t r, g, b;
  };
  static constexpr Colour kBackground{236, 239, 243};
  static constexpr Colour kSurface{140, 166, 204};  // lit: darker towards grazing faces
  static constexpr Colour kHighlight{255, 140, 0};
  static constexpr Colour kPreHighlight{64, 208, 255};
  static constexpr Colour kEdge{24, 28, 36};

  // A picture: `rgba` holds four bytes per pixel, rows from the top.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // Whether any of the scene's geometry was drawn within the frame.
    bool showsGeometry = false;
    // The pixel at column `x`, row `y`. REQUIRES: inside the picture.
    const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  };

  // How a picture is drawn beyond the viewer's own state. The defaults draw
  // what Render(viewer, width, height, image) draws.
  struct Settings {
    int width = 800;
    int height = 600;
    // Samples per pixel of the frame buffer (1: none); more than the
    // context offers are cut to what it offers.
    int samples = 1;
    Colour background = kBackground;
    bool transparent = false;  // the background left with alpha 0
    // The render style; empty: the viewer's.
    std::string style;
    KORVizCamera::Projection projection = KORVizCamera::Projection::kPerspective;
    // Cameras that replace the viewpoints' for this picture only.
    bool useCamera3D = false;
    KORVizCamera::View3D camera3D;
    bool useCamera2D = false;
    KORVizCamera::View2D camera2D;
  };

  // The largest number of samples a picture may ask for.
  static constexpr int kMaxSamples = 16;

  KORVizRenderer();
  KORVizRenderer(const KORVizRenderer&) = delete;
  KORVizRenderer& operator=(const KORVizRenderer&) = delete;
  ~KORVizRenderer();

  // Makes the context. S_OK when it is made (or was already); E_FAIL, with
  // GetError saying why, when no EGL display or OpenGL ES 3 context can be
  // had. Render and Pick open the renderer when needed.
  HRESULT Open();
  // Starts making the process's EGL display on a thread of its own (the
  // slow part of a first Open: loading and starting the GL driver), so that
  // other work goes on meanwhile; the next Open waits for it and reports
  // its failure, if any. Does nothing once the display is made or being
  // made; safe from any thread. REQUIRES: WaitPrepared (or an Open) before
  // the process ends, since the driver's start cannot overlap the end.
  static void Prepare();
  // Waits for a Prepare under way to end (its result kept for Open).
  static void WaitPrepared();
  bool IsOpen() const;
  // Lets go of the context on the calling thread (after an Open there), so
  // that the renderer may be used on another thread next: a host opens it
  // on a thread of its own while it does other work.
  void Release();
  // Opens the renderer and draws one triangle the way pictures of
  // `settings`' size and samples are drawn (and, with `picking`, one the
  // way picks and identifier pictures are), so that the frame buffers are
  // made and the drawing code is ready before the first picture: a host
  // does it on a thread of its own while it loads the scene, then Release.
  // E_FAIL as Open.
  HRESULT WarmUp(const Settings& settings, bool picking = true);
  // Makes the vertex arrays of what `viewer` shows ready for the next
  // picture without the GL context, so that a host makes them while another
  // thread opens or warms up this renderer (WarmUp): the next Render, Pick or
  // Identify hands them to the context as they are, and drops those it does
  // not use. Not to be called at the same time as those.
  void Stage(KORVizViewer* viewer);
  // The time the context creation of Open took, in seconds (0 before).
  double GetOpenSeconds() const;

  // Draws `viewer`'s scene into a picture of `width` by `height` pixels.
  // E_FAIL, with GetError saying why and `image` emptied, for a null viewer,
  // a size outside 1x1 to kMaxSide x kMaxSide, a renderer that cannot open,
  // or a drawing the context could not do (out of memory).
  HRESULT Render(KORVizViewer* viewer, int width, int height, Image& image);

  // What the picture Render would draw at pixel (`x`, `y`) shows, found by
  // drawing every triangle set in a colour of its own and reading the
  // pixel back: a new pick path (one reference for the caller) from the
  // top-level representation down to the surfacic one, with its viewpoint,
  // the picked face as its sub-element (faces count first), the bags'
  // matrices multiplied from the top down, and the point and normal hit
  // (scene coordinates; the normal towards the eye). `path` is null when the
  // pixel shows the background or lies outside the picture. S_OK in both
  // cases; E_FAIL as Render fails.
  HRESULT Pick(KORVizViewer* viewer, int width, int height, int x, int y, KORPickPath*& path);

  // The same with the settings of a picture: drawn with its samples,
  // background, style, projection and cameras; picked on a frame of one
  // sample per pixel drawn with the same cameras, so that a pick finds what
  // the picture shows.
  HRESULT Render(KORVizViewer* viewer, const Settings& settings, Image& image);
  HRESULT Pick(KORVizViewer* viewer, const Settings& settings, int x, int y, KORPickPath*& path);

  // The identifier picture of what Render draws with `settings`: each
  // triangle set drawn flat in a colour of its own (red the low byte of its
  // number from 1, green the next, blue the next; alpha 255), the background
  // black with alpha 0, one sample per pixel; `paths[n - 1]` holds the
  // representations (from the top-level one down to the surfacic one) of
  // number n. The representations are borrowed: valid while the scene is
  // not changed.
  HRESULT Identify(KORVizViewer* viewer, const Settings& settings, Image& image,
                   std::vector<std::vector<KORRep*>>& paths);

  // The samples the last picture was drawn with (after any cut).
  int GetSamples() const { return _samples; }

  // Why the last call failed; empty after a success.
  const std::string& GetError() const { return _error; }

  // Checks a picture size: false, with the reason in `error`, outside 1x1
  // to kMaxSide x kMaxSide.
  static bool CheckSize(int width, int height, std::string& error);

 private:
  struct State;
  struct Staging;
  HRESULT Fail(std::string error);

  std::unique_ptr<State> _state;
  std::unique_ptr<Staging> _staging;  // touched by Stage and the next picture only
  std::string _error;
  int _samples = 1;
};
