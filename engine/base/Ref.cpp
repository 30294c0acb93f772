/*
 * Counts references inside each object and deletes it with the last one; the pool holds one
 * pending release per add().
 */
#include "engine/base/Ref.h"

#include <cassert>
#include <utility>

namespace engine {

namespace {
std::vector<Ref*>& poolObjects() {
    static std::vector<Ref*> objects;
    return objects;
}
}  // namespace

Ref::~Ref() = default;

void Ref::retain() {
    assert(refCount_ > 0);
    ++refCount_;
}

void Ref::release() {
    assert(refCount_ > 0);
    if (--refCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
    ReleasePool::add(this);
    return this;
}

void ReleasePool::add(Ref* object) { poolObjects().push_back(object); }

void ReleasePool::drain() {
    std::vector<Ref*> batch;
    // The list is emptied first because a destructor run below may autorelease more objects, and
    // growing a vector during the loop would invalidate its iterators.
    batch.swap(poolObjects());
    for (Ref* r : batch) r->release();
}

size_t ReleasePool::pending() { return poolObjects().size(); }

}  // namespace engine
