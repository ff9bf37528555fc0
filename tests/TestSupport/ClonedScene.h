#pragma once
// A scene cloned through a clone controller, and the tracks of its cloned
// animators, for tests of how tracks rebind when a scene is cloned:
//
//     ClonedScene cloned(root);
//     auto* track = cloned.Track<tm::MemberValueTrack>(0, 1);   // child 0, variable 1
//     EXPECT_EQ(track->m_Target.lock(), cloned.Child(2));
//
// Main thread only.

#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"

#include <cstddef>

namespace mirel {

struct ClonedScene {
    explicit ClonedScene(const tm::shared_ptr<tm::Group>& root)
        : copy(tm::dynamic_pointer_cast<tm::Group>(controller.CloneScene(root))) {}

    // The copy's child at `index`, or null.
    tm::shared_ptr<tm::BaseSGElement> Child(size_t index) const {
        return copy && index < copy->m_Children.size() ? copy->m_Children[index] : nullptr;
    }
    // The first track of a variable of the animator that is the copy's child
    // at `animator`, as a T; null when there is none of that class.
    template <class T>
    T* Track(size_t animator, size_t variable) const {
        auto* cloned = dynamic_cast<tm::Animator*>(Child(animator).get());
        if (!cloned || variable >= cloned->m_Variables.size()) return nullptr;
        const auto& tracks = cloned->m_Variables[variable]->m_Tracks;
        return tracks.empty() ? nullptr : dynamic_cast<T*>(tracks.front().get());
    }

    tm::CloneController controller;
    tm::shared_ptr<tm::Group> copy;
};

}  // namespace mirel
