/*
 * Gives out a weak pointer to one shared clickable that answers false to mouse events and point
 * queries.
 */
#include "SceneGraph/Clickable.h"

namespace mirel::tm {

namespace {

class EmptyClickable final : public IClickable {
public:
    bool OnMouseDown(const TVec2<float>&, int32_t) override { return false; }
    bool OnMouseMove(const TVec2<float>&, int32_t) override { return false; }
    bool OnMouseUp(const TVec2<float>&, int32_t) override { return false; }
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    bool GetLocalPoint(const TVec2<float>&, LocalPoint&) override { return false; }
};

}  // namespace

weak_ptr<IClickable> GetEmptyClickable() {
    // Static, so the object outlives the call and later calls refer to the same one.
    static EmptyClickable clickable;
    return weak_ptr<IClickable>(&clickable);
}

}  // namespace mirel::tm
