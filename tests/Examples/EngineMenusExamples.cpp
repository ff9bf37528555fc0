// The usage examples of the Engine menu, list, template, transition and
// texture-cache headers, copied from their comments as written. Each
// sits in a function whose parameters stand for the example's placeholders (a
// member of a stand-in class where the example uses a member). The test build
// compiles them, so an example that drifts from the code fails the build; they
// never run.

#include "Core/TextView.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlCentricTiles.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Lists/ListCtrlLayoutProviders.h"
#include "Engine/Lists/ListCtrlPlaneStrategy.h"
#include "Engine/Lists/ListCtrlRearrangeStrategy.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "Engine/Lists/ListCtrlWindowStrategy.h"
#include "Engine/Lists/PictureTileInfo.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuCtrl.h"
#include "Engine/Menus/MenuExtractorVisitor.h"
#include "Engine/Menus/MenuMemberLookup.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Templates/DataItemExtender.h"
#include "Engine/Templates/GeneratedAnimation.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorProviders.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "Engine/Templates/MemberAppliers.h"
#include "Engine/TextureCache/DefaultStyleToMaterialMapper.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Engine/TextureCache/SplashImage.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Engine/Transitions/EmptyTransitionEffect.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Engine/Transitions/TransitionEffects.h"
#include "FIO/VFS.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Renderer.h"
#include "Graphics/RendererContext.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Group.h"

namespace mirel::examples {

// Engine/Lists/ListCtrlRearrangeStrategy.h
void ListCtrlRearrangeStrategyExample(tm::ListCtrl* list) {
    tm::shared_ptr<tm::ListCtrlRearrangeStrategy> rearrange(new tm::ListCtrlRearrangeStrategy(list));
    // Asking for the functor moves nothing; the tile moves when the functor is called.
    tm::Functor move = rearrange->GetFunctor("MoveRight");
}

// Engine/Lists/GuiListCtrlComponent.h
void GuiListCtrlComponentExample(tm::shared_ptr<tm::IPermanentServiceProvider> services, tm::ListCtrl* list,
                                 tm::ComonentsHolder* applier) {
    // tm::weak_ptr can be built straight from a raw pointer, which std::weak_ptr cannot. The
    // component is handed the list weakly, so this argument does not keep the list alive.
    tm::shared_ptr<tm::ListCtrlComponent> c(new tm::ListCtrlComponent(services, tm::weak_ptr<tm::ListCtrl>(list)));
    applier->AddComponent(c);
    // "Current" is passed as a name, through the same method that ComponentExample calls with
    // "First".
    c->GetFocusable("Current");
}

// Engine/Lists/ListCtrlPlaneStrategy.h
void ListCtrlPlaneStrategyExample(tm::ListCtrl& list, tm::shared_ptr<tm::SceneDataProvider> content) {
    // The creators are a table of callable entries, one for each kind of strategy, so the kind is
    // chosen by picking the member to call.
    tm::GetListCtrlStrategyCreators().plane(list, content);
    // This entry also takes two events. Both come from the same provider that is passed as the
    // content, so events and data belong together.
    tm::GetListCtrlStrategyCreators().future(list, content, content->GetEvent(""), content->GetEvent("Failed"));
}

// Engine/Lists/ListCtrlTransitionEffect.h
class ListAnimation {
public:
    void ListCtrlTransitionEffectExample(tm::shared_ptr<tm::AnimaControl> control, int32_t forward);

private:
    // Kept as a member so that the effect outlives the call that made it. Releasing it is what
    // lowers the busy count.
    tm::shared_ptr<tm::ListCtrlTransitionEffect> m_Effect;
};

void ListAnimation::ListCtrlTransitionEffectExample(tm::shared_ptr<tm::AnimaControl> control, int32_t forward) {
    // Assigning a new effect lets go of the one held before, so this object holds one effect at
    // most.
    m_Effect = tm::make_shared<tm::ListCtrlTransitionEffect>(control, forward);
    // The end is polled, not signalled. While IsFinished is false the effect stays held and the
    // count stays up, so the check has to be repeated later.
    if (m_Effect->IsFinished()) m_Effect.reset();   // the busy count drops
}

// Engine/Lists/PictureTileInfo.h
void PictureTileInfoExample(tm::shared_ptr<tm::PictureTileInfo> tile) {
    // The type is a text name. DataItemExtenderExample passes such a name to CreateItem to say
    // which kind of item to make.
    tile->GetType();  // "PictureTile"
}

// Engine/Lists/ListCtrlCentricTiles.h
void ListCtrlCentricTilesExample(tm::shared_ptr<tm::BaseSGElement> layer) {
    tm::ListCtrlCentricTiles tiles;
    // Offset is the index of the middle tile: Tile-2 sits at 0, Tile-1 at 1 and Tile0 at 2.
    tiles.Collect(layer);          // Tile-2 .. Tile2: Size() 5, Offset() 2
    // Indexes 1 to 3 remain. One tile is dropped in front of Tile0, so its index falls from 2 to
    // 1, and the size falls from 5 to 3.
    tiles.Keep(1, 3);              // Tile-1 .. Tile1: Offset() 1
}

// Engine/Lists/GuiListCtrl.h
void GuiListCtrlExample(tm::ListCtrl* list, tm::shared_ptr<tm::SceneDataProvider> provider) {
    // The provider is handed over twice, first to set the content and then to apply it, as two
    // separate steps.
    list->SetContent(provider, "", 0);
    list->ApplyContent(provider, false);
}

// Engine/Lists/ListCtrlLayoutProviders.h
void ListCtrlLayoutProvidersExample(tm::shared_ptr<tm::ListCtrlCentricProvider> centric) {
    // GetInt writes through a reference; starting at 0 keeps the variable defined even if nothing
    // is written.
    int32_t perPage = 0;
    centric->GetInt("ElementsPerPage", perPage);  // 5
}

// Engine/Lists/ListCtrlWindowStrategy.h
void ListCtrlWindowStrategyExample(tm::ListCtrl& list, tm::shared_ptr<tm::SceneDataProvider> content) {
    // This entry receives a data window made from the content, where the plane entry above
    // receives the content itself. The layer data comes from the same list that is being filled.
    tm::GetListCtrlStrategyCreators().window(list, content->CreateDataWindow("0"), list.GetLayerData());
}

// Engine/Lists/ListCtrlStrategy.h
void ListCtrlStrategyExample() {
    // The reference matters: the assignment below has to change the shared table, and a copy would
    // leave other users of the table with the old entry.
    tm::ListCtrlStrategyCreators& creators = tm::GetListCtrlStrategyCreators();
    // The lambda captures nothing, because the entry stays in the table after this function has
    // returned. The list and layer come in with each call. The return statement names the base
    // type, so the deduced return type is the general strategy and not the grid one.
    creators.grid = [](tm::ListCtrl& list, const tm::shared_ptr<tm::SceneDataProvider>& layer) {
        return tm::shared_ptr<tm::ListCtrlFillStrategy>(new tm::ListCtrlGridStratagy(&list, layer));
    };
    // This only names a kind of filling; making the strategy object is left to the creators table.
    tm::ChooseFillStrategy(false, "Raw");   // tm::ListCtrlFillKind::Raw
}

// Engine/Templates/GeneratedAnimation.h
void GeneratedAnimationExample(tm::Generator* generator, tm::shared_ptr<tm::BaseSGElement> root) {
    // The numbers describe element 2 of 5 over a time of 1.0. Each element gets 1.0 / 5 = 0.2, so
    // element 2 begins at 2 * 0.2 = 0.4; counted from 0, the first begins at 0 and the last at
    // 0.8.
    tm::TrackDataSource element(generator, 2, 1.0f, 5, root);
    float begin = 0; element.GetReal("BeginElTime", begin);   // 0.4
}

// Engine/Templates/DataItemExtender.h
void DataItemExtenderExample(int32_t cols, int32_t rows, int32_t tile, int32_t index,
                             tm::shared_ptr<tm::SceneDataProvider> item, tm::shared_ptr<tm::SceneDataIterator> items,
                             tm::Generator* generator) {
    // Wraps the item together with its place in the list, so a template can read the position as
    // well as the item's own data.
    auto data = tm::make_shared<tm::DataItemExtender>(cols, rows, tile, index, item);
    // Set before CreateItem, since that call is where the generator receives the data. With other
    // strategies the member is left alone.
    data->m_Items = items;   // grid and raw strategies only
    // The type is asked of the wrapper, and the same wrapper is passed on as the data, so the two
    // always agree.
    generator->CreateItem(data->GetType(), data);
}

// Engine/Templates/GeneratorProviders.h
void GeneratorProvidersExample() {
    tm::DynamicKeyIndexDataProvider keys;
    // The index is stored in a member and read back by key through GetReal, so the integer 3
    // arrives as the float 3.
    keys.m_KeyIndex = 3;
    float index = 0; keys.GetReal("DynamicKeyIndex", index);   // 3
}

// Engine/Templates/MemberAppliers.h
void MemberAppliersExample(tm::shared_ptr<tm::BaseSGElement> element, tm::IServiceProvider* services,
                           tm::weak_ptr<tm::DataSource> sources) {
    // The path goes from the element's material to its color, and the new value is given as text.
    // UniformFactoryExample shows "ff0000" becoming opaque red, 0xFFFF0000. The element is
    // dereferenced, so it must not be null.
    tm::ModifyVariable(*element, "Material:color", "ff0000", services, sources);
}

// Engine/Templates/GeneratorWalkers.h
void GeneratorWalkersExample(tm::shared_ptr<tm::SceneDataProvider> item, tm::shared_ptr<tm::BaseSGElement> element) {
    // The initializer gets a pointer to this context, so the context must live as long as the
    // initializer does and be filled in before Apply.
    tm::MemberInitializerContext context;
    context.Item = item;
    // The text is an expression and not a literal: with an Index of 3 it gives 6.
    context.Value = "?Index * 2";
    tm::MemberInitializer initializer("Material:alpha", &context);
    initializer.Apply(*element);
    // A path that matches nothing is reported only here, so the check belongs after Apply.
    if (!initializer.IsFound()) {
        // the path names no member
    }
}

// Engine/TextureCache/TextureCache.h
void TextureCacheExample(tm::shared_ptr<tm::Renderer> renderer, tm::shared_ptr<tm::FSFilter> skinFiles,
                         tm::shared_ptr<tm::FSFilter> tempFiles, tm::TDesC8 name,
                         tm::shared_ptr<tm::IRendererContext> context) {
    tm::shared_ptr<tm::TextureCache> cache(new tm::TextureCache(renderer, skinFiles, tempFiles));
    // The argument is evaluated first, so the texture is fetched and then added under the same
    // name it was asked for.
    cache->Add(name, cache->GetTexture(name), nullptr, 0);
    // The order is fixed: the old context is taken away, the new one is set, and only then are the
    // textures made again, because that work needs a current context.
    renderer->SetRenderContext(nullptr); renderer->SetRenderContext(context); cache->ReinitAll();
}

// Engine/TextureCache/MaterialCache.h
void MaterialCacheExample(tm::shared_ptr<tm::Renderer> renderer, tm::shared_ptr<tm::FSFilter> skinFiles) {
    tm::shared_ptr<tm::MaterialCache> cache(new tm::MaterialCache(renderer, skinFiles));
    // The result holds the core and a flag telling whether this call made it.
    // IMaterialCacheExample tests the core before using it, as it can be null.
    tm::MaterialCoreResult text = cache->GetMaterialCore("default_text.mat");  // made: true
    cache->GetMaterialCore("default_text.mat");                                // same core, made: false
}

// Engine/TextureCache/DefaultStyleToMaterialMapper.h
void DefaultStyleToMaterialMapperExample(tm::shared_ptr<tm::MaterialCore> textCore,
                                         tm::shared_ptr<tm::MaterialCore> textureCore,
                                         tm::shared_ptr<tm::MaterialCore> transparentTextureCore,
                                         tm::shared_ptr<tm::ITextureCache> textureCache,
                                         tm::IUniformFactory& uniformFactory) {
    // Held by its base type, so code that asks for materials does not depend on this particular
    // mapper.
    tm::shared_ptr<tm::StyleToMaterialMapper> mapper(new tm::DefaultStyleToMaterialMapper(
        textCore, textureCore, transparentTextureCore, textureCache, uniformFactory));
    mapper->GetImageMaterial("icons/star.png");  // "sampler" holds the cached texture
}

// Engine/TextureCache/SplashImage.h
void SplashImageExample(tm::shared_ptr<tm::Renderer> renderer, tm::shared_ptr<tm::FSFilter> skinFiles) {
    // Both pointers are dereferenced, so neither may be null. The call borrows the objects and
    // takes no share in them.
    tm::ShowSplashImage("Splash.png", *renderer, *skinFiles);
}

// Engine/Menus/MenuExtractorVisitor.h
void MenuExtractorVisitorExample(tm::shared_ptr<tm::Menu> menu, tm::shared_ptr<tm::Group> scene) {
    // The loop keeps the extracted list alive until it ends, so holding each entry by reference is
    // fine. Entries of other kinds are passed over and do not join the scene.
    for (const tm::MenuExtractorVisitor::Entry& layer : menu->ExtractLayers())
        if (layer.kind == 1) scene->AddChild(layer.root);   // a component's content, moved on its own
}

// Engine/Menus/MenuCtrl.h
void MenuCtrlExample(tm::shared_ptr<tm::Menu> menu) {
    // The colons split the command into its target, the sub-menu control's name, the action and
    // the action's argument. The last parentheses run the functor at once.
    menu->GetFunctor("MenuCtrl:Sub:Run:Details.xml")();
    menu->GetFunctor("MenuCtrl:Sub:Page:(Tile):SelfDataSource")();
}

// Engine/Menus/MenuMemberLookup.h
void MenuMemberLookupExample(tm::Menu& menu) {
    float time = 0;
    // Split cuts the path at the colons into four parts: Get, Anim, AnimaControl and Time. The
    // number is written into time, which is 0 until then.
    tm::GetMenuMemeber(menu, tm::Split("Get:Anim:AnimaControl:Time", ':'), time);
}

// Engine/Menus/Menu.h
void MenuExample(tm::shared_ptr<tm::SceneDataProvider> data) {
    // The parentheses group the parameters: the colon between the two groups separates them, while
    // the colons inside belong to a name and its value, such as Filter and All.
    tm::shared_ptr<tm::Menu> menu(
        new tm::Menu("Menus/Main.xml", "Skins/Main.xml", "((Title:News)):(Filter:All)", data));
    // Building the menu only records the file names and data; the files are read in this call.
    menu->Push(nullptr);  // the menu stack loads it during the call
}

// Engine/Menus/MenuStack.h
void MenuStackExample(tm::shared_ptr<tm::Menu> menu) {
    tm::shared_ptr<tm::MenuStack> stack(new tm::MenuStack);
    // Comes before the first Draw, so the stack has a screen to show.
    stack->PushMenu(menu, nullptr);   // the empty transition
    stack->Draw();                    // once per frame
    stack->CloseTop();                // back to the previous screen
}

// Engine/Transitions/TransitionEffects.h
void TransitionEffectsExample(tm::shared_ptr<tm::Menu> fromMenu, tm::shared_ptr<tm::Menu> toMenu,
                              tm::IGuiApplication* application) {
    // The slide appears only in this line. The factory is held by its base type, so the two lines
    // below would work unchanged with another effect.
    tm::shared_ptr<tm::TransitionEffectFactory> factory(new tm::SlideTransitionEffectFactory(2, 0.5f));
    tm::shared_ptr<tm::TransitionEffect> effect = factory->Create(fromMenu, toMenu);
    // Creating the effect does not start it; handing it to the application does.
    application->RunTransitionEffect(effect);
}

// Engine/Transitions/TransitionEffect.h
void TransitionEffectExample(tm::shared_ptr<tm::TransitionEffectFactory> factory, tm::shared_ptr<tm::Menu> fromMenu,
                             tm::shared_ptr<tm::Menu> toMenu, tm::IGuiApplication* application) {
    // The factory comes from the caller, so nothing here depends on which effect it makes. The
    // order of the arguments, from and then to, sets the direction of the change.
    tm::shared_ptr<tm::TransitionEffect> effect = factory->Create(fromMenu, toMenu);
    application->RunTransitionEffect(effect);
}

// Engine/Transitions/EmptyTransitionEffect.h
void EmptyTransitionEffectExample(tm::shared_ptr<tm::Menu> fromMenu, tm::shared_ptr<tm::Menu> toMenu) {
    // Taken from Get and not made with new, since an empty transition has no settings to give.
    tm::shared_ptr<tm::TransitionEffectFactory> factory = tm::EmptyTransitionEffectFactory::Get();
    // The effect is finished from the start, so code that waits on IsFinished, as ListAnimation
    // does, goes on at once and needs no special case for having no transition.
    tm::shared_ptr<tm::TransitionEffect> effect = factory->Create(fromMenu, toMenu);  // IsFinished() is true
}

}  // namespace mirel::examples
