// OsMesaPeer.h — the reference peer: the viewer's four triangle fans drawn by
// Mesa's software rasterizer through OSMesa and its legacy GL interface.
//
// The peer draws into its own 640x480 BGRA buffer, rows top-down as on the
// viewer's render surface, with the viewer's transforms (world identity, view
// z + 3, projection (2x, 2y, z - 1, z)), Gouraud colours, blending on as at
// start-up, and the same fill and cull modes. Vertex colours are the lit
// colours the viewer computes for these vertices (ambient from the vertex
// colour under a white ambient light, nothing else), so GL lighting stays off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class OsMesaPeer {
 public:
  OsMesaPeer();
  ~OsMesaPeer();
  OsMesaPeer(const OsMesaPeer&) = delete;
  OsMesaPeer& operator=(const OsMesaPeer&) = delete;

  // False when no context could be made; Error() says why.
  bool Ok() const;
  const std::string& Error() const;
  // The GL renderer string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  std::string Renderer() const;

  // Solid: filled, clockwise triangles (as seen) culled, as key "s" sets.
  // Otherwise lines, counter-clockwise ones culled, as at start-up.
  // Quadrant: the bottom-right 320x240 quadrant, else the whole buffer.
  void Setup(bool solid, bool quadrant);
  // One frame: clear the viewport, four fans, glFinish.
  void Frame();

  const uint32_t* Pixels() const;  // 640 per row, top row first

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
