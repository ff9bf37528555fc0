// The usage examples of the SceneGraph headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/ServiceProvider.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Clickable.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GetVolumeVisitor.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/KeyFrames.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/MemberValueTrack.h"
#include "SceneGraph/OneItemTrack.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "SceneGraph/ScopedWorldMatrix.h"
#include "SceneGraph/SmartAnimator.h"
#include "SceneGraph/TimerTracks.h"
#include "SceneGraph/TransformAligner.h"
#include "SceneGraph/UniformSource.h"
#include "SceneGraph/VariantTrack.h"
#include "SceneGraph/VideoPreviewFactory.h"
#include "SceneGraph/Volume.h"
#include "Serialization/Serializator.h"

namespace mirel::examples {

// SceneGraph/AnimaTrack.h
void AnimaTrackExample(tm::shared_ptr<tm::IAnimaTrack> track, tm::PredrawParams& frame, float& value) {
    if (track->UpdateTime(frame.TimeStep, frame.FrameId)) {
        auto* facet = static_cast<tm::IAnimatedVariableProvider<float>*>(track->QueryProvider(tm::TypeOf<float>()));
        float weight = facet->GetValue(value);
        if (weight > 0.0f) {
            // value counts with weight; 0: the track gives nothing
        }
    }
}

// SceneGraph/AnimatedVariable.h
void AnimatedVariableExample(tm::shared_ptr<tm::Animator> animator, tm::shared_ptr<tm::BaseSGElement> element,
                             tm::shared_ptr<tm::IAnimaTrack> track, int32_t frameId) {
    tm::shared_ptr<tm::TAnimatedVariable<float>> fade = animator->AddVariable<float>(element, "Enabled");
    fade->AddTrack(track);
    if (fade->Process(0.04f, frameId)) {   // once per frame
        // the member changed
    }
}

// SceneGraph/SGVisitor.h
void SGVisitorExample(tm::shared_ptr<tm::BaseSGElement> scene) {
    tm::FindFirstOfVisitor<tm::Layout> finder;
    finder.OnlyEnabled = true;
    scene->Accept(finder);
    if (finder.Found) {
        // finder.Result is the layout
    }
}

// SceneGraph/VideoPreviewFactory.h
void VideoPreviewFactoryExample(tm::IServiceProvider* services) {
    auto* factory = tm::FindService<tm::IVideoPreviewFactory>(services);
    tm::VideoPreviewRequest request;
    request.ChannelId = "ch1";
    tm::shared_ptr<tm::IAnimaTrack> preview = factory->CreatePreview(request);
}

// SceneGraph/TransformAligner.h
void TransformAlignerExample(tm::shared_ptr<tm::TransformAligner> aligner, tm::PredrawParams& frame) {
    aligner->Update(frame);   // the target's Local is rewritten; answers false
}

// SceneGraph/MemberValueTrack.h
void MemberValueTrackExample(tm::shared_ptr<tm::BaseSGElement> source, tm::shared_ptr<tm::IAnimatedVariable> variable) {
    tm::shared_ptr<tm::MemberValueTrack> track(new tm::MemberValueTrack());
    track->m_Target = tm::weak_ptr<tm::BaseSGElement>(source);
    track->m_Member = "Enabled";
    variable->AddTrack(track);
}

// SceneGraph/GetVolumeVisitor.h
void GetVolumeVisitorExample(tm::shared_ptr<tm::BaseSGElement> child, tm::TBox3D<float>& box) {
    tm::TGetVolumeVisitor visitor;
    child->Accept(visitor);
    if (visitor.Volume) box = visitor.Volume->LocalBox;
}

// SceneGraph/Clickable.h
void ClickableExample(tm::shared_ptr<tm::Frame> frame, const tm::TVec2<float>& point, bool& pressed) {
    if (tm::IClickable* target = frame->m_ControlObject.get())
        pressed = target->OnMouseDown(point, 1);
}

// SceneGraph/CloneController.h
void CloneControllerExample(tm::shared_ptr<tm::BaseSGElement> root) {
    tm::CloneController controller;
    tm::shared_ptr<tm::BaseSGElement> copy = controller.CloneScene(root);
}

// SceneGraph/BaseSGElement.h
void BaseSGElementExample(tm::IServiceProvider* sceneServices, int32_t frameNumber) {
    tm::shared_ptr<tm::Behavior> behavior(new tm::Behavior());
    behavior->Start(sceneServices);                 // once, when its scene is set up
    tm::PredrawParams frame{0.04f, frameNumber};
    if (behavior->Update(frame)) {                  // once per frame
        // it changed something
    }
}

// SceneGraph/KeyFrameTracks.h
void KeyFrameTracksExample(tm::shared_ptr<tm::KeyFrames<float>> keys, int32_t frameId, float& value) {
    tm::shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(tm::AnimaControl::Create()));
    track->m_Keys = keys;
    track->UpdateTime(0.04f, frameId);
    float weight = track->GetValue(value);
    if (weight > 0.0f) {
        // value counts with weight; 0: the track gives nothing
    }
}

// SceneGraph/ElementSearch.h
void ElementSearchExample(tm::shared_ptr<tm::BaseSGElement> scene) {
    tm::shared_ptr<tm::BaseSGElement> item = tm::FindElementByName(scene, "menu:list:item");
    tm::shared_ptr<tm::Group> group = tm::SGConvert<tm::Group>(item);  // null for other classes
}

// SceneGraph/SceneGraphObjects.h
void SceneGraphObjectsExample() {
    tm::shared_ptr<tm::Referenced> object = tm::CreateSceneGraphObject("Layout", tm::TypeOf<tm::Layout>());
}

// SceneGraph/KeyFrames.h
void KeyFramesExample(tm::shared_ptr<tm::AnimaTrack<float>> track) {
    tm::shared_ptr<tm::KeyFrames<float>> keys = tm::KeyFrames<float>::Create();
    keys->m_Keys = {{0.0f, 0.0f}, {1.0f, 10.0f}};
    track->m_Keys = keys;
}

// SceneGraph/EnumTexts.h
class Scroller {
public:
    void EnumTextsExample(tm::ISerializator& serializator);

private:
    int32_t m_ScrollType = 0;
};

void Scroller::EnumTextsExample(tm::ISerializator& serializator) {
    serializator.Process(tm::MakeEnumMember("ScrollType", m_ScrollType,
                                            &tm::ScrollTypeToText, &tm::ScrollTypeFromText));
}

// SceneGraph/SmartAnimator.h
void SmartAnimatorExample(tm::IObjectsFactory& loaderFactory, tm::ISmartAnimatorLoader& loader) {
    tm::SmartAnimatorObjectsFactory factory(&loaderFactory);
    tm::SmartAnimatorDescription description;
    // read description through factory
    tm::shared_ptr<tm::Animator> animator = tm::BuildSmartAnimator(description, loader);
}

// SceneGraph/TimerTracks.h
void TimerTracksExample(tm::shared_ptr<tm::IAnimatedVariable> variable) {
    tm::shared_ptr<tm::IntervalTrack> track(new tm::IntervalTrack());
    track->m_MaxValue = 10.0f;
    variable->AddTrack(track);
    track->m_CurrentIndex = 3.0f;   // the value glides to 3 over m_Time seconds
}

// SceneGraph/VariantTrack.h
void VariantTrackExample(tm::Color red, tm::shared_ptr<tm::IUniformSource<tm::Color>> styleColour, tm::Color& colour) {
    tm::shared_ptr<tm::VariantTrack> track(new tm::VariantTrack(tm::AnimaControl::Create()));
    track->m_Keys = tm::KeyFrames<tm::variant>::Create();
    track->m_Keys->m_Keys = {{0.0f, tm::variant(red)}, {1.0f, tm::variant(styleColour)}};
    float weight = track->GetValue(colour);
    if (weight > 0.0f) {
        // colour counts with weight; 0: no keys or no control
    }
}

// SceneGraph/ScopedWorldMatrix.h
class Visitor : public tm::SceneIterator {
public:
    void VisitLayout(tm::Layout& layout) override;

private:
    const tm::TMatrix4<float>* World = nullptr;
};

void Visitor::VisitLayout(tm::Layout& layout) {
    tm::ScopedWorldMatrix moved(layout, World);   // World: const tm::TMatrix4<float>*
    VisitChildren(layout);
}

// SceneGraph/OneItemTrack.h
void OneItemTrackExample(tm::shared_ptr<tm::Texture> logo, tm::shared_ptr<tm::AnimaControl> control) {
    using LogoTrack = tm::OneItemTrack<tm::shared_ptr<tm::Texture>>;
    tm::shared_ptr<LogoTrack> track(new LogoTrack(logo));
    track->m_AnimaControl = control;
}

// SceneGraph/Volume.h
void VolumeExample() {
    tm::VolumeBox box;
    tm::VolumeBox::Parse("r 10 20 50% 50", box);   // at (10, 20), half the parent wide, 50 high
    tm::VolumeAlign align;
    tm::VolumeAlign::Parse("center_top", false, align);  // 42
}

}  // namespace mirel::examples
