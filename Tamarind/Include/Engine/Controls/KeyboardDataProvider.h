#pragma once
// tm::KeyboardDataProvider: the data side of an on-screen keyboard built from
// ordinary list items. Skins declare it by class name; a list bound to it
// shows the symbols of its current page, whose keys call its "OnKey:" functor.
// It types into the edit target its editor face is given.
//
//     <KeyboardDataProvider Name="keys" KeyLayoutId="Keys.xml" AltKeyLayoutId="KeysEn.xml" CurrentPage="abc"/>
//
//     keys->GetFunctor("OnKey:@Page:123")();   // the bound lists read the new page
//
// The layout is loaded on the first request for the items and on "@LoadLayout".
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Controls/KeyLayout.h"

namespace mirel::tm {

class KeyboardDataProvider : public MixRequestProvider<SceneDataProvider>, public IEditor, public KeyboardFunctions {
public:
    // "Loading" until its request completes, then the empty type name.
    KeyboardDataProvider();
    // Shares the texts, the layout and the edit target; the weak faces start anew.
    KeyboardDataProvider(const KeyboardDataProvider& other);
    ~KeyboardDataProvider() override;

    // weak_ptr<KeyboardDataProvider> goes through the data-source face's record.
    using DataSource::GetWeakSelfHolder;

    TDesC8 GetClassName() const override { return "KeyboardDataProvider"; }
    const TypeDesc* GetType() const override;
    using MixRequestProvider<SceneDataProvider>::GetType;
    // "Name", "KeyLayoutId", "AltKeyLayoutId", "CurrentPage", all attributes.
    void Serialize(ISerializator& serializator) override;

    // The request: loads the layout when there is none and completes at once.
    void StartRequest() override;
    void CancelRequest() override {}

    // The symbols of "CurrentPage" (loading the layout first when there is
    // none); empty without a layout or page.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    // "OnKey:" and an action, "EnableEdit", "DisableEdit" (held weakly); else empty.
    Functor GetFunctor(const TDesC8& name) override;
    using DataSource::GetFunctor;
    using DataSource::GetItemsIterator;

    // Deactivates the previous target while it lives.
    void SetEditTarget(const weak_ptr<IEditable>& target) override;

    // "@" and "@@" type "@", "@Backspace", "@Clear", "@Page:", "@Call:",
    // "@LoadLayout[:id]"; any other text is typed translated.
    void OnKey(const CStringA& action) override;
    // With a layout: the page becomes current and the change event fires.
    void SetPage(const CStringA& page) override;
    void EnableEdit() override;
    void DisableEdit() override;

    // The layout of that id, falling back to "AltKeyLayoutId" when it loads none.
    void LoadLayout(const TDesC8& id);

    const shared_ptr<KeyLayout>& GetLayout() const { return m_Layout; }

    shared_ptr<KeyLayout> m_Layout;
    weak_ptr<IEditable> m_EditTarget;
    CStringA m_KeyLayoutId;
    CStringA m_AltKeyLayoutId;
    CStringA m_CurrentPage;
};
TM_TYPE_NAME("class tm::KeyboardDataProvider", KeyboardDataProvider)

}  // namespace mirel::tm
