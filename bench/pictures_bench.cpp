// Pictures a user waits for, as whole processes:
// - `pelmweb thumbnail` of a 100k-triangle binary STL (256 x 256, 4 samples,
//   framed) against the fastest peer-style program we can write: this same
//   executable run with --reference-thumbnail, which reads the model with
//   the mesh library, draws the same triangles with a minimal EGL + OpenGL
//   ES 3 program (surfaceless, the same samples) and writes the PNG. Both
//   are started, waited for and timed from start to exit, alternated. The
//   start-up share is the time of a thumbnail of a 12-triangle model over
//   that of the 100k one.
// - a turntable of 24 pictures of a 1M-triangle model at 1024 x 768
//   (`pelmweb run --snapshots DIR --turntable 24`) against what 24 pictures
//   cost when the mesh is loaded and uploaded once: one run that makes one
//   picture (start, load, context, upload, one frame) plus 23 frames of the
//   renderer with the mesh uploaded (measured in this process: the picture
//   drawn, read back and written as PNG).
// Prints: ratio thumbnail_100k_vs_minimal_program = X (goal 1),
// ratio turntable_24_vs_frames_plus_load = X (goal 0.77, that is 1/1.3),
// and thumbnail_startup_share = S.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "KORPngFile.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "KORViz3DViewer.h"
#include "KORVizFraming.h"
#include "KORVizRenderer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A wavy sheet of `columns` x `rows` squares, two triangles each, as the
// positions of its triangles' corners.
std::vector<float> Sheet(int columns, int rows) {
  std::vector<float> p;
  p.reserve(std::size_t(columns) * rows * 18);
  const auto at = [&](int i, int j) {
    const double x = double(i) / columns * 10, y = double(j) / rows * 5;
    p.insert(p.end(), {float(x), float(y), float(0.4 * std::sin(x * 2) * std::cos(y * 3))});
  };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      at(i, j), at(i + 1, j), at(i + 1, j + 1);
      at(i, j), at(i + 1, j + 1), at(i, j + 1);
    }
  return p;
}

void WriteBinaryStl(const std::string& path, const std::vector<float>& corners) {
  std::string out(80, ' ');
  const auto count = static_cast<std::uint32_t>(corners.size() / 9);
  out.append(reinterpret_cast<const char*>(&count), 4);
  const float normal[3] = {0, 0, 1};
  for (std::size_t t = 0; t < count; ++t) {
    out.append(reinterpret_cast<const char*>(normal), 12);
    out.append(reinterpret_cast<const char*>(&corners[t * 9]), 36);
    out.append(2, '\0');
  }
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) std::abort();
}

// Starts `args` with its output thrown away and waits; seconds from start
// to exit, or a negative number when it fails.
double Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best seconds of each of two commands, alternated over `rounds`, the
// one going first changing every round; false when one fails.
bool Alternate(const std::vector<std::string>& a, const std::vector<std::string>& b, int rounds, double best[2]) {
  best[0] = best[1] = 1e30;
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < 2; ++k) {
      const int side = (round + k) % 2;
      const double seconds = Spawn(side == 0 ? a : b);
      if (seconds < 0) {
        std::printf("the %s command failed: %s ...\n", side == 0 ? "first" : "second", (side == 0 ? a : b)[1].c_str());
        return false;
      }
      best[side] = std::min(best[side], seconds);
    }
  return true;
}

const char* const kVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uTransform;
out vec3 vNormal;
void main() {
  vNormal = aNormal;
  gl_Position = uTransform * vec4(aPosition, 1.0);
}
)";
const char* const kFragment = R"(#version 300 es
precision highp float;
in vec3 vNormal;
out vec4 oColour;
void main() {
  float facing = abs(dot(normalize(vNormal), vec3(-0.32, 0.48, 0.82)));
  oColour = vec4(vec3(0.55, 0.65, 0.8) * (0.4 + 0.6 * facing), 1.0);
}
)";

// The peer-style thumbnail: the mesh library's reader, a minimal EGL
// program with the same samples, libpng's simple writer.
int ReferenceThumbnail(const char* in, const char* out, int side) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(in, aiProcess_Triangulate);
  if (scene == nullptr || scene->mNumMeshes == 0) return 1;
  std::vector<float> vertices;
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
      for (unsigned k = 0; k < 3 && mesh->mFaces[f].mNumIndices == 3; ++k) {
        const unsigned v = mesh->mFaces[f].mIndices[k];
        const aiVector3D& p = mesh->mVertices[v];
        const aiVector3D n = mesh->mNormals ? mesh->mNormals[v] : aiVector3D(0, 0, 1);
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
      }
  }
  // An Iso camera on the bounding sphere.
  const double centre[3] = {(lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, (lo[2] + hi[2]) / 2.0};
  const double radius = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                  (hi[2] - lo[2]) * (hi[2] - lo[2])) / 2;
  const double distance = radius / std::sin(15 * M_PI / 180);
  const double f[3] = {-1 / std::sqrt(3.0), 1 / std::sqrt(3.0), -1 / std::sqrt(3.0)};
  const double u[3] = {-1 / std::sqrt(6.0), 1 / std::sqrt(6.0), 2 / std::sqrt(6.0)};
  const double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
  const double eye[3] = {centre[0] - f[0] * distance, centre[1] - f[1] * distance, centre[2] - f[2] * distance};
  const double n = distance - radius, fa = distance + radius, t = 1 / std::tan(15 * M_PI / 180);
  const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  float m[16] = {};
  for (int i = 0; i < 3; ++i) {
    m[i * 4 + 0] = float(t * r[i]);
    m[i * 4 + 1] = float(t * u[i]);
    m[i * 4 + 2] = float((fa + n) / (fa - n) * f[i]);
    m[i * 4 + 3] = float(f[i]);
  }
  m[12] = float(-t * dot(r, eye));
  m[13] = float(-t * dot(u, eye));
  m[14] = float(-(fa + n) / (fa - n) * dot(f, eye) - 2 * fa * n / (fa - n));
  m[15] = float(-dot(f, eye));

  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return 1;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return 1;
  const GLuint program = glCreateProgram();
  for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, kVertex}, std::pair{GL_FRAGMENT_SHADER, kFragment}}) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
  }
  glLinkProgram(program);
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "uTransform"), 1, GL_FALSE, m);
  GLuint array = 0, buffer = 0;
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
  GLuint frames[2], buffers[3];
  glGenFramebuffers(2, frames);
  glGenRenderbuffers(3, buffers);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, side, side);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT24, side, side);
  glBindFramebuffer(GL_FRAMEBUFFER, frames[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[2]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, side, side);
  glBindFramebuffer(GL_FRAMEBUFFER, frames[1]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[2]);
  glBindFramebuffer(GL_FRAMEBUFFER, frames[0]);
  glViewport(0, 0, side, side);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 6));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frames[0]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frames[1]);
  glBlitFramebuffer(0, 0, side, side, 0, 0, side, side, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, frames[1]);
  std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = png_uint_32(side);
  image.format = PNG_FORMAT_RGBA;
  // Rows upwards: a negative stride says the buffer holds the bottom row first.
  const bool written = png_image_write_to_file(&image, out, 0, pixels.data(), -side * 4, nullptr) != 0;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  return written ? 0 : 1;
}

// One picture of the turntable with the mesh uploaded: drawn, read back,
// written as PNG; the best seconds of `count`.
double WarmFrame(const std::vector<float>& corners, const std::string& out, int count) {
  auto viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  auto rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  KORPtr<KORTriangleSet> set = KORTriangleSet::Create(corners, {}, {}, KORTriangleSet::NormalBinding::kNone);
  rep->AddFace(set.Get());
  viewer->GetMain3DViewpoint()->GetRootRep()->AddChild(rep.Get());
  KORVizRenderer renderer;
  KORVizRenderer::Settings settings;
  settings.width = 1024;
  settings.height = 768;
  settings.samples = 4;
  const KORMathBox3f box = KORVizFraming::SceneBox(viewer.Get(), viewer->GetMain3DViewpoint());
  settings.useCamera3D = KORVizFraming::Fit("Iso", KORVizFraming::TurntableBox(box), settings.projection, 1024, 768,
                                            settings.camera3D);
  KORVizRenderer::Image image;
  double best = 1e30;
  std::string error;
  for (int i = 0; i <= count; ++i) {
    const auto start = Clock::now();
    settings.camera3D = KORVizFraming::Turn(settings.camera3D, box, {0, 0, 1}, 15);
    if (FAILED(renderer.Render(viewer.Get(), settings, image)) ||
        !KORPngFile::Write(out, image.width, image.height, image.rgba.data(), image.rgba.size(), error))
      return -1;
    if (i > 0) best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--reference-thumbnail") == 0)
    return ReferenceThumbnail(argv[2], argv[3], std::atoi(argv[4]));
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const std::string me(self, static_cast<std::size_t>(n));
  char pattern[] = "/tmp/pictures_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  const std::string tool = PELMWEB_BENCH_TOOL;
  int failures = 0;

  // Thumbnails.
  WriteBinaryStl(folder + "/model100k.stl", Sheet(250, 200));
  WriteBinaryStl(folder + "/tiny.stl", Sheet(2, 3));
  double thumb[2] = {}, startup[2] = {};
  if (Alternate({tool, "thumbnail", folder + "/model100k.stl", folder + "/ours.png", "--size", "256"},
                {me, "--reference-thumbnail", folder + "/model100k.stl", folder + "/theirs.png", "256"}, 8, thumb) &&
      Alternate({tool, "thumbnail", folder + "/tiny.stl", folder + "/tiny.png", "--size", "256"},
                {tool, "thumbnail", folder + "/model100k.stl", folder + "/ours.png", "--size", "256"}, 4, startup)) {
    std::printf("thumbnail_100k: pelmweb %.1f ms, minimal program %.1f ms\n", thumb[0] * 1e3, thumb[1] * 1e3);
    std::printf("thumbnail_startup_share = %.2f (a 12-triangle thumbnail %.1f ms of the 100k one's %.1f ms)\n",
                startup[0] / startup[1], startup[0] * 1e3, startup[1] * 1e3);
  } else {
    ++failures;
  }

  // The turntable.
  const std::vector<float> big = Sheet(1000, 500);
  WriteBinaryStl(folder + "/model1m.stl", big);
  Write(folder + "/turn.xml", "<Script><Load>./model1m.stl</Load></Script>\n");
  const double frame = WarmFrame(big, folder + "/frame.png", 4);
  double turn[2] = {}, turnRatio = 0;
  const std::vector<std::string> run = {tool, "run", folder + "/turn.xml", "--container-url", folder + "/",
                                        "--size", "1024x768", "-q"};
  std::vector<std::string> turntable = run, single = run;
  turntable.insert(turntable.end(), {"--snapshots", folder + "/turns", "--turntable", "24"});
  single.insert(single.end(), {"--snapshot", folder + "/one.png"});
  if (frame > 0 && Alternate(turntable, single, 3, turn)) {
    const double reference = turn[1] + 23 * frame;
    std::printf("turntable_24: %.0f ms; one picture's run %.0f ms, a frame with the mesh uploaded %.1f ms\n",
                turn[0] * 1e3, turn[1] * 1e3, frame * 1e3);
    turnRatio = reference / turn[0];
  } else {
    ++failures;
    std::printf("turntable_24: failed\n");
  }
  std::system(("rm -rf '" + folder + "'").c_str());
  std::fflush(stdout);
  if (thumb[0] > 0) std::printf("ratio thumbnail_100k_vs_minimal_program = %.2f (goal 1)\n", thumb[1] / thumb[0]);
  if (turnRatio > 0) std::printf("ratio turntable_24_vs_frames_plus_load = %.2f (goal 0.77)\n", turnRatio);
  return failures == 0 ? 0 : 1;
}
