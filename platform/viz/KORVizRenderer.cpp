// The one place of the platform that calls EGL and OpenGL ES.
#include "KORVizRenderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <span>
#include <system_error>
#include <unordered_map>

#include "KORVizMeshEdges.h"
#include "KORVizScene.h"

namespace {

// The EGL display of the surfaceless platform, initialised by the first
// renderer that opens and kept for the life of the process: terminating it
// would end every context made on it, and Mesa unloads its drivers then.
std::mutex displayLock;
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;
// Matches whole names in a space-separated list. Looking for EGL_KHR_image in "EGL_KHR_image_base
// EGL_KHR_image", the first hit is followed by an underscore and passed over, the second ends the
// string and counts. A null list, which EGL returns when the query fails, holds nothing.
bool HasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  return false;
}

// The display being made by Prepare (valid from its call until WaitPrepared
// takes its result into preparedError). Never destroyed: a future's
// destructor waits for its thread, and at the process's end that would be
// done with the dynamic loader's lock held, which the thread may need.
std::future<std::string>& Preparing() {
  static auto* preparing = new std::future<std::string>();
  return *preparing;
}
std::string preparedError;  // why the display Prepare made failed

// The shaders, in two forms: plain (a colour for the whole set) and with a
// colour per vertex. Most sets have none, and each interpolated value costs
// the rasteriser work for every triangle.
const char* const kVertexShader = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uTransform;
uniform mat3 uNormalTransform;
uniform float uScale;
out vec3 vNormal;
#if VERTEX_COLOURS
layout(location = 2) in vec4 aColour;
out vec4 vColour;
#endif
void main() {
  vNormal = uNormalTransform * aNormal;
#if VERTEX_COLOURS
  vColour = aColour;
#endif
  gl_Position = uTransform * vec4(aPosition * uScale, 1.0);
}
)";

// Lit: a light from above and to the left of the eye (so that faces seen
// at the same angle still differ), on both sides of each face.
const char* const kFragmentShader = R"(
precision highp float;
in vec3 vNormal;
#if VERTEX_COLOURS
in vec4 vColour;
#endif
uniform vec4 uColour;
uniform int uLit;
out vec4 oColour;
void main() {
#if VERTEX_COLOURS
  vec4 colour = vColour;
#else
  vec4 colour = uColour;
#endif
  if (uLit == 1) {
    const vec3 light = vec3(-0.32, 0.48, 0.82);
    float len = length(vNormal);
    float facing = len > 0.0 ? abs(dot(vNormal, light)) / len : 1.0;
    oColour = vec4(colour.rgb * (0.4 + 0.6 * facing), colour.a);
  } else {
    oColour = colour;
  }
}
)";

// eglGetError also resets the stored error, so this has to be called straight after the call that
// failed, before any other EGL call.
std::string EglErrorText(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

// Makes the shared display unless it is made; the reason when it cannot be.
// REQUIRES: displayLock held.
std::string MakeSharedDisplay() {
  if (sharedDisplay != EGL_NO_DISPLAY) return "";
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
    return "no EGL display: the EGL library offers no surfaceless platform (EGL_MESA_platform_surfaceless); "
           "install Mesa (libegl-mesa0, libgl1-mesa-dri)";
  EGLDisplay made = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (made == EGL_NO_DISPLAY) return "no EGL display: " + EglErrorText("eglGetPlatformDisplay");
  EGLint major = 0, minor = 0;
  if (eglInitialize(made, &major, &minor) != EGL_TRUE)
    return "no EGL display: " + EglErrorText("eglInitialize of the surfaceless display");
  sharedDisplay = made;
  return "";
}

using Matrix = KORVizCamera::Matrix;

// A placement-to-clip matrix scaled as a whole so that its largest entry is
// 1: clip coordinates are homogeneous, so the picture is the same, and a
// scene near the float range's ends (a translation of 1e39 in the view)
// still fits the floats the shader works in (with the positions scaled
// down first, see PositionScale).
void ToClipFloats(const Matrix& m, float out[16]) {
  double largest = 0;
  for (double v : m)
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  const double scale = largest > 0 ? 1.0 / largest : 1.0;
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(std::isfinite(m[i]) ? m[i] * scale : 0.0);
}

// The inverse transpose of the upper 3x3 of `m` (column-major), which turns
// normals; `m`'s own 3x3 when it has no inverse.
void NormalTransform(const Matrix& m, float out[9]) {
  // Column-major storage: m[0], m[4] and m[8] are the first row, so a to i name the 3x3 row by
  // row.
  const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  const double det = a * A + b * B + c * C;
  // Written as a negation so that a NaN determinant takes this branch too, instead of being
  // divided by.
  if (!(std::fabs(det) > 1e-300)) {
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) out[col * 3 + row] = static_cast<float>(m[col * 4 + row]);
    return;
  }
  // Inverse transpose = cofactor matrix / det; stored by columns.
  const double cof[3][3] = {{A, B, C}, {D, E, F}, {G, H, I}};  // cof[row][col]
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) out[col * 3 + row] = static_cast<float>(cof[row][col] / det);
}

// The factor the shader scales positions by before placing them: 1, or for
// a scene near the float range's ends a power of two that brings it down,
// so that neither the positions nor the matrix's entries leave the floats'
// range on the way to the clip coordinates.
double PositionScale(const KORMathBox3f& box) {
  if (box.IsEmpty()) return 1.0;
  double largest = 0;
  for (float v : {box.GetMin().x, box.GetMin().y, box.GetMin().z, box.GetMax().x, box.GetMax().y, box.GetMax().z})
    if (std::isfinite(v)) largest = std::max(largest, static_cast<double>(std::fabs(v)));
  // Half the exponent: the scaled positions and the entries of the matrix
  // that takes them to the clip coordinates both stay far from the floats'
  // limits (and from their denormal range).
  return largest > 1e30 ? std::ldexp(1.0, -std::ilogb(largest) / 2) : 1.0;
}

// One viewpoint's content with the camera that shows it. The viewpoint pointer is not owned; a
// layer serves within a single Render or Pick.
struct Layer {
  KORViewpoint* viewpoint;
  KORVizScene scene;
  KORVizCamera camera;
};

// The nearest hit of the ray on the triangles of `set` placed by
// `placement`; false when none (the rasteriser and the ray may disagree by
// a hair at a border).
bool CastRay(const KORTriangleSet& set, const Matrix& placement, const std::array<double, 3>& origin,
             const std::array<double, 3>& direction, bool anyDistance, KORMathPointf& point,
             KORMathDirectionf& normal) {
  // Any finite first hit beats this, so no separate case for the first triangle is needed.
  double best = INFINITY;
  bool found = false;
  KORMathPointf corners[3];
  for (std::size_t t = 0; t < set.GetTriangleCount(); ++t) {
    set.GetTriangle(t, corners);
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      const double q[3] = {corners[k].x, corners[k].y, corners[k].z};
      for (int r = 0; r < 3; ++r)
        p[k][r] = placement[r] * q[0] + placement[4 + r] * q[1] + placement[8 + r] * q[2] + placement[12 + r];
    }
    // Möller-Trumbore intersection: two edges from the first corner and the vector from that
    // corner to the ray's origin give the hit's barycentric u and v and its distance, without
    // building the plane first.
    double e1[3], e2[3], s[3];
    for (int r = 0; r < 3; ++r) {
      e1[r] = p[1][r] - p[0][r];
      e2[r] = p[2][r] - p[0][r];
      s[r] = origin[r] - p[0][r];
    }
    const double h[3] = {direction[1] * e2[2] - direction[2] * e2[1], direction[2] * e2[0] - direction[0] * e2[2],
                         direction[0] * e2[1] - direction[1] * e2[0]};
    const double det = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    // A determinant near zero means the ray runs parallel to the triangle or the triangle has no
    // area; dividing by it would give no usable hit.
    if (std::fabs(det) < 1e-300) continue;
    const double u = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / det;
    // The small slack on u, and on v below, keeps rays that pass exactly through a shared edge
    // from slipping between both triangles.
    if (u < -1e-9 || u > 1 + 1e-9) continue;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (direction[0] * q[0] + direction[1] * q[1] + direction[2] * q[2]) / det;
    if (v < -1e-9 || u + v > 1 + 1e-9) continue;
    const double distance = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // With `anyDistance` neither test applies: hits behind the origin count, and a later triangle
    // replaces an earlier one. Otherwise only hits in front of the origin count and the nearest
    // stays.
    if (!anyDistance && distance <= 0) continue;
    // In 2D the frontmost is the one drawn last, as the picture shows it.
    if (!anyDistance && distance >= best) continue;
    best = distance;
    found = true;
    point = KORMathPointf(static_cast<float>(origin[0] + distance * direction[0]),
                          static_cast<float>(origin[1] + distance * direction[1]),
                          static_cast<float>(origin[2] + distance * direction[2]));
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Turns the normal against the ray, so the reported side is the one seen, however the triangle
    // is wound.
    const double towardsEye = (n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2]) > 0 ? -1.0 : 1.0;
    if (length > 0)
      normal = KORMathDirectionf(static_cast<float>(towardsEye * n[0] / length),
                                 static_cast<float>(towardsEye * n[1] / length),
                                 static_cast<float>(towardsEye * n[2] / length));
  }
  return found;
}

// The colours per vertex of `set` as the uploaded vertices go: the set's
// own vertices (`asStored`), or three per triangle; empty without them.
std::vector<std::uint8_t> VertexColours(const KORTriangleSet& set, bool asStored) {
  const std::vector<std::uint8_t>& in = set.GetVertexColours();
  if (in.empty() || asStored) return in;
  const std::span<const std::uint32_t> indices = set.GetIndices();
  std::vector<std::uint8_t> out(set.GetTriangleCount() * 12);
  for (std::size_t corner = 0; corner < set.GetTriangleCount() * 3; ++corner) {
    const std::size_t vertex = indices.empty() ? corner : indices[corner];
    std::memcpy(&out[4 * corner], &in[4 * vertex], 4);
  }
  return out;
}

// A set's own colour (linear) as the picture shows it (sRGB).
std::array<float, 4> Shown(const std::array<float, 4>& linear) {
  std::array<float, 4> out = linear;
  for (int k = 0; k < 3; ++k) {
    const float c = std::clamp(linear[k], 0.f, 1.f);
    out[k] = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f;
  }
  out[3] = 1.f;
  return out;
}

}  // namespace

namespace {

// A triangle set's vertices as the shaders read them: position and normal
// interleaved, per vertex as stored (`indexed`: drawn by the set's indices)
// or three vertices of their own per triangle; its colours per vertex.
struct Interleaved {
  KORPtr<KORTriangleSet> hold;
  std::vector<float> vertices;
  std::vector<std::uint8_t> colours;
  bool indexed = false;
  GLsizei count = 0;
};

Interleaved Interleave(const KORTriangleSet& set) {
  Interleaved out;
  out.hold = KORPtr<KORTriangleSet>::Share(const_cast<KORTriangleSet*>(&set));
  const std::span<const float> positions = set.GetPositions();
  const std::span<const std::uint32_t> indices = set.GetIndices();
  const std::span<const float> normals = set.GetNormals();
  std::vector<float>& interleaved = out.vertices;
  const bool perVertex = set.GetNormalBinding() == KORTriangleSet::NormalBinding::kPerVertex;
  if (perVertex) {
    // The arrays as they stand: position and normal per vertex.
    interleaved.resize(positions.size() * 2);
    for (std::size_t v = 0; v < set.GetVertexCount(); ++v) {
      std::memcpy(&interleaved[6 * v], &positions[3 * v], 3 * sizeof(float));
      std::memcpy(&interleaved[6 * v + 3], &normals[3 * v], 3 * sizeof(float));
    }
    out.indexed = !indices.empty();
    out.count = static_cast<GLsizei>(out.indexed ? indices.size() : set.GetVertexCount());
  } else {
    // One normal per triangle (given, or that of its plane): three vertices
    // of their own per triangle.
    const std::size_t triangles = set.GetTriangleCount();
    interleaved.resize(triangles * 18);
    KORMathPointf c[3];
    for (std::size_t t = 0; t < triangles; ++t) {
      set.GetTriangle(t, c);
      float n[3];
      if (set.GetNormalBinding() == KORTriangleSet::NormalBinding::kPerTriangle) {
        std::memcpy(n, &normals[3 * t], sizeof n);
      } else {
        // In double and made unit: the edges of a huge triangle overflow
        // the floats' range when multiplied.
        const double e1[3] = {double(c[1].x) - c[0].x, double(c[1].y) - c[0].y, double(c[1].z) - c[0].z};
        const double e2[3] = {double(c[2].x) - c[0].x, double(c[2].y) - c[0].y, double(c[2].z) - c[0].z};
        const double m[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        for (int k = 0; k < 3; ++k)
          n[k] = length > 0 && std::isfinite(length) ? static_cast<float>(m[k] / length) : 0.f;
      }
      for (int k = 0; k < 3; ++k) {
        float* v = &interleaved[18 * t + 6 * k];
        v[0] = c[k].x;
        v[1] = c[k].y;
        v[2] = c[k].z;
        std::memcpy(v + 3, n, sizeof n);
      }
    }
    out.count = static_cast<GLsizei>(triangles * 3);
  }
  out.colours = VertexColours(set, out.indexed || perVertex);
  return out;
}

}  // namespace

// The vertex arrays made ahead of the next picture (Stage).
struct KORVizRenderer::Staging {
  std::unordered_map<const KORTriangleSet*, Interleaved> sets;
};

// The context, the frame buffer, the shader and the uploaded meshes.
struct KORVizRenderer::State {
  // Borrowed from the shared display, which is why the destructor destroys the context but never
  // terminates the display.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  double openSeconds = 0;

  // A linked program and where its uniforms are.
  struct Program {
    GLuint id = 0;
    GLint uTransform = -1, uNormalTransform = -1, uColour = -1, uLit = -1, uScale = -1;
  };
  Program plain;     // made with the context
  Program coloured;  // a colour per vertex: made when first needed
  const Program* used = nullptr;  // by the drawing under way
  GLuint framebuffer = 0, colour = 0, depth = 0;
  int frameWidth = 0, frameHeight = 0;
  // The multisample frame the pictures are drawn into before they are
  // resolved into the frame above.
  GLuint msFramebuffer = 0, msColour = 0, msDepth = 0;
  int msWidth = 0, msHeight = 0, msSamples = 0;
  GLuint query = 0;

  struct Mesh {
    KORPtr<KORTriangleSet> hold;  // keeps the set (and so its address) alive
    GLuint vertexArray = 0, vertices = 0, indices = 0;
    GLsizei count = 0;
    bool indexed = false;
    GLuint colours = 0;  // the set's colours per vertex, when it has them
    bool edgesMade = false;
    GLuint edgeArray = 0, edgeVertices = 0;
    GLsizei edgeCount = 0;
    unsigned frame = 0;
  };
  // Keyed by address. That is sound only because each entry holds its set, so no other set can
  // come to live at the same address meanwhile.
  std::unordered_map<const KORTriangleSet*, Mesh> meshes;
  unsigned frame = 0;

  ~State();
  bool MakeCurrent() const { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE; }
  void FreeMesh(Mesh& mesh);
  std::string Open();
  std::string MakeProgram(bool vertexColours, Program& made);
  // Uses `program` for what is drawn next, with the position scale of the
  // layer under way.
  void Use(const Program& program, float scale);
  std::string Frame(int width, int height);
  // Binds the multisample frame of `samples` (cut to what the context offers;
  // the samples had given back), made when needed.
  std::string FrameMultisample(int width, int height, int& samples);
  // Makes the context current on a frame of `width` x `height` and uploads
  // what `viewer` shows into `layers`; the reason of a failure, or empty.
  std::string Prepare(KORVizViewer* viewer, const Settings& settings, std::vector<Layer>& layers,
                      Staging* staging);
  // The mesh of `set`, uploaded now unless it is already, from its arrays
  // in `staging` when they are there.
  Mesh* Upload(const KORTriangleSet& set, Staging* staging, std::string& error);
  void MakeEdges(Mesh& mesh);
  // Draws into the bound frame, counting what is drawn (see Showed).
  void Draw(const std::vector<Layer>& layers, const KORString& style, bool identify, const Settings& settings);
  // Whether the last Draw drew any geometry. Asked once the frame is read
  // back, the answer is there without another wait for the drawing.
  bool Showed();
  void ForgetUnused();
};

KORVizRenderer::State::~State() {
  if (context != EGL_NO_CONTEXT) {
    if (MakeCurrent()) {
      for (auto& entry : meshes) FreeMesh(entry.second);
      if (plain.id) glDeleteProgram(plain.id);
      if (coloured.id) glDeleteProgram(coloured.id);
      if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
      if (colour) glDeleteRenderbuffers(1, &colour);
      if (depth) glDeleteRenderbuffers(1, &depth);
      if (msFramebuffer) glDeleteFramebuffers(1, &msFramebuffer);
      if (msColour) glDeleteRenderbuffers(1, &msColour);
      if (msDepth) glDeleteRenderbuffers(1, &msDepth);
      if (query) glDeleteQueries(1, &query);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }
}

void KORVizRenderer::State::FreeMesh(Mesh& mesh) {
  const GLuint arrays[] = {mesh.vertexArray, mesh.edgeArray};
  const GLuint buffers[] = {mesh.vertices, mesh.indices, mesh.edgeVertices, mesh.colours};
  glDeleteVertexArrays(2, arrays);
  glDeleteBuffers(4, buffers);
}

void KORVizRenderer::WaitPrepared() {
  std::unique_lock<std::mutex> lock(displayLock);
  if (!Preparing().valid()) return;
  std::future<std::string> prepared = std::move(Preparing());
  lock.unlock();
  std::string error = prepared.get();
  lock.lock();
  preparedError = std::move(error);
}

void KORVizRenderer::Prepare() {
  // Held by another: the display is being made there (an Open makes it when
  // nobody has), and the caller goes on without waiting.
  std::unique_lock<std::mutex> lock(displayLock, std::try_to_lock);
  if (!lock.owns_lock() || sharedDisplay != EGL_NO_DISPLAY || Preparing().valid()) return;
  try {
    Preparing() = std::async(std::launch::async, [] {
      std::lock_guard<std::mutex> held(displayLock);
      return MakeSharedDisplay();
    });
  } catch (const std::system_error&) {  // no thread to be had: Open makes it
  }
}

std::string KORVizRenderer::State::Open() {
  const auto start = std::chrono::steady_clock::now();
  {
    KORVizRenderer::WaitPrepared();
    std::lock_guard<std::mutex> lock(displayLock);
    const std::string error = preparedError.empty() ? MakeSharedDisplay() : preparedError;
    if (!error.empty()) return error;
    display = sharedDisplay;
  }
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return EglErrorText("eglBindAPI(OpenGL ES)");
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglChooseConfig(display, configAttributes, &config, 1, &configs) != EGL_TRUE || configs < 1) {
    // Without a pbuffer configuration a context of no configuration serves
    // as well: the drawing goes to a frame buffer object.
    if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
      return "no EGL configuration for OpenGL ES 3";
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return EglErrorText("eglCreateContext(OpenGL ES 3)");
  if (!MakeCurrent()) return EglErrorText("eglMakeCurrent without a surface");
  std::string error = MakeProgram(false, plain);
  if (!error.empty()) return error;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &colour);
  glGenRenderbuffers(1, &depth);
  glGenFramebuffers(1, &msFramebuffer);
  glGenRenderbuffers(1, &msColour);
  glGenRenderbuffers(1, &msDepth);
  glGenQueries(1, &query);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return "";
}

std::string KORVizRenderer::State::MakeProgram(bool vertexColours, Program& made) {
  const auto compile = [vertexColours](GLenum kind, const char* body, std::string& error) -> GLuint {
    const GLuint shader = glCreateShader(kind);
    const char* parts[] = {"#version 300 es\n", vertexColours ? "#define VERTEX_COLOURS 1\n" : "#define VERTEX_COLOURS 0\n",
                           body};
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[512] = {};
      glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
      error = std::string("the shader does not compile: ") + log;
    }
    return shader;
  };
  std::string error;
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader, error);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
  made.id = glCreateProgram();
  glAttachShader(made.id, vertex);
  glAttachShader(made.id, fragment);
  glLinkProgram(made.id);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = 0;
  glGetProgramiv(made.id, GL_LINK_STATUS, &ok);
  if (!ok && error.empty()) error = "the shaders do not link";
  made.uTransform = glGetUniformLocation(made.id, "uTransform");
  made.uNormalTransform = glGetUniformLocation(made.id, "uNormalTransform");
  made.uColour = glGetUniformLocation(made.id, "uColour");
  made.uLit = glGetUniformLocation(made.id, "uLit");
  made.uScale = glGetUniformLocation(made.id, "uScale");
  return error;
}

void KORVizRenderer::State::Use(const Program& program, float scale) {
  if (used != &program) glUseProgram(program.id);
  used = &program;
  glUniform1f(program.uScale, scale);
}

// Binds the frame buffer on every call but reallocates only when the size changes. Needs the
// context current.
std::string KORVizRenderer::State::Frame(int width, int height) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  if (width == frameWidth && height == frameHeight) return "";
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  if (width > largest || height > largest)
    return "the picture size " + std::to_string(width) + "x" + std::to_string(height) +
           " is beyond what the renderer can draw (" + std::to_string(largest) + " pixels a side)";
  // Drains errors left by earlier calls, so that the check below speaks of this allocation alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  // Reset before the checks: the old storage is already gone, so after a failure the next call
  // must not take the remembered size as valid.
  frameWidth = frameHeight = 0;
  if (glGetError() == GL_OUT_OF_MEMORY) return "not enough memory for a picture of that size";
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return "the frame buffer is incomplete";
  frameWidth = width;
  frameHeight = height;
  return "";
}

std::string KORVizRenderer::State::FrameMultisample(int width, int height, int& samples) {
  GLint most = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  samples = std::clamp(samples, 1, std::max(1, static_cast<int>(most)));
  if (samples <= 1) return "";
  glBindFramebuffer(GL_FRAMEBUFFER, msFramebuffer);
  if (width == msWidth && height == msHeight && samples == msSamples) return "";
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindRenderbuffer(GL_RENDERBUFFER, msColour);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth);
  msWidth = msHeight = msSamples = 0;
  if (glGetError() == GL_OUT_OF_MEMORY) return "not enough memory for a picture of that size and samples";
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return "the multisample frame buffer is incomplete";
  msWidth = width;
  msHeight = height;
  msSamples = samples;
  return "";
}

KORVizRenderer::State::Mesh* KORVizRenderer::State::Upload(const KORTriangleSet& set, Staging* staging,
                                                          std::string& error) {
  auto found = meshes.find(&set);
  if (found != meshes.end()) {
    found->second.frame = frame;
    return &found->second;
  }
  Mesh mesh;
  mesh.hold = KORPtr<KORTriangleSet>::Share(const_cast<KORTriangleSet*>(&set));
  mesh.frame = frame;
  Interleaved made;
  if (staging != nullptr && staging->sets.count(&set) != 0) {
    const auto staged = staging->sets.find(&set);
    made = std::move(staged->second);
    staging->sets.erase(staged);
  } else {
    made = Interleave(set);
  }
  const std::vector<float>& interleaved = made.vertices;
  const std::vector<std::uint8_t>& colours = made.colours;
  const std::span<const std::uint32_t> indices = set.GetIndices();
  mesh.indexed = made.indexed;
  mesh.count = made.count;
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenVertexArrays(1, &mesh.vertexArray);
  glBindVertexArray(mesh.vertexArray);
  glGenBuffers(1, &mesh.vertices);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  if (!colours.empty()) {
    glGenBuffers(1, &mesh.colours);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.colours);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours.size()), colours.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
  }
  if (mesh.indexed) {
    glGenBuffers(1, &mesh.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
  }
  glBindVertexArray(0);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    FreeMesh(mesh);
    error = "not enough memory for the scene's triangles";
    return nullptr;
  }
  return &meshes.emplace(&set, std::move(mesh)).first->second;
}

// Computes the feature edges once per mesh and keeps them for later drawings.
void KORVizRenderer::State::MakeEdges(Mesh& mesh) {
  if (mesh.edgesMade) return;
  // Set before the work, so a smooth closed mesh with no edges to show is not analysed again at
  // each drawing.
  mesh.edgesMade = true;
  const std::vector<float> lines = KORVizMeshEdges::Compute(*mesh.hold);
  // Three floats per vertex: ten edges give 60 floats and a count of 20.
  mesh.edgeCount = static_cast<GLsizei>(lines.size() / 3);
  if (mesh.edgeCount == 0) return;
  glGenVertexArrays(1, &mesh.edgeArray);
  glBindVertexArray(mesh.edgeArray);
  glGenBuffers(1, &mesh.edgeVertices);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.edgeVertices);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.size() * sizeof(float)), lines.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  // Edges carry no normals; with the array off, attribute 1 takes the constant value that Draw
  // sets.
  glDisableVertexAttribArray(1);
  glBindVertexArray(0);
}

// Frees meshes the current drawing did not use, together with their hold on the triangle set. It
// must follow all the uploads of a drawing, or meshes about to be drawn would still carry the old
// stamp and be dropped.
void KORVizRenderer::State::ForgetUnused() {
  for (auto it = meshes.begin(); it != meshes.end();) {
    if (it->second.frame != frame) {
      FreeMesh(it->second);
      it = meshes.erase(it);
    } else {
      ++it;
    }
  }
}

void KORVizRenderer::State::Draw(const std::vector<Layer>& layers, const KORString& style, bool identify,
                                 const Settings& settings) {
  const bool wireframe = !identify && style == "Wireframe";
  const bool hiddenLines = !identify && style == "HiddenLines";
  const bool withEdges = !identify && (wireframe || hiddenLines || style == "ShadingWithEdges");
  const auto colourOf = [](KORVizScene::Look look, bool line) {
    const Colour c = look == KORVizScene::Look::kPreHighlighted ? kPreHighlight
                     : look == KORVizScene::Look::kHighlighted  ? kHighlight
                     : line                                     ? kEdge
                                                                : kSurface;
    return std::array<float, 4>{c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f};
  };

  glViewport(0, 0, settings.width, settings.height);
  const bool transparent = identify || settings.transparent;
  const Colour clear = transparent ? Colour{0, 0, 0} : settings.background;
  glClearColor(clear.r / 255.f, clear.g / 255.f, clear.b / 255.f, transparent ? 0.f : 1.f);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  used = nullptr;
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  glBeginQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE, query);

  std::uint32_t id = 0;
  for (const Layer& layer : layers) {
    glClear(GL_DEPTH_BUFFER_BIT);
    if (layer.camera.Is3D())
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
    const double scale = PositionScale(layer.scene.GetBox());
    Matrix unscale = KORVizCamera::Identity();
    unscale[0] = unscale[5] = unscale[10] = 1.0 / scale;
    const Matrix viewProjection = layer.camera.GetViewProjection();
    for (const KORVizScene::Item& item : layer.scene.GetItems()) {
      ++id;
      auto found = meshes.find(item.set);
      if (found == meshes.end()) continue;
      Mesh& mesh = found->second;
      // A part drawn in its colours per vertex has the program that reads
      // them; everything else (highlights, identifiers, edges) the plain one.
      const bool perVertex =
          !wireframe && !identify && !hiddenLines && item.look == KORVizScene::Look::kPlain && mesh.colours != 0;
      if (perVertex && coloured.id == 0 && !MakeProgram(true, coloured).empty()) {
        glDeleteProgram(coloured.id);
        coloured = Program();
      }
      const Program& program = perVertex && coloured.id != 0 ? coloured : plain;
      Use(program, static_cast<float>(scale));
      float transform[16], normal[9];
      ToClipFloats(KORVizCamera::Multiply(KORVizCamera::Multiply(viewProjection, item.placement), unscale), transform);
      NormalTransform(KORVizCamera::Multiply(layer.camera.GetView(), item.placement), normal);
      glUniformMatrix4fv(program.uTransform, 1, GL_FALSE, transform);
      glUniformMatrix3fv(program.uNormalTransform, 1, GL_FALSE, normal);
      if (!wireframe) {
        if (identify) {
          glUniform4f(program.uColour, (id & 0xFF) / 255.f, ((id >> 8) & 0xFF) / 255.f, ((id >> 16) & 0xFF) / 255.f,
                      1.f);
          glUniform1i(program.uLit, 0);
        } else if (hiddenLines) {
          // The faces hide what lies behind them and show nothing of their own.
          glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
          glUniform1i(program.uLit, 0);
        } else {
          // Each part in its file's colour; highlights win.
          const bool plain = item.look == KORVizScene::Look::kPlain;
          const std::array<float, 4> c =
              plain && item.set->HasColour() ? Shown(item.set->GetColour()) : colourOf(item.look, false);
          glUniform4f(program.uColour, c[0], c[1], c[2], c[3]);
          glUniform1i(program.uLit, layer.camera.Is3D() ? 1 : 0);
        }
        // Faces give way to the edges drawn over them.
        if (withEdges) {
          glEnable(GL_POLYGON_OFFSET_FILL);
          glPolygonOffset(1.f, 1.f);
        }
        glBindVertexArray(mesh.vertexArray);
        if (mesh.indexed)
          glDrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
        else
          glDrawArrays(GL_TRIANGLES, 0, mesh.count);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      }
      if (withEdges) {
        MakeEdges(mesh);
        if (mesh.edgeCount > 0) {
          // Edges are dark, or show the look of a highlighted part.
          const std::array<float, 4> c = colourOf(item.look, true);
          Use(plain, static_cast<float>(scale));
          if (&program != &plain) {
            glUniformMatrix4fv(plain.uTransform, 1, GL_FALSE, transform);
            glUniformMatrix3fv(plain.uNormalTransform, 1, GL_FALSE, normal);
          }
          glUniform4f(plain.uColour, c[0], c[1], c[2], c[3]);
          glUniform1i(plain.uLit, 0);
          glBindVertexArray(mesh.edgeArray);
          glVertexAttrib3f(1, 0.f, 0.f, 1.f);
          glDrawArrays(GL_LINES, 0, mesh.edgeCount);
        }
      }
    }
  }
  glBindVertexArray(0);
  glEndQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE);
}

bool KORVizRenderer::State::Showed() {
  GLuint any = 0;
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &any);
  return any != 0;
}

KORVizRenderer::KORVizRenderer() : _staging(std::make_unique<Staging>()) {}

void KORVizRenderer::Stage(KORVizViewer* viewer) {
  if (viewer == nullptr) return;
  const auto stage = [this, viewer](KORViewpoint* viewpoint) {
    if (viewpoint == nullptr) return;
    const KORVizScene scene(viewer, viewpoint);
    for (const KORVizScene::Item& item : scene.GetItems()) {
      if (_staging->sets.count(item.set) != 0) continue;
      try {
        _staging->sets.emplace(item.set, Interleave(*item.set));
      } catch (const std::bad_alloc&) {  // made when uploaded, or found missing then
        return;
      }
    }
  };
  stage(viewer->GetMain3DViewpoint());
  stage(viewer->GetMain2DViewpoint());
}

KORVizRenderer::~KORVizRenderer() = default;

// Records the reason and returns E_FAIL, so that callers can report and return in one statement.
HRESULT KORVizRenderer::Fail(std::string error) {
  _error = std::move(error);
  return E_FAIL;
}

// Limits are inclusive on both ends. The device's own limit may be smaller; Frame checks that
// later.
bool KORVizRenderer::CheckSize(int width, int height, std::string& error) {
  if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide) return true;
  error = "the picture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1x1 to " +
          std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide);
  return false;
}

// Does nothing once open. The state is stored only after every step succeeded; a failed one is
// destroyed here, and the next call starts afresh.
HRESULT KORVizRenderer::Open() {
  if (_state) return S_OK;
  auto state = std::make_unique<State>();
  std::string error = state->Open();
  if (!error.empty()) return Fail(std::move(error));
  _state = std::move(state);
  _error.clear();
  return S_OK;
}

bool KORVizRenderer::IsOpen() const { return _state != nullptr; }

HRESULT KORVizRenderer::WarmUp(const Settings& settings, bool picking) {
  if (FAILED(Open())) return E_FAIL;
  std::string error;
  if (!CheckSize(settings.width, settings.height, error) || settings.samples < 1 || settings.samples > kMaxSamples)
    return S_OK;  // the picture will say what is wrong
  if (!_state->MakeCurrent()) return S_OK;
  // A triangle across the middle of the frame, drawn lit into the
  // multisample frame and resolved, then flat into the single-sample one.
  const float corner[] = {-0.5f, -0.5f, 0.f, 0.f, 0.f,  1.f, 0.5f, -0.5f, 0.f,
                          0.f,   0.f,   1.f, 0.f, 0.5f, 0.f, 0.f,  0.f,   1.f};
  GLuint array = 0, buffer = 0;
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof corner, corner, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  glUseProgram(_state->plain.id);
  _state->used = &_state->plain;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  glUniformMatrix4fv(_state->plain.uTransform, 1, GL_FALSE, identity);
  glUniformMatrix3fv(_state->plain.uNormalTransform, 1, GL_FALSE, normal);
  glUniform1f(_state->plain.uScale, 1.f);
  glUniform4f(_state->plain.uColour, 1.f, 1.f, 1.f, 1.f);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  int samples = settings.samples;
  for (int pass = 0; pass < 2; ++pass) {
    const bool multisample = pass == 0 && samples > 1;
    if (pass == 0 && (!_state->Frame(settings.width, settings.height).empty() ||
                      !_state->FrameMultisample(settings.width, settings.height, samples).empty()))
      break;
    if (pass == 0 && samples <= 1) continue;
    // Pictures of one sample are drawn the way picks are.
    if (pass == 1 && !picking && samples > 1) break;
    if (pass == 1) glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
    glViewport(0, 0, settings.width, settings.height);
    glUniform1i(_state->plain.uLit, multisample ? 1 : 0);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBeginQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE, _state->query);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEndQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE);
    if (multisample) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, _state->msFramebuffer);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _state->framebuffer);
      glBlitFramebuffer(0, 0, settings.width, settings.height, 0, 0, settings.width, settings.height,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    std::uint8_t pixel[4];
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  }
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &array);
  glDeleteBuffers(1, &buffer);
  glFinish();
  while (glGetError() != GL_NO_ERROR) {
  }
  return S_OK;
}

void KORVizRenderer::Release() {
  if (_state) eglMakeCurrent(_state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

double KORVizRenderer::GetOpenSeconds() const { return _state ? _state->openSeconds : 0.0; }

namespace {

// The layers a viewer shows, bottom first: its 3D scene, then its 2D one.
std::vector<Layer> LayersOf(KORVizViewer* viewer, const KORVizRenderer::Settings& settings) {
  const int width = settings.width, height = settings.height;
  std::vector<Layer> layers;
  if (KOR3DViewpoint* main3D = viewer->GetMain3DViewpoint()) {
    KORVizScene scene(viewer, main3D);
    const KORVizCamera::View3D view = settings.useCamera3D ? settings.camera3D : KORVizCamera::ViewOf(*main3D);
    KORVizCamera camera = KORVizCamera::Make3D(view, settings.projection, width, height, scene.GetBox());
    layers.push_back(Layer{main3D, std::move(scene), camera});
  }
  if (KOR2DViewpoint* main2D = viewer->GetMain2DViewpoint()) {
    KORVizScene scene(viewer, main2D);
    const KORVizCamera::View2D view = settings.useCamera2D ? settings.camera2D : KORVizCamera::ViewOf(*main2D);
    // Over a 3D scene, an empty plane draws nothing and hides nothing.
    if (layers.empty() || !scene.GetItems().empty())
      layers.push_back(Layer{main2D, std::move(scene), KORVizCamera::Make2D(view, width, height)});
  }
  return layers;
}

}  // namespace

std::string KORVizRenderer::State::Prepare(KORVizViewer* viewer, const Settings& settings, std::vector<Layer>& layers,
                                           Staging* staging) {
  if (!MakeCurrent()) return EglErrorText("eglMakeCurrent");
  std::string error = Frame(settings.width, settings.height);
  if (!error.empty()) return error;
  layers = LayersOf(viewer, settings);
  ++frame;
  for (const Layer& layer : layers)
    for (const KORVizScene::Item& item : layer.scene.GetItems())
      if (Upload(*item.set, staging, error) == nullptr) return error;
  if (staging != nullptr) staging->sets.clear();
  ForgetUnused();
  return std::string();
}

namespace {

// Reads the bound frame's pixels into `image`, rows from the top.
bool ReadFrame(int width, int height, KORVizRenderer::Image& image) {
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  if (glGetError() == GL_OUT_OF_MEMORY) return false;
  // The frame buffer's rows go upwards; a picture's go downwards.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> swap(row);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = &image.rgba[top * row];
    std::uint8_t* b = &image.rgba[bottom * row];
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
  return true;
}

// Colours over a transparent background come out of the samples' average
// weighted by their coverage; a PNG's colours are not.
void Unpremultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (int k = 0; k < 3; ++k)
      rgba[i + k] = static_cast<std::uint8_t>(std::min(255u, (rgba[i + k] * 255u + a / 2) / a));
  }
}

KORVizRenderer::Settings SizeOnly(int width, int height) {
  KORVizRenderer::Settings settings;
  settings.width = width;
  settings.height = height;
  return settings;
}

}  // namespace

HRESULT KORVizRenderer::Render(KORVizViewer* viewer, int width, int height, Image& image) {
  return Render(viewer, SizeOnly(width, height), image);
}

HRESULT KORVizRenderer::Pick(KORVizViewer* viewer, int width, int height, int x, int y, KORPickPath*& path) {
  return Pick(viewer, SizeOnly(width, height), x, y, path);
}

HRESULT KORVizRenderer::Render(KORVizViewer* viewer, const Settings& settings, Image& image) {
  image = Image();
  if (viewer == nullptr) return Fail("no viewer to draw");
  std::string error;
  if (!CheckSize(settings.width, settings.height, error)) return Fail(std::move(error));
  if (settings.samples < 1 || settings.samples > kMaxSamples)
    return Fail("the samples " + std::to_string(settings.samples) + " are outside 1 to " + std::to_string(kMaxSamples));
  if (FAILED(Open())) return E_FAIL;
  std::vector<Layer> layers;
  error = _state->Prepare(viewer, settings, layers, _staging.get());
  if (!error.empty()) return Fail(std::move(error));
  int samples = settings.samples;
  error = _state->FrameMultisample(settings.width, settings.height, samples);
  if (!error.empty()) return Fail(std::move(error));
  _samples = samples;
  while (glGetError() != GL_NO_ERROR) {
  }
  const KORString style = settings.style.empty() ? viewer->GetRenderStyle() : KORString(settings.style.c_str());
  _state->Draw(layers, style, false, settings);
  if (samples > 1) {
    // The samples resolved into the single-sample frame, read from there.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _state->msFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _state->framebuffer);
    glBlitFramebuffer(0, 0, settings.width, settings.height, 0, 0, settings.width, settings.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
  }
  if (!ReadFrame(settings.width, settings.height, image)) {
    image = Image();
    return Fail("the drawing ran out of memory");
  }
  image.showsGeometry = _state->Showed();
  if (settings.transparent) Unpremultiply(image.rgba);
  _error.clear();
  return S_OK;
}

HRESULT KORVizRenderer::Identify(KORVizViewer* viewer, const Settings& settings, Image& image,
                                 std::vector<std::vector<KORRep*>>& paths) {
  image = Image();
  paths.clear();
  if (viewer == nullptr) return Fail("no viewer to draw");
  std::string error;
  if (!CheckSize(settings.width, settings.height, error)) return Fail(std::move(error));
  if (FAILED(Open())) return E_FAIL;
  std::vector<Layer> layers;
  error = _state->Prepare(viewer, settings, layers, _staging.get());
  if (!error.empty()) return Fail(std::move(error));
  _state->Draw(layers, KORString(), true, settings);
  if (!ReadFrame(settings.width, settings.height, image)) {
    image = Image();
    return Fail("the drawing ran out of memory");
  }
  image.showsGeometry = _state->Showed();
  for (const Layer& layer : layers)
    for (const KORVizScene::Item& item : layer.scene.GetItems()) paths.push_back(layer.scene.GetPaths()[item.path]);
  _error.clear();
  return S_OK;
}

HRESULT KORVizRenderer::Pick(KORVizViewer* viewer, const Settings& settings, int x, int y, KORPickPath*& path) {
  path = nullptr;
  if (viewer == nullptr) return Fail("no viewer to pick in");
  std::string error;
  const int width = settings.width, height = settings.height;
  if (!CheckSize(width, height, error)) return Fail(std::move(error));
  if (x < 0 || y < 0 || x >= width || y >= height) {
    _error.clear();
    return S_OK;
  }
  if (FAILED(Open())) return E_FAIL;
  std::vector<Layer> layers;
  error = _state->Prepare(viewer, settings, layers, _staging.get());
  if (!error.empty()) return Fail(std::move(error));
  // Only the pixel asked about is drawn.
  const int row = height - 1 - y;
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, row, 1, 1);
  _state->Draw(layers, KORString(), true, settings);
  glDisable(GL_SCISSOR_TEST);
  std::uint8_t pixel[4] = {};
  glReadPixels(x, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  _error.clear();
  std::uint32_t id = pixel[0] | (std::uint32_t(pixel[1]) << 8) | (std::uint32_t(pixel[2]) << 16);
  if (id == 0) return S_OK;

  for (const Layer& layer : layers) {
    const std::size_t count = layer.scene.GetItems().size();
    if (id > count) {
      id -= static_cast<std::uint32_t>(count);
      continue;
    }
    const KORVizScene::Item& item = layer.scene.GetItems()[id - 1];
    auto picked = KORPtr<KORPickPath>::Adopt(new KORPickPath());
    KOR4x4Matrix placement;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) placement.Set(r, c, static_cast<float>(item.placement[c * 4 + r]));
    for (KORRep* rep : layer.scene.GetPaths()[item.path]) picked->AddRep(rep);
    picked->SetViewpoint(layer.viewpoint);
    picked->SetCurrentSubElement(item.subElement);
    picked->SetMatrix(placement);
    std::array<double, 3> origin, direction;
    layer.camera.Ray(x + 0.5, y + 0.5, origin, direction);
    KORMathPointf point;
    KORMathDirectionf normal;
    if (CastRay(*item.set, item.placement, origin, direction, !layer.camera.Is3D(), point, normal)) {
      picked->SetGlobalIntersection(point);
      picked->SetGlobalNormal(normal);
    }
    picked.Detach(&path);
    return S_OK;
  }
  return S_OK;
}
