// PhysicsWorld: collision shapes built from colliders and meshes.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

namespace {

// Bullet's exact hull costs milliseconds for thousands of points (a cut body
// half has about two thousand). Above kMaxHullInput points, keep only those
// extreme along kMaxHullInput directions spread over the sphere: the hull of
// those is the mesh's hull to within the gaps between the directions.
constexpr size_t kMaxHullInput = 384;

// Directions spread evenly over the sphere pick points evenly from a round
// mesh only: on a flat or long one nearly all land on its rim, its broad sides
// get a few, and the hull there lies centimetres inside the mesh (the body
// sinks that deep into the floor). So the directions are spread as seen from
// the points scaled along the axes of their spread until it is the same every
// way. Returns the map from such a direction to the one to search along.
std::array<double, 9> RoundingMap(const std::vector<float>& xyz) {
  const size_t n = xyz.size() / 3;
  double mean[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) mean[a] += xyz[3 * i + a];
  for (double& m : mean) m /= static_cast<double>(n);
  double cov[3][3] = {};
  for (size_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) cov[a][b] += (xyz[3 * i + a] - mean[a]) * (xyz[3 * i + b] - mean[b]);
  btMatrix3x3 spread(
      static_cast<btScalar>(cov[0][0]), static_cast<btScalar>(cov[0][1]), static_cast<btScalar>(cov[0][2]),
      static_cast<btScalar>(cov[1][0]), static_cast<btScalar>(cov[1][1]), static_cast<btScalar>(cov[1][2]),
      static_cast<btScalar>(cov[2][0]), static_cast<btScalar>(cov[2][1]), static_cast<btScalar>(cov[2][2]));
  btMatrix3x3 axes;  // columns: the axes of the spread
  spread.diagonalize(axes, btScalar(1e-7), 32);
  double width[3];
  for (int a = 0; a < 3; ++a) width[a] = std::sqrt(std::max(0.0, static_cast<double>(spread[a][a])));
  const double widest = std::max({width[0], width[1], width[2]});
  std::array<double, 9> map{1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!(widest > 0) || !std::isfinite(widest)) return map;
  // A flat mesh keeps a little thickness, so that no axis overwhelms the others.
  double inverse[3];
  for (int a = 0; a < 3; ++a) inverse[a] = widest / std::max(width[a], 1e-3 * widest);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int a = 0; a < 3; ++a) v += static_cast<double>(axes[r][a]) * inverse[a] * static_cast<double>(axes[c][a]);
      map[3 * r + c] = v;
    }
  return map;
}

void ReduceHullInput(std::vector<float>& xyz) {
  const size_t n = xyz.size() / 3;
  if (n <= kMaxHullInput) return;
  const std::array<double, 9> m = RoundingMap(xyz);
  std::vector<char> keep(n, 0);
  const double golden = 2.39996323;  // radians between successive directions
  for (size_t d = 0; d < kMaxHullInput; ++d) {
    const double z = 1.0 - 2.0 * (static_cast<double>(d) + 0.5) / static_cast<double>(kMaxHullInput);
    const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    const double a = golden * static_cast<double>(d);
    const double ux = r * std::cos(a), uy = r * std::sin(a), uz = z;
    // Extreme along u in the rounded copy: along m u here (m is symmetric).
    const double dx = m[0] * ux + m[1] * uy + m[2] * uz;
    const double dy = m[3] * ux + m[4] * uy + m[5] * uz;
    const double dz = m[6] * ux + m[7] * uy + m[8] * uz;
    size_t best = 0;
    double bestDot = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) {
      const double dot = xyz[3 * i] * dx + xyz[3 * i + 1] * dy + xyz[3 * i + 2] * dz;
      if (dot > bestDot) {
        bestDot = dot;
        best = i;
      }
    }
    keep[best] = 1;
  }
  std::vector<float> reduced;
  reduced.reserve(kMaxHullInput * 3);
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) reduced.insert(reduced.end(), {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
  xyz = std::move(reduced);
}

// The hull's volume centroid (the mean of its corners when it is flat): the
// body's centre of mass for a uniform solid.
btVector3 HullCentroid(const btConvexHullComputer& hull) {
  btVector3 mean(0, 0, 0);
  for (int i = 0; i < hull.vertices.size(); ++i) mean += hull.vertices[i];
  mean /= static_cast<btScalar>(hull.vertices.size());
  // Tetrahedra from the mean to each face's fan, measured from the mean to keep float precision.
  double volume = 0, sum[3] = {0, 0, 0};
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const btVector3 a = hull.vertices[first->getSourceVertex()] - mean;
    for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
         e != first && e->getTargetVertex() != first->getSourceVertex(); e = e->getNextEdgeOfFace()) {
      const btVector3 b = hull.vertices[e->getSourceVertex()] - mean;
      const btVector3 c = hull.vertices[e->getTargetVertex()] - mean;
      const double v = static_cast<double>(a.dot(b.cross(c)));
      const btVector3 centre = a + b + c;  // four times the tetrahedron's centroid (its fourth corner is 0)
      volume += v;
      for (int k = 0; k < 3; ++k) sum[k] += v * static_cast<double>(centre[k]);
    }
  }
  btVector3 extent;
  {
    btVector3 lo = hull.vertices[0], hi = lo;
    for (int i = 1; i < hull.vertices.size(); ++i) {
      lo.setMin(hull.vertices[i]);
      hi.setMax(hull.vertices[i]);
    }
    extent = hi - lo;
  }
  const double box = static_cast<double>(extent.x()) * extent.y() * extent.z();
  if (!(std::fabs(volume) > 1e-6 * box) || !std::isfinite(volume)) return mean;
  return mean + btVector3(static_cast<btScalar>(sum[0] / (4 * volume)), static_cast<btScalar>(sum[1] / (4 * volume)),
                          static_cast<btScalar>(sum[2] / (4 * volume)));
}

}  // namespace

// ---- shapes ----

namespace {

// Same vertex count and the same triangles, submesh after submesh, as the tree holds.
bool SameTriangles(const TriangleMeshData& t, const MeshData& mesh) {
  if (t.vertices.size() != mesh.vertices.size() * 3) return false;
  size_t at = 0;
  for (int i = 0; i < mesh.SubMeshCount(); ++i) {
    const std::vector<int32_t>& tris = mesh.GetTriangles(i);
    if (at + tris.size() > t.indices.size() || !std::equal(tris.begin(), tris.end(), t.indices.begin() + at))
      return false;
    at += tris.size();
  }
  return at == t.indices.size();
}

std::pair<btVector3, btVector3> CopyVertices(TriangleMeshData& t, const MeshData& mesh) {
  btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3& v = mesh.vertices[i];
    t.vertices[3 * i] = v.x;
    t.vertices[3 * i + 1] = v.y;
    t.vertices[3 * i + 2] = v.z;
    lo.setMin(ToBt(v));
    hi.setMax(ToBt(v));
  }
  return {lo, hi};
}

void RefitVertices(TriangleMeshData& t, const MeshData& mesh) {
  const auto [lo, hi] = CopyVertices(t, mesh);
  t.bvh->Refit(lo, hi);
}

}  // namespace

// A new mesh with the triangles of the current one, on a collider that stays
// where it is: refit the tree and keep the collision object, so that bodies
// resting on it keep their contacts (re-adding would drop them every bake).
bool PhysicsWorld::RefitInPlace(ColliderRecord& r) {
  auto* mc = dynamic_cast<MeshCollider*>(r.collider);
  if (!mc || mc->convex() || !mc->sharedMesh() || !r.inWorld || !r.triangles || !r.shape) return false;
  const SceneObject& o = mc->sceneObject();
  if (r.trigger != mc->isTrigger() || !(mc->transform().LossyScale() == r.scale) || FindBody(o) != r.body ||
      o.Layer() != r.layer)
    return false;
  const MeshData& mesh = *mc->sharedMesh();
  if (!SameTriangles(*r.triangles, mesh)) return false;
  try {
    mesh.Validate();
  } catch (const std::exception&) {
    return false;  // the full rebuild says what is wrong
  }
  RefitVertices(*r.triangles, mesh);
  world_->updateSingleAabb(r.object.get());
  WakeTouching(*r.object);
  return true;
}

void PhysicsWorld::BuildShape(ColliderRecord& r) {
  r.shape.reset();
  r.offset = btVector3(0, 0, 0);
  Collider& c = *r.collider;
  const Vec3 s = c.transform().LossyScale();
  r.scale = s;
  r.trigger = c.isTrigger();
  r.staticOnly = false;
  std::unique_ptr<btCollisionShape> shape;

  if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
    const Vec3 h = Vec3::Scale(box->size(), s) * 0.5f;
    shape = std::make_unique<btBoxShape>(
        btVector3(Clamped(std::fabs(h.x)), Clamped(std::fabs(h.y)), Clamped(std::fabs(h.z))));
    r.offset = ToBt(Vec3::Scale(box->center(), s));
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
    shape = std::make_unique<btSphereShape>(Clamped(std::fabs(sphere->radius()) * MaxAbs(s)));
    r.offset = ToBt(Vec3::Scale(sphere->center(), s));
  } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(&c)) {
    const int axis = capsule->direction();
    const btVector3 as = Abs(s);
    const float across = static_cast<float>(std::max(as[(axis + 1) % 3], as[(axis + 2) % 3]));
    const float radius = Clamped(std::fabs(capsule->radius()) * across);
    const float length = std::fabs(capsule->height()) * static_cast<float>(as[axis]);
    const float cylinder = std::max(0.0f, length - 2.0f * radius);
    if (axis == 0)
      shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
    else if (axis == 2)
      shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
    else
      shape = std::make_unique<btCapsuleShape>(radius, cylinder);
    r.offset = ToBt(Vec3::Scale(capsule->center(), s));
  } else if (auto* meshCollider = dynamic_cast<MeshCollider*>(&c)) {
    const std::shared_ptr<MeshData>& mesh = meshCollider->sharedMesh();
    r.staticOnly = !meshCollider->convex();
    if (!mesh) {
      r.triangles.reset();
    } else {
      std::vector<int32_t> indices;
      try {
        mesh->Validate();
        indices = mesh->AllTriangles();
        if (indices.empty()) throw std::invalid_argument("it has no triangles");
      } catch (const std::exception& e) {
        Log::Warning(fmt::format("MeshCollider on \"{}\": mesh \"{}\" is not usable ({}); the collider has no shape",
                                 c.sceneObject().Name(), mesh->name, e.what()));
        r.triangles.reset();
        indices.clear();
      }
      if (!indices.empty() && meshCollider->convex()) {
        r.triangles.reset();
        // Meshes with unshared vertices (cut pieces) repeat each corner several
        // times; the hull needs each point once, and its cost grows with them.
        std::vector<float> points;
        points.reserve(mesh->vertices.size() * 3);
        struct PointHash {
          size_t operator()(const std::array<uint32_t, 3>& b) const {
            return (size_t{b[0]} * 0x9E3779B97F4A7C15ull) ^ (size_t{b[1]} << 21) ^
                   (size_t{b[2]} * 0xC2B2AE3D27D4EB4Full);
          }
        };
        std::unordered_set<std::array<uint32_t, 3>, PointHash> seen;
        seen.reserve(mesh->vertices.size());
        for (const Vec3& v : mesh->vertices) {
          const Vec3 p = Vec3::Scale(v, s);
          std::array<uint32_t, 3> bits;
          std::memcpy(bits.data(), &p, sizeof bits);
          if (!seen.insert(bits).second) continue;
          points.insert(points.end(), {p.x, p.y, p.z});
        }
        ReduceHullInput(points);
        btConvexHullComputer hull;
        const int count = static_cast<int>(points.size() / 3);
        btScalar margin = hull.compute(points.data(), 3 * sizeof(float), count, kHullMargin, 0.25f);
        if (margin <= 0 || hull.vertices.size() == 0) {
          // Flat or tiny: keep the hull as it is with a thin margin.
          hull.compute(points.data(), 3 * sizeof(float), count, 0, 0);
          margin = kMinExtent;
        }
        if (hull.vertices.size() > 0) {
          // Centred on its centroid, which becomes the shape's offset: the body's
          // centre of mass then lies inside the hull, not at the object's pivot.
          const btVector3 centre = HullCentroid(hull);
          for (int i = 0; i < hull.vertices.size(); ++i) hull.vertices[i] -= centre;
          r.offset = centre;
          auto convex =
              std::make_unique<btConvexHullShape>(&hull.vertices[0].getX(), hull.vertices.size(), sizeof(btVector3));
          convex->setMargin(margin);
          convex->recalcLocalAabb();
          shape = std::move(convex);
        }
      } else if (!indices.empty()) {
        auto& t = r.triangles;
        if (t && SameTriangles(*t, *mesh)) {
          RefitVertices(*t, *mesh);
        } else {
          t = std::make_unique<TriangleMeshData>();
          t->indices.assign(indices.begin(), indices.end());
          t->vertices.resize(mesh->vertices.size() * 3);
          const auto [lo, hi] = CopyVertices(*t, *mesh);
          t->arrays = std::make_unique<btTriangleIndexVertexArray>(
              static_cast<int>(t->indices.size() / 3), t->indices.data(), 3 * static_cast<int>(sizeof(int)),
              static_cast<int>(mesh->vertices.size()), t->vertices.data(), 3 * static_cast<int>(sizeof(float)));
          t->bvh = std::make_unique<RefitTriangleMeshShape>(t->arrays.get(), lo, hi);
        }
        shape = std::make_unique<btScaledBvhTriangleMeshShape>(t->bvh.get(), ToBt(s));
      }
    }
  }
  if (shape) shape->setUserPointer(&r);
  r.shape = std::move(shape);
}

}  // namespace core
