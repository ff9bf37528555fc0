#pragma once
// Key layouts of the on-screen keyboard: tm::KeyLayout, read from a skin's
// key layout file, holds pages of symbols (the text a key shows, the item
// template that shows it, the action a press runs); tm::SymbolsIterator
// presents one page's symbols as data; tm::KeyboardFunctions is the command
// face of the keyboards that a key press reaches.
//
//     <KeyLayout MainPage="abc">
//       <Page Id="abc" Default="1"><Symbol Text="a" Act="a"/><Symbol Text="123" Type="Wide" Act="@Page:123"/></Page>
//     </KeyLayout>
//
//     tm::shared_ptr<tm::KeyLayout> layout = tm::KeyLayout::Load(application->GetLoadContext(), "Keys.xml");
//     tm::shared_ptr<tm::SymbolsIterator> keys = layout ? layout->CreateSymbolsIterator("abc", functions) : nullptr;
//
// A layout does not change once read; iterators hold the page they walk.
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TextView.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

struct SceneLoadContext;
class SymbolsIterator;

// What a key press reaches: the on-screen keyboard control and the keyboard
// data provider implement it.
class KeyboardFunctions {
public:
    virtual ~KeyboardFunctions() = default;
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Runs a key's action text.
    virtual void OnKey(const CStringA& action) = 0;
    virtual void SetPage(const CStringA& page) = 0;
    // Activate and deactivate the edit target.
    virtual void EnableEdit() = 0;
    virtual void DisableEdit() = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::KeyboardFunctions", KeyboardFunctions)

// A functor that runs OnKey(action) while the functions live, and nothing afterwards.
Functor MakeKeyFunctor(const weak_ptr<KeyboardFunctions>& functions, const CStringA& action);

// A key action's command and argument: the parts before and after its first ':'.
SplitResult SplitKeyAction(const TDesC8& action);

class KeyLayout : public Referenced, public ISerializable {
public:
    class Page : public Referenced, public ISerializable {
    public:
        struct Symbol {
            CString Text;
            CStringA Act;
            CStringA Type;

            // "Text", "Type", "Act", all attributes.
            void Serialize(ISerializator& serializator);
        };

        TDesC8 GetClassName() const override { return "Page"; }
        const TypeDesc* GetType() const override;
        // "Id" and "Default" (attributes), then the "Symbol" children.
        void Serialize(ISerializator& serializator) override;

        CStringA m_Id;
        std::vector<Symbol> m_Symbols;
        int32_t m_Default = 0;
    };

    // Reads the file through the context's file system from its root element
    // "KeyLayout"; empty when the file cannot be opened. A file that fails
    // while being read is logged and gives the layout as far as it was read.
    static shared_ptr<KeyLayout> Load(const SceneLoadContext& context, const TDesC8& file);

    TDesC8 GetClassName() const override { return "KeyLayout"; }
    const TypeDesc* GetType() const override;
    // "MainPage" (an attribute), then the "Page" children.
    void Serialize(ISerializator& serializator) override;

    // The first page of exactly that Id, else the first page whose Default is
    // not 0; empty when there is neither.
    shared_ptr<Page> FindPage(const TDesC8& name) const;
    // An iterator on the first symbol of FindPage(name); empty without a page.
    shared_ptr<SymbolsIterator> CreateSymbolsIterator(const TDesC8& name,
                                                      const weak_ptr<KeyboardFunctions>& functions) const;

    std::vector<shared_ptr<Page>> m_Pages;
    CStringA m_MainPage;
};
TM_TYPE_NAME("class tm::KeyLayout", KeyLayout)
TM_TYPE_NAME("class tm::KeyLayout::Page", KeyLayout::Page)
TM_TYPE_NAME("struct tm::KeyLayout::Page::Symbol", KeyLayout::Page::Symbol)

// One page's symbols as data. Its answers concern the current symbol: the
// type ("Type", or "Char" when empty), a key functor for any name, "Act" as
// a string id and "Text" as the string of any name.
class SymbolsIterator : public SceneDataIterator {
public:
    using Symbol = KeyLayout::Page::Symbol;

    // Stands on the page's first symbol; without a page it is empty.
    SymbolsIterator(shared_ptr<KeyLayout::Page> page, weak_ptr<KeyboardFunctions> functions);

    TDesC8 GetClassName() const override { return "SymbolsIterator"; }
    const TypeDesc* GetType() const override;

    bool IsValid() override { return m_Current < Size(); }
    void Next() override;
    // An index outside the symbols leaves the iterator at the end and answers false.
    bool Seek(int32_t index) override;
    int32_t Size() override { return m_Page ? int32_t(m_Page->m_Symbols.size()) : 0; }

    TDesC8 GetType() override;
    Functor GetFunctor(const TDesC8& name) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    using DataSource::GetFunctor;
    using DataSource::GetString;
    using DataSource::GetStringId;

    // The current symbol, or null at the end.
    const Symbol* Current() const;

private:
    weak_ptr<KeyboardFunctions> m_Functions;
    CStringA m_DefaultType{"Char"};
    shared_ptr<KeyLayout::Page> m_Page;
    int32_t m_Current = 0;
};
TM_TYPE_NAME("class tm::SymbolsIterator", SymbolsIterator)

}  // namespace mirel::tm
