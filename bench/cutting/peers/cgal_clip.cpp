// The CGAL peer of the cut comparison: reads a closed mesh, clips a copy to each side of a plane
// with the volume closed (PMP::clip with clip_volume), writes both pieces, and prints the time of
// the two clips as {"cut_ms": ...}.
// Usage: cgal_clip IN.obj px py pz nx ny nz OUT_PREFIX
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/IO/polygon_mesh_io.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Surface_mesh.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: cgal_clip IN.obj px py pz nx ny nz OUT_PREFIX\n");
    return 2;
  }
  Mesh mesh;
  if (!PMP::IO::read_polygon_mesh(argv[1], mesh)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = std::atof(argv[2 + i]);
  const Kernel::Point_3 point(v[0], v[1], v[2]);
  const Kernel::Vector_3 normal(v[3], v[4], v[5]);
  const auto start = std::chrono::steady_clock::now();
  Mesh pieces[2] = {mesh, mesh};
  // clip keeps the part on the negative side of the plane.
  PMP::clip(pieces[0], Kernel::Plane_3(point, -normal), CGAL::parameters::clip_volume(true));
  PMP::clip(pieces[1], Kernel::Plane_3(point, normal), CGAL::parameters::clip_volume(true));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::string prefix = argv[8];
  for (int i = 0; i < 2; ++i)
    if (!CGAL::IO::write_polygon_mesh(prefix + std::to_string(i) + ".off", pieces[i],
                                      CGAL::parameters::stream_precision(9)))
      return 2;
  std::printf("{\"cut_ms\": %.3f, \"faces\": [%zu, %zu]}\n", ms, pieces[0].number_of_faces(),
              pieces[1].number_of_faces());
  return 0;
}
