// The usage examples of the Engine headers, copied from their comments
// as written, in functions whose parameters stand for the placeholders (a
// member of a stand-in class where the example uses one of its members). The
// test build compiles them, so an example that drifts from the code fails the
// build; they never run.

#include "DataProvider/StockProviders.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Plugin.h"
#include "Engine/App/Resolution.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlEnvironments.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Controls/GuiMessageBox.h"
#include "Engine/Controls/KeyLayout.h"
#include "Engine/Controls/KeyboardDataProvider.h"
#include "Engine/Input/FocusDrawer.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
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
#include "SceneGraph/Transform.h"

#include <cstdint>

namespace mirel::examples {

// Engine/App/DefaultApplication.h
void DefaultApplicationExample(
    const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::ITimerManager>& timers,
    const tm::Resolution& resolution, const tm::shared_ptr<tm::IObjectsFactory>& factory,
    const tm::shared_ptr<tm::IMaterialCache>& materials, const tm::shared_ptr<tm::ITextureCache>& textures,
    const tm::shared_ptr<tm::IFontFactory>& fonts, const tm::shared_ptr<tm::FileSystem>& files,
    const tm::shared_ptr<tm::IVariantSerializator>& variants, const tm::shared_ptr<tm::Menu>& menu) {
    // The application is built in two steps: the constructor takes the renderer, a size, the
    // timers and the resolution, while the factory, caches, fonts and files follow through
    // Initialize.
    tm::shared_ptr<tm::DefaultApplication> app(new tm::DefaultApplication(renderer, 1280, 720, timers, resolution));
    // The new MenuStack is passed as a temporary, so this function keeps no handle to it and
    // reaches the menus through app from here on.
    app->Initialize(factory, materials, textures, fonts, tm::shared_ptr<tm::MenuStack>(new tm::MenuStack), files,
                    variants);
    // Comes after Initialize, which supplied the menu stack, and before the first Tick, so the
    // loop has a menu to work on.
    app->RunMenu(menu, nullptr);
    app->Tick();   // once per loop turn
}

// Engine/App/GuiApplication.h
void GuiApplicationExample() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    auto* app = tm::FindService<tm::IGuiApplication>(services);
    // The lookup gives null when the provider has no such service, so the pointer is tested before
    // use.
    if (app) app->CloseTop();
}

// Engine/App/ObjectFactory.h
void ObjectFactoryExample(tm::IServiceProvider* services, tm::shared_ptr<tm::Referenced>& object) {
    // Must run before Create below. It ties the text "Counter", under the base SceneDataProvider,
    // to the concrete class.
    tm::RegisterObjectClass<tm::SceneDataProvider, tm::data_provider::Counter>("Counter");
    tm::EngineObjectsFactory factory(services);
    // The name and the base type must both match the registration. The result comes back through
    // the reference as a plain Referenced, so a caller who needs the provider interface has to
    // cast it.
    factory.Create(object, "Counter", tm::TypeOf<tm::SceneDataProvider>());
}

// Engine/App/Plugin.h
void PluginExample() {
    // The override on both methods ties the class to ITmPlugin: if either signature changes in the
    // base, this stops compiling.
    class ClockPlugin : public tm::ITmPlugin {
        // A string literal lives as long as the program, so the returned descriptor needs no owner
        // for its text.
        tm::TDesC8 GetName() override { return "ClockPlugin"; }
        // The requested type is ignored and each request gets null, the answer for a service that
        // is not offered. Callers have to test for it, as ScreenLayerExample does.
        void* GetService(const tm::TypeDesc*) override { return nullptr; }
    };
}

// Engine/App/Resolution.h
void ResolutionExample(float& designWidth) {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    auto* mode = tm::FindService<tm::Resolution>(services);
    // Without a Resolution service the factor is 1.0 and the width stays as it was; with a
    // ScaleFactor.x of 1.5 a width of 100 becomes 150. The parameter is changed in place, so a
    // second pass over the same variable would scale it twice.
    designWidth *= mode ? mode->ScaleFactor.x : 1.0f;  // now in screen pixels
}

// Engine/App/ScreenLayer.h
void ScreenLayerExample(tm::ITmPlugin* plugin) {
    // The plugin itself serves as the provider that is asked for the layer.
    auto* layer = tm::FindService<tm::IScreenLayer>(plugin);
    // The order counts: the layer is loaded before it is laid out, and laid out before it is
    // drawn. A plugin without a screen layer skips all three.
    if (layer) { layer->Load(); layer->Layout(1280, 720); layer->Render(); }
}

// Engine/Controls/Component.h
void ComponentExample(const tm::shared_ptr<tm::Component>& list, const tm::shared_ptr<tm::CloudFocusMap>& cloud,
                      tm::Menu* menu) {
    // The map has to be set before AddComponent, because that call is the one that brings the
    // list's map into the menu's group.
    list->SetFocusMap(cloud);                       // the list owns its map
    menu->AddComponent(list);                       // the map joins the menu's group
    tm::shared_ptr<tm::Focusable> f = list->GetFocusable("First");
}

// Engine/Controls/ControlContainer.h
void ControlContainerExample(tm::Component& component, const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                             const tm::shared_ptr<tm::Focusable>& button) {
    // Has to come first: it sets up m_Controls, which the next line dereferences.
    component.CreateControlContainer(services);
    component.m_Controls->m_Buttons.push_back(button);
}

// Engine/Controls/ControlEnvironments.h
class ControlOwner {
public:
    void ControlEnvironmentsExample(tm::IServiceProvider* services);

    // Held weakly, so this object does not keep the focus environment alive. Code that uses it
    // later must lock it and expect null once the environment is gone.
    tm::weak_ptr<tm::IFocusEnvironment> m_FocusEnvironment;
};

// Fetches the environments in one call and keeps just the focus member; the local struct goes away
// when the function returns.
void ControlOwner::ControlEnvironmentsExample(tm::IServiceProvider* services) {
    const tm::ControlEnvironments environments = tm::TakeControlEnvironments(services);
    m_FocusEnvironment = environments.focus;
}

// Engine/Controls/ControlsCreator.h
void ControlsCreatorExample(tm::Component& component, const tm::shared_ptr<tm::BaseSGElement>& sceneRoot,
                            const tm::shared_ptr<tm::FocusContainer>& focusMap, tm::IFrameCounter* frameCounter) {
    // m_Controls is dereferenced here, so CreateControlContainer must have run on the component,
    // as in ControlContainerExample. The focus map is lent as a raw pointer, and the caller's
    // shared pointer keeps it alive during the call.
    tm::ControlsCreator::Run(*component.m_Controls, sceneRoot, focusMap.get());
    // The frame number is read once, when the visitor is built, so a visitor belongs to one frame
    // and a later frame needs a new one.
    tm::FocusableVisitor stamp(frameCounter->GetFrame());
    sceneRoot->Accept(stamp);
}

// Engine/Controls/GuiControls.h
void GuiControlsExample(tm::IControlEnvironment* controlEnvironment,
                        const tm::weak_ptr<tm::IFocusEnvironment>& focusEnvironment,
                        const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                        const tm::shared_ptr<tm::BaseSGElement>& okFrame,
                        const tm::shared_ptr<tm::BaseSGElement>& frame) {
    // Both controls share the environments and services and differ in the scene element they are
    // created on.
    tm::shared_ptr<tm::Button> ok = tm::Button::Create(controlEnvironment, focusEnvironment, services, okFrame);
    tm::shared_ptr<tm::Slider> volume = tm::Slider::Create(controlEnvironment, focusEnvironment, services, frame, 1);
    // The template arguments give the return type first, then the parameter. The slider arrives as
    // that parameter, so the lambda captures nothing; a stored callback that captured volume would
    // keep the slider alive through itself.
    volume->SetChangeCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::Slider>>(
        [](tm::shared_ptr<tm::Slider>) { /* the value changed */ }));
}

// Engine/Controls/GuiEdit.h
void GuiEditExample(tm::IControlEnvironment* controlEnvironment,
                    const tm::weak_ptr<tm::IFocusEnvironment>& focusEnvironment,
                    const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                    const tm::shared_ptr<tm::BaseSGElement>& frame) {
    tm::shared_ptr<tm::Edit> name = tm::Edit::Create(controlEnvironment, focusEnvironment, services, frame);
    // The limit is set before any text goes in. "Bob" has 3 characters, well below 20, so it fits
    // whole.
    name->SetMaxLength(20);
    name->InsertText(tm::TDesCW(u"Bob"));   // runs OnTextChanged
}

// Engine/Controls/GuiMessageBox.h
void Install();

void GuiMessageBoxExample() {
    // Of the two functors the first runs Install, while the second is default-constructed and
    // carries no action.
    tm::shared_ptr<tm::MessageBox> box =
        tm::MessageBox::Create("UpdateQuestionBox.xml", tm::CString(u"Install now?"),
                               tm::MakeStaticFunctor([] { Install(); }), tm::Functor());
    // A null box is a normal outcome, so it must be tested before anything is called on it.
    if (!box) return;  // the application did not show it
}

// Engine/Controls/KeyLayout.h
void KeyLayoutExample(tm::IGuiApplication* application, const tm::weak_ptr<tm::KeyboardFunctions>& functions) {
    tm::shared_ptr<tm::KeyLayout> layout = tm::KeyLayout::Load(application->GetLoadContext(), "Keys.xml");
    // If the layout did not load, keys is null too, which leaves the caller a single pointer to
    // test.
    tm::shared_ptr<tm::SymbolsIterator> keys = layout ? layout->CreateSymbolsIterator("abc", functions) : nullptr;
}

// Engine/Controls/KeyboardDataProvider.h
void KeyboardDataProviderExample(tm::KeyboardDataProvider* keys) {
    // Two steps in one line: GetFunctor turns the text into a functor, and the last pair of
    // parentheses runs it. Without them the page would stay the same.
    keys->GetFunctor("OnKey:@Page:123")();   // the bound lists read the new page
}

// Engine/Input/FocusDrawer.h
void FocusDrawerExample(const tm::shared_ptr<tm::Transform>& layer,
                        const tm::shared_ptr<tm::IFocusAppearanceFactory>& factory,
                        const tm::shared_ptr<tm::Focusable>& focusable, tm::PredrawParams& frame) {
    tm::shared_ptr<tm::FocusDrawer> drawer(new tm::FocusDrawer(layer, factory));
    // Starts the glide without finishing it. At 60 frames a second, 0.19 s is about 11 frames, so
    // the following Update calls carry the focus to its place.
    drawer->Move(focusable);        // glides there in about 0.19 s
    drawer->Update(frame);          // once per frame
}

// Engine/Input/FocusMap.h
void FocusMapExample(const tm::shared_ptr<tm::IFocusMap>& root, const tm::shared_ptr<tm::Focusable>& current,
                     tm::FocusState& state, tm::Menu& menu) {
    tm::shared_ptr<tm::Focusable> next;
    // MoveFocus fills next, and && evaluates it first, so next is tested only after the call. Both
    // tests are needed: a true result with a null next leaves the focus where it was. The map is
    // looked up again for next, because a move can end in a different map from the one it began
    // in.
    if (root->MoveFocus(current, next, tm::FocusRight) && next) state.SetFocus(next, menu.FindFocusMap(next));
}

// Engine/Input/FocusState.h
void FocusStateExample(tm::Menu* menu, const tm::shared_ptr<tm::Focusable>& button) {
    tm::FocusState state;
    // The listener is set before the focus, so the menu can hear of this first change as well.
    state.SetListener(menu);
    state.SetFocus(button, menu->FindFocusMap(button));
}

// Engine/Scene/DataProviderTrack.h
void DataProviderTrackExample(tm::IAnimatedVariable* variable) {
    tm::shared_ptr<tm::DataProviderTrack> track(new tm::DataProviderTrack());
    // The source path and the value name are plain text at this point. Since the path is resolved
    // at Start, a wrong one does not show up here.
    track->m_DataSourceId = "$top:Player";
    track->m_ValueId = "Position";
    variable->AddTrack(track);   // Start resolves the path with the scene's services
}

// Engine/Scene/GTSParser.h
void GTSParserExample(tinyxml2::XMLElement* element, tm::BaseSGElement* object) {
    // One object must serve both calls, because it carries what Read took from the element over to
    // Apply.
    tm::GtsPrefix gts;
    // Has to run before the object is read, so that the object's own reader does not meet the
    // "GTS" element.
    gts.Read(element);          // removes the "GTS" element from the document
    // create and read the object
    gts.Apply(object->m_Name);  // "Item" becomes "|title>Text|Item"
}

// Engine/Scene/GuiScene.h
void GuiSceneExample(tm::IGuiApplication& application) {
    tm::SceneLoadContext context = application.GetLoadContext();
    tm::GuiScene scene;
    // The returned bool is how the caller learns of a failure, so it has to be checked before the
    // scene is used.
    if (!scene.Load("menus/main.xml", context, true)) return;  // failures are logged, never thrown
}

// Engine/Scene/GuiXmlCursor.h
void GuiXmlCursorExample(const tm::SceneLoadContext& context) {
    // The strategy gets a pointer to this state, so the state must outlive it. Declared first, it
    // is destroyed last.
    tm::GuiConversionState state(context.Services, context.Sources);
    tm::GuiConvertStrategy strategy(&state);
    int32_t width = 0;
    // The leading S asks for scaling: 100 * 1.5 = 150. MakeMember ties the name to the local
    // variable, so the converted number is written straight into width.
    strategy.Convert(tm::MakeMember("Width", width), "S100");  // 150 at ScaleFactor 1.5
}

// Engine/Scene/Particles.h
void ParticlesExample(tm::IServiceProvider* services, tm::PredrawParams& frame) {
    using Sparks = tm::TParticlesComplexStorage2<
        tm::ps_strategy::BufferedMesh2StreamParticleManager<tm::ParticlePVSCT, tm::ParticlePVSCT::DynamicPart>,
        tm::ps_strategy::PeriodicGenerator, tm::ps_strategy::InitRandomColor, tm::ps_strategy::InitDefaultTime,
        tm::ps_strategy::UpdateTime, tm::LimitTimeAndNotificationLiveStrategy, tm::DefaultEmitStrategy>;
    // The manager, generator, initialisers and live and emit strategies are template arguments, so
    // an effect that behaves differently is a different type.
    tm::shared_ptr<Sparks> sparks(new Sparks());
    // Must be set before Start, which makes the buffers.
    sparks->m_Manager.BufferSize = 256;
    sparks->Start(services);  // buffers, declaration, material; then Reset
    sparks->Update(frame);    // ages and deaths, then the emissions of the step
}

// Engine/Scene/SceneCleaners.h
void SceneCleanersExample(const tm::shared_ptr<tm::BaseSGElement>& menuScene, const tm::TVec2<float>& point,
                          int32_t button) {
    tm::BehaviorCleaner cleaner;
    menuScene->Accept(cleaner);
    // The visitor holds the point while it walks the scene and keeps what it found in m_Control,
    // which is read after Accept.
    tm::PickUpFrame pick(point);
    menuScene->Accept(pick);
    // Nothing under the point means a null target, hence the test. The target is borrowed from
    // pick, which lives until the end of the function.
    if (tm::IClickable* target = pick.m_Control.get()) target->OnMouseDown(point, button);
}

// Engine/Script/ScriptImpl.h
void ScriptImplExample(const tm::shared_ptr<tm::BaseSGElement>& element,
                       const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                       const tm::weak_ptr<tm::DataSource>& ownerSource, const tm::scripts::Scripts& menuScripts,
                       tm::Functor& onClick) {
    tm::shared_ptr<tm::ScriptImpl> engine(new tm::ScriptImpl(element, services, ownerSource));
    engine->RunScript(menuScripts, "OnCreated");
    // Unlike RunScript, which runs the named script now, this stores a functor in onClick for the
    // caller to run later.
    engine->GetScriptFunctor(menuScripts, onClick, "OnClick");
}

// Engine/Styles/PropertyChangeEvents.h
void PropertyChangeEventsExample(tm::OnChangedEvent* event, tm::DataSource* dataSource,
                                 tm::IServiceProvider* services) {
    event->Bind(dataSource, services);               // at start
    // The watcher is tested because Bind may leave none. m_FirstCall is a number, and the
    // comparison turns it into the bool that Check is given.
    if (event->m_Watcher) event->m_Watcher->Check(event->m_FirstCall != 0);  // every frame
}

// Engine/Styles/StyleSheet.h
void StyleSheetExample(tm::StyleSheet* sheet) {
    // The arguments are red, green, blue and alpha: full red, about half green, no blue and fully
    // opaque, which is an orange. Writing to a name already in the sheet replaces its colour.
    sheet->m_Colors["Accent"] = tm::Color::FromRGBA(0xFF, 0x80, 0x00, 0xFF);
    tm::Color accent;
    // The result tells whether the name was found, so accent is to be read only inside this
    // branch.
    if (sheet->FindColor("Accent", accent)) {
        // accent is the sheet's colour
    }
}

}  // namespace mirel::examples
