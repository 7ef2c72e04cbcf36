// The fastest peer-style thumbnail program we can write, for the pictures
// benchmark: pictures_reference MODEL OUT.png SIDE reads the model with the
// mesh library, draws its triangles from an Iso view around their bounding
// sphere with a minimal EGL + OpenGL ES 3 program (surfaceless, 4 samples
// resolved into a plain frame) and writes the PNG with libpng's simple
// writer (its default compression and filters, as the project's pictures),
// durably as the project writes pictures: a temporary file, flushed to the
// disk, renamed. Links nothing of the project.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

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
                                  (hi[2] - lo[2]) * (hi[2] - lo[2])) /
                        2;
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
  // Rows upwards: a negative stride says the buffer holds the bottom row
  // first. Written as the project writes pictures a user keeps: under a
  // temporary name beside the target, flushed to the disk, then renamed.
  const std::string temporary = std::string(out) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool written = file != nullptr && png_image_write_to_stdio(&image, file, 0, pixels.data(), -side * 4, nullptr) != 0;
  written = file != nullptr && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0 && written;
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  written = written && std::rename(temporary.c_str(), out) == 0;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  return ReferenceThumbnail(argv[1], argv[2], std::atoi(argv[3]));
}
