#pragma once
// The pieces a list strategy animates its tiles with.
// tm::ListCtrlTransitionEffect marks a running list animation: while one
// lives the application is busy (no finished network requests are delivered).
// tm::ListItemsMoveDS is the data source a generated move animation reads
// ("Direction", "Delta"); it records up to 32 moving items before the tiles
// change and animates them from their old place afterwards.
// tm::TGetGlobalPosition reads the global position of a frame, layout or
// transform. tm::ListCtrlTileMove holds what one animated tile move works
// with.
//
//     m_Effect = tm::make_shared<tm::ListCtrlTransitionEffect>(control, forward);
//     if (m_Effect->IsFinished()) m_Effect.reset();   // the busy count drops
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>

namespace mirel::tm {

class AnimaControl;
class Animator;
class BaseSGElement;
class Generator;
class Group;
class IGuiApplication;
class Transform;
namespace generator {
class AnimationTpl;
}  // namespace generator

class ListCtrlTransitionEffect : public Referenced {
public:
    // Adds one to the running application's busy count.
    ListCtrlTransitionEffect(shared_ptr<AnimaControl> control, int32_t forward);
    // Takes the one off again (whether the animation ran or not), then
    // releases the control.
    ~ListCtrlTransitionEffect() override;
    ListCtrlTransitionEffect(const ListCtrlTransitionEffect&) = delete;
    ListCtrlTransitionEffect& operator=(const ListCtrlTransitionEffect&) = delete;

    // The control's Time has reached its TimeEnd (true without a control).
    bool IsFinished() const;

    shared_ptr<AnimaControl> m_Control;
    int32_t m_Forward;  // 1 towards higher indices, else 0

private:
    // The application counted, to take the one off the same application only.
    IGuiApplication* m_Application = nullptr;
};

// Reads the translation of an element's global matrix: a transform's World,
// a frame's or layout's global box minimum (their world matrix moved by the
// local box). Other kinds leave Position as it was.
class TGetGlobalPosition : public SGVisitor {
public:
    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
    void VisitTransform(Transform& transform) override;

    TVec3<float> Position{0.0f, 0.0f, 0.0f};

    // The position the element reports; (0, 0, 0) for other kinds.
    static TVec3<float> Of(BaseSGElement& element);
};

// One animated move of a list's tiles: the generator's "TransitionMove",
// "TransitionIn" and "TransitionOut" templates (null where missing, all null
// without animation), the generator's target, which shows only the layer
// while the tiles change, and a group for the copies of the leaving items.
class ListCtrlTileMove {
public:
    // A previous animation still running on `running` lands first: its time
    // goes to its end and the target is predrawn at frame 0.
    ListCtrlTileMove(Generator& generator, const shared_ptr<BaseSGElement>& layer, AnimaControl* running,
                     bool animated);
    ~ListCtrlTileMove();
    ListCtrlTileMove(const ListCtrlTileMove&) = delete;
    ListCtrlTileMove& operator=(const ListCtrlTileMove&) = delete;

    // A transform at the tile's place in the target, sharing the tile's
    // children, added to the leaving group.
    shared_ptr<Transform> AddLeavingCopy(Group& tile);
    // With animations: the animator, then the leaving group when it holds
    // copies, go first in the target; false without animations.
    bool Place(const shared_ptr<Animator>& animator);

    shared_ptr<generator::AnimationTpl> Move;
    shared_ptr<generator::AnimationTpl> In;
    shared_ptr<generator::AnimationTpl> Out;
    shared_ptr<Group> Target;

private:
    shared_ptr<Transform> m_Leaving;
    TVec3<float> m_Origin{0.0f, 0.0f, 0.0f};
};

// A plain data source on the stack of the strategy that runs a move.
class ListItemsMoveDS : public DataSource {
public:
    static constexpr int32_t kMaxItems = 32;

    // "Direction" only.
    bool GetReal(const TDesC8& name, float& value) override;
    // "Delta" only.
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    using DataSource::GetReal;

    // Below 32 calls: counts the tile and, when it has exactly one child,
    // records that child with the global translation of the transform named
    // "LocalTransform" below the tile ((0, 0, 0) without one).
    void RecordItem(const shared_ptr<BaseSGElement>& tile);
    // For each recorded element that has a "LocalTransform" below it: Delta
    // becomes the recorded position minus that transform's global position
    // now, and the generator generates the move template for the element,
    // reading this data source, into the animator driven by the control.
    void AnimateRecorded(const shared_ptr<generator::AnimationTpl>& move, Generator& generator,
                         const shared_ptr<AnimaControl>& control, const shared_ptr<Animator>& animator);

    struct Record {
        shared_ptr<BaseSGElement> element;
        TVec3<float> position{0.0f, 0.0f, 0.0f};
    };

    TVec3<float> Delta{0.0f, 0.0f, 0.0f};
    float Direction = 0.0f;
    Record Items[kMaxItems];
    int32_t Count = 0;
};

}  // namespace mirel::tm
