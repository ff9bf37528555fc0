#pragma once
// Scene helpers that the TV-guide grid (ZEMOTVGuideCtrl.cpp), its rows
// (ZEMOTVGuideCastRow.cpp) and its time scale (TVGuideTimeScale.cpp) share.
// Private to the guide's sources.
//
//     auto track = zemo::guide_scene::TwoKeyTrack(control, 0.0f, from, 0.2f, to);
//     zemo::guide_scene::RemoveChild(casts, row->GetElement().get());
//     [[maybe_unused]] const tm::TBox3D<float> area = zemo::guide_scene::OwnBox(casts, {});

#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/KeyFrameTracks.h"

namespace mirel::zemo::guide_scene {

// A track from (t0, v0) to (t1, v1) on `control`.
template <class T>
tm::shared_ptr<tm::AnimaTrack<T>> TwoKeyTrack(const tm::shared_ptr<tm::AnimaControl>& control, float t0, T v0,
                                              float t1, T v1) {
    tm::shared_ptr<tm::AnimaTrack<T>> track(new tm::AnimaTrack<T>(control));
    track->m_Keys = tm::shared_ptr<tm::KeyFrames<T>>(new tm::KeyFrames<T>());
    track->m_Keys->m_Keys.push_back({t0, v0});
    track->m_Keys->m_Keys.push_back({t1, v1});
    return track;
}

// The element's own box at the origin, or `fallback` for an element without one.
tm::TBox3D<float> OwnBox(const tm::shared_ptr<tm::BaseSGElement>& element, const tm::TBox3D<float>& fallback);

// Removes `child` from `parent` when `parent` is a group that holds it.
void RemoveChild(const tm::shared_ptr<tm::BaseSGElement>& parent, const tm::BaseSGElement* child);

// Empties `parent` when it is a group.
void ClearChildren(const tm::shared_ptr<tm::BaseSGElement>& parent);

}  // namespace mirel::zemo::guide_scene
