// Holds one reference to a COM object and releases it: the preview's and the drag's pipelines
// hand interfaces along without a Release on every exit path.
#pragma once

#include <unknwn.h>

#include <utility>

namespace vondview {

template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already holds.
    explicit ComRef(Interface* held) : pointer_(held) {}
    ComRef(const ComRef& other) : pointer_(other.pointer_)
    {
        if (pointer_ != nullptr)
            pointer_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComRef()
    {
        if (pointer_ != nullptr)
            pointer_->Release();
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For the out-parameter of a call that creates an object; releases what was held first.
    Interface** put()
    {
        *this = ComRef();
        return &pointer_;
    }
    // Hands the reference to the caller (an out-parameter of ours).
    Interface* detach() { return std::exchange(pointer_, nullptr); }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace vondview
