#pragma once
// tm::IFrameCounter: the renderer's count of frames ended so far, its second
// face, offered as the service TypeOf<tm::IFrameCounter*>(). Frames keep a weak
// reference to it to know whether they were drawn in the current frame.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class IFrameCounter {
public:
    IFrameCounter() = default;
    IFrameCounter(const IFrameCounter&) = default;
    virtual ~IFrameCounter() = default;

    // Frames ended so far: 0 after construction, one more per ended frame.
    virtual int32_t GetFrame() = 0;

    // The face's own weak-reference holder.
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::IFrameCounter", IFrameCounter)

}  // namespace mirel::tm
