#pragma once
// An array that grows by whole pages of kPage elements instead of by doubling: it never moves an
// element (a reference stays valid while elements are appended), and it holds at most one page
// more than it uses, where a vector holds up to twice its size. For long lists of small records
// whose memory counts (the action manager's running actions): it matters for scenes of thousands
// of running actions (the heap per animated sprite); for the game's few dozen it is a vector.
//
// Elements are default-constructed when their page is made and assigned on push_back; shrinking
// leaves the dropped ones as they are until their page goes or they are assigned again. So T must
// be cheap to construct and to assign, and hold nothing that needs destroying on time.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace engine {

template <class T, size_t kPage>
class PagedArray {
    static_assert(kPage > 0 && (kPage & (kPage - 1)) == 0, "pages are a power of two long");
    static_assert(std::is_trivially_destructible_v<T>, "dropped elements are not destroyed");

public:
    static constexpr size_t kPageSize = kPage;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return pages_[i / kPage][i % kPage]; }
    const T& operator[](size_t i) const { return pages_[i / kPage][i % kPage]; }
    // Page p's first element; the page holds kPage elements.
    T* page(size_t p) { return pages_[p].get(); }

    void push_back(const T& value) {
        if (size_ == pages_.size() * kPage) pages_.push_back(std::make_unique<T[]>(kPage));
        pages_[size_ / kPage][size_ % kPage] = value;
        ++size_;
    }
    // Drops the elements from n on (n <= size()), and the pages no longer used but one (so a
    // list that shrinks and grows around a page's end does not make and free it each time).
    void shrink(size_t n) {
        if (n < size_) size_ = n;
        const size_t keep = (size_ + kPage - 1) / kPage + 1;
        if (pages_.size() > keep) pages_.resize(keep);
    }
    void clear() { shrink(0); }

private:
    std::vector<std::unique_ptr<T[]>> pages_;
    size_t size_ = 0;
};

}  // namespace engine
