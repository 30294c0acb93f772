#pragma once
// Intrusive reference counting with a deferred release pool.
//
// Contract:
// - A Ref starts with one reference, owned by whoever created it.
// - `autorelease()` hands that reference to the release pool: the pool releases it when it is
//   drained, which the director does at the end of every frame (and tests do by hand with
//   `ReleasePool::drain()`). An object that nobody retained by then is freed.
// - Parents retain their children; `RefPtr<T>` holds an owning reference; plain pointers are
//   non-owning.
// - `create()` factories across the engine return an autoreleased object (or null).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    // Drops one reference; frees the object when it was the last one.
    void release();
    // Hands one reference to the release pool; returns this for chaining.
    Ref* autorelease();
    uint32_t referenceCount() const { return refCount_; }

private:
    uint32_t refCount_ = 1;
};

// The deferred release pool. Single-threaded: main thread only.
class ReleasePool {
public:
    static void add(Ref* object);
    // Releases every object added so far (objects added while draining wait for the next drain).
    static void drain();
    static size_t pending();
};

// Owning smart pointer over a Ref: retains on copy/assign, releases on reset/destruction.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p) {
        if (p_) p_->retain();
    }
    RefPtr(const RefPtr& o) : p_(o.p_) {
        if (p_) p_->retain();
    }
    RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& o) : p_(o.get()) {
        if (p_) p_->retain();
    }
    ~RefPtr() {
        if (p_) p_->release();
    }
    RefPtr& operator=(const RefPtr& o) {
        reset(o.p_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) {
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old) old->release();
        }
        return *this;
    }
    RefPtr& operator=(T* p) {
        reset(p);
        return *this;
    }
    void reset(T* p = nullptr) {
        if (p) p->retain();
        T* old = p_;
        p_ = p;
        if (old) old->release();
    }
    // Adopts an existing reference without retaining (for objects fresh from `new`).
    static RefPtr adopt(T* p) {
        RefPtr r;
        r.p_ = p;
        return r;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefPtr& o) const { return p_ == o.p_; }
    bool operator==(const T* o) const { return p_ == o; }

private:
    T* p_ = nullptr;
};

// Allocates a T with `new T(args...)`, runs `init(initArgs)` through the callable, and returns it
// autoreleased, or destroys it and returns null when the callable returns false. The usual body of
// a `create()` factory.
template <class T, class Init>
T* createWith(T* object, Init&& init) {
    if (object && init(object)) {
        object->autorelease();
        return object;
    }
    delete object;
    return nullptr;
}

}  // namespace engine
