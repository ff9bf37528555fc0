#pragma once
// Pointer faces. tm::IMouse takes pointer events (a point in the menu's screen
// space and a button number, 1 the primary one); tm::IClickable is what a
// frame's weak control link reaches: the control that answers for the frame.
//
//     if (tm::IClickable* target = frame->m_ControlObject.get())
//         pressed = target->OnMouseDown(point, 1);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/Types.h"

#include <cstdint>

namespace mirel::tm {

class IMouse {
public:
    virtual ~IMouse() = default;
    // Each answers whether the event was handled.
    virtual bool OnMouseDown(const TVec2<float>& point, int32_t button) = 0;
    virtual bool OnMouseMove(const TVec2<float>& point, int32_t button) = 0;
    virtual bool OnMouseUp(const TVec2<float>& point, int32_t button) = 0;
};

// What GetLocalPoint fills: the point relative to the control, and whether
// it lies inside (left alone when not).
struct LocalPoint {
    float x = 0.0f;
    float y = 0.0f;
    int32_t inside = 0;
};

class IClickable : public IMouse {
public:
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Whether the point hits the control; the base answers true.
    virtual bool ContainsPoint(const TVec2<float>&) { return true; }
    virtual bool OnMouseEnter() = 0;
    virtual bool OnMouseExit() = 0;
    virtual bool GetLocalPoint(const TVec2<float>& point, LocalPoint& local) = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// One process-wide clickable that swallows the pointer without acting: false
// to every mouse event, true to ContainsPoint, false to GetLocalPoint.
weak_ptr<IClickable> GetEmptyClickable();

}  // namespace mirel::tm
