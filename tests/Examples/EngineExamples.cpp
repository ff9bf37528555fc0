// The usage examples of the Engine headers, copied from their opening comments
// as written, in functions whose parameters stand for the placeholders (a
// member of a stand-in class where the example uses one of its members). The
// test build compiles them, so an example that drifts from the code fails the
// build; they never run.

#include "Engine/App/GuiApplication.h"
#include "Engine/Scene/DataProviderTrack.h"
#include "Engine/Scene/GTSParser.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Engine/Scene/Particles.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Styles/PropertyChangeEvents.h"
#include "Engine/Styles/StyleSheet.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Clickable.h"

#include <cstdint>

namespace mirel::examples {

// Engine/Scene/DataProviderTrack.h
void DataProviderTrackExample(tm::IAnimatedVariable* variable) {
    tm::shared_ptr<tm::DataProviderTrack> track(new tm::DataProviderTrack());
    track->m_DataSourceId = "$top:Player";
    track->m_ValueId = "Position";
    variable->AddTrack(track);   // Start resolves the path with the scene's services
}

// Engine/Scene/GTSParser.h
void GTSParserExample(tinyxml2::XMLElement* element, tm::BaseSGElement* object) {
    tm::GtsPrefix gts;
    gts.Read(element);          // removes the "GTS" element from the document
    // create and read the object
    gts.Apply(object->m_Name);  // "Item" becomes "|title>Text|Item"
}

// Engine/Scene/GuiScene.h
void GuiSceneExample(tm::IGuiApplication& application) {
    tm::SceneLoadContext context = application.GetLoadContext();
    tm::GuiScene scene;
    if (!scene.Load("menus/main.xml", context, true)) return;  // failures are logged, never thrown
}

// Engine/Scene/GuiXmlCursor.h
void GuiXmlCursorExample(const tm::SceneLoadContext& context) {
    tm::GuiConversionState state(context.Services, context.Sources);
    tm::GuiConvertStrategy strategy(&state);
    int32_t width = 0;
    strategy.Convert(tm::MakeMember("Width", width), "S100");  // 150 at ScaleFactor 1.5
}

// Engine/Scene/Particles.h
void ParticlesExample(tm::IServiceProvider* services, tm::PredrawParams& frame) {
    using Sparks = tm::TParticlesComplexStorage2<tm::ps_strategy::BufferedMesh2StreamParticleManager<
        tm::ParticlePVSCT, tm::ParticlePVSCT::DynamicPart>, tm::ps_strategy::PeriodicGenerator,
        tm::ps_strategy::InitRandomColor, tm::ps_strategy::InitDefaultTime, tm::ps_strategy::UpdateTime,
        tm::LimitTimeAndNotificationLiveStrategy, tm::DefaultEmitStrategy>;
    tm::shared_ptr<Sparks> sparks(new Sparks());
    sparks->m_Manager.BufferSize = 256;
    sparks->Start(services);  // buffers, declaration, material; then Reset
    sparks->Update(frame);    // ages and deaths, then the emissions of the step
}

// Engine/Scene/SceneCleaners.h
void SceneCleanersExample(const tm::shared_ptr<tm::BaseSGElement>& menuScene, const tm::TVec2<float>& point,
                          int32_t button) {
    tm::BehaviorCleaner cleaner;
    menuScene->Accept(cleaner);
    tm::PickUpFrame pick(point);
    menuScene->Accept(pick);
    if (tm::IClickable* target = pick.m_Control.get()) target->OnMouseDown(point, button);
}

// Engine/Script/ScriptImpl.h
void ScriptImplExample(const tm::shared_ptr<tm::BaseSGElement>& element,
                       const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                       const tm::weak_ptr<tm::DataSource>& ownerSource, const tm::scripts::Scripts& menuScripts,
                       tm::Functor& onClick) {
    tm::shared_ptr<tm::ScriptImpl> engine(new tm::ScriptImpl(element, services, ownerSource));
    engine->RunScript(menuScripts, "OnCreated");
    engine->GetScriptFunctor(menuScripts, onClick, "OnClick");
}

// Engine/Styles/PropertyChangeEvents.h
void PropertyChangeEventsExample(tm::OnChangedEvent* event, tm::DataSource* dataSource,
                                 tm::IServiceProvider* services) {
    event->Bind(dataSource, services);               // at start
    if (event->m_Watcher) event->m_Watcher->Check(event->m_FirstCall != 0);  // every frame
}

// Engine/Styles/StyleSheet.h
void StyleSheetExample(tm::StyleSheet* sheet) {
    sheet->m_Colors["Accent"] = tm::Color::FromRGBA(0xFF, 0x80, 0x00, 0xFF);
    tm::Color accent;
    if (sheet->FindColor("Accent", accent)) {
        // accent is the sheet's colour
    }
}

}  // namespace mirel::examples
