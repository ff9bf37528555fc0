/*
 * Fills the object factory's lists with the engine's classes, so that objects can be made from a
 * class name and a base type. Each class is entered with a base and the text name it is asked for
 * by. The base chooses the list, so one name may stand under two bases, while within one list a
 * repeated name replaces the earlier row. The factory runs this function once, after the stock
 * providers and before the first use of its lists. The creators run later, when an object of that
 * name is requested.
 */
#include "Engine/App/EngineObjectClasses.h"

#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiKeyboardCtrl.h"
#include "Engine/Controls/KeyboardDataProvider.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlLayoutProviders.h"
#include "Engine/Lists/PictureTileInfo.h"
#include "Engine/Menus/MenuCtrl.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuModifier.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Scene/DataProviderTrack.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Transitions/EmptyTransitionEffect.h"
#include "Engine/Transitions/TransitionEffects.h"
#include "Graphics/Morph.h"
#include "SceneGraph/MemberValueTrack.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/TimerTracks.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/TransformAligner.h"
#include "SceneGraph/VariantTrack.h"

namespace mirel::tm {

// The calls below reach AddRow while the engine's rows are still being entered on this thread, and
// so pass straight on to the lists. Another thread that asks for a listed object meanwhile waits
// until this function has returned. The scene graph's own factory is asked first, so a row serves
// only names that factory does not make.
void RegisterEngineObjectClasses() {
    RegisterObjectClass<Generator, Generator>("Generator");
    // Entered a second time because a lookup searches just the list of the requested base: with
    // the row above alone, a Generator asked for as a BaseSGElement would not be found in the
    // lists.
    RegisterObjectClass<BaseSGElement, Generator>("Generator");
    RegisterObjectClass<BaseSGElement, ListCtrl>("ListCtrl");
    RegisterObjectClass<SceneDataProvider, ListCtrlGridProvider>("ListCtrlGridProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlCentricProvider>("ListCtrlCentricProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlColumnProvider>("ListCtrlColumnProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlStretchProvider>("ListCtrlStretchProvider");
    // Any other base: given under the bases the record derives from.
    RegisterObjectClass<PictureTileInfo, PictureTileInfo>("PictureTile");
    // A request with DataSource as its base goes to the list of other bases. When it finds a row
    // registered under a different base, such as PictureTileInfo, this type test decides whether
    // the new object may be returned.
    RegisterObjectBaseType<DataSource>();

    // Vertex-buffer morph tracks.
    RegisterObjectClass<IAnimaTrack, Morph>("Morph");
    RegisterObjectClass<IAnimaTrack, MorphBlender>("MorphBlender");

    // Tracks of data values, members, scrolling, indices and clocks.
    RegisterObjectClass<IAnimaTrack, DataProviderTrack>("DataProviderTrack");
    RegisterObjectClass<IAnimaTrack, MemberValueTrack>("MemberValueTrack");
    RegisterObjectClass<IAnimaTrack, FrameScrollTrack>("FrameScrollTrack");
    RegisterObjectClass<IAnimaTrack, IntervalTrack>("IntervalTrack");
    RegisterObjectClass<IAnimaTrack, TimerTrack>("TimerTrack");

    // Pre-draw transforms and the colour variant track.
    RegisterObjectClass<BaseSGElement, CentricTransform>("CentricTransform");
    RegisterObjectClass<IAnimaTrack, VariantTrack>("VariantTrack");

    // Script statements, created by their element names.
    RegisterObjectClass<scripts::Configuration, scripts::Call>("Call");
    RegisterObjectClass<scripts::Configuration, scripts::Modify>("Modify");
    RegisterObjectClass<scripts::Configuration, scripts::Timer>("Timer");
    RegisterObjectClass<scripts::Configuration, scripts::Event>("Event");
    RegisterObjectClass<scripts::Configuration, scripts::Request>("Request");
    RegisterObjectClass<scripts::Configuration, scripts::Data>("Data");
    RegisterObjectClass<scripts::Configuration, scripts::Int>("Int");
    RegisterObjectClass<scripts::Configuration, scripts::StringId>("StringId");
    RegisterObjectClass<scripts::Configuration, scripts::Block>("Block");
    RegisterObjectClass<scripts::Configuration, scripts::If>("If");
    RegisterObjectClass<scripts::Configuration, scripts::ElseIf>("ElseIf");
    RegisterObjectClass<scripts::Configuration, scripts::Else>("Else");
    RegisterObjectClass<scripts::Configuration, scripts::Return>("Return");

    // The transform aligner and the transition without animation.
    RegisterObjectClass<BaseSGElement, TransformAligner>("TransformAligner");
    RegisterObjectClass<TransitionEffectFactory, EmptyTransitionEffectFactory>("EmptyTransitionEffectFactory");

    // Menu transitions and the slide-line scissor track.
    RegisterObjectClass<IAnimaTrack, ScissorTrack>("ScissorTrack");
    RegisterObjectClass<TransitionEffectFactory, FadeTransitionEffectFactory>("FadeTransitionEffectFactory");
    RegisterObjectClass<TransitionEffectFactory, FlashTransitionEffectFactory>("FlashTransitionEffectFactory");
    RegisterObjectClass<TransitionEffectFactory, SlideLineTransitionEffectFactory>("SlideLineTransitionEffectFactory");
    RegisterObjectClass<TransitionEffectFactory, SlideTransitionEffectFactory>("SlideTransitionEffectFactory");
    RegisterObjectClass<TransitionEffectFactory, PreviewedMenuTransitionEffectFactory>(
        "PreviewedMenuTransitionEffectFactory");
    RegisterObjectClass<TransitionEffectFactory, ControlledTransitionEffectFactory>("ControlledTransitionEffectFactory");

    // Menu records.
    RegisterObjectClass<BaseSGElement, MenuInfo>("Menu");
    // A modifier made by the factory asks the application's data source for its contents.
    constexpr ServiceObjectCreator makeModifier = [](IServiceProvider* services) {
        // Captures nothing: what the creator needs comes in through services. Without services the
        // modifier is still made, and m_DataSource stays as its constructor left it.
        auto modifier = make_shared<MenuModifier>();
        if (services)
            modifier->m_DataSource = FindService<DataSource>(services);
        return shared_ptr<Referenced>(modifier);
    };
    // Both rows share one creator, so a modifier gets its data source whichever base it is asked
    // for under. The second row lands in the list of other bases, as MenuModifier has no list of
    // its own.
    RegisterObjectClass<BaseSGElement, MenuModifier>("MenuModifier", makeModifier);
    RegisterObjectClass<MenuModifier, MenuModifier>("MenuModifier", makeModifier);

    // The menu control.
    RegisterObjectClass<BaseSGElement, MenuCtrl>("MenuCtrl");

    // The on-screen keyboard and its data provider.
    RegisterObjectClass<BaseSGElement, KeyboardCtrl>("KeyboardCtrl");
    RegisterObjectClass<SceneDataProvider, KeyboardDataProvider>("KeyboardDataProvider");

    // The history's holder of a live menu.
    RegisterObjectClass<MenuSpore, DefaultMenuContainerSpore>("DefaultMenuContainerSpore");

    // The spore of ordinary menus, read from a saved menu stack.
    RegisterObjectClass<MenuSpore, DefaultMenuSpore>("DefaultMenuSpore");
}

}  // namespace mirel::tm
