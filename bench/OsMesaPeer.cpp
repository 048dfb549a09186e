#include "OsMesaPeer.h"

#include <GL/osmesa.h>

#include <vector>

#include "scene/SceneSetup.h"
#include "support/TransMat.h"
#include "world/World.h"

namespace bench {

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One fan as GL arrays: positions and RGBA bytes.
struct Fan {
  std::vector<float> xyz;
  std::vector<unsigned char> rgba;
  GLsizei count = 0;
};

Fan ToFan(const std::vector<D3DLVERTEX>& vertices) {
  Fan fan;
  for (const D3DLVERTEX& v : vertices) {
    fan.xyz.insert(fan.xyz.end(), {v.x, v.y, v.z});
    const D3DCOLOR c = v.dcColor;  // 0xAARRGGBB
    fan.rgba.insert(fan.rgba.end(), {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                     static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 24)});
  }
  fan.count = static_cast<GLsizei>(vertices.size());
  return fan;
}

void DrawFan(const Fan& fan) {
  glVertexPointer(3, GL_FLOAT, 0, fan.xyz.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, fan.rgba.data());
  glDrawArrays(GL_TRIANGLE_FAN, 0, fan.count);
}
}  // namespace

struct OsMesaPeer::Impl {
  OSMesaContext context = nullptr;
  std::vector<uint32_t> buffer = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 0u);
  std::string error;
  Fan fans[4];
  // Row-major matrices for row vectors, as the viewer keeps them. Loaded
  // as they are, GL (column-major, column vectors) reads their transposes,
  // which is the same transform.
  D3DMATRIX world1 = IdentityMatrix, world2 = IdentityMatrix;
  D3DMATRIX view{};
  D3DMATRIX projection{};
};

OsMesaPeer::OsMesaPeer() : impl_(std::make_unique<Impl>()) {
  // The geometry exactly as the viewer builds it (a world without a device
  // gets its vertex arrays all the same).
  TWorld geometry;
  BuildCones(&geometry);
  impl_->fans[0] = ToFan(geometry.Cone1Side);
  impl_->fans[1] = ToFan(geometry.Cone1Base);
  impl_->fans[2] = ToFan(geometry.Cone2Side);
  impl_->fans[3] = ToFan(geometry.Cone2Base);

  // The viewer's camera: view translates z by 3; projection (2x, 2y, z - 1, z).
  D3DMATRIX& view = impl_->view;
  view._11 = view._22 = view._33 = view._44 = 1.0f;
  view._43 = 3.0f;
  D3DMATRIX& p = impl_->projection;
  p._11 = 2.0f;
  p._22 = 2.0f;
  p._33 = 1.0f;
  p._34 = 1.0f;
  p._43 = -1.0f;
  p._44 = 0.0f;

  impl_->context = OSMesaCreateContextExt(OSMESA_BGRA, 0, 0, 0, nullptr);
  if (!impl_->context) {
    impl_->error = "OSMesaCreateContextExt failed";
    return;
  }
  if (!OSMesaMakeCurrent(impl_->context, impl_->buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
    impl_->error = "OSMesaMakeCurrent failed";
    OSMesaDestroyContext(impl_->context);
    impl_->context = nullptr;
    return;
  }
  OSMesaPixelStore(OSMESA_Y_UP, 0);  // top row first, like the viewer's surface
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
}

OsMesaPeer::~OsMesaPeer() {
  if (impl_->context) OSMesaDestroyContext(impl_->context);
}

bool OsMesaPeer::Ok() const { return impl_->context != nullptr; }
const std::string& OsMesaPeer::Error() const { return impl_->error; }

std::string OsMesaPeer::Renderer() const {
  if (!Ok()) return "none";
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "unknown";
}

void OsMesaPeer::Setup(bool solid, bool quadrant) {
  if (!Ok()) return;
  // GL rows count upwards: the bottom-right quadrant starts at row 0.
  if (quadrant) {
    glViewport(320, 0, 320, 240);
    glScissor(320, 0, 320, 240);
  } else {
    glViewport(0, 0, kWidth, kHeight);
    glScissor(0, 0, kWidth, kHeight);
  }
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_BLEND);  // the viewer starts with blending on (source alpha)
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Windings as seen on the screen: GL's counter-clockwise front faces are
  // counter-clockwise as seen, since the projection keeps y up on both sides.
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(solid ? GL_BACK : GL_FRONT);
  glPolygonMode(GL_FRONT_AND_BACK, solid ? GL_FILL : GL_LINE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&impl_->projection._11);
  glMatrixMode(GL_MODELVIEW);
}

void OsMesaPeer::Frame() {
  if (!Ok()) return;
  glClear(GL_COLOR_BUFFER_BIT);
  glLoadMatrixf(&impl_->view._11);
  glMultMatrixf(&impl_->world1._11);
  DrawFan(impl_->fans[0]);
  DrawFan(impl_->fans[1]);
  glLoadMatrixf(&impl_->view._11);
  glMultMatrixf(&impl_->world2._11);
  DrawFan(impl_->fans[2]);
  DrawFan(impl_->fans[3]);
  glFinish();
}

const uint32_t* OsMesaPeer::Pixels() const { return impl_->buffer.data(); }

}  // namespace bench
