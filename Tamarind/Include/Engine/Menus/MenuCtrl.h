#pragma once
// tm::MenuCtrl: a region of a menu that hosts another menu: a named menu
// file, or pages its generator builds from data. The enclosing menu passes it
// commands through its "MenuCtrl" functor; the hosted menu becomes one of the
// enclosing menu's components and its scene is drawn inside "Target".
//
//     <MenuCtrl Name="Sub" Target="12" Relayout="12"><Generator .../></MenuCtrl>
//
// The enclosing menu's functors drive it:
//
//     menu->GetFunctor("MenuCtrl:Sub:Run:Details.xml")();
//     menu->GetFunctor("MenuCtrl:Sub:Page:(Tile):SelfDataSource")();
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

class AnimaControl;
class DataSource;
class Generator;
class IComponentApplier;
class Menu;
class SceneDataProvider;
class ServiceProviderMixinWeak;

// The menu a menu control shows.
class LocalMenuStack : public Referenced {
public:
    shared_ptr<Menu> m_Current;
};
TM_TYPE_NAME("class tm::LocalMenuStack", LocalMenuStack)

// The closing animation of a menu control: keeps the application busy while
// it lives (raised when made, lowered when destroyed).
class MenuCtrlTransitionEffect : public Referenced {
public:
    MenuCtrlTransitionEffect(shared_ptr<AnimaControl> control, shared_ptr<BaseSGElement> scene);
    ~MenuCtrlTransitionEffect() override;
    MenuCtrlTransitionEffect(const MenuCtrlTransitionEffect&) = delete;
    MenuCtrlTransitionEffect& operator=(const MenuCtrlTransitionEffect&) = delete;

    shared_ptr<AnimaControl> m_Control;
    shared_ptr<BaseSGElement> m_Scene;  // the frozen scene of the closed menu
};
TM_TYPE_NAME("class tm::MenuCtrlTransitionEffect", MenuCtrlTransitionEffect)

// Two handles released together.
class PairRequestHandle : public Referenced {
public:
    PairRequestHandle(shared_ptr<Referenced> first, shared_ptr<Referenced> second)
        : m_First(std::move(first)), m_Second(std::move(second)) {}

    shared_ptr<Referenced> m_First;
    shared_ptr<Referenced> m_Second;
};
TM_TYPE_NAME("class tm::PairRequestHandle", PairRequestHandle)

class MenuCtrl : public Behavior {
public:
    MenuCtrl();
    // Copies every field; the copy's weak face and services start anew.
    MenuCtrl(const MenuCtrl& other);
    ~MenuCtrl() override;

    TDesC8 GetClassName() const override { return "MenuCtrl"; }
    const TypeDesc* GetType() const override;
    // The element, then "Relayout", "Target", "Generator" and the data provider.
    void Serialize(ISerializator& serializator) override;

    // Clones the generator and remaps "Relayout" and "Target".
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;
    // Ends a close animation whose control reached its end, then the generator's update.
    bool Update(PredrawParams& frame) override;
    // Once: the enclosing menu's applier and permanent services.
    void Start(IServiceProvider* services) override;
    void Reset() override {}
    shared_ptr<BaseSGElement> GetSubScene() override { return nullptr; }
    // The generator's.
    shared_ptr<BaseSGElement> FindElement(const TDesC8& path) override;
    void VisitSubScene(SGVisitor& visitor) override;

    // The service chain and the page menu's applier; else null.
    void* GetService(const TypeDesc* type) override;

    // "CloseAll", "Run:", "Page:", "GenerateForDataProvider", "AsMenu:",
    // "Config:", "ConfigNoRelayout:", "Script:", "CloseWithAnimation:".
    void ProcessCommand(const TDesC8& text);

    void ShowMenu(const shared_ptr<Menu>& menu, const shared_ptr<Referenced>& pageHandle);
    void CloseAll();
    void Relayout();
    void Run(const TDesC8& name);
    void Page(const TDesC8& argument);
    void GenerateForDataProvider();
    // The page handle (subscriptions) of the filled page.
    shared_ptr<Referenced> FillPage(const shared_ptr<Menu>& page, const TDesC8& name,
                                    const weak_ptr<DataSource>& dataSource,
                                    const shared_ptr<SceneDataProvider>& provider);
    void CloseWithAnimation(const TDesC8& animatorName);

    shared_ptr<Menu> GetCurrentMenu() const;
    const CStringA& GetCurrentMenuName() const { return m_CurrentMenuName; }
    const CStringA& GetCurrentPage() const { return m_CurrentPage; }
    const shared_ptr<Referenced>& GetPageHandle() const { return m_PageHandle; }
    const shared_ptr<MenuCtrlTransitionEffect>& GetCloseEffect() const { return m_CloseEffect; }

    weak_ptr<BaseSGElement> m_Relayout;
    weak_ptr<BaseSGElement> m_Target;
    shared_ptr<Generator> m_Generator;
    shared_ptr<SceneDataProvider> m_DataProvider;

private:
    // The provider's change callback, bound to a page name.
    void Refresh(shared_ptr<SceneDataProvider> provider, CStringA name);
    // A new "Page" menu named after this element, child of the enclosing menu.
    shared_ptr<Menu> MakePageMenu();
    // The enclosing data source, through the service chain.
    weak_ptr<DataSource> EnclosingDataSource() const;
    // False (logged) before Start gave the host applier.
    bool CheckStarted(const TDesC8& command) const;

    shared_ptr<LocalMenuStack> m_LocalStack;
    CStringA m_CurrentMenuName;
    CStringA m_CurrentPage;
    weak_ptr<Menu> m_PageMenu;
    shared_ptr<ServiceProviderMixinWeak> m_Services;
    IComponentApplier* m_HostApplier = nullptr;
    shared_ptr<MenuCtrlTransitionEffect> m_CloseEffect;
    shared_ptr<SceneDataProvider> m_SubscribedProvider;
    shared_ptr<Referenced> m_PageHandle;
};
TM_TYPE_NAME("class tm::MenuCtrl", MenuCtrl)

}  // namespace mirel::tm
