// PhysicsWorld: trigger and collision contacts found after each step and sent to components.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

// ---- contacts ----

namespace {

// Records one touching point between two records in `found` (entries from
// `first` on belong to the object pair being looked at). Returns the entry's index.
size_t AddContact(std::vector<FoundContact>& found, size_t first, ColliderRecord* r0, ColliderRecord* r1, float d) {
  // The collider with the lower id becomes a, whatever order Bullet reports: ids 7 and 3 give a =
  // 3 and b = 7 both ways, so a pair has one key.
  const bool swap = r1->collider->InstanceId() < r0->collider->InstanceId();
  ColliderRecord* a = swap ? r1 : r0;
  ColliderRecord* b = swap ? r0 : r1;
  for (size_t i = first; i < found.size(); ++i)
    if (found[i].a == a && found[i].b == b) {
      // Several points of a pair merge into the closest one: distances of 0.01 and -0.02 leave
      // -0.02.
      found[i].minDistance = std::min(found[i].minDistance, d);
      return i;
    }
  found.push_back({a, b, d});
  return found.size() - 1;
}

// Exact overlap of a trigger pair at the current poses.
struct TriggerTest final : btCollisionWorld::ContactResultCallback {
  const PhysicsWorld& world;
  std::vector<FoundContact>& found;
  size_t first;

  // The list's size at construction marks where this object pair's entries start, so AddContact
  // doesn't search those of earlier pairs.
  TriggerTest(const PhysicsWorld& w, std::vector<FoundContact>& out) : world(w), found(out), first(out.size()) {}

  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    ColliderRecord* r0 = world.Resolve(w0->getCollisionObject(), w0, index0);
    ColliderRecord* r1 = world.Resolve(w1->getCollisionObject(), w1, index1);
    // Bullet tests whole objects, and a compound has many colliders, so each point is traced to
    // its two records. Points without a record, within one collider or between two solids are
    // dropped.
    if (r0 && r1 && r0 != r1 && (r0->trigger || r1->trigger))
      AddContact(found, first, r0, r1, static_cast<float>(cp.getDistance()));
    return 0;
  }
};

bool IsDynamic(const btCollisionObject* o) { return btRigidBody::upcast(o) && !o->isStaticOrKinematicObject(); }

}  // namespace

// Trigger pairs are tested exactly at the poses after the step: diffing
// manifold points would lag exits by a few steps. Solid contacts come from the
// step's own manifolds (the contacts the solver just handled): a contact lasts
// while its manifold keeps points, which also keeps resting contacts steady.
void PhysicsWorld::UpdateContacts() {
  // Members are reused so that their memory carries over from step to step; both are cleared
  // before use.
  std::vector<FoundContact>& found = foundScratch_;
  std::vector<std::pair<size_t, const btPersistentManifold*>>& sources = sourceScratch_;
  found.clear();
  sources.clear();
  btBroadphasePairArray& pairArray = world_->getPairCache()->getOverlappingPairArray();
  stepDispatcher_->testing = true;
  for (int i = 0; i < pairArray.size(); ++i) {
    auto* o0 = static_cast<btCollisionObject*>(pairArray[i].m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pairArray[i].m_pProxy1->m_clientObject);
    // If both objects respond to contact, the pair is left to the manifold loop below.
    if (o0->hasContactResponse() && o1->hasContactResponse()) continue;
    // Two colliders without a body don't trigger each other; at least one side needs a body.
    if (!OwnerBody(o0) && !OwnerBody(o1)) continue;
    if (!o0->checkCollideWith(o1) || !o1->checkCollideWith(o0)) continue;
    TriggerTest test(*this, found);
    world_->contactPairTest(o0, o1, test);
  }
  stepDispatcher_->testing = false;
  // Runs before solid contacts are appended, so it changes trigger entries only. A point at 0.003
  // is close but not overlapping: it becomes a huge distance and fails the limit of 0 below, while
  // -0.01 becomes -1 and passes.
  for (FoundContact& f : found) f.minDistance = f.minDistance <= 0 ? -1.0f : BT_LARGE_FLOAT;  // overlap or not

  const int manifolds = dispatcher_->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    // Bullet can keep a manifold with no points left while the bounds overlap, so its existence
    // alone is no contact.
    if (m->getNumContacts() == 0 || (!IsDynamic(o0) && !IsDynamic(o1))) continue;
    const size_t first = found.size();
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& cp = m->getContactPoint(k);
      ColliderRecord* r0 = Resolve(o0, nullptr, cp.m_index0);
      ColliderRecord* r1 = Resolve(o1, nullptr, cp.m_index1);
      if (!r0 || !r1 || r0 == r1) continue;
      const size_t at = AddContact(found, first, r0, r1, static_cast<float>(cp.getDistance()));
      if (sources.empty() || sources.back() != std::make_pair(at, m)) sources.emplace_back(at, m);
    }
  }

  // Diff against the pairs of the last step, in place.
  ++contactStamp_;
  std::vector<Event> events;
  for (size_t i = 0; i < found.size(); ++i) {
    const FoundContact& f = found[i];
    const PairKey key{f.a->collider->InstanceId(), f.b->collider->InstanceId()};
    const bool trigger = f.a->trigger || f.b->trigger;
    auto it = pairs_.find(key);
    // A known pair counts as continuing only if it is still of the same kind, trigger or solid.
    const bool continuing = it != pairs_.end() && it->second.trigger == trigger;
    const float limit = trigger ? 0.0f : (continuing ? Physics::kContactKeepDistance : Physics::kContactEnterDistance);
    // A pair skipped here keeps its old stamp, so the sweep below ends it.
    if (f.minDistance > limit) continue;
    if (continuing) {
      it->second.stamp = contactStamp_;
      continue;
    }
    if (it != pairs_.end()) {  // it changed between trigger and solid: the old contact ends
      const Pair& old = it->second;
      // Only triggers have exit events, and only if their enter was sent and both colliders still
      // exist; a solid contact ends silently.
      if (old.trigger && old.announced && old.a && old.b) events.push_back({key, false, true, old.a, old.b, {}, {}});
      pairs_.erase(it);
    }
    // The pair is stored before its event is sent. The false marks it as not announced, which
    // Dispatch changes.
    Pair p{Ref<Collider>(f.a->collider), Ref<Collider>(f.b->collider), trigger, false, contactStamp_};
    pairs_.emplace(key, p);
    Event e{key, true, trigger, p.a, p.b, {}, {}};
    if (!trigger) BuildCollisions(e, f, i, sources);
    events.push_back(std::move(e));
  }
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    // A pair seen in this step carries the new stamp. If the counter went from 41 to 42, a pair
    // still at 41 wasn't found again and has ended.
    if (it->second.stamp == contactStamp_) {
      ++it;
      continue;
    }
    const Pair& p = it->second;
    if (p.trigger && p.announced && p.a && p.b) events.push_back({it->first, false, true, p.a, p.b, {}, {}});
    it = pairs_.erase(it);
  }
  // Ends before begins, each in pair order.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& x, const Event& y) { return x.enter != y.enter ? !x.enter : x.key < y.key; });
  Dispatch(events);
}

// Fills both views of a new solid contact, one for each collider, with mirrored velocities and
// normals.
void PhysicsWorld::BuildCollisions(Event& e, const FoundContact& f, size_t index,
                                   const std::vector<std::pair<size_t, const btPersistentManifold*>>& sources) const {
  auto velocityOf = [](const ColliderRecord* r) {
    // The solver has already changed the current velocities, so the impact speed comes from those
    // saved before the step. If A falls at (0,-5,0) onto a collider without a body, A's relative
    // velocity is (0,5,0) and B's is (0,-5,0).
    return r->body ? FromBt(r->body->velocityBeforeStep) : Vec3::Zero();
  };
  const Vec3 va = velocityOf(f.a), vb = velocityOf(f.b);
  e.forA.collider = e.b;
  e.forA.rigidbody = f.b->body ? Ref<Rigidbody>(f.b->body->rigidbody) : Ref<Rigidbody>();
  e.forA.relativeVelocity = vb - va;
  e.forB.collider = e.a;
  e.forB.rigidbody = f.a->body ? Ref<Rigidbody>(f.a->body->rigidbody) : Ref<Rigidbody>();
  e.forB.relativeVelocity = va - vb;
  for (const auto& [at, m] : sources) {
    if (at != index) continue;
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& cp = m->getContactPoint(k);
      // The manifold may also hold points that are still apart; they are left out of the reported
      // contacts.
      if (cp.getDistance() > Physics::kContactEnterDistance) continue;
      const ColliderRecord* r0 = Resolve(m->getBody0(), nullptr, cp.m_index0);
      const ColliderRecord* r1 = Resolve(m->getBody1(), nullptr, cp.m_index1);
      // One manifold between compounds can hold points of several collider pairs, and in either
      // order, so each point is matched to this pair.
      if (!((r0 == f.a && r1 == f.b) || (r0 == f.b && r1 == f.a))) continue;
      // The normal points from body1's surface towards body0.
      const btVector3 towardsA = r0 == f.a ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
      const Vec3 mid = FromBt((cp.m_positionWorldOnA + cp.m_positionWorldOnB) * 0.5f);
      const Vec3 n = FromBt(towardsA.normalized());
      const float d = static_cast<float>(cp.getDistance());
      // Each side gets the normal that points towards itself, and both share the midpoint between
      // the two surfaces.
      e.forA.contacts.push_back({mid, n, d, e.a, e.b});
      e.forB.contacts.push_back({mid, -n, d, e.b, e.a});
    }
  }
}

// Erases every pair of the collider, and returns exits only for triggers whose enter was sent. The
// caller decides whether to send them.
std::vector<PhysicsWorld::Event> PhysicsWorld::TakePairsOf(const Collider& c) {
  std::vector<Event> exits;
  const int id = c.InstanceId();
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    if (it->first.a != id && it->first.b != id) {
      ++it;
      continue;
    }
    const Pair& p = it->second;
    if (p.trigger && p.announced && p.a && p.b) exits.push_back({it->first, false, true, p.a, p.b, {}, {}});
    it = pairs_.erase(it);
  }
  return exits;
}

// Handlers may destroy objects or remove pairs, so the pair is looked up per event and the
// collider handles are checked again before each call.
void PhysicsWorld::Dispatch(std::vector<Event>& events) {
  for (Event& e : events) {
    if (e.enter) {
      // A pair that ended while earlier events ran is not announced any more.
      auto it = pairs_.find(e.key);
      if (it == pairs_.end()) continue;
      // Set before the handlers run, so that a handler which removes the collider still causes a
      // matching exit.
      it->second.announced = true;
    }
    for (int side = 0; side < 2; ++side) {
      Ref<Collider>& self = side == 0 ? e.a : e.b;
      Ref<Collider>& other = side == 0 ? e.b : e.a;
      Collider* me = self.TryGet();
      if (!me || !other) continue;
      // The collider's own object hears the event first, then its body's object if that is another
      // one. A collider on a child object thus reports to both, while one on the body's own object
      // reports once.
      std::vector<SceneObject*> objects{&me->sceneObject()};
      if (Rigidbody* rb = me->attachedRigidbody(); rb && &rb->sceneObject() != objects[0])
        objects.push_back(&rb->sceneObject());
      for (SceneObject* o : objects) {
        if (!other) break;
        if (e.trigger) {
          if (e.enter)
            SendToObject(*o, "OnTriggerEnter", [&](Component& c) {
              // Checked for every component, as an earlier one on the same object may have
              // destroyed the other collider.
              if (Collider* x = other.TryGet()) c.OnTriggerEnter(*x);
            });
          else
            SendToObject(*o, "OnTriggerExit", [&](Component& c) {
              if (Collider* x = other.TryGet()) c.OnTriggerExit(*x);
            });
        } else {
          const Collision& collision = side == 0 ? e.forA : e.forB;
          SendToObject(*o, "OnCollisionEnter", [&](Component& c) {
            if (other) c.OnCollisionEnter(collision);
          });
        }
      }
    }
  }
}

}  // namespace core
