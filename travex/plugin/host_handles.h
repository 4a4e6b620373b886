// Owning handles for host references held inside one callback: whatever a
// create or get-frame call has taken is released on every path out of it.
#pragma once

#include "vsapi3.h"

#include <utility>

class NodeHandle {
public:
    NodeHandle() = default;
    NodeHandle(VSNodeRef *node, const VSAPI *api) : node_(node), api_(api) {}
    NodeHandle(NodeHandle &&o) noexcept : node_(std::exchange(o.node_, nullptr)), api_(o.api_) {}
    NodeHandle &operator=(NodeHandle &&o) noexcept {
        std::swap(node_, o.node_);
        std::swap(api_, o.api_);
        return *this;
    }
    NodeHandle(const NodeHandle &) = delete;
    NodeHandle &operator=(const NodeHandle &) = delete;
    ~NodeHandle() { if (node_) api_->freeNode(node_); }

    explicit operator bool() const { return node_ != nullptr; }
    VSNodeRef *get() const { return node_; }
    // Hands the reference over (to an instance record or an output map).
    VSNodeRef *release() { return std::exchange(node_, nullptr); }
    const VSVideoInfo *videoInfo() const { return api_->getVideoInfo(node_); }

private:
    VSNodeRef *node_ = nullptr;
    const VSAPI *api_ = nullptr;
};

class FrameHandle {
public:
    FrameHandle() = default;
    FrameHandle(const VSFrameRef *frame, const VSAPI *api) : frame_(frame), api_(api) {}
    FrameHandle(FrameHandle &&o) noexcept : frame_(std::exchange(o.frame_, nullptr)), api_(o.api_) {}
    FrameHandle &operator=(FrameHandle &&o) noexcept {
        std::swap(frame_, o.frame_);
        std::swap(api_, o.api_);
        return *this;
    }
    FrameHandle(const FrameHandle &) = delete;
    FrameHandle &operator=(const FrameHandle &) = delete;
    ~FrameHandle() { if (frame_) api_->freeFrame(frame_); }

    explicit operator bool() const { return frame_ != nullptr; }
    const VSFrameRef *get() const { return frame_; }
    // Only for frames this call made with newVideoFrame.
    VSFrameRef *writable() const { return const_cast<VSFrameRef *>(frame_); }
    const VSFrameRef *release() { return std::exchange(frame_, nullptr); }

private:
    const VSFrameRef *frame_ = nullptr;
    const VSAPI *api_ = nullptr;
};

class MapHandle {
public:
    MapHandle(VSMap *map, const VSAPI *api) : map_(map), api_(api) {}
    MapHandle(const MapHandle &) = delete;
    MapHandle &operator=(const MapHandle &) = delete;
    ~MapHandle() { if (map_) api_->freeMap(map_); }
    VSMap *get() const { return map_; }

private:
    VSMap *map_;
    const VSAPI *api_;
};
