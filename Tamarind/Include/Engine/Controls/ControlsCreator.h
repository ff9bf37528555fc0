#pragma once
// The scene walks that turn frames into controls. A frame becomes a control
// when its "Control" member holds a control text: a kind ("button", "edit",
// "static", "checkbox", "vertical_slider", "horizontal_slider", "slider")
// and comma-separated options ("no_focusable", "inactive", up to two numbers).
//
//     tm::ControlsCreator::Run(*component.m_Controls, sceneRoot, focusMap.get());
//     tm::FocusableVisitor stamp(frameCounter->GetFrame());
//     sceneRoot->Accept(stamp);
//
// tm::ControlsRemover takes the buttons and check boxes of a subtree out
// again. Each walk lives on its caller's stack. Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>

namespace mirel::tm {

class BaseSGElement;
class ControlContainer;
class Frame;
class IFocusContainer;

class ControlsCreator final : public SceneIterator {
public:
    // Walks only elements whose Enabled is above 0; the focus container may be null.
    ControlsCreator(ControlContainer& container, IFocusContainer* focusContainer);

    // Makes the controls of the scene under root, when the root's Enabled is above 0.
    static void Run(ControlContainer& container, const shared_ptr<BaseSGElement>& root,
                    IFocusContainer* focusContainer);

    // Makes the frame's control (emptying "Control"), then walks its content
    // whatever the content's Enabled.
    void VisitFrame(Frame& frame) override;

private:
    void MakeControl(Frame& frame);

    ControlContainer& m_Container;
    shared_ptr<IPermanentServiceProvider> m_Services;
    IFocusContainer* m_FocusContainer;
};

class ControlsRemover final : public SceneIterator {
public:
    // Walks every element; the focus container may be null.
    ControlsRemover(ControlContainer& container, IFocusContainer* focusContainer);

    // The frame's button and check box run "OnRemoveProcess" and leave their
    // lists and the focus container; edits and sliders stay.
    void VisitFrame(Frame& frame) override;

private:
    ControlContainer& m_Container;
    IFocusContainer* m_FocusContainer;
};

// Stamps each frame with the frame number the focusability test compares,
// without entering the frames' content.
class FocusableVisitor final : public SceneIterator {
public:
    explicit FocusableVisitor(int32_t stamp);

    void VisitFrame(Frame& frame) override;

private:
    int32_t m_Stamp;
};

}  // namespace mirel::tm
