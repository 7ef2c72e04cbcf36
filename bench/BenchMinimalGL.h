// The benchmarks' minimal drawing program: an OpenGL ES 3 context of its
// own on EGL's surfaceless platform (Mesa), an off-screen framebuffer, the
// triangles uploaded once (positions and normals interleaved, indexed) and
// drawn with a plain lit shader, the frame read back, and a PNG written
// with libpng. What a program that draws a model and nothing else does, as
// a reference for the project's renderer and for whole `pelmweb run`
// processes. Not thread-safe.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace bench_gl {

inline const char* const kVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uTransform;
uniform mat3 uNormalTransform;
out vec3 vNormal;
void main() {
  vNormal = uNormalTransform * aNormal;
  gl_Position = uTransform * vec4(aPosition, 1.0);
}
)";
inline const char* const kFragment = R"(#version 300 es
precision highp float;
in vec3 vNormal;
out vec4 oColour;
void main() {
  const vec3 light = vec3(-0.32, 0.48, 0.82);
  float facing = abs(dot(normalize(vNormal), light));
  oColour = vec4(vec3(0.55, 0.65, 0.8) * (0.4 + 0.6 * facing), 1.0);
}
)";

struct MinimalDrawer {
  int width, height;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint program = 0, vertexArray = 0, framebuffer = 0;
  GLsizei count = 0;
  std::vector<std::uint8_t> pixels;
  bool ok = false;

  // `interleaved`: x y z nx ny nz per vertex; `indices`: three per
  // triangle; `transform` (16, by columns) and `normalTransform` (9).
  MinimalDrawer(int w, int h, const std::vector<float>& interleaved, const std::vector<std::uint32_t>& indices,
                const float* transform, const float* normalTransform)
      : width(w), height(h), pixels(std::size_t(w) * h * 4) {
    // The display may be a renderer's too: it is never terminated here.
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !MakeCurrent()) return;
    program = glCreateProgram();
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, kVertex}, std::pair{GL_FRAGMENT_SHADER, kFragment}}) {
      const GLuint shader = glCreateShader(kind);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
    }
    glLinkProgram(program);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "uTransform"), 1, GL_FALSE, transform);
    glUniformMatrix3fv(glGetUniformLocation(program, "uNormalTransform"), 1, GL_FALSE, normalTransform);
    GLuint buffers[2];
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * 4), interleaved.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    count = GLsizei(indices.size());

    GLuint renderbuffers[2];
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  bool MakeCurrent() const { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); }
  void Frame() {
    MakeCurrent();
    glClearColor(0.93f, 0.94f, 0.95f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  // The last frame as a PNG file at `path`, its top row first.
  bool WritePng(const char* path) const {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (int row = height - 1; row >= 0; --row)
        png_write_row(png, pixels.data() + std::size_t(row) * std::size_t(width) * 4);
      png_write_end(png, nullptr);
      written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
  }
};

}  // namespace bench_gl
