/*
 * Reads keyboard pages from an XML file and hands out the symbols of one page at a time. Load
 * gives a KeyLayout, CreateSymbolsIterator picks a page, and the iterator supplies the type, text
 * and action from which a key is made. MakeKeyFunctor closes the circle: it carries a symbol's
 * action back to the OnKey of the KeyboardFunctions that asked for the keys.
 */
#include "Engine/Controls/KeyLayout.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Engine/Scene/GuiScene.h"
#include "FIO/VFS.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"

#include <exception>
#include <string>

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

// Holds its receiver weakly, so a key does not keep the keyboard alive, and a call after the
// receiver has gone does nothing.
class KeyFunctor final : public FunctorImpl {
public:
    KeyFunctor(weak_ptr<KeyboardFunctions> functions, CStringA action)
        : m_Functions(std::move(functions)), m_Action(std::move(action)) {}

    void Call() override {
        // Copied first: the action may release this functor with the key that holds it.
        const weak_ptr<KeyboardFunctions> functions = m_Functions;
        const CStringA action = m_Action;
        if (KeyboardFunctions* target = functions.get()) target->OnKey(action);
    }
    bool IsValid() const override { return !m_Functions.expired(); }

private:
    weak_ptr<KeyboardFunctions> m_Functions;
    CStringA m_Action;
};

// One line: the reader's messages may end in a line feed.
void LogReadFailure(const TDesC8& file, std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    TMLOG(LogError, "KeyLayout::Load: ", file, ": ", message);
}

}  // namespace

Functor MakeKeyFunctor(const weak_ptr<KeyboardFunctions>& functions, const CStringA& action) {
    return Functor(new KeyFunctor(functions, action));
}

// Cuts at the first colon, so "@Page:a:b" gives "@Page" and "a:b". Without a colon the whole
// action is the head. "@Page" and "@Page:" both give an empty tail, and callers cannot tell them
// apart.
SplitResult SplitKeyAction(const TDesC8& action) {
    const int32_t colon = action.FindChar(':');
    if (colon < 0) return {action, TDesC8()};
    return {action.Left(colon), action.Mid(colon + 1)};
}

// ---- Layout ----

void KeyLayout::Page::Symbol::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Text", Text, kAttribute));
    serializator.Process(MakeMember("Type", Type, kAttribute));
    serializator.Process(MakeMember("Act", Act, kAttribute));
}

const TypeDesc* KeyLayout::Page::GetType() const { return TypeOf<Page>(); }

void KeyLayout::Page::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Id", m_Id, kAttribute));
    serializator.Process(MakeMember("Default", m_Default, kAttribute));
    ISerializator::StdContainer<std::vector<Symbol>> symbols(m_Symbols);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Symbol"), symbols);
}

const TypeDesc* KeyLayout::GetType() const { return TypeOf<KeyLayout>(); }

void KeyLayout::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("MainPage", m_MainPage, kAttribute));
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<Page>>> pages(m_Pages);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Page"), pages);
}

// Null means there is no file system, no name or no opened file. A file that opens but cannot be
// parsed, or lacks a KeyLayout element, still gives a layout, possibly without pages, so a null
// test does not reveal read errors.
shared_ptr<KeyLayout> KeyLayout::Load(const SceneLoadContext& context, const TDesC8& file) {
    if (!context.Files || file.IsEmpty()) return nullptr;
    const shared_ptr<File> opened =
        context.Files->OpenFile(FSFilter::OpenParams{file, FSFilter::OpenExisting, FSFilter::AccessRead});
    if (!opened) return nullptr;
    shared_ptr<KeyLayout> layout(new KeyLayout());
    // What was read before a failure stays in the layout.
    try {
        EmptyObjectsFactory factory;
        XmlReaderBase reader(*opened, factory);
        if (tinyxml2::XMLElement* root = reader.FindFirstElement("KeyLayout")) {
            private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
            layout->Serialize(cursor);
        }
    } catch (const Exception& e) {
        LogReadFailure(file, e.Message());
    } catch (const std::exception& e) {
        LogReadFailure(file, e.what());
    }
    return layout;
}

// The whole list is searched for the id before a default page is considered, so a default page
// that stands earlier does not hide an exact match. With pages "a" (default) and "b", "b" finds b
// and "c" finds a. Of several matches the first wins; with none the result is null.
shared_ptr<KeyLayout::Page> KeyLayout::FindPage(const TDesC8& name) const {
    for (const shared_ptr<Page>& page : m_Pages)
        if (page && page->m_Id.Des() == name) return page;
    for (const shared_ptr<Page>& page : m_Pages)
        if (page && page->m_Default != 0) return page;
    return nullptr;
}

shared_ptr<SymbolsIterator> KeyLayout::CreateSymbolsIterator(const TDesC8& name,
                                                             const weak_ptr<KeyboardFunctions>& functions) const {
    // The iterator shares ownership of the page and stays usable if the layout is replaced or
    // released meanwhile.
    shared_ptr<Page> page = FindPage(name);
    return page ? make_shared<SymbolsIterator>(std::move(page), functions) : nullptr;
}

// ---- Iterator ----

SymbolsIterator::SymbolsIterator(shared_ptr<KeyLayout::Page> page, weak_ptr<KeyboardFunctions> functions)
    : m_Functions(std::move(functions)), m_Page(std::move(page)) {}

const TypeDesc* SymbolsIterator::GetType() const { return TypeOf<SymbolsIterator>(); }

// Stops at Size(), one past the last symbol, so further calls change nothing.
void SymbolsIterator::Next() {
    if (m_Current < Size()) ++m_Current;
}

// An index outside the page moves to the end instead of keeping the old position: with three
// symbols, Seek(3) and Seek(-1) both set 3 and return false.
bool SymbolsIterator::Seek(int32_t index) {
    const bool inside = index >= 0 && index < Size();
    m_Current = inside ? index : Size();
    return inside;
}

// The conversion to size_t turns a negative position into a huge one, so a single comparison
// covers both ends. The pointer leads into the page's vector and holds as long as that is not
// changed.
const SymbolsIterator::Symbol* SymbolsIterator::Current() const {
    const auto index = size_t(m_Current);
    return m_Page && index < m_Page->m_Symbols.size() ? &m_Page->m_Symbols[index] : nullptr;
}

// Not the type descriptor: this non-const overload names the kind of key to generate and is the
// one chosen through a non-const iterator. An empty type, or a position past the end, gives the
// default type.
TDesC8 SymbolsIterator::GetType() {
    const Symbol* symbol = Current();
    return symbol && !symbol->Type.IsEmpty() ? symbol->Type.Des() : m_DefaultType.Des();
}

// The requested name is ignored: whichever handler is asked for, it is the symbol's own action.
Functor SymbolsIterator::GetFunctor(const TDesC8&) {
    const Symbol* symbol = Current();
    return symbol ? MakeKeyFunctor(m_Functions, symbol->Act) : Functor();
}

// "Act" is the one id known here; for other names, or past the end, value stays untouched.
bool SymbolsIterator::GetStringId(const TDesC8& name, CStringA& value) {
    const Symbol* symbol = Current();
    if (!symbol || name != TDesC8("Act")) return false;
    value = symbol->Act;
    return true;
}

// Gives the symbol's text whatever name is asked for.
bool SymbolsIterator::GetString(const TDesC8&, CString& value) {
    const Symbol* symbol = Current();
    if (!symbol) return false;
    value = symbol->Text;
    return true;
}

}  // namespace mirel::tm
